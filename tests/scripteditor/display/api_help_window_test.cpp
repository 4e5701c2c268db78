/*
 * Shows texts through ShowApiInfo in a real help window and then asks Tk for the resulting
 * geometry, fonts, tags and screen pixels. The shared editor state decides whether a text may
 * appear, so a test sets a hovered word or opens a completion list before it expects one. Mapping
 * and drawing happen in Tk's event loop, which has to run before the window is measured. Clicked
 * links go to a recording spawner instead of starting a program.
 */
#include "editor_view_window.h"

#include <sstream>
#include <string>
#include <vector>

#include "platform/process_spawn.h"
#include "scripteditor/api_help_window.h"
#include "scripteditor/editor_state.h"

namespace {

using namespace dialog_test;

// Kept outside the fixture because the spawner is a plain function. It lasts for the whole run, so
// SetUp empties it.
std::vector<std::vector<std::string>>& Spawned() {
    static std::vector<std::vector<std::string>> spawned;
    return spawned;
}

// Starts nothing and returns a positive number where a child's process id would be.
pid_t RecordSpawn(const std::vector<std::string>& argv) {
    Spawned().push_back(argv);
    return 1;
}

// A window's rectangle on the screen.
ApiInfoRect ScreenRect(const std::string& window) {
    // Bottom and right are the origin plus the size, so they lie one pixel past the window. Pixel
    // checks must step inwards from them.
    const int left = Number(Tk({"winfo", "rootx", window}));
    const int top = Number(Tk({"winfo", "rooty", window}));
    return {top, left, top + Number(Tk({"winfo", "height", window})), left + Number(Tk({"winfo", "width", window}))};
}

class ApiHelpWindowTest : public EditorViewWindowTest {
protected:
    void SetUp() override {
        EditorViewWindowTest::SetUp();
        view_->SetCompletionSeparator('\x01');
        TheEditorState() = {};
        TheEditorState().view = view_.get();
        Show();
        view_->AppendText("import sonabelle\nx = ap\n\n");
        Tk({"update"});
        Spawned().clear();
        previousSpawner_ = SetProgramSpawner(RecordSpawn);
    }
    void TearDown() override {
        // The spawner is put back first. The null text then closes the help window while the state
        // and the view still exist.
        SetProgramSpawner(previousSpawner_);
        ShowApiInfo(nullptr, false, nullptr);
        TheEditorState() = {};
        EditorViewWindowTest::TearDown();
    }

    // The pointer rests on "sonabelle" of the first line.
    void Hover() { TheEditorState().hoverWordSpan = {7, 15}; }
    const std::string& HelpWindow() { return ApiInfoWindowController().Window(); }
    const std::string& HelpText() { return ApiInfoWindowController().textView(); }
    // Runs the pending events first, as Tk reports a window as mapped only once they are handled.
    bool HelpShown() {
        Tk({"update"});
        return Tk({"winfo", "ismapped", HelpWindow()}) == "1";
    }

    ProgramSpawner previousSpawner_ = nullptr;
};

TEST_F(ApiHelpWindowTest, ShowsOnlyATextOfTwoCharactersWhileAListOrAHoveredWordIsThere) {
    ApiInfoRect rect;
    // The text alone would qualify; it is refused because nothing on the screen calls for help.
    EXPECT_FALSE(ShowApiInfo("Some help", true, nullptr));  // neither a list nor a word
    EXPECT_FALSE(ApiInfoWindowRect(&rect));
    Hover();
    EXPECT_FALSE(ShowApiInfo("x", true, nullptr));
    EXPECT_FALSE(ShowApiInfo(nullptr, true, nullptr));
    EXPECT_FALSE(HelpShown());
    EXPECT_TRUE(ShowApiInfo("Some help", true, nullptr));
    EXPECT_TRUE(HelpShown());
    EXPECT_TRUE(ApiInfoWindowRect(&rect));
    // The length counts characters, not bytes, so this text is too short. A refused text also
    // takes down the window that was showing.
    EXPECT_FALSE(ShowApiInfo("\xC3\xA9", true, nullptr));  // one character of two bytes
    EXPECT_FALSE(HelpShown());
    EXPECT_FALSE(ApiInfoWindowRect(&rect));
}

TEST_F(ApiHelpWindowTest, BesideAnOpenListItStaysClearOfItAndInsideTheView) {
    view_->GotoPosition(view_->LineEndPosition(1));  // after "ap"
    // The list is opened directly on the view, without the typing filter, so the entry count and
    // prefix width that the filter would store are set by hand.
    TheEditorState().completionEntryCount = 3;
    TheEditorState().completionPrefixWidth = view_->TextWidth(0, "ap");
    view_->ShowCompletionList(2, "append\x01" "apply\x01" "pop");
    ASSERT_TRUE(ShowApiInfo("Adds the value at the end of the list, as many times as asked.", true,
                            "append(value, times=1)"));
    const std::string list = view_->CompletionWindow();
    ASSERT_TRUE(UpdateUntil([&] { return Tk({"winfo", "ismapped", list}) == "1" && HelpShown(); }));
    const ApiInfoRect help = ScreenRect(HelpWindow());
    const ApiInfoRect listRect = ScreenRect(list);
    // Two rectangles are apart as soon as one lies wholly beyond an edge of the other, so the
    // window may be above, below or to either side.
    const bool apart = help.top >= listRect.bottom || help.bottom <= listRect.top || help.left >= listRect.right ||
                       help.right <= listRect.left;
    EXPECT_TRUE(apart) << "help " << help.top << ".." << help.bottom << ", list " << listRect.top << ".."
                       << listRect.bottom;
    const ApiInfoRect text = ScreenRect(view_->TextWidget());
    // At least 16 pixels stay free at the top and the bottom of the text.
    EXPECT_GE(help.top, text.top + 16);
    EXPECT_LE(help.bottom, text.bottom - 16);
    // The window is tall enough for its wrapped text.
    std::istringstream lastLine(Tk({HelpText(), "dlineinfo", "end-1c"}));
    // Reads the place of the last display line. Tk returns nothing for a line that is not visible,
    // so the read itself fails if the text is cut off.
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(lastLine >> x >> y >> width >> height);
    EXPECT_LE(y + height, help.bottom - help.top);
    // The signature and the description are two lines of text, so a count above 2 means that at
    // least one wrapped.
    EXPECT_GT(Number(Tk({HelpText(), "count", "-displaylines", "1.0", "end"})), 2);  // the text wraps
    // The word starts 2 to the right of the window.
    EXPECT_EQ(help.left, text.left + view_->MarginLeft() + view_->PointFromPosition(view_->PositionFromLine(1) + 4).x - 2);

    ApiInfoRect rect;
    ASSERT_TRUE(ApiInfoWindowRect(&rect));
    // The reported rectangle is relative to the text widget, so its screen corner is subtracted
    // from each side.
    EXPECT_EQ(rect, (ApiInfoRect{help.top - text.top, help.left - text.left, help.bottom - text.top,
                                 help.right - text.left}));
}

TEST_F(ApiHelpWindowTest, TheBackgroundSaysWhetherTheEntryWasFound) {
    Hover();
    for (const auto& [found, colour] : {std::pair{true, Pixel{255, 224, 128}}, std::pair{false, Pixel{255, 191, 129}}}) {
        ASSERT_TRUE(ShowApiInfo("A description", found, nullptr));
        ASSERT_TRUE(HelpShown());
        const ApiInfoRect rect = ScreenRect(HelpWindow());
        // Samples near the lower right corner, away from the start of the text, and repeats
        // because the colour reaches the screen only after drawing.
        EXPECT_TRUE(UpdateUntil([&] { return ScreenPixel(rect.right - 3, rect.bottom - 3) == colour; }))
            << ScreenPixel(rect.right - 3, rect.bottom - 3) << " for found " << found;
    }
}

TEST_F(ApiHelpWindowTest, TheSignatureStandsObliqueAboveTheBoldText) {
    Hover();
    // Finds which of the two tags covers the index and resolves its font to what Tk really uses,
    // so a missing font feature would show.
    const auto fontOf = [&](const std::string& index, const char* option) {
        const std::string names = Tk({HelpText(), "tag", "names", index});
        const std::string tag = names.find("signature") != std::string::npos ? "signature" : "body";
        return Tk({"font", "actual", Tk({HelpText(), "tag", "cget", tag, "-font"}), option});
    };
    ASSERT_TRUE(ShowApiInfo("Moves the note.", true, "move(by)"));
    EXPECT_EQ(Tk({HelpText(), "get", "1.0", "1.0 lineend"}), "move(by)");
    EXPECT_EQ(Tk({HelpText(), "get", "2.0", "2.0 lineend"}), "Moves the note.");
    EXPECT_EQ(fontOf("1.0", "-slant"), "italic");
    EXPECT_EQ(fontOf("1.0", "-weight"), "normal");
    EXPECT_EQ(fontOf("2.0", "-weight"), "bold");
    EXPECT_EQ(fontOf("2.0", "-slant"), "roman");

    ASSERT_TRUE(ShowApiInfo("Moves the note.", true, ""));
    EXPECT_EQ(Tk({HelpText(), "get", "1.0", "end-1c"}), "Moves the note.");
    EXPECT_EQ(fontOf("1.0", "-weight"), "bold");
}

TEST_F(ApiHelpWindowTest, ALinkOpensItsAddressAndTheTextKeepsTheFocus) {
    Hover();
    ASSERT_TRUE(ShowApiInfo("see https://example.org/api for more", false, nullptr));
    ASSERT_TRUE(HelpShown());
    // The address starts after the 4 characters of "see " and is 23 long, so the range ends at 27,
    // which is already outside the link.
    EXPECT_EQ(Tk({HelpText(), "tag", "ranges", "link"}), "1.4 1.27");
    ASSERT_EQ(Tk({"focus"}), view_->TextWidget());
    // Character 12 lies well inside the link, and its box gives a point to click whatever the font
    // size.
    std::istringstream box(Tk({HelpText(), "bbox", "1.12"}));
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(box >> x >> y >> width >> height);
    ClickAt(HelpText(), x + width / 2, y + height / 2);
    ASSERT_TRUE(UpdateUntil([] { return !Spawned().empty(); }));
    EXPECT_EQ(Spawned().back(), (std::vector<std::string>{"xdg-open", "https://example.org/api"}));
    Tk({"update"});
    // The click must not take the keyboard from the editor, or further typing would go to the help
    // window.
    EXPECT_EQ(Tk({"focus"}), view_->TextWidget());

    // A click beside the address opens nothing.
    Spawned().clear();
    // Character 1 is in "see", before the link's start at 4.
    std::istringstream plain(Tk({HelpText(), "bbox", "1.1"}));
    ASSERT_TRUE(plain >> x >> y >> width >> height);
    ClickAt(HelpText(), x + width / 2, y + height / 2);
    Tk({"update"});
    EXPECT_TRUE(Spawned().empty());
}

}  // namespace
