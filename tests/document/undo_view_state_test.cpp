// What an undo restores beside the notes: the view and selection state of
// the moment the step was stored, taken from and given back to the view
// through its hooks, unless the view is kept; a step stored while another
// track was current clears the selection instead.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "document/undo_modes.h"
#include "document/view_hooks.h"
#include "undo_fixture.h"

namespace {

// The view as the fake hooks keep it.
struct FakeView {
  // Two states that differ in this structure are how the tests tell a restored view from an
  // untouched one.
  document::TimeAxisState axis;
  std::vector<int32_t> bars;
  std::array<uint8_t, 4> bytes{};
  int32_t mode = 4;
  int32_t loadedLength = 0;
  int zoomsToFit = 0;
};

// A static object, so that the hooks, which capture nothing, can reach it.
FakeView& View()
{
  static FakeView view;
  return view;
}

void InstallFakeView()
{
  // The view outlives a test, so it is put back to its defaults before the hooks start to use it.
  View() = {};
  document::InteractionHooks& hooks = document::interactionHooks();
  document::ViewHooks& view = document::viewHooks();
  view.GetTimeAxis = [] { return View().axis; };
  view.SetTimeAxis = [](const document::TimeAxisState& axis) { View().axis = axis; };
  view.SetHorizontalZoom = [](float zoom) { View().axis.zoom = zoom; };
  hooks.SelectedBars = [](int32_t* bars, int32_t capacity) {
    // Copies no more bars than the caller's buffer holds and returns the number copied, not the
    // number selected.
    const int32_t count = std::min(capacity, static_cast<int32_t>(View().bars.size()));
    std::copy_n(View().bars.begin(), count, bars);
    return count;
  };
  hooks.SetSelectedBars = [](const int32_t* bars, int32_t count) { View().bars.assign(bars, bars + count); };
  hooks.SelectionBytes = [] { return View().bytes; };
  hooks.SetSelectionBytes = [](std::array<uint8_t, 4> bytes) { View().bytes = bytes; };
  hooks.ViewMode = [] { return View().mode; };
  hooks.SetViewModeValue = [](int32_t mode) { View().mode = mode; };
  view.ZoomToFitRip = [] { ++View().zoomsToFit; };
  document::audioHooks().LoadedLength = [] { return View().loadedLength; };
  document::audioHooks().SetLoadedLength = [](int32_t length) { View().loadedLength = length; };
}

void SelectNotes(const std::vector<uint32_t>& notes, float start, float end)
{
  NoteList& selection = NoteSelection();
  // The list must have room before items are copied into it. A failed ASSERT here leaves only this
  // helper, not the test that called it.
  ASSERT_TRUE(GrowNoteList(selection, static_cast<uint32_t>(notes.size())));
  std::copy(notes.begin(), notes.end(), selection.items.begin());
  selection.count = static_cast<int32_t>(notes.size());
  selection.start = start;
  selection.end = end;
}

// Takes only the first count items, as the storage of the list may be larger than the selection.
std::vector<uint32_t> SelectedNotes()
{
  const NoteList& selection = NoteSelection();
  return {selection.items.begin(), selection.items.begin() + selection.count};
}

}  // namespace

class UndoViewStateTest : public UndoTest {
 protected:
  void SetUp() override
  {
    // The base fixture goes first, so that nothing it sets up can replace the fake hooks.
    UndoTest::SetUp();
    InstallFakeView();
  }

  // The state when the step is stored, then a different one.
  void StoreThenChangeTheView()
  {
    View().axis = {8.0f, 120.5f, {3, 4}};
    View().bars = {1, 2};
    View().bytes = {1, 2, 3, 4};
    View().mode = kViewModeHarmonicEdit;
    View().loadedLength = 77;
    SetPlaybackMode(kPlaybackModeSelection, false);
    SelectNotes({1, 2}, 0.25f, 1.0f);
    trackStore().records[track_].savedSelectionKey = 42;
    // The step takes its view state at this moment, so the values above must be in place before
    // the store and the different ones may follow only after it.
    ASSERT_TRUE(StoreUndoStep(nullptr, false, track_, false, false));

    View().axis = {2.0f, 0.0f, {0, 0}};
    View().bars = {};
    View().bytes = {9, 9, 9, 9};
    View().mode = 4;
    View().loadedLength = 0;
    SetPlaybackMode(kPlaybackModeWhole, false);
    SelectNotes({4}, 1.0f, 1.5f);
    trackStore().records[track_].savedSelectionKey = 7;
  }
};

TEST_F(UndoViewStateTest, AnUndoBringsBackTheViewAndTheSelectionOfItsStep)
{
  StoreThenChangeTheView();
  Undo(false);
  EXPECT_EQ(View().axis.zoom, 8.0f);
  EXPECT_EQ(View().axis.horizontalScroll, 120.5f);
  EXPECT_EQ(View().axis.viewValues[1], 4);
  EXPECT_EQ(View().bars, (std::vector<int32_t>{1, 2}));
  // The third byte is not restored: the step held {1, 2, 3, 4} and the view {9, 9, 9, 9}, and the
  // 9 stays in that place.
  EXPECT_EQ(View().bytes, (std::array<uint8_t, 4>{1, 2, 9, 4}));
  EXPECT_EQ(SelectedNotes(), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(NoteSelection().start, 0.25f);
  EXPECT_EQ(View().mode, kViewModeHarmonicEdit);
  EXPECT_EQ(View().loadedLength, 77);
  EXPECT_EQ(PlaybackMode(), kPlaybackModeSelection);
  EXPECT_EQ(ScaleMode(), kScaleModeLogarithmic);
  EXPECT_EQ(trackStore().records[track_].savedSelectionKey, 42);
  EXPECT_EQ(View().zoomsToFit, 1);
}

TEST_F(UndoViewStateTest, KeepingTheViewRestoresOnlyTheSavedSelectionKey)
{
  StoreThenChangeTheView();
  // Keeping the view leaves scroll, selection and modes as they were changed after the store. The
  // saved selection key belongs to the track's record and not to the view, so it still goes from 7
  // back to 42.
  Undo(true);
  EXPECT_EQ(View().axis.horizontalScroll, 0.0f);
  EXPECT_EQ(SelectedNotes(), (std::vector<uint32_t>{4}));
  EXPECT_EQ(View().mode, 4);
  EXPECT_EQ(PlaybackMode(), kPlaybackModeWhole);
  EXPECT_EQ(trackStore().records[track_].savedSelectionKey, 42);
}

TEST_F(UndoViewStateTest, AStepOfATrackThatWasNotCurrentClearsTheSelection)
{
  // Without a current track at the time of the store, the view state does not belong to the step's
  // track, and the step has no selection to give back.
  trackStore().current = -1;
  ASSERT_TRUE(StoreUndoStep(nullptr, false, track_, false, false));
  // Undo works on the current track, so the track has to be current again before the call.
  trackStore().current = track_;
  View().bars = {3};
  View().bytes = {5, 6, 7, 8};
  SelectNotes({0, 3}, 0.0f, 1.25f);
  Undo(false);
  EXPECT_TRUE(SelectedNotes().empty());
  // A start of -1 marks a selection without a time range.
  EXPECT_EQ(NoteSelection().start, -1.0f);
  EXPECT_TRUE(View().bars.empty());
  // Here all four bytes are zeroed, including the third, which an undo with a stored view leaves
  // alone.
  EXPECT_EQ(View().bytes, (std::array<uint8_t, 4>{}));
}
