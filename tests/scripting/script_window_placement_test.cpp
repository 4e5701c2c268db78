// Where script windows go beside the main view, over a fake of the window
// operations: rectangles are outer frames {top, left, bottom, right}.

#include "scripting/script_window_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "scripting/ripscript_list.h"

namespace {

constexpr uint8_t kAll = kScriptWindowNorth | kScriptWindowSouth | kScriptWindowEast | kScriptWindowWest;

// The main view as the placement gets it (its top already lowered).
constexpr TkWindowRect kMain{114, 100, 714, 1100};

class FakeWindows final : public ScriptWindowOperations {
public:
    // A window with its anchor text; shown windows stand in the way of
    // first placements.
    PyObject* Add(const TkWindowRect& outer, const char* anchors, bool shown = true) {
        windows_.push_back({outer, ScriptWindowAnchorFlags(anchors), shown});
        return Handle(windows_.size() - 1);
    }

    // Places the window (a first placement shows it) and answers where it
    // went.
    TkWindowRect Place(PyObject* window, bool first, const TkWindowRect& main = kMain) {
        PlaceScriptWindow(window, At(window).flags, first, main, lastMain, *this);
        if (first) At(window).shown = true;
        return At(window).outer;
    }

    TkWindowRect OuterRect(PyObject* window) override { return At(window).outer; }
    void MoveWindow(PyObject* window, int32_t left, int32_t top) override {
        TkWindowRect& outer = At(window).outer;
        outer = {top, left, Sum(top, outer.bottom - outer.top), Sum(left, outer.right - outer.left)};
        ++moves;
    }
    std::vector<ScriptWindowObstacle> OtherShownWindows(PyObject* window) override {
        std::vector<ScriptWindowObstacle> others;
        for (size_t i = 0; i < windows_.size(); ++i) {
            if (Handle(i) != window && windows_[i].shown) others.push_back({windows_[i].outer, windows_[i].flags});
        }
        return others;
    }

    TkWindowRect lastMain{};
    int moves = 0;

private:
    struct Window {
        TkWindowRect outer;
        uint8_t flags;
        bool shown;
    };
    static int32_t Sum(int32_t a, int32_t b) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
    }
    // Handles are never dereferenced: the index, plus one.
    static PyObject* Handle(size_t index) { return reinterpret_cast<PyObject*>(index + 1); }
    Window& At(PyObject* window) { return windows_[reinterpret_cast<uintptr_t>(window) - 1]; }

    std::vector<Window> windows_;
};

TEST(ScriptWindowPlacementTest, AnchorTexts) {
    struct Case {
        const char* text;
        uint8_t flags;
    } cases[] = {
        {"n", kScriptWindowNorth},
        {"sWz", kScriptWindowSouth | kScriptWindowWest},
        {"NSEW", kAll},
        {"x", kAll},  // no anchor letter: all four sides
        {"", kAll},
    };
    for (const Case& c : cases) EXPECT_EQ(ScriptWindowAnchorFlags(c.text), c.flags) << c.text;
}

TEST(ScriptWindowPlacementTest, AFirstPlacementPutsALoneWindowOnItsSides) {
    // The window is 200 wide and 100 high, at left 40, top 50 to begin with.
    const TkWindowRect start{50, 40, 150, 240};
    struct Case {
        const char* anchors;
        int32_t top, left;
    } cases[] = {
        {"x", (114 + 714) / 3 - 50, (100 + 1100) / 2 - 100},  // centred on a third of top + bottom
        {"ns", 226, 40},
        {"we", 50, 500},
        {"n", 114, 40},
        {"s", 614, 40},  // bottoms aligned
        {"e", 50, 900},  // right edges aligned
        {"NW", 114, 100},
    };
    for (const Case& c : cases) {
        FakeWindows windows;
        PyObject* window = windows.Add(start, c.anchors, false);
        const TkWindowRect placed = windows.Place(window, true);
        EXPECT_EQ(placed, (TkWindowRect{c.top, c.left, c.top + 100, c.left + 200})) << c.anchors;
        EXPECT_EQ(windows.lastMain, kMain) << "a first placement records the main view";
    }
}

TEST(ScriptWindowPlacementTest, AWindowOnACommonSideMovesBesideTheFirst) {
    const TkWindowRect start{50, 40, 150, 240};
    struct Case {
        const char* what;
        const char* anchors;
        TkWindowRect second;
    } cases[] = {
        {"top-only: below, 2 pixels over the first's bottom", "n", {212, 40, 312, 240}},
        {"bottom-only: above", "s", {516, 40, 616, 240}},
        {"left-only: to the right, 10 pixels over", "w", {50, 290, 150, 490}},
        {"right-only: to the left", "e", {50, 710, 150, 910}},
        // Below costs 198 (limited to the width 200), beside costs 390
        // limited to the height 100: beside is cheaper.
        {"top-left: the cheaper of below and beside", "nw", {114, 290, 214, 490}},
    };
    for (const Case& c : cases) {
        FakeWindows windows;
        windows.Place(windows.Add(start, c.anchors, false), true);
        EXPECT_EQ(windows.Place(windows.Add(start, c.anchors, false), true), c.second) << c.what;
    }
}

TEST(ScriptWindowPlacementTest, WindowsOnNoCommonSideNeverPushEachOther) {
    FakeWindows windows;
    // Tall enough that the two overlap where their sides put them.
    windows.Place(windows.Add({0, 40, 500, 240}, "n", false), true);
    EXPECT_EQ(windows.Place(windows.Add({0, 40, 500, 240}, "s", false), true), (TkWindowRect{214, 40, 714, 240}));
    EXPECT_EQ(windows.Place(windows.Add({0, 40, 500, 240}, "ns", false), true), (TkWindowRect{26, 40, 526, 240}));
}

TEST(ScriptWindowPlacementTest, BlockedCandidatesFallBackBesideTheFirstObstruction) {
    // A top-right window at the main view's corner, with its place below the
    // corner window and its place to the left taken by other windows: it goes
    // below and to the left of the corner window.
    FakeWindows windows;
    windows.Add({114, 900, 214, 1100}, "ne");
    windows.Add({212, 920, 400, 1150}, "n");   // below the corner window
    windows.Add({50, 600, 213, 905}, "e");     // left of it
    EXPECT_EQ(windows.Place(windows.Add({0, 0, 100, 200}, "ne", false), true), (TkWindowRect{212, 710, 312, 910}));
}

TEST(ScriptWindowPlacementTest, AWindowWithNoFreePlaceKeepsItsFirstTarget) {
    FakeWindows windows;
    windows.Add({114, 40, 214, 240}, "n");
    windows.Add({212, 0, 800, 2000}, "n");  // fills everything below the first
    EXPECT_EQ(windows.Place(windows.Add({50, 40, 150, 240}, "n", false), true), (TkWindowRect{114, 40, 214, 240}));
}

TEST(ScriptWindowPlacementTest, ShownWindowsFollowTheirPartOfTheMainView) {
    struct Case {
        const char* what;
        const char* anchors;
        TkWindowRect main;  // the main view after the change
        int32_t dx, dy;
    } cases[] = {
        {"top-only, main view 30 to the right", "n", {114, 130, 714, 1130}, 30, 0},
        {"right-only, main view 50 wider", "e", {114, 100, 714, 1150}, 50, 0},
        {"bottom-only, main view 40 taller", "s", {114, 100, 754, 1100}, 0, 40},
        {"top and bottom, main view moved down 40 and right 10", "ns", {154, 110, 754, 1110}, 10, 40},
        {"left and right, main view 100 wider", "we", {114, 100, 714, 1200}, 50, 0},
        {"left-only, main view 20 lower", "w", {134, 100, 734, 1100}, 0, 20},
    };
    for (const Case& c : cases) {
        FakeWindows windows;
        PyObject* window = windows.Add({50, 40, 150, 240}, c.anchors, false);
        const TkWindowRect placed = windows.Place(window, true);
        const TkWindowRect moved = windows.Place(window, false, c.main);
        EXPECT_EQ(moved, (TkWindowRect{placed.top + c.dy, placed.left + c.dx, placed.bottom + c.dy, placed.right + c.dx}))
            << c.what;
    }
    FakeWindows windows;
    PyObject* window = windows.Add({50, 40, 150, 240}, "n", false);
    windows.Place(window, true);
    windows.moves = 0;
    windows.Place(window, false);
    EXPECT_EQ(windows.moves, 0) << "a main view that did not move moves nothing";
}

TEST(ScriptWindowPlacementTest, ExtremeRectanglesNeitherOverflowNorWrap) {
    constexpr int32_t kMax = INT32_MAX;
    constexpr int32_t kMin = INT32_MIN;
    FakeWindows windows;
    PyObject* window = windows.Add({0, 0, 100, 100}, "x", false);
    const TkWindowRect placed = windows.Place(window, true, {kMax - 10, kMax - 10, kMax, kMax});
    EXPECT_GT(placed.top, 0);
    EXPECT_GT(placed.left, 0);
    windows.lastMain = {kMin, kMin, kMin + 10, kMin + 10};
    EXPECT_EQ(windows.Place(window, false, {kMax - 10, kMax - 10, kMax, kMax}).left, kMax) << "limited, not wrapped";
}

}  // namespace
