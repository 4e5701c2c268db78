// The fixture of the panes' tests: the note-track fixture (temporary shared
// and Documents folders, tracks with instrument 0), three more tracks saved
// as Rip files and listed in the RipList (loaded, ripped), a 1200 x 800
// view, the view's test clock, the panes' hooks installed and playback
// replaced by a settable fake. BuildTimeline makes a timeline from a table.
#pragma once

#include <string>
#include <vector>

#include "../support/note_track_fixture.h"
#include "../view/fake_view_clock.h"
#include "document/rip_file.h"
#include "os/main_thread_posts.h"
#include "panes/install_panes_hooks.h"
#include "panes/mix_timeline.h"
#include "panes/pane_settings.h"
#include "panes/polling_task.h"
#include "platform/view_state.h"

// One record of a timeline table; entry -1 leaves the block empty.
struct RecordSpec {
  int32_t entry = 0;
  int32_t ripCut = 0;
  float start = 0.0f;
  float end = 1.0f;
  TimelineEffect effect{};
};

// One block: its lane (created when first named, in order), its bar
// duration and its records.
struct BlockSpec {
  int32_t lane = 0;
  float barDuration = 1.0f;
  std::vector<RecordSpec> records;
};

// The playback the panes see while a test runs.
struct FakePlayback {
  bool active = false;
  int32_t positionCs = -1;
  int32_t ripperPolls = 0;
  int32_t extensions = 0;
};

class PanesTest : public NoteTrackTest {
 protected:
  static constexpr int32_t kRipCount = 3;

  void SetUp() override
  {
    NoteTrackTest::SetUp();
    savedSettings_ = GetPaneSettings();
    savedBounds_ = ViewBoundsRect;
    ViewBoundsRect = {0, 0, 800, 1200};
    InstallPanesHooks();
    InstallFakePlayback();
    ListRips();
  }

  void TearDown() override
  {
    RunPostedWork();
    ClearTimeline();
    ResetPollingState();
    QuitFlag.store(0);
    timelinePlaybackCalls() = savedPlayback_;
    pollingTaskCalls() = savedPolling_;
    SetPaneSettings(savedSettings_);
    ViewBoundsRect = savedBounds_;
    NoteTrackTest::TearDown();
  }

  static FakePlayback& playback()
  {
    static FakePlayback fake;
    return fake;
  }

  // Builds the timeline of the table (after clearing it) and sums it.
  static void BuildTimeline(const std::vector<BlockSpec>& blocks)
  {
    ClearTimeline();
    for (const BlockSpec& block : blocks) {
      while (static_cast<int32_t>(mixTimeline().lanes.size()) <= block.lane) AddTimelineLane(0);
      mixTimeline().lanes[static_cast<size_t>(block.lane)].blocks.emplace_back().barDuration = block.barDuration;
      for (const RecordSpec& r : block.records) {
        int32_t cursor = 0;
        ASSERT_TRUE(AddTimelineRecord(r.entry, r.ripCut, block.lane, -1, cursor, &r.effect, r.start, r.end, 0.0f, 0));
      }
    }
    SumTimelineLanes();
  }

  // Track of RipList entry i (entries 0..2 hold tracks 2..4).
  static int32_t RipTrack(int32_t entry) { return entry + 2; }

 private:
  // Three Rips of 4 bars of 2 s, each with a note, saved by the Rip writer
  // and listed as loaded, ripped entries; entry 0 is current.
  void ListRips()
  {
    AppendTracks(kRipCount);
    std::vector<RipListEntrySpec> specs;
    for (int32_t i = 0; i < kRipCount; ++i) {
      const int32_t track = RipTrack(i);
      AddInstrument(track, 0, 0);
      SetRegularBars(track, 4, 2.0f);
      TrackAt(track)->secondsPerFrame = 0.01;
      AddNote(track, 0.5f, 1.5f);
      Text16 units[kPathCapacity];
      const std::string file = SharedFile("Rip" + std::to_string(i) + ".rip").string();
      const std::u16string path = Text16FromUtf8(units, kPathCapacity, file);
      ASSERT_TRUE(SaveRipFile(path.c_str(), true, false, false, track, false)) << file;
      specs.push_back({static_cast<uint32_t>(i + 1), track, path, {}});
    }
    SetRipList(specs, 0);
    trackStore().current = RipTrack(0);
  }

  void InstallFakePlayback()
  {
    savedPlayback_ = timelinePlaybackCalls();
    savedPolling_ = pollingTaskCalls();
    playback() = {};
    timelinePlaybackCalls().IsPlaybackActive = [] { return playback().active; };
    timelinePlaybackCalls().PositionCentiseconds = [] { return playback().positionCs; };
    pollingTaskCalls().PollRipperProgress = [] {
      ++playback().ripperPolls;
      return false;
    };
    pollingTaskCalls().IsPlaybackActive = [] { return playback().active; };
    pollingTaskCalls().ExtendPlaybackToEnd = [] { ++playback().extensions; };
  }

  FakeViewClock clock_;
  document::PaneSessionState savedSettings_;
  LongRect savedBounds_;
  TimelinePlaybackCalls savedPlayback_{};
  PollingTaskCalls savedPolling_{};
};
