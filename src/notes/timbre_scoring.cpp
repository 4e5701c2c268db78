#include "notes/timbre_scoring.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "document/level_helpers.h"
#include "document/level_tables.h"
#include "document/note_harmonics.h"
#include "document/pitch_conversions.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "engine/fundamental_fit.h"
#include "notes/track_instruments.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kWindowSeconds = 0.025;
constexpr double kFeatureSpanSeconds = 0.3;  // attack search, pitch-spread stretch
constexpr float kCandidateFloor = 0.1f;
constexpr int32_t kAnchorHarmonics = 6;
constexpr int32_t kComparedHarmonics = 16;
constexpr int32_t kFullWeightHarmonics = 8;
constexpr float kIgnoredBelowDecibels = 50.0f;
constexpr float kTrimmedLevelFraction = 1.0f / 64.0f;
constexpr float kSelfTestPitchRange = 2.5f;
constexpr float kPercussionAboveHertz = 3000.0f;
constexpr uint16_t kPercussionLevel = 5;
constexpr float kVoiceMargin = 0.1f;

// Each compared harmonic's weight in the level distance: full up to the
// eighth, then 1 / (j - 6) for index j.
constexpr std::array<float, kComparedHarmonics> kDistanceWeights = [] {
  std::array<float, kComparedHarmonics> weights{};
  for (int32_t j = 0; j < kComparedHarmonics; ++j) {
    weights[static_cast<size_t>(j)] = j < kFullWeightHarmonics ? 1.0f : 1.0f / static_cast<float>(j - 6);
  }
  return weights;
}();

// Each harmonic's phase period, 2 pi / harmonic number, by index.
constexpr std::array<double, kMaxTimbreHarmonics> kPhasePeriods = [] {
  std::array<double, kMaxTimbreHarmonics> periods{};
  for (int32_t j = 0; j < kMaxTimbreHarmonics; ++j) periods[static_cast<size_t>(j)] = kTwoPi / (j + 1);
  return periods;
}();
constexpr double kVibratoRunBand = 5.7723846;     // a run holds frames within l / this of its mean
constexpr double kVibratoLeastSwing = 173.17154;  // a swing of at least 1/this of its start (0.1 semitone)
constexpr double kVibratoTurnSeconds = 0.2;
constexpr size_t kVibratoSegments = 1024;
constexpr size_t kVibratoKeptSegments = 3;

double Hop()
{
  const TrackRecord* track = TrackAt(-1);
  return track != nullptr ? track->secondsPerFrame : 0.0;
}

float FrameLevel(const HarmonicRecord& note, int32_t frame) { return SumNoteAmplitudes(&note, frame, -1, 0, 0, nullptr); }

double SemitonesBetween(double a, double b)
{
  return FrequencyToNoteNumber(a, kReferencePitch) - FrequencyToNoteNumber(b, kReferencePitch);
}

// Decibels of an amplitude against 32768, from the level tables.
float Decibels(float amplitude)
{
  return AmplitudeDecibels(static_cast<int32_t>(std::clamp(amplitude, 0.0f, 32767.0f)));
}

// x brought into [-period / 2, period / 2).
double WrapCentred(double x, double period) { return WrapToPeriod(x + period / 2.0, period) - period / 2.0; }

uint16_t InstrumentNumber(uint32_t instrument) { return instrument == kNoInstrument ? 0 : static_cast<uint16_t>(instrument); }

float LevelAt(const TimbreVector& vector, int32_t harmonic)
{
  return harmonic < vector.harmonicCount ? vector.levels[harmonic] : 0.0f;
}

// The slot of a harmonic in a timbre: its multiple less one, or its index
// for a harmonic without a multiple.
int32_t TimbreSlot(const HarmonicRecord& note, int32_t harmonic)
{
  const uint8_t multiple = note.harmonics[harmonic] != nullptr ? note.harmonics[harmonic]->multiple : 0;
  return multiple != 0 ? multiple - 1 : harmonic;
}

// Layer 0's phase of a harmonic at a frame: the half of the packed pair the
// frame's pan selects (the first for pans with the top bit set).
double HarmonicPhase(const HarmonicRecord& note, int32_t harmonic, int32_t frame)
{
  double first = 0.0;
  double second = 0.0;
  UnpackPhasePair(GetHarmonicPhasePair(&note, harmonic, frame, 0), first, second);
  return (static_cast<uint16_t>(GetNotePanAtFrame(&note, frame)) & 0x8000) != 0 ? first : second;
}

// The phase of every slot relative to the lower harmonics, in units of the
// fundamental's phase, from each slot's absolute phase.
void FillPhaseOffsets(TimbreVector& vector, const HarmonicRecord& note, const double* absolute)
{
  for (int32_t j = 1; j < note.harmonicCount; ++j) {
    const int32_t slot = TimbreSlot(note, j);
    if (slot >= kMaxTimbreHarmonics || !(vector.levels[slot] > 0.0f)) continue;
    const double period = kTwoPi / (slot + 1);
    double sum = 0.0;
    double weight = 0.0;
    for (int32_t lower = 0; lower < j; ++lower) {
      const int32_t lowerSlot = TimbreSlot(note, lower);
      if (lowerSlot >= kMaxTimbreHarmonics || !(vector.levels[lowerSlot] > 0.0f)) continue;
      const double difference = absolute[slot] - WrapToPeriod(absolute[lowerSlot], period);
      sum += vector.levels[lowerSlot] * WrapCentred(difference, period);
      weight += vector.levels[lowerSlot];
    }
    if (weight > 0.0) vector.phaseOffsets[slot] = static_cast<float>(sum / weight);
  }
}

// Drops trailing harmonics at most 1/64 of the loudest and clears what lies
// past the count.
void TrimHarmonics(TimbreVector& vector, int32_t count)
{
  count = std::min(count, kMaxTimbreHarmonics);
  const float loudest = *std::max_element(vector.levels, vector.levels + kMaxTimbreHarmonics);
  while (count > 0 && vector.levels[count - 1] <= loudest * kTrimmedLevelFraction) --count;
  std::fill(vector.levels + count, vector.levels + kMaxTimbreHarmonics, 0.0f);
  std::fill(vector.phaseOffsets + count, vector.phaseOffsets + kMaxTimbreHarmonics, 0.0f);
  vector.harmonicCount = static_cast<uint8_t>(count);
}

bool HasModelFlag(uint32_t instrument, int32_t flag)
{
  const InstrumentModel* model = InstrumentModelRow(instrument);
  return model != nullptr && (model->flags & flag) != 0;
}

// The group's share of the best window scores. Several matching workers add
// to the same group at once.
void AddMatchScore(TimbreStore& store, int32_t group, float score)
{
  if (group < 0 || static_cast<size_t>(group) >= store.groups.size() || !store.groups[group]) return;
  std::atomic_ref<float>(store.groups[group]->matchScore).fetch_add(score, std::memory_order_relaxed);
}

void AssignPercussion(HarmonicRecord& note)
{
  for (InstrumentCandidate& candidate : note.candidates) candidate = {kNoInstrument, 0, 0.0f};
  const bool high = WVGetHarmonicFrequency(&note, 0, note.firstFrame, 0) > kPercussionAboveHertz;
  note.candidates[0] = {high ? kInstrumentPercussion : kInstrumentDrums, kPercussionLevel, 1.0f};
}

// One bit per harmonic index of a timbre.
using HarmonicBits = uint64_t;
static_assert(kMaxTimbreHarmonics <= 64);

// The bits of the harmonics below count.
HarmonicBits LowerHarmonics(int32_t count) { return (HarmonicBits{1} << count) - 1; }

// Which of a timbre's harmonics have a level: a harmonic silent in both
// windows adds nothing to their distances, so the sums pass over it.
struct SoundingHarmonics {
  HarmonicBits nonzero = 0;   // level not 0 (NaN included)
  HarmonicBits positive = 0;  // level above 0
};

SoundingHarmonics SoundingIn(const TimbreVector& vector)
{
  SoundingHarmonics sounding;
  const int32_t count = std::min<int32_t>(vector.harmonicCount, kMaxTimbreHarmonics);
  for (int32_t j = 0; j < count; ++j) {
    const HarmonicBits bit = HarmonicBits{1} << j;
    if (vector.levels[j] != 0.0f) sounding.nonzero |= bit;
    if (vector.levels[j] > 0.0f) sounding.positive |= bit;
  }
  return sounding;
}

// Calls visit(j) for every set bit j, lowest first.
template <typename Visit>
void ForEachHarmonic(HarmonicBits bits, Visit visit)
{
  for (; bits != 0; bits &= bits - 1) visit(std::countr_zero(bits));
}

// Four anchors' values side by side, for sums that step through the same
// harmonics in the same order (plain float operations, lane by lane).
using AnchorLanes = float __attribute__((vector_size(16)));
using AnchorBits = int32_t __attribute__((vector_size(16)));
constexpr int32_t kLanes = 4;
constexpr int32_t kLaneGroups = (kAnchorHarmonics + kLanes - 1) / kLanes;

AnchorLanes Magnitudes(AnchorLanes v) { return reinterpret_cast<AnchorLanes>(reinterpret_cast<AnchorBits>(v) & 0x7fffffff); }

// The level distance of b from a: b scaled to meet a at an anchor harmonic,
// the closest fit; infinite without a shared anchor. Every anchor's sum runs
// over the same harmonics in the same order, so the anchors are summed side
// by side, a lane each.
float LevelDistance(const TimbreVector& a, const TimbreVector& b, HarmonicBits compared)
{
  const int32_t countA = std::min<int32_t>(a.harmonicCount, kMaxTimbreHarmonics);
  const int32_t countB = std::min<int32_t>(b.harmonicCount, kMaxTimbreHarmonics);
  AnchorLanes scales[kLaneGroups] = {};
  bool anchored[kLaneGroups * kLanes] = {};
  bool anyAnchor = false;
  for (int32_t anchor = 0; anchor < std::min(countA, kAnchorHarmonics); ++anchor) {
    if (!(a.levels[anchor] > 0.0f) || anchor >= countB || !(b.levels[anchor] > 0.0f)) continue;
    scales[anchor / kLanes][anchor % kLanes] = a.levels[anchor] / b.levels[anchor];
    anchored[anchor] = anyAnchor = true;
  }
  float distance = std::numeric_limits<float>::infinity();
  if (!anyAnchor) return distance;
  AnchorLanes sums[kLaneGroups] = {};
  ForEachHarmonic(compared, [&](int32_t j) {
    const float x = LevelAt(a, j);
    const float y = LevelAt(b, j);
    const float weight = kDistanceWeights[static_cast<size_t>(j)];
    for (int32_t g = 0; g < kLaneGroups; ++g) {
      if (j >= countB) {
        sums[g] += weight * x;
      } else if (j < countA) {
        sums[g] += weight * Magnitudes(x - scales[g] * y);
      } else {
        sums[g] += weight * (scales[g] * y);
      }
    }
  });
  for (int32_t anchor = 0; anchor < kLaneGroups * kLanes; ++anchor) {
    if (anchored[anchor]) distance = std::min(distance, sums[anchor / kLanes][anchor % kLanes]);
  }
  return distance;
}

// Which of b's compared harmonics lie more than 50 dB below its loudest:
// where a's is silent as well, the harmonic does not count.
HarmonicBits QuietIn(const TimbreVector& b)
{
  const int32_t countB = std::min<int32_t>(b.harmonicCount, kMaxTimbreHarmonics);
  const float loudestB = countB > 0 ? *std::max_element(b.levels, b.levels + countB) : 0.0f;
  const float ignoredBelow = Decibels(loudestB) - kIgnoredBelowDecibels;
  HarmonicBits quiet = 0;
  for (int32_t j = 0; j < kComparedHarmonics; ++j) {
    if (Decibels(LevelAt(b, j)) < ignoredBelow) quiet |= HarmonicBits{1} << j;
  }
  return quiet;
}

// A window with its sounding harmonics.
struct SoundingTimbre {
  const TimbreVector& vector;
  SoundingHarmonics sounding;
};

// TimbreSimilarity with the sounding harmonics of both and b's quiet
// harmonics (QuietIn) already found.
float SimilarityTo(const SoundingTimbre& sa, const SoundingTimbre& sb, HarmonicBits quiet, float levelSum)
{
  const TimbreVector& a = sa.vector;
  const TimbreVector& b = sb.vector;
  if (!(levelSum > 0.0f)) return 0.0f;
  const int32_t countA = std::min<int32_t>(a.harmonicCount, kMaxTimbreHarmonics);
  const int32_t countB = std::min<int32_t>(b.harmonicCount, kMaxTimbreHarmonics);
  const int32_t compared = std::min(std::max(countA, countB), kComparedHarmonics);

  // Harmonics silent in a and too quiet in b do not count; neither do those
  // silent in both, which would add 0.
  const HarmonicBits counted =
      (sa.sounding.nonzero | (sb.sounding.nonzero & ~quiet)) & LowerHarmonics(compared);
  const float distance = LevelDistance(a, b, counted);
  // Without a shared harmonic the levels cannot be compared: not similar.
  if (std::isinf(distance)) return 0.0f;

  double phaseSum = 0.0;
  double phaseWeight = 0.0;
  const HarmonicBits phased = sa.sounding.positive & sb.sounding.positive & LowerHarmonics(std::min(countA, countB));
  ForEachHarmonic(phased, [&](int32_t j) {
    const double period = kPhasePeriods[static_cast<size_t>(j)];
    const double weight = std::max(a.levels[j], b.levels[j]);
    phaseSum += std::fabs(WrapCentred(a.phaseOffsets[j] - b.phaseOffsets[j], period)) / period * weight;
    phaseWeight += weight;
  });
  const float phase = phaseWeight > 0.0 ? static_cast<float>(phaseSum / phaseWeight) : 0.0f;
  const float weight = PitchDistanceWeight(std::fabs(static_cast<float>(a.noteNumber) - b.noteNumber));
  return (1.2f * levelSum - distance * (phase + 1.0f)) / (1.2f * levelSum) * weight;
}

// The taught windows a search may compare with, by teaching level and in
// the store's order, with every test that does not depend on the query
// already passed. A note's windows all search the same ones, so they are
// chosen once per note instead of once per window, and each is loaded once,
// when a window first compares with it, with its sounding and quiet
// harmonics.
class TaughtWindows {
 public:
  TaughtWindows(const TimbreStore& tables, int32_t restrictInstrument, int32_t excludedGroup, bool includeAll)
      : tables_(tables), excludedGroup_(excludedGroup)
  {
    for (size_t index = 0; index < tables.descriptions.size(); ++index) {
      const TimbreDescription* description = tables.descriptions[index].get();
      if (description == nullptr || description->group == excludedGroup || description->group < 0 ||
          static_cast<size_t>(description->group) >= tables.groups.size()) {
        continue;
      }
      const TimbreGroup* group = tables.groups[static_cast<size_t>(description->group)].get();
      if (group == nullptr || group->level < 1 || group->level > kTopTeachingLevel ||
          ((group->excluded & 1) != 0 && !includeAll)) {
        continue;
      }
      // Only instruments with a model row can be scored.
      const uint16_t k = InstrumentNumber(static_cast<uint32_t>(group->instrument));
      const InstrumentModel* model = InstrumentModelRow(k);
      if (k >= kMaxInstrumentModels || model == nullptr) continue;
      if (restrictInstrument >= 0 && k != restrictInstrument) continue;
      if (!includeAll && TrackLacksInstrument(k, -1)) continue;
      byLevel_[group->level].push_back({static_cast<int32_t>(index), description, model, k, group->noteNumber});
    }
  }

  // SearchTimbreDescriptions over these windows.
  float Search(const TimbreVector& query, int32_t* bestOut, float* scoresOut, int32_t* groupsOut, float* levelsOut,
               bool levelMode)
  {
    float scratchLevels[kMaxInstrumentModels];
    float* levels = levelsOut != nullptr ? levelsOut : scratchLevels;
    std::fill_n(levels, kMaxInstrumentModels, 0.0f);
    if (scoresOut != nullptr) std::fill_n(scoresOut, kMaxInstrumentModels, 0.0f);
    if (groupsOut != nullptr) std::fill_n(groupsOut, kMaxInstrumentModels, -1);
    int32_t best = -1;
    float result = 0.0f;
    const float levelSum = TimbreVectorLevelSum(query);
    const float note = query.noteNumber;
    const SoundingTimbre sounding{query, SoundingIn(query)};

    const LevelLists& near = NearWindows(query.noteNumber);
    for (int32_t level = kTopTeachingLevel; level >= 1; --level) {
      std::vector<Entry>& entries = byLevel_[static_cast<size_t>(level)];
      for (const int32_t index : near[static_cast<size_t>(level)]) {
        Entry& entry = entries[static_cast<size_t>(index)];
        const uint16_t k = entry.instrument;
        if (levelMode && static_cast<float>(level) < levels[k]) continue;

        const TimbreVector& taught = Loaded(entry);
        float similarity = SimilarityTo(sounding, {taught, entry.sounding}, entry.quiet, levelSum);
        if (note > entry.model->upperNote) similarity *= 0.5f;
        if (levelMode) {
          if (taught.level > levels[k] || (taught.level == levels[k] && similarity > result)) {
            levels[k] = taught.level;
            best = entry.index;
            result = similarity;
          }
        } else {
          similarity *= TeachingLevelWeight(taught.level);
          if (similarity > result) {
            levels[k] = taught.level;
            best = entry.index;
            result = similarity;
          }
        }
        if (scoresOut != nullptr && similarity > scoresOut[k]) {
          scoresOut[k] = similarity;
          if (groupsOut != nullptr) groupsOut[k] = entry.description->group;
        }
      }
      if (level == 1 || TeachingLevelWeight(level - 1) <= result) break;
    }
    if (bestOut != nullptr) *bestOut = best;
    return result;
  }

 private:
  struct Entry {
    int32_t index;  // in the store's descriptions
    const TimbreDescription* description;
    const InstrumentModel* model;
    uint16_t instrument;
    uint8_t noteNumber;  // of the description's group
    TimbreVector taught{};
    SoundingHarmonics sounding{};
    HarmonicBits quiet = 0;
    bool loaded = false;
  };

  // Per teaching level, the entries (indices into byLevel_) that a query of
  // one note number may compare with, in their order.
  using LevelLists = std::array<std::vector<int32_t>, kTopTeachingLevel + 1>;

  // Whether the note number alone keeps a query from the entry: outside its
  // instrument's range or too far from its taught note.
  bool IsOutOfReach(const Entry& entry, float note) const
  {
    if (note < entry.model->lowestNote || note > entry.model->topNote) return true;
    const float distance = std::fabs(note - entry.noteNumber);
    if (excludedGroup_ >= 0 && distance > kSelfTestPitchRange) return true;
    return PitchDistanceWeight(distance) == 0.0f;
  }

  // The entries within reach of the note number, found when a window of
  // that note number first searches: a note's windows mostly share one.
  const LevelLists& NearWindows(uint8_t noteNumber)
  {
    std::unique_ptr<LevelLists>& near = near_[noteNumber];
    if (near) return *near;
    near = std::make_unique<LevelLists>();
    for (size_t level = 1; level <= kTopTeachingLevel; ++level) {
      for (size_t i = 0; i < byLevel_[level].size(); ++i) {
        if (!IsOutOfReach(byLevel_[level][i], noteNumber)) (*near)[level].push_back(static_cast<int32_t>(i));
      }
    }
    return *near;
  }

  const TimbreVector& Loaded(Entry& entry) const
  {
    if (!entry.loaded) {
      LoadTimbreDescription(entry.taught, *entry.description, tables_);
      entry.sounding = SoundingIn(entry.taught);
      entry.quiet = QuietIn(entry.taught);
      entry.loaded = true;
    }
    return entry.taught;
  }

  const TimbreStore& tables_;
  int32_t excludedGroup_;
  std::array<std::vector<Entry>, kTopTeachingLevel + 1> byLevel_;  // index 0 unused
  std::array<std::unique_ptr<LevelLists>, 256> near_;  // by note number
};

// Per-instrument sums over a note's windows.
struct NoteSums {
  float scores[kMaxInstrumentModels] = {};
  float levels[kMaxInstrumentModels] = {};
  int32_t windows = 0;
  double similarity = 0.0;  // of each window to the one before
};

// Scores every window of `length` frames that lies within the level band.
void ScoreWindows(NoteSums& sums, const HarmonicRecord& copy, int32_t length, float low, float high,
                  int32_t excludedGroup)
{
  TimbreStore& store = GlobalTimbreStore();
  TaughtWindows taught(store, -1, excludedGroup, excludedGroup >= 0);
  const TimbreVector* previous = nullptr;
  const std::vector<NoteWindow> windows = NoteTimbreWindows(copy, length, low, high);
  for (const NoteWindow& window : windows) {
    if (previous != nullptr) {
      sums.similarity += TimbreSimilarity(window.timbre, *previous, TimbreVectorLevelSum(window.timbre));
    }
    previous = &window.timbre;
    ++sums.windows;

    float scores[kMaxInstrumentModels];
    int32_t groups[kMaxInstrumentModels];
    float levels[kMaxInstrumentModels];
    taught.Search(window.timbre, nullptr, scores, groups, levels, false);
    int32_t top = -1;
    for (int32_t k = 0; k < kMaxInstrumentModels; ++k) {
      sums.scores[k] += scores[k];
      sums.levels[k] += levels[k];
      if (scores[k] > 0.0f && (top < 0 || scores[k] > scores[top])) top = k;
    }
    if (top >= 0) AddMatchScore(store, groups[top], scores[top]);
  }
}

// Follows a note's pitch turn by turn and keeps the largest half swing of
// runs of regular oscillation.
class VibratoTracker {
 public:
  VibratoTracker(const HarmonicRecord& note, double hop) : note_(note), hop_(hop) {}

  void Visit(int32_t frame, double pitch, double level)
  {
    if (runWeight_ > 0.0) {
      const double mean = runSum_ / runWeight_;
      if (std::fabs(pitch - mean) > mean / kVibratoRunBand) Restart();
    }
    if (hasPrevious_) {
      if (direction_ == 0) {
        direction_ = pitch > previousPitch_ ? 1 : pitch < previousPitch_ ? -1 : 0;
      } else if ((direction_ > 0 && pitch < previousPitch_) || (direction_ < 0 && pitch > previousPitch_)) {
        TurnAt(previousFrame_);
        direction_ = -direction_;
      }
    }
    const double weight = std::max(level, 1.0);
    runSum_ += pitch * weight;
    runWeight_ += weight;
    previousPitch_ = pitch;
    previousFrame_ = frame;
    hasPrevious_ = true;
  }

  double Depth() const { return depth_; }

 private:
  void TurnAt(int32_t frame)
  {
    if (hasTurn_) {
      const double start = NoteFrequencyAtFrame(&note_, turnFrame_ + 1);
      const double end = NoteFrequencyAtFrame(&note_, frame);
      const bool quick = (frame - turnFrame_) * hop_ <= kVibratoTurnSeconds;
      if (quick && start > 0.0 && end > 0.0 && std::fabs(end - start) >= start / kVibratoLeastSwing) {
        if (segments_.size() == kVibratoSegments) {
          CountSegments();
          segments_.erase(segments_.begin(), segments_.end() - kVibratoKeptSegments);
        }
        segments_.push_back({start, end});
      } else {
        EndRun();
      }
    }
    turnFrame_ = frame;
    hasTurn_ = true;
  }

  // The run's swings count when it held more than two.
  void CountSegments()
  {
    if (segments_.size() <= 2) return;
    for (const auto& [start, end] : segments_) depth_ = std::max(depth_, std::fabs(SemitonesBetween(end, start)) / 2.0);
  }

  // Ends the run at a turn that did not continue it; the turn starts the next.
  void EndRun()
  {
    CountSegments();
    segments_.clear();
    runSum_ = 0.0;
    runWeight_ = 0.0;
  }

  // Ends the run at a frame far from its mean; that frame starts the next.
  void Restart()
  {
    EndRun();
    direction_ = 0;
    hasPrevious_ = false;
    hasTurn_ = false;
  }

  const HarmonicRecord& note_;
  const double hop_;
  std::vector<std::pair<double, double>> segments_;  // start and end pitch of each swing
  double runSum_ = 0.0;
  double runWeight_ = 0.0;
  int direction_ = 0;
  bool hasPrevious_ = false;
  double previousPitch_ = 0.0;
  int32_t previousFrame_ = 0;
  bool hasTurn_ = false;
  int32_t turnFrame_ = 0;
  double depth_ = 0.0;
};

// Every frame's level of the note, from its first frame on: the features
// that read a frame several times sum its amplitudes once.
std::vector<float> FrameLevels(const HarmonicRecord& note)
{
  std::vector<float> levels(static_cast<size_t>(HarmonicFrameCount(note)));
  for (size_t i = 0; i < levels.size(); ++i) levels[i] = FrameLevel(note, note.firstFrame + static_cast<int32_t>(i));
  return levels;
}

// The mean level of the three frames around the index.
float ThreeFrameLevel(const std::vector<float>& levels, int32_t centre)
{
  const auto i = static_cast<size_t>(centre);
  return (levels[i - 1] + levels[i] + levels[i + 1]) / 3.0f;
}

}  // namespace

std::vector<NoteWindow> NoteTimbreWindows(const HarmonicRecord& note, int32_t length, float lowLevel,
                                          float highLevel)
{
  std::vector<NoteWindow> windows;
  if (length < 1) return windows;
  for (int32_t start = note.firstFrame; start + length <= note.endFrame;) {
    NoteWindow window;
    window.start = start;
    int32_t position = start;
    if (!ComputeWindowTimbre(window.timbre, note, position, length, lowLevel, highLevel)) {
      start = position + 1;
      continue;
    }
    windows.push_back(window);
    start += length;
  }
  return windows;
}

std::unique_ptr<HarmonicRecord> TimbreWorkingCopy(HarmonicRecord& note)
{
  const double hop = Hop();
  if (!(hop > 0.0)) return nullptr;  // no current track to time the windows
  std::unique_ptr<HarmonicRecord> copy;
  const auto spf = static_cast<float>(hop);
  if (!WVPrepareNoteCopy(&note, copy, kCopyForTimbre, spf, spf, false, false, -1, nullptr, 0)) return nullptr;
  return copy;
}

int32_t TimbreWindowFrames(double seconds) { return FramesForSeconds(seconds, Hop()); }

void ComputeNoteTimbre(HarmonicRecord& note, int32_t excludedGroup)
{
  if (IsPercussionRecord(note)) {
    AssignPercussion(note);
    return;
  }
  note.candidates[0].instrument = kNoInstrument;
  const double hop = Hop();
  const std::unique_ptr<HarmonicRecord> copy = TimbreWorkingCopy(note);
  if (!copy) return;

  float low = 0.0f;
  float high = 0.0f;
  NoteLevelStats(*copy, low, high);
  NoteSums sums;
  ScoreWindows(sums, *copy, std::max(2, FramesForSeconds(kWindowSeconds, hop)), low, high, excludedGroup);
  if (sums.windows == 0) ScoreWindows(sums, *copy, 1, low, high, excludedGroup);
  if (sums.windows == 0) return;

  for (int32_t k = 0; k < kMaxInstrumentModels; ++k) {
    sums.scores[k] /= static_cast<float>(sums.windows);
    sums.levels[k] /= static_cast<float>(sums.windows);
  }
  NoteFeatures features;
  features.attack = AttackRatio(*copy);
  features.vibrato = VibratoDepth(*copy);
  features.spread = PitchSpread(*copy);
  features.change = sums.windows < 2 ? 0.0f : static_cast<float>(1.0 - sums.similarity / (sums.windows - 1));
  features.duration = static_cast<float>(HarmonicFrameCount(*copy) * hop);
  features.inharmonicity = copy->inharmonicity;
  features.expectedInharmonicity = InharmonicityUpperLimit(NoteFrequencyAtFrame(copy.get(), copy->firstFrame));
  for (int32_t k = 0; k < kMaxInstrumentModels; ++k) {
    const InstrumentModel* model = InstrumentModelRow(static_cast<uint32_t>(k));
    if (sums.scores[k] == 0.0f || model == nullptr || (model->flags & ModelUnpitched) != 0) continue;
    sums.scores[k] *= FeaturePenaltyFactor(*model, features);
  }
  SelectTopCandidates(note.candidates, sums.scores, sums.levels);
  ApplyVoiceTieBreak(note.candidates);
}

bool ComputeWindowTimbre(TimbreVector& vector, const HarmonicRecord& note, int32_t& position, int32_t length,
                         float lowLevel, float highLevel)
{
  vector = {};
  const int32_t first = position;
  const int32_t end = std::min(note.endFrame, first + length);
  const double hop = Hop();
  const bool banded = lowLevel >= 0.0f && highLevel >= 0.0f;
  double frequencySum = 0.0;
  double levelSum = 0.0;
  double drift[kMaxTimbreHarmonics] = {};
  double advance[kMaxHarmonics] = {};  // phase advance of each harmonic from the first frame
  int32_t count = 0;
  for (int32_t i = first; i < end; ++i) {
    const float level = FrameLevel(note, i);
    if (banded && (level < lowLevel || level > highLevel)) {
      position = i;
      return false;
    }
    frequencySum += level * NoteFrequencyAtFrame(&note, i);
    levelSum += level;
    for (int32_t j = 0; j < note.harmonicCount; ++j) {
      const int32_t slot = TimbreSlot(note, j);
      if (slot >= kMaxTimbreHarmonics) continue;
      count = std::max(count, slot + 1);
      const double amplitude = WVGetHarmonicLevel(&note, static_cast<uint32_t>(j), i, -1) / length;
      vector.levels[slot] += static_cast<float>(amplitude);
      const double carriedBack = WrapAngle(HarmonicPhase(note, j, i) - advance[j]);
      drift[slot] += amplitude * WrapCentred(carriedBack - HarmonicPhase(note, j, first), kTwoPi);
      advance[j] += kTwoPi * hop * WVGetHarmonicFrequency(&note, static_cast<uint32_t>(j), i, 0);
    }
  }

  // Each slot's mean phase at the first frame, in units of the fundamental's.
  double absolute[kMaxTimbreHarmonics] = {};
  const double fundamental = NoteFrequencyAtFrame(&note, first);
  for (int32_t j = 0; j < note.harmonicCount; ++j) {
    const int32_t slot = TimbreSlot(note, j);
    if (slot >= kMaxTimbreHarmonics || !(vector.levels[slot] > 0.0f)) continue;
    const double phase = WrapAngle(drift[slot] / vector.levels[slot] + HarmonicPhase(note, j, first));
    const double frequency = WVGetHarmonicFrequency(&note, static_cast<uint32_t>(j), first, 0);
    absolute[slot] = frequency > 0.0 ? phase * fundamental / frequency : 0.0;
  }
  FillPhaseOffsets(vector, note, absolute);
  TrimHarmonics(vector, count);

  vector.instrument = InstrumentNumber(note.candidates[0].instrument);
  if (!(levelSum > 0.0)) return false;
  const double meanFrequency = frequencySum / levelSum;
  vector.noteNumber = NearestNoteNumber(static_cast<float>(meanFrequency), kReferencePitch);
  // Below 110 Hz no inharmonicity is plausible at all: the ratio is 0 there.
  const float limit = InharmonicityUpperLimit(static_cast<float>(meanFrequency));
  vector.inharmonicityRatio = limit > 0.0f ? note.inharmonicity / limit : 0.0f;
  return true;
}

float SearchTimbreDescriptions(const TimbreVector& query, int32_t* bestOut, int32_t restrictInstrument,
                               float* scoresOut, int32_t* groupsOut, float* levelsOut, bool levelMode,
                               TimbreStore* store, int32_t excludedGroup, bool includeAll)
{
  const TimbreStore& tables = TimbreStoreOrGlobal(store);
  TaughtWindows taught(tables, restrictInstrument, excludedGroup, includeAll);
  return taught.Search(query, bestOut, scoresOut, groupsOut, levelsOut, levelMode);
}

float TimbreSimilarity(const TimbreVector& a, const TimbreVector& b, float levelSum)
{
  return SimilarityTo({a, SoundingIn(a)}, {b, SoundingIn(b)}, QuietIn(b), levelSum);
}

float PitchDistanceWeight(float semitones)
{
  if (semitones > 4.0f) return 0.0f;
  if (semitones <= 1.0f) return 1.0f - semitones / 100.0f;
  if (semitones <= 3.0f) return 0.99f - (semitones - 1.0f) / 22.0f;
  return 0.9f - (semitones - 3.0f) / 12.0f;
}

float TeachingLevelWeight(int32_t level)
{
  return level >= 1 && level <= kTopTeachingLevel ? 0.5f + 0.1f * static_cast<float>(level) : 1.0f;
}

float TimbreVectorLevelSum(const TimbreVector& vector)
{
  const int32_t count = std::min<int32_t>(vector.harmonicCount, kMaxTimbreHarmonics);
  float sum = 0.0f;
  for (int32_t j = 0; j < count; ++j) sum += vector.levels[j];
  return sum;
}

void LoadTimbreDescription(TimbreVector& vector, const TimbreDescription& description, const TimbreStore& store)
{
  vector = {};
  vector.harmonicCount = std::min<uint8_t>(description.harmonicCount, kMaxTimbreHarmonics);
  std::copy_n(description.levels, vector.harmonicCount, vector.levels);
  std::copy_n(description.phaseOffsets, vector.harmonicCount, vector.phaseOffsets);
  vector.inharmonicityRatio = description.inharmonicityRatio;
  const TimbreGroup& group = *store.groups[static_cast<size_t>(description.group)];
  vector.noteNumber = group.noteNumber;
  vector.instrument = InstrumentNumber(static_cast<uint32_t>(group.instrument));
  vector.level = group.level;
}

void SelectTopCandidates(InstrumentCandidate* candidates, float* scores, float* levels)
{
  for (int32_t c = 0; c < kInstrumentCandidateCount; ++c) candidates[c] = {kNoInstrument, 0, 0.0f};
  for (int32_t c = 0; c < kInstrumentCandidateCount; ++c) {
    int32_t top = -1;
    for (int32_t k = 0; k < kMaxInstrumentModels; ++k) {
      if (scores[k] > 0.0f && (top < 0 || scores[k] > scores[top])) top = k;
    }
    if (top < 0 || scores[top] < kCandidateFloor) return;
    candidates[c] = {static_cast<uint16_t>(top), static_cast<uint16_t>(std::floor(levels[top] + 0.5f)), scores[top]};
    scores[top] = 0.0f;
    levels[top] = 0.0f;
  }
}

float FeaturePenaltyFactor(const InstrumentModel& model, const NoteFeatures& f)
{
  const auto flagged = [&](int32_t flag) { return (model.flags & flag) != 0; };
  float factor = 1.0f;
  if (flagged(ModelSteadyUnlessVibrato)) {
    factor *= 1.0f - std::min(std::max(std::max(f.spread - 0.3f, 0.0f) - 2.0f * f.vibrato, 0.0f), 0.4f);
  }
  if (f.attack > model.maxAttackRatio) factor *= 1.0f - std::min((f.attack - model.maxAttackRatio) / 3.0f, 0.4f);
  if (f.vibrato > model.maxVibratoDepth) {
    factor *= 1.0f - std::min((f.vibrato - model.maxVibratoDepth) / 0.2f, 0.5f);
  }
  if (flagged(ModelExpectsVibrato) && f.vibrato < 0.2f && f.duration > 0.2f) {
    factor *= 1.0f - 0.2f * (1.0f - f.vibrato / 0.2f);
  }
  if (f.spread > model.maxPitchSpread) {
    factor *= 1.0f - std::min((f.spread - model.maxPitchSpread) * 0.25f, 0.1f);
  } else if (flagged(ModelExpectsMovement)) {
    factor *= 1.0f - std::min(std::max(0.4f - f.spread, 0.0f), 0.4f);
  }
  if (f.change > model.maxTimbreChange) {
    factor *= 1.0f - std::min((f.change - model.maxTimbreChange) * 0.5f, 0.15f);
  } else if (flagged(ModelExpectsMovement)) {
    factor *= 1.0f - std::min(std::max(0.05f - f.change, 0.0f) * 4.0f, 0.2f);
  }
  if (f.duration < model.minDuration) factor *= 1.0f - std::min(model.minDuration - f.duration, 0.4f);
  if (f.duration > 0.0f && f.spread / f.duration > model.maxSpreadRate) {
    factor *= 1.0f - std::min((f.spread / f.duration - model.maxSpreadRate) / 1.5f, 0.4f);
  }
  if (f.inharmonicity > 0.0f && !flagged(ModelInharmonicOk)) {
    const float excess = f.expectedInharmonicity > 0.0f ? 16.0f * f.inharmonicity / f.expectedInharmonicity : 1.0f;
    factor *= 1.0f - std::min(excess, 0.2f);
  }
  return factor;
}

void ApplyVoiceTieBreak(InstrumentCandidate* candidates)
{
  const uint16_t best = candidates[0].instrument;
  if (best < 1 || best >= kMaxInstrumentModels) return;
  if (HasModelFlag(best, ModelVoiceRival)) {
    for (int32_t c = 1; c < kInstrumentCandidateCount; ++c) {
      if (candidates[c].instrument != kVoice && candidates[c].instrument != kFemaleVoice) continue;
      if (candidates[c].score > candidates[0].score - kVoiceMargin) {
        candidates[c].score += kVoiceMargin;
        std::swap(candidates[0], candidates[c]);
      }
      return;
    }
  } else if ((best == kVoice || best == kFemaleVoice) && candidates[1].instrument >= 1 &&
             candidates[1].instrument < kMaxInstrumentModels && HasModelFlag(candidates[1].instrument, ModelVoiceRival)) {
    candidates[0].score -= kVoiceMargin;
    if (candidates[1].score > candidates[0].score) std::swap(candidates[0], candidates[1]);
  }
}

void NoteLevelStats(const HarmonicRecord& note, float& lowOut, float& highOut)
{
  const int32_t frames = HarmonicFrameCount(note);
  lowOut = 0.0f;
  highOut = 0.0f;
  if (frames == 0) return;
  const std::vector<float> levels = FrameLevels(note);
  double sum = 0.0;
  for (const float level : levels) sum += level;
  const double mean = sum / frames;
  double squares = 0.0;
  for (const float level : levels) squares += std::pow(level - mean, 2.0);
  const double deviation = std::sqrt(squares / frames);
  lowOut = static_cast<float>(mean - 0.5 * deviation);
  highOut = static_cast<float>(mean + 1.4 * deviation);
}

float AttackRatio(const HarmonicRecord& note)
{
  const double hop = Hop();
  if (!(hop > 0.0)) return 0.0f;
  const int32_t span = FramesForSeconds(kFeatureSpanSeconds, hop);
  const int32_t first = note.firstFrame;
  const int32_t end = note.endFrame;
  const int32_t onsetEnd = std::min(end - 1, first + std::min(HarmonicFrameCount(note) / 3, span));
  if (first + 1 >= onsetEnd) return 0.0f;
  const std::vector<float> levels = FrameLevels(note);
  float onset = 0.0f;
  int32_t peak = first + 1;
  for (int32_t centre = first + 1; centre < onsetEnd; ++centre) {
    const float level = ThreeFrameLevel(levels, centre - first);
    if (level > onset) {
      onset = level;
      peak = centre;
    }
  }
  if (!(onset > 0.0f)) return 0.0f;
  float later = 0.0f;
  for (int32_t centre = std::max(first + 1, std::min(peak + span, (end + peak) / 2)); centre <= end - 2; ++centre) {
    later = std::max(later, ThreeFrameLevel(levels, centre - first));
  }
  return std::min(onset / std::max(later, 1.0f), 4.0f);
}

float PitchSpread(const HarmonicRecord& note)
{
  const double hop = Hop();
  if (!(hop > 0.0)) return 0.0f;
  const int32_t span = std::min(FramesForSeconds(kFeatureSpanSeconds, hop), HarmonicFrameCount(note));
  double smallest = std::numeric_limits<double>::infinity();
  for (int32_t start = note.firstFrame; start <= note.endFrame - span; start += 2) {
    double lowest = std::numeric_limits<double>::infinity();
    double highest = 0.0;
    for (int32_t j = start; j + 1 < start + span - 1; j += 2) {
      const double mean = (NoteFrequencyAtFrame(&note, j) + NoteFrequencyAtFrame(&note, j + 1) +
                           NoteFrequencyAtFrame(&note, j + 2)) /
                          3.0;
      if (!(mean > 0.0)) continue;
      lowest = std::min(lowest, mean);
      highest = std::max(highest, mean);
    }
    if (highest > 0.0) smallest = std::min(smallest, SemitonesBetween(highest, lowest));
  }
  return std::isinf(smallest) ? 0.0f : static_cast<float>(std::max(smallest, 0.0));
}

float VibratoDepth(const HarmonicRecord& note)
{
  const double hop = Hop();
  if (!(hop > 0.0)) return 0.0f;
  VibratoTracker tracker(note, hop);
  for (int32_t frame = note.firstFrame; frame < note.endFrame; ++frame) {
    const double pitch = NoteFrequencyAtFrame(&note, frame);
    if (pitch > 0.0) tracker.Visit(frame, pitch, FrameLevel(note, frame));
  }
  return static_cast<float>(tracker.Depth());
}
