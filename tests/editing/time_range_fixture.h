// The fixture of the time-range operation tests: the note-track fixture's
// two tracks with a frame length, the built-in instrument catalogue, and
// recording fakes for the bar-object notifications and the pitch drag.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "../support/harmonic_record_builder.h"
#include "../support/note_track_fixture.h"
#include "document/interaction_hooks.h"
#include "document/scripting_hooks.h"
#include "notes/instrument_catalogue.h"

// Gives the time-range tests a two-track setting in which the effects of an operation can be read
// back. SetUp replaces three global hooks with fakes that append their arguments to one shared
// call record, and TearDown clears the hooks again. A test adds notes and bars, makes a list with
// Range, runs an operation, then compares the sorted note spans, the bar ends and the recorded
// calls with what it expects.
struct BarObjectCall {
  int32_t a;
  int32_t b;
  int32_t c;
  friend bool operator==(const BarObjectCall&, const BarObjectCall&) = default;
};

struct TimeRangeCalls {
  std::vector<BarObjectCall> shifted;  // (bar index, count, 0)
  std::vector<BarObjectCall> moved;    // (from, to, count)
  std::vector<std::pair<uint32_t, float>> pitchDrags;
};

inline TimeRangeCalls& timeRangeCalls()
{
  // The hook lambdas capture nothing, so they reach the record through this static. It outlives a
  // single test, which is why SetUp has to empty it.
  static TimeRangeCalls calls;
  return calls;
}

using NoteSpan = std::pair<float, float>;

class TimeRangeTest : public NoteTrackTest {
 public:
  static constexpr float kFrame = 0.01f;
  using NoteTrackTest::AddNote;
  using NoteTrackTest::SetBars;
  using NoteTrackTest::SetRegularBars;

 protected:

  void SetUp() override
  {
    NoteTrackTest::SetUp();
    ReadInstrumentList();
    for (int32_t t = 0; t < 2; ++t) TrackAt(t)->secondsPerFrame = kFrame;
    timeRangeCalls() = {};
    document::scriptingHooks().ShiftBarObjects = [](uint32_t, int32_t index, int32_t count) {
      timeRangeCalls().shifted.push_back({index, count, 0});
    };
    document::scriptingHooks().MoveBarObjects = [](uint32_t, int32_t from, int32_t to, int32_t count) {
      timeRangeCalls().moved.push_back({from, to, count});
    };
    // Besides recording the call, the fake adds the semitones to the note's pitch, so a test can
    // check the resulting pitch as well as the request. The harmonic record stays as it was.
    document::interactionHooks().DragNotePitch = [](int32_t track, uint32_t note, bool, bool, bool, bool,
                                                    float semitones, bool, bool, bool, int32_t, int32_t, bool,
                                                    bool) {
      timeRangeCalls().pitchDrags.emplace_back(note, semitones);
      Note(track, note).pitch += semitones;
    };
  }

  void TearDown() override
  {
    document::scriptingHooks() = {};
    document::interactionHooks() = {};
    NoteTrackTest::TearDown();
  }

 public:
  // A list over a time range of a track holding the notes it covers.
  static int32_t Range(int32_t track, float start, float end) { return NoteListFromTimeRange(track, false, start, end); }

  // A note with a steady two-harmonic record of one frame per kFrame.
  static uint32_t AddToneNote(int32_t track, float start, float end, uint16_t instrument = 0)
  {
    const uint32_t index = AddNote(track, start, end);
    // Adding a half before the cast rounds to the nearest frame. A 0.5 s note gives about 50, and
    // a quotient of 49.99 would otherwise be cut to 49.
    const auto frames = static_cast<size_t>((end - start) / kFrame + 0.5f);
    NoteRecord& note = Note(track, index);
    note.analysis = BuildHarmonicRecord(RecordCurves(Steady(frames, 220.0f)).Harmonics(2));
    // Each record takes its own id, so tests can tell a copy from its source by comparing ids.
    note.analysis->noteId = TakeNoteId();
    note.analysis->candidates[0].instrument = instrument;
    note.analysisCount = 1;
    note.unstretchedStart = start;
    note.unstretchedEnd = end;
    return index;
  }

  // Sorting by start, then end, makes the result independent of note indexes, which operations may
  // change. Only the track's note array 0 is read.
  static std::vector<NoteSpan> Spans(int32_t track)
  {
    std::vector<NoteSpan> spans;
    const NoteArray& notes = TrackAt(track)->noteArrays[0];
    for (int32_t n = 0; n < notes.count; ++n) spans.emplace_back(notes.notes[n].start, notes.notes[n].end);
    std::sort(spans.begin(), spans.end());
    return spans;
  }

  static std::vector<float> BarEnds(int32_t track)
  {
    const TrackRecord& record = *TrackAt(track);
    return {record.barEnds.get(), record.barEnds.get() + record.barCount};
  }
};

// Whole-vector comparisons of times within a small tolerance.
inline void ExpectTimes(const std::vector<float>& actual, const std::vector<float>& expected)
{
  // A size mismatch leaves this helper before the loop could index past the shorter vector. The
  // calling test still goes on.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-4) << "at " << i;
}

inline void ExpectSpans(const std::vector<NoteSpan>& actual, const std::vector<NoteSpan>& expected)
{
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_NEAR(actual[i].first, expected[i].first, 1e-4) << "start of " << i;
    EXPECT_NEAR(actual[i].second, expected[i].second, 1e-4) << "end of " << i;
  }
}
