#include "engine/main_pass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <ranges>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "document/harmonic_record.h"
#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "engine/analysis_context.h"
#include "engine/band_sets.h"
#include "engine/band_table.h"
#include "engine/engine_params.h"
#include "engine/hand_over.h"
#include "engine/note_tracks.h"
#include "engine/peak_tracks.h"
#include "engine/set_acceptance.h"
#include "engine/spectral_front_end.h"
#include "engine/spectral_measures.h"
#include "engine/zeroed_pages.h"
#include "platform/engine_locks.h"
#include "platform/locks.h"

namespace {

struct ToleranceStep {
  float semitones;
  float below;  // 1 - 2^(-s/12)
  float above;  // 2^(s/12) - 1
};

constexpr std::array<double, 19> kToleranceSemitones = {
    1.0 / 128, 1.0 / 16, 1.0 / 12, 1.0 / 8, 1.0 / 6, 0.25, 1.0 / 3, 0.45, 0.5, 2.0 / 3,
    0.75,      1.0,      1.5,      2.0,     3.0,     4.0,  6.0,     8.0,  12.0};

// Made during static initialisation, so before any worker can read it.
const std::array<ToleranceStep, kToleranceSemitones.size()> kToleranceGrid = [] {
  std::array<ToleranceStep, kToleranceSemitones.size()> grid{};
  for (size_t i = 0; i < grid.size(); ++i) {
    const double s = kToleranceSemitones[i];
    grid[i] = {static_cast<float>(s), static_cast<float>(1.0 - std::pow(2.0, -s / 12.0)),
               static_cast<float>(std::pow(2.0, s / 12.0) - 1.0)};
  }
  return grid;
}();

// Callers name a step of the grid, found by bisection (a pass's hottest
// scans ask for it once per track); any other value takes the nearest.
const ToleranceStep& NearestToleranceStep(float semitones) {
  const auto named = std::lower_bound(kToleranceGrid.begin(), kToleranceGrid.end(), semitones,
                                      [](const ToleranceStep& step, float s) { return step.semitones < s; });
  if (named != kToleranceGrid.end() && named->semitones == semitones) return *named;
  size_t best = 0;
  for (size_t i = 1; i < kToleranceGrid.size(); ++i) {
    if (std::fabs(kToleranceGrid[i].semitones - semitones) < std::fabs(kToleranceGrid[best].semitones - semitones)) {
      best = i;
    }
  }
  return kToleranceGrid[best];
}

int32_t setIdCounter = 0;
uint32_t trackIdCounter = 0;

bool IsOpen(const NoteTrack& track) { return (track.flags & kTrackDone) == 0 && track.points != nullptr; }

bool HasPointAt(const NoteTrack& track, int32_t frame) {
  return frame >= track.firstFrame && frame < track.firstFrame + track.pointCount;
}

int32_t TrackEnd(const NoteTrack& track) { return track.firstFrame + track.pointCount; }

void FinishTrack(AnalysisContext& context, NoteTrack& track) {
  track.flags |= kTrackDone;
  ReleasePointBuffer(context, track.points);
  track.points = nullptr;
}

// The open tracks of each set, as table indices in table order, kept over
// the main pass's frames instead of a walk over the whole table at each
// question. Within the pass a set's tracks all come when it opens (a set
// never takes a new track later, nor a track another set's id) and leave
// only when they are finished; a track's entry is taken again only once it
// is finished. So the lists change only where OpenSet and PruneSets say so.
class SetMembers {
 public:
  explicit SetMembers(const AnalysisContext& context) {
    for (int32_t i = 0; i < context.noteTrackCount; ++i) {
      const NoteTrack& track = context.noteTracks[i];
      if (IsOpen(track)) members_[track.setId].push_back(i);
    }
  }

  std::span<const int32_t> Of(int32_t setId) const {
    const auto found = members_.find(setId);
    if (found == members_.end()) return {};
    return found->second;
  }

  // After a set opened on these entries (in rising order): the open ones.
  void Opened(const AnalysisContext& context, int32_t setId, std::span<const int32_t> entries) {
    std::vector<int32_t>& members = members_[setId];
    for (const int32_t i : entries) {
      if (IsOpen(context.noteTracks[i])) members.push_back(i);
    }
  }

  // After some of the set's tracks were finished.
  void Finished(const AnalysisContext& context, int32_t setId) {
    const auto found = members_.find(setId);
    if (found == members_.end()) return;
    std::erase_if(found->second, [&](int32_t i) { return !IsOpen(context.noteTracks[i]); });
    if (found->second.empty()) members_.erase(found);
  }

 private:
  std::unordered_map<int32_t, std::vector<int32_t>> members_;
};

// SetLevelAtFrame over the tracks i (in table order) that `tracks` lists.
template <typename Tracks>
float LevelOfTracksAt(const NoteTrack* table, const Tracks& tracks, int32_t setId, int32_t frame, float* levels,
                      bool skipGaps) {
  if (levels != nullptr) std::fill_n(levels, kSetHarmonics, 0.0f);
  float sum = 0.0f;
  for (const int32_t i : tracks) {
    const NoteTrack& track = table[i];
    if (!IsOpen(track) || track.setId != setId || !HasPointAt(track, frame)) continue;
    const NoteTrackPoint& point = track.points[frame - track.firstFrame];
    if (skipGaps && (point.flags & kPointGap) != 0) continue;
    const float level = PointLevel(point, 0);
    sum += level;
    if (levels != nullptr && track.harmonicNumber >= 1 && track.harmonicNumber <= kSetHarmonics) {
      levels[track.harmonicNumber - 1] += level;
    }
  }
  return sum;
}

// SetLevelAtFrame of a set of the pass.
float MemberLevelAt(const AnalysisContext& context, const SetMembers& members, int32_t setId, int32_t frame,
                    float* levels, bool skipGaps) {
  return LevelOfTracksAt(context.noteTracks.get(), members.Of(setId), setId, frame, levels, skipGaps);
}

// --- The frame history --------------------------------------------------------------

// The predecessor's history, worked on in place, or 0.2 s of zeroed records
// of the block's own when it has none.
struct FrameHistory {
  ZeroedPages<FrameHistoryRecord> own;
  FrameHistoryRecord* records = nullptr;
  uint32_t count = 0;
};

void TakeFrameHistory(AnalysisContext& context, FrameHistory& history) {
  const HandedOver<FrameHistoryRecord> handed = TakeFrameRecords(context);
  if (handed.items != nullptr) {
    history.records = handed.items;
    history.count = handed.count;
    return;
  }
  history.own = ZeroedPages<FrameHistoryRecord>(static_cast<size_t>(FrameHistoryCapacity()));
  history.records = history.own.get();
  history.count = static_cast<uint32_t>(history.own.size());
}

// Copies the predecessor's open tracks into the table, each into a long
// buffer of this context, when there is room for all of them; the handed
// point arrays are freed either way.
void TakeOverOpenTracks(AnalysisContext& context) {
  const HandedOver<NoteTrack> handed = TakeOpenTracks(context);
  const auto count = static_cast<int32_t>(handed.count);
  const bool room = count > 0 && HasFreePointBuffers(context, count) &&
                    context.noteTrackCount + count <= kMaxNoteTracks;
  for (int32_t i = 0; i < count; ++i) {
    NoteTrack& from = handed.items[i];
    if (room && from.points != nullptr) {
      NoteTrack& to = context.noteTracks[context.noteTrackCount++];
      to = from;
      to.points = TakePointBuffer(context, 0);
      to.pointCount = static_cast<uint16_t>(std::min<int32_t>(from.pointCount, BlockTrackFrames()));
      std::copy_n(from.points, to.pointCount, to.points);
    }
    FreeHandedOverPoints(from);
  }
}

// --- Matching a frame's set to an open track ---------------------------------------

struct FrameCounts {
  int32_t gap = FramesForSeconds(0.025);
  int32_t longTrack = FramesForSeconds(0.05);
  int32_t history = FramesForSeconds(0.2);
  int32_t onset = FramesForSeconds(0.035);
};

struct Match {
  int32_t track = -1;     // table index of the winning track, -1 none
  int32_t compared = -1;  // the point of it the set was compared with
  float score = 0.0f;
  bool nextBuilt = false;  // the winner's point after the compared one is built
  bool passOver = false;   // the set is already followed by built points
};

// The gap a track may bridge to reach frame m, or -1 when its set was not
// sounding at its last frames.
int32_t AllowedGap(AnalysisContext& context, const SetMembers& members, const NoteTrack& track, int32_t m,
                   double candidateLevel, const FrameCounts& counts) {
  const int32_t end = TrackEnd(track);
  int32_t sounding = 0;
  for (int32_t frame = end - 1; frame >= std::max<int32_t>(track.firstFrame, end - counts.gap); --frame) {
    if (MemberLevelAt(context, members, track.setId, frame, nullptr, true) >= 1.0f) {
      ++sounding;
    }
  }
  if (sounding == 0) return -1;
  float loudest = 0.0f;
  for (int32_t j = std::max(0, track.pointCount - 3); j < track.pointCount; ++j) {
    loudest = std::max(loudest, PointLevel(track.points[j], 0));
  }
  int32_t e = 1;
  if (candidateLevel < DbToFactor(5) * loudest) e = 1 + (loudest > 128.0f) + (loudest > 192.0f);
  if (track.pointCount >= counts.longTrack && e < 3 && candidateLevel > 768.0) e = 2;
  const int32_t n = std::min<int32_t>(track.pointCount, e);
  // Frames of the gap where the spectrum near the partial stays loud enough
  // to hide it.
  const NoteTrackPoint& last = track.points[track.pointCount - 1];
  const int32_t channel = PanSide(last.pan);
  const float lastLevel = PointLevel(last, 0);
  int32_t hidden = 0;
  for (int32_t frame = end; frame < m; ++frame) {
    const double level = NormalisedLevelAt(context, frame, channel, 0, last.layers[0].frequency);
    if (level * DbToFactor(-20) > lastLevel) ++hidden;
  }
  return std::max(n, std::min(n + std::min(sounding, hidden), counts.onset));
}

float MatchTolerance(float fundamental) {
  if (MaxNotesRipOption >= 12) return fundamental <= 500.0f ? 2.0f / 3.0f : 0.75f;
  return MaxNotesRipOption == 1 ? 3.0f : 1.5f;
}

// The window around the compared point's fundamental, widened in the
// direction the fundamental moves.
FrequencyBounds MatchWindow(AnalysisContext& context, const NoteTrack& track, int32_t compared, int32_t gap,
                            int32_t m) {
  const NoteTrackPoint& point = track.points[compared];
  const float q = point.fundamental;
  float floor = q > 500.0f ? 0.0f : 1.0f;
  if (q > 60.0f && q <= 500.0f && NormalisedLevelAt(context, m, PanSide(point.pan), 0, q) == 0.0f) floor = 4.0f;
  FrequencyBounds window = FrequencyWindow(q, MatchTolerance(q), floor);
  if (compared > 0 && gap <= 1 && q >= 150.0f) {
    const float change = q - track.points[compared - 1].fundamental;
    const float factor = gap <= 0 ? 5.0f : 2.0f;
    if (change < 0.0f) window.below = std::min(window.below - change * factor, 2.5f * window.below);
    if (change > 0.0f) window.above = std::min(window.above + change * factor, 2.5f * window.above);
  }
  return window;
}

// How far the set's harmonic levels lie from the track's set at a frame.
// Both level sums are floored at 1, the smallest amplitude step, so that a
// silent side gives a finite distance.
double ShapeDistance(const AnalysisContext& context, const SetMembers& members, const NoteTrack& track, int32_t frame,
                     const FrameHarmonicSet& set) {
  float setLevels[kSetHarmonics] = {};
  MemberLevelAt(context, members, track.setId, frame, setLevels, false);
  double candidateSum = 0.0;
  double setSum = 0.0;
  double difference = 0.0;
  for (int32_t k = 0; k < kSetHarmonics; ++k) {
    const double level = set.harmonics[k].frequency != 0.0f ? set.harmonics[k].level : 0.0;
    candidateSum += level;
    setSum += setLevels[k];
    difference += std::fabs(level - setLevels[k]);
  }
  const double larger = std::max(candidateSum, setSum);
  double distance = larger > 0.0 ? difference / larger * 1.5 : 0.0;
  const double decibels = 20.0 * std::fabs(std::log10(std::max(candidateSum, 1.0) / std::max(setSum, 1.0)));
  distance += decibels / 10.0 * 1.5;
  return distance;
}

// Whether the set is a tone entering beside the track's fading one rather
// than the track moving on: a rise was marked near it since the track's
// point, and its fundamental lies a semitone or more from the track's
// reference pitch or from that point. Where the two tones overlap, the
// fading set's fundamental is measured between them and glides in small
// steps, so its pitch from before the glide is compared as well as the last
// point's. Without this the fading set glides onto the entering tone and
// the two become one note.
bool EntersApartFrom(AnalysisContext& context, const NoteTrack& track, const NoteTrackPoint& point,
                     int32_t pointFrame, int32_t m, const FrameHarmonicSet& set) {
  constexpr double kApartSemitones = 1.0;
  constexpr float kMarkedRise = 8.0f;  // the level at which a mark clips the measuring windows
  // The marks are read from 150 Hz up: a low set is judged at its lowest
  // partial there.
  constexpr float kLowestMarked = 150.0f;
  const auto apart = [&set](float frequency) {
    return frequency > 0.0f && std::fabs(12.0 * std::log2(set.fundamental / frequency)) >= kApartSemitones;
  };
  if (!(set.fundamental > 0.0f)) return false;
  if (!apart(TrackReferenceFrequency(track, m)) && !apart(point.fundamental)) return false;
  const float partial = std::max(1.0f, std::ceil(kLowestMarked / set.fundamental)) * set.fundamental;
  const int32_t side = PanSide(set.pan);
  for (int32_t frame = pointFrame + 1; frame <= m; ++frame)
    if (NormalisedLevelAt(context, frame, side, 0, partial) > kMarkedRise) return true;
  return false;
}

// Scores the set as the continuation of one track; false when the track
// cannot take it.
bool ScoreContinuation(AnalysisContext& context, const SetMembers& members, const NoteTrack& track, int32_t m,
                       const FrameHarmonicSet& set, int32_t strongest, const FrameCounts& counts, Match& candidate) {
  const int32_t before = std::min<int32_t>(track.pointCount, m - track.firstFrame);
  if (before <= 0) return false;
  const int32_t gap = m - TrackEnd(track);
  int32_t allowed = 0;
  if (gap > 0) {
    allowed = AllowedGap(context, members, track, m, set.harmonics[strongest - 1].level, counts);
    if (allowed < 0 || gap > allowed) return false;
  }
  const int32_t compared = before - 1;
  const NoteTrackPoint& point = track.points[compared];
  const int32_t pointFrame = track.firstFrame + compared;
  if (pointFrame < context.job.firstFrame - 1) return false;
  if ((point.flags & kPointBuilt) == 0 && !PansAreClose(point.pan, set.pan)) return false;
  const FrequencyBounds window = MatchWindow(context, track, compared, gap, m);
  const double difference = static_cast<double>(set.fundamental) - point.fundamental;
  if (difference < -window.below || difference > window.above) return false;
  if (EntersApartFrom(context, track, point, pointFrame, m, set)) return false;
  const double side = difference < 0.0 ? window.below : window.above;
  double score = std::fabs(difference) / std::max(0.0001, side);
  score += static_cast<double>(m - (pointFrame + 1)) / std::max(1, allowed) * 1.5;
  score += 1.0 - PanSimilarity(point.pan, set.pan);
  score += ShapeDistance(context, members, track, pointFrame, set);
  const bool hasNext = before < track.pointCount;
  const bool nextBuilt = hasNext && (track.points[before].flags & kPointBuilt) != 0;
  if (hasNext && !nextBuilt && !(track.points[before].matchScore > score)) return false;
  candidate.compared = compared;
  candidate.score = static_cast<float>(score);
  candidate.nextBuilt = nextBuilt;
  return true;
}

// The open track the set continues. The set is passed over where a track
// of its strongest harmonic already has a point at m within half a semitone
// of it: built by the block before (at least 6 Hz), or written at m by a
// stronger set of this frame that it could not take the track from. A
// wavering tone can give two sets a few tens of cents apart in one frame;
// the weaker one is the same tone found twice, and as a new set it would
// cut the tone in two where the tone moves on at its pitch. No 6 Hz floor
// there: at a low tone it spans a semitone, and a fading set's reading
// glides that close to the next note entering beside it.
Match FindMatch(AnalysisContext& context, const SetMembers& members, int32_t m, const FrameHarmonicSet& set,
                int32_t strongest, const FrameCounts& counts) {
  Match best;
  bool followedAtM = false;
  for (int32_t i = 0; i < context.noteTrackCount; ++i) {
    const NoteTrack& track = context.noteTracks[i];
    if (!IsOpen(track) || track.mode != set.mode || track.harmonicNumber != strongest) continue;
    if (HasPointAt(track, m)) {
      const NoteTrackPoint& here = track.points[m - track.firstFrame];
      if ((here.flags & kPointBuilt) != 0) {
        if (WithinTolerance(here.fundamental, set.fundamental, 0.5f, -1.0f)) return {.passOver = true};
      } else if (WithinTolerance(here.fundamental, set.fundamental, 0.5f, 0.0f)) {
        followedAtM = true;
      }
    }
    if (track.firstFrame >= m) continue;
    Match candidate;
    candidate.track = i;
    if (!ScoreContinuation(context, members, track, m, set, strongest, counts, candidate)) continue;
    if (best.track < 0 || candidate.score < best.score || (!best.nextBuilt && candidate.nextBuilt)) best = candidate;
  }
  if (best.track < 0 && followedAtM) best.passOver = true;
  return best;
}

// --- Writing points -------------------------------------------------------------------

struct PointValues {
  float frequency = 0.0f;
  float fundamental = 0.0f;
  float level = 0.0f;
  float pan = 0.0f;
};

float Between(float a, float b, float fraction) { return a + (b - a) * fraction; }

// A point of one layer from the values.
NoteTrackPoint PointOf(const PointValues& values) {
  NoteTrackPoint point{};
  point.layers[0].amplitude[0] = point.layers[0].amplitude[1] = values.level;
  point.layers[0].frequency = values.frequency;
  point.layerCount = 1;
  point.fundamental = values.fundamental;
  point.pan = static_cast<int16_t>(std::clamp(std::lround(values.pan), -32767L, 32767L));
  return point;
}

NoteTrackPoint GapPoint(AnalysisContext& context, const PointValues& values, int32_t frame, bool interpolated) {
  NoteTrackPoint point = PointOf(values);
  point.flags = kPointGap;
  point.matchScore = kGapPointScore;
  if (interpolated && values.frequency < 250.0f && values.level < BandLevelAt(context, frame, values.frequency)) {
    point.flags |= kPointMaskedGap;
  }
  return point;
}

// The point of a measured harmonic: its measurements as layers, its level
// as layer 0's amplitude on both sides.
NoteTrackPoint MeasuredPoint(const SetHarmonic& harmonic, const FrameHarmonicSet& set, float score) {
  NoteTrackPoint point{};
  const int32_t layers = std::clamp<int32_t>(harmonic.measurementCount, 1, kMaxPointLayers);
  for (int32_t i = 0; i < std::min<int32_t>(harmonic.measurementCount, kMaxPointLayers); ++i) {
    const MeasurementRecord& measured = harmonic.measurements[i];
    point.layers[i] = {{measured.value, measured.value}, {measured.strength, measured.strength}, measured.frequency,
                       0.0f};
  }
  const auto level = static_cast<float>(harmonic.level);
  point.layers[0].amplitude[0] = point.layers[0].amplitude[1] = level;
  point.layers[0].frequency = harmonic.frequency;
  point.layerCount = static_cast<uint8_t>(layers);
  point.fundamental = set.fundamental;
  point.pan = set.pan;
  point.matchScore = score;
  return point;
}

// The frequency of the set's harmonic k: as measured, else where the set
// puts it.
float HarmonicFrequency(const FrameHarmonicSet& set, int32_t k) {
  const float measured = set.harmonics[k - 1].frequency;
  return measured != 0.0f ? measured
                          : PartialFrequency(set.mode, static_cast<float>(k), set.inharmonicity, set.fundamental);
}

// Writes the track's points from its end to frame m: interpolated gap
// points over a gap, then the set's harmonic k at m (a gap point when the
// harmonic has no frequency).
void WriteSetPoints(AnalysisContext& context, NoteTrack& track, int32_t m, const FrameHarmonicSet& set, int32_t k,
                    float score) {
  if (!HasRoomForPoint(context, track, m)) return;
  const SetHarmonic& harmonic = set.harmonics[k - 1];
  const PointValues target{HarmonicFrequency(set, k), set.fundamental, static_cast<float>(harmonic.level),
                           static_cast<float>(set.pan)};
  const int32_t newest = m - track.firstFrame;
  const int32_t last = track.pointCount - 1;
  if (last >= 0) {
    const NoteTrackPoint& from = track.points[last];
    const PointValues start{from.layers[0].frequency, from.fundamental, PointLevel(from, 0),
                            static_cast<float>(from.pan)};
    for (int32_t j = last + 1; j < newest; ++j) {
      const float fraction = static_cast<float>(j - last) / static_cast<float>(newest - last);
      const PointValues between{Between(start.frequency, target.frequency, fraction),
                                Between(start.fundamental, target.fundamental, fraction),
                                Between(start.level, target.level, fraction), Between(start.pan, target.pan, fraction)};
      track.points[j] = GapPoint(context, between, track.firstFrame + j, true);
    }
  }
  NoteTrackPoint& point = track.points[newest];
  point = harmonic.frequency != 0.0f ? MeasuredPoint(harmonic, set, score) : GapPoint(context, target, m, false);
  if (set.age < 2) point.flags |= kPointNewSet;
  track.pointCount = static_cast<uint16_t>(newest + 1);
  point.setInharmonicity = set.inharmonicity;
  point.measuredLevel = PointLevel(point, 0);
}

// Drops the track's points after the frame that are not built.
void CutBackTo(NoteTrack& track, int32_t frame) {
  while (track.pointCount > 0 && TrackEnd(track) - 1 > frame &&
         (track.points[track.pointCount - 1].flags & kPointBuilt) == 0) {
    --track.pointCount;
  }
}

// SetTracksByHarmonic over the tracks i (in table order) that `tracks` lists.
template <typename Tracks>
std::array<int32_t, kSetHarmonics> TracksByHarmonic(const NoteTrack* table, const Tracks& tracks, int32_t setId) {
  std::array<int32_t, kSetHarmonics> found;
  found.fill(-1);
  for (const int32_t i : tracks) {
    const NoteTrack& track = table[i];
    if (!IsOpen(track) || track.setId != setId) continue;
    if (track.harmonicNumber < 1 || track.harmonicNumber > kSetHarmonics) continue;
    if (found[track.harmonicNumber - 1] < 0) found[track.harmonicNumber - 1] = i;
  }
  return found;
}

void ContinueSet(AnalysisContext& context, const SetMembers& members, int32_t m, const FrameHarmonicSet& set, int32_t n,
                 const Match& match) {
  const NoteTrack& winner = context.noteTracks[match.track];
  const int32_t matchedFrame = winner.firstFrame + match.compared;
  const std::array<int32_t, kSetHarmonics> tracks =
      TracksByHarmonic(context.noteTracks.get(), members.Of(winner.setId), winner.setId);
  for (int32_t k = 1; k <= n; ++k) {
    if (tracks[k - 1] < 0) continue;
    NoteTrack& track = context.noteTracks[tracks[k - 1]];
    CutBackTo(track, matchedFrame);
    if (HasPointAt(track, m)) continue;
    WriteSetPoints(context, track, m, set, k, match.score);
  }
}

// The set's strongest partial that is marked as a transient in the frame
// before m: 0 when none is.
float MarkedPartialBefore(AnalysisContext& context, int32_t m, const FrameHarmonicSet& set, int32_t n) {
  float partial = 0.0f;
  double level = 0.0;
  for (int32_t k = 1; k <= n; ++k) {
    const SetHarmonic& harmonic = set.harmonics[k - 1];
    if (harmonic.frequency == 0.0f || harmonic.level <= level) continue;
    if (!MarkedOnAnalysedChannel(context, m - 1, harmonic.frequency)) continue;
    partial = harmonic.frequency;
    level = harmonic.level;
  }
  return partial;
}

// Whether a set within half a semitone of the fundamental has a point at
// the frame.
bool SameNoteSoundsAt(const AnalysisContext& context, int32_t frame, float fundamental) {
  for (int32_t i = 0; i < context.noteTrackCount; ++i) {
    const NoteTrack& track = context.noteTracks[i];
    if (!IsOpen(track) || track.mode != kPitchedMode || !HasPointAt(track, frame)) continue;
    if (WithinTolerance(track.points[frame - track.firstFrame].fundamental, fundamental, 0.5f, -1.0f)) return true;
  }
  return false;
}

// Where a set opened at m starts its tracks. A tone's own attack raises
// the spectrum broadly; the rise is marked for a few frames, and the front
// end clears the tone's partials below 750 Hz there, so the set is found
// only after them. The set starts back over the marked frames just before
// m in which its strongest marked partial (`partial`, 0 for none), as the
// bin peaks held it before the clearing, already sounded within a rise
// (10 dB) of its level at m: a frame further below is before the tone's
// onset. Never over frames where a set of its pitch sounds, nor before the
// block's own frames.
int32_t OnsetStart(AnalysisContext& context, int32_t m, const FrameHarmonicSet& set, float partial) {
  if (partial == 0.0f) return m;
  const double reached = UnclearedPartialLevel(context, m, partial) / DbToFactor(10);
  if (reached <= 0.0) return m;
  int32_t first = m;
  for (int32_t j = m - 1; j >= context.job.firstFrame; --j) {
    if (!MarkedOnAnalysedChannel(context, j, partial)) break;
    if (UnclearedPartialLevel(context, j, partial) < reached) break;
    if (SameNoteSoundsAt(context, j, set.fundamental)) break;
    first = j;
  }
  return first;
}

// The points of a set's harmonic over the frames its track starts before
// m: at the partial's frequency, the level following the energy of the
// uncleared partial.
void WriteOnsetPoints(AnalysisContext& context, NoteTrack& track, int32_t m, const FrameHarmonicSet& set, int32_t k,
                      float partial) {
  const int32_t count = m - track.firstFrame;
  if (count <= 0 || !HasRoomForPoint(context, track, m)) return;
  const double level = set.harmonics[k - 1].level;
  const double atSet = UnclearedPartialLevel(context, m, partial);
  for (int32_t j = 0; j < count; ++j) {
    const double share = UnclearedPartialLevel(context, track.firstFrame + j, partial) / atSet;
    const PointValues values{HarmonicFrequency(set, k), set.fundamental, static_cast<float>(level * share * share),
                             static_cast<float>(set.pan)};
    track.points[j] = PointOf(values);
    if (set.age < 2) track.points[j].flags = kPointNewSet;
  }
  track.pointCount = static_cast<uint16_t>(count);
}

// False when the table or the point pool has no room for the set.
bool OpenSet(AnalysisContext& context, SetMembers& members, int32_t m, const FrameHarmonicSet& set, int32_t n) {
  int32_t entries[kSetHarmonics];
  if (!ReserveTrackEntries(context, n, entries)) return false;
  const int32_t setId = TakeSetId();
  const float partial = MarkedPartialBefore(context, m, set, n);
  const int32_t first = OnsetStart(context, m, set, partial);
  int32_t started = 0;
  for (int32_t k = 1; k <= n; ++k) {
    if (PartialFrequency(set.mode, static_cast<float>(k), set.inharmonicity, set.fundamental) > kHighestTrackedPartial) {
      break;
    }
    NoteTrack& track = StartSetTrack(context, entries[k - 1], first, set, setId, static_cast<uint8_t>(k));
    WriteOnsetPoints(context, track, m, set, k, partial);
    WriteSetPoints(context, track, m, set, k, 0.0f);
    started = k;
  }
  members.Opened(context, setId, std::span<const int32_t>(entries, static_cast<size_t>(started)));
  return true;
}

// Follows one of the frame's sets; false when there is no room left for
// new sets, which drops the frame's remaining sets.
bool FollowSet(AnalysisContext& context, SetMembers& members, int32_t m, const FrameHarmonicSet& set,
               const FrameCounts& counts) {
  const auto n = static_cast<int32_t>(std::min<uint32_t>(HarmonicCountForMode(set.mode), kSetHarmonics));
  const int32_t strongest = StrongestHarmonic(set, n);
  if (strongest == 0) return true;
  const Match match = FindMatch(context, members, m, set, strongest, counts);
  if (match.passOver || match.nextBuilt) return true;
  if (match.track >= 0) {
    ContinueSet(context, members, m, set, n, match);
    return true;
  }
  return OpenSet(context, members, m, set, n);
}

// Orders a frame's sets by falling strength, equal ones in the order they
// were found (a stable sort), without a temporary buffer and moving each set
// at most once: the sets are large and sorted every frame, and most frames
// find them in order already. The order is sorted first as indices
// (insertion sort: stable, and a frame holds few sets), then applied cycle by
// cycle through one spare set.
void SortSetsByStrength(FrameHarmonicSet* sets, int32_t count) {
  std::array<int32_t, kMaxFrameSets> order;
  for (int32_t i = 0; i < count; ++i) {
    const float strength = sets[i].strength;
    int32_t j = i;
    for (; j > 0 && strength > sets[order[j - 1]].strength; --j) order[j] = order[j - 1];
    order[j] = i;
  }
  for (int32_t start = 0; start < count; ++start) {
    if (order[start] == start) continue;
    FrameHarmonicSet spare = sets[start];
    int32_t place = start;
    while (order[place] != start) {
      const int32_t from = order[place];
      sets[place] = sets[from];
      order[place] = place;
      place = from;
    }
    sets[place] = spare;
    order[place] = place;
  }
}

// The frame's sets, strongest first, recorded in the history.
void FindFrameSets(AnalysisContext& context, int32_t m, FrameHistory& history) {
  FrameSearch search;
  if (context.framePeaks.Holds(m)) {
    search.peaks = context.framePeaks.At(m).data();
    search.peakCount = context.framePeaks.Count(m);
  }
  search.sets = FrameSetsAt(context, m);
  search.frame = m;
  search.history = history.records;
  search.historyCount = static_cast<int32_t>(history.count);
  mainPassSteps().RecordFrameSets(context, search);
  int32_t& count = FrameSetCount(context, m);
  count = std::clamp(search.setCount, 0, kMaxFrameSets);
  SortSetsByStrength(search.sets, count);
}

void FollowFrameSets(AnalysisContext& context, SetMembers& members, int32_t m, const FrameCounts& counts) {
  FrameHarmonicSet* sets = FrameSetsAt(context, m);
  const int32_t count = FrameSetCount(context, m);
  for (int32_t i = 0; i < count; ++i) {
    if (!FollowSet(context, members, m, sets[i], counts)) break;
  }
}

// The set search reads the peaks, the signals and the frame history, never
// the tracks: every frame's sets are found, and the history handed on,
// before the wait for the predecessor's open tracks, which are final only
// once its later passes have run.
void FindSetsAndHandOnHistory(AnalysisContext& context, int32_t end) {
  FrameHistory history;
  TakeFrameHistory(context, history);
  for (int32_t m = context.job.firstFrame; m < end; ++m) FindFrameSets(context, m, history);
  PostFrameRecords(context, history.records, history.count);
}

// --- Pruning --------------------------------------------------------------------------------

// The open pitched tracks grouped by set: table indices ordered by set id,
// then by table order.
class SetGroups {
 public:
  explicit SetGroups(const AnalysisContext& context) {
    std::vector<std::pair<int32_t, int32_t>> members;  // set id, table index
    members.reserve(static_cast<size_t>(std::max(context.noteTrackCount, 0)));
    for (int32_t i = 0; i < context.noteTrackCount; ++i) {
      const NoteTrack& track = context.noteTracks[i];
      if (IsOpen(track) && track.mode == kPitchedMode) members.emplace_back(track.setId, i);
    }
    std::sort(members.begin(), members.end());
    setIds_.reserve(members.size());
    indices_.reserve(members.size());
    for (const auto& [setId, index] : members) {
      setIds_.push_back(setId);
      indices_.push_back(index);
    }
  }

  // The tracks listed for the set (some may have been finished since).
  std::span<const int32_t> Of(int32_t setId) const {
    const auto first = std::lower_bound(setIds_.begin(), setIds_.end(), setId);
    const auto last = std::upper_bound(first, setIds_.end(), setId);
    return {indices_.data() + (first - setIds_.begin()), static_cast<size_t>(last - first)};
  }

 private:
  std::vector<int32_t> setIds_;
  std::vector<int32_t> indices_;
};

// Whether a set that no longer sounds stays: it must hold a track with
// enough clean points, and a short set must have reached level 320 in its
// first 0.035 s or be loud enough over the visited track's frames.
bool SetSurvives(const AnalysisContext& context, std::span<const int32_t> set, const NoteTrack& visited,
                 const FrameCounts& counts) {
  const NoteTrack* tracks = context.noteTracks.get();
  bool qualifies = false;
  int32_t longest = 0;
  for (const int32_t i : set) {
    const NoteTrack& track = tracks[i];
    longest = std::max<int32_t>(longest, track.pointCount);
    qualifies = qualifies || TrackHasCleanPoints(track, TrackJudgingFrames(track));
  }
  if (!qualifies) return false;
  if (longest >= std::min(counts.history, FrameHistoryCapacity() - 1)) return true;
  if (visited.pointCount == 0) return false;
  double firstPeak = 0.0;
  double peak = 0.0;
  double total = 0.0;
  for (int32_t j = 0; j < visited.pointCount; ++j) {
    const int32_t frame = visited.firstFrame + j;
    double sum = 0.0;
    for (const int32_t i : set) {
      const NoteTrack& track = tracks[i];
      if (!HasPointAt(track, frame)) continue;
      const NoteTrackPoint& point = track.points[frame - track.firstFrame];
      if ((point.flags & kPointGap) == 0) sum += PointLevel(point, 0);
    }
    if (j < counts.onset) firstPeak = std::max(firstPeak, sum);
    peak = std::max(peak, sum);
    total += sum;
  }
  return !(firstPeak < 320.0 && (total < 4096.0 || peak < 384.0));
}

// The first frame of a set's tracks.
int32_t SetFirstFrame(const AnalysisContext& context, std::span<const int32_t> set) {
  int32_t first = context.noteTracks[set.front()].firstFrame;
  for (const int32_t k : set) first = std::min<int32_t>(first, context.noteTracks[k].firstFrame);
  return first;
}

// A track of another set within half a semitone of the set's pitch (each
// at its reference pitch at its end), followed for at least the judging
// length, that began before the set and ended at most the judging length
// before it began (or still sounds): the set is that tone's release or a
// piece of it, not a sound of its own. -1 when there is none.
int32_t FollowedSetContinued(const AnalysisContext& context, std::span<const int32_t> set, int32_t judged) {
  const NoteTrack& any = context.noteTracks[set.front()];
  const int32_t first = SetFirstFrame(context, set);
  const float pitch = TrackReferenceFrequency(any, TrackEnd(any));
  for (int32_t i = 0; i < context.noteTrackCount; ++i) {
    const NoteTrack& track = context.noteTracks[i];
    if (!IsOpen(track) || track.mode != kPitchedMode || track.setId == any.setId) continue;
    if (track.firstFrame >= first || track.pointCount < judged || TrackEnd(track) + judged < first) continue;
    if (WithinTolerance(TrackReferenceFrequency(track, TrackEnd(track)), pitch, 0.5f, -1.0f)) return i;
  }
  return -1;
}

// SetLevelAtFrame of the set over gaps, summed over its own open tracks in
// table order: the same sum without a walk over the whole table.
float OwnSetLevelAt(const NoteTrack* tracks, std::span<const int32_t> set, int32_t frame) {
  float sum = 0.0f;
  for (const int32_t i : set) {
    const NoteTrack& track = tracks[i];
    if (!HasPointAt(track, frame)) continue;
    const NoteTrackPoint& point = track.points[frame - track.firstFrame];
    if ((point.flags & kPointGap) == 0) sum += PointLevel(point, 0);
  }
  return sum;
}

// Whether the set continues a followed set of its pitch and never sounds
// louder than that tone did just before the set began (at its last point,
// when it ended earlier). Such a set is the tone fading on after its set
// lost it (an attack beside it hides a held tone for a few frames): the
// tone's release, not a note. The tone struck again rises above it.
bool IsAFollowedTonesRelease(const AnalysisContext& context, const SetMembers& members, std::span<const int32_t> set) {
  const NoteTrack& any = context.noteTracks[set.front()];
  const int32_t followed = FollowedSetContinued(context, set, TrackJudgingFrames(any));
  if (followed < 0) return false;
  const NoteTrack* tracks = context.noteTracks.get();
  const NoteTrack& tone = tracks[followed];
  const int32_t first = SetFirstFrame(context, set);
  const float toneLevel =
      MemberLevelAt(context, members, tone.setId, std::min(first, TrackEnd(tone)) - 1, nullptr, false);
  int32_t end = first;
  for (const int32_t k : set) end = std::max(end, TrackEnd(tracks[k]));
  for (int32_t frame = first; frame < end; ++frame) {
    if (OwnSetLevelAt(tracks, set, frame) > toneLevel) return false;
  }
  return true;
}

// A set followed for as long as a track of its pitch is judged over, yet
// dropped as no note (too weak, or its points not clean), followed a
// partial all the same: a resonance ringing after an attack, say. So did a
// shorter set that continues such a set of its pitch: a tone's release
// after its set ended. What they followed is a tone's, not noise, so their
// sounding points are kept for the second pass, which must not take them
// for band energy.
void KeepDroppedPartials(AnalysisContext& context, std::span<const int32_t> set) {
  const NoteTrack& any = context.noteTracks[set.front()];
  const int32_t judged = TrackJudgingFrames(any);
  int32_t longest = 0;
  for (const int32_t k : set) longest = std::max<int32_t>(longest, context.noteTracks[k].pointCount);
  if (longest < judged && FollowedSetContinued(context, set, judged) < 0) return;
  for (const int32_t k : set) {
    const NoteTrack& track = context.noteTracks[k];
    for (int32_t j = 0; j < track.pointCount; ++j) {
      const NoteTrackPoint& point = track.points[j];
      if ((point.flags & kPointGap) != 0 || PointLevel(point, 0) <= 0.0f) continue;
      context.droppedPartials.push_back({track.trackId, track.firstFrame + j, point.layers[0].frequency, 0.0f});
    }
  }
}

// Whether a set is a followed tone's release, worked out once per set for
// as long as no track is finished (pruning asks it for each track of a set
// that ended): the answer reads only the open tracks, which a move to a
// short buffer leaves as they were.
class ReleaseAnswers {
 public:
  bool IsRelease(const AnalysisContext& context, const SetMembers& members, std::span<const int32_t> set) {
    const int32_t setId = context.noteTracks[set.front()].setId;
    for (const auto& [id, release] : answers_) {
      if (id == setId) return release;
    }
    const bool release = IsAFollowedTonesRelease(context, members, set);
    answers_.emplace_back(setId, release);
    return release;
  }

  void Forget() { answers_.clear(); }

 private:
  std::vector<std::pair<int32_t, bool>> answers_;
};

// Whether a set survives (SetSurvives), worked out once per set and visited
// track's span for one pruning: a set that ended is visited once for each
// of its tracks, which mostly share their span, and the answer reads only
// the set's tracks, which the pruning finishes or moves to short buffers
// but never changes.
class SurvivalAnswers {
 public:
  bool Survives(const AnalysisContext& context, std::span<const int32_t> set, const NoteTrack& visited,
                const FrameCounts& counts) {
    const Key key{visited.setId, visited.firstFrame, visited.pointCount};
    for (const auto& [kept, survives] : answers_) {
      if (kept == key) return survives;
    }
    const bool survives = SetSurvives(context, set, visited, counts);
    answers_.emplace_back(key, survives);
    return survives;
  }

 private:
  struct Key {
    int32_t setId;
    int32_t firstFrame;
    int32_t pointCount;
    bool operator==(const Key&) const = default;
  };
  std::vector<std::pair<Key, bool>> answers_;
};

// Each open pitched track whose set has ended before the last 0.035 s: the
// set is finished unless it survives; a surviving short track moves to a
// short buffer.
void PruneSets(AnalysisContext& context, SetMembers& members, int32_t m, const FrameCounts& counts) {
  const int32_t recent = m - LookAheadFrames;
  SurvivalAnswers survival;
  ReleaseAnswers releases;
  // A set's open pitched tracks and whether one still sounds, gathered at
  // its first track visited: pruning never changes either but by finishing
  // the set. A set's tracks mostly stand next to each other in the table.
  std::optional<int32_t> gatheredSet;
  std::array<int32_t, kMaxNoteTracks> open;
  int32_t count = 0;
  bool sounding = false;
  for (int32_t i = 0; i < context.noteTrackCount; ++i) {
    NoteTrack& track = context.noteTracks[i];
    if (!IsOpen(track) || track.mode != kPitchedMode || TrackEnd(track) >= recent) continue;
    if (gatheredSet != track.setId) {
      gatheredSet = track.setId;
      count = 0;
      sounding = false;
      for (const int32_t k : members.Of(track.setId)) {
        const NoteTrack& member = context.noteTracks[k];
        if (member.mode != kPitchedMode) continue;
        if (TrackEnd(member) >= recent) {
          sounding = true;
          break;
        }
        open[count++] = k;
      }
    }
    if (sounding) continue;
    const std::span<const int32_t> set(open.data(), count);
    if (!survival.Survives(context, set, track, counts) || releases.IsRelease(context, members, set)) {
      KeepDroppedPartials(context, set);
      for (const int32_t k : set) FinishTrack(context, context.noteTracks[k]);
      members.Finished(context, track.setId);
      releases.Forget();
    } else if (track.pointCount <= kShortBufferPoints) {
      MoveToShortBuffer(context, track);
    }
  }
}

// --- End of the pass --------------------------------------------------------------------

// Extends every track of each pitched set to the set's longest point count
// by repeating its last point without its partial's amplitude, marking the
// extended tracks.
void ExtendSetsToTheirLongest(AnalysisContext& context) {
  NoteTrack* tracks = context.noteTracks.get();
  for (int32_t i = 0; i < context.noteTrackCount; ++i) {
    if (tracks[i].mode == kPitchedMode) tracks[i].flags &= static_cast<uint8_t>(~kTrackExtended);
  }
  const SetGroups groups(context);
  for (int32_t i = 0; i < context.noteTrackCount; ++i) {
    NoteTrack& track = tracks[i];
    if (!IsOpen(track) || track.mode != kPitchedMode || track.pointCount == 0) continue;
    int32_t longest = 0;
    for (const int32_t k : groups.Of(track.setId)) longest = std::max<int32_t>(longest, tracks[k].pointCount);
    if (track.pointCount >= longest || !HasRoomForPoint(context, track, track.firstFrame + longest - 1)) continue;
    NoteTrackPoint repeated = track.points[track.pointCount - 1];
    repeated.layers[0].amplitude[0] = repeated.layers[0].amplitude[1] = 0.0f;
    repeated.flags = 0;
    std::fill(track.points + track.pointCount, track.points + longest, repeated);
    track.pointCount = static_cast<uint16_t>(longest);
    track.flags |= kTrackExtended;
  }
}

void FinishTracksStartingFrom(AnalysisContext& context, int32_t frame) {
  for (int32_t i = 0; i < context.noteTrackCount; ++i) {
    NoteTrack& track = context.noteTracks[i];
    if (IsOpen(track) && track.firstFrame >= frame) FinishTrack(context, track);
  }
}

}  // namespace

// --- Frame sets ---------------------------------------------------------------------------

int32_t FrameSetRows() { return FramesPerBlock + MainPassLookahead; }

bool NewFrameSetTables(AnalysisContext& context) {
  const auto rows = static_cast<size_t>(FrameSetRows());
  context.frameSets = ZeroedPages<FrameHarmonicSet>(rows * kMaxFrameSets);
  context.frameSetCounts.reset(new (std::nothrow) int32_t[rows]());
  return context.frameSets && context.frameSetCounts;
}

void ClearFrameSetCounts(AnalysisContext& context) {
  if (context.frameSetCounts) std::fill_n(context.frameSetCounts.get(), FrameSetRows(), 0);
}

FrameHarmonicSet* FrameSetsAt(AnalysisContext& context, int32_t frame) {
  const auto row = static_cast<size_t>(frame - context.job.firstFrame);
  return context.frameSets.get() + row * kMaxFrameSets;
}

int32_t& FrameSetCount(AnalysisContext& context, int32_t frame) {
  return context.frameSetCounts[static_cast<size_t>(frame - context.job.firstFrame)];
}

// --- Ids -----------------------------------------------------------------------------------

int32_t TakeSetId() {
  MutexHold hold(&MainPassLock);
  return ++setIdCounter;
}

uint32_t TakeTrackId() {
  MutexHold hold(&MainPassLock);
  return ++trackIdCounter;
}

// --- Small operations ------------------------------------------------------------------------

FrequencyBounds FrequencyWindow(float frequency, float semitones, float floor) {
  const ToleranceStep& step = NearestToleranceStep(semitones);
  return {std::max(floor, frequency * step.below), std::max(floor, frequency * step.above)};
}

bool WithinTolerance(float a, float b, float semitones, float floor) {
  const FrequencyBounds window = FrequencyWindow(a, semitones, floor < 0.0f ? 6.0f : floor);
  return b >= a - window.below && b <= a + window.above;
}

float SetLevelAtFrame(const NoteTrack* tracks, int32_t count, int32_t setId, int32_t frame, float* levels,
                      bool skipGaps) {
  return LevelOfTracksAt(tracks, std::views::iota(int32_t{0}, count), setId, frame, levels, skipGaps);
}

uint32_t HarmonicCountForMode(uint8_t mode) {
  if (!HarmonicModeHasOwnFrequency(mode)) return kSetHarmonics;
  const AnalysisBand* band = FindBand(mode);
  return band != nullptr ? static_cast<uint32_t>(band->binCount) : 0;
}

MainPassSteps& mainPassSteps() {
  static MainPassSteps steps;
  return steps;
}

// --- The main pass -------------------------------------------------------------------------

void WVMainAnalysisPass(AnalysisContext& context) {
  const int32_t end = context.job.endFrame + MainPassLookahead;
  FindSetsAndHandOnHistory(context, end);
  TakeOverOpenTracks(context);
  context.droppedPartials.clear();
  const FrameCounts counts;
  SetMembers members(context);
  for (int32_t m = context.job.firstFrame; m < end; ++m) {
    FollowFrameSets(context, members, m, counts);
    PruneSets(context, members, m, counts);
  }
  ExtendSetsToTheirLongest(context);
  FinishTracksStartingFrom(context, context.job.endFrame);
}

// --- Building blocks ------------------------------------------------------------------------

int32_t StrongestHarmonic(const FrameHarmonicSet& set, int32_t n) {
  int32_t strongest = 0;
  double level = -std::numeric_limits<double>::infinity();
  for (int32_t k = 1; k <= std::min(n, kSetHarmonics); ++k) {
    const SetHarmonic& harmonic = set.harmonics[k - 1];
    if (harmonic.frequency != 0.0f && harmonic.level > level) {
      strongest = k;
      level = harmonic.level;
    }
  }
  return strongest;
}

bool ReserveTrackEntries(const AnalysisContext& context, int32_t n, int32_t* entries) {
  if (n <= 0) return true;
  if (!HasFreePointBuffers(context, n)) return false;
  int32_t found = 0;
  for (int32_t i = 0; i < context.noteTrackCount && found < n; ++i) {
    if ((context.noteTracks[i].flags & kTrackDone) != 0) entries[found++] = i;
  }
  for (int32_t i = context.noteTrackCount; i < kMaxNoteTracks && found < n; ++i) entries[found++] = i;
  return found == n;
}

NoteTrack& StartSetTrack(AnalysisContext& context, int32_t entry, int32_t frame, const FrameHarmonicSet& set,
                         int32_t setId, uint8_t harmonic) {
  NoteTrack& track = context.noteTracks[entry];
  track = NoteTrack{};
  // Most tracks stay short: a short buffer keeps their points on a few
  // pages; one that outgrows it moves to a long buffer (HasRoomForPoint).
  track.points = TakePointBuffer(context, kShortBufferPoints);
  if (track.points == nullptr) track.points = TakePointBuffer(context, 0);
  track.firstFrame = static_cast<int16_t>(frame);
  track.trackId = TakeTrackId();
  track.setId = setId;
  track.mode = set.mode;
  track.harmonicNumber = harmonic;
  if (track.points == nullptr) track.flags = kTrackDone;
  context.noteTrackCount = std::max(context.noteTrackCount, entry + 1);
  return track;
}

std::array<int32_t, kSetHarmonics> SetTracksByHarmonic(const AnalysisContext& context, int32_t setId) {
  std::array<int32_t, kSetHarmonics> tracks;
  tracks.fill(-1);
  for (int32_t i = 0; i < context.noteTrackCount; ++i) {
    const NoteTrack& track = context.noteTracks[i];
    if (!IsOpen(track) || track.setId != setId) continue;
    if (track.harmonicNumber < 1 || track.harmonicNumber > kSetHarmonics) continue;
    if (tracks[track.harmonicNumber - 1] < 0) tracks[track.harmonicNumber - 1] = i;
  }
  return tracks;
}

bool HasRoomForPoint(AnalysisContext& context, NoteTrack& track, int32_t frame) {
  const int32_t index = frame - track.firstFrame;
  if (track.points == nullptr || index < 0) return false;
  if (index < PointBufferCapacity(context, track.points)) return true;
  return MoveToLongBuffer(context, track) && index < PointBufferCapacity(context, track.points);
}

