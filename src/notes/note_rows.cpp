/*
 * Reads, measures, fills and merges the harmonic data of a note, held in one HarmonicRecord that
 * its valid rows share. The row accessors turn a frame of the Rip into an index counted from the
 * note's start, then hand record and index to the shared harmonic functions. The measures work on
 * the record and fall back to fixed or cached values when there is none; UpdateNoteRowSummary
 * writes them back into the note, where the cached readers and CreateNoteRowHarmonics pick them
 * up. Creating a record discards the old contents, while inserting widens the target first and
 * then copies frame by frame. Changes to a record do not refresh the note's cached values by
 * themselves.
 */
#include "notes/note_rows.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "document/editing_hooks.h"
#include "document/harmonic_record.h"
#include "document/note_accessors.h"
#include "document/note_harmonics.h"
#include "document/note_record.h"
#include "document/pitch_conversions.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "notes/note_measures.h"
#include "notes/track_instruments.h"

// Owned here and null while there is no backup; FreeNoteBackupHarmonics empties it.
std::unique_ptr<HarmonicRecord> PitchEditBackup;

namespace {


// Each row below analysisCount gives the same record, so a write through one row shows in the
// others. Null for a row out of range, which callers must expect.
HarmonicRecord* RowRecord(const NoteRecord& note, int32_t row)
{
  return row >= 0 && row < note.analysisCount ? note.analysis.get() : nullptr;
}

// The value truncated, limited to the int32 range (NaN gives 0).
int32_t TruncateToInt32(double value)
{
  // std::clamp lets NaN through and converting NaN to an integer is undefined, so it is caught
  // first.
  if (std::isnan(value)) return 0;
  // Limited before the cast, because converting an out-of-range double is undefined: 3e9 becomes
  // 2147483647.
  return static_cast<int32_t>(std::clamp(std::trunc(value), static_cast<double>(std::numeric_limits<int32_t>::min()),
                                         static_cast<double>(std::numeric_limits<int32_t>::max())));
}

// trunc(value + 0.5), limited to the int32 range.
int32_t RoundToFrame(double value) { return TruncateToInt32(value + 0.5); }

// The nearest frame also below 0, where trunc(value + 0.5) would move
// -5 to -4.
int32_t NearestFrame(double value) { return TruncateToInt32(std::floor(value + 0.5)); }

// The low byte of a cached note number rounded to a whole semitone; 0 for
// a value that is not a number.
uint8_t RoundedPitchByte(float pitch)
{
  // Infinity is caught here too; the int32 limit followed by the mask would otherwise turn it into
  // 255.
  if (!std::isfinite(pitch)) return 0;
  // The mask wraps instead of limiting: 68.6 gives 69, but 300 gives 44.
  return static_cast<uint8_t>(RoundToFrame(pitch) & 0xff);
}

// Empties a record for reuse: its arrays are freed and every field is back
// to a fresh record's.
void EmptyRecord(HarmonicRecord& record)
{
  FreeHarmonicArrays(record);
  record.firstFrame = 0;
  record.endFrame = 0;
  std::fill(std::begin(record.candidates), std::end(record.candidates), InstrumentCandidate{});
  record.harmonicCount = 0;
  std::fill(std::begin(record.layerCounts), std::end(record.layerCounts), uint8_t{0});
  record.inharmonicity = 0.0f;
  record.flags = 0;
  record.analysisSetId = 0;
  record.noteId = 0;
  std::fill(std::begin(record.adjustments), std::end(record.adjustments), NoteAdjustment{});
  record.adjustmentCount = 0;
}

// Where a frame's values sit in a record's arrays.
struct FrameSlot {
  int32_t frame;  // index from the record's first frame
  int32_t frames;
  bool percussion;

  // Takes the frame count and the percussion state once, so a slot must be built after any resize
  // of its record. Layers lie one after the other: with 100 frames, frame 5 of layer 2 is value
  // slot 205.
  FrameSlot(const HarmonicRecord& record, int32_t index)
      : frame(index), frames(HarmonicFrameCount(record)), percussion(IsPercussionRecord(record))
  {
  }
  size_t Frame() const { return static_cast<size_t>(frame); }
  // A percussion record keeps a single fundamental, so each of its frames maps to slot 0.
  size_t FundamentalSlot() const { return percussion ? 0 : Frame(); }
  size_t ValueSlot(int32_t layer) const { return static_cast<size_t>(layer) * static_cast<size_t>(frames) + Frame(); }
  // Percussion keeps one frequency per layer instead of one per frame.
  size_t FrequencySlot(int32_t layer) const { return percussion ? static_cast<size_t>(layer) : ValueSlot(layer); }
};

// A slot beyond the array reads as 0, so records with short or empty arrays need no check by the
// caller.
float ValueAt(const std::vector<float>& values, size_t slot) { return slot < values.size() ? values[slot] : 0.0f; }

// A write beyond the array is dropped; the array never grows here.
void StoreAt(std::vector<float>& values, size_t slot, float value)
{
  if (slot < values.size()) values[slot] = value;
}

// Copies frame `from` of b into frame `to` of a: fundamentals, pan and every
// harmonic b has, over a's layers (what b lacks becomes silence).
void CopyFrame(HarmonicRecord& a, const FrameSlot& to, const HarmonicRecord& b, const FrameSlot& from)
{
  // Each side uses its own slot, since the two records may differ in frame count and in percussion
  // layout.
  StoreAt(a.fundamental, to.FundamentalSlot(), ValueAt(b.fundamental, from.FundamentalSlot()));
  StoreAt(a.referenceFundamental, to.FundamentalSlot(), ValueAt(b.referenceFundamental, from.FundamentalSlot()));
  if (to.Frame() < a.pan.size()) a.pan[to.Frame()] = from.Frame() < b.pan.size() ? b.pan[from.Frame()] : int16_t{0};
  // Harmonics that a has beyond b's count keep their values in this frame.
  for (int32_t h = 0; h < b.harmonicCount && h < a.harmonicCount; ++h) {
    HarmonicLayers* target = a.harmonics[h];
    const HarmonicLayers* source = b.harmonics[h];
    if (target == nullptr) continue;
    for (int32_t l = 0; l < a.layerCounts[h]; ++l) {
      const bool present = source != nullptr && l < b.layerCounts[h];
      target->amplitudes[to.ValueSlot(l)] = present ? source->amplitudes[from.ValueSlot(l)] : uint16_t{0};
      // Phases and frequencies are optional blocks: they are written only where a has them, with a
      // neutral value where b does not.
      if (target->phases != nullptr) {
        target->phases[to.ValueSlot(l)] =
            present && source->phases != nullptr ? source->phases[from.ValueSlot(l)] : kNoPhasePair;
      }
      if (target->frequencies != nullptr) {
        target->frequencies[to.FrequencySlot(l)] =
            present && source->frequencies != nullptr ? source->frequencies[from.FrequencySlot(l)] : 0.0f;
      }
    }
  }
}

// Clears frame `to` of a over its first `harmonics` harmonics:
// fundamentals, pan, amplitudes and frequencies 0, phases "none".
void ClearFrame(HarmonicRecord& a, const FrameSlot& to, int32_t harmonics)
{
  StoreAt(a.fundamental, to.FundamentalSlot(), 0.0f);
  StoreAt(a.referenceFundamental, to.FundamentalSlot(), 0.0f);
  if (to.Frame() < a.pan.size()) a.pan[to.Frame()] = 0;
  for (int32_t h = 0; h < harmonics && h < a.harmonicCount; ++h) {
    HarmonicLayers* target = a.harmonics[h];
    if (target == nullptr) continue;
    for (int32_t l = 0; l < a.layerCounts[h]; ++l) {
      target->amplitudes[to.ValueSlot(l)] = 0;
      // Silence needs the "no phase" marker here, not 0 as for the amplitudes.
      if (target->phases != nullptr) target->phases[to.ValueSlot(l)] = kNoPhasePair;
      if (target->frequencies != nullptr) target->frequencies[to.FrequencySlot(l)] = 0.0f;
    }
  }
}

// Gives a b's harmonic count: a's blocks are reshaped first, so that the
// copy has room. a's harmonics keep their multiples and layers; the new ones
// take b's.
bool WidenToHarmonicsOf(HarmonicRecord& a, const HarmonicRecord& b)
{
  // Kept from before the resize, because it marks where a's own harmonics end and those taken from
  // b begin.
  const int32_t oldCount = a.harmonicCount;
  // Only widens; a record with as many harmonics or more is left as it is.
  if (b.harmonicCount <= oldCount) return true;
  uint8_t multiples[kMaxHarmonics] = {};
  for (int32_t h = 0; h < b.harmonicCount; ++h) {
    const HarmonicRecord& owner = h < oldCount ? a : b;
    // Collected before the blocks are reshaped and written back afterwards. With 4 harmonics in a
    // and 6 in b, entries 0 to 3 come from a, 4 and 5 from b; a missing block counts as multiple h
    // + 1.
    multiples[h] = owner.harmonics[h] != nullptr ? owner.harmonics[h]->multiple : static_cast<uint8_t>(h + 1);
  }
  uint8_t layers[kMaxHarmonics] = {};
  std::copy(a.layerCounts, a.layerCounts + kMaxHarmonics, layers);
  std::copy(b.layerCounts + oldCount, b.layerCounts + b.harmonicCount, layers + oldCount);
  if (!ResizeNote(a, -1, b.harmonicCount, layers, 0.0)) return false;
  for (int32_t h = 0; h < a.harmonicCount; ++h) a.harmonics[h]->multiple = multiples[h];
  return true;
}

// The range is cut to the record's frames, so callers may pass a negative start or an end past the
// last frame; an empty range gives 0.
double LevelOverFrames(const HarmonicRecord& record, int32_t from, int32_t to)
{
  double level = 0.0;
  for (int32_t i = std::max(from, 0); i < std::min(to, HarmonicFrameCount(record)); ++i) {
    level += SumNoteAmplitudes(&record, record.firstFrame + i, -1, 0, 0, nullptr);
  }
  return level;
}

}  // namespace

// --- Row accessors ---------------------------------------------------------

HarmonicRecord* NoteRowRecordAtFrame(const NoteRecord& note, int32_t row, int32_t frame, int32_t& index)
{
  HarmonicRecord* record = RowRecord(note, row);
  // The index is not limited to the record and may be negative. A note starting at frame 200 gives
  // 15 for frame 215; the stretch ratio plays no part.
  index = record != nullptr ? frame - SecondsToFrame(-1, note.start) : 0;
  return record;
}

float NoteRowPitchAtFrame(const NoteRecord& note, int32_t row, int32_t frame)
{
  int32_t index = 0;
  const HarmonicRecord* record = NoteRowRecordAtFrame(note, row, frame, index);
  return NoteFrequencyAtFrame(record, index);
}

float NoteRowHarmonicLevelAtFrame(const NoteRecord& note, int32_t row, uint32_t harmonic, int32_t frame)
{
  int32_t index = 0;
  const HarmonicRecord* record = NoteRowRecordAtFrame(note, row, frame, index);
  return WVGetHarmonicLevel(record, harmonic, index, -1);
}

float NoteRowHarmonicFrequencyAtFrame(const NoteRecord& note, int32_t row, uint32_t harmonic, int32_t frame)
{
  int32_t index = 0;
  const HarmonicRecord* record = NoteRowRecordAtFrame(note, row, frame, index);
  return WVGetHarmonicFrequency(record, harmonic, index, -1);
}

float NoteRowLevelSum(const NoteRecord& note, int32_t row, int32_t frame, int32_t layer, int32_t firstHarmonic,
                      int32_t endHarmonic, float* perHarmonic)
{
  int32_t index = 0;
  const HarmonicRecord* record = NoteRowRecordAtFrame(note, row, frame, index);
  return SumNoteAmplitudes(record, index, layer, firstHarmonic, endHarmonic, perHarmonic);
}

// Changes the record only; the note's cached frequency and pitch stay until UpdateNoteRowSummary
// runs for row 0.
void SetNoteRowPitchAtFrame(NoteRecord& note, int32_t row, int32_t frame, bool moveHarmonics, float frequency)
{
  int32_t index = 0;
  HarmonicRecord* record = NoteRowRecordAtFrame(note, row, frame, index);
  WVSetNotePitchAtFrame(record, index, moveHarmonics, frequency);
}

float SetNoteRowHarmonicFrequency(NoteRecord& note, int32_t row, uint32_t harmonic, int32_t frame, float frequency)
{
  int32_t index = 0;
  HarmonicRecord* record = NoteRowRecordAtFrame(note, row, frame, index);
  return WVSetHarmonicFrequency(record, harmonic, index, -1, frequency);
}

void SetNoteRowHarmonicLevel(NoteRecord& note, int32_t row, int32_t harmonic, int32_t frame, float level)
{
  int32_t index = 0;
  HarmonicRecord* record = NoteRowRecordAtFrame(note, row, frame, index);
  // Checked here because layerCounts is read directly below, whereas the other accessors pass a
  // null record on.
  if (record == nullptr || harmonic < 0 || harmonic >= kMaxHarmonics) return;
  // Every layer receives the full level, not a share of it.
  for (int32_t layer = 0; layer < record->layerCounts[harmonic]; ++layer) {
    WVSetNoteAmplitude(record, harmonic, index, layer, level);
  }
}

// Multiplies the pitch of one frame and moves its harmonics along. False means the record was left
// unchanged. A factor of exactly 1 succeeds without looking at the record, even a null one.
bool ScalePitchAtFrame(HarmonicRecord* record, int32_t frame, double factor)
{
  if (factor == 1.0) return true;
  const double frequency = NoteFrequencyAtFrame(record, frame);
  // A frequency of 0 means there is no pitch to scale.
  if (frequency == 0.0) return false;
  const double scaled = frequency * factor;
  // Both limits are allowed. Written as a negated range test so that a NaN result is refused as
  // well.
  if (!(scaled >= AnalysisTiming.lowestNoteFrequency && scaled <= AnalysisTiming.highestNoteFrequency)) return false;
  WVSetNotePitchAtFrame(record, frame, true, static_cast<float>(scaled));
  return true;
}

// --- Note measures -----------------------------------------------------------

float NoteLevel(NoteRecord& note, int32_t firstFrame, int32_t endFrame, const uint8_t* harmonicMask)
{
  HarmonicRecord* record = RowRecord(note, 0);
  // Without a record the level reads 255.
  return record != nullptr ? MeasureNoteLevel(record, firstFrame, endFrame, harmonicMask) : 255.0f;
}

float NotePitch(const NoteRecord& note, int32_t firstFrame, int32_t endFrame)
{
  const HarmonicRecord* record = RowRecord(note, 0);
  // Without a record the note's cached frequency stands in, so UpdateNoteRowSummary leaves that
  // frequency as it was.
  return record != nullptr ? MeasureNotePitch(record, 1, firstFrame, endFrame, false) : note.frequency;
}

int16_t NotePanning(const NoteRecord& note, int32_t firstFrame, int32_t endFrame)
{
  const HarmonicRecord* record = RowRecord(note, 0);
  return record != nullptr ? MeanNotePan(record, firstFrame, endFrame) : int16_t{0};
}

// The measures cover the whole note and do not depend on row; row only decides whether they are
// stored, which happens for row 0 alone.
NoteRowSummary UpdateNoteRowSummary(NoteRecord& note, int32_t row)
{
  NoteRowSummary summary;
  summary.frequency = NotePitch(note, -1, -1);
  summary.level = NoteLevel(note, -1, -1, nullptr);
  if (row != 0) return summary;
  note.frequency = summary.frequency;
  note.pitch = FrequencyToMidi(summary.frequency, kReferencePitch);
  // The fraction is dropped, 72.9 becoming 72. The signed value passes through the unsigned field,
  // and readers must cast back to int32_t to recover a negative level.
  note.renderWord = static_cast<uint32_t>(TruncateToInt32(summary.level));
  return summary;
}

uint8_t NoteRowRoundedPitch(const NoteRecord& note)
{
  return note.analysisCount > 0 ? RoundedPitchByte(note.pitch) : uint8_t{0};
}

int32_t NoteRowCachedLevel(const NoteRecord& note)
{
  return note.analysisCount > 0 ? static_cast<int32_t>(note.renderWord) : 0;
}

void NoteRowPitchSpan(const NoteRecord& note, uint8_t& lowest, uint8_t& highest)
{
  // Lowest above highest marks an empty span, so merging it by minimum and maximum changes
  // nothing.
  lowest = 255;
  highest = 0;
  if (note.analysisCount == 0) return;
  lowest = highest = RoundedPitchByte(note.pitch);
}

// --- Frame range --------------------------------------------------------------

int32_t NoteRowFrameRangeOnTrack(const NoteRecord& note, int32_t row, int32_t& start, int32_t& end, bool stretched,
                                 int32_t track)
{
  // Without a record both ends stay 0 and 0 is returned.
  start = end = 0;
  const HarmonicRecord* record = RowRecord(note, row);
  if (record == nullptr) return end;
  const int32_t offset = std::max(0, SecondsToFrame(track, note.start));
  // Only the end is stretched, not firstFrame. A note at frame 100 with endFrame 40 and ratio 1.5
  // ends at 160, or at 140 unstretched.
  const int32_t recordEnd =
      stretched ? RoundToFrame(record->endFrame * static_cast<double>(NoteStretchRatio(note, track))) : record->endFrame;
  start = offset + record->firstFrame;
  end = offset + recordEnd;
  return end;
}

int32_t NoteRowFrameRange(const NoteRecord& note, int32_t row, int32_t& start, int32_t& end, bool stretched)
{
  return NoteRowFrameRangeOnTrack(note, row, start, end, stretched, -1);
}

// --- Record creation and copying ------------------------------------------------

bool CreateNoteRowHarmonics(NoteRecord& note, int32_t row, const HarmonicRecord* layerTemplate, int32_t track)
{
  // Refused before the note is touched: a note can only be given row 0.
  if (TrackAt(track) == nullptr || row != 0) return false;
  // The ratio of the note as given: an emptied record would always read 1.
  const double ratio = UsableStretchRatio(note, track);
  const int32_t startFrame = SecondsToFrame(track, note.start);
  const int32_t endFrame = SecondsToFrame(track, note.end);
  // Divides the length on the track by the stretch ratio to get the record's own frames: 300
  // frames at ratio 1.5 need 200. An end before the start gives 0.
  const int32_t frames = std::max(RoundToFrame((endFrame - startFrame) / ratio), 0);

  // An existing record object is reused, but its contents are emptied before the allocation, so a
  // false return from there on does not bring the old harmonics back.
  if (!note.analysis) note.analysis = std::make_unique<HarmonicRecord>();
  HarmonicRecord& record = *note.analysis;
  EmptyRecord(record);
  note.analysisCount = 1;
  record.noteId = TakeNoteId();
  record.flags = layerTemplate != nullptr ? layerTemplate->flags : 0;  // percussion shapes the arrays
  if (!AllocateNoteArrays(record, frames, layerTemplate != nullptr ? layerTemplate->harmonicCount : 0,
                          layerTemplate != nullptr ? layerTemplate->layerCounts : nullptr)) {
    return false;
  }
  record.harmonicCount = layerTemplate != nullptr ? layerTemplate->harmonicCount : static_cast<uint8_t>(kMaxHarmonics);
  record.firstFrame = 0;
  record.endFrame = frames;
  for (int32_t h = 0; h < kMaxHarmonics; ++h) {
    if (record.harmonics[h] != nullptr) record.harmonics[h]->multiple = static_cast<uint8_t>(h + 1);
  }
  // The new record starts with a flat pitch at the note's cached frequency, the same in the
  // current and the reference curve.
  std::fill(record.fundamental.begin(), record.fundamental.end(), note.frequency);
  std::fill(record.referenceFundamental.begin(), record.referenceFundamental.end(), note.frequency);
  if (startFrame != endFrame) {
    // The cached level goes into the first harmonic only, in each of its layers; the cast restores
    // the sign.
    const float level = static_cast<float>(static_cast<int32_t>(note.renderWord));
    for (int32_t frame = 0; frame < frames; ++frame) {
      for (int32_t layer = 0; layer < record.layerCounts[0]; ++layer) {
        WVSetNoteAmplitude(&record, 0, frame, layer, level);
      }
    }
  }
  std::fill(std::begin(record.candidates), std::end(record.candidates), InstrumentCandidate{kNoInstrument, 0, 0.0f});
  AddTrackInstrument(kNoInstrument, false, track, -1);
  return true;
}

// Copies b's frames from first up to end, in frames of the Rip, over the frames of a at the same
// time. Frames of b before index skip leave a untouched. a gains harmonics if b has more, but
// never frames, so the caller must have made it long enough.
bool InsertNoteHarmonics(NoteRecord& a, int32_t rowA, const NoteRecord& b, int32_t rowB, int32_t first, int32_t end,
                         int32_t skip)
{
  HarmonicRecord* target = RowRecord(a, rowA);
  const HarmonicRecord* source = RowRecord(b, rowB);
  if (target == nullptr || source == nullptr) return false;
  // A -1 in either bound replaces both with b's whole unstretched range.
  if (first == -1 || end == -1) NoteRowFrameRange(b, rowB, first, end, false);
  // Must come before any FrameSlot or copy, so that a has blocks for b's harmonics; on failure no
  // frame has been copied.
  if (!WidenToHarmonicsOf(*target, *source)) return false;

  // The same moment as an index in each record. With first 120, b starting at 120, a at 100 and
  // both ratios 1, fB is 0 and fA is 20.
  const int32_t fB = NearestFrame((first - SecondsToFrame(-1, b.start)) / UsableStretchRatio(b, -1));
  const int32_t fA = NearestFrame((first - SecondsToFrame(-1, a.start)) / UsableStretchRatio(a, -1));
  const double levelB = LevelOverFrames(*source, fB, HarmonicFrameCount(*source));
  const double levelA = LevelOverFrames(*target, 0, fA - fB);
  // Inharmonicity is averaged by level, a counting with its frames before the join. Levels 300 and
  // 100 with values 0.0002 and 0.0006 give 0.0003. When both are silent a keeps its value, which
  // also avoids dividing by zero.
  if (levelA + levelB > 0.0) {
    target->inharmonicity = static_cast<float>((levelA * target->inharmonicity + levelB * source->inharmonicity) /
                                               (levelA + levelB));
  }
  target->flags |= source->flags;
  for (int32_t i = 0; i < source->adjustmentCount && i < kMaxNoteAdjustments; ++i) {
    const NoteAdjustment& entry = source->adjustments[i];
    document::editingHooks().AddNoteAdjustment(target, entry.type, entry.mode, entry.amount, entry.parameter);
  }

  const int32_t framesA = HarmonicFrameCount(*target);
  const int32_t framesB = HarmonicFrameCount(*source);
  // Counted in 64 bits so that the range length and the index sums cannot overflow.
  for (int64_t m = 0; m < static_cast<int64_t>(end) - first; ++m) {
    const int64_t indexB = fB + m;
    const int64_t indexA = fA + m;
    if (indexB < skip || indexB < 0 || indexA < 0) continue;
    // indexA only grows, so no later frame can fit either.
    if (indexA >= framesA) break;
    const FrameSlot to(*target, static_cast<int32_t>(indexA));
    if (indexB < framesB) {
      CopyFrame(*target, to, *source, FrameSlot(*source, static_cast<int32_t>(indexB)));
    } else {
      // The range may run past b's last frame; a is silenced there over b's harmonics, and its
      // higher ones stay.
      ClearFrame(*target, to, source->harmonicCount);
    }
  }
  return true;
}

void DivideOriginalPitch(HarmonicRecord* record, float divisor)
{
  // A zero divisor, a null record or a percussion record changes nothing.
  if (record == nullptr || IsPercussionRecord(*record) || divisor == 0.0f) return;
  for (float& value : record->referenceFundamental) value /= divisor;
}

void ShiftOriginalPitch(HarmonicRecord* record, float semitones)
{
  // The constant is the equal-tempered semitone ratio. The curve is divided, so positive semitones
  // lower it: 12 turn 440 Hz into about 220 Hz.
  DivideOriginalPitch(record, static_cast<float>(std::pow(1.059463094, static_cast<double>(semitones))));
}

// --- Shared small operations ------------------------------------------------------

double UsableStretchRatio(const NoteRecord& note, int32_t track)
{
  const double ratio = NoteStretchRatio(note, track);
  // Callers divide by the result, so zero, negative and NaN ratios become 1.
  return ratio > 0.0 ? ratio : 1.0;
}

int32_t SecondsToNoteFrames(const NoteRecord& note, int32_t track, double seconds)
{
  if (TrackAt(track) == nullptr) return 0;
  const double secondsPerFrame = NoteSecondsPerFrame(note, track);
  // Rounds to the nearest frame of the note: 0.05 s at 0.008 s per frame is 6.25, so 6. A frame
  // length that is not positive gives 0.
  return secondsPerFrame > 0.0 ? RoundToFrame(seconds / secondsPerFrame) : 0;
}

void FreeNoteBackupHarmonics()
{
  // Calling again without a backup does nothing.
  if (!PitchEditBackup) return;
  // The arrays are released while the record that refers to them still exists.
  FreeHarmonicArrays(*PitchEditBackup);
  PitchEditBackup.reset();
}
