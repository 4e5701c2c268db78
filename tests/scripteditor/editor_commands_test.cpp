// The editor's notifications, indentation, find, keys, pointer and menu on
// the headless view.

#include <algorithm>

#include "document/scripteditor_hooks.h"
#include "document/status_file.h"
#include "platform/folders.h"
#include "editor_logic_fixture.h"
#include "platform/key_state.h"
#include "scripteditor/editor_commands.h"
#include "scripteditor/editor_notifications.h"
#include "scripteditor/editor_styles.h"
#include "scripteditor/install_scripteditor_hooks.h"

namespace {

using editor_test::AssistCalls;

// Shared ground for the script tests below: one script is opened on the headless view, and the
// assistance helpers' calls are read back as text lines from one shared log. A test sets the text
// and caret, drops what was logged so far, acts once, then compares the log, the indicator ranges
// or the text.
class EditorOnScriptTest : public EditorLogicTest {
protected:
    // The log is cleared only after the idle work has run, so nothing that opening the script logs
    // can show up in a test's expected calls. The ASSERT returns from this helper alone, so a test
    // goes on after a failed open, with the failure recorded.
    void OpenText(const std::string& text) {
        const int32_t id = MakeScript("Scr", text);
        ASSERT_TRUE(Open(id));
        Renderer().RunIdle();
        AssistCalls().clear();
    }
    // Reading the log also empties it, because the swap leaves a fresh vector behind. A second
    // call therefore returns just what was logged in between, and a bare Calls() is the way to
    // discard earlier entries.
    static std::vector<std::string> Calls() {
        std::vector<std::string> taken;
        taken.swap(AssistCalls());
        return taken;
    }
    static std::vector<EditorIndicatorRange> Ranges(int indicator) {
        return View().Shown().IndicatorRanges(indicator);
    }
};

// ---- Indentation

struct IndentCase {
    // Becomes the suffix of the test's name, so it must be unique within the suite and hold only
    // letters, digits and underscores.
    const char* name;
    std::string text;  // the caret at its end, then Return
    std::string expected;
};

class AutoIndentTest : public EditorOnScriptTest, public ::testing::WithParamInterface<IndentCase> {};

// With the caret at the very end, Return opens a last line holding nothing but the blanks the
// editor put there, so comparing the whole line checks the indentation exactly. The caret must end
// up behind those blanks.
TEST_P(AutoIndentTest, ANewLineGetsTheIndentationOfTheLineAbove) {
    OpenText(GetParam().text);
    View().GotoPosition(View().Length());
    View().KeyReturn();
    const int line = View().LineCount() - 1;
    EXPECT_EQ(LineText(line), GetParam().expected);
    EXPECT_EQ(View().CurrentPos(), View().Length());
}

// A colon and an open bracket each add a level, so "d = {1:" gives two tabs. A line that is itself
// a continuation adds none: the second one keeps its single tab. Indentation made of spaces grows
// by four, from 2 to 6. Colons and brackets inside a string or a comment do not count. The last
// row has 992 tabs plus one for the colon, 993 in all.
INSTANTIATE_TEST_SUITE_P(
    Lines, AutoIndentTest,
    ::testing::Values(IndentCase{"Colon", "if x:", "\t"}, IndentCase{"OpenBracket", "f(a,", "\t"},
                      IndentCase{"ColonAndBracket", "d = {1:", "\t\t"},
                      IndentCase{"ClosedBracket", "\tf(a)", "\t"},
                      IndentCase{"Continuation", "a = 1 + \\", "\t"},
                      IndentCase{"SecondContinuation", "a = 1 + \\\n\t2 + \\", "\t"},
                      IndentCase{"SpaceIndented", "  if x:", "      "},
                      IndentCase{"InsideAString", "s = \"\"\"if (x:", ""},
                      IndentCase{"InAComment", "# see:", ""},
                      IndentCase{"AtMost993", std::string(992, '\t') + "if x:", std::string(993, '\t')}),
    [](const auto& info) { return std::string(info.param.name); });

// Position 5 lies between the colon and the blank, so the blank before "pass" gives way to the new
// line's tab instead of being added to it. The second Return is pressed at position 9, behind a
// tab and two typed spaces, and the new line gets those same three blanks.
TEST_F(EditorOnScriptTest, ReturnBeforeIndentedTextReplacesItsBlanks) {
    OpenText("if x: pass");
    View().GotoPosition(5);
    View().KeyReturn();
    EXPECT_EQ(Text(), "if x:\n\tpass");
    View().GotoPosition(View().Length() - 4);
    View().TypeText("  ");
    View().KeyReturn();
    EXPECT_EQ(Text(), "if x:\n\t  \n\t  pass") << "the new line's blanks are no longer than the line above's";
}

// ---- Notifications

TEST_F(EditorOnScriptTest, TypingCallsTheHelpersInOrderAndMarksTheWordTyped) {
    // The text is 7 long, so the two letters land at 7 and 8 and the caret ends at 9. Each letter
    // logs its modification before its character, while "tabify" and "track" come once, after both
    // letters.
    OpenText("ab = 1\n");
    View().GotoPosition(View().Length());
    Calls();
    View().TypeText("ab");
    const std::vector<std::string> calls = Calls();
    EXPECT_EQ(calls, (std::vector<std::string>{"modified 1 7 1 0 'a'", "char 97", "modified 1 8 1 0 'b'", "char 98",
                                               "tabify", "track 9 9 -1"}));
    // The find indicator covers just the word being typed, while the word mark also covers the
    // earlier "ab" at 0 to 2.
    EXPECT_EQ(Ranges(kFindIndicator), (std::vector<EditorIndicatorRange>{{7, 9}}));
    EXPECT_EQ(Ranges(kWordMarkIndicator), (std::vector<EditorIndicatorRange>{{0, 2}, {7, 9}}))
        << "every occurrence of the word at the caret";
}

TEST_F(EditorOnScriptTest, ACompletionAndItsTemplateUndoAsOneStep) {
    OpenText("x = ap");
    // Adds text of its own during the completion, to show that this edit joins the completion's
    // undo step. The position is the start of the completed word: 4 plus the 6 letters of "append"
    // puts the brackets at 10.
    editorAssistance().ApplyCompletionTemplate = [](int32_t position, const std::string& text) {
        View().InsertText(position + static_cast<int>(text.size()), "()");
    };
    View().GotoPosition(View().Length());
    View().TypeText("p");
    // The 3 is the length of "app", already typed before the caret. The literal is split because a
    // hex escape takes in every hex digit that follows, and the "a" of "apply" is one.
    View().ShowCompletionList(3, "append\x01" "apply");
    View().AcceptCompletion();
    EXPECT_EQ(Text(), "x = append()");
    View().Undo();
    EXPECT_EQ(Text(), "x = app");
}

// One notification and the complete log it must produce; an empty list means that no helper may be
// called. The descriptions flag is put into the editor state before the notification is sent.
struct NotificationCase {
    const char* name;
    EditorNotification notification;
    bool descriptions;
    std::vector<std::string> calls;
};

class NotificationRowTest : public EditorOnScriptTest, public ::testing::WithParamInterface<NotificationCase> {};

// The notification goes straight to the handler rather than through an action on the view, so a
// row checks the dispatch alone.
TEST_P(NotificationRowTest, EachNotificationReachesItsHelper) {
    OpenText("a\n");
    TheEditorState().showObjectDescriptions = GetParam().descriptions;
    Calls();
    OnEditorNotification(GetParam().notification);
    EXPECT_EQ(Calls(), GetParam().calls);
}

// Builds a notification with just these three fields set and the rest at their defaults. A test
// that needs a character sets it on the result.
EditorNotification Event(EditorEvent event, std::string text = {}, int position = 0) {
    EditorNotification n;
    n.event = event;
    n.text = std::move(text);
    n.position = position;
    return n;
}

// A character deleted while the list is open reaches the character helper as 127, the ASCII delete
// code. The same selection change is sent with descriptions on and off, and only the first may ask
// for a description.
INSTANTIATE_TEST_SUITE_P(
    Rows, NotificationRowTest,
    ::testing::Values(
        NotificationCase{"CharDeletedInTheList", Event(EditorEvent::kCompletionCharDeleted), true, {"char 127"}},
        NotificationCase{"EntryDescribed", Event(EditorEvent::kCompletionSelectionChange, "append"), true,
                         {"describe append"}},
        NotificationCase{"NoDescriptionWhenOff", Event(EditorEvent::kCompletionSelectionChange, "append"), false, {}},
        NotificationCase{"UpdateUi", Event(EditorEvent::kUpdateUi), true, {"tabify", "track 0 0 -1"}},
        NotificationCase{"Completed", Event(EditorEvent::kCompletionCompleted, "append", 4), true,
                         {"template 4 append"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Both events would log a "char" line on an editable view, so the empty log shows that each is
// dropped because of the read-only state.
TEST_F(EditorOnScriptTest, AReadOnlyViewIgnoresTypedCharacters) {
    OpenText("a\n");
    View().SetReadOnly(true);
    Calls();
    EditorNotification typed = Event(EditorEvent::kCharAdded);
    typed.character = 'a';
    OnEditorNotification(typed);
    OnEditorNotification(Event(EditorEvent::kCompletionCharDeleted));
    EXPECT_TRUE(Calls().empty());
}

// ---- Find

TEST_F(EditorOnScriptTest, FindMarksFirstThenMovesAndBeepsOnceAtTheWrap) {
    // The caret stands inside the first "ab". Matches are whole words, so the "ab" at the start of
    // "abc" at 8 is left unmarked. The first find selects the word it started from and does not
    // move on.
    OpenText("ab x ab abc ab\n");
    View().GotoPosition(1);
    EditorMenuCommand(static_cast<int32_t>(EditorMenuCode::Find));
    EXPECT_EQ(Ranges(kFindIndicator), (std::vector<EditorIndicatorRange>{{0, 2}, {5, 7}, {12, 14}}));
    EXPECT_EQ(View().SelectionStart(), 0);
    EXPECT_EQ(View().SelectionEnd(), 2);

    EditorMenuCommand(static_cast<int32_t>(EditorMenuCode::Find));
    EXPECT_EQ(View().SelectionStart(), 5) << "the second find moves";
    EditorMenuCommand(static_cast<int32_t>(EditorMenuCode::FindNext));
    EXPECT_EQ(View().SelectionStart(), 12);
    EXPECT_EQ(alerts_.Bells(), 0);
    EditorMenuCommand(static_cast<int32_t>(EditorMenuCode::FindNext));
    EXPECT_EQ(View().SelectionStart(), 0) << "wrapped to the start";
    EXPECT_EQ(alerts_.Bells(), 1);
    // Going back from the match at 0 wraps a second time, yet the bell count stays at 1 because
    // the search is still the same one.
    EditorMenuCommand(static_cast<int32_t>(EditorMenuCode::FindPrevious));
    EXPECT_EQ(View().SelectionStart(), 12) << "wrapped to the end";
    EXPECT_EQ(alerts_.Bells(), 1) << "one beep per find";
}

TEST_F(EditorOnScriptTest, BracesAreHighlightedWithTheirMatchOrMarkedBad) {
    // The "(" at 1 pairs with the ")" at 7 even though the "[" at 5 between them is left open.
    // With the caret at 6 that "[" is the one considered, and having no partner it is marked bad.
    // Position 14 is the bracket inside the quotes.
    OpenText("f(a, [1)\ns = '('\n");
    View().GotoPosition(1);
    Renderer().RunIdle();
    EXPECT_EQ(View().BraceHighlightFirst(), 1);
    EXPECT_EQ(View().BraceHighlightSecond(), 7);
    EXPECT_EQ(View().Style(kStyleBraceLight).back, (EditorColour{80, 80, 80}));

    View().GotoPosition(6);
    Renderer().RunIdle();
    EXPECT_EQ(View().BraceHighlightFirst(), 5) << "the innermost open bracket before the caret";
    EXPECT_TRUE(View().BraceHighlightBad());
    EXPECT_EQ(View().Style(kStyleBraceLight).back, (EditorColour{0, 0, 0}));

    View().GotoPosition(14);
    Renderer().RunIdle();
    EXPECT_EQ(View().BraceHighlightFirst(), -1) << "a bracket in a string is no bracket";
}

// ---- Keys

struct KeyCase {
    const char* name;
    int32_t character;
    int32_t modifiers;
    // Whether a call span, 0 to 1, is set before the key arrives, which decides if Tab and Escape
    // are taken.
    bool callSpan;
    bool consumed;
    std::vector<std::string> calls;
};

class EditorKeyTest : public EditorOnScriptTest, public ::testing::WithParamInterface<KeyCase> {};

// Every key, passed or taken, must log "cancel-hover" first. That entry is checked once here and
// removed, so the rows list only what comes after it.
TEST_P(EditorKeyTest, KeysPassOrAreTaken) {
    OpenText("a\n");
    if (GetParam().callSpan) TheEditorState().callSpan = {0, 1};
    EXPECT_EQ(OnEditorKey(GetParam().character, true, GetParam().modifiers), GetParam().consumed);
    std::vector<std::string> calls = Calls();
    EXPECT_EQ(calls.front(), "cancel-hover");
    calls.erase(calls.begin());
    EXPECT_EQ(calls, GetParam().calls);
}

// Tab and Escape appear with and without a span, since they are taken only while one is set. The
// taken Control keys log no further helper call, so their lists are empty too.
INSTANTIATE_TEST_SUITE_P(
    Keys, EditorKeyTest,
    ::testing::Values(KeyCase{"ControlCPasses", 'C', kModifierCommand, false, false, {}},
                      KeyCase{"ControlSpacePasses", ' ', kModifierCommand, false, false, {}},
                      KeyCase{"ControlNIsTaken", 'N', kModifierCommand, false, true, {}},
                      KeyCase{"ControlShiftBIsTaken", 'B', kModifierCommand | kModifierShift, false, true, {}},
                      KeyCase{"TabInASpanMoves", kEditorKeyTab, 0, true, true, {"parameter 1"}},
                      KeyCase{"ShiftTabInASpanMovesBack", kEditorKeyTab, kModifierShift, true, true, {"parameter -1"}},
                      KeyCase{"TabWithoutASpanPasses", kEditorKeyTab, 0, false, false, {}},
                      KeyCase{"EscapeEndsASpan", kEditorKeyEscape, 0, true, true, {"end-call"}},
                      KeyCase{"EscapeWithoutASpanPasses", kEditorKeyEscape, 0, false, false, {}},
                      KeyCase{"PlainLettersPass", 'N', 0, false, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorOnScriptTest, EscapeClearsTheMarksAndControlGraveShowsTheLastScriptFile) {
    OpenText("a = b\n");
    const std::string other = (script_test::RipScriptsFolder() / "Scr" / "other.py").string();
    script_test::WriteFile(other, "c\n");
    // Opening with an error leaves an annotation and an error mark; the find mark is then added by
    // hand. Escape has to clear all three and still answer false, so the key is passed on.
    OpenRipScriptInEditor(static_cast<int32_t>(Script(u"Scr")->id), PathText(other).c_str(), 0, 0, u"Error", false);
    View().FillIndicator(kFindIndicator, 0, 1);
    EXPECT_FALSE(OnEditorKey(kEditorKeyEscape, true, 0));
    EXPECT_TRUE(View().Shown().Annotations().empty());
    EXPECT_TRUE(Ranges(kErrorIndicator).empty());
    EXPECT_TRUE(Ranges(kFindIndicator).empty());

    // The file with the error was opened last, so the way back leads to run.py, the script file
    // shown before it.
    EXPECT_TRUE(OnEditorKey(kEditorKeyGrave, true, kModifierCommand));
    EXPECT_EQ(Text(), "a = b\n");
    EXPECT_EQ(Window().title, "Scr/run.py - Sonabelle RipScript Editor");

    // Control N is taken in the key rows above; here only the focus differs, and the same key
    // passes.
    Window().focus = false;
    EXPECT_FALSE(OnEditorKey('N', true, kModifierCommand)) << "keys outside the text go their way";
}

// ---- Pointer

TEST_F(EditorOnScriptTest, HoveringAWordArmsTheDescriptionTimerOnce) {
    OpenText("alpha beta\n");
    // Timers already running are counted first, so the checks below see only the hover timer come
    // and go.
    const size_t idle = timers_.TimerCount();
    const auto moveOver = [](int position) {
        const EditorPoint point = View().PointFromPosition(position);
        OnEditorMouseMoved(point.x + View().MarginLeft() - 3 + 2, point.y + 4);
    };
    moveOver(1);
    EXPECT_EQ(timers_.TimerCount(), idle + 1);
    EXPECT_EQ(TheEditorState().hoverWordSpan.start, 0);
    // The span's end is the last letter itself, 4 for "alpha", unlike the indicator ranges, whose
    // end lies one past it.
    EXPECT_EQ(TheEditorState().hoverWordSpan.end, 4);
    moveOver(3);
    timers_.RunFor(500);
    EXPECT_EQ(std::ranges::count(Calls(), std::string("hover")), 1) << "moving inside the word keeps its timer";

    // This point is away from any word, so the timer goes and a start of -1 records that no word
    // is hovered.
    OnEditorMouseMoved(700, 500);
    EXPECT_EQ(timers_.TimerCount(), idle);
    EXPECT_EQ(TheEditorState().hoverWordSpan.start, -1);

    TheEditorState().showObjectDescriptions = false;
    moveOver(7);
    EXPECT_EQ(timers_.TimerCount(), idle) << "no hover without descriptions";
}

// ---- Menu

TEST_F(EditorOnScriptTest, MenuTitlesFollowTheSelectionTheSearchAndTheScript) {
    OpenText("short averyveryverylongwordxx\n");
    EditorMenuState state{};
    View().GotoPosition(2);
    EXPECT_EQ(ValidateEditorMenuItem(11, state), u"Find 'short'");
    EXPECT_EQ(state, EditorMenuState::Enabled);
    // This word has 23 letters, and the title falls back to the general wording instead of quoting
    // it. The item stays enabled, so only the title is affected by the length.
    View().GotoPosition(8);
    EXPECT_EQ(ValidateEditorMenuItem(11, state), u"Find Text Under Cursor");
    EXPECT_EQ(state, EditorMenuState::Enabled);
    View().SetSelection(5, 6);
    EXPECT_EQ(ValidateEditorMenuItem(11, state), u"Find ' '");
    // A caret next to a word still counts as on it, so a second blank is needed: at 6 the caret
    // has a blank on both sides, finds no word, and the item is disabled.
    View().GotoPosition(5);
    View().InsertText(5, " ");
    View().GotoPosition(6);
    EXPECT_EQ(ValidateEditorMenuItem(11, state), u"Find Text Under Cursor");
    EXPECT_EQ(state, EditorMenuState::Disabled);

    EXPECT_EQ(ValidateEditorMenuItem(12, state), u"Find Next");
    EXPECT_EQ(state, EditorMenuState::Disabled);
    // Find Next and Find Previous depend on the stored search text, not on the word at the caret,
    // so setting it is enough to enable them.
    TheEditorState().searchText = "short";
    EXPECT_EQ(ValidateEditorMenuItem(13, state), u"Find Previous 'short'");
    EXPECT_EQ(state, EditorMenuState::Enabled);

    EXPECT_EQ(ValidateEditorMenuItem(10, state), u"Run 'Scr'");
    Script(u"Scr")->state = RipScriptRunState::Running;
    EXPECT_EQ(ValidateEditorMenuItem(10, state), u"Stop 'Scr'");
    Script(u"Scr")->state = RipScriptRunState::Idle;
    // Undo is enabled because the blank inserted above is an edit that can be taken back.
    EXPECT_EQ(ValidateEditorMenuItem(1, state), u"Undo");
    EXPECT_EQ(state, EditorMenuState::Enabled);
    EXPECT_EQ(ValidateEditorMenuItem(8, state), u"Show Object Descriptions");
    EXPECT_EQ(state, EditorMenuState::Checked);
    EditorMenuCommand(8);
    ValidateEditorMenuItem(8, state);
    EXPECT_EQ(state, EditorMenuState::Unchecked);
    EXPECT_EQ(ValidateEditorMenuItem(6, state), u"") << "the window keeps its own title";
}

}  // namespace

namespace {

TEST_F(EditorLogicTest, ObjectDescriptionsAreOnAtFirstStartAndKeptInTheStatusFile) {
    InstallScriptEditorHooksKeepingEditorCalls();
    Text16 path[kPathCapacity] = {};
    // The file is removed so that the first read reports it missing, and its folder is created so
    // that the later write has a place to go.
    const script_test::fs::path statusFile = FileNameFromText16(SharedFolderPath(path, kStatusFileName));
    script_test::fs::remove(statusFile);
    script_test::fs::create_directories(statusFile.parent_path());
    TheEditorState().showObjectDescriptions = true;
    EXPECT_EQ(ReadSessionState(), StatusReadResult::Missing);
    EXPECT_TRUE(TheEditorState().showObjectDescriptions);

    EditorMenuCommand(static_cast<int32_t>(EditorMenuCode::ObjectDescriptions));
    ASSERT_TRUE(WriteSessionState());
    // The command turned the setting off and that was written. Setting it back to true in memory
    // means the false expected below can only come from the file.
    TheEditorState().showObjectDescriptions = true;
    EXPECT_EQ(ReadSessionState(), StatusReadResult::Read);
    EXPECT_FALSE(TheEditorState().showObjectDescriptions);
}

}  // namespace
