// Call-argument assistance and pasted indentation on the headless view,
// with the text changes handed on as the editor's dispatch does and a
// completion wrapped in one undo group.

#include <gtest/gtest.h>

#include <string>

#include "editor_view_fixture.h"
#include "scripteditor/call_arguments.h"
#include "scripteditor/editor_state.h"
#include "scripteditor/pasted_indentation.h"

namespace {

using editor_test::RecordingView;

// The multi-byte character after b marks an optional parameter. It is inserted as "=", but the
// name gets the optional indicator instead of the keyword one.
constexpr const char* kTemplate = "method(a=, b\xE2\x89\x88)";

class CallArguments : public ::testing::Test {
protected:
    void SetUp() override {
        // The editor state is global, so each test starts with a new one before the view is
        // entered.
        TheEditorState() = EditorState();
        TheEditorState().view = &rv.view;
        SetCallArgumentIndicatorStyles(rv.view);
        rv.view.SetNotificationHandler([this](const EditorNotification& n) {
            if (n.event == EditorEvent::kModified) {
                // Text changes reach the call span and the pending insertion only through this
                // call; without it neither would follow an edit.
                NoteTextModified(n.modificationType, n.position, n.length, n.linesAdded, n.text);
            } else if (n.event == EditorEvent::kCompletionSelection) {
                // The group is opened before the typed word is replaced and closed after the
                // template is applied, so one Undo takes back both.
                rv.view.BeginUndoGroup();
            } else if (n.event == EditorEvent::kCompletionCompleted) {
                ApplyCompletionTemplate(n.position, n.text);
                rv.view.EndUndoGroup();
            }
        });
    }
    // The state points to the fixture's view, which is destroyed after this, so the pointer is
    // dropped first.
    void TearDown() override { TheEditorState() = EditorState(); }

    // Loads the text with the caret at the '|', which is not part of it.
    void Load(std::string text) {
        const size_t caret = text.find('|');
        // The marker is removed before loading, so its index in the string is the caret position
        // in the view. Without a marker the caret goes to 0.
        if (caret != std::string::npos) text.erase(caret, 1);
        rv.Load(text);
        rv.view.GotoPosition(caret == std::string::npos ? 0 : static_cast<int>(caret));
    }

    // Completes the word before the caret with the entry, as choosing it in the list does.
    void Complete(int typedLength, const std::string& entry) {
        // typedLength is how much of the word is already there: 2 for "x.me", where "me" is
        // replaced by the entry's name.
        rv.view.ShowCompletionList(typedLength, entry);
        ASSERT_TRUE(rv.view.CompletionListActive());
        rv.view.KeyReturn();
    }

    // The text with the selection marked: [ anchor .. caret ] or | for a caret.
    std::string Shown() const {
        std::string text = rv.Text();
        const int from = rv.view.SelectionStart();
        const int to = rv.view.SelectionEnd();
        if (from == to) return text.insert(static_cast<size_t>(from), "|");
        // The end mark goes in first; inserting the start mark first would shift the end by one.
        text.insert(static_cast<size_t>(to), "]");
        return text.insert(static_cast<size_t>(from), "[");
    }

    // Looks for a call around the caret using the text before it. The handler above does not react
    // to caret moves, so a test calls this after placing the caret.
    void Track() {
        const int caret = rv.view.CurrentPos();
        TrackCallSpan(caret, rv.view.Text(0, caret), -1);
    }

    int Marked(int indicator, int position) const { return rv.view.IndicatorValueAt(indicator, position); }

    RecordingView rv;
};

TEST_F(CallArguments, CompletionTemplates) {
    struct Case {
        const char* before;
        int typed;
        const char* entry;
        const char* after;
    };
    // Brackets that already hold arguments keep them and the caret goes before the first, while
    // empty ones are filled from the template. An entry without parameters leaves the caret behind
    // its brackets.
    const Case cases[] = {
        {"x.me|", 2, kTemplate, "x.method(a=|, b=)"},
        {"x.me|(5, q)", 2, kTemplate, "x.method(|5, q)"},
        {"x.me|()", 2, kTemplate, "x.method(a=|, b=)"},
        {"x.fr|", 2, "free(\xE2\x80\xA6)", "x.free(|)"},
        {"x.pl|", 2, "play()", "x.play()|"},
        {"x.na|", 2, "name", "x.name|"},
    };
    for (const Case& c : cases) {
        // Emptied first, so that no span from the case before is live while the text is replaced.
        TheEditorState().callSpan = {};
        rv.view.SetUndoCollection(false);
        rv.view.ClearAll();
        Load(c.before);
        Complete(c.typed, c.entry);
        EXPECT_EQ(Shown(), c.after) << c.entry << " into " << c.before;
    }
}

TEST_F(CallArguments, TemplateMarksNamesAndEscapeRemovesTheUnfilledOptional) {
    Load("x.me|");
    Complete(2, kTemplate);
    ASSERT_EQ(Shown(), "x.method(a=|, b=)");
    // In "x.method(a=, b=)" the brackets stand at 8 and 15, a at 9 and b at 13. The span holds the
    // positions of the brackets themselves.
    EXPECT_EQ(TheEditorState().callSpan.open, 8);
    EXPECT_EQ(TheEditorState().callSpan.close, 15);
    EXPECT_EQ(Marked(kKeywordParameterIndicator, 9), 1);
    // The indicator covers the name only, not the "=" after it.
    EXPECT_EQ(Marked(kKeywordParameterIndicator, 10), 0);
    EXPECT_EQ(Marked(kOptionalParameterIndicator, 13), 1);
    EXPECT_EQ(Marked(kOptionalParameterIndicator, 9), 0);

    EndCallSession();  // Escape
    // The unfilled optional b goes together with its comma, while the required a stays and is
    // marked as missing, from its name through the "=".
    EXPECT_EQ(Shown(), "x.method(a=)|");
    EXPECT_EQ(Marked(kMissingValueIndicator, 9), 1);
    EXPECT_EQ(Marked(kMissingValueIndicator, 10), 1);
    EXPECT_EQ(Marked(kMissingValueIndicator, 11), 0);
    EXPECT_EQ(TheEditorState().callSpan.open, -1);

    // A value typed later clears the red mark when the session ends.
    rv.view.GotoPosition(11);
    // The session ended above, so the call must be found again before its parameters can be
    // stepped through.
    Track();
    rv.view.TypeText("1");
    // There is no argument after a, so the step leaves the call, puts the caret behind the bracket
    // and ends the session, which checks the values once more.
    EXPECT_TRUE(MoveToParameter(+1, -1));
    EXPECT_EQ(Shown(), "x.method(a=1)|");
    EXPECT_EQ(Marked(kMissingValueIndicator, 9), 0);
}

TEST_F(CallArguments, TemplateUndoesInOneStepAndAnEditOutsideEndsTheSession) {
    Load("x.me|");
    Complete(2, kTemplate);
    ASSERT_EQ(rv.Text(), "x.method(a=, b=)");
    // A single Undo must bring back the typed word, not the bare name without its template.
    rv.view.Undo();
    EXPECT_EQ(rv.Text(), "x.me");

    TheEditorState().callSpan = {};
    rv.view.Redo();
    rv.view.SetUndoCollection(false);
    rv.view.ClearAll();
    Load("x.me|");
    Complete(2, kTemplate);
    // An edit before the call ends the session; the call's text is left as
    // it was, its brackets having moved under the span.
    rv.view.InsertText(0, "y = ");
    EXPECT_EQ(rv.Text(), "y = x.method(a=, b=)");
    // Unlike Escape, an outside edit ends the session without removing the unfilled b.
    EXPECT_EQ(TheEditorState().callSpan.open, -1);
    // The four inserted characters moved a from 9 to 13, so its mark is looked for there.
    EXPECT_EQ(Marked(kKeywordParameterIndicator, 13), 0);
}

TEST_F(CallArguments, TabAndShiftTabAtTheEdges) {
    Load("f(a=1,\n    |b=2)");
    SetCallSpan(1, 14);
    // False tells the caller that the key was not used for the call.
    EXPECT_FALSE(MoveToParameter(+1, -1));  // only blanks before the caret: Tab indents

    Load("");
    rv.view.SetUndoCollection(false);
    rv.view.ClearAll();
    Load("f(a=1|)");
    TheEditorState().callSpan = {};
    // The closing bracket of "f(a=1)" is at 5.
    SetCallSpan(1, 5);
    EXPECT_TRUE(MoveToParameter(+1, -1));
    EXPECT_EQ(Shown(), "f(a=1)|");
    EXPECT_EQ(TheEditorState().callSpan.open, -1);

    rv.view.SetUndoCollection(false);
    rv.view.ClearAll();
    Load("f(a=1|, b=2)");
    SetCallSpan(1, 10);
    // Stepping back from the first argument leaves the call on the other side, with the caret
    // before the opening bracket.
    EXPECT_TRUE(MoveToParameter(-1, -1));
    EXPECT_EQ(Shown(), "f|(a=1, b=2)");
    EXPECT_EQ(TheEditorState().callSpan.open, -1);
    EXPECT_FALSE(MoveToParameter(+1, -1));  // no span
}

TEST_F(CallArguments, TabAndShiftTabStepOverValuesOfEveryKind) {
    Load("f(a=\"x, y\", b=g(1, 2), c=[1, 2], d={1: 2}, e=<q>)");
    // Load left the caret at 0, outside the brackets; the second call, with the caret at 2, is the
    // one that finds the span.
    Track();
    rv.view.GotoPosition(2);
    Track();
    const int close = static_cast<int>(rv.Text().size()) - 1;
    ASSERT_EQ(TheEditorState().callSpan.close, close);
    // Position 4 is the first character of a's value. The selection takes in the value without
    // "a=", so typing would replace just that.
    SelectArgumentAt(4);
    // Commas inside quotes, brackets and braces do not separate arguments, so each step selects
    // one whole value.
    const char* forwards[] = {
        "f(a=[\"x, y\"], b=g(1, 2), c=[1, 2], d={1: 2}, e=<q>)",
        "f(a=\"x, y\", b=[g(1, 2)], c=[1, 2], d={1: 2}, e=<q>)",
        "f(a=\"x, y\", b=g(1, 2), c=[[1, 2]], d={1: 2}, e=<q>)",
        "f(a=\"x, y\", b=g(1, 2), c=[1, 2], d=[{1: 2}], e=<q>)",
        "f(a=\"x, y\", b=g(1, 2), c=[1, 2], d={1: 2}, e=[<q>])",
    };
    EXPECT_EQ(Shown(), forwards[0]);
    for (int step = 1; step < 5; ++step) {
        EXPECT_TRUE(MoveToParameter(+1, -1));
        EXPECT_EQ(Shown(), forwards[step]);
    }
    // The steps back are not a mirror of those forwards: for b only the bracketed "(1, 2)" is
    // selected, without the g.
    const char* backwards[] = {
        "f(a=\"x, y\", b=g(1, 2), c=[1, 2], d=[{1: 2}], e=<q>)",
        "f(a=\"x, y\", b=g(1, 2), c=[[1, 2]], d={1: 2}, e=<q>)",
        "f(a=\"x, y\", b=g[(1, 2)], c=[1, 2], d={1: 2}, e=<q>)",
        "f(a=[\"x, y\"], b=g(1, 2), c=[1, 2], d={1: 2}, e=<q>)",
    };
    for (const char* expected : backwards) {
        EXPECT_TRUE(MoveToParameter(-1, -1));
        EXPECT_EQ(Shown(), expected);
    }
}

TEST_F(CallArguments, CallIsFoundWithinTheScanLimitOnly) {
    for (int distance : {kCallScanLimit, kCallScanLimit + 1}) {
        TheEditorState().callSpan = {};
        rv.view.SetUndoCollection(false);
        rv.view.ClearAll();
        // The opening bracket is at 1 and the caret just before the closing one, so distance - 1
        // letters put the caret exactly distance positions after the opening bracket. At the limit
        // the call is found, one further it is not.
        const std::string text = "f(" + std::string(static_cast<size_t>(distance - 1), 'x') + ")";
        rv.Load(text);
        const int caret = 1 + distance;
        rv.view.GotoPosition(caret);
        TrackCallSpan(caret, rv.view.Text(0, caret), -1);
        EXPECT_EQ(TheEditorState().callSpan.open, distance == kCallScanLimit ? 1 : -1) << distance;
    }
}

TEST_F(CallArguments, UnbalancedAndQuotedBracketsNeverMakeASpan) {
    // An opening bracket in a string or a comment does not count, and one without its closing
    // partner gives no span either.
    const char* texts[] = {"f(\"(\"|", "x = (1 + |", "s = 'f(|", "# f(|"};
    for (const char* text : texts) {
        TheEditorState().callSpan = {};
        rv.view.SetUndoCollection(false);
        rv.view.ClearAll();
        Load(text);
        Track();
        EXPECT_EQ(TheEditorState().callSpan.open, -1) << text;
        EXPECT_FALSE(MoveToParameter(+1, -1));
    }
}

TEST_F(CallArguments, PastedIndentationFollowsATabIndentedScript) {
    struct Case {
        const char* script;
        const char* pasted;
        const char* result;
    };
    // In a tab-indented script each four leading spaces become a tab and the rest stay: six give a
    // tab and two spaces. Spaces after the first character of a line's text and the kind of line
    // ending are kept. A script indented with spaces, or not at all, leaves the paste alone.
    const Case cases[] = {
        {"\tx = 1\n", "a = 1\n    b = 2\n", "\tx = 1\na = 1\n\tb = 2\n"},
        {"    x = 1\n", "a = 1\n    b = 2\n", "    x = 1\na = 1\n    b = 2\n"},
        {"\tx = 1\n", "a = 1\n        s = \"a    b\"\n", "\tx = 1\na = 1\n\t\ts = \"a    b\"\n"},
        {"\tx = 1\n", "a = 1\n    x = 1    # note\n", "\tx = 1\na = 1\n\tx = 1    # note\n"},
        {"\tx = 1\n", "a = 1\r\n      b = 2\r\n", "\tx = 1\na = 1\r\n\t  b = 2\r\n"},
        {"\tx = 1\n", "a = 1\r    b = 2\r", "\tx = 1\na = 1\r\tb = 2\r"},
        {"x = 1\n", "a = 1\n    b = 2\n", "x = 1\na = 1\n    b = 2\n"},
    };
    for (const Case& c : cases) {
        rv.view.SetUndoCollection(false);
        rv.view.ClearAll();
        rv.Load(c.script);
        const int at = rv.view.Length();
        // The insertion is noted by the notification handler; TabifyInsertedText relies on that
        // note to know what was pasted.
        rv.view.InsertText(at, c.pasted);
        TabifyInsertedText();
        EXPECT_EQ(rv.Text(), c.result) << c.pasted;
        // The caret is expected at the end only where the paste was rewritten.
        if (rv.Text() != std::string(c.script) + c.pasted) {
            EXPECT_EQ(rv.view.CurrentPos(), rv.view.Length()) << c.pasted;
        }
        // The note must be used up even when nothing was changed, or a later call would treat the
        // same lines as newly pasted.
        EXPECT_EQ(TheEditorState().pendingInsertion.linesAdded, 0);
    }
}

}  // namespace
