// A completion template in a real window: the parameter names carry the
// keyword and optional marks, and once the session ends without values the
// red box over the keyword argument shows.

#include "editor_view_window.h"

#include <sstream>
#include <string>
#include <vector>

#include "scripteditor/call_arguments.h"
#include "scripteditor/editor_state.h"

namespace {

using namespace dialog_test;

class CallArgumentsWindowTest : public EditorViewWindowTest {
protected:
    void SetUp() override {
        EditorViewWindowTest::SetUp();
        // On a black background a translucent red box leaves only a red component, which makes the
        // blended colour easy to check on the screen.
        EditorTextStyle look = view_->Style(kStyleDefault);
        look.fore = {255, 255, 255};
        look.back = {0, 0, 0};
        view_->SetStyle(kStyleDefault, look);
        view_->StyleClearAll();
        view_->SetCompletionSeparator('\x01');
        // Keeps the caret from blinking, so screen contents do not change between two looks.
        Tk({view_->TextWidget(), "configure", "-insertofftime", "0"});
        TheEditorState() = {};
        TheEditorState().view = view_.get();
        SetCallArgumentIndicatorStyles(*view_);
        view_->SetNotificationHandler([this](const EditorNotification& n) {
            // Edits are reported to the call session, which has to know about text changes to keep
            // its positions right.
            if (n.event == EditorEvent::kModified) {
                NoteTextModified(n.modificationType, n.position, n.length, n.linesAdded, n.text);
            } else if (n.event == EditorEvent::kCompletionSelection) {
                // The group opens before the chosen entry is inserted and closes after the
                // template is applied, so both edits undo in one step.
                view_->BeginUndoGroup();
            } else if (n.event == EditorEvent::kCompletionCompleted) {
                ApplyCompletionTemplate(n.position, n.text);
                view_->EndUndoGroup();
            }
        });
        Show();
    }
    void TearDown() override {
        TheEditorState() = {};
        EditorViewWindowTest::TearDown();
    }

    // A failed Tk call gives a text that no expectation matches, so the test reports it instead of
    // reading an absent result.
    std::string Widget(std::initializer_list<std::string_view> words) {
        std::vector<std::string> call{view_->TextWidget()};
        call.insert(call.end(), words.begin(), words.end());
        return TkCall(call).value_or("<error>");
    }
};

// The non-ASCII sign after b marks an optional argument in the entry and becomes "=" in the text.
// The tags cover the names only: a is character 9 and b is 13.
TEST_F(CallArgumentsWindowTest, TemplateNamesAreMarkedAndAnUnfilledKeywordTurnsRed) {
    view_->AppendText("x.me");
    view_->GotoPosition(4);
    view_->ShowCompletionList(2, "method(a=, b\xE2\x89\x88)");
    Tk({"update"});
    ASSERT_TRUE(view_->CompletionListActive());
    view_->KeyReturn();
    Tk({"update"});
    ASSERT_EQ(view_->Text(0, view_->Length()), "x.method(a=, b=)");
    EXPECT_EQ(Widget({"tag", "ranges", "i10"}), "1.9 1.10");
    EXPECT_EQ(Widget({"tag", "ranges", "i11"}), "1.13 1.14");

    // Ending without values removes the optional b together with its comma, but a= stays. The red
    // box covers both of its characters, 9 up to 11.
    EndCallSession();  // Escape
    Tk({"update"});
    ASSERT_EQ(view_->Text(0, view_->Length()), "x.method(a=)");
    EXPECT_EQ(Widget({"tag", "ranges", "i12"}), "1.9 1.11");
    std::vector<int> box = Integers(Widget({"bbox", "1.9"}));
    ASSERT_EQ(box.size(), 4u);
    // The box from Tk is relative to the widget, so the widget's screen origin is added, then 2
    // pixels to land inside the marked area.
    const int x = std::stoi(Tk({"winfo", "rootx", view_->TextWidget()})) + box[0] + 2;
    const int y = std::stoi(Tk({"winfo", "rooty", view_->TextWidget()})) + box[1] + 2;
    EXPECT_TRUE(UpdateUntil([&] { return ScreenPixel(x, y) == (Pixel{64, 0, 0}); })) << ScreenPixel(x, y);
}

}  // namespace
