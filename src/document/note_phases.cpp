#include "document/note_phases.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "document/harmonic_record.h"
#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "document/note_harmonics.h"
#include "document/note_list.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "document/view_hooks.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = kTwoPi / 2.0;
constexpr double kFitOffsetSeconds = 0.05;  // the fit window starts this far into the note
constexpr double kFitWindowSeconds = 0.15;
constexpr float kResampledStretch = 1.5f;  // notes stretched more than this are resampled
constexpr float kHalvedStretch = 0.501f;

struct Angles {
  double a = 0.0;
  double b = 0.0;
};

double LayerFrequency(const HarmonicRecord& record, int32_t harmonic, int32_t frame, int32_t layer)
{
  return WVGetHarmonicFrequency(&record, static_cast<uint32_t>(harmonic), frame, layer);
}

bool HasPhases(const HarmonicRecord& record, int32_t harmonic)
{
  return record.harmonics[harmonic] != nullptr && record.harmonics[harmonic]->phases != nullptr;
}

// The distance from angle x to angle y, wrapped only when y lies more than
// pi above x.
double OneWayDistance(double x, double y) { return y > x + kPi ? std::fabs(y - (x + kTwoPi)) : std::fabs(y - x); }

// The angle of the window frame whose summed, level-weighted distance to
// the others is smallest; the earlier frame on equal scores.
double BestFittingAngle(const std::vector<double>& angles, const std::vector<double>& weights)
{
  size_t best = 0;
  double bestScore = std::numeric_limits<double>::infinity();
  for (size_t m = 0; m < angles.size(); ++m) {
    double score = 0.0;
    for (size_t g = 0; g < angles.size(); ++g) {
      if (g != m) score += OneWayDistance(angles[g], angles[m]) * (weights[m] + weights[g]);
    }
    if (score < bestScore) {
      bestScore = score;
      best = m;
    }
  }
  return angles[best];
}

// Start angles that fit the phases stored in a window near the start of the
// note: each window frame's pair is carried back to the first frame along
// the layer's frequencies, and the best-agreeing one is taken per angle.
Angles FitStartAngles(const HarmonicRecord& record, int32_t harmonic, int32_t layer, double trackSecondsPerFrame,
                      double secondsPerFrame)
{
  const int32_t frames = HarmonicFrameCount(record);
  const int32_t first = record.firstFrame;
  const int32_t windowStart =
      first + std::min(frames - 2, FramesForSeconds(kFitOffsetSeconds, trackSecondsPerFrame));
  const int32_t windowEnd = static_cast<int32_t>(std::min<int64_t>(
      int64_t{windowStart} + FramesForSeconds(kFitWindowSeconds, trackSecondsPerFrame), first + frames));
  std::vector<double> a;
  std::vector<double> b;
  std::vector<double> weights;
  for (int32_t k = windowStart; k < windowEnd; ++k) {
    Angles angles;
    UnpackPhasePair(GetHarmonicPhasePair(&record, harmonic, k, layer), angles.a, angles.b);
    for (int32_t m = k - 1; m >= first; --m) {
      const double step = kTwoPi * LayerFrequency(record, harmonic, m, layer) * secondsPerFrame;
      angles.a = WrapAngle(angles.a - step);
      angles.b = WrapAngle(angles.b - step);
    }
    a.push_back(angles.a);
    b.push_back(angles.b);
    weights.push_back(WVGetHarmonicLevel(&record, static_cast<uint32_t>(harmonic), k, layer));
  }
  return {BestFittingAngle(a, weights), BestFittingAngle(b, weights)};
}

// Stores the angles frame by frame, advancing them by the layer's
// frequency (the last non-zero one over silent frames).
void AdvancePhases(HarmonicRecord& record, int32_t harmonic, int32_t layer, Angles angles, double secondsPerFrame)
{
  double frequency = LayerFrequency(record, harmonic, record.firstFrame, layer);
  for (int32_t frame = record.firstFrame; frame < record.endFrame; ++frame) {
    uint32_t packed = 0;
    PackPhasePair(packed, angles.a, angles.b);
    SetHarmonicPhasePair(record, harmonic, frame, packed, layer);
    const double current = LayerFrequency(record, harmonic, frame, layer);
    if (current != 0.0) frequency = current;
    angles.a = AdvancePhase(angles.a, frequency, secondsPerFrame);
    angles.b = AdvancePhase(angles.b, frequency, secondsPerFrame);
  }
}

template <typename Visit>
void ForEachNote(TrackRecord& track, Visit visit)
{
  for (NoteArray& array : track.noteArrays) {
    for (int32_t i = 0; i < array.count; ++i) visit(array.notes[i]);
  }
}

// Writes frames * k values from `frames` old ones: new frame u k + j takes
// A + j (B - A) / k between old frames u and u + 1 (B not 0), else A.
template <typename Read, typename Write>
void StretchSeries(int32_t frames, int32_t k, Read read, Write write)
{
  std::vector<double> old(static_cast<size_t>(frames));
  for (int32_t i = 0; i < frames; ++i) old[static_cast<size_t>(i)] = read(i);
  for (int32_t u = 0; u < frames; ++u) {
    const double a = old[static_cast<size_t>(u)];
    const bool towardNext = u + 1 < frames && old[static_cast<size_t>(u + 1)] != 0.0;
    const double b = towardNext ? old[static_cast<size_t>(u + 1)] : a;
    for (int32_t j = 0; j < k; ++j) write(u * k + j, a + j * (b - a) / k);
  }
}

// Resamples a note stretched more than 1.5 times to k = round(ratio) times
// its frames; false when it was left as it was.
bool ResampleStretchedNote(NoteRecord& note, int32_t track)
{
  HarmonicRecord* record = note.analysis.get();
  if (record == nullptr || IsPercussionRecord(*record)) return false;
  const int32_t frames = HarmonicFrameCount(*record);
  const float ratio = NoteStretchRatio(note, track);
  if (frames == 0 || !(ratio > kResampledStretch)) return false;
  const double factor = std::trunc(static_cast<double>(ratio) + 0.5001);
  if (factor * frames > std::numeric_limits<int32_t>::max()) return false;
  const int32_t k = static_cast<int32_t>(factor);
  if (!ResizeNote(*record, k * frames, 255, nullptr, NoteSecondsPerFrame(note, track))) return false;
  record->endFrame = record->firstFrame + k * frames;
  note.unstretchedEnd = note.unstretchedStart + (note.unstretchedEnd - note.unstretchedStart) * static_cast<float>(k);

  const int32_t first = record->firstFrame;
  StretchSeries(
      frames, k, [&](int32_t i) { return NoteFrequencyAtFrame(record, first + i); },
      [&](int32_t i, double v) { WVSetNotePitchAtFrame(record, first + i, false, static_cast<float>(v)); });
  StretchSeries(
      frames, k, [&](int32_t i) { return OriginalPitchAtFrame(record, first + i); },
      [&](int32_t i, double v) { SetOriginalPitchAtFrame(record, first + i, static_cast<float>(v)); });
  if (record->pan.size() == static_cast<size_t>(k * frames)) {
    StretchSeries(
        frames, k, [&](int32_t i) { return record->pan[static_cast<size_t>(i)]; },
        [&](int32_t i, double v) { record->pan[static_cast<size_t>(i)] = RoundPan(v); });
  }
  for (uint32_t h = 0; h < record->harmonicCount; ++h) {
    for (int32_t l = 0; l < record->layerCounts[h]; ++l) {
      StretchSeries(
          frames, k, [&](int32_t i) { return WVGetHarmonicLevel(record, h, first + i, l); },
          [&](int32_t i, double v) {
            WVSetNoteAmplitude(record, static_cast<int32_t>(h), first + i, l, static_cast<float>(v));
          });
      StretchSeries(
          frames, k, [&](int32_t i) { return WVGetHarmonicFrequency(record, h, first + i, l); },
          [&](int32_t i, double v) { WVSetHarmonicFrequency(record, h, first + i, l, static_cast<float>(v)); });
    }
  }
  RebuildHarmonicPhases(record, track, false, NoteSecondsPerFrame(note, track));
  return true;
}

// Moves the value of every second frame j x 2 to frame j, for `kept`
// frames of a run that starts at values.
template <typename T>
void KeepEverySecondFrame(T* values, int32_t kept)
{
  if (values == nullptr) return;
  for (int32_t j = 0; j < kept; ++j) values[j] = values[2 * j];
}

template <typename T>
void HalveFrameArray(std::vector<T>& values, int32_t frames, int32_t kept)
{
  if (values.size() < static_cast<size_t>(frames)) return;
  KeepEverySecondFrame(values.data(), kept);
  values.resize(static_cast<size_t>(kept));
}

// Keeps every second frame of a note stretched more than 0.501 times;
// false when it was left as it was.
bool HalveNote(NoteRecord& note, int32_t track)
{
  HarmonicRecord* record = note.analysis.get();
  if (record == nullptr || IsPercussionRecord(*record)) return false;
  const int32_t frames = HarmonicFrameCount(*record);
  if (frames < 2 || !(NoteStretchRatio(note, track) > kHalvedStretch)) return false;
  const int32_t kept = frames / 2;
  HalveFrameArray(record->fundamental, frames, kept);
  HalveFrameArray(record->referenceFundamental, frames, kept);
  HalveFrameArray(record->pan, frames, kept);
  for (int32_t h = 0; h < record->harmonicCount; ++h) {
    HarmonicLayers* harmonic = record->harmonics[h];
    if (harmonic == nullptr) continue;
    for (int32_t l = 0; l < record->layerCounts[h]; ++l) {
      const auto layerRun = [&](auto* values) { return values != nullptr ? values + l * frames : nullptr; };
      KeepEverySecondFrame(layerRun(harmonic->amplitudes), kept);
      KeepEverySecondFrame(layerRun(harmonic->phases), kept);
      KeepEverySecondFrame(layerRun(harmonic->frequencies), kept);
    }
  }
  TruncateNoteFrames(*record, kept);
  record->endFrame = record->firstFrame + kept;
  note.unstretchedEnd = note.unstretchedStart + (note.unstretchedEnd - note.unstretchedStart) * 0.5f;
  return true;
}

}  // namespace

void RebuildHarmonicPhases(HarmonicRecord* record, int32_t track, bool fitStart, double secondsPerFrame)
{
  const TrackRecord* trackRecord = TrackAt(track);
  if (record == nullptr || trackRecord == nullptr || IsPercussionRecord(*record)) return;
  // A fit needs a window inside the record: at least two frames.
  const bool fit = fitStart && HarmonicFrameCount(*record) >= 2 && trackRecord->secondsPerFrame > 0.0;
  for (int32_t h = 0; h < record->harmonicCount; ++h) {
    if (!HasPhases(*record, h)) continue;
    for (int32_t l = 0; l < record->layerCounts[h]; ++l) {
      const Angles start =
          fit ? FitStartAngles(*record, h, l, trackRecord->secondsPerFrame, secondsPerFrame) : Angles{};
      AdvancePhases(*record, h, l, start, secondsPerFrame);
    }
  }
  record->flags &= static_cast<uint16_t>(~kHarmonicPhasesStale);
}

void RebuildNotePhases(NoteRecord& note, int32_t track, bool fitStart)
{
  if (TrackAt(track) == nullptr || IsPercussionNote(note)) return;
  RebuildHarmonicPhases(note.analysis.get(), track, fitStart, NoteSecondsPerFrame(note, track));
}

void RebuildTrackPhases(int32_t track)
{
  TrackRecord* record = TrackAt(track);
  if (record == nullptr) return;
  ForEachNote(*record, [&](NoteRecord& note) { RebuildNotePhases(note, track, true); });
}

void RebuildStalePhases(int32_t track)
{
  TrackRecord* record = TrackAt(track);
  if (record == nullptr) return;
  ForEachNote(*record, [&](NoteRecord& note) {
    if (note.analysis && (note.analysis->flags & kHarmonicPhasesStale) != 0) RebuildNotePhases(note, track, false);
  });
}

void ResampleStretchedNotes()
{
  const NoteList& selection = NoteSelection();
  const int32_t track = NoteListTrack(selection);
  TrackRecord* record = track >= 0 ? TrackAt(track) : nullptr;
  if (record == nullptr) return;
  NoteArray& notes = record->noteArrays[0];
  bool changed = false;
  for (int32_t i = 0; i < selection.count; ++i) {
    const uint32_t index = selection.items[static_cast<size_t>(i)];
    if (index < static_cast<uint32_t>(notes.count)) changed |= ResampleStretchedNote(notes.notes[index], track);
  }
  if (changed) document::viewHooks().ClearNoteImageCache(-1);
}

void HalveNoteFrames(int32_t track)
{
  TrackRecord* record = TrackAt(track);
  if (record == nullptr) return;
  bool changed = false;
  ForEachNote(*record, [&](NoteRecord& note) { changed |= HalveNote(note, track); });
  if (changed) document::viewHooks().ClearNoteImageCache(-1);
}
