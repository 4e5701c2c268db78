/*
 * Turns the sound of notes into plain samples and back, so that layers can move between ordinary
 * notes and the percussion notes. Setup allocates a left and a right sample array around a time
 * range and mixes the enabled percussion notes there into them. A transfer then adds layers of a
 * note to those samples, or measures new layers out of them and subtracts what it found. Last, the
 * update remeasures the range band by band into percussion notes, making the ones that are
 * lacking. The steps share one buffer state, so setup has to come first.
 */
#include "editing/percussion_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <string_view>

#include "audio/channel_reading.h"
#include "audio/engine_activity.h"
#include "document/harmonic_record.h"
#include "document/interaction_hooks.h"
#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "document/note_harmonics.h"
#include "document/note_id_set.h"
#include "document/note_list.h"
#include "document/note_selection.h"
#include "document/note_table.h"
#include "document/pitch_conversions.h"
#include "document/rip_list.h"
#include "document/saturated_amplitude.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "document/undo_store.h"
#include "document/view_hooks.h"
#include "editing/note_clipboard.h"
#include "engine/analysis_windows.h"
#include "engine/band_table.h"
#include "engine/kernels.h"
#include "engine/partial_remeasure.h"
#include "engine/worker_pool.h"
#include "notes/note_rows.h"
#include "notes/note_split.h"
#include "platform/alerts.h"
#include "platform/key_state.h"
#include "platform/locks.h"
#include "platform/text16.h"

namespace {

// The longest caption passed in here has 35 characters.
constexpr int32_t kCaptionCapacity = 64;
// Entry numbers in the buffer's sources and samples. Entry 0 gets no samples here, which is why
// the loops over sides name 1 and 2.
constexpr int32_t kLeft = 1;
constexpr int32_t kRight = 2;
// Notes closer than this to a span's end do not overlap it, seconds.
constexpr double kOverlapTolerance = 0.001;
// Candidate frequencies of a measurement out of the buffer lie this far
// apart; the search keeps half a step inside half the fundamental.
constexpr float kCandidateStep = 26.0f;
constexpr float kCandidateInset = 13.0f;
// The neighbourhood whose partial frequencies bound the search, seconds.
constexpr double kSearchNeighbourhood = 0.05;
// Built-in instrument rows of new percussion notes, by their first bin.
constexpr uint16_t kDrumsInstrument = 19;
constexpr uint16_t kPercussionInstrument = 20;
constexpr float kPercussionAbove = 3000.0f;  // Hz
constexpr uint16_t kNewPercussionClass = 5;

// Opens a progress display that the caller has to close with ProgressEnd. Displays nest:
// UpdatePercussionNotes opens its own while the one of TransferPercussion is still open.
void Progress(std::string_view caption)
{
  Text16 text[kCaptionCapacity];
  document::interactionHooks().ProgressBegin(Text16FromUtf8(text, kCaptionCapacity, caption));
}

// Answers 0 when there is no current track, so TimeToFrame tests the result before dividing by it.
double RipSecondsPerFrame()
{
  const TrackRecord* track = TrackAt(-1);
  return track != nullptr ? track->secondsPerFrame : 0.0;
}

// FreeBuffer sets the frames to -1 and clears the slots, so a freed buffer fails this test, as
// does one whose frames are set but whose arrays could not be made.
bool BufferReady()
{
  const PercussionBufferState& buffer = percussionBuffer();
  return buffer.firstFrame >= 0 && buffer.firstFrame < buffer.endFrame &&
         buffer.sources[kLeft].slots[0] != nullptr && buffer.sources[kRight].slots[0] != nullptr;
}

// The sources point into the sample vectors, so both are dropped together. Swapping with an empty
// vector gives the memory back, where clear() would keep the capacity.
void FreeBuffer()
{
  PercussionBufferState& buffer = percussionBuffer();
  for (ChannelSource& source : buffer.sources) source = ChannelSource{};
  for (std::vector<float>& samples : buffer.samples) std::vector<float>().swap(samples);
  buffer.firstFrame = buffer.endFrame = buffer.rangeStart = buffer.rangeEnd = -1;
}

// Zeroed sample arrays of the buffer's frames for the left and right entry;
// false when the memory cannot be had (the buffer then has none).
bool AllocateBuffer()
{
  PercussionBufferState& buffer = percussionBuffer();
  // The product is formed in 64 bits so that a long range shows up as too large instead of
  // wrapping. Later code relies on the limit when it computes the same size in int32_t.
  const int64_t samples = static_cast<int64_t>(buffer.endFrame - buffer.firstFrame) * FrameLength;
  // The frames stay set on this path, but the slots are still null from the FreeBuffer call in
  // setup, so BufferReady answers false.
  if (samples <= 0 || samples > INT32_MAX) return false;
  try {
    for (const int32_t side : {kLeft, kRight}) {
      std::vector<float>& array = buffer.samples[static_cast<size_t>(side)];
      array.assign(static_cast<size_t>(samples), 0.0f);
      ChannelSource& source = buffer.sources[static_cast<size_t>(side)];
      source.slots[0] = array.data();
      source.sampleCount = static_cast<int32_t>(samples);
    }
  } catch (const std::bad_alloc&) {
    // Also drops the left side when only the right one failed, so the buffer is not left with one
    // channel.
    FreeBuffer();
    return false;
  }
  return true;
}

// A note's frames on the Rip's frame axis.
struct NoteSpan {
  // Start is inclusive and end exclusive. The ratio is the number of Rip frames that one record
  // frame covers.
  int32_t start = 0;
  int32_t end = 0;
  double ratio = 1.0;  // stretch ratio, 1 where it would not divide

  // The record frame of Rip frame i.
  int32_t RecordFrame(int32_t frame) const
  {
    // Rounds to the nearest record frame: with start 100 and ratio 2, Rip frame 105 gives
    // trunc(2.5 + 0.5) = 3.
    return static_cast<int32_t>(std::trunc((frame - start) / ratio + 0.5));
  }
};

// The end comes from the record's frame count times the ratio, not from note.end: 10 record frames
// at ratio 2 span 20 Rip frames.
NoteSpan SpanOf(const NoteRecord& note, const HarmonicRecord& record)
{
  NoteSpan span;
  span.ratio = UsableStretchRatio(note, -1);
  span.start = SecondsToFrame(-1, note.start);
  span.end = span.start + static_cast<int32_t>(std::trunc(HarmonicFrameCount(record) * span.ratio + 0.5));
  return span;
}

// Needed even for frames inside a NoteSpan, because rounding can step past the record. With 10
// record frames from 0 at ratio 2, the last Rip frame, start + 19, gives trunc(9.5 + 0.5) = 10,
// which is one too far.
bool InsideRecord(const HarmonicRecord& record, int32_t frame)
{
  return frame >= record.firstFrame && frame < record.endFrame;
}

// Amplitudes lie layer after layer: with 10 frames, layer 1 at the fourth frame is element 13. A
// missing harmonic or an outside frame is ignored, but the layer itself is not checked and has to
// exist.
void StoreAmplitude(HarmonicRecord& record, int32_t harmonic, int32_t frame, int32_t layer, double level)
{
  HarmonicLayers* layers = record.harmonics[harmonic];
  if (layers == nullptr || layers->amplitudes == nullptr || !InsideRecord(record, frame)) return;
  layers->amplitudes[layer * HarmonicFrameCount(record) + (frame - record.firstFrame)] = SaturatedAmplitude(level);
}

// The layer's value set at a frame: amplitude, frequency and phases.
void StoreLayer(HarmonicRecord& record, int32_t harmonic, int32_t frame, int32_t layer, double level, float frequency,
                uint32_t phases)
{
  StoreAmplitude(record, harmonic, frame, layer, level);
  WVSetHarmonicFrequency(&record, static_cast<uint32_t>(harmonic), frame, layer, frequency);
  SetHarmonicPhasePair(record, harmonic, frame, phases, layer);
}

float HarmonicFrequency(const HarmonicRecord& record, int32_t harmonic, int32_t frame, int32_t layer)
{
  return WVGetHarmonicFrequency(&record, static_cast<uint32_t>(harmonic), frame, layer);
}

// Harmonics are counted from 0 and partials from 1, hence the + 1.
float PartialAt(const HarmonicRecord& record, int32_t harmonic, int32_t frame)
{
  return PartialFrequency(1, static_cast<float>(harmonic + 1), record.inharmonicity,
                          NoteFrequencyAtFrame(&record, frame));
}

// Layer 0's frequency of the harmonic at a frame, or the partial rule's
// where it is 0 and always while layer 0 itself is being measured.
float ExpectedFrequency(const HarmonicRecord& record, int32_t harmonic, int32_t frame, int32_t layer)
{
  const float stored = layer == 0 ? 0.0f : HarmonicFrequency(record, harmonic, frame, 0);
  return stored != 0.0f ? stored : PartialAt(record, harmonic, frame);
}

// The default values describe silence. They are what gets stored when no candidate scores above 0,
// so the new layer is then silent with frequency 0 at that frame.
struct Measured {
  double score = 0.0;
  float frequency = 0.0f;
  double left = 0.0;
  double right = 0.0;
  double leftPhase = 0.0;
  double rightPhase = 0.0;
};

// Measures new layer k of harmonic h of the note at Rip frame i (record
// frame f) out of the buffer: the strongest of the candidates around the
// expected frequency.
Measured MeasureNewLayer(const HarmonicRecord& record, const NoteSpan& span, int32_t i, int32_t f, int32_t h,
                         int32_t k)
{
  PercussionBufferState& buffer = percussionBuffer();
  const int32_t first = buffer.firstFrame;
  // The engine's frames count from the start of the buffer, so b is the Rip frame less the
  // buffer's first frame.
  const int32_t b = i - first;
  const float fundamental = NoteFrequencyAtFrame(&record, f);
  const float x = ExpectedFrequency(record, h, f, k);
  Measured best;
  if (!(x > 0.0f && x < NyquistLimit)) return best;

  const SampleSpan measure = AnalysisFrameSpan(b, true, x);
  const AnalysisWindow search = AnalysisSpanAndFrames(b, false, x);
  const int32_t u = search.frames.first;
  // The frequency track ends with the search window, the note or the buffer, whichever comes
  // first. The last bound keeps the loop below inside the fixed array.
  const int32_t t = std::min({search.frames.end + 2, span.end - first, buffer.endFrame - first,
                              u + kEstimateTrackFrames});
  float track[kEstimateTrackFrames] = {};
  const int32_t length = std::max(t - u, 0);
  // Record frames below f use the frequency already measured for this layer, which is why frames
  // must be handled in ascending order. Later frames follow layer 0 as a guide, or the partial
  // rule when layer 0 itself is being measured or holds 0. Frames before the note's start stay 0.
  for (int32_t j = u; j < t; ++j) {
    if (j + first < span.start) continue;
    const int32_t own = j + first - span.start;
    float value = own < f ? HarmonicFrequency(record, h, own, k) : (k == 0 ? 0.0f : HarmonicFrequency(record, h, own, 0));
    if (value == 0.0f) value = PartialAt(record, h, own);
    track[j - u] = value;
  }

  const double spf = RipSecondsPerFrame();
  // The neighbourhood in frames to each side, at least one: at 0.01 seconds per frame it is 5.
  const int32_t d = std::max(1, static_cast<int32_t>(std::trunc(kSearchNeighbourhood / spf + 0.5)));
  float lowest = x;
  float highest = x;
  for (int32_t g = std::max(f - d, record.firstFrame); g <= std::min(f + d, record.endFrame - 1); ++g) {
    const float value = ExpectedFrequency(record, h, g, k);
    lowest = std::min(lowest, value);
    highest = std::max(highest, value);
  }
  // Partials of a note lie about one fundamental apart, so half of it is the midpoint to the next
  // one. With x = 440 and a fundamental of 220 the limits are 343 and 537, narrowed further by
  // what the neighbouring frames expect. Going down from 440 then tries 414, 388 and 362 at most.
  const float lower = std::max(lowest, x - fundamental / 2 + kCandidateInset);
  const float upper = std::min(highest, x + fundamental / 2 - kCandidateInset);

  const auto tryCandidate = [&](float candidate) {
    // The candidate replaces the track's value at the measured frame. It stays there until the
    // next candidate overwrites it.
    if (b - u >= 0 && b - u < length) track[b - u] = candidate;
    PartialEstimate results[kMaxChannelBuffers];
    const float used = WVRemeasurePartial(buffer.sources.data(), b, FrequencyTrack{track, u, length},
                                          search.samples.start, search.samples.end, 0.0f, measure.start,
                                          measure.end, results, true, true);
    const double score = (results[kLeft].amplitude + results[kRight].amplitude) / 2;
    // The score is the mean amplitude of both channels. On a tie the earlier candidate wins. The
    // frequency kept is the one the engine answers, not the candidate passed in.
    if (score > best.score) {
      best = {score, used, results[kLeft].amplitude, results[kRight].amplitude, results[kLeft].phase,
              results[kRight].phase};
    }
  };
  for (float candidate = x - kCandidateStep; candidate > lower; candidate -= kCandidateStep) tryCandidate(candidate);
  // The expected frequency itself is always tried: a partial whose
  // neighbourhood never leaves it (a steady tone) is measured there.
  tryCandidate(x);
  for (float candidate = x + kCandidateStep; candidate < upper; candidate += kCandidateStep) tryCandidate(candidate);
  return best;
}

// The span's new note of a band: from frame c to endFrame at the band's
// first bin frequency, inserted in time order with every reference
// renumbered. Its index, or -1 when the note list is full or the note's
// record cannot be made (the note is then removed again).
int32_t MakePercussionNote(int32_t c, int32_t endFrame, float frequency)
{
  const int32_t track = trackStore().current;
  NoteArray* notes = CurrentRipNotes();
  if (notes == nullptr) return -1;
  // The count from before the add is also the position of the fresh slot at the end of the list.
  const int32_t before = notes->count;
  if (!WVAddNote(static_cast<uint32_t>(track), 0)) return -1;
  const double spf = RipSecondsPerFrame();
  const auto time = static_cast<float>(spf * c);
  // Read after WVAddNote, so that the pointer is right even if adding moved the array.
  NoteRecord* records = notes->notes.get();
  // Finds the first note that starts later, so the new note goes behind those with the same start.
  // The searches elsewhere that stop at the first late note depend on this time order.
  const int32_t index =
      static_cast<int32_t>(std::find_if(records, records + before, [&](const NoteRecord& n) { return n.start > time; }) -
                           records);
  // Shifts the later notes up into the fresh slot at the end. The record at index then still holds
  // moved-from contents, which InitNote resets.
  std::move_backward(records + index, records + before, records + before + 1);
  // Everything that names notes by index must follow the shift, or it would point one note too
  // early.
  ShiftNoteReferences(track, static_cast<uint32_t>(index), 1);

  NoteRecord& note = records[index];
  InitNote(note, 1);
  // The note starts out with no length; ExtendNote below gives it its frames and counts as failed
  // when it answers 0 or less.
  note.firstStart = note.firstEnd = note.unstretchedStart = note.unstretchedEnd = note.start = note.end = time;
  note.frequency = frequency;
  note.pitch = FrequencyToMidi(frequency, kReferencePitch);
  note.renderWord = 0;
  // Asks for one layer on each possible harmonic and marks the record as percussion, the mark by
  // which the later walks should find the note again.
  HarmonicRecord layout;
  layout.harmonicCount = kMaxHarmonics;
  std::fill(std::begin(layout.layerCounts), std::end(layout.layerCounts), uint8_t{1});
  layout.flags = kHarmonicPercussion;
  if (!CreateNoteRowHarmonics(note, 0, &layout, track) ||
      ExtendNote(note, false, track, 0.0, (endFrame - c) * spf, frequency) <= 0) {
    DeleteNote(static_cast<uint32_t>(index), track, TrackRipKey(track), false);
    return -1;
  }
  note.analysis->candidates[0] = {frequency > kPercussionAbove ? kPercussionInstrument : kDrumsInstrument,
                                  kNewPercussionClass, 1.0f};
  return index;
}

// This value tells which band a note belongs to. Comparing floats exactly works because
// FillBandFrame stores BandBinFrequency of bin 1 here and the searches compute it by the same
// call.
float PercussionFundamental(const HarmonicRecord& record)
{
  return record.fundamental.empty() ? 0.0f : record.fundamental[0];
}

// The band's percussion note at frame c among notes lo..hi, for a range
// that ends at rangeEnd; -1 when none covers c, with newEnd the frame where
// a note made at c would end (at or before c: none is made).
int32_t FindBandNote(int32_t c, float f1, int32_t lo, int32_t hi, int32_t rangeEnd, int32_t& newEnd)
{
  newEnd = rangeEnd;
  for (int32_t j = lo; j <= hi; ++j) {
    NoteRecord* note = CurrentRipNote(j);
    if (note == nullptr || !IsPercussionNote(*note) || !IsNoteInstrumentEnabled(*note, -1)) continue;
    const HarmonicRecord& record = *NoteAnalysis(*note);
    const NoteSpan span = SpanOf(*note, record);
    // A note that ended by c can neither cover it nor limit a new note.
    if (span.end <= c) continue;
    const bool ofBand = PercussionFundamental(record) == f1;
    if (span.start <= c && ofBand) return j;
    if (span.start >= rangeEnd) break;
    // The next note of the same band limits the new one, so that the two do not overlap: with c =
    // 100, a range end of 200 and such a note at 140, newEnd is 140.
    if (span.start > c && ofBand) {
      newEnd = span.start;
      break;
    }
  }
  return -1;
}

// The band's percussion note at frame c among notes lo..hi, made when none
// covers c; -1 when the band is skipped at this frame.
int32_t BandNoteAt(int32_t c, float f1, int32_t& lo, int32_t& hi)
{
  int32_t newEnd = 0;
  const int32_t found = FindBandNote(c, f1, lo, hi, percussionBuffer().rangeEnd, newEnd);
  if (found >= 0) return found;
  if (newEnd <= c) return -1;
  const int32_t index = MakePercussionNote(c, newEnd, f1);
  if (index < 0) return -1;
  // The notes from the index on moved up; the walk's range takes in the
  // new note too, so that the next frames find it rather than make another.
  if (lo > hi) {
    lo = hi = index;
    return index;
  }
  // Example with lo = 3 and hi = 5: a note inserted at 4 gives 3 to 6, one at 2 first gives 4 to 6
  // and then 2 to 6, and one at 6 gives 3 to 6.
  if (lo >= index) ++lo;
  if (hi >= index) ++hi;
  lo = std::min(lo, index);
  hi = std::max(hi, index);
  return index;
}

// The notes UpdatePercussionNotes makes over the frames [rangeStart,
// rangeEnd): for each band, one for each stretch of frames that none of its
// notes covers. A made note covers its frames, so the walk over the
// existing notes is only asked again where one would end.
int32_t BandNotesToMake(int32_t rangeStart, int32_t rangeEnd)
{
  int32_t lo = 0;
  int32_t hi = 0;
  FindPercussionNoteRange(rangeStart, rangeEnd, lo, hi);
  int32_t notes = 0;
  for (const AnalysisBand& band : AnalysisBands) {
    if (band.id == 0) break;
    const float f1 = BandBinFrequency(band.id, 1);
    // Stands in for the note that the update would make. In a range of 0 to 100 with a band note
    // over 40 to 60, frame 0 counts a note up to 40, frames 40 to 59 are covered, and frame 60
    // counts a second one up to 100.
    int32_t madeUntil = rangeStart;
    for (int32_t c = rangeStart; c < rangeEnd; ++c) {
      if (c < madeUntil) continue;
      int32_t newEnd = 0;
      if (FindBandNote(c, f1, lo, hi, rangeEnd, newEnd) >= 0 || newEnd <= c) continue;
      ++notes;
      madeUntil = newEnd;
    }
  }
  return notes;
}

// The engine's band table and parameters for the current Rip, on the left
// and right channel entries; false when the parameters cannot be derived.
bool PrepareBandTable()
{
  // The raised count stays in force after success, because the later measuring works on entries 1
  // and 2. Only a failure puts the previous count back.
  const uint32_t previousCount = ChannelSampleBuffers.channelBufferCount;
  ChannelSampleBuffers.channelBufferCount = kMaxChannelBuffers;
  SetAnalysisBand(-1);
  if (StartAnalysisWorkers(false, true)) return true;
  ChannelSampleBuffers.channelBufferCount = previousCount;
  return false;
}

// Measures the band's bins at frame c into the note's first layers and its
// pan at that frame.
void FillBandFrame(NoteRecord& note, const AnalysisBand& band, int32_t c)
{
  HarmonicRecord& record = *NoteAnalysis(note);
  const int32_t fr = SpanOf(note, record).RecordFrame(c);
  if (!InsideRecord(record, fr)) return;
  PercussionBufferState& buffer = percussionBuffer();
  const double spf = NoteSecondsPerFrame(note, -1);
  float weighted = 0.0f;
  float total = 0.0f;
  const auto bins = static_cast<int32_t>(band.binCount);
  for (int32_t k = 1; k <= bins; ++k) {
    const int32_t h = k - 1;
    const float q = BandBinFrequency(band.id, k);
    PartialEstimate estimates[kMaxChannelBuffers];
    // Measures at the fixed frequency of the bin, without the candidate search that new layers of
    // ordinary notes get.
    MeasureAtFrequency(buffer.sources.data(), c, buffer.firstFrame, estimates, true, q);
    const double left = estimates[kLeft].amplitude;
    const double right = estimates[kRight].amplitude;
    const auto level = static_cast<float>((left + right) / 2);
    const int16_t pan = StereoPanningFromLevels({left, right});
    // Bin 1 marks the note as this band's, for the comparison in FindBandNote.
    if (k == 1) {
      if (!record.fundamental.empty()) record.fundamental[0] = q;
      if (!record.referenceFundamental.empty()) record.referenceFundamental[0] = q;
    }
    // A harmonic or layer that cannot be added (255) skips the bin, which then has no weight in
    // the pan either.
    if (h >= record.harmonicCount && !EnsureHarmonicCount(record, h, spf)) continue;
    if (record.layerCounts[h] == 0 && AddHarmonicLayer(record, h, spf) == 255) continue;
    uint32_t phases = 0;
    PackPhasePair(phases, estimates[kLeft].phase, estimates[kRight].phase);
    StoreLayer(record, h, fr, 0, level, q, phases);
    weighted += level * pan;
    total += level;
  }
  // The mean pan weighted by level: level 3 at pan 1000 and level 1 at pan -1000 give 500. When
  // all levels are 0 the weighted sum is 0 too, which avoids the division and gives pan 0.
  const float mean = total != 0.0f ? weighted / total : weighted;
  // Moves the value just over half a step away from zero, so that the later truncation rounds to
  // nearest: 500.5 becomes 501 and -500.5 becomes -501. The clamp keeps it within int16_t.
  const float rounded = std::clamp(mean + std::copysign(0.5001f, mean), -32767.0f, 32767.0f);
  const int32_t index = fr - record.firstFrame;
  if (index < static_cast<int32_t>(record.pan.size())) record.pan[index] = static_cast<int16_t>(std::trunc(rounded));
}

int32_t TimeToFrame(float seconds)
{
  const double spf = RipSecondsPerFrame();
  return spf > 0.0 ? static_cast<int32_t>(std::trunc(seconds / spf + 0.5)) : 0;
}

}  // namespace

PercussionBufferState& percussionBuffer()
{
  static PercussionBufferState buffer;
  return buffer;
}

// False means either that no buffer could be made or that Escape stopped the filling; in the
// second case the partly filled buffer stays allocated. When the engine is busy or the band table
// fails, an earlier buffer is left as it was.
bool SetUpPercussionBuffer(bool wide, float start, float end)
{
  // The engine measures and synthesises on the left and right entries.
  if (IsEngineBusy() || !PrepareBandTable()) return false;
  FreeBuffer();

  // TransferPercussion already holds this lock when it calls here, so it has to be a lock that the
  // same thread can take again.
  const MutexHold hold(&DocumentLock);
  PercussionBufferState& buffer = percussionBuffer();
  buffer.rangeStart = SecondsToFrame(-1, start);
  buffer.rangeEnd = SecondsToFrame(-1, end);
  if (wide) {
    const uint32_t window = WindowSamplesForFrequency(false, AnalysisTiming.lowerBandLimit);
    // The analysis window of the lowest band in whole frames, rounded up. With a window of 1000
    // samples and 256 per frame, w is 4, and the buffer reaches 2 frames before the range and 3
    // past it, so that windows near the edges still find sound.
    const auto w = static_cast<int32_t>((window + FrameLength - 1) / static_cast<uint32_t>(FrameLength));
    buffer.firstFrame = std::max(buffer.rangeStart - w / 2, 0);
    buffer.endFrame = buffer.rangeEnd + w - 1;
  } else {
    buffer.firstFrame = std::max(buffer.rangeStart - 1, 0);
    buffer.endFrame = buffer.rangeEnd + 1;
  }
  if (!AllocateBuffer()) return false;

  Progress("Setting up Percussion Buffer");
  bool completed = true;
  NoteArray* notes = CurrentRipNotes();
  const int32_t count = notes != nullptr ? notes->count : 0;
  for (int32_t j = 0; j < count; ++j) {
    NoteRecord& note = notes->notes[j];
    if (!IsPercussionNote(note) || !IsNoteInstrumentEnabled(note, -1)) continue;
    if (start + kOverlapTolerance >= note.end) continue;
    // Notes are in order of start time, so no later one can overlap the range.
    if (note.start >= end - kOverlapTolerance) break;
    document::interactionHooks().ProgressUpdate(j * 100 / count);
    if (IsKeyDown(kKeyEscape)) {
      completed = false;
      break;
    }
    TransferNoteLayers(j, kAllPercussionLayers);
  }
  document::interactionHooks().ProgressEnd();
  return completed;
}

// A positive count adds that many of each harmonic's topmost layers to the buffer, and a note that
// is not percussion then loses them there. A negative count gives each harmonic one new layer,
// measured out of the buffer and subtracted from it. The answer is true even when there was
// nothing to do.
bool TransferNoteLayers(int32_t note, int32_t layers)
{
  NoteRecord* target = CurrentRipNote(note);
  HarmonicRecord* record = target != nullptr ? NoteAnalysis(*target) : nullptr;
  if (layers == 0 || record == nullptr || !BufferReady()) return true;
  PercussionBufferState& buffer = percussionBuffer();
  const NoteSpan span = SpanOf(*target, *record);
  if (span.end <= buffer.firstFrame || span.start >= buffer.endFrame) return true;

  const int32_t frameLength = FrameLength;
  const double rate = SampleRate;
  const bool percussion = IsPercussionNote(*target);
  uint8_t newLayers[kMaxHarmonics] = {};
  if (layers > 0) {
    for (int32_t h = 0; h < record->harmonicCount; ++h) {
      // Counts from the top: 2 of 3 layers means layers 1 and 2, and layer 0 stays.
      newLayers[h] = static_cast<uint8_t>(std::min<int32_t>(layers, record->layerCounts[h]));
    }
  } else {
    const double spf = NoteSecondsPerFrame(*target, -1);
    // The answer needs no test, since the loop below goes by the harmonic count the record really
    // has.
    EnsureHarmonicCount(*record, kMaxHarmonics - 1, spf);
    for (int32_t h = 0; h < record->harmonicCount; ++h) {
      if (AddHarmonicLayer(*record, h, spf) != 255) newLayers[h] = 1;
    }
  }
  const double sign = layers > 0 ? 1.0 : -1.0;
  // Percussion notes keep their layers, because setup only copies their sound and
  // UpdatePercussionNotes measures them anew.
  const bool givesUp = layers > 0 && !percussion;
  const int32_t total = (buffer.endFrame - buffer.firstFrame) * frameLength;
  float* left = buffer.sources[kLeft].slots[0];
  float* right = buffer.sources[kRight].slots[0];

  // Ascending order matters when measuring: each frame's new layers guide the next one's, and
  // their sound has already been taken out of the buffer by then.
  for (int32_t i = std::max(buffer.firstFrame, span.start); i < std::min(buffer.endFrame, span.end); ++i) {
    const int32_t f = span.RecordFrame(i);
    if (!InsideRecord(*record, f)) continue;
    // Has to run before the synthesis below, which reads back the levels, frequencies and phases
    // stored here in order to subtract them.
    if (layers < 0 && !TransferNoteFrames(note, i, newLayers, static_cast<float>(f))) continue;
    if (record->harmonicCount == 0) continue;
    const int32_t offset = (i - buffer.firstFrame) * frameLength;
    float gains[2] = {1.0f, 1.0f};
    PanToGains(gains, GetNotePanAtFrame(record, f), 2);
    for (int32_t h = 0; h < record->harmonicCount; ++h) {
      const int32_t count = record->layerCounts[h];
      for (int32_t k = count - newLayers[h]; k < count; ++k) {
        const double a = WVGetHarmonicLevel(record, static_cast<uint32_t>(h), f, k);
        const double q = HarmonicFrequency(*record, h, f, k);
        double leftPhase = 0.0;
        double rightPhase = 0.0;
        UnpackPhasePair(GetHarmonicPhasePair(record, h, f, k), leftPhase, rightPhase);
        AddSineSegment(left, offset, total, frameLength, rate, gains[0] * a * sign, q, leftPhase);
        AddSineSegment(right, offset, total, frameLength, rate, gains[1] * a * sign, q, rightPhase);
        // Silenced only after both channels have been written. Frames of the note outside the
        // buffer keep their levels.
        if (givesUp) StoreLayer(*record, h, f, k, 0.0, 0.0f, 0);
      }
    }
  }
  // Waits until all frames are done, since removing a layer earlier would change the layer counts
  // from which the loop finds the layers to move.
  if (givesUp) RemoveSilentLayers(*record);
  return true;
}

// Measures the topmost newLayers[h] layers of each harmonic at one Rip frame. All of them see the
// same samples, because the caller subtracts only afterwards. False tells the caller to skip the
// frame.
bool TransferNoteFrames(int32_t note, int32_t frame, const uint8_t* newLayers, float /*recordFrame*/)
{
  NoteRecord* target = CurrentRipNote(note);
  HarmonicRecord* record = target != nullptr ? NoteAnalysis(*target) : nullptr;
  if (record == nullptr) return false;
  const NoteSpan span = SpanOf(*target, *record);
  const int32_t f = span.RecordFrame(frame);
  if (!InsideRecord(*record, f) || !BufferReady()) return false;
  for (int32_t h = 0; h < record->harmonicCount; ++h) {
    const int32_t count = record->layerCounts[h];
    for (int32_t k = count - newLayers[h]; k < count; ++k) {
      const Measured best = MeasureNewLayer(*record, span, frame, f, h, k);
      uint32_t phases = 0;
      PackPhasePair(phases, best.leftPhase, best.rightPhase);
      StoreLayer(*record, h, f, k, (best.left + best.right) / 2, best.frequency, phases);
    }
  }
  return true;
}

bool UpdatePercussionNotes()
{
  const PercussionBufferState& buffer = percussionBuffer();
  if (buffer.rangeStart < 0 || buffer.rangeStart >= buffer.rangeEnd || !BufferReady()) return false;
  const MutexHold hold(&DocumentLock);
  int32_t lo = 0;
  int32_t hi = 0;
  FindPercussionNoteRange(buffer.rangeStart, buffer.rangeEnd, lo, hi);
  Progress("Updating Percussion Notes");
  const int32_t frames = buffer.rangeEnd - buffer.rangeStart;
  // Frames form the outer loop, so a note made for a band at one frame is found again at the
  // following ones.
  for (int32_t c = buffer.rangeStart; c < buffer.rangeEnd; ++c) {
    document::interactionHooks().ProgressUpdate((c - buffer.rangeStart) * 100 / frames);
    // Stopping here keeps the frames already measured, and the answer is still true.
    if (IsKeyDown(kKeyEscape)) break;
    for (const AnalysisBand& band : AnalysisBands) {
      if (band.id == 0) break;
      const int32_t index = BandNoteAt(c, BandBinFrequency(band.id, 1), lo, hi);
      // The index is used at once, because a note made for the next band may shift it.
      if (index >= 0) FillBandFrame(*CurrentRipNote(index), band, c);
    }
  }
  document::interactionHooks().ProgressEnd();
  return true;
}

// The answer is an inclusive run that can also contain other kinds of notes, so callers test each
// note again. When notes exist but none matches, first stays at the note count and last at 0, and
// first > last marks the run as empty.
void FindPercussionNoteRange(int32_t startFrame, int32_t endFrame, int32_t& first, int32_t& last)
{
  NoteArray* notes = CurrentRipNotes();
  first = notes != nullptr ? notes->count : 0;
  last = 0;
  if (notes == nullptr) return;
  const double spf = RipSecondsPerFrame();
  const double from = startFrame * spf;
  const double to = endFrame * spf;
  for (int32_t j = 0; j < notes->count; ++j) {
    NoteRecord& note = notes->notes[j];
    if (!IsPercussionNote(note) || !IsNoteInstrumentEnabled(note, -1)) continue;
    if (from + kOverlapTolerance >= note.end) continue;
    if (note.start >= to - kOverlapTolerance) break;
    first = std::min(first, j);
    last = std::max(last, j);
  }
}

bool PercussionTransferFits()
{
  // Answers true here because SetUpPercussionBuffer refuses under the same conditions, and then no
  // notes are made.
  if (IsEngineBusy() || !PrepareBandTable()) return true;
  const MutexHold hold(&DocumentLock);
  float start = 0.0f;
  float end = 0.0f;
  document::interactionHooks().GetSelectionSpan(start, end, nullptr);
  const int32_t notes = BandNotesToMake(SecondsToFrame(-1, start), SecondsToFrame(-1, end));
  return CurrentRipHasRoomFor(static_cast<size_t>(notes));
}

bool TransferPercussion(int32_t layers, const NoteIdSet* undoSet)
{
  if (IsEngineBusy()) return true;
  {
    const MutexHold hold(&DocumentLock);
    // The band notes that the update makes must fit before anything moves.
    if (!PercussionTransferFits()) {
      ShowMessageById(0, "ER_WVeditnotelimit");
      return false;
    }
    float start = 0.0f;
    float end = 0.0f;
    document::interactionHooks().GetSelectionSpan(start, end, nullptr);

    // Works on a copy, so the caller's set stays unchanged. The percussion notes in the range are
    // added because the update rewrites them along with the selected notes.
    NoteIdSet set = undoSet != nullptr ? *undoSet : NoteIdSetFromList(false, nullptr);
    int32_t first = 0;
    int32_t last = 0;
    FindPercussionNoteRange(TimeToFrame(start), TimeToFrame(end), first, last);
    NoteIdSetAddRun(set, -1, first, last);
    // Stored before the first change, so the step holds the notes as they were.
    if (!StoreEditUndoStep(&set, -1, true)) return false;

    if (SetUpPercussionBuffer(layers < 0, start, end)) {
      Progress(layers < 0 ? "Transferring From Percussion Buffer" : "Transferring To Percussion Buffer");
      const NoteList& selection = NoteSelection();
      const int32_t count = selection.count;
      bool completed = true;
      for (int32_t i = 0; i < count; ++i) {
        const auto note = static_cast<int32_t>(selection.items[i]);
        const NoteRecord* target = CurrentRipNote(note);
        // Selected percussion notes are passed over, since setup has already mixed the enabled
        // ones into the buffer.
        if (target == nullptr || IsPercussionNote(*target)) continue;
        document::interactionHooks().ProgressUpdate(i * 100 / count);
        if (IsKeyDown(kKeyEscape)) {
          completed = false;
          break;
        }
        TransferNoteLayers(note, layers);
      }
      // Comes after the loop because it may insert notes, which would shift the indices still to
      // be read from the selection.
      if (completed) UpdatePercussionNotes();
      document::interactionHooks().ProgressEnd();
    }
  }
  document::viewHooks().ClearNoteImageCache(-1);
  SetRipListEntryModified(-1, 1);
  return true;
}

bool SetUpPercussionBufferForNote(int32_t note, bool wide)
{
  const NoteRecord* target = CurrentRipNote(note);
  return target != nullptr && SetUpPercussionBuffer(wide, target->start, target->end);
}

// Does the work of TransferPercussion for one note over that note's own time, but without the
// check for room and the undo step, which are left to the caller.
void TransferNotePercussion(int32_t note, int32_t layers)
{
  if (!SetUpPercussionBufferForNote(note, layers < 0)) return;
  TransferNoteLayers(note, layers);
  UpdatePercussionNotes();
}
