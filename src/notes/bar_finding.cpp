/*
 * Finds the bar lines of the current Rip from its notes. The rises of the notes' harmonics become
 * an onset envelope with one value per frame, and a bar period is scored by the onsets where its
 * beats would fall. The search looks several bars ahead by recursion, keeps the first bar of the
 * best path and starts again from its end. The run on the Rip holds the DocumentLock, copies the
 * track into a BarSearchHypothesis and writes the lines back through SetBarTime. Two simpler runs
 * space the lines by the Rip tempo or the last bar's length.
 */
#include "notes/bar_finding.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "document/bar_grid.h"
#include "document/document_lock_hold.h"
#include "document/document_state.h"
#include "document/interaction_hooks.h"
#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "document/note_table.h"
#include "document/track_timing.h"
#include "engine/line_fit.h"
#include "notes/engine_progress.h"
#include "notes/parallel_visits.h"
#include "notes/theory_hooks.h"
#include "platform/clocks.h"
#include "platform/tolerant_float.h"

namespace {

// Onset envelope.
constexpr double kLookAheadSeconds = 0.025;
constexpr int32_t kRiseStepDb = -4;              // weight per frame of distance
constexpr float kHighPercussionHertz = 3000.0f;  // percussion above weighs kHighPercussionDb
constexpr float kLowPercussionHertz = 150.0f;
constexpr int32_t kHighPercussionDb = -5;

// Bar scores and paths.
constexpr double kStartWeight = 4.0;      // an onset at the bar's start counts four times
// The last bar of a path does not branch, so one start evaluates at most 8 to the power of
// (kBarPathLength - 1) complete paths; raising either number multiplies the search time.
constexpr int32_t kMaxCandidates = 8;     // branches per bar of a path
constexpr double kDeviationPenalty = 15.0;
constexpr double kSlopePenalty = 2.0;     // per second of bar-length change per bar
constexpr double kShrink = 0.9;           // the period range around the last bar
constexpr double kGrow = 1.1;

// Tempo bounds of the search, BPM.
constexpr double kStartTempo = 90.0;
constexpr double kFastTempo = 180.0;
constexpr double kSlowTempo = 50.0;
constexpr double kFastestTempo = 400.0;
constexpr double kSlowestTempo = 30.0;
constexpr double kDefaultTempo = 120.0;

// Bar search.
constexpr float kOriginAfterFirstNote = 0.15f;  // seconds
constexpr float kLatestUsableStart = 999999.0f;
constexpr int32_t kLastNotes = 32;
constexpr int32_t kLimitedFewestBars = 4;
constexpr int32_t kLimitedMostBars = 16;
constexpr int32_t kLimitedMilliseconds = 100;
constexpr uint32_t kClockMask = 0x7fffffff;  // the millisecond clock keeps 31 bits
constexpr double kNoBarsStep = 2.0;          // seconds, regular fill without bars

int64_t FrameOf(double seconds) { return SecondsToFrame(-1, seconds); }

// The four period bounds of the search in frames, from the bar lengths at
// 180, 50, 400 and 30 BPM.
struct PeriodBounds {
  int64_t fast = 0;
  int64_t slow = 0;
  int64_t fastest = 0;
  int64_t slowest = 0;
};

// A fast tempo gives a short bar, so fast and fastest are the lower limits and slow and slowest
// the upper ones. With four beats to the bar they are 240 / 180 = 1.33 s, 4.8 s, 0.6 s and 8 s,
// here in frames. The inner pair limits a first bar, the outer pair the bars that follow another.
PeriodBounds BoundsOf(const BarSearchHypothesis& hypothesis)
{
  const auto frames = [&](double bpm) {
    return FramesForSeconds(BarDurationAtTempo(hypothesis.timeSignature, bpm).seconds, hypothesis.secondsPerFrame);
  };
  return {frames(kFastTempo), frames(kSlowTempo), frames(kFastestTempo), frames(kSlowestTempo)};
}

// Frames outside the envelope read as silence, so bars may start before the Rip or end after it
// without a check at the caller.
double EnvelopeAt(const BarSearchHypothesis& hypothesis, int64_t frame)
{
  return frame >= 0 && frame < int64_t{hypothesis.envelopeLength} ? hypothesis.envelope[frame] : 0.0;
}

// The envelope at a beat position (rounded half away from zero), pulled
// half-way down to its parent where it is stronger; none before frame 0.
std::optional<double> BeatOnset(const BarSearchHypothesis& hypothesis, double position, double parent)
{
  // As std::round, without the library call: a position less its whole
  // part is exact, and (-0.5, 0) rounds to frame 0.
  if (!(position > -0.5)) return std::nullopt;
  auto frame = static_cast<int64_t>(position);
  // The cast cuts towards zero, so 2.5 gives frame 2 with 0.5 left over and moves up to 3, while
  // -0.3 stays at 0.
  if (position - static_cast<double>(frame) >= 0.5) ++frame;
  const double value = EnvelopeAt(hypothesis, frame);
  // A beat stronger than its parent is damped: 0.8 under a parent of 0.4 counts as 0.6, while 0.2
  // under 0.4 stays 0.2. Negative values, which come from falling amplitudes, pass unchanged.
  return value >= 0.0 ? std::min(value, 0.5 * value + 0.5 * parent) : value;
}

// --- Onset envelope ------------------------------------------------------------

// Per harmonic and note frame, the sum of the 16-bit amplitudes over the
// harmonic's layers (harmonic-major).
std::vector<double> LayerSums(const HarmonicRecord& record, int32_t frames)
{
  // The row of a harmonic without data stays zero, so it adds nothing to the envelope but keeps
  // the row index equal to the harmonic index.
  std::vector<double> sums(static_cast<size_t>(record.harmonicCount) * static_cast<size_t>(frames), 0.0);
  for (int32_t h = 0; h < record.harmonicCount; ++h) {
    const HarmonicLayers* harmonic = record.harmonics[h];
    if (harmonic == nullptr || harmonic->amplitudes == nullptr) continue;
    double* row = sums.data() + static_cast<size_t>(h) * static_cast<size_t>(frames);
    for (int32_t layer = 0; layer < record.layerCounts[h]; ++layer) {
      const uint16_t* amplitudes = harmonic->amplitudes + static_cast<size_t>(layer) * static_cast<size_t>(frames);
      for (int32_t k = 0; k < frames; ++k) row[k] += amplitudes[k];
    }
  }
  return sums;
}

// The weight of a note's onsets: high percussion counts less.
double OnsetWeight(const HarmonicRecord& record)
{
  // The fundamental of the first frame decides for the whole note; a record without one keeps the
  // plain weight.
  if (!IsPercussionRecord(record) || record.fundamental.empty()) return 1.0;
  const float fundamental = record.fundamental[0];
  if (fundamental > kHighPercussionHertz) return DbToFactor(kHighPercussionDb);
  if (fundamental < kLowPercussionHertz) return DbToFactor(0);
  return 1.0;
}

// Adds every harmonic's rise at each of the note's frames to the envelope.
void AddNoteOnsets(const NoteRecord& note, double secondsPerFrame, const std::vector<double>& riseWeights,
                   std::vector<float>& envelope)
{
  const HarmonicRecord* record = NoteAnalysis(note);
  if (record == nullptr) return;
  const int32_t frames = HarmonicFrameCount(*record);
  if (frames <= 0) return;
  const double weight = OnsetWeight(*record);
  const double noteSecondsPerFrame = NoteSecondsPerFrame(note, -1);
  const std::vector<double> sums = LayerSums(*record, frames);
  const int32_t lookAhead = static_cast<int32_t>(riseWeights.size()) - 1;
  const int64_t length = static_cast<int64_t>(envelope.size());
  for (int32_t k = 0; k < frames; ++k) {
    // Converts the note frame's time to a Rip frame, with 0.5 added so that the cast rounds to the
    // nearest one: a start of 1.0 s at 0.01 s per frame gives 100.5 and so frame 100.
    const double position = (double{note.start} + k * noteSecondsPerFrame) / secondsPerFrame + 0.5;
    // The test comes before the cast because converting a double too large for int64_t is
    // undefined; written as a negation, it also skips a position that is not a number.
    if (!(position > -1.0 && position < static_cast<double>(length))) continue;
    const int64_t e = static_cast<int64_t>(position);
    if (e < 0 || e >= length) continue;
    double total = envelope[static_cast<size_t>(e)];
    const int32_t last = std::min(k + lookAhead, frames - 1);
    for (int32_t h = 0; h < record->harmonicCount; ++h) {
      const double* row = sums.data() + static_cast<size_t>(h) * static_cast<size_t>(frames);
      // Before the note's first frame the amplitude counts as 0, so the whole first value is a
      // rise and a note that begins at full strength still makes an onset.
      const double previous = k > 0 ? row[k - 1] : 0.0;
      double rise = 0.0;
      // The frames ahead are all compared with the one value before k, so a slow attack still
      // gathers at its beginning: 100 followed by 300 and 400 gives 200 * w0 + 300 * w1. A falling
      // amplitude makes the sum negative and lowers the envelope.
      for (int32_t j = k; j <= last; ++j) rise += (row[j] - previous) * riseWeights[static_cast<size_t>(j - k)];
      total += rise * weight;
    }
    envelope[static_cast<size_t>(e)] = static_cast<float>(total);
  }
}

// The drag's envelope; touched only under the DocumentLock.
OnsetEnvelope& onsetEnvelopeCache()
{
  static OnsetEnvelope cache;
  return cache;
}

// --- Path search -----------------------------------------------------------------

// Scores a complete path against the trend of the bar lengths before it and
// keeps it when it is at least as good as the best so far.
void EvaluatePath(BarSearchHypothesis& hypothesis, const BarPath& path, const BarSearchHistory& history)
{
  // Room for a full history and one path, the most points the fit can receive.
  constexpr int32_t kPoints = kBarHistoryLength + kBarPathLength;
  float x[kPoints];
  float y[kPoints];
  float weights[kPoints];
  uint32_t n = 0;
  const auto add = [&](const BarPathEntry& entry) {
    x[n] = static_cast<float>(n);
    y[n] = entry.length;
    weights[n] = entry.score;
    ++n;
  };
  for (int32_t i = 0; i < history.count; ++i) add(history.entries[static_cast<size_t>(i)]);
  for (const BarPathEntry& entry : path) add(entry);
  float slope = 0.0f;
  float intercept = 0.0f;
  // The scores are the fit's weights, so bars with strong onsets set the trend and a bar with
  // score 0 hardly bends it.
  WeightedLinearFit(x, y, weights, n, slope, intercept);

  double sum = 0.0;
  for (const BarPathEntry& entry : path) sum += entry.score;
  const double average = sum / kBarPathLength;
  double kept = sum;
  for (int32_t e = 0; e < kBarPathLength; ++e) {
    const BarPathEntry& entry = path[static_cast<size_t>(e)];
    // The path's bars follow the history on the x axis, so bar e of the path lies at history.count
    // + e, the same x it had in the fit.
    const float trend = static_cast<float>(history.count + e) * slope + intercept;
    // A trend of 0 counts as full deviation, which avoids the division.
    const double deviation = trend == 0.0f ? 1.0 : std::abs(double{entry.length} - trend) / trend;
    // A bar 10 % off the trend, with all scores 1, costs 15 * 1 * 0.1 = 1.5. Taking at least the
    // average score keeps a weak bar from straying at no cost, and the total is held at 0 or more
    // after each bar.
    kept = std::max(0.0, kept - kDeviationPenalty * std::max(double{entry.score}, average) * std::min(deviation, 1.0));
  }
  // The slope is the change of bar length in seconds per bar: 0.1 leaves 80 % of the score, and
  // 0.5 or more leaves nothing.
  const double score = kept * std::max(0.0, 1.0 - kSlopePenalty * std::abs(slope));
  // Scores here are not below 0 and ResetStep sets -1, so the first complete path is taken even
  // when it scores 0. Of equal paths the one evaluated last stays.
  if (score >= hypothesis.bestScore) {
    hypothesis.bestScore = static_cast<float>(score);
    hypothesis.bestFirstBarEnd = path[0].barEnd;
    hypothesis.bestPath = path;
  }
}

struct PeriodScore {
  int64_t period = 0;
  double score = 0.0;
};

// The periods whose score is above half the best one and a local maximum,
// highest first (equal scores in ascending period order).
std::vector<PeriodScore> Candidates(const std::vector<double>& scores, int64_t lowest, double best)
{
  std::vector<PeriodScore> candidates;
  const size_t count = scores.size();
  for (size_t i = 0; i < count; ++i) {
    const double score = scores[i];
    // Beyond the ends of the range the score counts as 0, so the shortest and the longest period
    // can be peaks too.
    const double left = i > 0 ? scores[i - 1] : 0.0;
    const double right = i + 1 < count ? scores[i + 1] : 0.0;
    // On a plateau of equal scores the two end periods pass and those between them do not, so a
    // wide plateau does not use up the branches.
    const bool peak = (score >= left && score > right) || (score > left && score >= right);
    if (score > 0.5 * best && peak) candidates.push_back({lowest + static_cast<int64_t>(i), score});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const PeriodScore& a, const PeriodScore& b) { return a.score > b.score; });
  return candidates;
}

// Turns frames into the seconds a path keeps: start frame 100 and period 200 at 0.01 s per frame
// give a bar end of 3.0 and a length of 2.0.
BarPathEntry PathEntry(const BarSearchHypothesis& hypothesis, int64_t startFrame, int64_t period, double score)
{
  const double spf = hypothesis.secondsPerFrame;
  return {static_cast<float>(static_cast<double>(startFrame + period) * spf),
          static_cast<float>(static_cast<double>(period) * spf), static_cast<float>(score)};
}

// --- Bar search -----------------------------------------------------------------

// The latest end among the last notes, 0 without notes.
float LatestEndOfLastNotes()
{
  const NoteArray* notes = CurrentRipNotes();
  float latest = 0.0f;
  if (notes == nullptr) return latest;
  // Looks at the last 32 notes of the array instead of the very last one, since a note placed
  // earlier can sound longer.
  for (int32_t n = std::max(0, notes->count - kLastNotes); n < notes->count; ++n) {
    latest = std::max(latest, notes->notes[n].end);
  }
  return latest;
}

// Bar line 0 of a search without two kept bars: just after the first
// enabled pitched note.
float OriginAfterFirstNote(const BarSearchHypothesis& hypothesis)
{
  for (size_t n = 0; n < hypothesis.onsetTimes.size(); ++n) {
    if (hypothesis.instrumentEnabled[n] != 0 && hypothesis.percussion[n] == 0 &&
        hypothesis.onsetTimes[n] < kLatestUsableStart) {
      // The searches that use this origin step backwards from it, so the added 0.15 s lets the
      // first bar also begin slightly after the note.
      return hypothesis.onsetTimes[n] + kOriginAfterFirstNote;
    }
  }
  return kOriginAfterFirstNote;
}

// -1 lies below any score EvaluatePath gives, so the next path is taken whatever it scores.
// bestFirstBarEnd keeps its old value until then, so read it only after a path was kept.
void ResetStep(BarSearchHypothesis& hypothesis)
{
  hypothesis.bestScore = -1.0f;
  hypothesis.bestPath = {};
}

// Where the search goes on from, and the period it starts with.
struct SearchStart {
  int64_t frame = 0;
  int64_t period = 0;
};

// With one kept bar: the start of the bar that ends at the kept bar line
// becomes the grid origin.
SearchStart StartAfterOneBar(BarSearchHypothesis& hypothesis, const PeriodBounds& bounds)
{
  const double spf = hypothesis.secondsPerFrame;
  const int64_t end = FrameOf(hypothesis.barTimes[0]);
  int64_t bestStart = FrameOf(hypothesis.gridOrigin);
  float bestScore = -1.0f;
  const BarSearchHistory none;
  // Tries the starts that make the kept bar between one fast and one slow bar long, but none later
  // than the origin. For a line at 3 s and four beats to the bar, they run from 1.67 s down to
  // -1.8 s.
  for (int64_t s = std::min(end - bounds.fast, bestStart); s >= end - bounds.slow; --s) {
    ResetStep(hypothesis);
    // The minimum of -1 fixes the first bar at exactly end - s frames; the bars after it are
    // searched freely and show how well this start leads on.
    TrackBeats(hypothesis, s, end - s, -1, 0, 0, BarPath{}, none);
    // Strictly greater, so of equal starts the latest one, with the shortest bar, wins.
    if (hypothesis.bestScore > bestScore) {
      bestScore = hypothesis.bestScore;
      bestStart = s;
    }
  }
  hypothesis.gridOrigin = static_cast<float>(static_cast<double>(bestStart) * spf);
  return {end, FramesForSeconds(double{hypothesis.barTimes[0]} - hypothesis.gridOrigin, spf)};
}

// Chooses by the number of kept bars. With two or more, the last bar's length is the starting
// period and the grid origin stays; with one, the origin is searched backwards from its line; with
// none, a bar at 90 BPM from the first note's origin is the starting point.
SearchStart FindSearchStart(BarSearchHypothesis& hypothesis, const PeriodBounds& bounds)
{
  const double spf = hypothesis.secondsPerFrame;
  const uint32_t k = hypothesis.barCount;
  if (k >= 2) {
    const double last = hypothesis.barTimes[k - 1];
    return {FrameOf(last), FramesForSeconds(last - hypothesis.barTimes[k - 2], spf)};
  }
  hypothesis.gridOrigin = OriginAfterFirstNote(hypothesis);
  if (k == 1) return StartAfterOneBar(hypothesis, bounds);
  const double startBar = BarDurationAtTempo(hypothesis.timeSignature, kStartTempo).seconds;
  return {FrameOf(hypothesis.gridOrigin), FramesForSeconds(startBar, spf)};
}

// The first bar without kept bars: every start within one slow bar before
// the origin frame is tried, each on a copy of the hypothesis and the
// starts side by side; the grid origin moves to the best one (the earliest
// tried of equal ones).
void FindFirstBar(BarSearchHypothesis& hypothesis, const PeriodBounds& bounds, const SearchStart& start,
                  const BarSearchHistory& history)
{
  struct Trial {
    float bestScore = -1.0f;
    float bestFirstBarEnd = 0.0f;
    BarPath bestPath{};
  };
  // One trial per start frame; its index m is the distance back from the origin frame.
  std::vector<Trial> trials(static_cast<size_t>(std::max<int64_t>(bounds.slow, 0)));
  VisitInParallel(static_cast<int32_t>(trials.size()), [&](int32_t m) {
    // TrackBeats writes its best path into the hypothesis it is given, so parallel trials need a
    // copy each. A trial stores its result in its own slot, and the choice is made afterwards in
    // index order, independent of how the visits were scheduled.
    BarSearchHypothesis trial = hypothesis;
    ResetStep(trial);
    // Passing m as the shortest period keeps the first bar line from falling before the origin
    // frame: with the origin at frame 50 and m = 20 the bar starts at 30 and lasts at least 20
    // frames.
    TrackBeats(trial, start.frame - m, start.period, m, 0, 0, BarPath{}, history);
    trials[static_cast<size_t>(m)] = {trial.bestScore, trial.bestFirstBarEnd, trial.bestPath};
  });
  float bestScore = -1.0f;
  float bestEnd = 0.0f;
  BarPath bestPath{};
  int64_t bestStart = start.frame;
  for (size_t m = 0; m < trials.size(); ++m) {
    const Trial& trial = trials[m];
    if (trial.bestScore > bestScore) {
      bestScore = trial.bestScore;
      bestEnd = trial.bestFirstBarEnd;
      bestPath = trial.bestPath;
      bestStart = start.frame - static_cast<int64_t>(m);
    }
  }
  hypothesis.bestScore = bestScore;
  hypothesis.bestFirstBarEnd = bestEnd;
  hypothesis.bestPath = bestPath;
  hypothesis.gridOrigin = static_cast<float>(static_cast<double>(bestStart) * hypothesis.secondsPerFrame);
}

// A limited search stops at 16 new bars, or after 100 ms once it has 4. Kept bars do not count,
// because firstNewBar is the count the search began with.
bool LimitedSearchDone(const BarSearchHypothesis& hypothesis, uint32_t firstNewBar, int32_t startMilliseconds)
{
  if (!hypothesis.limited || hypothesis.barCount < firstNewBar + kLimitedFewestBars) return false;
  if (hypothesis.barCount >= firstNewBar + kLimitedMostBars) return true;
  const uint32_t now = static_cast<uint32_t>(BarSearchClock()());
  // The unsigned difference is masked to 31 bits so that it survives the clock's wrap: from
  // 0x7ffffffe to 5 gives 7 ms.
  return ((now - static_cast<uint32_t>(startMilliseconds)) & kClockMask) >= kLimitedMilliseconds;
}

// How far the bars reach into the notes, in percent.
void ReportProgress(float barLine, float lastEnd)
{
  double part = 1.0;
  // A line at 30 s with the last note ending at 120 s gives 25 percent; without notes, or with the
  // line past them, it stays at 100.
  if (lastEnd > 0.0f && lastEnd > barLine) part = double{barLine} / lastEnd;
  const int32_t percent = static_cast<int32_t>(std::clamp(part * 100.0, 0.0, 100.0));
  EngineProgressPercent.store(static_cast<uint8_t>(percent));
  document::interactionHooks().ProgressUpdate(percent);
}

// One bar at the Rip tempo in the Rip's time signature (0 read as 4).
double BarAtRipTempo(const TrackRecord& track)
{
  const TimeSignatureValue signature(track.timeSignatureNumerator != 0 ? track.timeSignatureNumerator : 4,
                                     track.timeSignatureDenominator != 0 ? track.timeSignatureDenominator : 4);
  return BarDurationAtTempo(signature, documentState().fileValues.tempo).seconds;
}

// A track without a bar table counts as having no bars, whatever its barCount says, so callers may
// use the result as a limit for reading barEnds.
int32_t GridBarCount(const TrackRecord& track)
{
  return track.barEnds ? std::clamp(track.barCount, 0, kMaxBars) : 0;
}

// Appends bar lines from bar firstBar on, each placed by `next` from the
// one before, until the grid covers the notes or the table is full.
template <typename NextLine>
void FillBars(int32_t firstBar, double line, NextLine next)
{
  BarGridChecker& checker = GetBarGridChecker();
  for (uint32_t i = static_cast<uint32_t>(firstBar); !IsBarGridComplete(checker); ++i) {
    line = next(i, line);
    // The line is rounded to float only for the table; the next one is worked out from the double,
    // so rounding errors do not add up over many bars.
    if (!SetBarTime(i, static_cast<float>(line))) break;
  }
}

// A first bar beyond the grid starts at its end: no stale line between.
int32_t FirstBarToFill(const TrackRecord& track, int32_t firstBar)
{
  return std::clamp(firstBar, 0, GridBarCount(track));
}

}  // namespace

// Keeps the newest kBarHistoryLength bars in time order: when full, the entries move down by one
// and the oldest is lost. EvaluatePath needs this order, as it uses the index as the x axis.
void BarSearchHistory::Append(const BarPathEntry& entry)
{
  if (count == kBarHistoryLength) {
    std::move(entries.begin() + 1, entries.end(), entries.begin());
    --count;
  }
  entries[static_cast<size_t>(count++)] = entry;
}

// --- Onset envelope ------------------------------------------------------------

OnsetEnvelope BuildOnsetEnvelope()
{
  OnsetEnvelope envelope;
  const TrackRecord* track = TrackAt(-1);
  const int32_t frames = RipFrameCount(-1);
  // An empty envelope is the answer for a missing Rip, one without frames or one without a usable
  // frame length; WVFindBarsAndBeats then gives up.
  if (track == nullptr || frames <= 0 || !(track->secondsPerFrame > 0.0)) return envelope;
  envelope.values.assign(static_cast<size_t>(frames), 0.0f);
  const double spf = track->secondsPerFrame;
  // A look-ahead longer than the Rip is never used.
  const int32_t lookAhead = std::min(FramesForSeconds(kLookAheadSeconds, spf), frames);
  std::vector<double> riseWeights;
  // Distance 0 is included, so there is a weight for the frame itself even when the look-ahead is
  // 0; AddNoteOnsets takes the look-ahead from the size less one.
  for (int32_t d = 0; d <= lookAhead; ++d) riseWeights.push_back(DecibelsToFactor5(kRiseStepDb * d));
  const NoteArray& notes = track->noteArrays[0];
  for (int32_t n = 0; n < notes.count; ++n) AddNoteOnsets(notes.notes[n], spf, riseWeights, envelope.values);
  return envelope;
}

// Swapping with an empty vector gives the memory back, which clear() would not have to do.
void FreeOnsetEnvelope(OnsetEnvelope& envelope) { std::vector<float>().swap(envelope.values); }

// Replaces the cached envelope by a new one. Edited notes do not refresh the cache by themselves:
// WVFindBarsAndBeats uses whatever it holds until it is built again here or freed.
void CacheOnsetEnvelope()
{
  DocumentLockHold hold;
  onsetEnvelopeCache() = BuildOnsetEnvelope();
}

void FreeOnsetEnvelopeCache()
{
  DocumentLockHold hold;
  FreeOnsetEnvelope(onsetEnvelopeCache());
}

uint32_t OnsetEnvelopeCacheLength()
{
  DocumentLockHold hold;
  return static_cast<uint32_t>(onsetEnvelopeCache().values.size());
}

// --- Bar lengths ------------------------------------------------------------

BarDuration BarDurationAtTempo(const TimeSignatureValue& timeSignature, double bpm)
{
  // A tempo that is 0, negative or not a number is read as 120. Three beats at 90 BPM give 3 * 60
  // / 90 = 2 s.
  const double tempo = bpm > 0.0 ? bpm : kDefaultTempo;
  const double beats = timeSignature.BeatsPerBar();
  return {beats, beats * 60.0 / tempo};
}

BarAndBeatLength BarDurationAtTempoValue(const TimeSignatureValue& timeSignature, double bpm)
{
  const double tempo = bpm > 0.0 ? bpm : kDefaultTempo;
  return {BarDurationAtTempo(timeSignature, tempo).seconds, 60.0 / tempo};
}

// --- The search ----------------------------------------------------------------

namespace {

// How the time signature splits a bar: parts, each split into subParts
// (0: none).
struct BarParts {
  int32_t parts;
  int32_t subParts;
};

// When the signature has a half-bar split, that is the outer level and the bar split becomes the
// sub-beats of each part; otherwise the bar split is the single level.
BarParts PartsOf(const TimeSignatureValue& signature)
{
  const int32_t halves = signature.HalfBarSplit();
  const int32_t barSplit = signature.BarSplit();
  return {halves != 0 ? halves : barSplit, halves != 0 ? barSplit : 0};
}

// ScoreBarPeriod with the hypothesis's bar parts already worked out.
double ScorePeriod(const BarSearchHypothesis& hypothesis, BarParts split, int64_t period, int64_t endFrame,
                   bool withStart)
{
  double sum = 0.0;
  double startOnset = 0.0;
  // The start's weight of 4 is not added to norm, so a score with start can be higher than one
  // without: if the envelope is 1 at all beats and the signature gives 2 parts of 2, the result is
  // (4 + 2) / 2 = 3 instead of 1.
  if (withStart && endFrame - period >= 0) {
    const double a = EnvelopeAt(hypothesis, endFrame - period);
    sum = kStartWeight * a;
    startOnset = std::max(a, 0.0);
  }
  const double endOnset = EnvelopeAt(hypothesis, endFrame);
  sum += endOnset;

  const int32_t parts = split.parts;
  // Without a split the score rests on the bar's start and end alone, and the division by parts is
  // avoided.
  if (parts <= 0) return std::max(sum, 0.0);
  const int32_t subParts = split.subParts;

  // Backwards from the bar's end: each part's first beat, then the
  // sub-beats of the part.
  const double strongest = std::max(endOnset, startOnset);
  // For a period of 200 that ends at frame 400, with 2 parts of 2, the part length is 100 and the
  // sub-beat length 50, so the beats looked at are 350, 300 and 250.
  const double partLength = static_cast<double>(period) / parts;
  const double subLength = partLength / std::max(subParts, 1);
  double norm = 1.0;
  for (int32_t i = 0; i < parts; ++i) {
    const double position = static_cast<double>(endFrame) - i * partLength;
    double parent = strongest;
    // Part 0 begins at the bar's end, which is already in the sum, so only its sub-beats are
    // added. Its parent is the stronger of the two bar lines.
    if (i > 0) {
      const std::optional<double> onset = BeatOnset(hypothesis, position, strongest);
      if (onset) parent = *onset;
      sum += onset.value_or(0.0) / parts;
      // The weights 1, 1/2 and twice 1/4 add up to a norm of 2 for 2 parts of 2. A beat before the
      // Rip adds 0 to the sum but still counts in the norm, so a bar reaching before the Rip gains
      // nothing by it.
      norm += 1.0 / parts;
    }
    for (int32_t j = 1; j < subParts; ++j) {
      sum += BeatOnset(hypothesis, position - j * subLength, parent).value_or(0.0) / (parts * subParts);
      norm += 1.0 / (parts * subParts);
    }
  }
  const double result = norm != 0.0 ? sum / norm : sum;
  // Falling amplitudes can make the sum negative; the callers rely on scores of 0 or more.
  return std::max(result, 0.0);
}

}  // namespace

double ScoreBarPeriod(const BarSearchHypothesis& hypothesis, int64_t period, int64_t endFrame, bool withStart)
{
  return ScorePeriod(hypothesis, PartsOf(hypothesis.timeSignature), period, endFrame, withStart);
}

// Places one bar at startFrame, then calls itself from that bar's end until the path holds
// kBarPathLength bars, which EvaluatePath then judges. The results are the best fields of the
// hypothesis, so callers run ResetStep first. The path is passed by value, so a branch cannot
// change the bars of another.
void TrackBeats(BarSearchHypothesis& hypothesis, int64_t startFrame, int64_t period, int64_t minPeriod,
                int32_t barNumber, int32_t level, BarPath path, const BarSearchHistory& history)
{
  const PeriodBounds bounds = BoundsOf(hypothesis);
  int64_t lowest = period;
  int64_t highest = period;
  int64_t clampedPeriod = period;
  // A minimum of -1 means that the period is given and not searched. Otherwise a first bar may
  // take any length from fast to slow, and a later bar stays near the one before it: a period of
  // 200 allows 180 to 220.
  if (minPeriod != -1) {
    clampedPeriod = std::clamp(period, bounds.fastest, bounds.slowest);
    if (barNumber != 0) {
      lowest = std::max(bounds.fastest, static_cast<int64_t>(kShrink * static_cast<double>(clampedPeriod)));
      highest = std::min(bounds.slowest, static_cast<int64_t>(kGrow * static_cast<double>(clampedPeriod) + 0.5));
    } else {
      lowest = std::max(bounds.fast, minPeriod);
      highest = bounds.slow;
    }
  }
  // The minimum can lie above the upper bound; one period is then still scored, so the score table
  // is not empty.
  highest = std::max(highest, lowest);

  std::vector<double> scores(static_cast<size_t>(highest - lowest + 1));
  int64_t best = lowest;
  double bestScore = 0.0;
  const BarParts split = PartsOf(hypothesis.timeSignature);
  for (int64_t q = lowest; q <= highest; ++q) {
    // Only bar 0 scores its start, since the start of a later bar is the end of the one before and
    // was counted there.
    const double score = ScorePeriod(hypothesis, split, q, startFrame + q, barNumber == 0);
    scores[static_cast<size_t>(q - lowest)] = score;
    if (score > bestScore) {
      bestScore = score;
      best = q;
    }
  }

  // The last bar takes its best period without branching; if nothing scored above 0, that is the
  // shortest one with score 0.
  if (level == kBarPathLength - 1) {
    path[static_cast<size_t>(level)] = PathEntry(hypothesis, startFrame, best, bestScore);
    EvaluatePath(hypothesis, path, history);
    return;
  }
  // Turns -1 into 0, so a fixed period holds for the first bar only and the next level searches
  // around it.
  const int64_t nextMinimum = std::max<int64_t>(minPeriod, 0);
  const std::vector<PeriodScore> candidates = Candidates(scores, lowest, bestScore);
  // Happens only when no period scored above 0, as in a silent passage: the path then goes on with
  // the expected length and score 0, so later onsets can still be reached.
  if (candidates.empty()) {
    path[static_cast<size_t>(level)] = PathEntry(hypothesis, startFrame, clampedPeriod, 0.0);
    TrackBeats(hypothesis, startFrame + clampedPeriod, clampedPeriod, nextMinimum, barNumber + 1, level + 1, path,
               history);
    return;
  }
  const size_t tried = std::min(candidates.size(), static_cast<size_t>(kMaxCandidates));
  for (size_t c = 0; c < tried; ++c) {
    const PeriodScore& candidate = candidates[c];
    path[static_cast<size_t>(level)] = PathEntry(hypothesis, startFrame, candidate.period, candidate.score);
    TrackBeats(hypothesis, startFrame + candidate.period, candidate.period, nextMinimum, barNumber + 1, level + 1,
               path, history);
  }
}

bool NotesAfterLastBar(const BarSearchHypothesis& hypothesis)
{
  // Without bars there is work to do in any case; afterwards the tolerant comparison keeps a note
  // that ends at the last line, up to rounding, from asking for one more bar.
  if (hypothesis.barCount == 0) return true;
  const NoteArray* notes = CurrentRipNotes();
  if (notes == nullptr) return false;
  const float lastLine = hypothesis.barTimes[hypothesis.barCount - 1];
  for (int32_t n = std::max(0, notes->count - kLastNotes); n < notes->count; ++n) {
    if (TolerantFloat(notes->notes[n].end).ClearlyGreaterValue(lastLine)) return true;
  }
  return false;
}

// Adds bars one at a time until the notes are covered, the table is full or a limited search has
// had enough. A step looks kBarPathLength bars ahead but keeps just the first, so later onsets can
// correct the rest. barTimes holds the bar ends, and bar 0 begins at gridOrigin.
void SearchBarsForTimeSignature(BarSearchHypothesis& hypothesis)
{
  const PeriodBounds bounds = BoundsOf(hypothesis);
  const float lastEnd = LatestEndOfLastNotes();
  SearchStart start = FindSearchStart(hypothesis, bounds);

  const int32_t startMilliseconds = BarSearchClock()();
  const uint32_t firstNewBar = hypothesis.barCount;
  // Starts empty: the trend is built from the bars found in this search, not from the kept ones.
  BarSearchHistory history;
  double stepSum = 0.0;
  int32_t steps = 0;
  while (hypothesis.barCount < static_cast<uint32_t>(kMaxBars) && NotesAfterLastBar(hypothesis)) {
    if (LimitedSearchDone(hypothesis, firstNewBar, startMilliseconds)) break;
    const uint32_t k = hypothesis.barCount;
    if (k != 0) {
      ResetStep(hypothesis);
      TrackBeats(hypothesis, start.frame, start.period, 0, static_cast<int32_t>(k), 0, BarPath{}, history);
      if (hypothesis.bestScore < 0.0f) break;
    } else {
      FindFirstBar(hypothesis, bounds, start, history);
    }
    const float line = hypothesis.bestFirstBarEnd;
    history.Append(hypothesis.bestPath[0]);
    hypothesis.barTimes[k] = line;
    hypothesis.barCount = k + 1;
    const float previous = k == 0 ? hypothesis.gridOrigin : hypothesis.barTimes[k - 1];
    // The next step starts at the new line and takes the new bar's length as its period, so the
    // tempo can drift by up to a tenth per bar.
    start = {FrameOf(line), FramesForSeconds(double{line} - previous, hypothesis.secondsPerFrame)};
    ReportProgress(line, lastEnd);
    stepSum += hypothesis.bestScore;
    ++steps;
  }
  // From here on bestScore is the mean over the new bars, which makes searches of different length
  // comparable; it is 0 when no bar was added.
  hypothesis.bestScore = steps > 0 ? static_cast<float>(stepSum / steps) : 0.0f;
}

void RefineBarPhase(BarSearchHypothesis& hypothesis)
{
  if (hypothesis.barCount < 2) return;
  const PeriodBounds bounds = BoundsOf(hypothesis);
  const double spf = hypothesis.secondsPerFrame;
  const int64_t kept = FramesForSeconds(double{hypothesis.barTimes[1]} - hypothesis.barTimes[0], spf);
  const int64_t lowest = std::max(bounds.fastest, static_cast<int64_t>(kShrink * static_cast<double>(kept)));
  const int64_t highest = std::min(bounds.slowest, static_cast<int64_t>(kGrow * static_cast<double>(kept) + 0.5));
  const int64_t end = FrameOf(hypothesis.barTimes[0]);
  if (lowest > highest) return;
  double bestScore = -1.0;
  int64_t bestPeriod = lowest;
  const BarParts split = PartsOf(hypothesis.timeSignature);
  for (int64_t q = lowest; q <= highest; ++q) {
    const double score = ScorePeriod(hypothesis, split, q, end, true);
    if (score > bestScore) {
      bestScore = score;
      bestPeriod = q;
    }
  }
  hypothesis.gridOrigin = static_cast<float>(static_cast<double>(end - bestPeriod) * spf);
}

// Returned by reference, so the clock of the limited search can be replaced by assignment.
MillisecondClock& BarSearchClock()
{
  static MillisecondClock clock = ClockMilliseconds;
  return clock;
}

// --- Runs on the current Rip -------------------------------------------------

int32_t WVFindBarsAndBeats(int32_t keptBars, int32_t /*reserved*/, uint32_t flags, bool useCachedEnvelope)
{
  DocumentLockHold hold;
  TrackRecord* track = TrackAt(-1);
  if (track == nullptr) return 0;
  const bool sortNotes = (flags & kBarsKeepNoteOrder) == 0;
  // Sorting comes before the notes are copied below, because the search finds the first pitched
  // note by array order and looks for the latest end among the last entries.
  if (sortNotes) SortTrackNotes(-1, 0, false);

  OnsetEnvelope privateEnvelope;
  const OnsetEnvelope* envelope = &privateEnvelope;
  if (useCachedEnvelope) {
    if (onsetEnvelopeCache().values.empty()) onsetEnvelopeCache() = BuildOnsetEnvelope();
    envelope = &onsetEnvelopeCache();
  } else {
    privateEnvelope = BuildOnsetEnvelope();
  }
  // Leaves before the bar count is cut, so a Rip that cannot be searched keeps its grid; 0 is the
  // answer, as for no Rip.
  if (envelope->values.empty()) return 0;

  BarSearchHypothesis hypothesis;
  NoteArray& notes = track->noteArrays[0];
  const size_t noteCount = static_cast<size_t>(std::max(notes.count, 0));
  hypothesis.onsetTimes.reserve(noteCount);
  hypothesis.instrumentEnabled.reserve(noteCount);
  hypothesis.percussion.reserve(noteCount);
  // The three lists share the note's index, so an entry must be added to all of them for each
  // note.
  for (int32_t n = 0; n < notes.count; ++n) {
    NoteRecord& note = notes.notes[n];
    hypothesis.onsetTimes.push_back(note.start);
    hypothesis.instrumentEnabled.push_back(IsNoteInstrumentEnabled(note, -1) ? 1 : 0);
    hypothesis.percussion.push_back(IsPercussionNote(note) ? 1 : 0);
  }

  // The bars after the kept ones are dropped before the hook runs, and the kept count is limited
  // to the lines that exist, which the copy from barEnds below depends on.
  const int32_t kept = std::clamp(keptBars, 0, GridBarCount(*track));
  track->barCount = kept;
  notes::theoryHooks().RebuildFromBars();

  hypothesis.timeSignature.Set(track->timeSignatureNumerator != 0 ? track->timeSignatureNumerator : 4,
                               track->timeSignatureDenominator != 0 ? track->timeSignatureDenominator : 4);
  hypothesis.limited = (flags & kBarsLimitedSearch) != 0;
  hypothesis.envelope = envelope->values.data();
  hypothesis.envelopeLength = static_cast<uint32_t>(envelope->values.size());
  hypothesis.secondsPerFrame = track->secondsPerFrame;
  hypothesis.barCount = static_cast<uint32_t>(kept);
  std::copy(track->barEnds.get(), track->barEnds.get() + kept, hypothesis.barTimes.begin());
  hypothesis.gridOrigin = track->gridOrigin;

  SearchBarsForTimeSignature(hypothesis);
  // Done only with exactly two kept bars, where bar 1 gives a length that bar 0 can be fitted to.
  if (kept == 2 && (flags & kBarsKeepPhase) == 0) RefineBarPhase(hypothesis);

  track->timeSignatureNumerator = static_cast<uint16_t>(hypothesis.timeSignature.Numerator());
  track->timeSignatureDenominator = static_cast<uint16_t>(hypothesis.timeSignature.Denominator());
  track->gridOrigin = hypothesis.gridOrigin;
  BarGridChecker& checker = GetBarGridChecker();
  for (uint32_t i = 0; i < hypothesis.barCount; ++i) {
    SetBarTime(i, hypothesis.barTimes[i]);
    IsBarGridComplete(checker);
  }
  if (sortNotes) SortTrackNotes(-1, 0, false);
  return 1;
}

int32_t WVFillBarsAtTempo(int32_t firstBar, uint32_t flags)
{
  DocumentLockHold hold;
  TrackRecord* track = TrackAt(-1);
  if (track == nullptr) return 1;
  const bool sortNotes = (flags & kBarsKeepNoteOrder) == 0;
  if (sortNotes) SortTrackNotes(-1, 0, false);
  const double length = BarAtRipTempo(*track);
  // Line i is the end of bar i counted from time 0, so neither the grid origin nor the lines
  // before it matter: with bars of 2 s, filling from bar 3 places 8, 10, 12 s and so on.
  const auto next = [length](uint32_t i, double) { return (i + 1.0) * length; };
  FillBars(FirstBarToFill(*track, firstBar), 0.0, next);
  if (sortNotes) SortTrackNotes(-1, 0, false);
  return 1;
}

void WVExtendBarsRegularly(int32_t firstBar)
{
  DocumentLockHold hold;
  TrackRecord* track = TrackAt(-1);
  if (track == nullptr) return;
  const int32_t count = GridBarCount(*track);
  // The step is the last bar's length, 2 s for a grid without bars, or a bar at the Rip tempo when
  // the last bar has no positive length. A step of 0 would put new lines on top of each other.
  double step = kNoBarsStep;
  if (count > 0) step = BarLengthOf(*track, count - 1);
  if (!(step > 0.0)) step = BarAtRipTempo(*track);
  // Unlike the fill at tempo, each line builds on the one before: from 10 s with a step of 2.1 s
  // come 12.1 and 14.2.
  const auto next = [step](uint32_t, double line) { return line + step; };
  FillBars(FirstBarToFill(*track, firstBar), BarLineOf(*track, count), next);
}

// --- Kept without callers ------------------------------------------------------

int32_t BarsToReachOnset(const BarSearchHypothesis& hypothesis, int32_t firstBar, float startTime, double bpm)
{
  constexpr int32_t kCountedNotes = 16;
  const NoteArray* notes = CurrentRipNotes();
  const double length = BarDurationAtTempo(hypothesis.timeSignature, bpm).seconds;
  if (notes == nullptr || !(length > 0.0)) return firstBar;
  // onsetTimes and the live note array are read by the same index, so the shorter one sets the
  // limit.
  const size_t count = std::min(hypothesis.onsetTimes.size(), static_cast<size_t>(notes->count));
  size_t n = 0;
  while (n < count && !(hypothesis.onsetTimes[n] > startTime + length)) ++n;
  int32_t counted = 0;
  for (; n < count; ++n) {
    const float level = notes->notes[n].level;
    const bool counts = level == -1.0f || level == static_cast<float>(n);
    if (hypothesis.instrumentEnabled[n] != 0 && counts && ++counted == kCountedNotes) break;
  }
  // The onset used is the one after the sixteenth counted note; when the notes run out first, the
  // caller's bar number is returned unchanged.
  if (n + 1 >= count) return firstBar;
  // From a start of 0 with bars of 2 s, an onset at 31 s needs ceil(15.5) = 16 bars.
  const double needed = std::ceil((double{hypothesis.onsetTimes[n + 1]} - startTime) / length);
  if (!(needed > firstBar)) return firstBar;
  // Limited before the cast, since a double beyond the int32_t range cannot be converted.
  return static_cast<int32_t>(std::min(needed, double{std::numeric_limits<int32_t>::max()}));
}

int32_t RebuildScoreBarForRange(int32_t barIndex) { return notes::theoryHooks().RebuildBar(barIndex); }

bool IsBarFindingAvailable() { return true; }
