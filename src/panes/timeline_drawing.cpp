/*
 * Draws a mix timeline into a batch of quads: the visible notes of its records, and the bar and
 * beat lines of its blocks. For the notes, a walk over the timeline hands each placed note to a
 * visitor, which filters it, settles its level and copies it into a scratch list that is reused
 * every frame. The copies are then sorted by loudness and drawn quietest first. The same walk
 * marks the keys sounding at the playback position. Both drawing paths only try TimelineLock, so a
 * frame goes without its notes or lines when the lock is taken, and drawing does not wait.
 */
#include "panes/timeline_drawing.h"

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "document/bar_grid.h"
#include "document/harmonic_record.h"
#include "document/note_accessors.h"
#include "document/note_harmonics.h"
#include "document/pitch_conversions.h"
#include "panes/mix_timeline.h"
#include "panes/timeline_gain.h"
#include "panes/timeline_mapping.h"
#include "platform/clocks.h"
#include "platform/colours.h"
#include "platform/engine_locks.h"
#include "platform/locks.h"
#include "view/note_drawing_pass.h"
#include "view/quad_batch.h"
#include "view/time_axis.h"

namespace {

constexpr int32_t kLoudnessFrameStep = 4;
constexpr int32_t kLoudnessHarmonics = 8;
// Compared with the note's stretch ratio times the scale of its placement: below one hundredth the
// note is passed over.
constexpr float kSmallestDrawnStretch = 0.01f;
constexpr float kBarLineReach = 0.02f;  // seconds drawn past the visible end
constexpr int32_t kPassNumbers = 2047;  // keeps pass x kNotePassKeyStep within int32

// Indexed by a record's mark; marks above 2 share the last colour.
constexpr RGBColor kMarkColours[] = {MakeRGBColor(255, 255, 0), MakeRGBColor(0, 255, 255),
                                     MakeRGBColor(255, 255, 255)};

// The notes of the frame, their order and the source of the records' level
// changes: main thread only.
struct DrawingScratch {
  // Allocated once and never resized, so the pointers in order stay good while the copies are
  // sorted and drawn.
  std::unique_ptr<TimelineNoteCopy[]> copies = std::make_unique<TimelineNoteCopy[]>(kMaxTimelineNoteCopies);
  std::array<const TimelineNoteCopy*, kMaxTimelineNoteCopies> order{};
  int32_t count = 0;
  std::minstd_rand jitter{static_cast<uint32_t>(ClockMilliseconds()) + 1u};
};

DrawingScratch& scratch()
{
  static DrawingScratch lists;
  return lists;
}

// The sum is formed in 32 bits and clamped before narrowing, so 120 + 19 gives 127 instead of
// wrapping to a negative level.
int8_t SaturatedAdd(int32_t a, int32_t b) { return static_cast<int8_t>(std::clamp(a + b, -128, 127)); }

// A frame of the note's record at a timeline time inside the placed note.
int32_t FrameAt(const TimelineNotePlace& place, const HarmonicRecord& record, float time)
{
  // Maps time linearly onto the frames: in a note placed from 10 s to 12 s with 200 frames, 10.5 s
  // is a share of 0.25 and gives the 50th frame after the first. The clamp keeps a time at the
  // very end on the last frame.
  const float length = place.end - place.start;
  const float share = length > 0.0f ? (time - place.start) / length : 0.0f;
  const int32_t frames = HarmonicFrameCount(record);
  return record.firstFrame + std::clamp(static_cast<int32_t>(share * static_cast<float>(frames)), 0, frames - 1);
}

// The levels of the first harmonics' first layers over every fourth frame
// that falls inside the visible range, changed by the level.
float VisibleLoudness(const TimelineNotePlace& place, const HarmonicRecord& record, float from, float to, int8_t level)
{
  // The result serves only to order the copies. A note of 100 frames placed over 2 s has frames of
  // 0.02 s, so it is sampled every 0.08 s; samples outside the range add nothing, and a long note
  // counts only by its visible part.
  const int32_t frames = HarmonicFrameCount(record);
  if (frames == 0) return 0.0f;
  const float frameSeconds = (place.end - place.start) / static_cast<float>(frames);
  const int32_t harmonics = std::min<int32_t>(record.harmonicCount, kLoudnessHarmonics);
  float sum = 0.0f;
  for (int32_t f = 0; f < frames; f += kLoudnessFrameStep) {
    const float time = place.start + static_cast<float>(f) * frameSeconds;
    if (time < from || time > to) continue;
    for (int32_t k = 0; k < harmonics; ++k) {
      sum += WVGetHarmonicLevel(&record, static_cast<uint32_t>(k), record.firstFrame + f, 0);
    }
  }
  return ApplyGainDb(sum, level);
}

// Copies the visible notes into the scratch list.
class CopyCollector final : public TimelineNoteVisitor {
 public:
  CopyCollector(float from, float to, PressedKeyTable& marks, float playTime)
      : from_(from), to_(to), marks_(marks), playTime_(playTime)
  {
  }

  TimelineWalkStep Visit(const TimelineNotePlace& place) override
  {
    DrawingScratch& lists = scratch();
    if (lists.count >= kMaxTimelineNoteCopies) return TimelineWalkStep::Stop;
    const NoteRecord& note = *place.note;
    // Giving up the rest of the record here relies on its notes arriving in order of their start.
    if (place.start > to_) return TimelineWalkStep::EndRecord;
    if (place.end < from_ || NoteStretchRatio(note, place.track) * place.scale < kSmallestDrawnStretch) {
      return TimelineWalkStep::Next;
    }
    // The order matters: the record's own gain decides whether the note is drawn at all, and only
    // then does a RipCut get its fixed level. Jitter comes last, so it also varies RipCuts, while
    // the first record of a block keeps its exact level.
    int8_t level = TimelineGain(note, *place.record);
    if (level < kQuietestDrawnGainDb) return TimelineWalkStep::Next;
    if (place.record->ripCut != 0) level = kRipCutDrawingLevel;
    if (place.blockRecordIndex > 0) level = SaturatedAdd(level, Jitter(lists));

    const HarmonicRecord& record = *NoteAnalysis(note);
    MarkSoundingKey(place, record);
    TimelineNoteCopy& copy = lists.copies[static_cast<size_t>(lists.count++)];
    copy.CopyFrom(note, place.start, place.end);
    copy.level = level;
    copy.loudness = VisibleLoudness(place, record, from_, to_, level);
    copy.mark = place.record->mark;
    copy.track = place.track;
    const TimelineRecordPlace& at = place.recordPlace;
    // Derived from the record's place alone, so all notes of one record share a number and keep it
    // from frame to frame. The result runs from 1 to 2047, never 0; distant records may share one,
    // as block 0 of lane 1 does with block 131 of lane 0.
    copy.passNumber = 1 + ((at.lane * 131 + at.block) * kMaxTimelineRecords + at.index) % kPassNumbers;
    return TimelineWalkStep::Next;
  }

 private:
  // -20 .. +19 dB.
  static int32_t Jitter(DrawingScratch& lists)
  {
    return std::uniform_int_distribution<int32_t>(-20, 19)(lists.jitter);
  }

  // The end is exclusive, so of two notes that meet at the playback position only the later one
  // marks its key. Marks are only set here, so clearing the table is left to the caller.
  void MarkSoundingKey(const TimelineNotePlace& place, const HarmonicRecord& record)
  {
    if (playTime_ < place.start || playTime_ >= place.end || IsPercussionRecord(record)) return;
    const float frequency = NoteFrequencyAtFrame(&record, FrameAt(place, record, playTime_));
    const uint8_t key = NearestNoteNumber(frequency, kReferencePitch);
    if (frequency > 0.0f && key < 128) marks_[key] = 1;
  }

  float from_;
  float to_;
  PressedKeyTable& marks_;
  float playTime_;
};

// The playback position in seconds for the keyboard marks; negative while
// nothing plays or the selection plays.
float KeyboardPlayTime()
{
  const TimelinePlaybackCalls& playback = timelinePlaybackCalls();
  const int32_t position = playback.PositionCentiseconds();
  if (position < 0 || playback.IsSelectionPlaying()) return -1.0f;
  return static_cast<float>(position) / 100.0f;
}

void StoreDrawnPosition(int32_t lane, int32_t block)
{
  // Taken while the collector still holds TimelineLock, so code needing both locks must take
  // TimelineLock first.
  MutexHold hold(&TimelinePositionLock);
  TimelinePosition.drawnLane = lane;
  TimelinePosition.drawnBlock = block;
}

// The colour of a bar or beat line by its weight.
uint32_t BeatLineColour(int32_t weight)
{
  switch (weight) {
    case 0: return 0x40FFFFFF;
    case 2: return 0x20808080;
    case 255: return 0x20C0E0C0;
    default: return 0x20C0C0C0;
  }
}

// A vertical line over the note area at the time, when it falls inside.
void TimeLine(int32_t& count, const NotePassGeometry& geometry, float time, uint32_t colour)
{
  // With the origin at 100 and 50 pixels per second, 2 s lands at x = 200. A line exactly on the
  // right edge is left out.
  const float x = geometry.timeOriginX + time * geometry.pixelsPerSecond;
  const LongRect& area = geometry.noteArea;
  if (x < static_cast<float>(area.left) || x >= static_cast<float>(area.right)) return;
  BatchLine(count, colour, colour, x, static_cast<float>(area.top), x, static_cast<float>(area.bottom));
}

}  // namespace

// The analysis still belongs to the source note; letting the member's destructor free it would
// leave that note with a dangling pointer.
TimelineNoteCopy::~TimelineNoteCopy() { static_cast<void>(note_.analysis.release()); }

void TimelineNoteCopy::CopyFrom(const NoteRecord& source, float start, float end)
{
  // Must come before the reset below, which would otherwise free the analysis borrowed for the
  // previous frame.
  static_cast<void>(note_.analysis.release());
  note_.firstStart = note_.start = start;
  note_.firstEnd = note_.end = end;
  note_.unstretchedStart = source.unstretchedStart;
  note_.unstretchedEnd = source.unstretchedEnd;
  note_.frequency = source.frequency;
  note_.pitch = source.pitch;
  note_.flags = source.flags;
  note_.analysisCount = source.analysisCount;
  // Borrowed: released, never freed, by the next copy and the destructor.
  note_.analysis.reset(source.analysis.get());
}

std::span<const TimelineNoteCopy* const> CollectTimelineNoteCopies(float visibleStart, float visibleEnd,
                                                                   PressedKeyTable& keyboardMarks)
{
  DrawingScratch& lists = scratch();
  // Emptied before the lock is tried, so a failed try cannot leave the last frame's notes counted.
  lists.count = 0;
  const MutexTry timeline(&TimelineLock);
  if (!timeline) return {};
  TimelineBlockRange range;
  range.start = FindTimelineSpan(visibleStart, visibleEnd, range.firstLane, range.firstBlock, range.endLane,
                                 range.endBlock);
  if (range.firstLane < 0) return {};
  CopyCollector collector(visibleStart, visibleEnd, keyboardMarks, KeyboardPlayTime());
  WalkTimelineNotes(range, collector);
  for (int32_t i = 0; i < lists.count; ++i) lists.order[static_cast<size_t>(i)] = &lists.copies[static_cast<size_t>(i)];
  // Loudest first. The stable sort keeps equally loud notes in walk order, so they do not swap
  // places between frames.
  std::stable_sort(lists.order.begin(), lists.order.begin() + lists.count,
                   [](const TimelineNoteCopy* a, const TimelineNoteCopy* b) { return a->loudness > b->loudness; });
  StoreDrawnPosition(range.firstLane, range.firstBlock);
  return {lists.order.data(), static_cast<size_t>(lists.count)};
}

void DrawTimelineOverNotes(int32_t& count, const NotePassGeometry& geometry, bool prepare, float visibleStart,
                           float visibleEnd, PressedKeyTable& keyboardMarks)
{
  if (!IsTimelineActive()) return;
  const std::span<const TimelineNoteCopy* const> copies =
      CollectTimelineNoteCopies(visibleStart, visibleEnd, keyboardMarks);
  const TimelinePlaybackCalls& playback = timelinePlaybackCalls();
  NotePassOptions options;
  options.prepareOnly = prepare;
  options.playing = playback.IsPlaybackActive();
  // At most one of selectionOnly and played is set, and neither while nothing plays.
  options.selectionOnly = options.playing && playback.IsSelectionPlaying();
  options.played = options.playing && !options.selectionOnly;
  const bool barEdit = IsBarGridMode();
  // Walked backwards so that the loudest notes are drawn last, over the quieter ones.
  for (auto copy = copies.rbegin(); copy != copies.rend(); ++copy) {
    const TimelineNoteCopy& drawn = **copy;
    options.gainDb = drawn.level;
    options.replacement = barEdit ? &kMarkColours[std::min<int32_t>(drawn.mark, 2)] : nullptr;
    // A copy without an image is passed over; a full batch refuses the rest
    // by itself.
    DrawNotePass(count, drawn.Note(), 0, nullptr, drawn.passNumber, options, geometry, nullptr, {});
  }
}

void DrawTimelineBlocks(int32_t& count, const NotePassGeometry& geometry, float visibleStart, float visibleEnd,
                        int32_t numerator)
{
  if (!IsTimelineActive()) return;
  const MutexTry timeline(&TimelineLock);
  if (!timeline) return;
  int32_t lane = -1;
  int32_t block = -1;
  int32_t endLane = -1;
  int32_t endBlock = -1;
  // Passing visibleStart as both ends asks only for the block where drawing begins; the end
  // indices are not used, since the loop stops by time.
  float blockStart = FindTimelineSpan(visibleStart, visibleStart, lane, block, endLane, endBlock);
  if (lane < 0) return;
  const std::vector<BeatSubdivision> divisions = BeatSubdivisions(numerator);
  const std::vector<TimelineLane>& lanes = mixTimeline().lanes;
  const float last = visibleEnd + kBarLineReach;
  // The first block's own bar line; every later one is the closing line of
  // the block before.
  TimeLine(count, geometry, blockStart, BeatLineColour(0));
  // Only the first lane starts at the block found; block is reset to 0 for each later one.
  for (; lane < static_cast<int32_t>(lanes.size()); ++lane, block = 0) {
    const std::vector<TimelineBlock>& blocks = lanes[static_cast<size_t>(lane)].blocks;
    for (; block < static_cast<int32_t>(blocks.size()); ++block) {
      const float duration = blocks[static_cast<size_t>(block)].barDuration;
      for (const BeatSubdivision& division : divisions) {
        // Positions are fractions of the bar: 0.5 in a 2 s bar starting at 10 s gives 11 s. The
        // return below ends all drawing, which relies on the positions rising within a bar.
        const float time = blockStart + division.position * duration;
        if (time > last) return;
        TimeLine(count, geometry, time, BeatLineColour(division.weight));
      }
      // Blocks lie end to end, also across lanes, so the running sum is the start of the next
      // block.
      blockStart += duration;
    }
  }
}

// With the same seed, the same walk over the timeline draws the same level changes again.
void SeedTimelineDrawingJitter(uint32_t seed) { scratch().jitter.seed(seed); }
