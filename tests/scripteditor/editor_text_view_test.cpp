/*
 * Drives the text view as a user or the editor would, by keys, typed text, clipboard, completion
 * list, searches and points, and checks the text, the caret and the logged notifications. A test
 * that compares the log first loads a text, places the caret, runs the renderer's idle work and
 * clears the log, so that no leftover "ui" mixes with what it checks. The headless renderer gives
 * fixed cell sizes, which lets positions on screen be worked out by hand. Changes of document are
 * tested too, since each document keeps its own scroll position and selection.
 */
#include "scripteditor/editor_text_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editor_view_fixture.h"

namespace {

using editor_test::RecordingView;
using Events = std::vector<std::string>;

// ---- Typing and notifications

TEST(EditorTextViewTest, AHandlerMayEditInsideANotificationAndOneUpdateUiFollows) {
    // The handler edits the text while the view is still reporting the typed line end. The view
    // must have finished its own insertion and caret move by then, or the tab would land in the
    // wrong place.
    RecordingView v;
    v.Load("if x:");
    v.view.GotoPosition(5);
    v.renderer->RunIdle();
    v.events.clear();
    // As the editor's auto-indentation does on a line end.
    v.view.SetNotificationHandler([&](const EditorNotification& n) {
        // This handler takes over from the one that normally fills the log, so it has to add the
        // entries itself.
        v.events.push_back(editor_test::Describe(n));
        if (n.event == EditorEvent::kCharAdded && n.character == '\n') v.view.ReplaceSelection("\t");
    });
    v.view.KeyReturn();
    EXPECT_EQ(v.Text(), "if x:\n\t");
    EXPECT_EQ(v.view.CurrentPos(), 7);
    // The tab's insertion is logged after "char 10", from inside that notification. "unsaved"
    // isn't repeated, as the text was already modified, and one "ui" covers both edits.
    EXPECT_EQ(v.events, (Events{"ins 5 '\n'", "unsaved", "char 10", "ins 6 '\t'", "ui"}));
}

TEST(EditorTextViewTest, TypedTextOverASelectionIsOneStepAndMultiByteCharactersArriveWhole) {
    RecordingView v;
    v.Load("abcd");
    v.view.SetSelection(1, 3);
    v.renderer->RunIdle();
    v.events.clear();
    // The two bytes of "é" go in at 1 and the four of the emoji at 3, which leaves the caret at 7.
    // Each character is inserted whole and reported by its code point: 233 is U+00E9 and 128512 is
    // U+1F600.
    v.view.TypeText("\xC3\xA9\xF0\x9F\x98\x80");  // an input method's text: two characters
    // The literal is split before the "d" because that letter is a hex digit and would be read as
    // part of the escape.
    EXPECT_EQ(v.Text(), "a\xC3\xA9\xF0\x9F\x98\x80" "d");
    EXPECT_EQ(v.view.CurrentPos(), 7);
    EXPECT_EQ(v.events, (Events{"del 1 'bc'", "unsaved", "ins 1 '\xC3\xA9'", "char 233", "ins 3 '\xF0\x9F\x98\x80'",
                                "char 128512", "ui"}));
    v.view.Undo();
    v.view.Undo();
    EXPECT_EQ(v.Text(), "abcd");
}

TEST(EditorTextViewTest, CaretKeysMoveByCharactersLinesAndWords) {
    RecordingView v;
    v.Load("\tfoo_bar = 1\nx\n\xC3\xA9t\xC3\xA9 is a longer line");
    v.view.GotoPosition(0);
    // The line-start key alternates: from column 0 it goes to the first non-blank, and from there
    // back to column 0.
    v.view.MoveCaret(CaretMove::kLineStart, false);  // first non-blank
    EXPECT_EQ(v.view.CurrentPos(), 1);
    v.view.MoveCaret(CaretMove::kLineStart, false);  // then column 0
    EXPECT_EQ(v.view.CurrentPos(), 0);
    v.view.MoveCaret(CaretMove::kWordRight, false);
    EXPECT_EQ(v.view.CurrentPos(), 1);
    // With the second argument true the anchor stays at 1 and the selection grows. The word move
    // skips "foo_bar" and the blank after it, and stops at the "=" at 9.
    v.view.MoveCaret(CaretMove::kWordRight, true);
    EXPECT_EQ(v.view.SelectionStart(), 1);
    EXPECT_EQ(v.view.SelectionEnd(), 9);
    v.view.GotoPosition(12);  // after "1": 19 cells (a tab of 8, then 11 characters)
    v.view.MoveCaret(CaretMove::kLineDown, false);
    EXPECT_EQ(v.view.CurrentPos(), 14);  // the end of "x"
    // The cell aimed for is remembered from before the short line. Taken anew from the end of "x",
    // it would be cell 1. The byte offset is two more than the character count because each "é"
    // before it has an extra byte.
    v.view.MoveCaret(CaretMove::kLineDown, false);  // back at the kept x: character 19, byte 21
    EXPECT_EQ(v.view.CurrentPos(), v.view.PositionFromLine(2) + 21);
    v.view.MoveCaret(CaretMove::kCharLeft, false);
    EXPECT_EQ(v.view.CurrentPos(), v.view.PositionFromLine(2) + 20);
    v.view.GotoPosition(v.view.PositionFromLine(2) + 3);
    v.view.MoveCaret(CaretMove::kCharLeft, false);  // over "t"
    v.view.MoveCaret(CaretMove::kCharLeft, false);  // over "é", two bytes
    EXPECT_EQ(v.view.CurrentPos(), v.view.PositionFromLine(2));
}

TEST(EditorTextViewTest, TabIndentsSelectedLinesAndShiftTabTakesALevelOff) {
    RecordingView v;
    v.Load("a\n\tb\nc");
    v.view.SetSelection(0, 4);
    v.view.KeyTab(false);
    EXPECT_EQ(v.Text(), "\ta\n\t\tb\nc");
    v.view.KeyTab(true);
    // The second time, "a" has no indentation left and stays as it is, while "b" loses its other
    // tab.
    v.view.KeyTab(true);
    EXPECT_EQ(v.Text(), "a\nb\nc");
    v.view.SetUseTabs(false);
    v.view.SetTabWidth(4);
    v.view.GotoPosition(5);
    // The caret is in column 1 and the next stop is column 4, hence three spaces.
    v.view.KeyTab(false);  // after "c": spaces to the next tab stop
    EXPECT_EQ(v.Text(), "a\nb\nc   ");
}

TEST(EditorTextViewTest, CutCopyAndPasteGoThroughTheClipboard) {
    RecordingView v;
    v.Load("one two");
    v.view.SetSelection(0, 4);
    v.view.Cut();
    EXPECT_EQ(v.Text(), "two");
    EXPECT_TRUE(v.view.CanPaste());
    v.view.GotoPosition(3);
    // Empties the queue of pending updates. The paste's own "ui" is still waiting when the log is
    // compared, and "unsaved" is absent because the cut had already modified the text.
    v.renderer->RunIdle();
    v.events.clear();
    v.view.Paste();
    EXPECT_EQ(v.Text(), "twoone ");
    EXPECT_EQ(v.view.CurrentPos(), 7);
    EXPECT_EQ(v.events, (Events{"ins 3 'one '"}));  // no CharAdded for a paste
    v.view.SetSelection(0, 0);
    v.view.Copy();  // an empty selection copies nothing
    v.view.GotoPosition(0);
    // The clipboard still holds "one " from the cut; the copy of an empty selection didn't
    // overwrite it.
    v.view.Paste();
    EXPECT_EQ(v.Text(), "one twoone ");
}

// ---- The completion list

struct CompletionCase {
    const char* name;
    const char* text;  // the caret after its first two bytes, "ap"
    // Gets the view alone, so a step can't touch the log or run the idle work; the expected events
    // cover everything since the list was first shown.
    void (*steps)(EditorTextView&);
    const char* after;
    Events events;
    // Whether the list should still be showing after the steps.
    bool open;
};

class CompletionListTest : public ::testing::TestWithParam<CompletionCase> {};

// The entries are separated by the byte 1. The literal is split after each separator because the
// "a" of "apply" is a hex digit and would otherwise extend the escape.
constexpr const char* kEntries = "append\x01" "apply\x01" "pop";

// The order of the events matters as much as the text: accepting an entry logs the choice before
// the text changes and the completion after it, so a handler can act at either moment.
TEST_P(CompletionListTest, ChangesTextAndNotifiesInOrder) {
    const CompletionCase& c = GetParam();
    RecordingView v;
    v.Load(c.text);
    v.view.GotoPosition(2);
    v.renderer->RunIdle();
    v.events.clear();
    c.steps(v.view);
    EXPECT_EQ(v.Text(), c.after);
    EXPECT_EQ(v.events, c.events);
    EXPECT_EQ(v.view.CompletionListActive(), c.open);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CompletionListTest,
    ::testing::Values(
        CompletionCase{"ShowHighlightsTheFirstMatch",
                       "ap",
                       [](EditorTextView& view) {
                           // The first argument is how many bytes before the caret are already
                           // typed. With the caret at 2 that puts the start of the completed word
                           // at 0.
                           view.ShowCompletionList(2, kEntries);
                           EXPECT_EQ(view.CompletionStart(), 0);
                           EXPECT_EQ(view.CompletionSelectedIndex(), 0);
                       },
                       "ap",
                       {"highlight append"},
                       true},
        CompletionCase{"TypingMovesTheHighlight",
                       "ap",
                       [](EditorTextView& view) {
                           view.ShowCompletionList(2, kEntries);
                           view.TypeText("p");
                           // "app" still fits "append", the highlighted entry, so the first "p"
                           // logs no new highlight. "appl" fits only "apply", and the highlight
                           // moves there.
                           view.TypeText("l");
                           EXPECT_EQ(view.CompletionSelectedIndex(), 1);
                       },
                       "appl",
                       {"highlight append", "ins 2 'p'", "unsaved", "char 'p'", "ui", "ins 3 'l'", "char 'l'",
                        "highlight apply", "ui"},
                       true},
        CompletionCase{"BackspaceKeepsItOpenUntilTheStart",
                       "ap",
                       [](EditorTextView& view) {
                           view.ShowCompletionList(2, kEntries);
                           view.KeyBackspace();
                           EXPECT_TRUE(view.CompletionListActive());
                           // The first backspace leaves "a", which still matches, and logs
                           // "char-deleted". This one brings the caret back to where the word
                           // started, so the list closes and "cancelled" is logged instead.
                           view.KeyBackspace();
                       },
                       "",
                       {"highlight append", "del 1 'p'", "unsaved", "char-deleted", "ui", "del 0 'a'", "cancelled",
                        "ui"},
                       false},
        CompletionCase{"ACharacterWithoutMatchCloses",
                       "ap",
                       [](EditorTextView& view) {
                           view.ShowCompletionList(2, kEntries);
                           // The character is inserted and reported before the list closes, so the
                           // typed text is never lost.
                           view.TypeText("x");
                       },
                       "apx",
                       {"highlight append", "ins 2 'x'", "unsaved", "char 'x'", "cancelled", "ui"},
                       false},
        CompletionCase{"EscapeCloses",
                       "ap",
                       [](EditorTextView& view) {
                           view.ShowCompletionList(2, kEntries);
                           // Only the list goes away. Text and caret stay as they were, so no "ui"
                           // follows.
                           view.KeyEscape();
                       },
                       "ap",
                       {"highlight append", "cancelled"},
                       false},
        CompletionCase{"ACaretMoveElsewhereCloses",
                       "ap",
                       [](EditorTextView& view) {
                           view.ShowCompletionList(2, kEntries);
                           // The caret lands at 1, still within the typed part, and the list
                           // closes all the same. A backspace to that position would have kept it
                           // open.
                           view.MoveCaret(CaretMove::kCharLeft, false);
                       },
                       "ap",
                       {"highlight append", "cancelled", "ui"},
                       false},
        CompletionCase{"ReturnKeepsTheRestOfTheWord",
                       "appendix",
                       [](EditorTextView& view) {
                           view.ShowCompletionList(2, kEntries);
                           // With the list open, Return accepts the entry instead of breaking the
                           // line. Only the typed "ap" is replaced, so the "pendix" behind the
                           // caret stays after the inserted "append".
                           view.KeyReturn();
                           EXPECT_EQ(view.CurrentPos(), 6);
                       },
                       "appendpendix",
                       {"highlight append", "choose append@0", "del 0 'ap'", "unsaved", "ins 0 'append'",
                        "completed append@0", "ui"},
                       false},
        CompletionCase{"ReturnWithDropRestOfWord",
                       "appendix",
                       [](EditorTextView& view) {
                           // With this set, the replaced part reaches to the end of the word, so
                           // all eight bytes of "appendix" are deleted.
                           view.SetCompletionDropRestOfWord(true);
                           view.ShowCompletionList(2, kEntries);
                           view.KeyReturn();
                       },
                       "append",
                       {"highlight append", "choose append@0", "del 0 'appendix'", "unsaved", "ins 0 'append'",
                        "completed append@0", "ui"},
                       false},
        CompletionCase{"DownMovesTheHighlightAndTabAccepts",
                       "ap",
                       [](EditorTextView& view) {
                           view.ShowCompletionList(2, kEntries);
                           // While the list is open this key moves its highlight and not the
                           // caret, which is why "ap" is still what Tab replaces.
                           view.MoveCaret(CaretMove::kLineDown, false);
                           view.KeyTab(false);
                       },
                       "apply",
                       {"highlight append", "highlight apply", "choose apply@0", "del 0 'ap'", "unsaved",
                        "ins 0 'apply'", "completed apply@0", "ui"},
                       false},
        CompletionCase{"AnEmptyListClosesAnOpenOne",
                       "ap",
                       [](EditorTextView& view) {
                           view.ShowCompletionList(2, kEntries);
                           // An empty list counts as a request to close, and it is reported as a
                           // cancellation.
                           view.ShowCompletionList(2, "");
                       },
                       "ap",
                       {"highlight append", "cancelled"},
                       false},
        CompletionCase{"NoEntryBeginsWithTheTypedText",
                       "ap",
                       [](EditorTextView& view) { view.ShowCompletionList(2, "pop\x01push"); },
                       "ap",
                       {},
                       false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Braces, words and search

TEST(EditorTextViewTest, BraceMatchCountsOnlyBracketsOfTheSameStyle) {
    RecordingView v;
    const std::string text = "f(a, ')', [b]) # (\nx = {'}': g(1)}";
    v.Load(text);
    // The ")" at 6 is inside a string, so it doesn't close the "(" at 1; the search starts at 8 to
    // find the real partner at 13.
    EXPECT_EQ(v.view.BraceMatch(1), static_cast<int>(text.find(')', 8)));  // past the string's ')'
    EXPECT_EQ(v.view.BraceMatch(static_cast<int>(text.find(')', 8))), 1);
    EXPECT_EQ(v.view.BraceMatch(static_cast<int>(text.find('['))), static_cast<int>(text.find(']')));
    EXPECT_EQ(v.view.BraceMatch(static_cast<int>(text.find("# (") + 2)), -1);  // in a comment: no partner
    // The "}" inside the string is passed over in the same way, and the partner is the last
    // character of the text.
    EXPECT_EQ(v.view.BraceMatch(static_cast<int>(text.find('{'))), static_cast<int>(text.size()) - 1);
    EXPECT_EQ(v.view.BraceMatch(static_cast<int>(text.find('a'))), -1);  // not a bracket
    EXPECT_EQ(v.view.BraceMatch(-1), -1);
}

TEST(EditorTextViewTest, WordBoundsAroundAWord) {
    RecordingView v;
    v.Load("a = foo_bar2 + \xC3\xA9t\xC3\xA9");
    struct Case { int position, start, end; };
    // The end of a word still belongs to it: 12, just after "foo_bar2", gives 4 to 12. A position
    // that touches no word gives itself twice, as 3 and 13 do. Accented letters count as word
    // characters, and position 16, inside the first "é", still gives the whole word, 15 to 20.
    for (const Case& c : std::vector<Case>{{3, 3, 3}, {4, 4, 12}, {7, 4, 12}, {12, 4, 12}, {13, 13, 13},
                                           {16, 15, 20}, {20, 15, 20}}) {
        EXPECT_EQ(v.view.WordStartPosition(c.position), c.start) << c.position;
        EXPECT_EQ(v.view.WordEndPosition(c.position), c.end) << c.position;
    }
}

TEST(EditorTextViewTest, SearchHonoursWholeWordAndMatchCase) {
    RecordingView v;
    v.Load("x_1 = x + X\nx");
    const int exact = kSearchWholeWord | kSearchMatchCase;
    // Sets the place from which the next search starts; the view has to be told again after the
    // selection is moved by hand.
    v.view.SearchAnchor();
    EXPECT_EQ(v.view.SearchNext(exact, "x"), 6);  // not inside "x_1"
    EXPECT_EQ(v.view.SelectionStart(), 6);
    EXPECT_EQ(v.view.SelectionEnd(), 7);
    v.view.SetSelection(7, 7);
    v.view.SearchAnchor();
    EXPECT_EQ(v.view.SearchNext(exact, "x"), 12);  // not "X"
    EXPECT_EQ(v.view.SearchPrevious(exact, "x"), 6);
    // Without the match-case flag the "X" at 10 is met before the "x" at 12.
    EXPECT_EQ(v.view.SearchNext(kSearchWholeWord, "x"), 10);
    EXPECT_EQ(v.view.SearchNext(exact, "zz"), -1);
    EXPECT_EQ(v.view.SelectionStart(), 10);  // kept
    int end = 0;
    // Without the whole-word flag the "x" at the beginning of "x_1" counts. The end of the match
    // comes back through the last argument.
    EXPECT_EQ(v.view.FindText("x", kSearchMatchCase, 0, v.view.Length(), &end), 0);
    EXPECT_EQ(end, 1);
    // A start greater than the end makes the search run backwards.
    EXPECT_EQ(v.view.FindText("x", exact, v.view.Length(), 0), 12);  // backwards: the last one
}

// ---- Documents and geometry

TEST(EditorTextViewTest, EachDocumentKeepsItsViewStateAndADestroyedOneLeavesAnEmptyView) {
    RecordingView v;
    std::string lines;
    for (int i = 0; i < 100; ++i) lines += "line " + std::to_string(i) + "\n";
    v.Load(lines);
    v.view.SetFirstVisibleLine(40);
    v.view.SetSelection(300, 305);
    {
        // Its scope is shorter than the view's, so it is destroyed while it is the document on
        // show.
        EditorTextDocument other;
        other.InsertText(0, "other text");
        v.view.SetDocument(&other);
        // A document shown for the first time starts at its top; it takes nothing over from the
        // one before.
        EXPECT_EQ(v.view.FirstVisibleLine(), 0);
        EXPECT_EQ(v.view.CurrentPos(), 0);
        v.view.GotoPosition(5);
        v.view.SetDocument(&v.document);
        EXPECT_EQ(v.view.FirstVisibleLine(), 40);
        EXPECT_EQ(v.view.Anchor(), 300);
        EXPECT_EQ(v.view.CurrentPos(), 305);
        v.view.SetDocument(&other);
        EXPECT_EQ(v.view.CurrentPos(), 5);
    }
    // The destroyed document must not stay in the view as a dangling pointer. The view doesn't go
    // back to the earlier document either: it is left empty and read-only, so typing is refused
    // with a notification.
    EXPECT_EQ(v.view.Document(), nullptr);
    EXPECT_EQ(v.view.Length(), 0);
    EXPECT_TRUE(v.view.IsReadOnly());
    v.renderer->RunIdle();
    v.events.clear();
    v.view.TypeText("x");
    EXPECT_EQ(v.events, (Events{"read-only"}));
}

TEST(EditorTextViewTest, HeadlessGeometryCountsCellsTabsScrollingAndAnnotations) {
    RecordingView v;
    v.Load("a\tb\n\xC3\xA9x\nlast");
    v.view.SetTabWidth(4);
    EXPECT_EQ(v.view.PointFromPosition(2), (EditorPoint{32, 0}));  // after the tab
    EXPECT_EQ(v.view.PointFromPosition(v.view.PositionFromLine(1) + 2), (EditorPoint{8, 16}));
    EXPECT_EQ(v.view.PositionFromPointClose(33, 3), 2);
    // x = 12 lies in the tab, which covers 8 to 32, and is nearer to its left edge, so the
    // position before the tab is returned.
    EXPECT_EQ(v.view.PositionFromPointClose(12, 3), 1);  // inside the tab
    EXPECT_EQ(v.view.PositionFromPointClose(41, 3), -1);  // past the line's end
    // Three lines of 16 end at 48, so 60 is below the last one.
    EXPECT_EQ(v.view.PositionFromPointClose(3, 60), -1);  // below the text
    v.view.SetAnnotation(0, "two\nlines");
    v.view.SetAnnotationsVisible(true);
    EXPECT_EQ(v.view.PointFromPosition(v.view.PositionFromLine(1)).y, 48);
    EXPECT_EQ(v.view.PositionFromPointClose(3, 20), -1);  // on the annotation
    v.view.SetFirstVisibleLine(1);
    EXPECT_EQ(v.view.PointFromPosition(0).y, -48);
    EXPECT_EQ(v.view.TextHeight(0), 16);
    // Width goes by characters and not bytes: two cells for three bytes.
    EXPECT_EQ(v.view.TextWidth(0, "\xC3\xA9t"), 16);
    EXPECT_EQ(v.view.CompletionRowHeight(), 20);
    EXPECT_EQ(v.view.MarginWidths(), 0);
}

}  // namespace
