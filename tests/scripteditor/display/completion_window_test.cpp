// Completion in a real window: typed keys reach the script side through the
// real interpreter and its completion engine, the list opens, moving
// through it shows each entry's description in the real help window
// (light yellow for an entry of the reference table), and Escape closes
// the list and the window.

#include "editor_view_window.h"

#include <X11/keysym.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "../../scripting/script_test_runtime.h"
#include "scripteditor/api_help_window.h"
#include "scripteditor/completion.h"
#include "scripteditor/editor_state.h"
#include "scripteditor/script_reference.h"

namespace {

using namespace dialog_test;

class CompletionWindowTest : public EditorViewWindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(script_test::EnsureRuntimeWithCompletion());
        EditorViewWindowTest::SetUp();
        view_->SetCompletionSeparator('\x01');
        TheEditorState() = {};
        TheEditorState().view = view_.get();
        ForgetScriptReference();
        // As the editor's notification dispatch hands them on.
        view_->SetNotificationHandler([](const EditorNotification& n) {
            if (n.event == EditorEvent::kCharAdded) OnEditorCharAdded(n.character);
            if (n.event == EditorEvent::kCompletionCharDeleted) OnEditorCharAdded(127);
            if (n.event == EditorEvent::kCompletionSelectionChange) ShowEntryDescription(n.text);
            if (n.event == EditorEvent::kCompletionCancelled) ShowApiInfo(nullptr, false, nullptr);
        });
        Show();
    }
    void TearDown() override {
        ShowApiInfo(nullptr, false, nullptr);
        TheEditorState() = {};
        EditorViewWindowTest::TearDown();
    }

    bool HelpShown() {
        Tk({"update"});
        return Tk({"winfo", "ismapped", ApiInfoWindowController().Window()}) == "1";
    }
    std::string HelpText() { return Tk({ApiInfoWindowController().textView(), "get", "1.0", "end-1c"}); }
};

TEST_F(CompletionWindowTest, TypingOpensTheListAndMovingThroughItDescribesEachEntry) {
    for (KeySym key : {XK_s, XK_o, XK_n, XK_a, XK_b, XK_e, XK_l, XK_l, XK_e, XK_period, XK_r, XK_i}) TypeKey(key);
    ASSERT_TRUE(UpdateUntil([&] { return view_->CompletionListActive(); }));
    EXPECT_EQ(view_->Text(0, view_->Length()), "sonabelle.ri");
    EXPECT_EQ(view_->CompletionEntries(), std::vector<std::string>{"riplist"});

    // The first entry is highlighted as the list opens; its description shows.
    ASSERT_TRUE(UpdateUntil([&] { return HelpShown(); }));
    EXPECT_EQ(HelpText(), "The Riplist open in the program.");

    // Backspace asks again, for "r": two entries to move through.
    TypeKey(XK_BackSpace);
    ASSERT_TRUE(UpdateUntil([&] { return view_->CompletionEntries().size() == 2; }));
    ASSERT_TRUE(view_->CompletionListActive());
    EXPECT_EQ(view_->CompletionEntries()[1], "run_ripscript(name=)");
    TypeKey(XK_Down);
    ASSERT_TRUE(UpdateUntil([&] { return view_->CompletionSelectedIndex() == 1; }));
    ASSERT_TRUE(HelpShown());
    EXPECT_TRUE(UpdateUntil([&] { return HelpText().starts_with("Runs the RipScript of that name"); })) << HelpText();
    const std::string& window = ApiInfoWindowController().Window();
    const int right = Number(Tk({"winfo", "rootx", window})) + Number(Tk({"winfo", "width", window}));
    const int bottom = Number(Tk({"winfo", "rooty", window})) + Number(Tk({"winfo", "height", window}));
    EXPECT_TRUE(UpdateUntil([&] { return ScreenPixel(right - 3, bottom - 3) == (Pixel{255, 224, 128}); }))
        << ScreenPixel(right - 3, bottom - 3);

    TypeKey(XK_Escape);
    EXPECT_TRUE(UpdateUntil([&] { return !view_->CompletionListActive() && !HelpShown(); }));
}

}  // namespace
