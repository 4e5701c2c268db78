// The mode setters that undo restores end with, as the platform's settings
// code reaches them through its hook table, and the time signature the
// same table reads and writes.
#include <gtest/gtest.h>

#include <ostream>

#include "document/document_state.h"
#include "document/platform_document_hooks.h"
#include "document/undo_modes.h"
#include "document/view_hooks.h"
#include "../support/document_fixture.h"

namespace {

// Checks the setters for playback mode, scale mode, time signature and view mode by counting the
// calls they trigger. SetUp installs the platform's hook table and points the audio, view,
// interaction and panes hooks at one shared call log, which also holds the simulated view mode and
// wave-playing state. The tests then call a setter, mostly through documentHooks(), and compare
// the stored mode and the counters. The log is reset before each test, so counts start at zero and
// the view mode at bar edit.
struct ModeCalls {
  int refreshes = 0;
  int redraws = 0;
  int cursorRestores = 0;
  int cursorChoices = 0;
  int harmonicEditLeaves = 0;
  int timelineClears = 0;
  int32_t viewMode = kViewModeBarEdit;
  bool wavePlaying = false;
};

// A function-local static lets the captureless hook lambdas and the tests reach the same object.
ModeCalls& ModeCallLog()
{
  static ModeCalls calls;
  return calls;
}

}  // namespace

class UndoModesTest : public DocumentTest {
 protected:
  void SetUp() override
  {
    DocumentTest::SetUp();
    // The table must be saved before the platform's hooks are installed, or TearDown would put
    // back the installed ones.
    savedHooks_ = documentHooks();
    InstallPlatformDocumentHooks();
    documentState() = DocumentState{};
    ModeCallLog() = {};
    document::audioHooks().RefreshPlayback = [] { ++ModeCallLog().refreshes; };
    document::audioHooks().IsWavePlaying = [] { return ModeCallLog().wavePlaying; };
    document::viewHooks().RequestRedraw = [] { ++ModeCallLog().redraws; };
    document::InteractionHooks& view = document::interactionHooks();
    view.RestoreCursor = [] { ++ModeCallLog().cursorRestores; };
    view.CursorForPointer = [] { ++ModeCallLog().cursorChoices; };
    view.LeaveHarmonicEditMode = [] { ++ModeCallLog().harmonicEditLeaves; };
    // Reading and writing the view mode both go through the log, so SetViewMode sees bar edit as
    // the mode it leaves, and its result can be read back.
    view.ViewMode = [] { return ModeCallLog().viewMode; };
    view.SetViewModeValue = [](int32_t mode) { ModeCallLog().viewMode = mode; };
    document::panesHooks().ClearTimeline = [] { ++ModeCallLog().timelineClears; };
  }

  void TearDown() override
  {
    documentHooks() = savedHooks_;
    document::viewHooks() = {};
    documentState() = DocumentState{};
    // Every record is cleared, not just those up to the track count, because a time signature set
    // without a track is written to slot 0.
    for (TrackRecord& record : trackStore().records) record = TrackRecord{};
    DocumentTest::TearDown();
  }

  DocumentHooks savedHooks_;
};

TEST_F(UndoModesTest, ThePlaybackModeIsSetUnlessSkippedAndStaysOneWhileRecording)
{
  DocumentHooks& hooks = documentHooks();
  hooks.SetPlaybackMode(1, false);
  EXPECT_EQ(hooks.PlaybackMode(), 1);
  EXPECT_EQ(ModeCallLog().refreshes, 1);
  EXPECT_EQ(ModeCallLog().redraws, 1);
  EXPECT_EQ(ModeCallLog().cursorRestores, 1);

  // The second argument skips the change altogether: the mode stays 1 and no redraw is requested.
  hooks.SetPlaybackMode(2, true);
  EXPECT_EQ(hooks.PlaybackMode(), 1);
  EXPECT_EQ(ModeCallLog().redraws, 1);

  ModeCallLog().wavePlaying = true;
  hooks.SetPlaybackMode(2, false);
  EXPECT_EQ(PlaybackMode(), 2);
  // The mode changes while a wave plays, but playback is not refreshed, so the counter stays at 1
  // from the first call.
  EXPECT_EQ(ModeCallLog().refreshes, 1);

  AppendTracks(1);
  trackStore().current = 0;
  // The recording flag on the current track overrides the requested mode: asking for 2 stores 1.
  trackStore().records[0].flags |= kTrackRecording;
  hooks.SetPlaybackMode(2, false);
  EXPECT_EQ(PlaybackMode(), 1);
}

TEST_F(UndoModesTest, TheScaleModeGoesBackToTheLogarithmicAxis)
{
  documentState().view.scaleMode = 5;
  documentHooks().ResetScaleMode(true);
  EXPECT_EQ(documentHooks().ScaleMode(), 5);
  documentHooks().ResetScaleMode(false);
  EXPECT_EQ(documentHooks().ScaleMode(), kScaleModeLogarithmic);
  EXPECT_EQ(ModeCallLog().redraws, 1);
}

TEST_F(UndoModesTest, TheTimeSignatureIsTheCurrentTracksOrWaitsInSlotZero)
{
  DocumentHooks& hooks = documentHooks();
  // No track exists yet, so the values wait in slot 0.
  hooks.SetCurrentTimeSignature({3, 8, 1});
  EXPECT_EQ(trackStore().records[0].timeSignatureNumerator, 3);
  EXPECT_EQ(trackStore().records[0].timeSignatureDenominator, 8);
  EXPECT_EQ(trackStore().records[0].timeSignatureType, 1);

  AppendTracks(2);
  trackStore().current = 1;
  hooks.SetCurrentTimeSignature({6, 8, 2});
  const TimeSignatureSetting signature = hooks.CurrentTimeSignature();
  EXPECT_EQ(signature.numerator, 6);
  EXPECT_EQ(signature.denominator, 8);
  EXPECT_EQ(signature.type, 2);
  // With track 1 current, the 6/8 goes to its record and the 3/8 in slot 0 stays as it was.
  EXPECT_EQ(trackStore().records[0].timeSignatureNumerator, 3);
}

// Set from bar-edit mode: which of the two clean-ups a view mode runs.
struct ViewModeCase {
  int32_t mode;
  bool trimsBarGrid;
  bool leavesHarmonicEdit;
};

// GoogleTest finds this overload by argument type and prints the mode in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const ViewModeCase& mode, std::ostream* out) { *out << "mode " << mode.mode; }

class UndoViewModeTest : public UndoModesTest, public ::testing::WithParamInterface<ViewModeCase> {};

TEST_P(UndoViewModeTest, TheViewModeTrimsTheGridAndLeavesHarmonicEditAsItRequires)
{
  SetViewMode(GetParam().mode);
  // ClearTimeline stands for trimming the bar grid, so one call means that the clean-up ran.
  EXPECT_EQ(ModeCallLog().timelineClears, GetParam().trimsBarGrid ? 1 : 0);
  EXPECT_EQ(ModeCallLog().harmonicEditLeaves, GetParam().leavesHarmonicEdit ? 1 : 0);
  EXPECT_EQ(ModeCallLog().viewMode, GetParam().mode);
  EXPECT_EQ(ModeCallLog().cursorChoices, 1);
}

// Mode 4 is neither edit mode and runs both clean-ups. Harmonic edit does not leave itself, and
// staying in bar edit keeps the grid untrimmed.
INSTANTIATE_TEST_SUITE_P(Modes, UndoViewModeTest,
                         ::testing::Values(ViewModeCase{4, true, true},
                                           ViewModeCase{kViewModeHarmonicEdit, true, false},
                                           ViewModeCase{kViewModeBarEdit, false, true}));
