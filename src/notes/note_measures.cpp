#include "notes/note_measures.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "document/harmonic_record.h"
#include "document/level_helpers.h"
#include "document/level_tables.h"
#include "document/note_harmonics.h"
#include "document/pitch_conversions.h"
#include "document/track_store.h"
#include "document/track_timing.h"

namespace {

constexpr double kSemitoneFraction = 17.317154;  // f / 17.317154 is about one semitone above f
constexpr double kTrillBand = 5.7723846;         // M / 5.77 bounds an oscillation around its mean
constexpr double kTrillSwing = 34.634308;        // x / 34.63 is the smallest swing of a trill
constexpr double kTrillFlattening = 3.5;
constexpr double kTrillHalfCycleSeconds = 0.2;
constexpr size_t kMaxTrillSegments = 1024;
constexpr size_t kTrillSegmentsKept = 3;
constexpr double kTrimSeconds = 0.1;
constexpr double kSettledRunSeconds = 0.1;
constexpr double kLongExcursionSeconds = 0.2;
constexpr double kSlopeSeconds = 0.1;  // pitch may drift one semitone per 0.1 s and count as settled
constexpr double kExcursionSemitones = 2.0;
// Pitches given to the nearest hertz (G3 as 196 Hz below A3) must count as
// the whole semitones they name.
constexpr double kSemitoneTolerance = 0.001;
constexpr double kLevelWindowSeconds = 0.5;
constexpr uint8_t kTuningChecked = 0x01;
constexpr double kTuningWindowSeconds = 20.0;

double CurrentSecondsPerFrame()
{
  const TrackRecord* track = TrackAt(-1);
  return track != nullptr ? track->secondsPerFrame : 0.0;
}

// The coarser of the current track's two frequency resolutions.
double CurrentFrequencyResolution()
{
  const TrackRecord* track = TrackAt(-1);
  return track != nullptr ? track->frequencyOffset : 0.0;
}

double NoteNumberOf(double frequency) { return FrequencyToNoteNumber(frequency, kReferencePitch); }

double MeasureFrameLevel(const HarmonicRecord& record, int32_t frame)
{
  return SumNoteAmplitudes(&record, frame, -1, 0, 0, nullptr);
}

double PitchAt(const HarmonicRecord& record, int32_t frame) { return NoteFrequencyAtFrame(&record, frame); }

// The levels of a record's frames, each summed when first read: the scans
// of one pitch measure read the same frames again and again, and their
// flattening moves pitches only, never an amplitude.
class FrameLevelCache {
 public:
  explicit FrameLevelCache(const HarmonicRecord& record)
      : record_(record), levels_(static_cast<size_t>(HarmonicFrameCount(record)), kUnread)
  {
  }

  double At(int32_t frame)
  {
    if (levels_.empty()) return 0.0;  // a record without frames
    const auto i = static_cast<size_t>(std::clamp(frame, record_.firstFrame, record_.endFrame - 1) - record_.firstFrame);
    if (levels_[i] == kUnread) levels_[i] = SumNoteAmplitudes(&record_, frame, -1, 0, 0, nullptr);
    return levels_[i];
  }

 private:
  static constexpr float kUnread = -1.0f;  // levels are sums of amplitudes, never negative
  const HarmonicRecord& record_;
  std::vector<float> levels_;
};

// The first and end frame of a range (-1: the record's own), limited to
// the record.
struct FrameRange {
  int32_t first;
  int32_t end;
};

FrameRange RangeIn(const HarmonicRecord& record, int32_t firstFrame, int32_t endFrame)
{
  const int32_t first = firstFrame == -1 ? record.firstFrame : std::max(firstFrame, record.firstFrame);
  const int32_t end = endFrame == -1 ? record.endFrame : std::min(endFrame, record.endFrame);
  return {first, std::max(first, end)};
}

// A level-weighted running mean of values (or of their logarithms).
struct WeightedMean {
  double weights = 0.0;
  double sum = 0.0;
  int32_t count = 0;

  void Add(double value, double weight)
  {
    weights += weight;
    sum += weight * value;
    ++count;
  }
  double Value() const { return sum / weights; }
  bool Empty() const { return count == 0; }
};

// --- Trills --------------------------------------------------------------------

struct TrillSegment {
  int32_t first;
  int32_t last;
  double value;
};

// The running state of FlattenPitchTrills over one record.
class TrillScan {
 public:
  TrillScan(HarmonicRecord& copy, std::vector<uint8_t>& marks, int32_t step, FrameLevelCache& levels)
      : copy_(copy), marks_(marks), step_(step), levels_(levels)
  {
  }

  void Visit(int32_t frame)
  {
    const double pitch = PitchAt(copy_, frame);
    if (pitch == 0.0) {
      previousPitch_ = 0.0;
      return;
    }
    const double weight = std::max(1.0, levels_.At(frame));
    if (previousPitch_ == 0.0) {
      StartOver(frame, pitch, weight);
      return;
    }
    const double mean = mean_.Value();
    if (std::fabs(pitch - mean) > mean / kTrillBand) {
      EndOscillation();
      StartOver(frame, pitch, weight);
      return;
    }
    // The next turning point lies at the previous frame or later.
    if (hasTurn_ && FrameSpanSeconds(previousFrame_ - turnFrame_) > kTrillHalfCycleSeconds) EndSlowHalfCycle();
    const int direction = pitch > previousPitch_ ? 1 : pitch < previousPitch_ ? -1 : direction_;
    if (direction_ != 0 && direction != direction_) TurnAt(previousFrame_, previousPitch_);
    direction_ = direction;
    mean_.Add(pitch, weight);
    previousPitch_ = pitch;
    previousFrame_ = frame;
  }

 private:
  // Everything restarts from this frame; open segments are dropped.
  void StartOver(int32_t frame, double pitch, double weight)
  {
    segments_.clear();
    mean_ = {};
    mean_.Add(pitch, weight);
    direction_ = 0;
    hasTurn_ = false;
    previousPitch_ = pitch;
    previousFrame_ = frame;
  }

  // A reversal: the frame before it is a turning point. From the second one
  // on, a fast and wide enough half-cycle becomes a segment whose value
  // lies below the mean of its frames (both extremes included). The mean
  // restarts from every turning point, so that it always spans one
  // half-cycle.
  void TurnAt(int32_t frame, double extreme)
  {
    if (hasTurn_) {
      const double swing = std::fabs(extreme - turnValue_);
      const bool fast = FrameSpanSeconds(frame - turnFrame_) <= kTrillHalfCycleSeconds;
      if (fast && swing >= extreme / kTrillSwing) {
        if (segments_.size() == kMaxTrillSegments) EndOscillation();
        segments_.push_back({turnFrame_, frame, mean_.Value() - swing / kTrillFlattening});
      } else {
        EndOscillation();
      }
    }
    mean_ = {};
    mean_.Add(extreme, std::max(1.0, levels_.At(frame)));
    hasTurn_ = true;
    turnFrame_ = frame;
    turnValue_ = extreme;
  }

  // No turn came within a half-cycle's time: the oscillation is over.
  void EndSlowHalfCycle()
  {
    EndOscillation();
    hasTurn_ = false;
  }

  // Three or more segments are flattened; a full table keeps its last three
  // for the next oscillation.
  void EndOscillation()
  {
    if (segments_.size() < kTrillSegmentsKept) {
      segments_.clear();
      return;
    }
    for (const TrillSegment& segment : segments_) {
      for (int32_t frame = segment.first; frame <= segment.last; frame += step_) {
        WVSetNotePitchAtFrame(&copy_, frame, true, static_cast<float>(segment.value));
        marks_[static_cast<size_t>(frame - copy_.firstFrame)] |= kMarkFlattenedTrill;
      }
    }
    if (segments_.size() == kMaxTrillSegments) {
      segments_.erase(segments_.begin(), segments_.end() - kTrillSegmentsKept);
    } else {
      segments_.clear();
    }
  }

  HarmonicRecord& copy_;
  std::vector<uint8_t>& marks_;
  int32_t step_;
  FrameLevelCache& levels_;
  WeightedMean mean_;
  int direction_ = 0;
  double previousPitch_ = 0.0;
  int32_t previousFrame_ = 0;
  bool hasTurn_ = false;
  int32_t turnFrame_ = 0;
  double turnValue_ = 0.0;
  std::vector<TrillSegment> segments_;
};

// --- Scoops and falls ----------------------------------------------------------

// The running state of FlattenPitchExcursions, scanning backwards.
class ExcursionScan {
 public:
  ExcursionScan(HarmonicRecord& copy, std::vector<uint8_t>& marks, int32_t step, FrameLevelCache& levels)
      : copy_(copy),
        marks_(marks),
        step_(step),
        levels_(levels),
        secondsPerFrame_(CurrentSecondsPerFrame()),
        resolution_(CurrentFrequencyResolution()),
        settledFrames_(FramesForSeconds(kSettledRunSeconds, secondsPerFrame_)),
        longFrames_(FramesForSeconds(kLongExcursionSeconds, secondsPerFrame_))
  {
  }

  void Visit(int32_t frame)
  {
    const double f = PitchAt(copy_, frame);
    const double p = PitchAt(copy_, frame - step_);
    if (f == 0.0 || p == 0.0) {
      EndExcursion(f == 0.0 ? frame + step_ : frame);
      return;
    }
    if (!BandsOverlap(f, p)) {
      EndExcursion(frame);
      return;
    }
    const int direction = f < p ? 1 : f > p ? -1 : 0;
    const double change = std::fabs(p - f);
    const bool steep = change >= f * Slope();
    if (!active_) {
      if (change > f * Slope()) {
        active_ = true;
        direction_ = direction;
        start_ = frame;
        steep_ = true;
      } else {
        JoinSettledRun(f, frame);
      }
    } else if (direction != direction_) {
      EndExcursion(frame);
    } else if (levels_.At(frame) <= 0.5 * levels_.At(frame + step_)) {
      EndExcursion(frame + step_);
    } else {
      steep_ = steep_ || steep;
    }
    if (active_ && frame - step_ == copy_.firstFrame) EndExcursion(copy_.firstFrame);
  }

 private:
  // Relative pitch change per frame that still counts as settled: one
  // semitone per 0.1 s.
  double Slope() const { return secondsPerFrame_ / kSlopeSeconds / kSemitoneFraction; }

  double Tolerance(double pitch) const { return 0.7 * std::min(4.0 * resolution_, pitch / kSemitoneFraction); }

  bool BandsOverlap(double f, double p) const { return std::fabs(f - p) <= Tolerance(f) + Tolerance(p); }

  void JoinSettledRun(double pitch, int32_t frame)
  {
    if (!run_.Empty()) {
      const double settled = std::exp(run_.Value());
      if (std::fabs(pitch - settled) > settled / kSemitoneFraction) run_ = {};
    }
    run_.Add(std::log(pitch), std::max(1.0, levels_.At(frame)));
  }

  // Ends an excursion in progress whose last frame (in scan order) is
  // `last`, flattening it onto the settled run when it is steep, follows a
  // run of more than 0.1 s and moves far enough. The run starts afresh.
  void EndExcursion(int32_t last)
  {
    if (active_ && !run_.Empty() && steep_ && run_.count * step_ > settledFrames_) {
      const int32_t span = start_ - last + step_;
      const double settled = std::exp(run_.Value());
      const double distance = std::fabs(NoteNumberOf(PitchAt(copy_, last)) - NoteNumberOf(settled));
      const double needed = std::max(kExcursionSemitones, (span + 1) * secondsPerFrame_ / kSlopeSeconds);
      if (distance >= needed - kSemitoneTolerance) Flatten(last, settled, span > longFrames_);
    }
    active_ = false;
    run_ = {};
  }

  void Flatten(int32_t last, double settled, bool isLong)
  {
    const uint8_t mark = isLong ? kMarkFlattenedExcursion | kMarkLongExcursion : kMarkFlattenedExcursion;
    for (int32_t frame = last; frame <= start_; frame += step_) {
      WVSetNotePitchAtFrame(&copy_, frame, true, static_cast<float>(settled));
      marks_[static_cast<size_t>(frame - copy_.firstFrame)] |= mark;
    }
  }

  HarmonicRecord& copy_;
  std::vector<uint8_t>& marks_;
  int32_t step_;
  FrameLevelCache& levels_;
  double secondsPerFrame_;
  double resolution_;
  int32_t settledFrames_;
  int32_t longFrames_;
  WeightedMean run_;  // of ln pitch
  bool active_ = false;
  int direction_ = 0;
  int32_t start_ = 0;
  bool steep_ = false;
};

void EnsureMarks(const HarmonicRecord& record, std::vector<uint8_t>& marks)
{
  const size_t frames = static_cast<size_t>(HarmonicFrameCount(record));
  if (marks.size() < frames) marks.resize(frames, 0);
}

// --- Tuning ----------------------------------------------------------------------

// The deviation of a note's cached frequency from its rounded note number,
// in half semitones.
double TuningDeviation(const NoteRecord& note)
{
  const double expected = NoteNumberToFrequency(std::floor(note.pitch + 0.5), kReferencePitch);
  return (note.frequency - expected) / (expected / kTrillSwing);
}

struct TuningCounts {
  int32_t sampled = 0;
  int32_t up = 0;
  int32_t down = 0;
  int32_t off = 0;

  void Add(double deviation)
  {
    ++sampled;
    up += deviation > 0.3;
    down += deviation < -0.3;
    off += std::fabs(deviation) > 0.2;
  }
  // Most notes lie off the grid, in one direction or the other.
  bool MostlyOff() const { return sampled > 3 && off * 100 / sampled > 69 && (up + down) * 100 / sampled > 50; }
};

// Moves a note's cached number by one toward the direction the others lean
// to, and marks it checked.
void CorrectTuning(NoteRecord& note, const TuningCounts& counts)
{
  const double deviation = TuningDeviation(note);
  if (counts.down > counts.up && deviation > 0.3) {
    note.pitch += 1.0f;
  } else if (counts.up >= counts.down && deviation < -0.3) {
    note.pitch -= 1.0f;
  }
  note.flags |= kTuningChecked;
}

void ScanTrills(HarmonicRecord& copy, std::vector<uint8_t>& frameMarks, int32_t step, FrameLevelCache& levels)
{
  EnsureMarks(copy, frameMarks);
  step = std::max(1, step);
  TrillScan scan(copy, frameMarks, step, levels);
  for (int32_t frame = copy.firstFrame; frame < copy.endFrame; frame += step) scan.Visit(frame);
}

void ScanExcursions(HarmonicRecord& copy, std::vector<uint8_t>& frameMarks, int32_t step, FrameLevelCache& levels)
{
  EnsureMarks(copy, frameMarks);
  step = std::max(1, step);
  const int32_t frames = HarmonicFrameCount(copy);
  if (frames == 0) return;
  ExcursionScan scan(copy, frameMarks, step, levels);
  const int32_t last = copy.firstFrame + (frames - 1) / step * step;
  for (int32_t frame = last; frame >= copy.firstFrame + step; frame -= step) scan.Visit(frame);
}

// The working copy a pitch measure flattens: the record's frames, shape and
// fundamentals (zeros past their end, as a whole copy holds them) of its
// own, over the record's amplitudes, which the measure only reads. It holds
// no harmonic frequencies, so the flattening moves none: the measure never
// reads them, and a whole copy of a long note costs far more than the
// measure. Null when memory runs out.
std::unique_ptr<HarmonicRecord> PitchMeasuringCopy(const HarmonicRecord& record)
{
  try {
    auto copy = RecordShapedLike(record);
    const int32_t frames = HarmonicFrameCount(record);
    const size_t stride = static_cast<size_t>(IsPercussionRecord(record) ? std::min(frames, 1) : frames);
    const auto prefixOf = [stride](const std::vector<float>& values) {
      const auto kept = static_cast<std::ptrdiff_t>(std::min(values.size(), stride));
      std::vector<float> copied(values.begin(), values.begin() + kept);
      copied.resize(stride);
      return copied;
    };
    copy->fundamental = prefixOf(record.fundamental);
    copy->referenceFundamental = prefixOf(record.referenceFundamental);
    copy->harmonicBlock.resize(record.harmonicCount);
    for (int32_t h = 0; h < record.harmonicCount; ++h) {
      if (record.harmonics[h] == nullptr) continue;
      HarmonicLayers& layers = copy->harmonicBlock[static_cast<size_t>(h)];
      layers.amplitudes = const_cast<uint16_t*>(record.harmonics[h]->amplitudes);
      layers.multiple = record.harmonics[h]->multiple;
      copy->harmonics[h] = &layers;
    }
    return copy;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

std::unique_ptr<HarmonicRecord> RecordShapedLike(const HarmonicRecord& record)
{
  auto shaped = std::make_unique<HarmonicRecord>();
  shaped->firstFrame = record.firstFrame;
  shaped->endFrame = record.endFrame;
  shaped->flags = record.flags;
  shaped->inharmonicity = record.inharmonicity;
  shaped->harmonicCount = record.harmonicCount;
  std::copy(record.layerCounts, record.layerCounts + kMaxHarmonics, shaped->layerCounts);
  return shaped;
}

float MeasureNotePitch(const HarmonicRecord* record, int32_t step, int32_t firstFrame, int32_t endFrame,
                       bool useReference)
{
  if (record == nullptr) return 0.0f;
  const std::unique_ptr<HarmonicRecord> copy = PitchMeasuringCopy(*record);
  if (!copy) return static_cast<float>(kReferencePitch);
  step = std::max(1, step);
  const FrameRange range = RangeIn(*copy, firstFrame, endFrame);
  std::vector<uint8_t> marks(static_cast<size_t>(HarmonicFrameCount(*copy)), 0);
  FrameLevelCache levels(*copy);
  ScanTrills(*copy, marks, step, levels);
  ScanExcursions(*copy, marks, step, levels);

  const double secondsPerFrame = CurrentSecondsPerFrame();
  const int32_t trimSeconds = secondsPerFrame > 0.0 ? static_cast<int32_t>(kTrimSeconds / secondsPerFrame) : 0;
  const int32_t trim = std::min(trimSeconds, (range.end - range.first) / 4);
  const int32_t from = std::max(range.first, copy->firstFrame + trim);
  const int32_t first = copy->firstFrame + (from - copy->firstFrame) / step * step;
  const int32_t end = std::min(range.end, copy->endFrame - trim);

  struct Counted {
    double pitch;
    double weight;
  };
  std::vector<Counted> counted;
  for (int32_t frame = first; frame < end; frame += step) {
    const double pitch = useReference ? OriginalPitchAtFrame(copy.get(), frame) : PitchAt(*copy, frame);
    if (!(pitch > 0.0) || (marks[static_cast<size_t>(frame - copy->firstFrame)] & kMarkFlattenedExcursion) != 0) {
      continue;
    }
    counted.push_back({pitch, std::max(1.0, levels.At(frame))});
  }
  if (counted.empty()) return static_cast<float>(kReferencePitch);

  WeightedMean logarithms;
  for (const Counted& frame : counted) logarithms.Add(std::log(frame.pitch), frame.weight);
  const double geometric = std::exp(logarithms.Value());
  const double center = NoteNumberOf(geometric);
  WeightedMean noteNumbers;
  for (const Counted& frame : counted) {
    const double number = NoteNumberOf(frame.pitch);
    if (std::fabs(number - center) <= 1.0) noteNumbers.Add(number, frame.weight);
  }
  if (noteNumbers.Empty()) return static_cast<float>(geometric);
  return static_cast<float>(NoteNumberToFrequency(noteNumbers.Value(), kReferencePitch));
}

float MeasureNoteLevel(const HarmonicRecord* record, int32_t firstFrame, int32_t endFrame,
                       const uint8_t* harmonicMask)
{
  // A clipboard copy changes no level (it takes no adjustment, interval or
  // edit mask), so the record is read in place: a whole copy of a long note
  // costs far more than the few frames read, and the joins at section
  // borders measure every joined note.
  if (record == nullptr) return 0.0f;
  const float secondsPerFrame = static_cast<float>(CurrentSecondsPerFrame());
  const FrameRange range = RangeIn(*record, firstFrame, endFrame);
  int32_t frames = (range.end - range.first) * 2 / 3;
  if (secondsPerFrame > 0.0f) {
    frames = std::min(frames, FramesForSeconds(kLevelWindowSeconds, secondsPerFrame));
  }
  float largest = 0.0f;
  for (int32_t frame = range.first; frame < range.first + std::max(1, frames); ++frame) {
    float level = 0.0f;
    if (harmonicMask == nullptr) {
      level = SumNoteAmplitudes(record, frame, -1, 0, 0, nullptr);
    } else {
      for (uint32_t k = 0; k < record->harmonicCount; ++k) {
        if (harmonicMask[k] != 0) level += WVGetHarmonicLevel(record, k, frame, -1);
      }
    }
    largest = std::max(largest, level);
  }
  return largest;
}

int16_t MeanNotePan(const HarmonicRecord* record, int32_t firstFrame, int32_t endFrame)
{
  if (record == nullptr || record->harmonicCount == 0) return 0;
  const FrameRange range = RangeIn(*record, firstFrame, endFrame);
  WeightedMean pan;
  for (int32_t frame = range.first; frame < range.end; ++frame) {
    pan.Add(GetNotePanAtFrame(record, frame), MeasureFrameLevel(*record, frame));
  }
  return pan.weights > 0.0 ? RoundPan(pan.Value()) : int16_t{0};
}

void FlattenPitchTrills(HarmonicRecord& copy, std::vector<uint8_t>& frameMarks, int32_t step)
{
  FrameLevelCache levels(copy);
  ScanTrills(copy, frameMarks, step, levels);
}

void FlattenPitchExcursions(HarmonicRecord& copy, std::vector<uint8_t>& frameMarks, int32_t step)
{
  FrameLevelCache levels(copy);
  ScanExcursions(copy, frameMarks, step, levels);
}

double FrameSpanSeconds(int32_t frames) { return frames * CurrentSecondsPerFrame(); }

void RecheckNotesTuning(int32_t firstNote, int32_t note)
{
  TrackRecord* track = TrackAt(-1);
  if (track == nullptr || (track->flags & kTrackTuningRecheck) == 0) return;
  NoteArray& notes = track->noteArrays[0];
  const double recent = std::max(0.0, RipDurationSeconds(-1) - kTuningWindowSeconds);
  const int32_t lowest = std::max(0, firstNote);
  const bool single = note >= 0;

  TuningCounts counts;
  for (int32_t i = notes.count - 1; i >= lowest; --i) {
    NoteRecord& sampled = notes.notes[i];
    if (!single) {
      if (sampled.firstEnd < recent) break;
      sampled.flags &= ~static_cast<uint32_t>(kTuningChecked);
    }
    counts.Add(TuningDeviation(sampled));
  }
  if (!counts.MostlyOff()) return;
  if (single) {
    if (note < notes.count) CorrectTuning(notes.notes[note], counts);
    return;
  }
  for (int32_t i = notes.count - 1; i >= lowest && notes.notes[i].firstEnd >= recent; --i) {
    CorrectTuning(notes.notes[i], counts);
  }
}

float LayerLevelOverRange(const HarmonicRecord* record, int32_t firstFrame, int32_t endFrame, int32_t step,
                          int32_t layer)
{
  if (record == nullptr || step <= 0 || layer < 0) return 0.0f;
  const int32_t first = std::max(firstFrame, record->firstFrame);
  const int32_t end = std::min(endFrame, record->endFrame - 1);
  float sum = 0.0f;
  for (uint32_t k = 0; k < record->harmonicCount; ++k) {
    if (layer >= record->layerCounts[k]) continue;
    for (int32_t frame = first; frame < end; frame += step) sum += WVGetHarmonicLevel(record, k, frame, layer);
  }
  return sum;
}

float PerceivedNoteLevel(const HarmonicRecord* record, int32_t frame, int32_t layerLimit)
{
  if (record == nullptr) return 0.0f;
  float sum = 0.0f;
  for (uint32_t k = 0; k < record->harmonicCount; ++k) {
    const int32_t count = record->layerCounts[k];
    const int32_t layers = layerLimit < 0 ? count : std::min(layerLimit + 1, count);
    for (int32_t j = 0; j < layers; ++j) {
      sum += LoudnessWeightedAmplitude(WVGetHarmonicLevel(record, k, frame, j),
                                       WVGetHarmonicFrequency(record, k, frame, j));
    }
  }
  return sum;
}

float LoudnessWeightedAmplitude(float amplitude, float frequency)
{
  const int32_t level = std::clamp(static_cast<int32_t>(AmplitudeToDecibels(amplitude) + 0.5f), -90, 0);
  const float hertz = std::isnan(frequency) ? 20.0f : std::clamp(frequency, 20.0f, 14999.0f);
  return amplitude * LoudnessFactor(-level, static_cast<int32_t>(hertz));
}
