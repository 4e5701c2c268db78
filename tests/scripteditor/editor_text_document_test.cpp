/*
 * Checks the text document at the level of bytes: line starts, character boundaries, undo steps,
 * the save point, indicator ranges and line annotations. Tests of lines, positions, indicators and
 * annotations edit a document directly and compare positions worked out by hand. The undo tests go
 * through a recording view instead, because they also compare the log of notifications, in order
 * and in full. In that log "unsaved" and "saved" appear only when the text leaves or reaches the
 * save point, not at each edit. Typing logs its "ui" before it returns, while undo and redo leave
 * it for the renderer's idle run.
 */
#include "scripteditor/editor_text_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor_view_fixture.h"

namespace {

using editor_test::RecordingView;

// ---- Lines and bytes

TEST(EditorTextDocumentTest, KeepsEveryByteAndCountsEveryKindOfLineEnd) {
    // Latin-1 "é", CR-only, CR LF and LF lines, a NUL and a stray byte.
    const std::string original = std::string("caf\xE9\rx = 1\r\ny = 2\n", 18) + std::string("\xFF\0z", 3);
    EditorTextDocument document;
    // The text is 21 bytes. The explicit length of its second piece is what carries the NUL and
    // the "z" after it, since a plain literal would end at the NUL.
    document.InsertText(0, original);
    // The lines start at bytes 0, 5, 12 and 18; the last one has three bytes and no line end.
    EXPECT_EQ(document.LineCount(), 4);
    EXPECT_EQ(document.PositionFromLine(1), 5);
    EXPECT_EQ(document.LineEndPosition(1), 10);  // before CR LF
    EXPECT_EQ(document.PositionFromLine(3), 18);
    EXPECT_EQ(document.LineFromPosition(11), 1);  // between CR and LF
    // Out-of-range lines are not treated alike: a negative line gives -1, a line past the last
    // gives the length, here 21.
    EXPECT_EQ(document.PositionFromLine(-1), -1);
    EXPECT_EQ(document.PositionFromLine(99), document.Length());

    // An edit on line 2 leaves every other byte as it was.
    document.InsertText(document.PositionFromLine(2), "# ");
    std::string expected = original;
    expected.insert(12, "# ");
    EXPECT_EQ(document.Bytes(), expected);
    document.DeleteRange(12, 2);
    EXPECT_EQ(document.Bytes(), original);
}

// A CR and an LF count as one line end only while they are neighbours, so an edit can change the
// line count through the bytes on either side of it. The LF inserted at 2 adds no line because a
// CR stands before it, and the "x" put between them makes two line ends out of one.
TEST(EditorTextDocumentTest, LineEndsJoinAndSplitAsBytesChange) {
    EditorTextDocument document;
    document.InsertText(0, "a\rb");
    EXPECT_EQ(document.LineCount(), 2);
    document.InsertText(2, "\n");  // CR LF now: still two lines
    EXPECT_EQ(document.LineCount(), 2);
    EXPECT_EQ(document.PositionFromLine(1), 3);
    document.InsertText(2, "x");  // CR, x, LF: three lines
    EXPECT_EQ(document.LineCount(), 3);
    document.DeleteRange(2, 1);
    EXPECT_EQ(document.LineCount(), 2);
    EXPECT_EQ(document.LineEndPosition(0), 1);
}

TEST(EditorTextDocumentTest, PositionsNeverSplitACharacter) {
    // "a", "é" (2 bytes), "€" (3), an emoji (4), a stray 0xE2, "\r\n", "b"
    EditorTextDocument document;
    // Characters start at bytes 0, 1, 3, 6, 10, 11, 12 and 13, and the length is 14. The stray
    // byte at 10 counts as a character of its own.
    document.InsertText(0, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xE2\r\nb");
    struct Case { int position, nearest, caret; };
    // A position inside a character goes to the nearer edge, and a tie goes to the lower one: 5 is
    // one byte from 6 and two from 3, so it gives 6, while 8 lies midway between 6 and 10 and
    // gives 6. Only the caret version also refuses 12, the place between CR and LF, and falls back
    // to 11.
    for (const Case& c : std::vector<Case>{{2, 1, 1}, {4, 3, 3}, {5, 6, 6}, {7, 6, 6}, {8, 6, 6}, {9, 10, 10},
                                           {11, 11, 11}, {12, 12, 11}, {-5, 0, 0}, {99, 14, 14}}) {
        EXPECT_EQ(document.ClampPosition(c.position), c.nearest) << c.position;
        EXPECT_EQ(document.ClampCaretPosition(c.position), c.caret) << c.position;
    }
    // Walks the caret from the start to the end. The step from 11 to 13 takes CR LF as a single
    // stop.
    std::vector<int> forward{0};
    while (forward.back() < document.Length()) forward.push_back(document.NextCaretPosition(forward.back()));
    EXPECT_EQ(forward, (std::vector<int>{0, 1, 3, 6, 10, 11, 13, 14}));
    EXPECT_EQ(document.PreviousCaretPosition(13), 11);
    // A deletion that starts inside a character takes the whole character.
    document.DeleteRange(4, 1);
    // Bytes 3 to 5, the whole "€", are gone although only byte 4 was asked for.
    EXPECT_EQ(document.Bytes(), "a\xC3\xA9\xF0\x9F\x98\x80\xE2\r\nb");
}

// ---- Undo and the save point

struct UndoCase {
    const char* name;
    // A plain function pointer, so the steps can't capture anything and reach the view only
    // through their argument.
    void (*steps)(RecordingView&);
    const char* text;
    // The log as it stands at the end. Steps that clear it midway leave only the later
    // notifications to compare.
    std::vector<std::string> events;
};

class UndoSequenceTest : public ::testing::TestWithParam<UndoCase> {};

// The whole log is compared, so a notification too many, missing or out of order fails the case
// just as a wrong text does.
TEST_P(UndoSequenceTest, EndsWithTheTextAndTheNotifications) {
    RecordingView v;
    v.Load("");
    GetParam().steps(v);
    EXPECT_EQ(v.Text(), GetParam().text);
    EXPECT_EQ(v.events, GetParam().events);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, UndoSequenceTest,
    ::testing::Values(
        UndoCase{"TypedWordIsOneStep",
                 [](RecordingView& v) {
                     v.view.TypeText("abc");
                     v.view.Undo();
                     // Undo leaves its "ui" pending, so the last entry of the expected log appears
                     // only because the idle run delivers it.
                     v.renderer->RunIdle();
                     EXPECT_FALSE(v.view.CanUndo());
                 },
                 "",
                 {"ins 0 'a'", "unsaved", "char 'a'", "ins 1 'b'", "char 'b'", "ins 2 'c'", "char 'c'", "ui",
                  "del 2 'c'", "del 1 'b'", "del 0 'a'", "saved", "ui"}},
        UndoCase{"RedoBringsTheWordBack",
                 [](RecordingView& v) {
                     v.view.TypeText("abc");
                     v.view.Undo();
                     v.events.clear();
                     // Redo replays the three insertions without "char" entries, and reports
                     // "unsaved" once, after the whole step.
                     v.view.Redo();
                     EXPECT_EQ(v.view.CurrentPos(), 3);
                 },
                 "abc",
                 {"ins 0 'a'", "ins 1 'b'", "ins 2 'c'", "unsaved"}},
        UndoCase{"ACaretMoveEndsTheTypedStep",
                 [](RecordingView& v) {
                     v.view.TypeText("ab");
                     // Without this move "abc" would be one step. With it the undo removes only
                     // the "c" at 1, and no "saved" follows because "ab" still differs from the
                     // saved empty text.
                     v.view.MoveCaret(CaretMove::kCharLeft, false);
                     v.view.TypeText("c");
                     v.events.clear();
                     v.view.Undo();
                 },
                 "ab",
                 {"del 1 'c'"}},
        UndoCase{"GroupOfThreeEditsUndoesAsOne",
                 [](RecordingView& v) {
                     v.view.BeginUndoGroup();
                     v.view.InsertText(0, "ab");
                     v.view.BeginUndoGroup();  // nested: still the one step
                     v.view.InsertText(2, "cd");
                     v.view.EndUndoGroup();
                     v.view.DeleteRange(0, 1);
                     v.view.EndUndoGroup();
                     EXPECT_EQ(v.Text(), "bcd");
                     v.events.clear();
                     // The edits are reversed from the last to the first: the deleted "a" returns,
                     // then "cd" goes from 2, then "ab" from 0. "saved" comes once, after all
                     // three.
                     v.view.Undo();
                     EXPECT_FALSE(v.view.CanUndo());
                 },
                 "",
                 {"ins 0 'a'", "del 2 'cd'", "del 0 'ab'", "saved"}},
        UndoCase{"UndoToTheSavePoint",
                 [](RecordingView& v) {
                     v.view.TypeText("x");
                     v.view.SetSavePoint();
                     // The save point is crossed in both directions: undo leaves it and logs
                     // "unsaved", redo reaches it again and logs "saved".
                     v.view.Undo();
                     v.view.Redo();
                     // The "y" forms a step apart from the saved "x", so the undo that follows
                     // stops exactly at the save point.
                     v.view.TypeText("y");
                     v.view.Undo();
                 },
                 "x",
                 {"ins 0 'x'", "unsaved", "char 'x'", "ui", "saved", "del 0 'x'", "unsaved", "ins 0 'x'", "saved",
                  "ins 1 'y'", "unsaved", "char 'y'", "ui", "del 1 'y'", "saved"}},
        UndoCase{"LoadingWithoutCollectionLeavesNothingToUndo",
                 [](RecordingView& v) {
                     v.view.SetUndoCollection(false);
                     // With collection off the insertion is still notified, but it neither adds an
                     // undo step nor marks the text as modified.
                     v.view.AppendText("abc");
                     v.view.SetUndoCollection(true);
                     EXPECT_FALSE(v.view.CanUndo());
                     EXPECT_FALSE(v.view.IsModified());
                 },
                 "abc",
                 {"ins 0 'abc'"}},
        UndoCase{"ReadOnlyRefusesEveryChange",
                 [](RecordingView& v) {
                     v.view.AppendText("keep");
                     v.view.SetSelection(0, 2);
                     // Fills the clipboard, so that CanPaste below is false because of the
                     // read-only state and not for want of text.
                     v.view.Copy();
                     v.view.SetReadOnly(true);
                     // Delivers the pending "ui" now; otherwise it could turn up among the
                     // refusals. Each of the six refused calls then logs "read-only" once, even
                     // TypeText with its two characters.
                     v.renderer->RunIdle();
                     v.events.clear();
                     v.view.TypeText("xy");
                     v.view.Paste();
                     v.view.ReplaceSelection("z");
                     v.view.KeyBackspace();
                     v.view.KeyReturn();
                     v.view.InsertText(0, "q");
                     v.view.Undo();  // not a change it could make: nothing, silently
                     EXPECT_FALSE(v.view.CanPaste());
                     EXPECT_FALSE(v.view.CanUndo());
                 },
                 "keep",
                 {"read-only", "read-only", "read-only", "read-only", "read-only", "read-only"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Typing after an undo drops what could have been redone, and here the save point lay in the
// dropped part. The two undos then walk back to the empty start, which must still count as
// modified because the last save held "ab".
TEST(EditorTextDocumentTest, ASaveInsideARedoableHistoryIsNeverReachedAgainByOtherEdits) {
    RecordingView v;
    v.view.TypeText("a");
    v.view.MoveCaret(CaretMove::kDocumentEnd, false);
    v.view.TypeText("b");
    v.view.SetSavePoint();
    v.view.Undo();
    v.view.TypeText("c");  // the saved "ab" can no longer come back
    v.view.Undo();
    v.view.Undo();
    EXPECT_TRUE(v.view.IsModified());
    EXPECT_EQ(v.Text(), "");
}

// ---- Indicators and annotations

struct IndicatorCase {
    const char* name;
    // True inserts `length` filler bytes at `position`; false deletes `length` bytes from there.
    bool insert;
    int position;
    int length;
    // Ranges are a start and an end that is not included, whereas FillIndicator takes a start and
    // a length.
    std::vector<EditorIndicatorRange> ranges;
};

class IndicatorEditTest : public ::testing::TestWithParam<IndicatorCase> {};

TEST_P(IndicatorEditTest, RangeFollowsTheText) {
    const IndicatorCase& c = GetParam();
    EditorTextDocument document;
    document.InsertText(0, "0123456789");
    document.FillIndicator(8, 4, 4);  // "4567"
    // A second indicator begins right where the first ends, so a mix-up between the two would show
    // in the ranges of indicator 8.
    document.FillIndicator(9, 8, 2);  // "89"
    if (c.insert) {
        document.InsertText(c.position, std::string(static_cast<size_t>(c.length), 'x'));
    } else {
        document.DeleteRange(c.position, c.length);
    }
    // The range starts as 4 to 8. Text inserted at its start pushes it along and text inserted at
    // its end stays outside; only an insertion inside makes it grow. Deleting bytes 2 to 5 takes
    // "45" from it and two bytes before it, so "67" remains as 2 to 4. A range that loses all its
    // text disappears instead of staying as an empty one.
    EXPECT_EQ(document.IndicatorRanges(8), c.ranges);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, IndicatorEditTest,
    ::testing::Values(IndicatorCase{"InsertBefore", true, 1, 2, {{6, 10}}},
                      IndicatorCase{"InsertAtStart", true, 4, 2, {{6, 10}}},
                      IndicatorCase{"InsertInside", true, 6, 2, {{4, 10}}},
                      IndicatorCase{"InsertAtEnd", true, 8, 2, {{4, 8}}},
                      IndicatorCase{"InsertAfter", true, 9, 2, {{4, 8}}},
                      IndicatorCase{"DeleteAcrossStart", false, 2, 4, {{2, 4}}},
                      IndicatorCase{"DeleteAcrossEnd", false, 6, 3, {{4, 6}}},
                      IndicatorCase{"DeleteInside", false, 5, 2, {{4, 6}}},
                      IndicatorCase{"DeleteWhole", false, 3, 6, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EditorTextDocumentTest, IndicatorValuesAtTheRangeEndsAndAfterFillsAndClears) {
    EditorTextDocument document;
    document.InsertText(0, "0123456789");
    document.FillIndicator(14, 2, 3);
    document.FillIndicator(14, 5, 2);  // touching: one range 2..7
    EXPECT_EQ(document.IndicatorRanges(14), (std::vector<EditorIndicatorRange>{{2, 7}}));
    EXPECT_EQ(document.IndicatorValueAt(14, 1), 0);
    EXPECT_EQ(document.IndicatorValueAt(14, 2), 1);
    EXPECT_EQ(document.IndicatorValueAt(14, 6), 1);
    EXPECT_EQ(document.IndicatorValueAt(14, 7), 0);
    // Clearing bytes 3 and 4 cuts the range 2 to 7 in two.
    document.ClearIndicator(14, 3, 2);
    EXPECT_EQ(document.IndicatorRanges(14), (std::vector<EditorIndicatorRange>{{2, 3}, {5, 7}}));
    document.ClearIndicator(14, 0, document.Length());
    EXPECT_TRUE(document.IndicatorRanges(14).empty());
    document.FillIndicator(99, 0, 3);  // no such indicator: ignored
    EXPECT_EQ(document.IndicatorValueAt(99, 1), 0);
}

TEST(EditorTextDocumentTest, AnnotationsFollowTheirLines) {
    EditorTextDocument document;
    document.InsertText(0, "a\nb\nc\nd\n");
    document.SetAnnotation(2, "error in c");
    document.InsertText(document.PositionFromLine(1), "new\n");  // a line above
    EXPECT_EQ(document.Annotation(3), "error in c");
    document.InsertText(document.PositionFromLine(3), "x\n");  // at the annotated line's start
    EXPECT_EQ(document.Annotation(4), "error in c");
    document.InsertText(document.PositionFromLine(4) + 1, "\ntail");  // splitting the annotated line
    EXPECT_EQ(document.Annotation(4), "error in c");
    document.DeleteRange(0, document.PositionFromLine(2));  // two whole lines above
    EXPECT_EQ(document.Annotations().size(), 1u);
    EXPECT_EQ(document.Annotation(2), "error in c");
    document.DeleteRange(document.LineEndPosition(1), 1);  // the line end above: joins the line before
    EXPECT_TRUE(document.Annotations().empty());
    // A line that doesn't exist takes no annotation.
    document.SetAnnotation(42, "past the end");
    EXPECT_TRUE(document.Annotations().empty());
}

}  // namespace
