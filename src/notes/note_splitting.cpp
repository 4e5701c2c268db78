#include "notes/note_splitting.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "document/document_lock_hold.h"
#include "document/harmonic_record.h"
#include "document/level_helpers.h"
#include "document/note_harmonics.h"
#include "document/note_record.h"
#include "document/note_table.h"
#include "document/pitch_conversions.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "document/view_hooks.h"
#include "engine/band_table.h"
#include "engine/engine_params.h"
#include "notes/note_split.h"
#include "notes/ordered_read_ahead.h"
#include "notes/parallel_visits.h"
#include "platform/engine_locks.h"
#include "platform/locks.h"

namespace {

constexpr double kStableStepRatio = 277.07446;  // a frame-to-frame change below 1/277 (about 6 cents) is stable
constexpr double kStableRunSeconds = 0.035;
constexpr double kStepWindowSeconds = 0.25;
constexpr int32_t kUpperHarmonicIndex = 3;  // pass 1 of the onsets reads harmonics 4 and up
constexpr double kRiseAmplitude = 64.0;
constexpr double kDiedAwayShare = 0.7;  // about 3 dB under: the old note has died away before a new attack
constexpr double kTwoDecibels = 1.2589254;
constexpr double kOneDecibel = 1.1220185;
constexpr std::array<double, 5> kOnsetWindowSeconds = {0.6, 0.3, 0.15, 0.075, 0.05};
constexpr std::array<int32_t, 2> kOnsetWindowCount = {5, 3};
constexpr std::array<float, 2> kOnsetGainDb = {7.0f, 14.0f};
constexpr int32_t kNotesReadAhead = 32;  // notes whose curves are read ahead of the pass

// Running sums over a note's frames, so that every window sum costs two
// reads: sum(a, b) covers frames a .. b - 1.
class PrefixSum {
 public:
  void Add(double value) { sums_.push_back(sums_.back() + value); }
  double Sum(int32_t a, int32_t b) const { return sums_[static_cast<size_t>(b)] - sums_[static_cast<size_t>(a)]; }
  double At(int32_t frame) const { return Sum(frame, frame + 1); }

 private:
  std::vector<double> sums_ = {0.0};
};

// A note on one of this note's harmonics that ends inside it, in this note's
// frame numbering: it held that partial until its end, where the analysis
// gives the partial back to this note's set. Its layer-0 levels land on this
// note's harmonics k x (j + 1).
struct HeldPartial {
  int32_t start = 0;
  int32_t end = 0;
  PrefixSum layer0;
};

// Another note's start or end inside this note, in this note's frame
// numbering, with the bits of this note's upper harmonics (pass 1's) that lie
// on a partial of that note: that note's attack or release shows in them.
struct PartialEvent {
  int32_t frame = 0;
  uint64_t sharedUpper = 0;
};

// What the searches read of one note, frame by frame from its first.
struct NoteCurves {
  int32_t frames = 0;
  std::vector<float> pitch;
  PrefixSum level;          // all harmonics, all layers
  PrefixSum levelPitch;     // level x pitch, for the level-weighted mean pitch
  PrefixSum layer0;         // layer 0 of every harmonic
  PrefixSum upperLayer0;    // layer 0 of harmonics 4 and up
  PrefixSum fundamental;    // every layer of harmonic 1
  std::vector<PrefixSum> harmonicLayer0;
  std::vector<HeldPartial> heldPartials;
  std::vector<PartialEvent> partialEvents;
};

NoteCurves ReadNoteCurves(const HarmonicRecord& record)
{
  NoteCurves curves;
  curves.frames = HarmonicFrameCount(record);
  curves.harmonicLayer0.resize(record.harmonicCount);
  for (int32_t f = 0; f < curves.frames; ++f) {
    const int32_t frame = record.firstFrame + f;
    const float pitch = NoteFrequencyAtFrame(&record, frame);
    const float level = SumNoteAmplitudes(&record, frame, -1, 0, 0, nullptr);
    float perHarmonic[kMaxHarmonics] = {};
    const float layer0 = SumNoteAmplitudes(&record, frame, 0, 0, 0, perHarmonic);
    curves.pitch.push_back(pitch);
    curves.level.Add(level);
    curves.levelPitch.Add(static_cast<double>(level) * pitch);
    curves.layer0.Add(layer0);
    double upper = 0.0;
    for (int32_t h = kUpperHarmonicIndex; h < record.harmonicCount; ++h) upper += perHarmonic[h];
    curves.upperLayer0.Add(upper);
    curves.fundamental.Add(SumNoteAmplitudes(&record, frame, -1, 0, 1, nullptr));
    for (int32_t h = 0; h < record.harmonicCount; ++h) curves.harmonicLayer0[static_cast<size_t>(h)].Add(perHarmonic[h]);
  }
  return curves;
}

// The upper harmonics (pass 1's) of this note at frame `at` that lie within
// half a semitone of a partial that the other record carries at its frame
// `otherFrame`.
uint64_t SharedUpperHarmonics(const NoteCurves& curves, int32_t at, const HarmonicRecord& other, int32_t otherFrame)
{
  const double pitch = curves.pitch[static_cast<size_t>(at)];
  const double otherPitch = NoteFrequencyAtFrame(&other, otherFrame);
  if (!(pitch > 0.0 && otherPitch > 0.0)) return 0;
  uint64_t shared = 0;
  for (int32_t h = kUpperHarmonicIndex; h < static_cast<int32_t>(curves.harmonicLayer0.size()); ++h) {
    const double harmonic = (h + 1) * pitch;
    const double j = std::round(harmonic / otherPitch);
    if (j < 1.0 || j > other.harmonicCount) continue;
    if (!(WVGetHarmonicLevel(&other, static_cast<uint32_t>(j) - 1, otherFrame, 0) > 0.0f)) continue;
    if (std::fabs(1200.0 * std::log2(harmonic / (j * otherPitch))) <= kHarmonicPlaceCents) shared |= uint64_t{1} << h;
  }
  return shared;
}

// The level-weighted mean pitch of a record's frames from its first to `last`.
double MeanPitch(const HarmonicRecord& record, int32_t last)
{
  double weight = 0.0;
  double weighted = 0.0;
  for (int32_t frame = record.firstFrame; frame <= last; ++frame) {
    const double level = SumNoteAmplitudes(&record, frame, -1, 0, 0, nullptr);
    weight += level;
    weighted += level * NoteFrequencyAtFrame(&record, frame);
  }
  return weight > 0.0 ? weighted / weight : 0.0;
}

// What a note inside another one gives the other's curves, read over all
// its frames: its level-weighted mean pitch and its layer-0 level.
struct OtherNoteReading {
  double meanPitch = 0.0;
  PrefixSum layer0;
};

OtherNoteReading ReadOtherNote(const HarmonicRecord& record)
{
  const int32_t last = record.firstFrame + HarmonicFrameCount(record) - 1;
  OtherNoteReading reading;
  reading.meanPitch = MeanPitch(record, last);
  for (int32_t frame = record.firstFrame; frame <= last; ++frame)
    reading.layer0.Add(SumNoteAmplitudes(&record, frame, 0, 0, 0, nullptr));
  return reading;
}

const HarmonicRecord* SplittableRecord(const NoteRecord& note)
{
  const HarmonicRecord* record = note.analysis.get();
  if (record == nullptr || IsPercussionRecord(*record) || HarmonicFrameCount(*record) == 0) return nullptr;
  return record;
}

// The harmonic notes of a track by the frames they start and end at, so
// that the notes starting or ending inside one note are found without a
// pass over the whole track; and what has been read of them, kept until a
// split changes them. A split shortens the split note and puts its second
// part after it: Reread keeps the index in step.
class NotesByTime {
 public:
  explicit NotesByTime(int32_t track) : track_(track)
  {
    for (int32_t n = 0; n < Notes().count; ++n) Add(n);
  }

  // Reads every note for ReadingOf at once, the notes side by side.
  void ReadAllInParallel()
  {
    std::vector<const HarmonicRecord*> records;
    for (const auto& [record, place] : where_) records.push_back(record);
    std::vector<OtherNoteReading> readings(records.size());
    VisitInParallel(static_cast<int32_t>(records.size()), [&](int32_t i) {
      readings[static_cast<size_t>(i)] = ReadOtherNote(*records[static_cast<size_t>(i)]);
    });
    for (size_t i = 0; i < records.size(); ++i) readings_.emplace(records[i], std::move(readings[i]));
  }

  // ReadOtherNote of a record, kept until the record changes.
  const OtherNoteReading& ReadingOf(const HarmonicRecord& record)
  {
    auto at = readings_.find(&record);
    if (at == readings_.end()) at = readings_.emplace(&record, ReadOtherNote(record)).first;
    return at->second;
  }

  // Starts reading the curves of the splittable notes, in note order, on
  // helper threads ahead of the pass that takes them note by note. A split
  // changes only the split note and its new second part, which the pass
  // has taken or never meets here, so what the helpers read stays valid.
  void ReadCurvesAheadOfThePass()
  {
    std::vector<const HarmonicRecord*> records;
    for (int32_t n = 0; n < Notes().count; ++n) {
      const HarmonicRecord* record = SplittableRecord(Notes().notes[n]);
      if (record == nullptr) continue;
      aheadIndex_[record] = static_cast<int32_t>(records.size());
      records.push_back(record);
    }
    const auto count = static_cast<int32_t>(records.size());
    ahead_ = std::make_unique<OrderedReadAhead<NoteCurves>>(
        count, kNotesReadAhead, std::min(EngineProcessorCount() - 1, count),
        [records = std::move(records)](int32_t i) { return ReadNoteCurves(*records[static_cast<size_t>(i)]); });
  }

  // Ends the reading ahead; what was not taken is dropped.
  void StopReadingAhead()
  {
    ahead_.reset();
    aheadIndex_.clear();
  }

  // ReadNoteCurves of a record: the curves read ahead, once.
  NoteCurves TakeCurves(const HarmonicRecord& record)
  {
    const auto at = aheadIndex_.find(&record);
    if (at == aheadIndex_.end()) return ReadNoteCurves(record);
    const int32_t item = at->second;
    aheadIndex_.erase(at);
    return ahead_->Take(item);
  }

  // Drops what was read of note `index`: a split, even a refused one, may
  // have changed it.
  void Forget(int32_t index)
  {
    readings_.erase(Notes().notes[index].analysis.get());
    aheadIndex_.erase(Notes().notes[index].analysis.get());
  }

  // Note `index` and the note after it, read again after a split.
  void Reread(int32_t index)
  {
    for (int32_t n = index; n <= index + 1 && n < Notes().count; ++n) {
      const HarmonicRecord* record = Notes().notes[n].analysis.get();
      readings_.erase(record);
      aheadIndex_.erase(record);
      const auto at = where_.find(record);
      if (at != where_.end()) {
        byStart_.erase(at->second.first);
        byEnd_.erase(at->second.second);
        where_.erase(at);
      }
      Add(n);
    }
  }

  // Each note other than `self` that starts or ends after frame `from` and
  // before frame `to`, once: visit(start frame, end frame, record).
  template <typename Visit>
  void Inside(int32_t from, int32_t to, const HarmonicRecord* self, Visit visit) const
  {
    for (auto it = byStart_.upper_bound(from); it != byStart_.end() && it->first < to; ++it)
      if (it->second.record != self) visit(it->second.start, it->second.end, *it->second.record);
    for (auto it = byEnd_.upper_bound(from); it != byEnd_.end() && it->first < to; ++it) {
      const Span& span = it->second;
      if (span.record != self && !(span.start > from && span.start < to)) visit(span.start, span.end, *span.record);
    }
  }

 private:
  struct Span {
    int32_t start;
    int32_t end;
    const HarmonicRecord* record;
  };
  using ByFrame = std::multimap<int32_t, Span>;

  const NoteArray& Notes() const { return TrackAt(track_)->noteArrays[0]; }

  void Add(int32_t n)
  {
    const NoteRecord& note = Notes().notes[n];
    const HarmonicRecord* record = note.analysis.get();
    if (record == nullptr || IsPercussionRecord(*record) || HarmonicFrameCount(*record) == 0) return;
    const int32_t start = SecondsToFrame(track_, note.start);
    const Span span{start, start + HarmonicFrameCount(*record), record};
    where_[record] = {byStart_.emplace(span.start, span), byEnd_.emplace(span.end, span)};
  }

  int32_t track_;
  ByFrame byStart_;
  ByFrame byEnd_;
  std::unordered_map<const HarmonicRecord*, std::pair<ByFrame::iterator, ByFrame::iterator>> where_;
  std::unordered_map<const HarmonicRecord*, OtherNoteReading> readings_;
  std::unordered_map<const HarmonicRecord*, int32_t> aheadIndex_;  // the item of each record not yet taken
  std::unique_ptr<OrderedReadAhead<NoteCurves>> ahead_;
};

// What another harmonic note shows inside this one, its frames counted in
// this note's numbering: its start or end, with the upper harmonics this
// note shares with it there; and, as a held partial, the note when it ends
// inside this one and its mean pitch lies within half a semitone of one of
// this note's harmonics over the frames it held. Means, not the last frame:
// a bowed tone's vibrato, and the partial it lacks while the other note
// holds it, move one frame's pitch by more than the half semitone.
void AddOtherNote(NoteCurves& curves, int32_t start, int32_t end, const HarmonicRecord& record, NotesByTime& others)
{
  if (start >= 1 && start < curves.frames)
    curves.partialEvents.push_back({start, SharedUpperHarmonics(curves, start, record, record.firstFrame)});
  if (end < 1 || end >= curves.frames) return;
  const int32_t last = record.firstFrame + HarmonicFrameCount(record) - 1;
  curves.partialEvents.push_back({end, SharedUpperHarmonics(curves, end - 1, record, last)});
  const int32_t from = std::max(start, 0);
  const double weight = curves.level.Sum(from, end);
  if (!(weight > 0.0)) return;
  const OtherNoteReading& reading = others.ReadingOf(record);
  const double ratio = reading.meanPitch / (curves.levelPitch.Sum(from, end) / weight);
  const double k = std::round(ratio);
  if (!(k >= 1.0 && k <= kMaxHarmonics && std::fabs(1200.0 * std::log2(ratio / k)) <= kHarmonicPlaceCents)) return;
  curves.heldPartials.push_back({start, end, reading.layer0});
}

// What the searches read of a track's note and the notes inside it; nothing
// without a record.
NoteCurves ReadSplitCurves(int32_t track, const NoteRecord& note, NotesByTime& others)
{
  const HarmonicRecord* record = note.analysis.get();
  if (record == nullptr) return {};
  NoteCurves curves = others.TakeCurves(*record);
  const int32_t first = SecondsToFrame(track, note.start);
  others.Inside(first, first + curves.frames, record, [&](int32_t start, int32_t end, const HarmonicRecord& other) {
    AddOtherNote(curves, start - first, end - first, other, others);
  });
  return curves;
}

int32_t SmoothingFrames(float pitch) { return WVSmoothingFrames(1, pitch); }

// Whether the pitch moved by less than a stable step from the frame before.
bool IsStableStep(double previous, double pitch) { return std::abs(pitch - previous) < previous / kStableStepRatio; }

// True when the window first .. first + w - 1 holds a run of at least r
// frames, each within a stable step of the one before.
bool HasStableRun(const std::vector<float>& pitch, int32_t first, int32_t w, int32_t r)
{
  int32_t run = 1;
  int32_t longest = 1;
  for (int32_t f = first + 1; f < first + w; ++f) {
    const double previous = pitch[static_cast<size_t>(f - 1)];
    run = IsStableStep(previous, pitch[static_cast<size_t>(f)]) ? run + 1 : 1;
    longest = std::max(longest, run);
  }
  return longest >= r;
}

// The window's level-weighted mean pitch as a note number; false when the
// window has no stable run or no level.
bool StableWindowPitch(const NoteCurves& curves, int32_t first, int32_t w, int32_t r, double& noteNumber)
{
  if (!HasStableRun(curves.pitch, first, w, r)) return false;
  const double weight = curves.level.Sum(first, first + w);
  if (!(weight > 0.0)) return false;
  const double pitch = curves.levelPitch.Sum(first, first + w) / weight;
  if (!(pitch > 0.0)) return false;
  noteNumber = FrequencyToNoteNumber(pitch, 440.0);
  return true;
}

// Whether the note's pitch moves at frame c or has left the reference pitch
// there. A window that starts before the step can lie far enough from the
// reference on average while its first frame still holds the old pitch
// steadily; a split there would leave a piece of the note in front of the
// step.
bool PitchMovedAt(const NoteCurves& curves, int32_t c, double reference, double threshold)
{
  const double pitch = curves.pitch[static_cast<size_t>(c)];
  if (!IsStableStep(curves.pitch[static_cast<size_t>(c - 1)], pitch)) return true;
  return pitch > 0.0 && std::abs(FrequencyToNoteNumber(pitch, 440.0) - reference) > threshold;
}

// The largest frame-to-frame rise of the level inside the window first ..
// first + w - 1: how much a held note's level wobbles on its own.
double LargestRiseWithin(const NoteCurves& curves, int32_t first, int32_t w)
{
  double largest = 0.0;
  for (int32_t f = first + 1; f < first + w; ++f) largest = std::max(largest, curves.level.At(f) - curves.level.At(f - 1));
  return largest;
}

// The first frame of the run of frames, each louder than the one before,
// that ends at c, going back no further than `earliest` and only over frames
// that `may` allows. A split is asked for where the level rises most (by
// 2 dB at once for an onset, most of the candidates for a pitch step); a
// bowed attack rises over several frames and that one lies late in them,
// so the note would start late: it starts where its level turned up.
template <typename Level, typename May>
int32_t FirstRisingFrame(const Level& level, int32_t c, int32_t earliest, May may)
{
  int32_t start = c;
  while (start - 1 >= earliest && level.At(start - 1) > level.At(start - 2) && may(start - 1)) --start;
  return start;
}

// Where a note whose pitch steps at frame c really starts again. A low
// note's long window sees the next note's pitch while the old one is still
// dying away, so the pitch moves before the new attack; when the level then
// falls well under its level at c and rises by more than the reference
// window's own wobble, the split belongs at that rise. A legato step, whose
// level does not die away first, or whose next rise is only the wobble,
// stays at c.
int32_t AttackAfterOldNoteDies(const NoteCurves& curves, int32_t a, int32_t w, int32_t c)
{
  const double wobble = std::max(LargestRiseWithin(curves, a, w), kRiseAmplitude);
  const double atStep = curves.level.At(c);
  double lowest = atStep;
  for (int32_t f = c + 1; f < std::min(curves.frames, c + w); ++f) {
    if (curves.level.At(f) - curves.level.At(f - 1) > wobble) return lowest < atStep * kDiedAwayShare ? f : c;
    lowest = std::min(lowest, curves.level.At(f));
  }
  return c;
}

// Among the candidates after the reference window a .. a + w - 1 where the
// pitch moved, the frame whose stable window lies more than the threshold
// away from the reference pitch and whose level rises most, moved to the
// new attack where the old note died away first, else back to where that
// rise began; -1 when none rises.
int32_t BestPitchStep(const NoteCurves& curves, double secondsPerFrame, int32_t a, int32_t w)
{
  const int32_t stableRun = FramesForSeconds(kStableRunSeconds, secondsPerFrame);
  double reference = 0.0;
  if (!StableWindowPitch(curves, a, w, stableRun, reference)) return -1;
  const double g = std::clamp((curves.pitch[static_cast<size_t>(a)] - 65.0) / 50.0, 0.0, 1.0);
  const double threshold = g * 0.8 + (1.0 - g) * 0.95;
  const int32_t remaining = curves.frames - a;
  const int32_t candidates =
      std::min({FramesForSeconds(g * 0.15 + (1.0 - g) * 0.2, secondsPerFrame), remaining - 2 * w,
                static_cast<int32_t>(std::min(a + w, remaining) / 3.0 + 0.5001)});
  int32_t best = -1;
  double bestScore = 0.0;
  for (int32_t c = a + w; c < a + w + candidates; ++c) {
    double pitch = 0.0;
    if (!StableWindowPitch(curves, c, w, stableRun, pitch) || !(std::abs(pitch - reference) > threshold)) continue;
    if (!PitchMovedAt(curves, c, reference, threshold)) continue;
    const double score = curves.level.At(c) - curves.level.At(c - 1);
    if (score > bestScore) {
      bestScore = score;
      best = c;
    }
  }
  if (best < 0) return best;
  const int32_t attack = AttackAfterOldNoteDies(curves, a, w, best);
  if (attack != best) return attack;
  return FirstRisingFrame(curves.level, best, a + w,
                          [&](int32_t f) { return PitchMovedAt(curves, f, reference, threshold); });
}

// Splits the note at the first pitch step whose split succeeds.
template <typename Split>
void SplitAtPitchStep(const NoteCurves& curves, double secondsPerFrame, Split split)
{
  const int32_t frames = curves.frames;
  for (int32_t a = 0; a < frames; ++a) {
    const int32_t smoothing = SmoothingFrames(curves.pitch[static_cast<size_t>(a)]);
    const int32_t longest =
        std::max(smoothing, std::min(FramesForSeconds(kStepWindowSeconds, secondsPerFrame),
                                     static_cast<int32_t>((frames - a) / 3.0 + 0.5001)));
    for (int32_t w = smoothing;; w = longest) {
      if (2 * w <= frames - a) {
        const int32_t step = BestPitchStep(curves, secondsPerFrame, a, w);
        if (step >= 0 && split(step)) return;
      }
      if (w >= longest) break;
    }
  }
}

struct Onset {
  int32_t frame = -1;
  float gain = 0.0f;
};

// The four quarter means of the 2W frames around c.
struct Quarters {
  double a = 0.0, b = 0.0, c = 0.0, d = 0.0;
};

template <typename Sums>
Quarters QuarterMeans(const Sums& sums, int32_t c, int32_t w)
{
  const int32_t half = w / 2;
  return {sums.Sum(c - w, c - half) / half, sums.Sum(c - half, c) / half, sums.Sum(c, c + half) / half,
          sums.Sum(c + half, c + w) / half};
}

bool Rises(const Quarters& q) { return q.c + q.d >= q.a + q.b + kRiseAmplitude; }

bool RisesGradually(double before, double after)
{
  return after > before + kRiseAmplitude && after > before * kOneDecibel;
}

// In pass 0, unless some harmonic is 10 dB louder than the fundamental's
// four quarters together, the fundamental must rise with the level.
bool FundamentalAgrees(const NoteCurves& curves, int32_t c, int32_t w)
{
  const Quarters fundamental = QuarterMeans(curves.fundamental, c, w);
  double strongest = 0.0;
  for (const PrefixSum& harmonic : curves.harmonicLayer0) {
    strongest = std::max(strongest, harmonic.Sum(c - w, c + w) / (2.0 * w) / (2.0 * w));
  }
  if (strongest * DbToFactor(-10) > fundamental.a + fundamental.b + fundamental.c + fundamental.d) return true;
  return Rises(fundamental);
}

// The layer-0 level (of the pass's harmonics) that the onset at c with
// window w is judged on. In pass 0 the whole tone: this note's and that of
// each held partial that took its partial before c and gives it back inside
// the window; taking back what it had held is no new attack, and the dip
// where it took the partial is no quiet before an attack. Pass 1
// judges the attack on the upper harmonics alone, which another note's
// partials easily outweigh: those this note shares with a note that starts
// or ends inside the window carry that note's attack or release, not this
// note's, and do not count.
class WholeToneLevel {
 public:
  WholeToneLevel(const NoteCurves& curves, int32_t pass, int32_t c, int32_t w)
      : own_(pass == 0 ? curves.layer0 : curves.upperLayer0)
  {
    if (pass == 0) {
      for (const HeldPartial& held : curves.heldPartials) {
        if (held.start < c && held.end > c - w && held.end <= c + w) held_.push_back(&held);
      }
      return;
    }
    uint64_t shared = 0;
    for (const PartialEvent& event : curves.partialEvents) {
      if (event.frame > c - w && event.frame < c + w) shared |= event.sharedUpper;
    }
    for (size_t h = 0; h < curves.harmonicLayer0.size(); ++h) {
      if (((shared >> h) & 1) != 0) shared_.push_back(&curves.harmonicLayer0[h]);
    }
  }

  // Frames a .. b - 1 of this note.
  double Sum(int32_t a, int32_t b) const
  {
    double sum = own_.Sum(a, b);
    for (const PrefixSum* harmonic : shared_) sum -= harmonic->Sum(a, b);
    for (const HeldPartial* held : held_) {
      const int32_t from = std::max(a, held->start);
      const int32_t to = std::min(b, held->end);
      if (from < to) sum += held->layer0.Sum(from - held->start, to - held->start);
    }
    return sum;
  }
  double At(int32_t frame) const { return Sum(frame, frame + 1); }

 private:
  const PrefixSum& own_;
  std::vector<const HeldPartial*> held_;
  std::vector<const PrefixSum*> shared_;
};

// The gain of the onset at c, or 0 when it is no sudden rise.
float OnsetGain(const NoteCurves& curves, int32_t pass, int32_t c, int32_t w)
{
  const WholeToneLevel layer0(curves, pass, c, w);
  const double previous = layer0.At(c - 1);
  const double level = layer0.At(c);
  if (!(level > previous + kRiseAmplitude && level > previous * kTwoDecibels)) return 0.0f;
  const Quarters q = QuarterMeans(layer0, c, w);
  if (pass == 0 && !FundamentalAgrees(curves, c, w)) return 0.0f;
  if (!Rises(q) || RisesGradually(q.a, q.b) || RisesGradually(q.c, q.d)) return 0.0f;
  const float before = AmplitudeToDecibels(static_cast<float>(q.a + q.b));
  const float after = AmplitudeToDecibels(static_cast<float>(q.c + q.d));
  if (pass == 1) {
    const float whole = AmplitudeToDecibels(static_cast<float>(curves.level.Sum(c - w, c + w) / w));
    if (whole - 50.0f > before && whole - 50.0f > after) return 0.0f;
  }
  return after - before;
}

// Where the rise that the onset at c belongs to begins, no further back
// than the quarter before c that the rise is measured against.
int32_t OnsetRiseStart(const NoteCurves& curves, int32_t pass, int32_t c, int32_t w)
{
  return FirstRisingFrame(WholeToneLevel(curves, pass, c, w), c, c - w / 2 + 1, [](int32_t) { return true; });
}

Onset BestOnset(const NoteCurves& curves, int32_t pass, int32_t w)
{
  Onset best;
  for (int32_t c = w; c < curves.frames - w; ++c) {
    const float gain = OnsetGain(curves, pass, c, w);
    if (gain > best.gain) best = {c, gain};
  }
  if (best.frame >= 0) best.frame = OnsetRiseStart(curves, pass, best.frame, w);
  return best;
}

// Splits the note at onsets, window length by window length; after a split
// the same length is tried on the shortened note, after a refused split the
// next one. split re-reads curves after every split.
template <typename Split>
void SplitAtOnsets(const NoteCurves& curves, double secondsPerFrame, int32_t pass, Split split)
{
  for (int32_t i = 0; i < kOnsetWindowCount[static_cast<size_t>(pass)]; ++i) {
    int32_t w = FramesForSeconds(kOnsetWindowSeconds[static_cast<size_t>(i)], secondsPerFrame);
    w += w % 2;
    while (curves.frames >= 2 * w && SmoothingFrames(curves.pitch[0]) <= w) {
      const Onset onset = BestOnset(curves, pass, w);
      if (!(onset.gain > kOnsetGainDb[static_cast<size_t>(pass)]) || !split(onset.frame)) break;
    }
  }
}

// SplitNoteAtStepsAndOnsets on a resolved track, with the index of its
// notes that the splits keep in step.
int32_t SplitTrackNoteAtStepsAndOnsets(int32_t t, int32_t noteIndex, const NoteSplitter& splitter,
                                       NotesByTime& others)
{
  if (noteIndex < 0 || noteIndex >= TrackAt(t)->noteArrays[0].count) return 0;
  const double secondsPerFrame = TrackAt(t)->secondsPerFrame;
  const auto note = [&]() -> NoteRecord& { return TrackAt(t)->noteArrays[0].notes[noteIndex]; };
  if (SplittableRecord(note()) == nullptr || secondsPerFrame <= 0.0) return 0;
  NoteCurves curves = ReadSplitCurves(t, note(), others);
  int32_t splits = 0;
  const auto split = [&](int32_t frame) {
    const float time = static_cast<float>(note().start + frame * secondsPerFrame);
    const int32_t count = TrackAt(t)->noteArrays[0].count;
    const bool done = splitter(t, noteIndex, time);
    others.Forget(noteIndex);
    if (done || TrackAt(t)->noteArrays[0].count != count) others.Reread(noteIndex);
    if (!done) return false;
    ++splits;
    curves = ReadSplitCurves(t, note(), others);
    return true;
  };
  SplitAtPitchStep(curves, secondsPerFrame, split);
  for (int32_t pass = 0; pass < 2; ++pass) SplitAtOnsets(curves, secondsPerFrame, pass, split);
  return splits;
}

}  // namespace

int32_t SplitNoteAtStepsAndOnsets(int32_t track, int32_t noteIndex, const NoteSplitter& splitter)
{
  const int32_t t = ResolveTrack(track);
  if (t < 0) return 0;
  NotesByTime others(t);
  return SplitTrackNoteAtStepsAndOnsets(t, noteIndex, splitter, others);
}

void SplitNotesAtStepsAndOnsets()
{
  DocumentLockHold document;
  const int32_t track = ResolveTrack(-1);
  if (track >= 0) {
    MutexHold images(&NoteImageLock);
    const NoteSplitter splitter = [](int32_t t, int32_t index, float time) {
      return SplitNote(2, index, false, t, time);
    };
    NotesByTime others(track);
    others.ReadAllInParallel();
    others.ReadCurvesAheadOfThePass();
    for (int32_t i = 0; i < TrackAt(track)->noteArrays[0].count; ++i)
      SplitTrackNoteAtStepsAndOnsets(track, i, splitter, others);
    others.StopReadingAhead();
    SortTrackNotes(track, 0, false);
  }
  document::viewHooks().ClearNoteImageCache(-1);
}
