/*
 * Checks where the API help window is placed and which parts of its text count as links. Placement
 * cases start from one common geometry, change a value or two of it, and compare the complete
 * position and size, so a wrong clip or offset in either direction shows up. The link cases
 * compare character ranges. The cases share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "scripteditor/api_help_window.h"

namespace {

struct PlacementCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    ApiInfoPlacementInput input;
    // Left, top, width and height; empty when no window is to be shown.
    std::optional<ApiInfoPlacement> expected;
};

// A view 800 wide whose text area starts at screen x 100, its top at screen
// y 50, 600 high; the lowest edge a window may reach at screen y 1000; lines
// 16 high, list rows 20; a word at x 200. Two lines of help need 43 pixels.
ApiInfoPlacementInput Input(int anchorY, bool listOpen = false, int lines = 2) {
    ApiInfoPlacementInput input;
    input.lines = lines;
    input.listOpen = listOpen;
    input.anchorX = 200;
    // The top of the word's line, measured from the top of the view. Above it the window starts at
    // 300 - 43 = 257; below it, at 30 + 16 + 1 = 47.
    input.anchorY = anchorY;
    input.lineHeight = 16;
    input.listRowHeight = 20;
    input.listEntries = 3;
    input.listMaxRows = 8;
    input.viewTextLeft = 100;
    // A screen position. In the narrow case 196 - 118 - 16 leaves 62, which is raised to 144, and
    // the left edge moves to 196 - 144 = 52.
    input.viewRight = 900;
    input.viewTop = 50;
    // Limits the window below the line: 600 - 16 - 47 = 537. With a height of 70 only 7 pixels
    // remain, too few for a line.
    input.viewHeight = 600;
    input.lowestEdge = 1000;
    return input;
}

// Takes the input by value, so a case changes its own copy.
template <typename Change>
ApiInfoPlacementInput With(ApiInfoPlacementInput input, Change change) {
    change(input);
    return input;
}

class PlaceApiInfoWindowTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlaceApiInfoWindowTest, PlacesTheWindowBesideTheWordOrTheList) {
    EXPECT_EQ(PlaceApiInfoWindow(GetParam().input), GetParam().expected);
}

// left = 100 + 200 - 2; width = 900 - 298 - 16 unless bounded.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceApiInfoWindowTest,
    ::testing::Values(
        PlacementCase{"HoverWithRoomAboveGoesAboveTheLine", Input(300), ApiInfoPlacement{298, 257, 586, 43}},
        PlacementCase{"HoverWithoutRoomAboveGoesBelowTheLine", Input(30), ApiInfoPlacement{298, 47, 586, 43}},
        PlacementCase{"ListBelowWithRoomAboveGoesAboveTheLine", Input(300, true), ApiInfoPlacement{298, 257, 586, 43}},
        // The list's 3 rows end at 47 + 60; the window stands 8 under them.
        PlacementCase{"ListBelowWithoutRoomAboveGoesUnderTheList", Input(30, true), ApiInfoPlacement{298, 115, 586, 43}},
        PlacementCase{"AListCountsAtMostItsMaximumRows",
                      With(Input(30, true), [](auto& in) { in.listEntries = 20; }),
                      ApiInfoPlacement{298, 215, 586, 43}},
        // 50 + 917 + 60 + 8 passes 1000: the list opens upwards, the window
        // stands 15 above it.
        PlacementCase{"ListOpeningUpwardsPutsTheWindowAboveIt", Input(900, true), ApiInfoPlacement{298, 782, 586, 43}},
        PlacementCase{"TallTextIsClippedAtTheViewBottomLess16", Input(30, false, 40),
                      ApiInfoPlacement{298, 47, 586, 537}},
        PlacementCase{"NarrowViewGetsTheLeastWidthMovedLeft",
                      With(Input(300), [](auto& in) { in.viewRight = 196; in.anchorX = 20; }),
                      ApiInfoPlacement{52, 257, 144, 43}},
        PlacementCase{"WideViewGetsTheGreatestWidth", With(Input(300), [](auto& in) { in.viewRight = 2100; }),
                      ApiInfoPlacement{298, 257, 640, 43}},
        PlacementCase{"LessThanOneLineShowsNothing", With(Input(30), [](auto& in) { in.viewHeight = 70; }),
                      std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApiInfoLinksTest, FindsHttpAndHttpsAddressesUpToTheFirstBlank) {
    struct Case {
        const char* text;
        // Each link is a start and the position just after its end: the address in the first text
        // begins at 4 and is 23 characters long, giving 4 and 27. A line break ends a link as a
        // space does.
        std::vector<ApiInfoLink> links;
    };
    for (const Case& c : std::vector<Case>{
             {"see https://example.org/api for more", {{4, 27}}},
             {"no link here", {}},
             {"ftp://x.org, mailto:a@b.c and file:///tmp are no links", {}},
             {"http://a.b\nhttps://c.d", {{0, 10}, {11, 22}}},
             {"ends with http://x.org/?q=1", {{10, 27}}},
         }) {
        EXPECT_EQ(FindApiInfoLinks(c.text), c.links) << c.text;
    }
}

}  // namespace
