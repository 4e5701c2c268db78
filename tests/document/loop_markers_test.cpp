/*
 * Exercises loop markers, which assign bars of the current Rip to RipCuts of a reference Rip, from
 * mouse input to the rebuilt timeline. The fixture puts the view into bar edit mode with a fixed
 * axis, so clicks can be given as pixels worked out by hand. A click runs the hit test first,
 * which leaves the row and marker it found in a shared edit state, and the click handler then
 * adds, changes or deletes a marker from that state. The rebuild tests read what reached the
 * recording timeline, and the overlay test reads the colours and counts produced for drawing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "document/rip_file.h"
#include "../support/note_track_fixture.h"

namespace {

// The view of these tests: 10 pixels per second, bar line 0 at x = 100 for
// time 0 (left margin 20 + 80), the note area's top at y = 50; rows are
// 50 + 34 r + 8 .. + 32.
document::ViewAxisGeometry TestAxis()
{
  document::ViewAxisGeometry axis;
  axis.pixelsPerSecond = 10.0f;
  axis.leftMargin = 20;
  axis.noteAreaTop = 50;
  return axis;
}

// SetUp supplies what the marker functions read: the axis hook for pixels, bar edit mode, a
// timeline that records its calls, and a list whose entry 0 is the current Rip in track 0. Tests
// that need reference Rips replace that list themselves.
class LoopMarkersTest : public NoteTrackTest {
 protected:
  void SetUp() override
  {
    NoteTrackTest::SetUp();
    document::viewHooks().GetViewAxisGeometry = TestAxis;
    InstallViewMode(kBarEditViewMode);
    InstallTimeline();
    SetRipList({{1, 0, u"/rips/Main.rip", {}}}, 0);
    InitLoopMarkerRows();
  }

  // Whether the current entry was marked modified since the last call; the
  // mark is cleared.
  static bool TakeModifiedMark()
  {
    // Index -1 stands for the current entry. Clearing the mark after reading it lets one test
    // check several edits in turn, as each call answers only for what happened since the one
    // before.
    const bool marked = IsRipListEntryModified(-1);
    SetRipListEntryModified(-1, 0);
    return marked;
  }

  // Gives a y five pixels below the upper edge of the row's box. Row 2 gives 50 + 68 + 13 = 131,
  // inside the box from 126 to 158.
  static int32_t RowY(int32_t row) { return 50 + 34 * row + 8 + 5; }

  static TrackRecord& Current() { return *TrackAt(-1); }

  // Writes the marker straight into the track's array, so neither the modified mark nor the
  // timeline changes. Tests can therefore set up markers and still attribute a later mark to the
  // call they check.
  static LoopMarker& AddMarker(float position, int32_t bits, uint8_t row, uint8_t reference)
  {
    TrackRecord& track = Current();
    LoopMarker& marker = track.loopMarkers[track.markerCount++];
    marker = {bits, position, row, reference};
    return marker;
  }

  // Stores only the path, without the checks of SetLoopReference, so a test can use a path whose
  // spelling differs from the list entry.
  static void SetReference(uint8_t slot, const std::u16string& path)
  {
    Text16Copy(Current().loopReferencePaths[slot].get(), kLoopReferencePathCapacity, path.c_str());
  }

  // Clicks at a point the way the view does: hit test, then click.
  static bool Click(int32_t x, int32_t y)
  {
    // The click acts on the hit that this call stores, so the order matters: without it the click
    // would use the result of an earlier position.
    LoopMarkerHitTest(x, y, false);
    return LoopMarkerClick(0, x, y);
  }

  static void CentreOf(const LongRect& rect, int32_t& x, int32_t& y)
  {
    x = (rect.left + rect.right) / 2;
    y = (rect.top + rect.bottom) / 2;
  }
};

// One marker and the bar position its span must start at. The end isn't listed because each span
// is one bar long.
struct SpanCase {
  int32_t bits;
  uint16_t numerator;
  float position;
  float start;
};

TEST_F(LoopMarkersTest, MarkerSpansAndLanes)
{
  // With bits 0x8000 or 0x4000 the start snaps down to a beat: 3.6 in a bar of four beats is beat
  // 14.4, so 14 / 4 = 3.5, and 2.5 in a bar of three gives 7 / 3. Bits 0x10 snap to the whole bar,
  // as does a numerator of 0, which can't be divided by.
  const std::vector<SpanCase> cases = {
      {0x8000, 4, 3.6f, 3.5f}, {0x10, 4, 3.6f, 3.0f}, {0x4000, 3, 2.5f, 7.0f / 3.0f}, {0x8000, 0, 3.6f, 3.0f}};
  for (const SpanCase& c : cases) {
    Current().timeSignatureNumerator = c.numerator;
    LoopMarker marker{c.bits, c.position, 0, 0};
    float start = 0.0f;
    float end = 0.0f;
    EXPECT_FLOAT_EQ(MarkerBarSpan(marker, start, end), c.start) << c.bits;
    EXPECT_FLOAT_EQ(end, c.start + 1.0f);
  }
  // The lane is the index of the tag bit, with -1 for no bit. The value with only the sign bit set
  // must still give 31.
  EXPECT_EQ(MarkerLane(0), -1);
  EXPECT_EQ(MarkerLane(1), 0);
  EXPECT_EQ(MarkerLane(0x8000), 15);
  EXPECT_EQ(MarkerLane(static_cast<int32_t>(0x80000000u)), 31);
  // The next tag is the bit doubled, up to 0x10000. That value, a bit beyond it and 0 lead back to
  // 1, so cycling can't get stuck on an unusable tag.
  EXPECT_EQ(NextLoopTagBits(0x10000), 1);
  EXPECT_EQ(NextLoopTagBits(0x8000), 0x10000);
  EXPECT_EQ(NextLoopTagBits(4), 8);
  EXPECT_EQ(NextLoopTagBits(0x40000), 1);
  EXPECT_EQ(NextLoopTagBits(0), 1);
}

TEST_F(LoopMarkersTest, MarkerGeometryOnTheView)
{
  SetRegularBars(0, 10, 3.0f);
  LoopMarker marker{1, 2.5f, 1, 0};
  float startTime = 0.0f;
  float endTime = 0.0f;
  // Position 2.5 lies in bar 2, which with bars of 3 s runs from 6 s to 9 s. At 10 pixels per
  // second from x = 100 that is 160 to 190.
  MarkerTimes(marker, startTime, endTime);
  EXPECT_FLOAT_EQ(startTime, 6.0f);
  EXPECT_FLOAT_EQ(endTime, 9.0f);
  int32_t x0 = 0;
  int32_t x1 = 0;
  MarkerPixels(marker, x0, x1);
  EXPECT_EQ(x0, 160);
  EXPECT_EQ(x1, 190);

  AddMarker(2.5f, 1, 1, 0);
  LoopMarkerBoxes boxes;
  ASSERT_TRUE(MarkerBoxes(0, boxes));
  // The rectangles are written as top, left, bottom, right. Row 1 starts at 50 + 34 + 8 = 92 and
  // is 32 high; the reference and remove boxes are set in by 2 and 4 pixels.
  EXPECT_EQ(boxes.box, (LongRect{92, 160, 124, 190}));
  EXPECT_EQ(boxes.reference, (LongRect{94, 162, 122, 190}));
  EXPECT_EQ(boxes.remove, (LongRect{96, 164, 120, 188}));
  EXPECT_FALSE(MarkerBoxes(1, boxes));

  document::ViewAxisGeometry hidden = TestAxis();
  hidden.sidePanelShown = false;
  hidden.scroll = 4.0f;
  static document::ViewAxisGeometry axis;
  // A lambda without captures can use this variable only because it is static, so the changed
  // geometry is copied into it first.
  axis = hidden;
  document::viewHooks().GetViewAxisGeometry = [] { return axis; };
  // Without the side panel everything moves 68 pixels to the left, and the scroll takes off
  // another 4, which leaves x = 88.
  EXPECT_EQ(TimeToViewX(6.0f), 160 - 68 - 4);

  LoopMarker beyond{1, 40.0f, 0, 0};
  MarkerTimes(beyond, startTime, endTime);
  EXPECT_FLOAT_EQ(startTime, 30.0f) << "capped at the grid's end";
}

TEST_F(LoopMarkersTest, AClickAddsAMarkerWhereTheRowHasNone)
{
  SetRegularBars(0, 10, 3.0f);  // bar 7 spans x 310 .. 340
  ASSERT_TRUE(Click(320, RowY(2)));
  ASSERT_EQ(Current().markerCount, 1);
  const LoopMarker& marker = Current().loopMarkers[0];
  // x = 320 is 22 s, and 22 / 3 = 7.333: the marker keeps the exact position of the click, not the
  // start of the bar.
  EXPECT_NEAR(marker.barPosition, 7.333f, 0.001f);
  EXPECT_EQ(marker.row, 2);
  EXPECT_EQ(marker.reference, 0) << "reference A";
  EXPECT_EQ(marker.tagBits, 4) << "the row's current bits";
  EXPECT_TRUE(TakeModifiedMark());
  EXPECT_FALSE(timeline().events.empty()) << "the timeline was rebuilt";

  // x = 335 is position 7.83, a different point from the first click but the same bar 7. Occupancy
  // is judged by bar and row, so row 3 still accepts it.
  EXPECT_FALSE(AddLoopMarkerAt(335, RowY(2))) << "the row has a marker in that bar";
  EXPECT_TRUE(AddLoopMarkerAt(335, RowY(3)));
  EXPECT_EQ(Current().loopMarkers[1].reference, 1) << "odd rows start with reference B";
  EXPECT_FALSE(AddLoopMarkerAt(320, 20)) << "above the rows";
  EXPECT_FALSE(AddLoopMarkerAt(99, RowY(0))) << "left of bar line 0";
  // The ten bars end at 30 s, which is exactly x = 400, so the end of the grid no longer belongs
  // to it.
  EXPECT_FALSE(AddLoopMarkerAt(400, RowY(0))) << "right of the last bar";
  // Only the count is raised to reach the limit; it goes back to 2 before the next check, so the
  // two real markers remain.
  Current().markerCount = kMaxLoopMarkers;
  EXPECT_FALSE(AddLoopMarkerAt(105, RowY(0)));
  Current().markerCount = 2;
  Current().barCount = 0;
  EXPECT_FALSE(AddLoopMarkerAt(105, RowY(0))) << "an empty grid";
  EXPECT_TRUE(LoopMarkerClick(kDragStartEventA, 105, RowY(0))) << "a drag start does nothing";
  EXPECT_EQ(Current().markerCount, 2);
}

TEST_F(LoopMarkersTest, ZeroLengthBarsNeitherDivideNorTakeMarkers)
{
  // The bars end at 3, 3 and 6 s, so bar 1 has no length and shares its line with the start of bar
  // 2. x = 130 is 3 s, right on that line.
  SetBars(0, 0.0f, {3.0f, 3.0f, 6.0f});
  ASSERT_TRUE(AddLoopMarkerAt(130, RowY(0)));
  EXPECT_FLOAT_EQ(Current().loopMarkers[0].barPosition, 2.0f) << "the click at the shared line goes to bar 2";
  LoopMarker empty{1, 1.5f, 0, 0};
  float startTime = -1.0f;
  float endTime = -1.0f;
  MarkerTimes(empty, startTime, endTime);
  EXPECT_TRUE(std::isfinite(startTime));
  EXPECT_FLOAT_EQ(startTime, 3.0f);
}

TEST_F(LoopMarkersTest, ClicksOnAMarkerToggleCycleAndDelete)
{
  // Bars this wide keep the boxes of a marker apart, so each centre hits just one of them. The
  // boxes are read once and stay valid, because the first two clicks change neither position nor
  // row.
  SetRegularBars(0, 10, 10.0f);  // 100 pixels per bar
  AddMarker(2.0f, 0x10000, 1, 0);
  AddMarker(5.0f, 2, 1, 1);
  LoopMarkerBoxes boxes;
  ASSERT_TRUE(MarkerBoxes(0, boxes));
  int32_t x = 0;
  int32_t y = 0;

  CentreOf(boxes.reference, x, y);
  ASSERT_TRUE(Click(x, y));
  EXPECT_EQ(Current().loopMarkers[0].reference, 1);
  EXPECT_EQ(loopMarkerEditState().hitBox, LoopMarkerHitBox::Reference);
  EXPECT_TRUE(TakeModifiedMark());

  CentreOf(boxes.tag, x, y);
  ASSERT_TRUE(Click(x, y));
  // Bits 0x10000 are the last tag of the cycle, so this click also covers the wrap back to 1.
  EXPECT_EQ(Current().loopMarkers[0].tagBits, 1);
  EXPECT_EQ(loopMarkerEditState().rowTagBits[1], 1) << "the row takes the new bits";
  EXPECT_TRUE(TakeModifiedMark());

  CentreOf(boxes.remove, x, y);
  ASSERT_TRUE(Click(x, y));
  ASSERT_EQ(Current().markerCount, 1);
  EXPECT_EQ(Current().loopMarkers[0].barPosition, 5.0f) << "later markers move down";
  EXPECT_TRUE(TakeModifiedMark());
}

TEST_F(LoopMarkersTest, HitTestOnlyInBarEditModeWithoutOtherPlayback)
{
  SetRegularBars(0, 10, 3.0f);
  AddMarker(2.0f, 1, 0, 0);
  // x = 175 is 7.5 s, the middle of bar 2, where the marker lies. A point in a row without a
  // marker still counts as a hit, but with selected at -1; a point above the rows does not.
  EXPECT_TRUE(LoopMarkerHitTest(175, RowY(0), false));
  EXPECT_EQ(loopMarkerEditState().selected, 0);
  EXPECT_EQ(loopMarkerEditState().hoveredRow, 0);
  EXPECT_TRUE(LoopMarkerHitTest(300, RowY(3), false));
  EXPECT_EQ(loopMarkerEditState().selected, -1) << "the previous hit is forgotten";
  EXPECT_FALSE(LoopMarkerHitTest(300, 10, false));
  EXPECT_FALSE(LoopMarkerHitTest(175, RowY(0), true));
  viewMode() = kDefaultViewMode;
  EXPECT_FALSE(LoopMarkerHitTest(175, RowY(0), false));
}

TEST_F(LoopMarkersTest, ReferenceRipsAreChosenFromOtherEntries)
{
  AppendTracks(1);
  SetRipList({{1, 0, u"/rips/Main.rip", {}}, {2, 1, u"/rips/Loops.rip", {}}, {3, 2, u"/rips/B.rip", {}}}, 0);

  // The refusals cover the current entry, an index past the list and a slot other than 0 or 1.
  // They run before the first success so that the modified mark can prove that nothing was
  // written.
  EXPECT_FALSE(SetLoopReference(0, 0)) << "the current Rip's own entry";
  EXPECT_FALSE(SetLoopReference(7, 0));
  EXPECT_FALSE(SetLoopReference(1, 2));
  EXPECT_FALSE(TakeModifiedMark()) << "a refused reference changes nothing";
  ASSERT_TRUE(SetLoopReference(1, 0));
  EXPECT_TRUE(TakeModifiedMark());
  EXPECT_EQ(LoopReferenceOf(1), 0);
  EXPECT_EQ(LoopReferenceOf(2), kNoLoopReference);
  ASSERT_TRUE(SetLoopReference(1, 1));
  EXPECT_TRUE(TakeModifiedMark());
  EXPECT_EQ(LoopReferenceOf(1), 1) << "moved from A to B";
  // An entry holds one slot at a time: giving it slot 1 empties the path in slot 0.
  EXPECT_EQ(Current().loopReferencePaths[0][0], 0);
  ASSERT_TRUE(SetLoopReference(2, 0));
  EXPECT_TRUE(TakeModifiedMark());
  EXPECT_EQ(LoopReferenceOf(2), 0);

  viewMode() = kDefaultViewMode;
  EXPECT_EQ(LoopReferenceOf(2), kNoLoopReference);
  EXPECT_FALSE(SetLoopReference(2, 1));
}

TEST_F(LoopMarkersTest, RebuildPlacesRipCutBarsWithLeadInsAndRestartsLanesAfterGaps)
{
  // The current Rip (entry 0, track 0): 7 bars of 2 s, a note in bars 0-1.
  SetRegularBars(0, 7, 2.0f);
  Current().timeSignatureNumerator = 4;
  AddNote(0, 0.5f, 3.0f);
  // The loops Rip (entry 1, loaded in track 2) has a RipCut loaded in track
  // 1: bars of 2 s in 4/4, notes from the last beat of bar 0 (a lead-in) to
  // bar 3.
  SetRegularBars(1, 5, 2.0f);
  TrackAt(1)->timeSignatureNumerator = 4;
  AddNote(1, 1.5f, 2.0f);
  AddNote(1, 7.0f, 8.0f);
  AppendTracks(1);
  // Of the RipCuts, 11 is the one that can be used: its bits 0x8001 match markers with 0x1 and
  // with 0x8000. RipCut 12 also has bit 0x1 but no track, and 13 is loaded with a bit that no
  // marker carries.
  SetRipList({{1, 0, u"/rips/Main.rip", {}},
              {2, 2, u"/rips/Loops.rip", {{11, 1, 0x8001}, {12, -1, 0x1}, {13, 1, 0x2}}}},
             0);
  // The spelling differs in case from the list entry, so the rebuild has to match paths without
  // regard to case.
  SetReference(0, u"/RIPS/loops.rip");
  AddMarker(2.0f, 0x1, 0, 0);
  AddMarker(3.0f, 0x1, 0, 0);
  AddMarker(3.6f, 0x8000, 1, 0);
  AddMarker(5.25f, 0x1, 0, 0);
  static int32_t imageClears = 0;
  // The static is initialised once per process, so it is reset here for repeated runs of the test.
  imageClears = 0;
  document::viewHooks().ClearNoteImageCache = [](int32_t) { ++imageClears; };

  RebuildLoopTimeline();

  // Clearing, preparing the 7 bars and summing all happen between lock and unlock.
  EXPECT_EQ(timeline().events, (std::vector<std::string>{"lock", "clear", "prepare 7", "sum", "unlock"}));
  EXPECT_EQ(timeline().barDurations, std::vector<float>(7, 2.0f));
  // The third value is the bar in the current Rip, the fourth the lane, then the RipCut's bar
  // range and the offset within the bar. The marker at 3.6 starts at 3.5, so its lead-in goes to
  // bar 2 at offset 0.5. Records follow the order of the markers, not of time.
  const std::vector<TimelineCall> expected = {
      {0, 0, 0, kOwnBarCounterSlot, 0, 1, 0, kOwnBarTimelineMark},
      {0, 0, 1, kOwnBarCounterSlot, 1, 2, 0, kOwnBarTimelineMark},
      {1, 1, 1, 0, 0, 1, 0, 1},  // lead-in before the lane starts at bar 2
      {1, 1, 2, 0, 1, 2, 0, 1},
      {1, 1, 3, 0, 2, 3, 0, 1},
      {1, 1, 2, 15, 0, 1, 0.5f, 1},  // the beat-placed marker's own lane
      {1, 1, 3, 15, 1, 2, 0.5f, 1},
      // no marker in bar 4: lane 0 starts again at bar 5 with its lead-in
      {1, 1, 4, 0, 0, 1, 0, 1},
      {1, 1, 5, 0, 1, 2, 0, 1},
  };
  EXPECT_EQ(timeline().records, expected);
  EXPECT_EQ(imageClears, 1);
}

TEST_F(LoopMarkersTest, LaneCounterWrapsAfterTheRipCutsLastBar)
{
  SetRegularBars(0, 6, 2.0f);
  SetRegularBars(1, 3, 2.0f);
  TrackAt(1)->timeSignatureNumerator = 4;
  AddNote(1, 0.0f, 1.0f);
  AddNote(1, 2.5f, 3.0f);  // bars 0-1
  AppendTracks(1);
  SetRipList({{1, 0, u"/a.rip", {}}, {2, 2, u"/b.rip", {{11, 1, 0x1}}}}, 0);
  SetReference(1, u"/b.rip");
  // The RipCut has notes in bars 0 and 1 only, so four markers in a row in the same lane play 0,
  // 1, 0, 1. Its empty third bar isn't used.
  for (int32_t bar = 0; bar < 4; ++bar) AddMarker(static_cast<float>(bar), 0x1, 1, 1);

  RebuildLoopTimeline();

  std::vector<float> fromBars;
  for (const TimelineCall& call : timeline().records) {
    EXPECT_EQ(call.mark, 2) << "reference B";
    fromBars.push_back(call.fromBar);
  }
  EXPECT_EQ(fromBars, (std::vector<float>{0, 1, 0, 1})) << "no lead-in when the RipCut starts on its first bar";
}

TEST_F(LoopMarkersTest, RebuildLoadsAReferenceRipThatIsNotLoaded)
{
  AppendTracks(1);
  Text16 units[kPathCapacity];
  const std::u16string path = Text16FromUtf8(units, kPathCapacity, SharedFile("Loops.rip").string());
  // The appended track is saved and then removed, so the list entry with track -1 can become
  // loaded only by reading the file. No marker is set: the reference path alone is enough for the
  // load.
  ASSERT_TRUE(SaveRipFile(path.c_str(), true, false, false, 2, false));
  WVRemoveTrack(2, 1);
  SetRipList({{1, 0, u"/rips/Main.rip", {}}, {2, -1, path, {}}}, 0);
  SetReference(1, path);

  RebuildLoopTimeline();

  EXPECT_TRUE(ripList().entries[1].IsLoaded());
  EXPECT_TRUE(Messages().empty());
}

TEST_F(LoopMarkersTest, OverlayShowsRowsBoxesAndLabels)
{
  SetRegularBars(0, 10, 10.0f);
  AddMarker(2.0f, 1, 0, 0);
  AddMarker(5.0f, 2, 1, 1);
  // At 100 pixels per bar this marker starts at x = 1000, past the right limit of 800, and so adds
  // neither a box nor labels.
  AddMarker(9.0f, 2, 2, 1);  // out of view
  LoopMarkerBoxes boxes;
  ASSERT_TRUE(MarkerBoxes(0, boxes));
  int32_t x = 0;
  int32_t y = 0;
  CentreOf(boxes.tag, x, y);
  // Leaves marker 0 selected, row 0 hovered and the tag as the hit box; the colours below depend
  // on this state.
  LoopMarkerHitTest(x, y, false);

  const LoopMarkerOverlay overlay = BuildLoopMarkerOverlay(0, 800);
  ASSERT_EQ(overlay.rows.size(), 4u);
  EXPECT_EQ(overlay.rows[0].argb, 0x80FFFFFFu);
  EXPECT_EQ(overlay.rows[1].argb, 0x40FFFFFFu);
  ASSERT_EQ(overlay.boxes.size(), 2u);
  EXPECT_EQ(overlay.boxes[0].argb, 0xCCFFFF00u) << "selected, reference A";
  EXPECT_EQ(overlay.boxes[1].argb, 0x6600FFFFu) << "reference B";
  // Each visible marker gives two labels, the reference letter and then the tag, so index 3 is the
  // tag of the second marker.
  ASSERT_EQ(overlay.labels.size(), 4u);
  EXPECT_EQ(overlay.labels[0].argb, 0xCC404040u) << "the selected marker's letter";
  EXPECT_EQ(overlay.labels[1].argb, 0xFF404040u) << "the hit tag label";
  EXPECT_EQ(overlay.labels[3].argb, 0xCC404040u) << "an unhit tag label";
  EXPECT_EQ(overlay.handles[0].opacity, 127);

  viewMode() = kDefaultViewMode;
  EXPECT_TRUE(BuildLoopMarkerOverlay(0, 800).rows.empty());
}

}  // namespace
