// Adding a track: its name and running number, a fresh current Rip with
// the recording flags and a stale note file gone, the refusals that change
// nothing, and the track limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../support/note_track_fixture.h"
#include "audio/engine_activity.h"
#include "audio/editing_hooks.h"
#include "audio/playback_commands.h"
#include "audio/reading_state.h"
#include "audio/recording.h"
#include "editing/install_editing_hooks.h"
#include "document/editing_hooks.h"
#include "document/interaction_hooks.h"
#include "document/track_store.h"
#include "document/undo_modes.h"
#include "editing/interaction_hooks.h"
#include "editing/track_commands.h"
#include "notes/editing_hooks.h"
#include "platform/text16.h"

namespace {

// What the view was told, in order.
std::vector<std::string>& viewCalls()
{
  // A function-local static, because the hook lambdas below capture nothing and so cannot reach a
  // fixture member. It outlives each test, which is why SetUp empties it.
  static std::vector<std::string> calls;
  return calls;
}

class NewTrackTest : public NoteTrackTest {
 protected:
  void SetUp() override
  {
    NoteTrackTest::SetUp();
    viewCalls().clear();
    editing::InteractionHooks& hooks = editing::interactionHooks();
    hooks.SwitchToRip = [](int32_t track, bool atPointer) {
      viewCalls().push_back("switch " + std::to_string(track) + (atPointer ? " at pointer" : ""));
      trackStore().current = track;
      return true;
    };
    hooks.ClearPendingClick = [] { viewCalls().push_back("clear click"); };
    Text16Copy(trackStore().defaultTrackName, kTrackNameCapacity, u"Untitled");
  }

  void TearDown() override
  {
    // Assigning an empty value drops every hook in the table, including those that single tests or
    // InstallEditingHooks put there. Left in place, they would act on the next test's tracks.
    editing::interactionHooks() = {};
    document::interactionHooks() = {};
    document::editingHooks() = {};
    audio::editingHooks() = {};
    notes::editingHooks() = {};
    RecordedBytes = 0;
    RecordingSetUpMark = 0;
    CaptureSetUpMark = 0;
    WaveLoadActive = 0;
    TempFilePlaybackFlag = false;
    SelectionOnlyPlayback = false;
    NoteTrackTest::TearDown();
  }

  static std::vector<std::string> TrackNames()
  {
    std::vector<std::string> names;
    for (int32_t t = 0; t < trackStore().count; ++t) names.push_back(Text16ToUtf8(TrackAt(t)->name));
    return names;
  }
};

// The first track in an empty store takes the default name; later ones count up from RipCut 1.
// Inserting at 0 puts RipCut 2 in front, so the names follow store order, not creation order.
TEST_F(NewTrackTest, NamesRunFromOneAndStartAgainInAnEmptyStore)
{
  WVRemoveAllTracks(0, 0);
  ASSERT_TRUE(NewTrack(0, false));
  ASSERT_TRUE(NewTrack(1, false));
  ASSERT_TRUE(NewTrack(0, false));  // inserted before the others
  EXPECT_EQ(TrackNames(), (std::vector<std::string>{"RipCut 2", "Untitled", "RipCut 1"}));
  // The insertion at 0 moves the two earlier tracks up one place, so their ripTrack has to move
  // with them, or they would point at a neighbour.
  for (int32_t t = 0; t < 3; ++t) EXPECT_EQ(TrackAt(t)->ripTrack, t) << t;  // each a Rip of its own
  EXPECT_EQ(trackStore().current, 0);

  WVRemoveAllTracks(0, 0);
  ASSERT_TRUE(NewTrack(0, false));
  ASSERT_TRUE(NewTrack(1, false));
  EXPECT_EQ(TrackNames(), (std::vector<std::string>{"Untitled", "RipCut 1"}));
}

TEST_F(NewTrackTest, TheNewTrackBecomesAFreshCurrentRip)
{
  // The slot reset leaves recording state behind; the new track drops it.
  document::editingHooks().ResetTrackAudio = [](int32_t track) {
    // The hook sets both flags on the slot during the reset, so the check below passes just when
    // NewTrack clears them afterwards.
    TrackAt(track)->flags |= kTrackRecording | kTrackWaveDisabled;
    return true;
  };
  document::InteractionHooks& view = document::interactionHooks();
  view.DragMode = [] { return 12; };
  view.CancelDrag = [] { viewCalls().push_back("cancel drag"); };
  // The note file belongs to slot 2, the index the new track is about to take; if it stayed, the
  // fresh track would have another track's notes beside it.
  WriteSharedFile("0002.ssk", "stale notes");

  ASSERT_TRUE(NewTrack(2, false));
  ASSERT_EQ(trackStore().count, 3);
  const TrackRecord& record = *TrackAt(2);
  EXPECT_EQ(record.flags & (kTrackRecording | kTrackWaveDisabled), 0);
  EXPECT_NE(record.flags & kTrackNew, 0);
  // Searching backwards from position 0 can match at the start alone, which makes this a test for
  // the prefix.
  EXPECT_EQ(Text16ToUtf8(record.name).rfind("RipCut ", 0), 0u);  // the number runs on from earlier tests
  EXPECT_FALSE(std::filesystem::exists(SharedFile("0002.ssk")));
  // The order matters: the drag and the pending click are dropped before the switch, so neither is
  // still open when another track becomes current.
  EXPECT_EQ(viewCalls(), (std::vector<std::string>{"cancel drag", "clear click", "switch 2"}));
  EXPECT_EQ(trackStore().current, 2);
}

TEST_F(NewTrackTest, RefusalsChangeNothing)
{
  struct Case {
    const char* what;
    int32_t index;
    uint8_t loading;
    uint8_t setUpMark;  // 1 the recording start's, 2 the capture's
    bool playing, selectionOnly;
    bool added;
  };
  // The cases share one store and build on each other. It holds two tracks at first, so index 3 is
  // past the end; the three accepted cases append at 2, 3 and 4, which leaves five. Reordering the
  // rows changes which indices are valid. A busy engine refuses a track unless one of the two
  // set-up marks is raised.
  const std::vector<Case> cases = {
      {"engine busy", 1, 1, 0, false, false, false},
      {"whole-Rip playback", 1, 0, 0, true, false, false},
      {"past the end", 3, 0, 0, false, false, false},
      {"negative", -1, 0, 0, false, false, false},
      {"selection playback", 2, 0, 0, true, true, true},
      {"busy setting up a recording", 3, 1, 1, false, false, true},
      {"busy setting up the capture", 4, 1, 2, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    viewCalls().clear();
    WaveLoadActive = c.loading;
    RecordingSetUpMark = c.setUpMark == 1;
    CaptureSetUpMark = c.setUpMark == 2;
    TempFilePlaybackFlag = c.playing;
    SelectionOnlyPlayback = c.selectionOnly;
    // Taken before the call, so a refusal can be compared with the exact names and order it found.
    const std::vector<std::string> names = TrackNames();
    EXPECT_EQ(NewTrack(c.index, false), c.added);
    if (!c.added) {
      EXPECT_EQ(TrackNames(), names);
      EXPECT_TRUE(viewCalls().empty());
    }
  }
  EXPECT_EQ(trackStore().count, 5);
  // These refusals are silent, unlike the track limit, which shows a message.
  EXPECT_TRUE(Messages().empty());
}

TEST_F(NewTrackTest, StopsOneShortOfTheStoreWithAMessage)
{
  // Fills the store to one below kMaxTracks, which the next line pins at 383 tracks. Index 383
  // would be a valid append position, so the refusal comes from the limit and not from the index.
  AppendTracks(kMaxTracks - 1 - trackStore().count);
  ASSERT_EQ(trackStore().count, 383);
  EXPECT_FALSE(NewTrack(383, false));
  EXPECT_EQ(trackStore().count, 383);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find(u"No more tracks"), std::u16string::npos);

  // With one track gone, index 382 is the end of the list again and the append succeeds. The
  // message count stays at 1, left from the refusal.
  WVRemoveTrack(382, 1);
  EXPECT_TRUE(NewTrack(382, false));
  EXPECT_EQ(trackStore().count, 383);
  EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(NewTrackTest, PrepareTrackSwitchLeavesWholeRipPlaybackOnlyForARecordingTrack)
{
  for (const bool recording : {false, true}) {
    SCOPED_TRACE(recording);
    RecordedBytes = 4096;
    TrackRecord& record = *TrackAt(1);
    record.flags = recording ? kTrackRecording : 0;
    record.frameTableBase = 40;
    record.frameTableOffset = 7;
    // Set again in each round so that both start from whole playback and the mode read afterwards
    // is the result of PrepareTrackSwitch alone.
    SetPlaybackMode(kPlaybackModeWhole, false);
    PrepareTrackSwitch(1);
    // The frame table position and the recorded byte count are cleared whether or not the track is
    // recording; the flag decides the playback mode.
    EXPECT_EQ(record.frameTableBase, 0);
    EXPECT_EQ(record.frameTableOffset, 0);
    EXPECT_EQ(PlaybackMode(), recording ? kPlaybackModeSelection : kPlaybackModeWhole);
    EXPECT_EQ(RecordedBytes, 0u);
  }
}

TEST_F(NewTrackTest, TheRecordingReachesNewTrackAndTheBarPositionThroughItsTable)
{
  InstallEditingHooks();
  SetBars(0, 0.0f, {2.0f, 4.0f});
  TrackAt(0)->secondsPerFrame = 0.01;
  // The second bar runs from 2 to 4 s, so 2.5 s lies 0.5 s into a bar of 2 s, which is 0.25 of it.
  EXPECT_FLOAT_EQ(audio::editingHooks().BarPositionAtTime(false, 2.5f), 0.25f);
  EXPECT_TRUE(audio::editingHooks().NewTrack(2, false));
  EXPECT_EQ(trackStore().count, 3);
}

}  // namespace
