/*
 * Checks how key presses become command and character codes, how held keys are tracked, and when a
 * mouse press turns into a drag. Key events carry just a key and a character; held modifiers are
 * read from the installed key state source, which HeldKeys supplies. The mouse tests take a
 * tracker through a press, moves and a release or cancel on a clock they set themselves, then read
 * the outcome from recorded events and counters. The key source and the interaction hooks are
 * shared by the whole process, so they're put back afterwards.
 */
#include "platform/input.h"

#include <vector>

#include <gtest/gtest.h>

#include "platform/interaction_hooks.h"
#include "platform/key_state.h"

namespace {

// Installs a key state that the test sets key by key, and puts the empty one
// back afterwards.
class HeldKeys {
public:
    HeldKeys() { SetKeyStateSource(&keys_); }
    // The source is held by address, so it has to be cleared before keys_ is destroyed. Only one
    // HeldKeys should be alive at a time, because the end of either one removes the source.
    ~HeldKeys() { SetKeyStateSource(nullptr); }
    // Replaces the held set instead of adding to it, so no key carries over from the case before.
    void Hold(std::initializer_list<int32_t> virtualKeys)
    {
        keys_.ReleaseAllKeys();
        for (int32_t key : virtualKeys) keys_.SetVirtualKeyDown(key, true);
    }
    KeyMapState& State() { return keys_; }

private:
    KeyMapState keys_;
};

struct KeyCase {
    int32_t virtualKey;
    // The character the event carries, already changed by Shift: '%' for Shift with 5.
    uint8_t character;
    std::initializer_list<int32_t> held;
    int32_t expected;
};

}  // namespace

// What a modifier adds depends on the key. F5 gives 389, plus 16 with Shift, 32 with Command and
// 48 with both. Return and Space swap the first two: Space gives 32, 48 with Command, 64 with
// Shift and 80 with both. Digits add 80 for Command and 132 for Shift, and letters subtract 128
// for Command.
TEST(KeyMaps, CommandCodes)
{
    HeldKeys keys;
    // Codes aren't unique: Command with forward delete and Command with Shift and equals both give
    // 143. A shifted digit is still known by its key, so '%' on the 5 key counts from '5'.
    const KeyCase cases[] = {
        {kKeyF5, 0, {}, 389},
        {kKeyF5, 0, {kKeyShift}, 405},
        {kKeyF5, 0, {kKeyCommand}, 421},
        {kKeyF5, 0, {kKeyCommand, kKeyShift}, 437},
        {kKeyF12, 0, {}, 460},
        {kKeyHelp, 0, {}, 461},
        {kKeyReturn, 13, {}, 13},
        {kKeyReturn, 13, {kKeyCommand}, 29},
        {kKeyPadEnter, 3, {kKeyShift}, 45},
        {kKeyReturn, 13, {kKeyCommand, kKeyShift}, 61},
        {kKeySpace, ' ', {}, 32},
        {kKeySpace, ' ', {kKeyCommand}, 48},
        {kKeySpace, ' ', {kKeyShift}, 64},
        {kKeySpace, ' ', {kKeyCommand, kKeyShift}, 80},
        {kKeyForwardDelete, 0, {kKeyCommand}, 143},
        {kKeyForwardDelete, 0, {kKeyCommand, kKeyShift}, 175},
        {kKeyEqual, '=', {}, 141},
        {kKeyEqual, '=', {kKeyCommand}, 140},
        {kKeyEqual, '=', {kKeyShift}, 144},
        {kKeyEqual, '=', {kKeyCommand, kKeyShift}, 143},
        {kKey1, '1', {}, '1'},
        {kKey0, '0', {kKeyCommand}, '0' + 80},
        {kKey5, '%', {kKeyShift}, '5' + 132},
        {kKeyPad7, '7', {kKeyCommand}, '7' + 80},  // a digit by its character
        {kKeyQ, 'q', {}, 'Q'},
        {kKeyQ, 'q', {kKeyCommand}, 'Q' - 128},
        {kKeyHome, 0, {}, 30},
        {kKeyHome, 0, {kKeyCommand}, 62},
        {kKeyEnd, 0, {}, 395},
        {kKeyPageUp, 0, {}, 415},
        {kKeyPageDown, 0, {kKeyShift}, 430},
        {kKeyTab, '\t', {}, 394},
        {kKeyDelete, 8, {}, 8},
        {kKeyEscape, 27, {kKeyShift}, 27},
        {kKeyLeftArrow, 0, {}, 396},
        {kKeyUpArrow, 0, {kKeyCommand}, 431},
        {kKeyComma, ',', {}, ','},
    };
    for (const KeyCase& c : cases) {
        // Must come before the mapping call, which reads the modifiers from the key state.
        keys.Hold(c.held);
        EXPECT_EQ(MapKeyToCommandCode(MakeKeyEvent(c.virtualKey, c.character)), c.expected)
            << "virtual key " << c.virtualKey;
    }
}

// Held modifiers make no difference here: Command with Q is still 'Q', and Shift with 8 gives '8'
// although the event's character is '*'. Different keys may share a code, as Help and End do with
// 5017, so a code can't always be turned back into its key.
TEST(KeyMaps, CharCodes)
{
    HeldKeys keys;
    const KeyCase cases[] = {
        {kKeyUpArrow, 0, {}, 5028},
        {kKeyDownArrow, 0, {}, 5013},
        {kKeyLeftArrow, 0, {}, 5018},
        {kKeyRightArrow, 0, {}, 5026},
        {kKeyQ, 'q', {}, 'Q'},
        {kKeyQ, 'q', {kKeyCommand}, 'Q'},  // no modifiers apply
        {kKey8, '*', {kKeyShift}, '8'},
        {kKeyEqual, '=', {}, 69},
        {kKeyReturn, 13, {}, 36},
        {kKeyPadEnter, 3, {}, 36},
        {kKeyTab, '\t', {}, 5029},
        {kKeySpace, ' ', {}, 32},
        {kKeyDelete, 8, {}, 5010},
        {kKeyEscape, 27, {}, 27},
        {kKeyF1, 0, {}, 112},
        {kKeyF3, 0, {}, 114},
        {kKeyF12, 0, {}, 123},
        {kKeyPageUp, 0, {}, 116},
        {kKeyPageDown, 0, {}, 121},
        {kKeyHelp, 0, {}, 5017},
        {kKeyEnd, 0, {}, 5017},
        {kKeyHome, 0, {}, 5016},
        {kKeyForwardDelete, 0, {}, 5000},
        {kKeySlash, '/', {}, '/'},
    };
    for (const KeyCase& c : cases) {
        keys.Hold(c.held);
        EXPECT_EQ(MapKeyToCharCode(MakeKeyEvent(c.virtualKey, c.character)), c.expected)
            << "virtual key " << c.virtualKey;
    }
}

// A question about Control is answered from the Command key, so holding the Control virtual key
// itself reads as up. GetModifierKeys combines one bit for each modifier held.
TEST(KeyState, ControlReadsAsCommandAndModifiersCombine)
{
    HeldKeys keys;
    keys.Hold({kKeyCommand});
    EXPECT_TRUE(IsKeyDown(kKeyControl));
    keys.Hold({kKeyControl});
    EXPECT_FALSE(IsKeyDown(kKeyControl));
    keys.Hold({kKeyCommand, kKeyShift, kKeyOption});
    EXPECT_EQ(GetModifierKeys(), kModifierCommand | kModifierShift | kModifierOption);
    // A code that was never set, even one as high as 200, reads as up.
    EXPECT_FALSE(IsKeyDown(200));
}

// Escape or Command with period asks for an abort, but only while the program is in front. The
// front flag outlasts Hold, which changes keys alone, so it's set just once.
TEST(KeyState, AbortNeedsTheProgramInFront)
{
    HeldKeys keys;
    keys.Hold({kKeyEscape});
    EXPECT_FALSE(IsUserAbortRequested());
    keys.State().SetFrontProcess(true);
    EXPECT_TRUE(IsUserAbortRequested());
    keys.Hold({kKeyCommand, kKeyPeriod});
    EXPECT_TRUE(IsUserAbortRequested());
    keys.Hold({kKeyPeriod});
    EXPECT_FALSE(IsUserAbortRequested());
}

TEST(KeyState, NoSourceReadsEveryKeyUp)
{
    SetKeyStateSource(nullptr);
    EXPECT_FALSE(IsKeyDown(kKeyEscape));
    EXPECT_FALSE(IsUserAbortRequested());
}

// Keysyms name symbols, and several can sit on one key: '1' and '!' both give kKey1, and both
// Control keysyms give kKeyCommand. A keysym without a key gives -1.
TEST(KeyState, KeysymsGiveVirtualKeys)
{
    struct Case {
        uint32_t keysym;
        int32_t virtualKey;
    };
    const Case cases[] = {
        {'a', kKeyA},           {'Q', kKeyQ},          {'1', kKey1},
        {'!', kKey1},           {'=', kKeyEqual},      {'.', kKeyPeriod},
        {0xff1b, kKeyEscape},   {0xffe3, kKeyCommand}, {0xffe4, kKeyCommand},
        {0xffe1, kKeyShift},    {0xffea, kKeyOption},  {0xffbe, kKeyF1},
        {0xffc9, kKeyF12},      {0xff52, kKeyUpArrow}, {0xffff, kKeyForwardDelete},
        {0xff08, kKeyDelete},   {0xff8d, kKeyPadEnter}, {0xffb5, kKeyPad5},
        {0x00e9, -1},           {0x1234, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(VirtualKeyFromKeysym(c.keysym), c.virtualKey) << std::hex << c.keysym;

    // This state isn't installed as the source; it's asked directly.
    KeyMapState state;
    state.SetKeysymDown(0xffe3, true);  // Control_L
    EXPECT_TRUE(state.IsVirtualKeyDown(kKeyCommand));
    state.SetKeysymDown(0xffe3, false);
    EXPECT_FALSE(state.IsVirtualKeyDown(kKeyCommand));
}

// Left and right keys, and Control and Super, share one modifier, which must last until the last
// of its keys is up. With Control and Super down, releasing Super leaves Command held by Control.
TEST(KeyState, TwoKeysOnOneModifierAreReleasedApart)
{
    constexpr uint32_t kShiftL = 0xffe1, kShiftR = 0xffe2, kControlL = 0xffe3, kControlR = 0xffe4;
    constexpr uint32_t kAltL = 0xffe9, kSuperL = 0xffeb;
    struct Step {
        uint32_t keysym;
        bool down;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int32_t modifiers;  // GetModifierKeys after the steps
    };
    // Presses are remembered by key and not counted, so a repeating Control sent down twice is up
    // after one release. Releasing a right Shift that was never down doesn't cancel the left one.
    const Case cases[] = {
        {"both Controls, left released", {{kControlL, true}, {kControlR, true}, {kControlL, false}}, kModifierCommand},
        {"both Controls released", {{kControlL, true}, {kControlR, true}, {kControlR, false}, {kControlL, false}}, 0},
        {"Control and Super, Super released", {{kControlL, true}, {kSuperL, true}, {kSuperL, false}}, kModifierCommand},
        {"both Shifts, right released", {{kShiftL, true}, {kShiftR, true}, {kShiftR, false}}, kModifierShift},
        {"a repeating Control, released once", {{kControlL, true}, {kControlL, true}, {kControlL, false}}, 0},
        {"a release of a key never pressed", {{kShiftL, true}, {kShiftR, false}}, kModifierShift},
        {"Alt and Shift held, Shift released", {{kAltL, true}, {kShiftL, true}, {kShiftL, false}}, kModifierOption},
    };
    for (const Case& c : cases) {
        KeyMapState state;
        SetKeyStateSource(&state);
        for (const Step& step : c.steps) state.SetKeysymDown(step.keysym, step.down);
        EXPECT_EQ(GetModifierKeys(), c.modifiers) << c.name;
        // Has to forget the individual keys too, or a modifier would stay held.
        state.ReleaseAllKeys();
        EXPECT_EQ(GetModifierKeys(), 0) << c.name;
        // Done before state goes out of scope, so the source never points at a dead object.
        SetKeyStateSource(nullptr);
    }
}

namespace {

// Kept outside the fixture so that the lambdas below can reach these without capturing anything.
int32_t fakeNow = 0;
std::vector<ViewClickEvent> dispatched;
int dragSteps = 0;
int releases = 0;
int dragModeResets = 0;

// A tracker on a clock the test moves, with the note view and the drag mode
// replaced by recorders.
class MouseTrackerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Globals outlive a test, so each one starts from known values.
        fakeNow = 1000;
        dispatched.clear();
        dragSteps = releases = dragModeResets = 0;
        saved_ = platform::interactionHooks();
        platform::interactionHooks().NoteViewMouseDown = [](const ViewClickEvent& e) {
            dispatched.push_back(e);
            return int32_t{0};
        };
        platform::interactionHooks().ResetDragMode = [] { ++dragModeResets; };
        tracker.SetCallbacks([] { ++dragSteps; }, [] { ++releases; });
    }
    // Runs even after a failed assertion, so the replaced hooks and the flag can't reach the next
    // test.
    void TearDown() override
    {
        platform::interactionHooks() = saved_;
        UiHoldsAccessFlag = false;
    }

    static constexpr WindowHandle kWindow = kMainWindowHandle;
    MouseTracker tracker{[] { return fakeNow; }};
    HeldKeys keys;

private:
    platform::InteractionHooks saved_;
};

}  // namespace

// Both limits are missed by one: 19 centiseconds of 20, and 3 pixels of 4. Distance is judged on
// each axis alone, as the diagonal of 3 and 3 is already longer than 4.
TEST_F(MouseTrackerTest, SmallQuickMovesAreNoDrag)
{
    tracker.Begin(kWindow, 100, 50, kMainViewPressKind);
    fakeNow += 19;
    EXPECT_FALSE(tracker.MovedOrDragged(kWindow, 103, 47));
    EXPECT_TRUE(dispatched.empty());
    EXPECT_FALSE(tracker.State().dragStarted);
}

TEST_F(MouseTrackerTest, FourPixelsStartTheDragOnce)
{
    tracker.Begin(kWindow, 100, 50, kMainViewPressKind);
    // No time has passed, so the 4 pixels from 50 to 54 are enough alone.
    EXPECT_TRUE(tracker.MovedOrDragged(kWindow, 100, 54));
    ASSERT_EQ(dispatched.size(), 1u);
    // The event carries the place of the press, not of the move, with y negated: 50 becomes -50.
    EXPECT_EQ(dispatched[0].x, 100);
    EXPECT_EQ(dispatched[0].negatedY, -50);
    EXPECT_EQ(dispatched[0].kind, kDragStartKind);
    EXPECT_EQ(dispatched[0].window, kWindow);

    // Further moves are drag steps, not new drag starts.
    EXPECT_FALSE(tracker.MovedOrDragged(kWindow, 120, 80));
    EXPECT_EQ(dispatched.size(), 1u);
    // One step after two moves: the move that starts the drag doesn't run the step callback.
    EXPECT_EQ(dragSteps, 1);
}

// Time alone is enough at 20 centiseconds, with the pointer still on the press. Option held gives
// the start event a different kind.
TEST_F(MouseTrackerTest, TwentyCentisecondsStartTheDragWithoutMoving)
{
    keys.Hold({kKeyOption});
    tracker.Begin(kWindow, 10, 10, kMainViewPressKind);
    fakeNow += 20;
    EXPECT_TRUE(tracker.MovedOrDragged(kWindow, 10, 10));
    ASSERT_EQ(dispatched.size(), 1u);
    EXPECT_EQ(dispatched[0].kind, kDragStartWithOptionKind);
}

TEST_F(MouseTrackerTest, ElapsedTimeSurvivesTheClockWrap)
{
    // The clock goes back to 0 after 0x7fffffff. From 5 before that limit, reaching 3 takes 5 + 1
    // + 3 = 9 centiseconds and reaching 14 takes 20. A plain difference would be negative and
    // never start the drag.
    fakeNow = 0x7fffffff - 5;
    tracker.Begin(kWindow, 10, 10, kMainViewPressKind);
    fakeNow = 3;  // 9 centiseconds later, after the 31-bit wrap
    EXPECT_FALSE(tracker.MovedOrDragged(kWindow, 10, 10));
    fakeNow = 14;  // 20 centiseconds later
    EXPECT_TRUE(tracker.MovedOrDragged(kWindow, 10, 10));
}

// A plain click disarms the tracker and resets the drag mode, but keeps the callbacks, which no
// drag has used up.
TEST_F(MouseTrackerTest, ReleaseWithoutDragRunsNoCallback)
{
    tracker.Begin(kWindow, 10, 10, kMainViewPressKind);
    tracker.Up();
    EXPECT_EQ(releases, 0);
    EXPECT_EQ(dragModeResets, 1);
    EXPECT_FALSE(tracker.State().armed);
    EXPECT_NE(tracker.State().release, nullptr);
}

// The release callback runs once, and then both callbacks are cleared, so they serve a single
// drag.
TEST_F(MouseTrackerTest, ReleaseAfterDragRunsAndClearsCallbacks)
{
    tracker.Begin(kWindow, 10, 10, kMainViewPressKind);
    tracker.MovedOrDragged(kWindow, 30, 10);
    tracker.Up();
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(dragModeResets, 1);
    EXPECT_FALSE(tracker.State().dragStarted);
    EXPECT_EQ(tracker.State().drag, nullptr);
    EXPECT_EQ(tracker.State().release, nullptr);
}

// While the flag is set, a move is dropped without ending the drag, and the first move after it
// clears runs a step again.
TEST_F(MouseTrackerTest, NoDragStepWhileTheInterfaceHoldsTheDocument)
{
    tracker.Begin(kWindow, 10, 10, kMainViewPressKind);
    tracker.MovedOrDragged(kWindow, 30, 10);
    UiHoldsAccessFlag = true;
    tracker.MovedOrDragged(kWindow, 40, 10);
    EXPECT_EQ(dragSteps, 0);
    UiHoldsAccessFlag = false;
    tracker.MovedOrDragged(kWindow, 50, 10);
    EXPECT_EQ(dragSteps, 1);
}

TEST_F(MouseTrackerTest, AnotherWindowOrCancelDisarms)
{
    tracker.Begin(kWindow, 10, 10, kMainViewPressKind);
    EXPECT_FALSE(tracker.MovedOrDragged(kWindow + 100, 50, 50));
    // Back in the first window and 40 pixels from the press, yet no drag starts: the move in the
    // other window had already ended the press.
    EXPECT_FALSE(tracker.MovedOrDragged(kWindow, 50, 50));
    EXPECT_TRUE(dispatched.empty());

    // A new press arms the tracker again, so the second half shows the effect of Cancel alone.
    tracker.Begin(kWindow, 10, 10, kMainViewPressKind);
    tracker.Cancel();
    EXPECT_FALSE(tracker.MovedOrDragged(kWindow, 50, 50));
    EXPECT_TRUE(dispatched.empty());
}
