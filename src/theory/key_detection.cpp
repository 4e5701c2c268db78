#include "theory/key_detection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "document/harmonic_record.h"
#include "document/note_accessors.h"
#include "document/note_harmonics.h"
#include "document/pitch_conversions.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "theory/pitch_classes.h"

namespace {

constexpr int32_t kNoteLimitWithoutEnd = 50;
constexpr float kKeptShareOfWeight = 0.03f;
constexpr int32_t kMaxKeptClasses = 7;
constexpr double kCandidateShareOfBest = 0.6667;
constexpr double kHalfWindowSeconds = 0.05;
constexpr int64_t kMaxHalfWindowFrames = INT32_MAX;

constexpr int32_t kMajorScale[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int32_t kHarmonicMinorScale[7] = {0, 2, 3, 5, 7, 8, 11};
// Score factor of a pitch class by its interval above the candidate's tonic.
constexpr double kMajorFactors[12] = {4, 0, 2, 0, 2, 1, 0, 3, 0, 1, 0, 3};
constexpr double kMinorFactors[12] = {4, 0, 2, 2, 0, 1, 0, 3, 1, 0, 0, 3};

// The longer a note sounds, the more its frames count.
double DurationFactor(double seconds)
{
  if (seconds < 0.0625) return 0.05;
  if (seconds < 0.125) return 0.1;
  if (seconds < 0.1875) return 0.5;
  if (seconds < 0.25) return 0.75;
  return 1.0;
}

// Frames either side of a frame over which its fundamental is averaged
// (0.05 s); 1 for a seconds-per-frame that is not a positive number.
int64_t HalfWindowFrames(double secondsPerFrame)
{
  if (!(secondsPerFrame > 0.0)) return 1;
  const double frames = std::trunc(kHalfWindowSeconds / secondsPerFrame + 0.5);
  return frames > 1.0 ? static_cast<int64_t>(std::min(frames, static_cast<double>(kMaxHalfWindowFrames))) : 1;
}

// Adds the frames of an analysed note: each frame's level, weighted by how
// close the mean fundamental around it lies to a whole note number, to that
// note number's pitch class. Frames whose window holds a fundamental that is
// not finite, or whose mean is not above 0, add nothing.
void WeighFrames(const HarmonicRecord& record, double secondsPerFrame, double noteSeconds, PitchClassWeights& weights)
{
  const int64_t frames = int64_t{record.endFrame} - record.firstFrame;
  if (frames <= 0) return;
  const int64_t half = HalfWindowFrames(secondsPerFrame);
  // Running sums of the finite fundamentals and running counts of the others.
  std::vector<double> sums(static_cast<size_t>(frames) + 1, 0.0);
  std::vector<int64_t> unusable(static_cast<size_t>(frames) + 1, 0);
  for (int64_t k = 0; k < frames; ++k) {
    const double f = NoteFrequencyAtFrame(&record, static_cast<int32_t>(record.firstFrame + k));
    const bool finite = std::isfinite(f);
    sums[k + 1] = sums[k] + (finite ? f : 0.0);
    unusable[k + 1] = unusable[k] + (finite ? 0 : 1);
  }
  const double factor = DurationFactor(noteSeconds);
  for (int64_t j = 0; j < frames; ++j) {
    const int64_t low = std::max<int64_t>(0, j - half);
    const int64_t high = std::min(frames - 1, j + half);
    if (unusable[high + 1] != unusable[low]) continue;
    const double mean = (sums[high + 1] - sums[low]) / static_cast<double>(high - low + 1);
    if (!(mean > 0.0)) continue;
    const double pitch = FrequencyToNoteNumber(mean, kReferencePitch);
    const double nearest = std::trunc(pitch + 0.5);
    const double closeness = std::max(0.0, 1.0 - 2.0 * std::fabs(pitch - nearest));
    const int32_t frame = static_cast<int32_t>(record.firstFrame + j);
    const double level = SumNoteAmplitudes(&record, frame, -1, 0, 0, nullptr);
    weights[static_cast<size_t>(Mod12(static_cast<int64_t>(nearest)))] +=
        static_cast<float>(closeness * level * factor);
  }
}

void WeighTrack(int32_t t, float start, float end, PitchClassWeights& weights)
{
  TrackRecord& track = trackStore().records[t];
  NoteArray& notes = track.noteArrays[0];
  const int32_t limit = end < 0.0f ? std::min(notes.count, kNoteLimitWithoutEnd) : notes.count;
  for (int32_t i = 0; i < limit; ++i) {
    NoteRecord& note = notes.notes[i];
    if (end >= 0.0f && note.firstStart > end) break;
    if (start >= 0.0f && note.firstEnd < start) continue;
    if (!IsNoteInstrumentEnabled(note, t) || IsPercussionNote(note)) continue;
    const HarmonicRecord* record = NoteAnalysis(note);
    const double seconds = static_cast<double>(note.firstEnd) - note.firstStart;
    if (record != nullptr && (track.flags & kTrackNew) != 0) {
      WeighFrames(*record, track.secondsPerFrame, seconds, weights);
      continue;
    }
    float weight = 1.0f;
    if (record != nullptr && (track.flags & kTrackTuningRecheck) == 0 && (record->flags & NoteBuildFlagAnalysed) != 0) {
      const float count = note.renderWord == 0 ? 1.0f : static_cast<float>(note.renderWord);
      weight = static_cast<float>(std::min(seconds, 0.5)) * count;
    }
    weights[static_cast<size_t>(PitchClassOf(note.pitch))] += weight;
  }
}

// The strongest pitch classes, strongest first (equal weights in ascending
// pitch-class order): at most 7, each above 3 % of the whole weight.
struct KeptClasses {
  int32_t pitchClass[kMaxKeptClasses] = {};
  float weight[kMaxKeptClasses] = {};
  int32_t count = 0;
};

KeptClasses StrongestClasses(const PitchClassWeights& weights)
{
  int32_t order[12];
  std::iota(order, order + 12, 0);
  std::stable_sort(order, order + 12, [&](int32_t a, int32_t b) { return weights[a] > weights[b]; });
  float total = 0.0f;
  for (const float w : weights) total += w;
  const float threshold = kKeptShareOfWeight * total;
  KeptClasses kept;
  while (kept.count < kMaxKeptClasses && weights[order[kept.count]] > threshold) {
    kept.pitchClass[kept.count] = order[kept.count];
    kept.weight[kept.count] = weights[order[kept.count]];
    ++kept.count;
  }
  return kept;
}

// The candidate keys of one kind: indices i (the signature i, or i - 12
// above 5), the number of kept classes they were matched and are scored on,
// and their scores.
struct Candidates {
  int32_t index[12] = {};
  float score[12] = {};
  int32_t count = 0;
  int32_t matched = 0;

  bool Contains(int32_t i) const { return std::find(index, index + count, i) != index + count; }
};

int32_t MajorTonic(int32_t i) { return Mod12(7 * i); }
int32_t MinorTonic(int32_t i) { return Mod12(7 * i + 9); }

bool ScaleHoldsAll(const int32_t (&scale)[7], int32_t tonic, const KeptClasses& kept, int32_t n)
{
  for (int32_t k = 0; k < n; ++k) {
    const int32_t interval = Mod12(kept.pitchClass[k] - tonic);
    if (std::find(scale, scale + 7, interval) == scale + 7) return false;
  }
  return true;
}

// The keys whose major or harmonic-minor scale holds the first n kept
// classes, dropping the weakest class until some key does (down to one
// class, which seven keys of each kind hold).
void FindCandidates(const KeptClasses& kept, Candidates& major, Candidates& minor)
{
  for (int32_t n = kept.count; n >= 1; --n) {
    for (int32_t i = 0; i < 12; ++i) {
      if (ScaleHoldsAll(kMajorScale, MajorTonic(i), kept, n)) major.index[major.count++] = i;
      if (ScaleHoldsAll(kHarmonicMinorScale, MinorTonic(i), kept, n)) minor.index[minor.count++] = i;
    }
    if (major.count > 0) major.matched = n;
    if (minor.count > 0) minor.matched = n;
    if (major.count > 0 || minor.count > 0) return;
  }
}

float WeightAmong(const KeptClasses& kept, int32_t n, int32_t pitchClass, bool& found)
{
  for (int32_t k = 0; k < n; ++k) {
    if (kept.pitchClass[k] == pitchClass) {
      found = true;
      return kept.weight[k];
    }
  }
  found = false;
  return 0.0f;
}

// A major candidate whose relative minor's tonic sounds more than its own
// tonic adds that minor key; the pass ends at the first major candidate
// whose relative minor's tonic is not among the classes it matched.
void PromoteRelativeMinors(const KeptClasses& kept, const Candidates& major, Candidates& minor)
{
  for (int32_t c = 0; c < major.count; ++c) {
    const int32_t i = major.index[c];
    bool found = false;
    const float minorWeight = WeightAmong(kept, major.matched, MinorTonic(i), found);
    if (!found) return;
    const float majorWeight = WeightAmong(kept, major.matched, MajorTonic(i), found);
    if (minorWeight > majorWeight) {
      if (!minor.Contains(i)) minor.index[minor.count++] = i;
      minor.matched = std::max(minor.matched, major.matched);
    }
  }
}

// Sums in single precision of products formed in double precision.
void Score(const KeptClasses& kept, Candidates& candidates, const double (&factors)[12], bool major)
{
  for (int32_t c = 0; c < candidates.count; ++c) {
    const int32_t tonic = major ? MajorTonic(candidates.index[c]) : MinorTonic(candidates.index[c]);
    float score = 0.0f;
    for (int32_t k = 0; k < candidates.matched; ++k) {
      const double product = static_cast<double>(kept.weight[k]) * factors[Mod12(kept.pitchClass[k] - tonic)];
      score = static_cast<float>(score + product);
    }
    candidates.score[c] = score;
  }
}

int32_t SignatureOf(int32_t index) { return index > 5 ? index - 12 : index; }

struct Choice {
  float score = 0.0f;
  int32_t signature = 0;
  bool major = true;
};

// A higher score wins; on a tie fewer accidentals, then sharps over flats,
// and a major key over its relative minor.
void Consider(Choice& best, float score, int32_t signature, bool major)
{
  bool wins = score > best.score;
  if (!wins && score == best.score) {
    const int32_t accidentals = std::abs(signature);
    const int32_t bestAccidentals = std::abs(best.signature);
    wins = accidentals < bestAccidentals ||
           (accidentals == bestAccidentals && signature >= 0 && (major || best.signature < 0));
  }
  if (wins) best = {score, signature, major};
}

uint16_t CandidateMask(const Candidates& candidates, float bestScore)
{
  uint16_t mask = 0;
  for (int32_t c = 0; c < candidates.count; ++c) {
    if (candidates.score[c] > kCandidateShareOfBest * bestScore) {
      mask = static_cast<uint16_t>(mask | (1u << (SignatureOf(candidates.index[c]) + 6)));
    }
  }
  return mask;
}

}  // namespace

int32_t KeyValue::Packed() const { return static_cast<int32_t>(static_cast<uint32_t>(minor) << 16 | major); }

PitchClassWeights WeighPitchClasses(int32_t track, float start, float end)
{
  PitchClassWeights weights{};
  if (track == -1) {
    for (int32_t t = 0; t < trackStore().count; ++t) WeighTrack(t, start, end, weights);
  } else if (track >= 0 && track < trackStore().count) {
    WeighTrack(track, start, end, weights);
  }
  return weights;
}

int8_t DetectKey(KeyValue& key, int32_t track, uint8_t* tonic, bool* major, float start, float end)
{
  const KeptClasses kept = StrongestClasses(WeighPitchClasses(track, start, end));
  Candidates majorKeys;
  Candidates minorKeys;
  FindCandidates(kept, majorKeys, minorKeys);
  PromoteRelativeMinors(kept, majorKeys, minorKeys);
  Score(kept, majorKeys, kMajorFactors, true);
  Score(kept, minorKeys, kMinorFactors, false);

  Choice best;
  for (int32_t c = 0; c < majorKeys.count; ++c) Consider(best, majorKeys.score[c], SignatureOf(majorKeys.index[c]), true);
  for (int32_t c = 0; c < minorKeys.count; ++c) Consider(best, minorKeys.score[c], SignatureOf(minorKeys.index[c]), false);

  key.major = CandidateMask(majorKeys, best.score);
  key.minor = CandidateMask(minorKeys, best.score);
  if (tonic != nullptr) *tonic = static_cast<uint8_t>(Mod12(7 * best.signature + (best.major ? 3 : 0) + 57));
  if (major != nullptr) *major = best.major;
  return static_cast<int8_t>(best.signature);
}

void DetectStartAndEndKeys(int32_t track, KeyValue& startKey, KeyValue& endKey)
{
  startKey = {};
  endKey = {};
  const int32_t t = track == -1 ? trackStore().current : track;
  if (t < 0 || t >= trackStore().count) return;
  const double d = RipDurationSeconds(t);
  if (d > 30.0) {
    const double c = std::max(0.25 * d, 20.0);
    DetectKey(startKey, t, nullptr, nullptr, 10.0f, static_cast<float>(c));
    DetectKey(endKey, t, nullptr, nullptr, static_cast<float>(d - c), static_cast<float>(d - 10.0));
  } else {
    DetectKey(startKey, t, nullptr, nullptr, static_cast<float>(0.333 * d), static_cast<float>(0.667 * d));
    endKey = startKey;
  }
}

uint8_t KeyAtTime(bool& major, float time, float limit)
{
  major = true;
  const int32_t current = trackStore().current;
  if (current < 0 || current >= trackStore().count) return 0;
  const float start = std::max(0.0f, time);
  KeyValue ignored;
  uint8_t tonic = 0;
  DetectKey(ignored, current, &tonic, &major, start, std::min(start + 120.0f, limit));
  return tonic;
}

int8_t DetectKeySignature(const void*, int8_t& signature, int32_t track, float start, float end)
{
  KeyValue ignored;
  signature = TransposeKeySignature(DetectKey(ignored, track, nullptr, nullptr, start, end), 0, false);
  return signature;
}

int8_t TransposeKeySignature(int8_t signature, int32_t semitones, bool reverse)
{
  const int8_t moved = static_cast<int8_t>(reverse ? -int64_t{semitones} : int64_t{semitones});
  const int32_t steps = Mod12(moved);
  int32_t result = signature;
  if (steps != 0) result = Mod12(signature + 6 + 7 * steps) - 6;
  if (semitones > 0) {
    if (result == 6) result = -6;
    if (result == 7) result = -5;
  } else if (semitones < 0) {
    if (result == -6) result = 6;
    if (result == -5) result = 7;
  }
  return static_cast<int8_t>(result);
}
