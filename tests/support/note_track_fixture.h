// The fixture of the note list, note group, bar grid and loop marker tests:
// the document fixture with two tracks (track 0 current) whose instrument
// lists hold instrument 0, notes made from times, RipList entries made from
// short descriptions and a timeline fake that records what it is given.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "document/bar_grid.h"
#include "document/document_state.h"
#include "document_fixture.h"
#include "document/loop_markers.h"
#include "document/note_groups.h"
#include "document/note_list.h"
#include "document/rip_list.h"
#include "document/view_hooks.h"

// One RipCut and one entry of a RipList that a test sets up.
struct RipCutSpec {
  uint32_t key = 0;
  int32_t track = -1;
  uint32_t tagMask = 0;
};

struct RipListEntrySpec {
  uint32_t key = 0;
  int32_t track = -1;
  std::u16string path;
  std::vector<RipCutSpec> ripCuts;
};

// One AddTimelineRecord call.
struct TimelineCall {
  int32_t entry;
  int32_t ripCut;
  int32_t bar;
  int32_t counterSlot;
  float fromBar;
  float toBar;
  float offset;
  uint8_t mark;

  friend bool operator==(const TimelineCall&, const TimelineCall&) = default;
};

struct FakeTimeline {
  std::vector<std::string> events;  // "clear", "prepare N", "sum", "lock", "unlock"
  std::vector<float> barDurations;
  std::vector<TimelineCall> records;
};

class NoteTrackTest : public DocumentTest {
 protected:
  void SetUp() override
  {
    DocumentTest::SetUp();
    document::notesHooks().FindTrackInstrument = FindInstrumentInTrack;
    AppendTracks(2);
    trackStore().current = 0;
    for (int32_t t = 0; t < 2; ++t) AddInstrument(t, 0, 0);
    timeline() = {};
  }

  void TearDown() override
  {
    while (NoteSelection().next) DeleteNoteList(static_cast<int32_t>(NoteSelection().next->key));
    CopyNoteListInto(NoteSelection(), nullptr, false);
    if (IsGroupUpdateActive()) WVEndGroupUpdate(0);
    document::viewHooks() = {};
    ClearRipList();
    loopMarkerEditState() = {};
    removedTrackStop() = {};
    DeleteBarGridChecker();
    DocumentTest::TearDown();
  }

  static TrackInstrumentEntry* FindInstrumentInTrack(uint16_t instrument, int32_t track)
  {
    TrackRecord* record = TrackAt(track);
    if (record == nullptr) return nullptr;
    for (uint16_t i = 0; i < record->instrumentCount; ++i) {
      if (record->instruments[i].instrument == instrument) return &record->instruments[i];
    }
    return nullptr;
  }

  static void AddInstrument(int32_t track, uint16_t instrument, uint32_t state)
  {
    TrackRecord& record = *TrackAt(track);
    record.instruments[record.instrumentCount++] = {instrument, 0, state, {}, 6, 0};
  }

  // Appends a note with the times; an instrument other than 0 gives the
  // note an (empty) analysis naming it.
  static uint32_t AddNote(int32_t track, float start, float end, uint16_t instrument = 0)
  {
    EXPECT_TRUE(WVAddNote(static_cast<uint32_t>(track), 0));
    NoteArray& notes = TrackAt(track)->noteArrays[0];
    NoteRecord& note = notes.notes[notes.count - 1];
    note.start = note.firstStart = start;
    note.end = note.firstEnd = end;
    if (instrument != 0) {
      note.analysis = std::make_unique<HarmonicRecord>();
      note.analysis->candidates[0].instrument = instrument;
      note.analysisCount = 1;
    }
    return static_cast<uint32_t>(notes.count - 1);
  }

  // Gives track 0 an analysis of 640 frames of 1024 samples at the frame
  // time and clears the document state that the whole-track passes read.
  static void UseAnalysedTrackZero(double secondsPerFrame)
  {
    TrackRecord& track = *TrackAt(0);
    track.secondsPerFrame = secondsPerFrame;
    track.frameLength = 1024;
    track.frameCount = 640;
    documentState() = DocumentState{};
  }

  static NoteRecord& Note(int32_t track, uint32_t index) { return TrackAt(track)->noteArrays[0].notes[index]; }

  // Appends a group with the items; member notes are pointed at it (the
  // parent of a nested group is the caller's to set).
  static void MakeGroup(int32_t track, int32_t id, const std::vector<uint32_t>& items, int32_t parent = 0)
  {
    TrackRecord& record = *TrackAt(track);
    std::unique_ptr<NoteGroupRecord>* slot = &record.noteGroups;
    while (*slot) slot = &(*slot)->next;
    *slot = std::make_unique<NoteGroupRecord>();
    (*slot)->id = id;
    (*slot)->items = items;
    (*slot)->parent = parent;
    for (const uint32_t item : items) {
      if ((item & kNestedGroupItem) == 0) Note(track, item).groupId = id;
    }
  }

  static std::vector<uint32_t> Items(const NoteList& list)
  {
    return {list.items.begin(), list.items.begin() + list.count};
  }

  static void SetBars(int32_t track, float origin, const std::vector<float>& ends)
  {
    TrackRecord& record = *TrackAt(track);
    record.gridOrigin = origin;
    std::copy(ends.begin(), ends.end(), record.barEnds.get());
    record.barCount = static_cast<int32_t>(ends.size());
  }

  // Bars of equal length from origin 0.
  static void SetRegularBars(int32_t track, int32_t count, float length)
  {
    std::vector<float> ends;
    for (int32_t i = 0; i < count; ++i) ends.push_back(static_cast<float>(i + 1) * length);
    SetBars(track, 0.0f, ends);
  }

  // Gives both tracks this many analysis frames of 8000 Hz 16-bit stereo
  // (250 frames: 2 s), enough to play them.
  static void GiveTracksFrames(int32_t frames = 250)
  {
    for (int32_t t = 0; t < 2; ++t) {
      TrackRecord& record = *TrackAt(t);
      record.waveFormat = {};
      record.waveFormat.sampleRate = 8000;
      record.waveFormat.channels = 2;
      record.waveFormat.bitsPerSample = 16;
      record.frameCount = frames;
      SetAnalysisFrameTiming(t);
    }
  }

  // Makes the RipList hold these entries (with their keys, tracks, paths
  // and RipCuts) and the current entry.
  static void SetRipList(const std::vector<RipListEntrySpec>& specs, int32_t current = -1)
  {
    RipList& list = ripList();
    list.entries.clear();
    for (const RipListEntrySpec& wanted : specs) {
      RipListEntry& entry = list.entries.emplace_back();
      entry.key = wanted.key;
      entry.track = wanted.track;
      Text16Copy(entry.path, kRipPathCapacity, wanted.path.c_str());
      for (const RipCutSpec& cutSpec : wanted.ripCuts) {
        RipCutEntry& ripCut = entry.ripCuts.emplace_back();
        ripCut.key = cutSpec.key;
        ripCut.track = cutSpec.track;
        ripCut.tagMask = cutSpec.tagMask;
      }
    }
    list.current = current;
  }

  static FakeTimeline& timeline()
  {
    static FakeTimeline fake;
    return fake;
  }

  // Installs the recording timeline fake.
  static void InstallTimeline()
  {
    document::PanesHooks& panes = document::panesHooks();
    panes.ClearTimeline = [] { timeline().events.push_back("clear"); };
    panes.PrepareLoopTimelineBars = [](const float* durations, int32_t count) {
      timeline().events.push_back("prepare " + std::to_string(count));
      timeline().barDurations.assign(durations, durations + count);
    };
    panes.AddTimelineRecord = [](int32_t entry, int32_t ripCut, int32_t bar, int32_t slot, float from, float to,
                                 float offset, uint8_t mark) {
      timeline().records.push_back({entry, ripCut, bar, slot, from, to, offset, mark});
    };
    panes.SumTimelineLanes = [] { timeline().events.push_back("sum"); };
    panes.LockTimeline = [] { timeline().events.push_back("lock"); };
    panes.UnlockTimeline = [] { timeline().events.push_back("unlock"); };
  }

  // Puts the view into bar-edit mode (or any other mode).
  static int32_t& viewMode()
  {
    static int32_t mode = 4;
    return mode;
  }

  static void InstallViewMode(int32_t mode)
  {
    viewMode() = mode;
    document::interactionHooks().ViewMode = [] { return viewMode(); };
    document::interactionHooks().SetViewModeValue = [](int32_t value) { viewMode() = value; };
  }
};
