// The edit commands and queries that nothing offers: overlaps resolved,
// toggled tracks removed, splits at pitch jumps, the silence trimmed around
// the notes, a track transposed, the two selection commands, and the small
// queries and formulas as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/interaction_hooks.h"
#include "document/harmonic_record.h"
#include "document/note_harmonics.h"
#include "document/note_selection.h"
#include "document/track_timing.h"
#include "editing/interaction_hooks.h"
#include "editing/unused_edit_commands.h"
#include "time_range_fixture.h"

namespace {

// Each test builds a small Rip by hand, runs one command or query, and compares the note spans,
// harmonic records, messages or returned values with worked numbers. The fixture puts plain
// functions in place of the view, audio and document hooks, so that a command's outside calls
// either act on the track store or are written to one shared log. SetUp clears that log and
// installs the hooks before the test body runs, and TearDown empties the editing and audio hooks
// again.
struct CommandLog {
  std::vector<std::string> begun;
  std::vector<int32_t> progress;
  float endMarker = -1.0f;
};

// One static log, because the hook lambdas capture nothing and need a place to write to that the
// tests can also read. It outlives a single test, so SetUp has to clear it.
CommandLog& Log()
{
  static CommandLog log;
  return log;
}

// Track 0 is a Rip of 5 s (500 frames of 0.01 s); the view's bar search
// reads the current Rip's bars.
class UnusedEditTest : public TimeRangeTest {
 protected:
  void SetUp() override
  {
    TimeRangeTest::SetUp();
    // This also puts endMarker back to -1, the value that stands for no stored marker.
    Log() = {};
    TrackAt(0)->frameCount = 500;
    editing::InteractionHooks& view = editing::interactionHooks();
    view.SwitchToRip = [](int32_t track, bool) {
      trackStore().current = track;
      return true;
    };
    // The caption is logged before the selection is looked at, so a refused operation leaves its
    // caption too. With nothing selected the hook returns false.
    view.BeginNoteOperation = [](const char* caption, bool, bool, bool) {
      Log().begun.emplace_back(caption);
      return NoteSelection().count > 0;
    };
    view.StoredEndMarker = [] { return Log().endMarker; };
    document::interactionHooks().ProgressUpdate = [](int32_t percent) { Log().progress.push_back(percent); };
    // Returns the 1-based number of the bar around the time and the lines on both sides of it.
    // With bar ends at 1, 2, 3 and 4 s, 2.1 s gives bar 3 between 2 and 3. The 0.001 s margin puts
    // a time on a bar line, or just short of it, into the bar that starts there.
    audio::interactionHooks().FindBarAtTime = [](float time, float& before, float& after) -> int32_t {
      const TrackRecord& track = *TrackAt(-1);
      before = track.gridOrigin;
      for (int32_t i = 0; i < track.barCount; ++i) {
        if (track.barEnds[i] > time + 0.001f) {
          after = track.barEnds[i];
          return i + 1;
        }
        before = track.barEnds[i];
      }
      // Past the last bar, or with no bars at all, both lines are -1 and the result is the bar
      // count, which is 0 without bars.
      before = after = -1.0f;
      return track.barCount;
    };
  }

  void TearDown() override
  {
    editing::interactionHooks() = {};
    audio::interactionHooks() = {};
    TimeRangeTest::TearDown();
  }

  // A note of track 0 at start with one frame per pitch value.
  static uint32_t AddCurveNote(float start, const std::vector<float>& pitch)
  {
    // The end follows from the number of pitch values, so the note's length and its analysis
    // frames agree: 50 values give a note of 0.5 s.
    const uint32_t index = AddNote(0, start, start + static_cast<float>(pitch.size()) * kFrame);
    NoteRecord& note = Note(0, index);
    note.analysis = BuildHarmonicRecord(RecordCurves(pitch).Harmonics(2));
    note.analysis->noteId = TakeNoteId();
    note.analysisCount = 1;
    note.frequency = pitch.front();
    return index;
  }

  static void Select(const std::vector<uint32_t>& notes)
  {
    // The notes are toggled, not set, so the selection has to be empty before the loop.
    ClearSelection(true);
    for (const uint32_t note : notes) ToggleNoteSelection(note);
  }
};

TEST_F(UnusedEditTest, OverlapsGiveWayToTheLongerNote)
{
  struct Case {
    std::string name;
    std::vector<NoteSpan> before;
    std::vector<NoteSpan> after;
  };
  // Length decides which note gives way. In the first case 4 s stand against 1 s, so the later
  // note's start moves from 3.5 to 4.0; in the second 1 s stands against 2.5 s, so the earlier
  // note's end moves from 1.0 to 0.5.
  const std::vector<Case> cases = {
      {"a short note starting inside a long one starts at its end", {{0.0f, 4.0f}, {3.5f, 4.5f}},
       {{0.0f, 4.0f}, {4.0f, 4.5f}}},
      {"a short note overlapped by a longer later one ends at its start", {{0.0f, 1.0f}, {0.5f, 3.0f}},
       {{0.0f, 0.5f}, {0.5f, 3.0f}}},
      {"a short note inside a long one is left whole", {{0.0f, 4.0f}, {1.0f, 2.0f}}, {{0.0f, 4.0f}, {1.0f, 2.0f}}},
      {"notes that only touch stay", {{0.0f, 1.0f}, {1.0f, 1.2f}}, {{0.0f, 1.0f}, {1.0f, 1.2f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WVSetNumNotes(0, 0, 0);
    for (const NoteSpan& span : c.before) AddNote(0, span.first, span.second);
    ResolveNoteOverlaps();
    ExpectSpans(Spans(0), c.after);
    // The first pair of times has to follow a trimmed start or end. Both notes remain in each
    // case, hence the fixed count of two.
    for (uint32_t n = 0; n < 2; ++n) {
      EXPECT_EQ(Note(0, n).firstStart, Note(0, n).start);
      EXPECT_EQ(Note(0, n).firstEnd, Note(0, n).end);
    }
  }
}

TEST_F(UnusedEditTest, ToggledTracksGoWhileAnotherIsLeft)
{
  AppendTracks(1);
  AddNote(1, 7.0f, 7.5f);
  trackStore().current = 1;
  RemoveToggledTracks();
  EXPECT_EQ(trackStore().count, 3) << "nothing toggled, nothing removed";

  // Removing tracks 0 and 2 slides track 1 down to index 0, so the current index must change from
  // 1 to 0 to stay on the same Rip. The note at 7.0 s shows which track survived.
  trackStore().marks[0] = 1;
  trackStore().marks[2] = 1;
  RemoveToggledTracks();
  ASSERT_EQ(trackStore().count, 1);
  EXPECT_EQ(trackStore().current, 0) << "the current Rip stays on its track";
  EXPECT_EQ(Note(0, 0).start, 7.0f);

  AppendTracks(1);
  trackStore().marks[0] = 1;
  trackStore().marks[1] = 1;
  RemoveToggledTracks();
  EXPECT_EQ(trackStore().count, 1) << "the last track stays";
}

TEST_F(UnusedEditTest, SplitsAtAOneSemitoneStepOnly)
{
  // 233.0819 Hz is one semitone above 220 Hz, while the second note rises by only about half a
  // semitone and stays below the threshold. The split falls at 1.0 + 49 x 0.01 = 1.49 s.
  const uint32_t stepped = AddCurveNote(1.0f, Then(Steady(50, 220.0f), Steady(50, 233.0819f)));
  AddCurveNote(3.0f, Then(Steady(50, 220.0f), Steady(50, 226.4539f)));
  ASSERT_EQ(stepped, 0u);
  SplitAtPitchJumps();
  // The jump is found at the window whose level-weighted pitch first passes
  // 0.75 semitone; the largest frame-to-frame change around it is 49 -> 50.
  ExpectSpans(Spans(0), {{1.0f, 1.49f}, {1.49f, 2.0f}, {3.0f, 4.0f}});
}

TEST_F(UnusedEditTest, TrimRemovesTheTimeAroundTheShownNotes)
{
  AddNote(0, 1.0f, 1.5f);
  AddNote(0, 2.0f, 3.0f);
  Select({0});
  TrimSilenceAroundNotes();
  // The second before the first note goes, so both notes move 1 s earlier while the 0.5 s gap
  // between them stays. The Rip then ends with the last note: 3.0 - 1.0 = 2 s, or 200 frames.
  ExpectSpans(Spans(0), {{0.0f, 0.5f}, {1.0f, 2.0f}});
  EXPECT_EQ(TrackAt(0)->frameCount, 200);
  EXPECT_EQ(NoteSelection().count, 0);
  EXPECT_EQ(NoteSelection().start, -1.0f);
  EXPECT_TRUE(Messages().empty());

  // Without notes there is no range to trim to: the command gives a message and the frame count
  // stays as the first trim left it.
  WVSetNumNotes(0, 0, 0);
  TrimSilenceAroundNotes();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find(u"no notes"), std::u16string::npos);
  EXPECT_EQ(TrackAt(0)->frameCount, 200);
}

TEST_F(UnusedEditTest, TransposeMovesNotesWithinTheBandAndComesBack)
{
  const uint32_t inBand = AddCurveNote(0.0f, Steady(4, 220.0f));
  Note(0, inBand).analysis->inharmonicity = 0.3f;
  const uint32_t tooHigh = AddCurveNote(1.0f, Steady(4, 2200.0f));
  document::interactionHooks().DragNotePitch = [](int32_t, uint32_t note, bool, bool, bool, bool, float semitones,
                                                  bool, bool, bool, int32_t, int32_t, bool, bool) {
    timeRangeCalls().pitchDrags.emplace_back(note, semitones);
    // Moving the current track here gives the last check its meaning: the command has to return to
    // track 0 after the drag has switched away.
    trackStore().current = 1;  // the view's drag shows the note's Rip
  };
  TransposeTrackNotes(0, 2);
  // Two semitones up: 220 x 2^(2/12) = 246.94 Hz, and MIDI 57 becomes 59.
  EXPECT_NEAR(Note(0, inBand).frequency, 246.9417f, 1e-3);
  EXPECT_FLOAT_EQ(Note(0, inBand).pitch, 59.0f);
  EXPECT_EQ(Note(0, inBand).analysis->inharmonicity, 0.0f);
  EXPECT_EQ(Note(0, tooHigh).frequency, 2200.0f) << "MIDI 97 + 2 lies above the band";
  EXPECT_EQ(timeRangeCalls().pitchDrags, (std::vector<std::pair<uint32_t, float>>{{inBand, 2.0f}}));
  // Progress counts the skipped note too: two notes give 50 and 100, though just one was dragged.
  EXPECT_EQ(Log().progress, (std::vector<int32_t>{50, 100}));
  EXPECT_EQ(trackStore().current, 0);
}

TEST_F(UnusedEditTest, SelectionCommandsRunInTheNoteOperationFrame)
{
  const uint32_t a = AddCurveNote(0.0f, Steady(2, 220.0f));
  const uint32_t b = AddCurveNote(1.0f, Steady(2, 220.0f));
  Note(0, a).renderWord = Note(0, b).renderWord = 10000;
  Select({a, b});
  SetVolumePercentCommand(50.0);
  EXPECT_EQ(Note(0, a).renderWord, 10361u);
  EXPECT_EQ(Note(0, b).renderWord, 10361u);

  // The note has two frames from 1.0 s, so it ends at 1.02 s; the command must pull the longer
  // first end back to that.
  Note(0, b).firstEnd = 1.5f;  // the first pair longer than the note
  AdjustTimingCommand();
  EXPECT_FLOAT_EQ(Note(0, b).firstEnd, 1.02f);
  EXPECT_FLOAT_EQ(Note(0, b).end, 1.02f);
  EXPECT_EQ(Log().begun, (std::vector<std::string>{"MGS_adjustingvolume", "MGS_adjustingtiming"}));
  // Two commands over two selected notes each, so the pair 50, 100 appears twice.
  EXPECT_EQ(Log().progress, (std::vector<int32_t>{50, 100, 50, 100}));
}

TEST_F(UnusedEditTest, PaddingFillsTheMissingFramesQuietly)
{
  struct Case {
    float end;
    int32_t frames;
  };
  // 30 frames cover 0.3 s: trunc((length - 0.3) / 0.01 + 30 + 1).
  for (const Case c : {Case{0.505f, 51}, Case{0.3005f, 30}}) {
    SCOPED_TRACE(c.end);
    const uint32_t note = AddCurveNote(0.0f, Steady(30, 220.0f));
    Note(0, note).end = c.end;
    // Differs from the 220 Hz curve on purpose: the added frames must take the note's own
    // frequency, not repeat the last curve value. The pan of 500 likewise tells old frames from
    // added ones, which get 0.
    Note(0, note).frequency = 300.0f;
    Note(0, note).analysis->pan.assign(30, 500);
    PadNoteRowsToLength(note);
    const HarmonicRecord& record = *Note(0, note).analysis;
    ASSERT_EQ(HarmonicFrameCount(record), c.frames);
    EXPECT_EQ(record.fundamental[29], 220.0f);
    EXPECT_EQ(WVGetHarmonicLevel(&record, 0, 29, -1), 1000.0f);
    for (int32_t frame = 30; frame < c.frames; ++frame) {
      EXPECT_EQ(record.fundamental[static_cast<size_t>(frame)], 300.0f);
      EXPECT_EQ(record.referenceFundamental[static_cast<size_t>(frame)], 300.0f);
      EXPECT_EQ(record.pan[static_cast<size_t>(frame)], 0);
      for (uint32_t h = 0; h < 2; ++h) {
        EXPECT_EQ(WVGetHarmonicLevel(&record, h, frame, -1), 0.0f);
        EXPECT_EQ(GetHarmonicPhasePair(&record, static_cast<int32_t>(h), frame, 0), 0xffffu);
      }
    }
  }
}

TEST_F(UnusedEditTest, NotesAroundBarLines)
{
  SetRegularBars(0, 4, 1.0f);
  AddInstrument(0, 5, 0x2);
  AddNote(0, 0.2f, 0.8f);
  AddNote(0, 0.9f, 1.5f);
  AddNote(0, 2.1f, 2.5f);
  AddNote(0, 3.0f, 3.8f);
  struct Case {
    std::string name;
    int32_t (*query)(uint32_t, float&);
    uint32_t note;
    int32_t found;
    float time;
  };
  const std::vector<Case> withBars = {
      {"next: first shown note from the bar line after the end", NextNoteAfterBar, 0, 2, 2.1f},
      {"next: none after the last", NextNoteAfterBar, 3, 3, -1.0f},
      {"previous: ends before the bar line before the start", PreviousNoteBeforeBar, 2, 1, 2.0f},
      {"previous: none ends before the grid origin", PreviousNoteBeforeBar, 1, 0, 0.0f},
  };
  for (const Case& c : withBars) {
    SCOPED_TRACE(c.name);
    // A value none of the cases expects, so a query that leaves the time unwritten fails.
    float time = 99.0f;
    EXPECT_EQ(c.query(c.note, time), c.found);
    EXPECT_FLOAT_EQ(time, c.time);
  }

  Note(0, 1).analysis = std::make_unique<HarmonicRecord>();  // note 1 of a muted instrument
  Note(0, 1).analysis->candidates[0].instrument = 5;
  Note(0, 1).analysisCount = 1;
  float time = 0.0f;
  EXPECT_EQ(PreviousNoteBeforeBar(2, time), 0) << "the muted note is passed over";

  TrackAt(0)->barCount = 0;
  // Note 1 is still muted here, so the next shown note after 0 is 2.
  EXPECT_EQ(NextNoteAfterBar(0, time), 2) << "without bar lines: the next shown note";
  EXPECT_EQ(time, 0.0f);
  EXPECT_EQ(PreviousNoteBeforeBar(2, time), 0);
  EXPECT_EQ(PreviousNoteBeforeBar(0, time), 0);
}

TEST_F(UnusedEditTest, PlaybackEnd)
{
  SetRegularBars(1, 6, 1.0f);
  struct Case {
    std::string name;
    float rangeEnd;  // -1: no time range selected
    float marker;
    float end;
  };
  // Each case takes away the source that decided the one before: the range end wins over the
  // marker, and the marker over the bars.
  const std::vector<Case> cases = {
      {"the edit end before the Rip's end", 2.0f, 3.5f, 2.0f},
      {"the stored marker", -1.0f, 3.5f, 3.5f},
      {"the longest track's bar count", -1.0f, -1.0f, 6.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    selectionModes().timeRange = c.rangeEnd >= 0.0f ? 1 : 0;
    NoteSelection().start = c.rangeEnd >= 0.0f ? 1.0f : -1.0f;
    NoteSelection().end = c.rangeEnd;
    Log().endMarker = c.marker;
    EXPECT_FLOAT_EQ(PlaybackEndTime(), c.end);
  }
  selectionModes() = {};
}

TEST_F(UnusedEditTest, TrackQueries)
{
  AppendTracks(1);
  TrackAt(0)->savedSelectionKey = 7;
  TrackAt(1)->savedSelectionKey = 0xffff;
  TrackAt(2)->savedSelectionKey = 0;
  // Key 0 finds track 1, whose saved key is 0xffff, before track 2, whose key is 0: the two values
  // count as the same key and the lowest track wins. A key no track holds gives -1.
  for (const auto& [key, track] : std::vector<std::pair<int32_t, int32_t>>{{7, 0}, {0, 1}, {0xffff, 1}, {9, -1}}) {
    EXPECT_EQ(FindTrackBySelectionKey(key), track) << "key " << key;
  }

  EXPECT_EQ(FirstToggledTrack(), -1);
  // Track 2 is marked first to show that the lowest index is returned, not the earliest mark.
  trackStore().marks[2] = 1;
  trackStore().marks[1] = 1;
  EXPECT_EQ(FirstToggledTrack(), 1);

  for (int32_t t = 0; t < 3; ++t) TrackAt(t)->flags &= static_cast<uint8_t>(~kTrackNew);
  TrackAt(0)->flags |= kTrackNew;
  // A track counts as unmarked while its kTrackNew flag is clear; the toggle marks set above play
  // no part.
  EXPECT_EQ(FirstUnmarkedTrack(), 1);
  for (int32_t t = 1; t < 3; ++t) TrackAt(t)->flags |= kTrackNew;
  EXPECT_EQ(FirstUnmarkedTrack(), -1);

  InstallViewMode(4);
  EXPECT_TRUE(IsMoveResizeMode());
  InstallViewMode(512);
  EXPECT_FALSE(IsMoveResizeMode());
}

TEST_F(UnusedEditTest, TimingFormulas)
{
  // A quarter of the way through, a quarter of the 50 % applies: 10 x (1 + 0.5 x 1/4) = 11.25.
  EXPECT_DOUBLE_EQ(TimingRamp(1.0, 4.0, 10.0, 50.0), 11.25);
  EXPECT_NEAR(TimingFramePercent(50.0), 0.005, 1e-9);
  EXPECT_DOUBLE_EQ(TimingScaled(10.0, 50.0), 15.0);
  EXPECT_DOUBLE_EQ(TimingScaled(10.0, -100.0), 0.0);
  // The peaked form reaches the full change halfway, 20 at time 2 of 4, and has equal values at
  // equal distances from the middle, as times 1 and 3 show.
  EXPECT_NEAR(TimingPeaked(1.0, 4.0, 10.0, 100.0), 10.0 * std::sqrt(2.0), 1e-12);
  EXPECT_DOUBLE_EQ(TimingPeaked(2.0, 4.0, 10.0, 100.0), 20.0);
  EXPECT_DOUBLE_EQ(TimingPeaked(3.0, 4.0, 10.0, 100.0), TimingPeaked(1.0, 4.0, 10.0, 100.0));
  // Time is taken relative to the duration, so a duration of zero has to return the value
  // unchanged.
  EXPECT_DOUBLE_EQ(TimingRamp(1.0, 0.0, 10.0, 50.0), 10.0) << "no duration, no change";
  EXPECT_DOUBLE_EQ(TimingPeaked(1.0, 0.0, 10.0, 50.0), 10.0);
}

}  // namespace
