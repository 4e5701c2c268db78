#include "notes/note_masking.h"

#include <algorithm>
#include <vector>

#include "document/harmonic_record.h"
#include "document/level_helpers.h"
#include "document/note_harmonics.h"
#include "document/note_list.h"
#include "document/note_record.h"
#include "document/note_table.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "notes/note_measures.h"
#include "notes/parallel_visits.h"

namespace {

constexpr uint8_t kMaskingComputed = 0x01;
constexpr int32_t kMaskingHarmonics = 16;  // harmonics 1..16 rate a note's level
constexpr double kMaskingWindowSeconds = 0.2;
constexpr float kNeighbourLookBackSeconds = 30.0f;
constexpr float kMaskingRangeDb = 30.0f;
constexpr float kUpdateLookBackSeconds = 1.0f;
constexpr float kFullyMasked = 1.0f;  // the amount from which a note is not heard at all
constexpr float kFullScale = 32767.0f;
constexpr int32_t kMaskingStretches = 64;         // parts of the track summed side by side
constexpr int32_t kFewestFramesPerStretch = 256;

// The all-harmonic, all-layer level of a record frame counted from its first.
float MaskingFrameLevel(const HarmonicRecord& record, int32_t frame)
{
  return SumNoteAmplitudes(&record, record.firstFrame + frame, -1, 0, 0, nullptr);
}

// Frame levels of every note summed into the track's frames, lowered by
// 70 dB with a floor of 4. The track is summed in stretches side by side,
// each frame's notes still added in note order.
std::vector<float> TrackMaskingLevel(int32_t track, const NoteArray& notes, int32_t trackFrames)
{
  std::vector<float> level(static_cast<size_t>(trackFrames), 0.0f);
  const int32_t stretch = std::max(kFewestFramesPerStretch, trackFrames / kMaskingStretches + 1);
  VisitInParallel((trackFrames + stretch - 1) / stretch, [&](int32_t part) {
    const int32_t first = part * stretch;
    const int32_t end = std::min(trackFrames, first + stretch);
    for (int32_t i = 0; i < notes.count; ++i) {
      const HarmonicRecord* record = notes.notes[i].analysis.get();
      if (record == nullptr) continue;
      const int32_t start = SecondsToFrame(track, notes.notes[i].start);
      const int32_t from = std::max(0, first - start);
      const int32_t to = std::min(HarmonicFrameCount(*record), end - start);
      for (int32_t f = from; f < to; ++f) level[static_cast<size_t>(start + f)] += MaskingFrameLevel(*record, f);
    }
  });
  const float factor = static_cast<float>(DecibelsToFactor10(-70));
  for (float& value : level) value = std::max(value * factor, 4.0f);
  return level;
}

// The masking level of each of the note's frames: its own level 60 dB down
// (at least 1, 0.5 for percussion) or the track's level there (15 dB lower
// for percussion), whichever is higher.
std::vector<float> NoteMaskingLevel(const HarmonicRecord& record, int32_t startFrame,
                                    const std::vector<float>& trackLevel)
{
  const bool percussion = IsPercussionRecord(record);
  const float ownFactor = static_cast<float>(DecibelsToFactor10(-60));
  const float floor = percussion ? 0.5f : 1.0f;
  const float trackFactor = percussion ? static_cast<float>(DbToFactor(-15)) : 1.0f;
  const int32_t frames = HarmonicFrameCount(record);
  std::vector<float> masking(static_cast<size_t>(frames));
  for (int32_t k = 0; k < frames; ++k) {
    float value = std::max(MaskingFrameLevel(record, k) * ownFactor, floor);
    const int32_t at = startFrame + k;
    if (at >= 0 && at < static_cast<int32_t>(trackLevel.size())) {
      value = std::max(value, trackLevel[static_cast<size_t>(at)] * trackFactor);
    }
    masking[static_cast<size_t>(k)] = value;
  }
  return masking;
}

// True when the layer rises above the masking level in some frame.
bool LayerAudible(const HarmonicRecord& record, int32_t harmonic, int32_t layer, const std::vector<float>& masking)
{
  for (size_t k = 0; k < masking.size(); ++k) {
    const int32_t frame = record.firstFrame + static_cast<int32_t>(k);
    if (WVGetHarmonicLevel(&record, static_cast<uint32_t>(harmonic), frame, layer) > masking[k]) return true;
  }
  return false;
}

// One past the last frame after the first at which one of the lowest
// `harmonics` harmonics' layer 0 is audible; 1 when none is.
int32_t AudibleEnd(const HarmonicRecord& record, int32_t harmonics, const std::vector<float>& masking)
{
  for (int32_t k = static_cast<int32_t>(masking.size()) - 1; k >= 1; --k) {
    for (int32_t h = 0; h < harmonics; ++h) {
      if (WVGetHarmonicLevel(&record, static_cast<uint32_t>(h), record.firstFrame + k, 0) >
          masking[static_cast<size_t>(k)]) {
        return k + 1;
      }
    }
  }
  return 1;
}

void ScaleEnd(float start, float& end, int32_t newFrames, int32_t oldFrames)
{
  end = start + (end - start) * static_cast<float>(newFrames) / static_cast<float>(oldFrames);
}

// What the trim keeps of a note: its harmonics up to the highest whose
// layer 0 is audible, its frames up to the last where one of those is, and
// of each kept harmonic the layers up to the first inaudible one in those
// frames. Found without changing the note, so that the notes can be read
// side by side.
struct MaskedTrim {
  int32_t harmonics = 0;
  int32_t frames = 0;
  uint8_t layerCounts[kMaxHarmonics] = {};
};

MaskedTrim PlanMaskedTrim(int32_t track, const NoteRecord& note, const std::vector<float>& trackLevel)
{
  const HarmonicRecord& record = *note.analysis;
  MaskedTrim trim;
  trim.frames = HarmonicFrameCount(record);
  // Nothing can be heard of a note without frames: the harmonics go, the
  // note keeps its length rather than gaining a frame it has no data for.
  if (trim.frames == 0) return trim;
  std::vector<float> masking = NoteMaskingLevel(record, SecondsToFrame(track, note.start), trackLevel);
  trim.harmonics = record.harmonicCount;
  while (trim.harmonics > 0 && !LayerAudible(record, trim.harmonics - 1, 0, masking)) --trim.harmonics;
  trim.frames = std::min(trim.frames, AudibleEnd(record, trim.harmonics, masking));
  masking.resize(static_cast<size_t>(trim.frames));
  for (int32_t h = 0; h < trim.harmonics; ++h) {
    uint8_t kept = record.layerCounts[h];
    if (kept >= 2) {
      kept = 1;
      while (kept < record.layerCounts[h] && LayerAudible(record, h, kept, masking)) ++kept;
    }
    trim.layerCounts[h] = kept;
  }
  return trim;
}

void ApplyMaskedTrim(NoteRecord& note, const MaskedTrim& trim)
{
  HarmonicRecord& record = *note.analysis;
  record.harmonicCount = trim.harmonics;
  const int32_t frames = HarmonicFrameCount(record);
  if (trim.frames < frames) {
    ScaleEnd(note.firstStart, note.firstEnd, trim.frames, frames);
    ScaleEnd(note.unstretchedStart, note.unstretchedEnd, trim.frames, frames);
    ScaleEnd(note.start, note.end, trim.frames, frames);
    CutNoteFrames(record, record.firstFrame + trim.frames, frames - trim.frames);
  }
  std::copy(trim.layerCounts, trim.layerCounts + trim.harmonics, record.layerCounts);
}

// The level of a note frame as the masking amount rates it: layer 0 of
// harmonics 1..16.
float RatedFrameLevel(const HarmonicRecord& record, int32_t frame)
{
  return SumNoteAmplitudes(&record, frame, 0, 0, kMaskingHarmonics, nullptr);
}

// The same level as the ear weighs it: each harmonic by the equal-loudness
// table at its frequency and at its level raised by the gain.
float HeardFrameLevel(const HarmonicRecord& record, int32_t frame, float gain)
{
  float sum = 0.0f;
  for (int32_t h = 0; h < std::min<int32_t>(record.harmonicCount, kMaskingHarmonics); ++h) {
    const auto k = static_cast<uint32_t>(h);
    sum += LoudnessWeightedAmplitude(WVGetHarmonicLevel(&record, k, frame, 0) * gain,
                                     WVGetHarmonicFrequency(&record, k, frame, 0));
  }
  return sum;
}

// A note's frame levels summed over its track frames lo..hi - 1.
template <typename FrameLevel>
float NoteLevelOver(int32_t track, const NoteRecord& note, int32_t lo, int32_t hi, const FrameLevel& frameLevel)
{
  const HarmonicRecord* record = note.analysis.get();
  if (record == nullptr) return 0.0f;
  const int32_t start = SecondsToFrame(track, note.start);
  lo = std::max(lo, start);
  hi = std::min(hi, start + HarmonicFrameCount(*record));
  float sum = 0.0f;
  for (int32_t f = lo; f < hi; ++f) sum += frameLevel(*record, record->firstFrame + f - start);
  return sum;
}

// How far the note's neighbours drown it, its own and their levels summed
// from frameLevel: 0 .. 1 over the masking range.
template <typename FrameLevel>
float MaskingAmountOf(int32_t t, int32_t noteIndex, const FrameLevel& frameLevel)
{
  const TrackRecord& trackRecord = *TrackAt(t);
  const NoteArray& notes = trackRecord.noteArrays[0];
  const NoteRecord& note = notes.notes[noteIndex];
  const int32_t start = SecondsToFrame(t, note.start);
  const int32_t frames = HarmonicFrameCount(*note.analysis);
  const float own = NoteLevelOver(t, note, start, start + frames, frameLevel);
  const int32_t window = FramesForSeconds(kMaskingWindowSeconds, trackRecord.secondsPerFrame);
  const int32_t pad = std::max(0, window - frames) / 2;
  const int32_t lo = std::max(0, start - pad);
  const int32_t hi = start + frames + pad;
  float loudest = 0.0f;
  for (int32_t j = noteIndex - 1; j >= 0 && notes.notes[j].start >= note.start - kNeighbourLookBackSeconds; --j) {
    loudest = std::max(loudest, NoteLevelOver(t, notes.notes[j], lo, hi, frameLevel));
  }
  for (int32_t j = noteIndex + 1; j < notes.count && notes.notes[j].start <= note.end; ++j) {
    loudest = std::max(loudest, NoteLevelOver(t, notes.notes[j], lo, hi, frameLevel));
  }
  if (own >= loudest) return 0.0f;
  const float amount = (AmplitudeToDecibels(loudest) - AmplitudeToDecibels(own)) / kMaskingRangeDb;
  return std::min(1.0f, std::max(0.0f, amount));
}

// The loudest rated harmonic level of a record; 0 for none.
float LoudestRatedLevel(const HarmonicRecord& record)
{
  float loudest = 0.0f;
  for (int32_t h = 0; h < std::min<int32_t>(record.harmonicCount, kMaskingHarmonics); ++h) {
    for (int32_t f = record.firstFrame; f < record.endFrame; ++f) {
      loudest = std::max(loudest, WVGetHarmonicLevel(&record, static_cast<uint32_t>(h), f, 0));
    }
  }
  return loudest;
}

// The gain that lifts the loudest rated harmonic of the track's notes to
// full scale; 0 when no note sounds. The notes are read side by side: the
// largest of their largest levels is the largest level.
float FullScaleGain(const NoteArray& notes)
{
  std::vector<float> loudestOf(static_cast<size_t>(std::max(0, notes.count)), 0.0f);
  VisitInParallel(notes.count, [&](int32_t i) {
    const HarmonicRecord* record = notes.notes[i].analysis.get();
    if (record != nullptr) loudestOf[static_cast<size_t>(i)] = LoudestRatedLevel(*record);
  });
  float loudest = 0.0f;
  for (const float level : loudestOf) loudest = std::max(loudest, level);
  return loudest > 0.0f ? kFullScale / loudest : 0.0f;
}

}  // namespace

uint8_t MaskingAmountByte(float amount)
{
  return static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, amount * 255.0f + 0.5001f)));
}

void TrimMaskedNoteParts(int32_t track)
{
  const int32_t t = ResolveTrack(track);
  if (t < 0) return;
  const int32_t trackFrames = RipFrameCount(t);
  if (trackFrames <= 0) return;
  NoteArray& notes = TrackAt(t)->noteArrays[0];
  const std::vector<float> trackLevel = TrackMaskingLevel(t, notes, trackFrames);
  std::vector<MaskedTrim> trims(static_cast<size_t>(notes.count));
  VisitInParallel(notes.count, [&](int32_t i) {
    if (notes.notes[i].analysis) trims[static_cast<size_t>(i)] = PlanMaskedTrim(t, notes.notes[i], trackLevel);
  });
  for (int32_t i = 0; i < notes.count; ++i) {
    if (notes.notes[i].analysis) ApplyMaskedTrim(notes.notes[i], trims[static_cast<size_t>(i)]);
  }
}

float NoteMaskingAmount(int32_t track, int32_t noteIndex)
{
  const int32_t t = ResolveTrack(track);
  if (t < 0) return 0.0f;
  const TrackRecord& trackRecord = *TrackAt(t);
  const NoteArray& notes = trackRecord.noteArrays[0];
  if (noteIndex < 0 || noteIndex >= notes.count) return 0.0f;
  if (!notes.notes[noteIndex].analysis || trackRecord.secondsPerFrame <= 0.0) return 0.0f;
  return MaskingAmountOf(t, noteIndex, RatedFrameLevel);
}

std::vector<int32_t> FullyMaskedNotes(int32_t track)
{
  const int32_t t = ResolveTrack(track);
  if (t < 0 || TrackAt(t)->secondsPerFrame <= 0.0) return {};
  const NoteArray& notes = TrackAt(t)->noteArrays[0];
  const float gain = FullScaleGain(notes);
  const auto heard = [gain](const HarmonicRecord& record, int32_t frame) {
    return HeardFrameLevel(record, frame, gain);
  };
  std::vector<uint8_t> isMasked(static_cast<size_t>(std::max(0, notes.count)), 0);
  VisitInParallel(notes.count, [&](int32_t n) {
    const HarmonicRecord* analysis = notes.notes[n].analysis.get();
    if (analysis == nullptr || analysis->harmonicCount == 0) return;  // nothing of it to rate
    isMasked[static_cast<size_t>(n)] =
        MaskingAmountOf(t, n, RatedFrameLevel) >= kFullyMasked || MaskingAmountOf(t, n, heard) >= kFullyMasked;
  });
  std::vector<int32_t> masked;
  for (int32_t n = 0; n < notes.count; ++n)
    if (isMasked[static_cast<size_t>(n)] != 0) masked.push_back(n);
  return masked;
}

void UpdateNoteMasking(int32_t track, float timeLimit)
{
  const int32_t t = ResolveTrack(track);
  if (t < 0) return;
  TrackRecord& record = *TrackAt(t);
  NoteArray& notes = record.noteArrays[0];
  if (notes.count <= 0 || (record.flags & kTrackTuningRecheck) != 0) return;
  float from = timeLimit;
  for (int32_t i = 0; i < notes.count; ++i) {
    if ((notes.notes[i].maskingBytes[3] & kMaskingComputed) == 0) {
      from = notes.notes[i].start;
      break;
    }
  }
  VisitInParallel(notes.count, [&](int32_t i) {
    NoteRecord& note = notes.notes[i];
    if (note.end < from - kUpdateLookBackSeconds || (timeLimit > 0.0f && note.end >= timeLimit)) return;
    const uint8_t amount = MaskingAmountByte(NoteMaskingAmount(t, i));
    note.maskingBytes[0] = 0;
    note.maskingBytes[1] = 0;
    note.maskingBytes[2] = amount;
    note.maskingBytes[3] |= kMaskingComputed;
  });
}

void DeleteMaskedNotes(int32_t track)
{
  const int32_t t = ResolveTrack(track);
  if (t < 0) return;
  const NoteArray& notes = TrackAt(t)->noteArrays[0];
  for (int32_t i = 0; i < notes.count;) {
    if (NoteMaskingAmount(t, i) >= 0.1f && DeleteNote(static_cast<uint32_t>(i), t, kNoRipKey, false)) continue;
    ++i;
  }
}
