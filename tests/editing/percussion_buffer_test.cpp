// The percussion buffer: notes resynthesised into the buffer and measured
// back out of it, the percussion notes re-derived band by band, and the
// command's undo step, Escape and refusals, on a 44.1 kHz stereo Rip built
// in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../document/undo_fixture.h"
#include "../support/allocation_hook.h"
#include "../support/saved_rip.h"
#include "audio/channel_reading.h"
#include "audio/current_wave_format.h"
#include "audio/engine_activity.h"
#include "document/interaction_hooks.h"
#include "document/note_harmonics.h"
#include "document/note_id_set.h"
#include "document/notes_hooks.h"
#include "document/sine_table.h"
#include "document/track_timing.h"
#include "document/view_hooks.h"
#include "editing/percussion_buffer.h"
#include "engine/band_table.h"
#include "engine/engine_params.h"
#include "platform/key_state.h"
#include "platform/messages.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

std::vector<std::string>& events()
{
  static std::vector<std::string> list;
  return list;
}

float& spanStart()
{
  static float value = -1.0f;
  return value;
}

float& spanEnd()
{
  static float value = -1.0f;
  return value;
}

class HeldEscape : public KeyStateSource {
 public:
  bool IsVirtualKeyDown(int32_t key) const override { return key == kKeyEscape; }
  bool IsFrontProcess() const override { return true; }
};

struct Partial {
  float frequency;
  float amplitude;
};

class PercussionBufferTest : public UndoTest {
 protected:
  void SetUp() override
  {
    UndoTest::SetUp();
    BuildSineTable();
    while (Notes(track_).count > 0) RemoveNote(track_, 0);
    TrackRecord& track = trackStore().records[track_];
    track.waveFormat.sampleRate = 44100;
    track.waveFormat.channels = 2;
    SetAnalysisFrameTiming(track_);
    SetAnalysisBand(track_);
    track.frameCount = 2000;
    ASSERT_TRUE(DeriveEngineParameters(track_));  // the band table
    PcmWaveFormat format;
    format.formatTag = 1;
    format.channels = 2;
    format.sampleRate = 44100;
    format.bitsPerSample = 16;
    format.blockAlign = 4;
    format.byteRate = 176400;
    HoldCurrentWaveFormatCopy(format);
    for (const uint16_t instrument : {uint16_t{0}, uint16_t{19}, uint16_t{20}}) {
      track.instruments[track.instrumentCount++] = {instrument, 0, 0, {}, 6, 0};
    }
    document::notesHooks().FindTrackInstrument = [](uint16_t instrument, int32_t t) -> TrackInstrumentEntry* {
      TrackRecord* record = TrackAt(t);
      if (record == nullptr) return nullptr;
      for (uint16_t i = 0; i < record->instrumentCount; ++i) {
        if (record->instruments[i].instrument == instrument) return &record->instruments[i];
      }
      return nullptr;
    };
    document::audioHooks().ChannelBufferCount = [] {
      return static_cast<int32_t>(ChannelSampleBuffers.channelBufferCount);
    };
    events().clear();
    document::InteractionHooks& view = document::interactionHooks();
    view.ProgressBegin = [](const Text16* text) { events().push_back("begin " + Text16ToUtf8(text)); };
    view.ProgressEnd = [] { events().push_back("end"); };
    view.GetSelectionSpan = [](float& start, float& end, const NoteList*) -> int32_t {
      start = spanStart();
      end = spanEnd();
      return 1;
    };
    document::viewHooks().ClearNoteImageCache = [](int32_t key) {
      events().push_back("clear cache " + std::to_string(key));
    };
    spf_ = track.secondsPerFrame;
  }

  void TearDown() override
  {
    SetKeyStateSource(nullptr);
    RecordingActive = 0;
    percussionBuffer() = PercussionBufferState{};
    ChannelSampleBuffers.channelBufferCount = 1;
    ResetCurrentWaveFormat();
    UndoTest::TearDown();
  }

  float FrameTime(int32_t frame) const { return static_cast<float>(frame * spf_); }

  static NoteRecord& NoteAt(int32_t index) { return Notes(trackStore().current).notes[index]; }

  // An ordinary note from Rip frame `first` over `frames` frames: harmonic h
  // at partials[h]'s steady frequency, layer l at amplitude / 2^l, phases
  // running on from frame to frame.
  uint32_t AddToneNote(int32_t first, int32_t frames, const std::vector<Partial>& partials, int32_t layers = 1,
                       int16_t pan = 0)
  {
    NoteRecord& note = AppendNote(first, frames);
    note.frequency = partials[0].frequency;
    auto record = std::make_unique<HarmonicRecord>();
    uint8_t counts[kMaxHarmonics] = {};
    std::fill_n(counts, partials.size(), static_cast<uint8_t>(layers));
    EXPECT_TRUE(AllocateNoteArrays(*record, frames, static_cast<int32_t>(partials.size()), counts));
    record->harmonicCount = static_cast<uint8_t>(partials.size());
    record->firstFrame = 0;
    record->endFrame = frames;
    std::fill(record->fundamental.begin(), record->fundamental.end(), partials[0].frequency);
    std::fill(record->referenceFundamental.begin(), record->referenceFundamental.end(), partials[0].frequency);
    std::fill(record->pan.begin(), record->pan.end(), pan);
    for (size_t h = 0; h < partials.size(); ++h) {
      record->harmonics[h]->multiple = static_cast<uint8_t>(h + 1);
      for (int32_t l = 0; l < layers; ++l) {
        for (int32_t i = 0; i < frames; ++i) {
          const uint32_t pair = RunningPhases(partials[h].frequency, first + i);
          const int32_t slot = l * frames + i;
          record->harmonics[h]->amplitudes[slot] = static_cast<uint16_t>(partials[h].amplitude / (1 << l));
          record->harmonics[h]->frequencies[slot] = partials[h].frequency;
          record->harmonics[h]->phases[slot] = pair;
        }
      }
    }
    note.analysis = std::move(record);
    return static_cast<uint32_t>(Notes(track_).count - 1);
  }

  // A percussion note of a band over `frames` frames: every bin at `level`.
  uint32_t AddPercussionNote(int32_t first, int32_t frames, uint8_t band, float level, uint16_t instrument = 19)
  {
    NoteRecord& note = AppendNote(first, frames);
    const auto bins = static_cast<int32_t>(FindBand(band)->binCount);
    auto record = std::make_unique<HarmonicRecord>();
    record->flags = kHarmonicPercussion;
    uint8_t counts[kMaxHarmonics] = {};
    std::fill_n(counts, bins, uint8_t{1});
    EXPECT_TRUE(AllocateNoteArrays(*record, frames, bins, counts));
    record->harmonicCount = static_cast<uint8_t>(bins);
    record->firstFrame = 0;
    record->endFrame = frames;
    record->fundamental[0] = record->referenceFundamental[0] = BandBinFrequency(band, 1);
    record->candidates[0].instrument = instrument;
    for (int32_t h = 0; h < bins; ++h) {
      const float frequency = BandBinFrequency(band, h + 1);
      record->harmonics[h]->frequencies[0] = frequency;
      std::fill_n(record->harmonics[h]->amplitudes, frames, static_cast<uint16_t>(level));
      for (int32_t i = 0; i < frames; ++i) record->harmonics[h]->phases[i] = RunningPhases(frequency, first + i);
    }
    note.frequency = record->fundamental[0];
    note.analysis = std::move(record);
    return static_cast<uint32_t>(Notes(track_).count - 1);
  }

  // Both phases of a steady partial at the start of a Rip frame.
  uint32_t RunningPhases(float frequency, int32_t frame) const
  {
    const int32_t frameLength = trackStore().records[track_].frameLength;
    const double phase = std::fmod(kTwoPi * frequency * frame * frameLength / 44100.0, kTwoPi);
    uint32_t pair = 0;
    PackPhasePair(pair, phase, phase);
    return pair;
  }

  static void Select(const std::vector<uint32_t>& notes)
  {
    NoteList& selection = NoteSelection();
    selection.items.resize(std::max(selection.items.size(), notes.size()));
    std::copy(notes.begin(), notes.end(), selection.items.begin());
    selection.count = static_cast<int32_t>(notes.size());
  }

  void SetSpan(int32_t firstFrame, int32_t endFrame)
  {
    spanStart() = FrameTime(firstFrame);
    spanEnd() = FrameTime(endFrame);
  }

  // Sum of squares of one side of the buffer.
  static double BufferEnergy(int32_t side)
  {
    const ChannelSource& source = percussionBuffer().sources[side];
    double sum = 0.0;
    for (int32_t s = 0; s < source.sampleCount; ++s) sum += source.slots[0][s] * source.slots[0][s];
    return sum;
  }

  // The notes of the current track whose record is percussion with the
  // band's first bin as fundamental.
  static std::vector<int32_t> BandNotes(uint8_t band)
  {
    std::vector<int32_t> found;
    const NoteArray& notes = Notes(trackStore().current);
    for (int32_t j = 0; j < notes.count; ++j) {
      const HarmonicRecord* record = notes.notes[j].analysis.get();
      if (record != nullptr && IsPercussionRecord(*record) && record->fundamental[0] == BandBinFrequency(band, 1)) {
        found.push_back(j);
      }
    }
    return found;
  }

  double spf_ = 0.0;

 private:
  NoteRecord& AppendNote(int32_t first, int32_t frames)
  {
    EXPECT_TRUE(WVAddNote(static_cast<uint32_t>(track_), 0));
    NoteArray& notes = Notes(track_);
    NoteRecord& note = notes.notes[notes.count - 1];
    note.start = note.firstStart = note.unstretchedStart = FrameTime(first);
    note.end = note.firstEnd = note.unstretchedEnd = FrameTime(first + frames);
    note.analysisCount = 1;
    return note;
  }
};

TEST_F(PercussionBufferTest, ANoteMovedIntoTheBufferAndOutAgainKeepsItsPartials)
{
  // Right of centre: the left side gets 0.5 of each level, the right 1.5.
  const uint32_t note = AddToneNote(40, 24, {{440.0f, 2000.0f}, {880.0f, 1000.0f}}, 1, 16384);
  ASSERT_TRUE(SetUpPercussionBuffer(true, NoteAt(note).start, NoteAt(note).end));
  EXPECT_EQ(BufferEnergy(1) + BufferEnergy(2), 0.0);

  TransferNoteLayers(static_cast<int32_t>(note), kAllPercussionLayers);
  const HarmonicRecord& record = *NoteAt(note).analysis;
  EXPECT_EQ(record.harmonicCount, 0);  // every layer given up and removed
  const double left = BufferEnergy(1);
  const double right = BufferEnergy(2);
  EXPECT_NEAR(right / left, 9.0, 0.2);

  TransferNoteLayers(static_cast<int32_t>(note), -kAllPercussionLayers);
  ASSERT_EQ(record.harmonicCount, kMaxHarmonics);
  double others = 0.0;
  // Each frame is measured after the frames before it were taken out, so
  // its window sees the frame's rising half alone: about 86% of every level
  // comes back, the rest stays in the buffer.
  for (int32_t f = 4; f < 20; ++f) {
    SCOPED_TRACE(f);
    EXPECT_NEAR(WVGetHarmonicFrequency(&record, 0, f, 0), 440.0f, 3.0f);
    EXPECT_NEAR(WVGetHarmonicLevel(&record, 0, f, 0), 0.86f * 2000.0f, 0.04f * 2000.0f);
    EXPECT_NEAR(WVGetHarmonicFrequency(&record, 1, f, 0), 880.0f, 3.0f);
    EXPECT_NEAR(WVGetHarmonicLevel(&record, 1, f, 0), 0.86f * 1000.0f, 0.04f * 1000.0f);
    for (uint32_t h = 2; h < kMaxHarmonics; ++h) others += WVGetHarmonicLevel(&record, h, f, 0);
  }
  EXPECT_LT(others / 16, 100.0);  // what lies between the partials stays small
  // What was measured out was taken out of the buffer.
  EXPECT_LT(BufferEnergy(1) + BufferEnergy(2), 0.05 * (left + right));
}

TEST_F(PercussionBufferTest, LayersMovedInTopFirstAndOutOnePerHarmonic)
{
  const struct {
    int32_t layers;
    std::vector<int32_t> layerCounts;  // of harmonics 1, 2 and 48 after
    bool bufferSounds;
  } cases[] = {
      {0, {2, 0, 0}, false},
      {1, {1, 0, 0}, true},
      {kAllPercussionLayers, {0, 0, 0}, true},
      {-3, {3, 1, 1}, false},
      {-1, {3, 1, 1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layers);
    while (Notes(track_).count > 0) RemoveNote(track_, 0);
    const uint32_t note = AddToneNote(40, 12, {{440.0f, 2000.0f}}, 2);
    ASSERT_TRUE(SetUpPercussionBuffer(c.layers < 0, NoteAt(note).start, NoteAt(note).end));
    EXPECT_TRUE(TransferNoteLayers(static_cast<int32_t>(note), c.layers));
    const HarmonicRecord& record = *NoteAt(note).analysis;
    const std::vector<int32_t> counts{record.layerCounts[0], record.harmonicCount > 1 ? record.layerCounts[1] : 0,
                                      record.harmonicCount > 47 ? record.layerCounts[47] : 0};
    EXPECT_EQ(counts, c.layerCounts);
    EXPECT_EQ(BufferEnergy(1) > 0.0, c.bufferSounds);
    if (c.layers == 1) {
      EXPECT_EQ(WVGetHarmonicLevel(&record, 0, 5, 0), 2000.0f);  // layer 0 kept whole
    }
  }
}

TEST_F(PercussionBufferTest, PercussionNotesAreMeasuredAgainOnceWhetherSelectedOrNot)
{
  for (const bool selected : {false, true}) {
    SCOPED_TRACE(selected);
    while (Notes(track_).count > 0) RemoveNote(track_, 0);
    const uint32_t drum = AddPercussionNote(30, 30, kFirstBandId, 1000.0f);
    Select(selected ? std::vector<uint32_t>{drum} : std::vector<uint32_t>{});
    SetSpan(40, 50);
    TransferPercussion(kAllPercussionLayers, nullptr);

    const std::vector<int32_t> drums = BandNotes(kFirstBandId);
    ASSERT_EQ(drums.size(), 1u);  // the band's own note, no second one
    const HarmonicRecord& record = *NoteAt(drums[0]).analysis;
    for (int32_t f = 10; f < 20; ++f) {
      EXPECT_NEAR(WVGetHarmonicLevel(&record, 0, f, 0), 1000.0f, 100.0f) << f;
      EXPECT_NEAR(WVGetHarmonicLevel(&record, 5, f, 0), 1000.0f, 100.0f) << f;
    }
  }
}

TEST_F(PercussionBufferTest, NewBandNotesEndAtTheBandsNextNoteAndTakeTheirInstrumentFromTheFirstBin)
{
  const uint8_t second = kFirstBandId + 1;
  AddPercussionNote(50, 20, second, 500.0f);
  SetSpan(40, 60);
  TransferPercussion(kAllPercussionLayers, nullptr);

  // The second band's note made at frame 40 ends where its next note starts.
  const std::vector<int32_t> bounded = BandNotes(second);
  ASSERT_EQ(bounded.size(), 2u);
  EXPECT_FLOAT_EQ(NoteAt(bounded[0]).start, FrameTime(40));
  EXPECT_NEAR(NoteAt(bounded[0]).end, FrameTime(50), 1e-4);

  bool drums = false;
  bool percussion = false;
  for (const AnalysisBand& band : AnalysisBands) {
    if (band.id == 0) break;
    const std::vector<int32_t> made = BandNotes(band.id);
    // One new note per band over the span, made at its first frame.
    ASSERT_EQ(made.size(), band.id == second ? 2u : 1u) << int(band.id);
    const NoteRecord& note = NoteAt(made[0]);
    const uint16_t expected = BandBinFrequency(band.id, 1) > 3000.0f ? 20 : 19;
    EXPECT_EQ(note.analysis->candidates[0].instrument, expected) << int(band.id);
    (expected == 20 ? percussion : drums) = true;
    EXPECT_GT(HarmonicFrameCount(*note.analysis), 0);
  }
  EXPECT_TRUE(drums && percussion);
  // The notes stay in time order.
  const NoteArray& notes = Notes(track_);
  for (int32_t j = 1; j < notes.count; ++j) EXPECT_LE(notes.notes[j - 1].start, notes.notes[j].start);
}

TEST_F(PercussionBufferTest, EscapeDuringTheSetUpLeavesOnlyTheUndoStep)
{
  AddPercussionNote(30, 30, kFirstBandId, 1000.0f);
  Select({AddToneNote(40, 12, {{440.0f, 2000.0f}})});
  const std::vector<NoteFileImage> before = TrackImage(track_);
  SetSpan(40, 52);
  const HeldEscape escape;
  SetKeyStateSource(&escape);
  TransferPercussion(kAllPercussionLayers, nullptr);

  EXPECT_EQ(TrackImage(track_), before);
  EXPECT_TRUE(CanUndo());
  EXPECT_EQ(events(), (std::vector<std::string>{"begin Setting up Percussion Buffer", "end", "clear cache -1"}));
}

TEST_F(PercussionBufferTest, OneUndoTakesBackAWholeTransfer)
{
  AddPercussionNote(30, 30, kFirstBandId, 1000.0f);
  Select({AddToneNote(40, 12, {{440.0f, 2000.0f}}, 2)});
  const std::vector<NoteFileImage> before = TrackImage(track_);
  SetSpan(40, 52);
  TransferPercussion(kAllPercussionLayers, nullptr);
  ASSERT_NE(TrackImage(track_), before);

  Undo(false);
  EXPECT_EQ(TrackImage(track_), before);
}

TEST_F(PercussionBufferTest, NothingChangesWhileTheEngineIsBusyOrTheBufferCannotBeHad)
{
  Select({AddToneNote(40, 12, {{440.0f, 2000.0f}})});
  const std::vector<NoteFileImage> before = TrackImage(track_);
  SetSpan(40, 52);
  RecordingActive = 1;
  TransferPercussion(kAllPercussionLayers, nullptr);
  EXPECT_FALSE(SetUpPercussionBuffer(false, 0.0f, 1.0f));
  EXPECT_TRUE(events().empty());
  EXPECT_FALSE(CanUndo());
  RecordingActive = 0;

  // A span far longer than memory allows: the command ends after its undo
  // step, the notes as they were.
  spanEnd() = 1000.0f;
  {
    const AllocationWatch watch(size_t{64} << 20);
    TransferPercussion(kAllPercussionLayers, nullptr);
  }
  EXPECT_EQ(TrackImage(track_), before);
  EXPECT_EQ(percussionBuffer().sources[1].slots[0], nullptr);
  EXPECT_TRUE(CanUndo());
}

// One note short of the limit, the transfer that deleting two notes into
// the buffer runs needs a new note for each band: it is refused before
// anything moves, without an undo step, and the user is told.
TEST_F(PercussionBufferTest, ATransferWhoseBandNotesWouldPassTheNoteLimitIsRefusedUnchanged)
{
  const uint32_t first = AddToneNote(40, 12, {{440.0f, 2000.0f}});
  const uint32_t second = AddToneNote(40, 12, {{660.0f, 1500.0f}});
  Select({first, second});
  SetSpan(40, 52);
  // Notes without records after the span stand in for the rest of a full
  // Rip; a Rip file leaves them out.
  NoteArray& notes = Notes(track_);
  const int32_t own = notes.count;
  ASSERT_TRUE(WVSetNumNotes(static_cast<uint32_t>(track_), 0, kMaxNotesPerArray - 1));
  for (int32_t j = own; j < notes.count; ++j) notes.notes[j].start = notes.notes[j].end = 100.0f;
  const std::string before = SavedRipBytes(track_);
  const NoteIdSet undoSet = NoteIdSetFromList(false, nullptr);

  TransferPercussion(kAllPercussionLayers, &undoSet);

  EXPECT_EQ(notes.count, kMaxNotesPerArray - 1);
  EXPECT_TRUE(SavesAs(track_, before));
  EXPECT_FALSE(CanUndo());
  Text16 limit[512];
  LoadLocalizedString(nullptr, "ER_WVeditnotelimit", limit, 512);
  EXPECT_EQ(Messages(), std::vector<std::u16string>{limit});
}

TEST_F(PercussionBufferTest, ANewBandNoteWhoseRecordCannotBeMadeIsRemovedAgain)
{
  ASSERT_TRUE(SetUpPercussionBuffer(false, FrameTime(40), FrameTime(50)));
  // The phases of a new note of 48 single-layer harmonics over 10 frames.
  FailNextAllocationOf(kMaxHarmonics * 10 * sizeof(uint32_t));
  ASSERT_TRUE(UpdatePercussionNotes());
  FailNextAllocationOf(0);

  const std::vector<int32_t> first = BandNotes(kFirstBandId);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_FLOAT_EQ(NoteAt(first[0]).start, FrameTime(41));  // frame 40 skipped for the band
  const NoteArray& notes = Notes(track_);
  for (int32_t j = 0; j < notes.count; ++j) {
    ASSERT_NE(notes.notes[j].analysis, nullptr) << j;
    EXPECT_GT(HarmonicFrameCount(*notes.notes[j].analysis), 0) << j;
  }
}

}  // namespace
