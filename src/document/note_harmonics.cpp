/*
 * Absolute frames become array offsets here, and the accessors built on that read or write single
 * levels, frequencies and pitches of one note's record. Reads clamp the frame into the record,
 * while writes drop a frame outside it. On top of them, WVPrepareNoteCopy decides the work from
 * the source, duplicates the source, then finishes either the duplicate or, in place, the source.
 * The finishing stages change the same record in turn: silencing, adjustments, interval,
 * re-spreading with inharmonicity, then the edit mask and the transfer. Their order matters,
 * because each stage works on the pitches and levels the earlier ones left.
 */
#include "document/note_harmonics.h"

#include <algorithm>
#include <cmath>

#include "document/audio_hooks.h"
#include "document/editing_hooks.h"
#include "document/interaction_hooks.h"
#include "document/notes_hooks.h"
#include "document/pitch_conversions.h"
#include "document/saturated_amplitude.h"
#include "document/track_store.h"

namespace {

// Offset of an absolute frame in the record's per-frame arrays, clamped
// into its frames; -1 when it has none.
int32_t ClampedFrameIndex(const HarmonicRecord& record, int32_t frame)
{
  // An empty record has to leave before the clamp, whose upper bound endFrame - 1 would lie below
  // firstFrame. With firstFrame 100 and endFrame 110, frame 250 gives offset 9 and frame 40 gives
  // 0.
  if (HarmonicFrameCount(record) == 0) return -1;
  return std::clamp(frame, record.firstFrame, record.endFrame - 1) - record.firstFrame;
}

// Offset of a frame inside the record; -1 outside it.
int32_t FrameIndexInside(const HarmonicRecord& record, int32_t frame)
{
  // The setters use this strict form, so that a frame past the end changes nothing instead of
  // overwriting the last frame's value.
  return frame >= record.firstFrame && frame < record.endFrame ? frame - record.firstFrame : -1;
}

// The layers come back mutable even for a const record, so getters and setters share this lookup.
// Callers must test for null, which also covers k at or above harmonicCount.
HarmonicLayers* HarmonicAt(const HarmonicRecord& record, uint32_t k)
{
  return k < record.harmonicCount ? record.harmonics[k] : nullptr;
}

// Position of a frame offset in the fundamental arrays and in one layer's
// frequencies (a percussion record keeps one value).
size_t FundamentalSlot(const HarmonicRecord& record, int32_t index)
{
  return IsPercussionRecord(record) ? 0 : static_cast<size_t>(index);
}

size_t FrequencySlot(const HarmonicRecord& record, int32_t layer, int32_t index)
{
  if (IsPercussionRecord(record)) return static_cast<size_t>(layer);
  // Layers lie one after another, each a full run of frames: with 10 frames, layer 2 at offset 3
  // is slot 23.
  return static_cast<size_t>(layer) * static_cast<size_t>(HarmonicFrameCount(record)) + static_cast<size_t>(index);
}

// Null when the array is empty or too short for the slot, which tells the setters to skip the
// write.
float* FundamentalAt(HarmonicRecord& record, int32_t index)
{
  const size_t slot = FundamentalSlot(record, index);
  return slot < record.fundamental.size() ? &record.fundamental[slot] : nullptr;
}

float FundamentalValue(const HarmonicRecord& record, int32_t index)
{
  const size_t slot = FundamentalSlot(record, index);
  return slot < record.fundamental.size() ? record.fundamental[slot] : 0.0f;
}

// One of the interval settings that a note's flag word selects for its
// doubled voice.
struct IntervalSetting {
  float semitones;
  float levelFactor;
};

// Indexed by the setting number from IntervalOf without a bounds check, so the table must cover 0
// to 7.
constexpr IntervalSetting kIntervalSettings[8] = {
    {0.0f, 0.9f},  {4.0f, 0.7f},   {3.0f, 0.7f},   {12.0f, 0.9f},
    {24.0f, 0.9f}, {-12.0f, 1.0f}, {-24.0f, 1.0f}, {0.0f, 0.9f},
};

// Bit 0 of the flag word gives 4, bits 8-9 add 0-3.
IntervalSetting IntervalOf(const HarmonicRecord& record)
{
  // A flag word of 0x201 gives 4 + 2 = 6, which is 24 semitones down at full level.
  const int32_t setting = (record.flags & 0x1) * 4 + ((record.flags >> 8) & 0x3);
  return kIntervalSettings[setting];
}

constexpr float kLowestIntervalNote = 21.0f;
constexpr float kHighestIntervalNote = 108.0f;
constexpr float kPitchEditTolerance = 0.5f;  // Hz between the fundamental and its reference
constexpr float kPianoInharmonicityExponent = 1.5147992f;
constexpr float kInharmonicityExponent = 2.0f;
constexpr uint16_t kPiano = 3;

// Whether the fundamental was moved away from its reference at some frame
// (or the record shifts its formants): the harmonics then need re-spreading.
bool PitchWasEdited(const HarmonicRecord& record)
{
  // Only frames present in both arrays are compared, so a record without references counts as
  // edited only through a formant shift.
  const size_t frames = std::min(record.fundamental.size(), record.referenceFundamental.size());
  for (size_t i = 0; i < frames; ++i) {
    const float reference = record.referenceFundamental[i];
    // A reference of 0 offers no pitch to compare with. Against a reference of 440 Hz, 440.4 does
    // not count as an edit but 441 does.
    if (reference != 0.0f && std::fabs(record.fundamental[i] - reference) > kPitchEditTolerance) return true;
  }
  return document::editingHooks().HasFormantShift(&record);
}

// Every level at a frame where its layer's frequency is at or above half
// the rendering rate becomes 0.
void SilenceAboveNyquist(HarmonicRecord& record)
{
  const float nyquist = static_cast<float>(document::audioHooks().RenderSampleRate()) / 2.0f;
  for (uint32_t k = 0; k < record.harmonicCount; ++k) {
    for (int32_t j = 0; j < record.layerCounts[k]; ++j) {
      for (int32_t frame = record.firstFrame; frame < record.endFrame; ++frame) {
        // With j at 0 or above this reads the layer's stored frequency, not the multiple of the
        // fundamental, so the layers of one harmonic can be silenced separately.
        if (WVGetHarmonicFrequency(&record, k, frame, j) >= nyquist) {
          WVSetNoteAmplitude(&record, static_cast<int32_t>(k), frame, j, 0.0f);
        }
      }
    }
  }
}

// Multiplies every level of a frame by a factor, truncating.
void ScaleFrameLevels(HarmonicRecord& record, int32_t frame, float factor)
{
  for (uint32_t k = 0; k < record.harmonicCount; ++k) {
    for (int32_t j = 0; j < record.layerCounts[k]; ++j) {
      // A whole number is stored as it is.
      const float level = std::trunc(WVGetHarmonicLevel(&record, k, frame, j) * factor);
      // Without the truncation above, the rounding done on storing would turn 101 x 0.7 = 70.7
      // into 71 instead of 70.
      WVSetNoteAmplitude(&record, static_cast<int32_t>(k), frame, j, level);
    }
  }
}

// Moves every frame whose shifted pitch stays within the piano's range by
// the interval, scales its levels, and rephases from the unshifted record.
void ApplyInterval(HarmonicRecord& record, const IntervalSetting& interval, float secondsPerFrame)
{
  // Taken before the loop overwrites pitches and frequencies, because the rephasing at the end is
  // given the old values as well.
  const std::unique_ptr<HarmonicRecord> unshifted = DuplicateNote(&record, false, false);
  for (int32_t frame = record.firstFrame; frame < record.endFrame; ++frame) {
    const float pitch = FrequencyToMidi(NoteFrequencyAtFrame(&record, frame), kReferencePitch) + interval.semitones;
    // The negated test also skips a pitch that is not a number. A skipped frame keeps both its
    // pitch and its levels: note 90 moved up by 24 would reach 114, above the limit of 108.
    if (!(pitch >= kLowestIntervalNote && pitch <= kHighestIntervalNote)) continue;
    WVSetNotePitchAtFrame(&record, frame, true, MidiToFrequency(pitch, kReferencePitch));
    ScaleFrameLevels(record, frame, interval.levelFactor);
  }
  document::editingHooks().RecomputeNotePhases(&record, unshifted.get(), secondsPerFrame);
}

// After a pitch change the inharmonicity follows the level-weighted ratio of
// the moved fundamental A to the reference B: always when the pitch went
// down, upwards only for pianos, guitars and basses.
void FollowInharmonicity(HarmonicRecord& record)
{
  if (!(record.inharmonicity > 0.0f) || record.harmonicCount == 0) return;
  double weights = 0.0;
  double moved = 0.0;
  double reference = 0.0;
  for (uint32_t k = 0; k < record.harmonicCount; ++k) {
    const HarmonicLayers* harmonic = HarmonicAt(record, k);
    if (harmonic == nullptr || harmonic->multiple == 0) continue;
    for (int32_t frame = record.firstFrame; frame < record.endFrame; ++frame) {
      const float original = OriginalPitchAtFrame(&record, frame);
      // A frame without an original pitch is left out of both sums, so that the two averages cover
      // the same frames with the same weights.
      if (original == 0.0f) continue;
      const double w = WVGetHarmonicLevel(&record, k, frame, -1);
      weights += w;
      moved += w * NoteFrequencyAtFrame(&record, frame);
      reference += w * original;
    }
  }
  // Nothing audible with a reference was found, and the averages below would divide by zero.
  if (weights == 0.0) return;
  const double a = moved / weights;
  const double b = reference / weights;
  const uint16_t instrument = record.candidates[0].instrument;
  // b is the divisor of the ratio below, so 0 must leave here. b > a means that the pitch went
  // down.
  if (a == b || b == 0.0 || !(b > a || document::notesHooks().IsPianoGuitarOrBass(instrument))) return;
  const double exponent = instrument == kPiano ? kPianoInharmonicityExponent : kInharmonicityExponent;
  // An octave down gives a / b = 0.5, so with the exponent 2 the inharmonicity falls to a quarter
  // of its value.
  record.inharmonicity = static_cast<float>(record.inharmonicity * std::pow(a / b, exponent));
}

}  // namespace

float WVGetHarmonicLevel(const HarmonicRecord* record, uint32_t k, int32_t frame, int32_t j)
{
  if (record == nullptr) return 0.0f;
  const HarmonicLayers* harmonic = HarmonicAt(*record, k);
  // This reads the count before the null test on the harmonic, so k needs its own bound here.
  const int32_t layers = k < kMaxHarmonics ? record->layerCounts[k] : 0;
  const int32_t index = ClampedFrameIndex(*record, frame);
  if (harmonic == nullptr || harmonic->amplitudes == nullptr || j >= layers || index < 0) return 0.0f;
  const int32_t frames = HarmonicFrameCount(*record);
  // Levels are kept per frame even in a percussion record, so the offset is used directly and not
  // through FrequencySlot.
  if (j >= 0) return harmonic->amplitudes[j * frames + index];
  float sum = 0.0f;
  for (int32_t l = 0; l < layers; ++l) sum += harmonic->amplitudes[l * frames + index];
  return sum;
}

float WVGetHarmonicFrequency(const HarmonicRecord* record, uint32_t k, int32_t frame, int32_t j)
{
  if (record == nullptr) return 0.0f;
  const HarmonicLayers* harmonic = HarmonicAt(*record, k);
  const int32_t index = ClampedFrameIndex(*record, frame);
  if (harmonic == nullptr || index < 0) return 0.0f;
  if (j < 0 && harmonic->multiple > 0) {
    const float m = harmonic->multiple;
    const float c = record->inharmonicity;
    const float frequency = m * FundamentalValue(*record, index);
    // With a fundamental of 100 Hz, m = 10 and c = 0.001 the factor is 0.001 x 99 + 1 = 1.099,
    // giving 1099 Hz instead of 1000. For m = 1 the factor is 1, so the first partial stays on the
    // fundamental.
    return c > 0.0f ? frequency * (c * (m * m - 1.0f) + 1.0f) : frequency;
  }
  const int32_t layer = std::max(j, 0);
  if (layer >= record->layerCounts[k] || harmonic->frequencies == nullptr) return 0.0f;
  return harmonic->frequencies[FrequencySlot(*record, layer, index)];
}

float WVSetHarmonicFrequency(HarmonicRecord* record, uint32_t k, int32_t frame, int32_t j, float value)
{
  if (record == nullptr) return value;
  HarmonicLayers* harmonic = HarmonicAt(*record, k);
  int32_t index = FrameIndexInside(*record, frame);
  if (harmonic == nullptr || index < 0) return value;
  if (IsPercussionRecord(*record)) index = 0;
  if (j < 0 && harmonic->multiple > 0) {
    // Setting 1320 Hz on a harmonic with multiple 3 stores a fundamental of 440, and that stored
    // value is what the caller gets back.
    const float stored = k == 0 ? value : value / harmonic->multiple;
    if (float* fundamental = FundamentalAt(*record, index)) *fundamental = stored;
    return stored;
  }
  const int32_t layer = std::max(j, 0);
  if (layer < record->layerCounts[k] && harmonic->frequencies != nullptr) {
    harmonic->frequencies[FrequencySlot(*record, layer, index)] = value;
  }
  return value;
}

void WVSetNotePitchAtFrame(HarmonicRecord* record, int32_t frame, bool moveHarmonics, float frequency)
{
  if (record == nullptr) return;
  const int32_t index = FrameIndexInside(*record, frame);
  float* fundamental = index >= 0 ? FundamentalAt(*record, index) : nullptr;
  if (fundamental == nullptr) return;
  // Read before the store, since the ratio for the harmonics needs the old pitch.
  const float previous = *fundamental;
  *fundamental = frequency;
  if (!moveHarmonics || !(frequency > 0.0f) || !(previous > 0.0f)) return;
  // Adding a difference of logarithms multiplies by the ratio: from 220 to 440 Hz the shift is ln
  // 2, so a layer at 660 moves to 1320.
  const double shift = std::log(static_cast<double>(frequency)) - std::log(static_cast<double>(previous));
  for (uint32_t k = 0; k < record->harmonicCount; ++k) {
    for (int32_t j = 0; j < record->layerCounts[k]; ++j) {
      // An explicit layer index reaches the stored layer values. With -1 the setter could write
      // the fundamental, which is already in place.
      const float stored = WVGetHarmonicFrequency(record, k, frame, j);
      if (stored > 0.0f) {
        WVSetHarmonicFrequency(record, k, frame, j, static_cast<float>(std::exp(std::log(stored) + shift)));
      }
    }
  }
}

float NoteFrequencyAtFrame(const HarmonicRecord* record, int32_t frame)
{
  if (record == nullptr) return 0.0f;
  const int32_t index = ClampedFrameIndex(*record, frame);
  return index >= 0 ? FundamentalValue(*record, index) : 0.0f;
}

void WVSetNoteAmplitude(HarmonicRecord* record, int32_t harmonic, int32_t frame, int32_t layer, float value)
{
  if (record == nullptr || harmonic < 0) return;
  HarmonicLayers* layers = HarmonicAt(*record, static_cast<uint32_t>(harmonic));
  const int32_t index = FrameIndexInside(*record, frame);
  if (layers == nullptr || layers->amplitudes == nullptr || index < 0 || layer < 0 ||
      layer >= record->layerCounts[harmonic]) {
    return;
  }
  layers->amplitudes[layer * HarmonicFrameCount(*record) + index] = SaturatedAmplitude(value);
}

float PanToGains(float gains[2], int16_t pan, int32_t channels)
{
  if (channels == 1) {
    gains[0] = 1.0f;
    return gains[0];
  }
  // The sum is formed as an int, so it does not overflow the 16-bit pan. The two gains add up to
  // 2: pan 0 gives 1 and 1, and pan 32767 gives 2 on the right and 0 on the left.
  gains[1] = static_cast<float>(pan + 32767) * 2.0f / 65534.0f;
  gains[0] = 2.0f - gains[1];
  return gains[0];
}

void WVClearInstrumentMarks(int32_t track)
{
  TrackRecord* record = TrackAt(track);
  if (record == nullptr) return;
  if (record->instruments) {
    for (uint16_t i = 0; i < record->instrumentCount; ++i) record->instruments[i].mark = 0;
  }
  // Runs for a track without an instrument list too; only a track that is not found leaves
  // earlier.
  WVSetTrackSaved(0, track);
}

NoteCopyWork WorkOfNoteCopy(const HarmonicRecord& source, int32_t mode, bool inPlace, bool intervalOn,
                           int32_t noteIndex)
{
  const bool percussion = IsPercussionRecord(source);
  NoteCopyWork work;
  work.mode = mode;
  // Percussion is left out because its single fundamental serves all frames: ApplyInterval's loop
  // would shift that one value again at each frame.
  work.interval = intervalOn && !percussion;
  // PitchWasEdited stands last because it may scan every frame, and the cheaper tests usually
  // settle the matter.
  work.respread = mode == kCopyForRendering && noteIndex >= 0 && !inPlace && !percussion && PitchWasEdited(source);
  // The amount is stored with the decision, so the finish, which may run later, uses this value
  // and does not ask the hooks again.
  if (mode != kCopyForHarmonicEditor) work.transferAmount = document::editingHooks().HarmonicTransferAmount();
  return work;
}

std::unique_ptr<HarmonicRecord> DuplicateForNoteCopy(const HarmonicRecord& source, const NoteCopyWork& work)
{
  return DuplicateNote(&source, work.respread || work.interval, false);
}

void FinishNoteCopy(HarmonicRecord* source, HarmonicRecord& record, const NoteCopyWork& work, float secondsPerFrame,
                    float referenceSecondsPerFrame, uint8_t* changed, uint16_t pitchClassMask)
{
  const int32_t mode = work.mode;
  if (mode == kCopyForRendering) SilenceAboveNyquist(record);
  document::EditingHooks& editing = document::editingHooks();
  if (mode != kCopyForTimbre && mode != kCopyForClipboard) {
    // The snap has to join the record's adjustments before the next call renders them.
    if (pitchClassMask != 0) editing.AddNoteAdjustment(&record, kScaleSnapAdjustment, pitchClassMask, 0.0f, 0.0f);
    editing.ApplyNoteAdjustments(&record, changed, secondsPerFrame, referenceSecondsPerFrame);
  }
  const IntervalSetting interval = IntervalOf(record);
  if (work.interval) ApplyInterval(record, interval, secondsPerFrame);
  if (work.respread || work.interval) {
    editing.ResampleHarmonicsForPitch(&record, work.interval ? interval.levelFactor : 0.0f);
    // This compares the current fundamental with the original pitch, so it must follow the
    // adjustments and the interval, which move that fundamental.
    FollowInharmonicity(record);
  }
  if (mode != kCopyForHarmonicEditor) {
    document::interactionHooks().ApplyHarmonicEditMask(source, &record, mode != kCopyForRendering);
    if (work.transferAmount != 0.0f) editing.AttenuateTransferredHarmonics(&record, mode);
  }
}

bool WVPrepareNoteCopy(HarmonicRecord* source, std::unique_ptr<HarmonicRecord>& copy, int32_t mode,
                       float secondsPerFrame, float referenceSecondsPerFrame, bool inPlace, bool intervalOn,
                       int32_t noteIndex, uint8_t* changed, uint16_t pitchClassMask)
{
  if (source == nullptr) return false;
  const NoteCopyWork work = WorkOfNoteCopy(*source, mode, inPlace, intervalOn, noteIndex);
  std::unique_ptr<HarmonicRecord> duplicate = DuplicateForNoteCopy(*source, work);
  // Nothing has been changed up to here, so a failed duplicate leaves the source as it was. In
  // place, the duplicate already holds the state from before the finish.
  if (!duplicate) return false;
  FinishNoteCopy(source, inPlace ? *source : *duplicate, work, secondsPerFrame, referenceSecondsPerFrame, changed,
                 pitchClassMask);
  copy = std::move(duplicate);
  return true;
}
