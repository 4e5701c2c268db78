// The text prompt as a person answers it, and the splash window.
#include "../../support/dialog_fixture.h"

#include <string>
#include <vector>

#include "shell/splash_window.h"
#include "shell/text_prompt.h"

namespace {

using namespace dialog_test;

const std::string kEntry = ".textPrompt.field.entry";

class TextPromptTest : public ::testing::Test {
protected:
    void SetUp() override { tk_.SetUp(); }
    void TearDown() override { tk_.TearDown(); }

    // Replaces the entry's text and confirms it with Return.
    static void AnswerWith(const std::u16string& text) {
        // The field opens with the proposal in it, so it is emptied first; otherwise the text
        // inserted at index 0 would land in front of it.
        Tk({kEntry, "delete", "0", "end"});
        Tk({kEntry, "insert", "0", U16ToUtf8(text)});
        FocusWindow(".textPrompt");
        TypeKey(XK_Return);
    }

    DialogTk tk_;
};

// AskForText keeps control until the prompt is answered, so the steps are handed to WhileModal
// beforehand and run while the prompt is up. They store what they read before answering, and the
// checks follow once the call has returned.
TEST_F(TextPromptTest, ShowsTheProposalSelectedAndKeepsWhatFits) {
    const std::u16string smile = u"\U0001F600";
    struct Case {
        std::u16string typed, kept;
    };
    // Sizes are in UTF-16 units: a buffer of 256 holds 255 and the terminator, so 300 units are
    // cut to 255. In the second case 254 units plus a surrogate pair make 256; keeping 255 would
    // leave half a pair, so 254 remain. The third case, 6 + 2 = 8 units, fits whole.
    const std::vector<Case> cases = {
        {std::u16string(300, u'x'), std::u16string(255, u'x')},
        {std::u16string(254, u'y') + smile, std::u16string(254, u'y')},  // the pair is not split
        {u"Verse " + smile, u"Verse " + smile},
    };
    for (const Case& c : cases) {
        // The buffer carries the proposal in and the answer out, so it is set afresh for each
        // case.
        Text16 buffer[256] = u"Untitled";
        std::string shown, selected, width;
        WhileModal steps(".textPrompt", [&] {
            shown = Tk({kEntry, "get"});
            selected = Tk({kEntry, "selection", "present"});
            width = Tk({"winfo", "reqwidth", ".textPrompt.field"});
            AnswerWith(c.typed);
        });
        EXPECT_TRUE(AskForText(u"Name of the RipCut:", buffer, 256));
        EXPECT_EQ(shown, "Untitled");
        EXPECT_EQ(selected, "1");
        EXPECT_EQ(width, "250");
        EXPECT_EQ(std::u16string(buffer), c.kept) << c.typed.size() << " units";
    }
}

TEST_F(TextPromptTest, CancelAndEscapeLeaveTheBufferAndAnswerFalse) {
    const std::vector<std::function<void()>> ways = {
        [] { Tk({".textPrompt.buttons.cancel", "invoke"}); },
        [] {
            // The entry is changed before Escape, so an unchanged buffer shows that the edit was
            // dropped.
            Tk({kEntry, "insert", "end", "changed"});
            FocusWindow(".textPrompt");
            TypeKey(XK_Escape);
        },
    };
    for (size_t i = 0; i < ways.size(); ++i) {
        Text16 buffer[256] = u"Untitled";
        WhileModal steps(".textPrompt", ways[i]);
        EXPECT_FALSE(AskForText(u"Name:", buffer, 256)) << "way " << i;
        EXPECT_EQ(std::u16string(buffer), u"Untitled") << "way " << i;
    }
}

TEST_F(TextPromptTest, ButtonsAreOkThenCancel) {
    Text16 buffer[16] = u"";
    std::string order;
    WhileModal steps(".textPrompt", [&] {
        // Screen positions mean little until the window is mapped and laid out, so the comparison
        // waits for that.
        UpdateUntil([] { return Tk({"winfo", "viewable", ".textPrompt"}) == "1"; });
        const int ok = std::stoi(Tk({"winfo", "rootx", ".textPrompt.buttons.ok"}));
        const int cancel = std::stoi(Tk({"winfo", "rootx", ".textPrompt.buttons.cancel"}));
        order = ok < cancel ? "ok,cancel" : "cancel,ok";
        EXPECT_EQ(Tk({".textPrompt.buttons.ok", "cget", "-text"}), "OK");
        EXPECT_EQ(Tk({".textPrompt.buttons.cancel", "cget", "-text"}), "Cancel");
        Tk({".textPrompt.buttons.ok", "invoke"});
    });
    EXPECT_TRUE(AskForText(u"Name:", buffer, 16));
    EXPECT_EQ(order, "ok,cancel");
}

TEST_F(TextPromptTest, SplashWindowIsShownAboveOthersAndCentred) {
    SBSplashScreenWindowController splash(400, 200);
    splash.windowDidLoad();
    ASSERT_TRUE(UpdateUntil([&] { return Tk({"winfo", "viewable", splash.Path()}) == "1"; }));
    EXPECT_EQ(Tk({"wm", "attributes", splash.Path(), "-topmost"}), "1");
    EXPECT_EQ(Tk({"winfo", "children", splash.Path()}), "");
    const int screenWidth = std::stoi(Tk({"winfo", "screenwidth", "."}));
    const int screenHeight = std::stoi(Tk({"winfo", "screenheight", "."}));
    // Half of the space left over goes on each side: on a screen 1280 wide, (1280 - 400) / 2 puts
    // the left edge at 440.
    EXPECT_EQ(std::stoi(Tk({"winfo", "rootx", splash.Path()})), (screenWidth - 400) / 2);
    EXPECT_EQ(std::stoi(Tk({"winfo", "rooty", splash.Path()})), (screenHeight - 200) / 2);
    EXPECT_EQ(Tk({"winfo", "width", splash.Path()}), "400");
}

}  // namespace
