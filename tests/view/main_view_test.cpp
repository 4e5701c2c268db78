// The main view's event handlers without a window: press kinds, the wheel,
// the release's gates, the key chain, dropped files and the draw entry's
// guard against an empty rectangle.
#include "view/main_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/engine_activity.h"
#include "document/dropped_files.h"
#include "document/panes_hooks.h"
#include "notes/interaction_hooks.h"
#include "platform/input.h"
#include "platform/interaction_hooks.h"
#include "platform/key_state.h"
#include "platform/timers.h"
#include "view/backing_scale.h"
#include "view/frame_composition.h"
#include "view/interaction_hooks.h"
#include "view/panes_hooks.h"
#include "view/scripteditor_hooks.h"
#include "view/scripting_hooks.h"
#include "view/smooth_scroll_zoom.h"
#include "view/time_axis.h"

namespace {

// What the fakes saw.
struct ViewHookCalls {
    std::vector<ViewClickEvent> presses;
    std::vector<std::string> order;  // handlers reached, in order
    int32_t mouseBindings = 0;
    // The codes start at -1, so a handler that was not reached can be told from one that was given
    // 0.
    int32_t keyBindingCharCode = -1;
    int32_t shortcutKey = -1;
    bool keyBindingPress = false;
    int32_t viewKeyCode = -1;
    // The answers the fakes give. With these flags false no handler takes an event and it runs the
    // whole way; a test sets one to true to stop it at that handler. bindingTakes answers for both
    // the mouse and the key bindings.
    bool menuBarTakes = false;
    bool popupTakes = false;
    bool bindingTakes = false;
    bool shortcutTakes = false;
    bool menuKeyTakes = false;
    bool harmonicEdit = false;
};
// At file scope because the fakes capture nothing. InstallFakes replaces it whole, so neither
// records nor answers pass from one test to the next.
ViewHookCalls calls;

void InstallFakes()
{
    calls = ViewHookCalls{};
    platform::interactionHooks().NoteViewMouseDown = [](const ViewClickEvent& event) {
        calls.presses.push_back(event);
        return int32_t{0};
    };
    view::interactionHooks().HarmonicEditModeOn = [] { return calls.harmonicEdit; };
    view::interactionHooks().MenuBarMouseDown = [](int32_t, int32_t, bool, bool) { return calls.menuBarTakes; };
    view::interactionHooks().PopupMenuTakesRelease = [] { return calls.popupTakes; };
    view::interactionHooks().RunMenuKeyEquivalent = [](int32_t, int32_t) {
        calls.order.push_back("menu");
        return calls.menuKeyTakes;
    };
    view::scripteditorHooks().FindRipScriptByShortcut = [](int32_t key, int32_t, bool) {
        calls.order.push_back("shortcut");
        calls.shortcutKey = key;
        return calls.shortcutTakes;
    };
    view::scriptingHooks().DispatchMouseBinding = [](bool, int32_t, int32_t, int32_t) {
        ++calls.mouseBindings;
        return calls.bindingTakes;
    };
    view::scriptingHooks().DispatchKeyBinding = [](bool press, int32_t charCode, int32_t, int32_t) {
        calls.order.push_back("binding");
        calls.keyBindingPress = press;
        calls.keyBindingCharCode = charCode;
        return calls.bindingTakes;
    };
    notes::interactionHooks().HandleViewKey = [](int32_t code, bool) {
        calls.order.push_back("view");
        calls.viewKeyCode = code;
    };
}

class MainViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallEventLoopTimers(&loop);
        InstallFakes();
        ViewBoundsRect = LongRect{0, 0, 600, 1000};
        SetTimeAxisZoom(4.0f);
        SetTimeAxisScroll(0.0f);
    }
    void TearDown() override
    {
        // Hooks, tracking, zoom, scroll and pending files are all shared by the whole process and
        // are put back here. The loop is a member, so its pointer is withdrawn before the fixture
        // is destroyed.
        CancelMouseTracking();
        ResetSmoothZoom();
        ResetSmoothScroll();
        SetTimeAxisZoom(4.0f);
        SetTimeAxisScroll(0.0f);
        platform::interactionHooks() = {};
        view::interactionHooks() = {};
        view::scriptingHooks() = {};
        view::scripteditorHooks() = {};
        notes::interactionHooks() = {};
        document::panesHooks() = {};
        ClearPendingFiles();
        InstallEventLoopTimers(nullptr);
    }

    ManualTimerLoop loop;
    SBOpenGLView view;
};

ViewEvent PointerAt(float x, float y, int32_t clicks = 1, uint32_t flags = 0)
{
    ViewEvent event;
    event.x = x;
    event.y = y;
    event.clickCount = clicks;
    event.modifierFlags = flags;
    return event;
}

TEST_F(MainViewTest, PressKindsTrackingAndDoubleClickFlag)
{
    struct Case {
        int32_t button;
        int32_t clicks;
        uint32_t flags;
        bool harmonicEdit;
        int32_t kind;
        bool tracked;
        bool doubleClicked;  // lastDblClicked after the press, from true
    };
    // A plain press gives kind 1024 and Option makes it 256, except in harmonic edit mode, where
    // it stays 1024. A double click gives 4, or 1 with Option; Control gives 2 and the right
    // button -1. Just the rows that arm the tracking clear the double click flag. The flag starts
    // as true, so in the others it is either set or left as it was.
    const Case cases[] = {
        {0, 1, 0, false, 1024, true, false},
        {0, 1, kOptionKeyFlag, false, 256, true, false},
        {0, 2, 0, false, 4, false, true},
        {0, 2, kOptionKeyFlag, false, 1, false, true},
        {0, 1, kOptionKeyFlag, true, 1024, true, false},
        {0, 1, kControlKeyFlag, false, 2, false, true},
        {1, 1, 0, false, -1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "button " << c.button << " clicks " << c.clicks << " flags " << c.flags);
        calls.presses.clear();
        calls.harmonicEdit = c.harmonicEdit;
        view.lastDblClicked = true;
        // The fractions are dropped and both positions end up one less than their whole part: 11.7
        // becomes 10, and 21.2 becomes 20, which is handed over negated.
        const ViewEvent press = PointerAt(11.7f, 21.2f, c.clicks, c.flags);
        if (c.button == 0) {
            view.MouseDown(press);
        } else {
            view.RightMouseDown(press);
        }
        ASSERT_EQ(calls.presses.size(), 1u);
        EXPECT_EQ(calls.presses[0].kind, c.kind);
        EXPECT_EQ(calls.presses[0].x, 10);
        EXPECT_EQ(calls.presses[0].negatedY, -20);
        EXPECT_EQ(MainMouseTracker().State().armed, c.tracked);
        EXPECT_EQ(view.lastDblClicked, c.doubleClicked);
        // An armed tracker would carry over into the next row, where it may have to be off.
        CancelMouseTracking();
    }
}

TEST_F(MainViewTest, CommandWheelZoomsByOneStepWithinTheRange)
{
    struct Case {
        float startZoom;
        float delta;
        float zoom;
    };
    // One step up multiplies the zoom by 1.1 and one step down by its inverse, so 4 becomes 4.4 or
    // about 3.64. A step that would leave the range is dropped, not cut to the limit: 39 * 1.1 is
    // 42.9, past 40, and the zoom stays at 39.
    const Case cases[] = {
        {4.0f, kWheelStepDelta, 4.0f * 1.1f},
        {4.0f, -kWheelStepDelta, 4.0f * 0.9090909090909091f},
        {4.0f, 3.9f, 4.0f},                       // below one step
        {39.0f, kWheelStepDelta, 39.0f},          // would pass 40
        {kSmallestZoom, -kWheelStepDelta, kSmallestZoom},  // would pass 40/23
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.startZoom << " by " << c.delta);
        SetTimeAxisZoom(c.startZoom);
        ViewEvent wheel = PointerAt(500, 300, 0, kCommandKeyFlag);
        wheel.scrollingDeltaY = c.delta;
        view.ScrollWheel(wheel);
        // The wheel only starts a smooth zoom. This call takes it to its end at once, so that the
        // final value can be compared.
        StepSmoothZoom(true);
        EXPECT_FLOAT_EQ(GetTimeAxis().zoom, c.zoom);
    }
}

TEST_F(MainViewTest, WheelScrollsByStepsAndStopsAtTheLeftEdge)
{
    struct Case {
        float startScroll;
        float delta;
        uint32_t flags;
        bool scrolls;
        float target;
    };
    // One step moves the scroll by 48, and by 480 with Option: from 100 that is 148 or 580. A
    // negative delta scrolls forward and a positive one back, to 52.
    const Case cases[] = {
        {100.0f, -kWheelStepDelta, 0, true, 148.0f},
        {100.0f, -kWheelStepDelta, kOptionKeyFlag, true, 580.0f},
        {100.0f, kWheelStepDelta, 0, true, 52.0f},
        {0.0f, kWheelStepDelta, 0, false, 0.0f},  // at the left edge
    };
    // A 100 s mix, so that the scroll's target is not held to an empty Rip.
    document::panesHooks().IsTimelineActive = [] { return true; };
    document::panesHooks().GetTimelineDuration = [] { return 100.0f; };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.startScroll << " by " << c.delta);
        SetTimeAxisScroll(c.startScroll);
        // A value set beforehand so that any write by the wheel handler shows.
        LastWheelScrollMs = -12345;
        ViewEvent wheel = PointerAt(500, 300, 0, c.flags);
        wheel.scrollingDeltaY = c.delta;
        view.ScrollWheel(wheel);
        EXPECT_EQ(IsSmoothScrollRunning(), c.scrolls);
        EXPECT_NE(LastWheelScrollMs, -12345);  // the wheel time is kept even without a scroll
        StepSmoothScroll(true);
        EXPECT_FLOAT_EQ(GetTimeAxis().scroll, c.target);
        ResetSmoothScroll();
    }
}

TEST_F(MainViewTest, WheelDoesNotScrollWhileTheEngineIsBusy)
{
    SetTimeAxisScroll(100.0f);
    // TearDown does not reset this, so the test puts it back itself right after the event. The
    // wheel step is the one that scrolls from 100 to 148 in the test above, which leaves this flag
    // as the reason that nothing moves.
    InsertRecording = 1;
    ViewEvent wheel = PointerAt(500, 300);
    wheel.scrollingDeltaY = -kWheelStepDelta;
    view.ScrollWheel(wheel);
    InsertRecording = 0;
    EXPECT_FALSE(IsSmoothScrollRunning());
    EXPECT_FLOAT_EQ(GetTimeAxis().scroll, 100.0f);
}

TEST_F(MainViewTest, ReleaseTakenByTheMenusReachesNoBindingNorTheTracking)
{
    for (const bool menuBar : {true, false}) {
        // Exactly one of the two menus takes the release in each round, so each is shown to be
        // enough alone.
        calls.menuBarTakes = menuBar;
        calls.popupTakes = !menuBar;
        calls.mouseBindings = 0;
        view.MouseDown(PointerAt(50, 50));
        view.MouseUp(PointerAt(50, 50));
        EXPECT_EQ(calls.mouseBindings, 0);
        // The press armed the tracker and a release handled to the end disarms it, so a tracker
        // still armed shows that MouseUp returned early.
        EXPECT_TRUE(MainMouseTracker().State().armed) << "the release was handled past the menus";
        CancelMouseTracking();
    }
}

TEST_F(MainViewTest, ReleaseBindingEndsTheRelease)
{
    calls.bindingTakes = true;
    view.MouseDown(PointerAt(50, 50));
    view.MouseUp(PointerAt(50, 50));
    EXPECT_EQ(calls.mouseBindings, 1);
    EXPECT_TRUE(MainMouseTracker().State().armed);

    calls.bindingTakes = false;
    // No new press is needed: the release taken by the binding left the tracker armed, and this
    // one goes past the binding and disarms it.
    view.MouseUp(PointerAt(50, 50));
    EXPECT_EQ(calls.mouseBindings, 2);
    EXPECT_FALSE(MainMouseTracker().State().armed);
}

TEST_F(MainViewTest, KeyPressGoesDownTheChainUntilTaken)
{
    ViewEvent key;
    key.keyCode = kKeyA;
    key.character = 'a';
    view.KeyDown(key);
    EXPECT_EQ(calls.order, (std::vector<std::string>{"menu", "shortcut", "binding", "view"}));
    EXPECT_TRUE(calls.keyBindingPress);
    // The expected codes come from the mapping functions and not from fixed numbers. What is
    // checked is which mapping each handler gets: the character code for the bindings, the command
    // code for the view.
    EXPECT_EQ(calls.keyBindingCharCode, MapKeyToCharCode(MakeKeyEvent(kKeyA, 'a')));
    EXPECT_EQ(calls.viewKeyCode, MapKeyToCommandCode(MakeKeyEvent(kKeyA, 'a')));

    calls.order.clear();
    calls.shortcutTakes = true;
    view.KeyDown(key);
    EXPECT_EQ(calls.order, (std::vector<std::string>{"menu", "shortcut"}));

    calls.order.clear();
    // shortcutTakes is still true here, so the list ending at the menu also shows that the menu is
    // asked first.
    calls.menuKeyTakes = true;
    view.KeyDown(key);
    EXPECT_EQ(calls.order, (std::vector<std::string>{"menu"}));
}

TEST_F(MainViewTest, KeyReleaseReachesOnlyTheReleaseBindings)
{
    ViewEvent key;
    key.keyCode = kKeyReturn;
    key.character = '\r';
    view.KeyUp(key);
    // The press flag starts as false, so the check after this one means something only because
    // this one shows that the binding was reached.
    EXPECT_EQ(calls.order, (std::vector<std::string>{"binding"}));
    EXPECT_FALSE(calls.keyBindingPress);
}

TEST_F(MainViewTest, KeysWithoutCharacterOrVirtualKeyReachTheHandlersByWhatTheyHave)
{
    // F5 types nothing: it goes by its virtual key.
    ViewEvent function;
    // The character is left at its default, and the expected code is mapped from a character of 0.
    function.keyCode = kKeyF5;
    view.KeyDown(function);
    EXPECT_EQ(calls.viewKeyCode, MapKeyToCommandCode(MakeKeyEvent(kKeyF5, 0)));
    EXPECT_EQ(calls.shortcutKey, 116) << "RipScript shortcuts on F1-F12 are asked by the key's code";
    // A character whose keysym names no key goes by the character alone.
    ViewEvent character;
    character.keyCode = kNoVirtualKeyByte;
    character.character = 0xe9;
    view.KeyDown(character);
    EXPECT_EQ(calls.keyBindingCharCode, MapKeyToCharCode(MakeKeyEvent(kNoVirtualKeyByte, 0xe9)));
}

TEST_F(MainViewTest, DroppedPathsAreAddedUpToTheLimitAndLongNamesRefused)
{
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        int32_t pending;
        bool multiFile;
    };
    std::vector<std::string> many;
    for (int i = 0; i < kMaxPendingFiles + 1; ++i) many.push_back("/music/take" + std::to_string(i) + ".wav");
    // The slash and the ending add 5 to the repeated letters, which makes this name exactly
    // kPathCapacity long, and it is refused. The next one is a unit shorter and is the longest
    // that is taken.
    const std::string longName = "/" + std::string(kPathCapacity - 5, 'n') + ".wav";  // 1024 units
    const std::string longestName = "/" + std::string(kPathCapacity - 6, 'n') + ".wav";
    const Case cases[] = {
        {"three files", {"/a/one.wav", "/a/two.rip", "/a/three.flac"}, 3, true},
        {"one file", {"/a/one.wav"}, 1, false},
        {"401 files", many, kMaxPendingFiles, true},
        {"a name of 1024 units", {longName}, 0, false},
        {"a name of 1023 units", {longestName}, 1, false},
        {"an empty name", {""}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts with an empty list, so the count returned is that of its own paths.
        ClearPendingFiles();
        EXPECT_EQ(AddDroppedPaths(c.paths), c.pending);
        EXPECT_EQ(PendingFiles.multiFile, c.multiFile);
    }
}

TEST_F(MainViewTest, AnEmptyRectangleKeepsTheScaleAndDrawsNothing)
{
    BackingScaleX = 1.0f;
    BackingScaleY = 1.0f;
    ViewBoundsRect = LongRect{0, 0, 600, 1000};
    // The width comes first, then the height. The first call has no height and the second is half
    // a point wide, which is less than a whole point and counts as empty too. Both are refused,
    // and the bounds and scales stay as set above.
    EXPECT_FALSE(view.DrawRectContents(true, 1000.0f, 0.0f));
    EXPECT_FALSE(view.DrawRectContents(true, 0.5f, 600.0f));
    EXPECT_EQ(BackingScaleX, 1.0f);
    EXPECT_EQ(BackingScaleY, 1.0f);
    EXPECT_EQ(ViewBoundsRect.bottom, 600);
    EXPECT_EQ(ViewBoundsRect.right, 1000);
}

TEST_F(MainViewTest, RenderTimerRunsOnTheLoopUntilTheViewGoes)
{
    {
        // The inner block ends the life of this view, which must take its timer off the loop. The
        // fixture's own view was never awakened and has no timer, so the counts are exactly 1 and
        // then 0.
        SBOpenGLView timed;
        timed.AwakeFromNib();
        EXPECT_EQ(loop.TimerCount(), 1u);
        EXPECT_EQ(ScrollBarInset, 0.0f);
    }
    EXPECT_EQ(loop.TimerCount(), 0u);
}

}  // namespace
