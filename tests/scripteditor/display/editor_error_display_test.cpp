// An error reported by a run, shown in the editor on a real text view: the
// message under its line and the error column marked, both gone once the
// user types; and a new line after a colon indented in the widget.

#include "../ripscript_store_fixture.h"

#include "../../support/dialog_fixture.h"
#include "../../support/xdotool_runner.h"

#include <memory>
#include <sstream>

#include "scripteditor/editor_documents.h"
#include "scripteditor/editor_window.h"
#include "scripteditor/install_scripteditor_hooks.h"
#include "scripteditor/tk_editor_text_view.h"
#include "scripting/scripteditor_hooks.h"
#include "shell/tk_host.h"

namespace {

using namespace script_test;
using dialog_test::Integers;
using dialog_test::Pixel;
using dialog_test::Tk;

constexpr const char* kWindow = ".ripScriptEditor";
constexpr const char* kFrame = ".ripScriptEditor.view";

// The editor window as a bare toplevel holding the text view.
class TkTestEditorWindow : public EditorWindow {
public:
    // The frame has to exist before the view is built, since the view is given only its path and
    // puts its text widget inside it.
    TkTestEditorWindow() {
        Tk({"toplevel", kWindow});
        Tk({"wm", "geometry", kWindow, "640x400+0+0"});
        Tk({"frame", kFrame});
        Tk({"pack", kFrame, "-fill", "both", "-expand", "1"});
        view_ = std::make_unique<TkEditorTextView>(kFrame);
    }
    // The view goes first, while its widgets still exist. Left to the member's own destruction, it
    // would be torn down after the toplevel had already taken the frame with it.
    ~TkTestEditorWindow() override {
        view_.reset();
        Tk({"destroy", kWindow});
    }
    EditorTextView& TextView() override { return *view_; }
    void Show() override { Tk({"wm", "deiconify", kWindow}); }
    // Withdraws only: the widgets and the view live on until the destructor, so Show can bring the
    // same window back.
    void Close() override { Tk({"wm", "withdraw", kWindow}); }
    void SetTitle(const std::u16string& title) override { Tk({"wm", "title", kWindow, U16ToUtf8(title)}); }
    bool IsVisible() const override { return Tk({"winfo", "ismapped", kWindow}) == "1"; }
    bool HasTextFocus() const override { return view_->HasTextFocus(); }
    const std::string& TextWidget() const { return view_->TextWidget(); }

private:
    std::unique_ptr<TkEditorTextView> view_;
};

class EditorErrorDisplayTest : public RipScriptStoreTest {
protected:
    // The factory is set before a test opens the editor, so the editor gets the bare window above.
    void SetUp() override {
        RipScriptStoreTest::SetUp();
        ASSERT_TRUE(InitTkRoot());
        InstallScriptEditorHooks();
        SetEditorWindowFactory([]() -> std::unique_ptr<EditorWindow> { return std::make_unique<TkTestEditorWindow>(); });
    }
    // The editor is closed first, while the factory and the temporary store it was opened with are
    // still in place.
    void TearDown() override {
        CloseRipScriptEditor();
        SetEditorWindowFactory(nullptr);
        RipScriptStoreTest::TearDown();
    }
    // The cast relies on the factory from SetUp, and the window must exist, so call this only
    // after a script has been opened.
    static const std::string& Text() { return static_cast<TkTestEditorWindow*>(TheEditorWindow())->TextWidget(); }
    // Runs a command of the text widget. A failing call gives "<error>" instead of an empty
    // string, because an empty answer is a valid result here, as for the tag ranges after typing.
    static std::string Widget(std::initializer_list<std::string_view> words) {
        std::vector<std::string> call{Text()};
        call.insert(call.end(), words.begin(), words.end());
        return TkCall(call).value_or("<error>");
    }
    // The message is a label put over the text with Tk's place manager, so it is the first placed
    // child; with none, lindex of the empty list gives "".
    static std::string AnnotationLabel() { return Tk({"lindex", Tk({"place", "slaves", Text()}), "0"}); }
    static ::testing::AssertionResult Xdotool(const std::vector<std::string>& arguments) {
        return RunXdotool(TkRootInterpreter(), arguments);
    }
};

TEST_F(EditorErrorDisplayTest, AReportedErrorIsShownUnderItsLineUntilTheUserTypes) {
    AddScript("Err", "a = 1\nb = 2\nc  =  missing\nd = 4\n");
    RebuildRipScriptList(false, false);
    const std::u16string path = Utf8ToU16((RipScriptsFolder() / "Err" / "run.py").string());
    const std::u16string message = u"NameError: name 'missing' is not defined";
    // As the error report calls it for line 3, column 2: both zero-based.
    ASSERT_TRUE(scriptingEditorHooks().OpenRipScriptInEditor(static_cast<int32_t>(Script(u"Err")->id), path.c_str(),
                                                             2, 1, message.c_str(), false));
    dialog_test::WaitShown(Text());
    Tk({"focus", "-force", Text()});
    Tk({"update"});

    const std::string label = AnnotationLabel();
    ASSERT_NE(label, "");
    EXPECT_EQ(Tk({label, "cget", "-text"}), U16ToUtf8(message));
    const std::vector<int> line3 = Integers(Widget({"bbox", "3.0"}));
    const std::vector<int> line4 = Integers(Widget({"bbox", "4.0"}));
    ASSERT_EQ(line3.size(), 4u);
    ASSERT_EQ(line4.size(), 4u);
    const int labelY = std::stoi(Tk({"winfo", "y", label}));
    EXPECT_GE(labelY, line3[1] + line3[3]);
    EXPECT_LT(labelY, line4[1]);

    // In "c  =  missing" column 1 is the first of two blanks, and the mark covers both: columns 1
    // and 2, with the end index 3 excluded.
    EXPECT_EQ(Widget({"tag", "ranges", "i8"}), "3.1 3.3");
    // Column 2 is a blank, so no glyph covers the middle of its cell and the pixel there shows the
    // mark's colour alone. The box is relative to the widget, hence the root offsets added for the
    // screen position.
    std::vector<int> blank = Integers(Widget({"bbox", "3.2"}));
    ASSERT_EQ(blank.size(), 4u);
    const int rootX = std::stoi(Tk({"winfo", "rootx", Text()}));
    const int rootY = std::stoi(Tk({"winfo", "rooty", Text()}));
    const Pixel mixed = dialog_test::ScreenPixel(rootX + blank[0] + blank[2] / 2, rootY + blank[1] + blank[3] / 2);
    EXPECT_GT(mixed.red, 60) << mixed;
    EXPECT_LT(mixed.red, 200) << mixed;
    EXPECT_LT(mixed.green, 30) << mixed;
    EXPECT_LT(mixed.blue, 30) << mixed;

    // A real key press, so the change reaches the widget as the user's typing would; one character
    // has to remove both the label and the mark.
    ASSERT_TRUE(Xdotool({"type", "#"}));
    ASSERT_TRUE(dialog_test::UpdateUntil([] { return Tk({"place", "slaves", Text()}).empty(); }));
    EXPECT_EQ(Widget({"tag", "ranges", "i8"}), "");
}

TEST_F(EditorErrorDisplayTest, ANewLineAfterAColonStartsWithATab) {
    AddScript("Ind", "x = 1\n");
    RebuildRipScriptList(false, false);
    // Line and column of -1 with no message open the script without an error to show.
    ASSERT_TRUE(OpenRipScriptInEditor(static_cast<int32_t>(Script(u"Ind")->id), nullptr, -1, -1, nullptr, false));
    dialog_test::WaitShown(Text());
    Tk({"focus", "-force", Text()});
    Tk({"update"});
    ASSERT_TRUE(Xdotool({"key", "ctrl+End"}));
    ASSERT_TRUE(Xdotool({"type", "--delay", "20", "if x:"}));
    ASSERT_TRUE(Xdotool({"key", "Return"}));
    ASSERT_TRUE(dialog_test::UpdateUntil([] { return Widget({"get", "3.0", "3.end"}) == "\t"; }))
        << Widget({"get", "1.0", "end"});
    // The document is checked besides the widget, since the inserted tab has to arrive in both.
    EXPECT_EQ(std::string(EditorView()->Shown().Bytes()), "x = 1\nif x:\n\t");
}

}  // namespace
