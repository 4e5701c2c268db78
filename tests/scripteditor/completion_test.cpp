// The code-position test, the typing filter that asks the script side for
// candidates, the list's descriptions and the hover descriptions, on the
// headless view with the script side and the help window recorded.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor_view_fixture.h"
#include "platform/timers.h"
#include "scripteditor/code_positions.h"
#include "scripteditor/completion.h"
#include "scripteditor/editor_state.h"
#include "scripteditor/hover_descriptions.h"
#include "scripteditor/script_reference.h"

namespace {

using editor_test::RecordingView;

// Each position is a caret offset, so the test concerns the text before it. In "x = 1 # note", 10
// lies inside the comment, while in "# a\nx" the newline has ended it. A quote or '#' inside a
// string of the other kind opens nothing, and an f-string's open brace is code again until it
// closes.
TEST(CodePositions, TextsAndPositions) {
    struct Case {
        const char* text;
        int position;
        bool code;
    };
    const Case cases[] = {
        {"x = 1", 5, true},
        {"x = 1 # note", 10, false},
        {"# a\nx", 5, true},
        {"s = 'abc", 6, false},
        {"s = \"abc", 6, false},
        {"s = 'ab' + x", 12, true},
        {"s = f\"{x.", 9, true},
        {"s = f\"{x}y", 10, false},
        {"s = '#' + x", 11, true},
        {"s = \"it's\" + x", 14, true},
        {"s = '#' # x", 11, false},
    };
    for (const Case& c : cases) {
        RecordingView rv;
        rv.Load(c.text);
        EXPECT_EQ(IsCodePosition(rv.view, c.position), c.code) << c.text << " at " << c.position;
    }
    // At 6 the caret is past the opening quote; at 4 it stands just before it, which still counts
    // as outside.
    EXPECT_TRUE(IsInStringLiteral("a = 'x", 6));
    EXPECT_FALSE(IsInStringLiteral("a = 'x", 4));
}

// One scripted answer of the script side, and what it was asked.
struct ScriptedSide {
    std::string list;
    std::string details;  // zero-ended entries, the last followed by another zero
    int typedLength = 0;
    bool fail = false;
    std::vector<std::string> queries;  // "line:column|text"
    std::vector<std::string> shown;    // "text|found|signature" or "hide"
};

// The query and the presenter are plain functions without a context argument, so they reach the
// running test's record through this pointer. It is valid only between SetUp and TearDown.
ScriptedSide* scripted = nullptr;

// Notes the question before it looks at the fail flag, so failed queries are counted too. On
// failure the two outputs stay untouched. The returned pointers belong to the record's strings and
// hold until Answer() replaces them.
const char* ScriptedQuery(const char* text, int32_t line, int32_t column, int32_t* typedLength, const char** details) {
    scripted->queries.push_back(std::to_string(line) + ":" + std::to_string(column) + "|" + text);
    if (scripted->fail) return nullptr;
    *typedLength = scripted->typedLength;
    *details = scripted->details.c_str();
    return scripted->list.c_str();
}

// A null text is the request to hide. A null signature is noted as "-", which keeps it apart from
// an empty one.
bool RecordedPresenter(const char* text, bool found, const char* signature) {
    if (!text) {
        scripted->shown.push_back("hide");
        return false;
    }
    scripted->shown.push_back(std::string(text) + "|" + (found ? "found" : "plain") + "|" + (signature ? signature : "-"));
    return true;
}

// Appends the zeros as characters, since a plain literal would end at the first one: {"a", "b"}
// becomes a, 0, b, 0, 0. An empty list gives a single zero.
std::string Details(std::initializer_list<const char*> details) {
    std::string joined;
    for (const char* detail : details) joined += std::string(detail) + '\0';
    return joined + '\0';
}

// The editor's view with the filter on its notifications, a reference table
// of its own and the loop's timers run by hand.
class CompletionEditor : public ::testing::Test {
protected:
    // The record is in place before the hooks are installed, and the shared editor state is reset
    // before it gets this test's view, so nothing of an earlier test remains.
    void SetUp() override {
        scripted = &side;
        SetCompletionQuery(ScriptedQuery);
        SetApiInfoPresenter(RecordedPresenter);
        InstallEventLoopTimers(&loop);
        EditorState& state = TheEditorState();
        state = EditorState();
        state.view = &rv.view;
        // Typing in the view reaches the filter only through this handler. A deletion while the
        // list is open arrives as character 127, the same value that tests pass by hand.
        rv.view.SetNotificationHandler([](const EditorNotification& n) {
            if (n.event == EditorEvent::kCharAdded) OnEditorCharAdded(n.character);
            if (n.event == EditorEvent::kCompletionCharDeleted) OnEditorCharAdded(127);
            if (n.event == EditorEvent::kCompletionSelectionChange) ShowEntryDescription(n.text);
        });
        folder = (std::filesystem::temp_directory_path() / "sonabelle-completion-XXXXXX").string();
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        // The rows under Rip leave the object column empty and still belong to it. The first
        // signature is quoted because it contains a comma. The temporary stream closes at the end
        // of the statement, so the file is complete before it can be read.
        std::ofstream(std::filesystem::path(folder) / "RipScript Reference.csv", std::ios::binary)
            << "Object,Kind,Member,Result,,Remarks\r\nRip,class,,,,A ripped track\r\n"
               ",method,\"new_ripcut(start, end)\",sonabelle.RipCut,,Cuts a part\r\n"
               ",method,no(),None,,Says no\r\n";
        setenv("SONABELLE_RESOURCES", folder.c_str(), 1);
        // Forgotten only after the folder is set, so that the next look-up works from this table
        // and not from one loaded earlier.
        ForgetScriptReference();
    }

    // The hooks go before the pointer they use becomes null. The shared state is reset here
    // because it points to a view that dies with the fixture.
    void TearDown() override {
        SetCompletionQuery(nullptr);
        SetApiInfoPresenter(nullptr);
        InstallEventLoopTimers(nullptr);
        TheEditorState() = EditorState();
        ForgetScriptReference();
        unsetenv("SONABELLE_RESOURCES");
        std::filesystem::remove_all(folder);
        scripted = nullptr;
    }

    void Reload(std::string_view text) {
        rv.view.SetUndoCollection(false);
        rv.view.ClearAll();
        rv.Load(text);
    }

    // Changes later answers only. Recorded queries and shown texts stay, so a test that counts
    // from a certain point clears them itself.
    void Answer(std::string list, std::string details, int typed) {
        side.list = std::move(list);
        side.details = std::move(details);
        side.typedLength = typed;
    }

    ScriptedSide side;
    RecordingView rv;
    ManualTimerLoop loop;
    std::string folder;
};

// A digit, a space and an opening bracket ask nothing even in code, and a dot asks nothing inside
// a comment or a string.
TEST_F(CompletionEditor, OnlyWordCharactersInCodeQuery) {
    Answer("append", Details({"def append"}), 0);
    rv.Load("x = 1 # c\ns = 'a\n");
    const struct {
        int at;
        const char* typed;
    } silent[] = {{5, "2"}, {9, "."}, {17, "."}, {5, " "}, {5, "("}};
    // The insertions add up, and the later positions allow for that: after the "2" and the first
    // dot, the second line starts at 12, its quote is at 16, and 17 is just inside the string.
    for (const auto& c : silent) {
        rv.view.GotoPosition(c.at);
        rv.view.TypeText(c.typed);
        EXPECT_TRUE(side.queries.empty()) << c.typed << " at " << c.at;
    }
    EXPECT_FALSE(rv.view.CompletionListActive());

    Reload("x = []\n");
    side.shown.clear();
    rv.view.GotoPosition(rv.view.Length());
    rv.view.TypeText("x.");
    ASSERT_EQ(side.queries.size(), 2u);  // 'x' and '.'
    // Lines count from 1, and the column is the number of characters before the caret. The text
    // sent includes the character just typed.
    EXPECT_EQ(side.queries[1], "2:2|x = []\nx.");
    EXPECT_TRUE(rv.view.CompletionListActive());
    EXPECT_EQ(TheEditorState().completionEntryCount, 1);
    EXPECT_EQ(TheEditorState().completionDetails, std::vector<std::string>{"def append"});
    // Each typed character hides the help window; the list's first entry then describes itself.
    EXPECT_EQ(side.shown, (std::vector<std::string>{"hide", "def append|plain|-", "hide", "def append|plain|-"}));
}

// The answer is set again before each key because its typed length is fixed: caret 3 less 1 and
// caret 4 less 2 both put the list's start at 2, right after the dot. The prefix width follows the
// longer typed part.
TEST_F(CompletionEditor, TypedPartSetsTheListsStartAndPrefixWidth) {
    rv.Load("x.");
    rv.view.GotoPosition(2);
    // The literal is split because the hex escape would otherwise swallow the 'a' of "apply" as
    // another digit.
    Answer("append\x01" "apply", Details({"a", "b"}), 1);
    rv.view.TypeText("a");
    Answer("append\x01" "apply", Details({"a", "b"}), 2);
    rv.view.TypeText("p");
    ASSERT_TRUE(rv.view.CompletionListActive());
    EXPECT_EQ(rv.view.CompletionStart(), 2);
    EXPECT_EQ(TheEditorState().completionEntryCount, 2);
    EXPECT_EQ(TheEditorState().completionPrefixWidth, rv.view.TextWidth(0, "ap"));
}

// An empty list is a valid answer: without an open list nothing appears, and with one open the
// list closes and its entry count falls to 0.
TEST_F(CompletionEditor, EmptyAnswerShowsNothingOrEmptiesTheOpenList) {
    Answer("", Details({}), 0);
    rv.Load("");
    rv.view.TypeText("q");
    EXPECT_EQ(side.queries.size(), 1u);
    EXPECT_FALSE(rv.view.CompletionListActive());

    Answer("quit", Details({"def quit"}), 2);
    rv.view.TypeText("u");
    ASSERT_TRUE(rv.view.CompletionListActive());
    Answer("", Details({}), 2);
    rv.view.TypeText("x");
    EXPECT_FALSE(rv.view.CompletionListActive());
    EXPECT_EQ(CountCompletionEntries(), 0);
}

// A null answer differs from an empty one, yet the second key still asks, so one failure does not
// switch the filter off.
TEST_F(CompletionEditor, FailedQueryOpensNoList) {
    side.fail = true;
    rv.Load("");
    rv.view.TypeText("ab");
    EXPECT_EQ(side.queries.size(), 2u);
    EXPECT_FALSE(rv.view.CompletionListActive());
}

// The backspace goes through the view and its notification; the later deletions call the filter
// directly with the caret already placed, so only the character before the caret decides.
TEST_F(CompletionEditor, DeletingWhileTheListIsOpenQueriesAfterAWordCharacterOnly) {
    Answer("append\x01" "apply", Details({"a", "b"}), 3);
    rv.Load("x.ap");
    rv.view.GotoPosition(4);
    rv.view.TypeText("p");
    ASSERT_TRUE(rv.view.CompletionListActive());
    side.queries.clear();
    rv.view.KeyBackspace();  // "x.ap": 'p' before the caret
    EXPECT_EQ(side.queries.size(), 1u);

    // The dot counts as well as a word character, because members can follow it.
    side.queries.clear();
    TheEditorState().view->GotoPosition(2);
    OnEditorCharAdded(127);  // '.' before the caret
    EXPECT_EQ(side.queries.size(), 1u);
    Reload("x(");
    rv.view.GotoPosition(2);
    side.queries.clear();
    OnEditorCharAdded(127);  // '(' before the caret
    rv.view.GotoPosition(0);
    OnEditorCharAdded(127);  // nothing before the caret
    EXPECT_TRUE(side.queries.empty());
}

// With the flag set and the caret at 0, the first character is swallowed and the flag cleared, so
// the same call then asks normally. Calling the filter directly leaves the text "b" unchanged.
TEST_F(CompletionEditor, EditableCopyAtTheStartTakesTheCharacterAsNone) {
    Answer("abs", Details({"def abs"}), 1);
    rv.Load("b");
    rv.view.GotoPosition(0);
    TheEditorState().editableCopyMade = true;
    OnEditorCharAdded('a');
    EXPECT_TRUE(side.queries.empty());
    EXPECT_FALSE(TheEditorState().editableCopyMade);
    OnEditorCharAdded('a');
    EXPECT_EQ(side.queries.size(), 1u);
}

// Entries and details match by index. A dotted name found in the reference table gives its
// remarks, another detail is shown as it stands, and both the detail "-" and a text outside the
// list hide the window.
TEST_F(CompletionEditor, MovingThroughTheListShowsEachEntrysDescription) {
    Answer("new_ripcut(start=, end=)\x01" "name\x01" "x", Details({"sonabelle.Rip.new_ripcut", "instance name", "-"}),
           1);
    rv.Load("r.");
    rv.view.GotoPosition(2);
    rv.view.TypeText("n");
    ASSERT_TRUE(rv.view.CompletionListActive());
    side.shown.clear();
    ShowEntryDescription("new_ripcut(start=, end=)");
    ShowEntryDescription("name");
    ShowEntryDescription("x");
    ShowEntryDescription("nothing");
    EXPECT_EQ(side.shown, (std::vector<std::string>{"Cuts a part|found|-", "instance name|plain|-", "hide", "hide"}));
}

// The span includes both ends, so {2, 3} is "no". The answer also offers "none", which must not be
// taken for the hovered word.
TEST_F(CompletionEditor, HoverShowsTheWordsEntryAndMarksIt) {
    Answer("no(\x01" "none", Details({"sonabelle.Rip.no", "keyword"}), 1);
    rv.Load("r.no()\n");
    TheEditorState().hoverWordSpan = {2, 3};
    ScheduleHoverDescription();
    // One step short of the delay nothing has been asked; the next step makes it 500 and fires the
    // timer.
    loop.RunFor(499);
    EXPECT_TRUE(side.queries.empty());
    loop.RunFor(1);
    ASSERT_EQ(side.queries.size(), 1u);
    // The question stops after the word's first letter, hence the typed length of 1 in the answer.
    // Candidates are then compared with the whole hovered word.
    EXPECT_EQ(side.queries[0], "1:3|r.n");
    EXPECT_EQ(side.shown, std::vector<std::string>{"Says no|found|sonabelle.Rip.no()"});
    EXPECT_EQ(rv.view.IndicatorValueAt(kHoverIndicator, 2), 1);
    EXPECT_EQ(rv.view.IndicatorValueAt(kHoverIndicator, 3), 1);
    EXPECT_EQ(rv.view.IndicatorValueAt(kHoverIndicator, 4), 0);
    const EditorIndicatorStyle& style = rv.view.IndicatorStyle(kHoverIndicator);
    EXPECT_EQ(style.kind, IndicatorKind::kRoundBox);
    EXPECT_EQ(style.colour, (EditorColour{255, 224, 128}));
    EXPECT_EQ(style.alpha, 64);
    EXPECT_EQ(style.outlineAlpha, 255);
    loop.RunFor(2000);
    EXPECT_EQ(side.queries.size(), 1u);  // fired once

    // Cancelling after the description is up has to undo both effects, the help window and the
    // mark in the text.
    CancelHoverDescription();
    EXPECT_EQ(side.shown.back(), "hide");
    EXPECT_EQ(rv.view.IndicatorValueAt(kHoverIndicator, 2), 0);
}

TEST_F(CompletionEditor, HoverShowsNothingForShortWordsCommentsOrWithAListOpen) {
    Answer("no(\x01" "none", Details({"sonabelle.Rip.no", "keyword"}), 1);
    rv.Load("r.no() # no\nn\n");
    // In order: the single letter on the second line, the "no" inside the comment, and no word at
    // all. The timer function is called directly, so no delay is involved.
    const HoverWordSpan spans[] = {{12, 12}, {9, 10}, {-1, -1}};
    for (HoverWordSpan span : spans) {
        TheEditorState().hoverWordSpan = span;
        HoverDescriptionTimer();
    }
    EXPECT_TRUE(side.queries.empty());

    // The span used below would ask if no list were open. The open list owns the help window, so
    // cancelling the hover must not hide it either. The records are cleared first because opening
    // the list may itself show a description.
    rv.view.GotoPosition(4);
    rv.view.ShowCompletionList(0, "no(");
    ASSERT_TRUE(rv.view.CompletionListActive());
    side.queries.clear();
    side.shown.clear();
    TheEditorState().hoverWordSpan = {2, 3};
    HoverDescriptionTimer();
    CancelHoverDescription();
    EXPECT_TRUE(side.queries.empty());
    EXPECT_TRUE(side.shown.empty());
}

}  // namespace

namespace {

// A closing bracket in code asks for no candidates but still updates the call span, whose open end
// is the bracket at index 1.
TEST_F(CompletionEditor, TypedClosingBracketFollowsTheCall) {
    rv.Load("f(x)");
    rv.view.GotoPosition(3);
    rv.view.TypeText(")");
    EXPECT_EQ(TheEditorState().callSpan.open, 1);
    EXPECT_EQ(TheEditorState().callSpan.close, 4);
    EXPECT_TRUE(side.queries.empty());
}

}  // namespace
