/*
 * Checks helper functions of the sonabelle module and the path a key takes from a script's window
 * to the main view. SpaceReachesView judges by widget class and state whether a space may leave
 * the widget, and ViewKeyForScriptWindowKey turns keysym and modifiers into a code, 0 meaning that
 * the key stays where it is. The _key_handler function reads these values from a Tk event and puts
 * the code into the shared QueuedViewKeys, which holds at most eight. The two rules are tested
 * directly without the Python runtime; the handler test needs it and an empty queue.
 */
#include "script_test_runtime.h"

#include "scripting/script_window_keys.h"

namespace {

using namespace script_test;

class ScriptModuleFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(EnsureRuntime());
        // The queue is global and outlives a test, while the handler test counts its entries from
        // zero.
        QueuedViewKeys = {};
    }
};

// Ends the handler's own error texts; the number before it tells which step failed.
const std::string kSuffix = " (please email RipScript to support@sonabelle.app)";

TEST_F(ScriptModuleFunctionsTest, PixelScaleAndRipScriptsFolder) {
    EXPECT_EQ(RunPython("result = sonabelle.pixel_scale(), sonabelle.pixel_scale.__doc__"), "(1.0, ':rtype: float')");
    EXPECT_EQ(RunPython("result = sonabelle._ripscripts_folder()"), "'" + RipScriptsFolder().string() + "/'");
}

struct KeyCase {
    const char* what;
    uint32_t keysym;
    uint32_t state;  // Tk's X11 modifier state
    // Matters to the space key alone; letters and Escape ignore it.
    bool spaceAllowed;
    int32_t code;
};

TEST(ViewKeyForScriptWindowKeyTest, KeysThatBelongToTheMainView) {
    // A letter's code is its place in the alphabet, plus 256 with Shift: Shift+Control+a gives 256
    // + 1 = 257. Case comes from the state, not the keysym, so Caps Lock does not count as Shift.
    // State 0x108 is button 1 (0x100) with Alt (0x08).
    const KeyCase cases[] = {
        {"Control+z", 'z', 0x04, true, 26},
        {"Control+a with Caps Lock", 'A', 0x06, true, 1},
        {"Shift+Control+a", 'A', 0x05, true, 257},
        {"Shift+z", 'Z', 0x01, true, 282},
        {"Control+1", '1', 0x04, true, 0},
        {"plain letter", 'a', 0x00, true, 0},
        {"the left Shift key itself", 0xFFE1, 0x01, true, 0},
        {"Escape", 0xFF1B, 0x00, false, 27},
        {"Escape with Alt", 0xFF1B, 0x08, true, 0},
        {"Alt while button 1 is down lets Escape through", 0xFF1B, 0x108, true, 27},
        {"space where allowed", ' ', 0x00, true, 32},
        {"space in an editable field", ' ', 0x00, false, 0},
        {"space with Num Lock on", ' ', 0x10, true, 32},
    };
    for (const KeyCase& key : cases) {
        EXPECT_EQ(ViewKeyForScriptWindowKey(key.keysym, key.state, key.spaceAllowed), key.code) << key.what;
    }
}

TEST(ViewKeyForScriptWindowKeyTest, SpaceReachesTheViewOnlyFromWidgetsThatDoNotTypeIt) {
    EXPECT_FALSE(SpaceReachesView("Treeview", ""));
    EXPECT_FALSE(SpaceReachesView("TEntry", "normal"));
    EXPECT_TRUE(SpaceReachesView("TEntry", "readonly"));
    EXPECT_TRUE(SpaceReachesView("Text", "disabled"));
    EXPECT_TRUE(SpaceReachesView("TButton", ""));
}

TEST_F(ScriptModuleFunctionsTest, KeyHandlerQueuesAtMostEightKeysForTheView) {
    // These classes offer just what the handler reads: the widget's class and state, the keysym
    // number and the modifiers.
    const std::string events =
        "class Widget:\n"
        "    def __init__(self, kind, state='normal'): self.kind, self.state = kind, state\n"
        "    def winfo_class(self): return self.kind\n"
        "    def cget(self, option): return self.state\n"
        "class Event:\n"
        "    def __init__(self, widget, keysym, state): self.widget, self.keysym_num, self.state = widget, keysym, state\n";
    EXPECT_EQ(RunPython(events + "sonabelle._key_handler(Event(Widget('TButton'), ord('z'), 4))\n"
                                 "sonabelle._key_handler(Event(Widget('TEntry'), 32, 0))\n"
                                 "sonabelle._key_handler(Event(Widget('TEntry', 'readonly'), 32, 0))\n"),
              "");
    // The space from the editable TEntry was left out; Control+z and the space from the readonly
    // one were queued in order.
    ASSERT_EQ(QueuedViewKeys.count, 2);
    EXPECT_EQ(QueuedViewKeys.codes[0], 26);
    EXPECT_EQ(QueuedViewKeys.codes[1], 32);
    EXPECT_EQ(RunPython(events + "for _ in range(10): sonabelle._key_handler(Event(Widget('Frame'), 0xFF1B, 0))\n"),
              "");
    // Keys beyond the eighth are dropped without an error.
    EXPECT_EQ(QueuedViewKeys.count, 8);
    EXPECT_EQ(RunPython(events + "sonabelle._key_handler(object())"),
              "RuntimeError: Error handling key event (1)" + kSuffix);
    EXPECT_EQ(RunPython(events + "sonabelle._key_handler(Event(Widget(7), 32, 0))"),
              "RuntimeError: Error handling key event (2a)" + kSuffix);
    EXPECT_EQ(RunPython(events + "sonabelle._key_handler(Event(Widget('Frame'), None, 0))"),
              "RuntimeError: Error handling key event (4)" + kSuffix);
}

}  // namespace
