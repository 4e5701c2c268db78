/*
 * Renders the timeline's notes for a sample range into a float buffer by resynthesis. The walk
 * yields one play item per audible harmonic, the items are sorted loudest first, and each is
 * rendered from a working copy shared by its note's harmonics until the time budget runs out, so
 * the quietest are the ones left out. PrepareTimelineRenderBuffers must have run before anything
 * is rendered, and one render at a time owns the buffers. TimelineLock is held only while
 * collecting.
 */
#include "panes/timeline_render.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/playback_format.h"
#include "audio/resynthesis.h"
#include "document/harmonic_record.h"
#include "document/note_accessors.h"
#include "document/note_harmonics.h"
#include "document/note_phases.h"
#include "document/note_record.h"
#include "editing/note_adjustments.h"
#include "editing/phase_continuity.h"
#include "panes/mix_timeline.h"
#include "panes/pane_settings.h"
#include "panes/timeline_gain.h"
#include "panes/timeline_mapping.h"
#include "platform/engine_locks.h"
#include "platform/locks.h"
#include "view/view_clock.h"

namespace {

// Harmonics whose peak stays below the floor are not collected. The peak is compared before the
// effect's gain is applied.
constexpr float kLevelFloor = 1.0f;
constexpr float kPercussionLevelFloor = 0.5f;
constexpr size_t kFadeTableReserve = 1024;  // samples; longer tables grow once

// The working copies of one placed note: the note and its harmony voice.
struct PlacementCopies {
  // Index 0 is the note itself, index 1 its harmony voice; an entry stays null when that voice was
  // not made.
  std::unique_ptr<HarmonicRecord> voices[2];
  bool made = false;
};

// Fade tables by length, reused from render to render. When all are taken
// the last one is rewritten.
class FadeTables {
 public:
  void Allocate()
  {
    tables_.resize(kMaxTimelineFadeTables);
    for (std::vector<double>& table : tables_) table.reserve(kFadeTableReserve);
  }

  void Reset() { used_ = 0; }

  // The tables must have been allocated. The reference holds until a later call rewrites that
  // table, so it is used for one item only.
  const std::vector<double>& For(int32_t length)
  {
    for (size_t i = 0; i < used_; ++i) {
      if (static_cast<int32_t>(tables_[i].size()) == length) return tables_[i];
    }
    // Once all tables are taken the count stops growing, so the last one is overwritten from then
    // on.
    if (used_ < tables_.size()) ++used_;
    std::vector<double>& table = tables_[used_ - 1];
    table.resize(static_cast<size_t>(length));
    // Rises to exactly 1 without starting at 0: length 4 gives 0.25, 0.5, 0.75, 1.
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<double>(i + 1) / static_cast<double>(length);
    return table;
  }

 private:
  std::vector<std::vector<double>> tables_;
  size_t used_ = 0;
};

// What a render works in, allocated once; one render uses it at a time.
struct RenderBuffers {
  std::vector<TimelinePlayItem> items;
  // As many entries as items are enough, since a placement number is used up only by a note that
  // added an item.
  std::vector<PlacementCopies> copies;  // by placement
  FadeTables fades;
  std::atomic<bool> ready{false};
  std::atomic_flag busy;  // clear
};

RenderBuffers& renderBuffers()
{
  static RenderBuffers buffers;
  return buffers;
}

// Claims the render buffers for one render; not had while another render
// uses them.
class BufferClaim {
 public:
  // The order matters: while the buffers are not ready the flag is left untouched, and a claim
  // that was not had never clears the flag of the render that holds it.
  BufferClaim() : held_(renderBuffers().ready.load(std::memory_order_acquire) &&
                        !renderBuffers().busy.test_and_set(std::memory_order_acquire)) {}
  ~BufferClaim()
  {
    if (held_) renderBuffers().busy.clear(std::memory_order_release);
  }
  BufferClaim(const BufferClaim&) = delete;
  BufferClaim& operator=(const BufferClaim&) = delete;
  explicit operator bool() const { return held_; }

 private:
  bool held_;
};

uint8_t RoundedPitch(float pitch) { return static_cast<uint8_t>(static_cast<int32_t>(pitch + 0.5f)); }

// The largest level of a harmonic over every second frame, its layers
// summed.
float HarmonicPeak(const HarmonicRecord& record, int32_t harmonic)
{
  float peak = 0.0f;
  // Frames 10 to 15 are sampled at 10, 12 and 14. An empty range gives 0, which is below both
  // floors.
  for (int32_t frame = record.firstFrame; frame < record.endFrame; frame += 2) {
    peak = std::max(peak, WVGetHarmonicLevel(&record, static_cast<uint32_t>(harmonic), frame, -1));
  }
  return peak;
}

// Adds one item per harmonic of each placed note that sounds in [t0, t1].
class PlayItemCollector final : public TimelineNoteVisitor {
 public:
  // The count is the caller's variable and must be zero beforehand; items needs room for
  // kMaxTimelinePlayItems.
  PlayItemCollector(TimelinePlayItem* items, int32_t& count, float t0, float t1)
      : items_(items), count_(count), t0_(t0), t1_(t1), context_(PlaybackRenderContext())
  {
  }

  TimelineWalkStep Visit(const TimelineNotePlace& place) override
  {
    const NoteRecord& note = *place.note;
    // The gain comes from the record that times the note, which may lie in another block than the
    // one being walked.
    const int8_t gain = TimelineGain(note, *place.record);
    // Only this note is skipped, because the gain can depend on pitch and the next note may be
    // louder.
    if (gain < kQuietestTimelineGainDb) return TimelineWalkStep::Next;
    const bool percussion = IsPercussionNote(note);
    const uint8_t pitch = RoundedPitch(note.pitch);
    // Bit n stands for pitch modulo 12, so pitch 61 tests bit 1. With MixAdjustPitches on, notes
    // outside the mask are kept and bent later instead.
    const uint16_t mask = place.record->effect.pitchClassMask;
    // Percussion has no pitch class to keep out of a key.
    if (!MixAdjustPitches && !percussion && (mask & (1u << (pitch % 12))) == 0) return TimelineWalkStep::Next;
    if (place.start > t1_) return TimelineWalkStep::EndRecord;
    // The tail is stretched like the note, so a note that ended before t0 is still collected while
    // its echo reaches into the range.
    const double tail = WVNoteEchoTail(context_, note, place.track) * place.scale;
    if (place.end + tail < t0_) return TimelineWalkStep::Next;

    HarmonicRecord& record = *place.note->analysis;
    // This level, which includes the note's volume adjustment, only serves the loudness order. The
    // item carries the plain gain for rendering.
    const int8_t level = TimelineNoteLevel(gain, record);
    const float floor = percussion ? kPercussionLevelFloor : kLevelFloor;
    TimelinePlayItem item;
    item.record = &record;
    item.track = place.track;
    item.gainDb = gain;
    // Zero means no bending: a full mask allows all twelve classes, and percussion is not bent.
    item.pitchClassMask = mask == 0x0FFF || percussion ? uint16_t{0} : mask;
    item.note = static_cast<int32_t>(place.index);
    item.secondsPerFrame = NoteSecondsPerFrame(note, place.track) * place.scale;
    item.placement = placements_;
    item.timeScale = place.scale;
    item.startTime = place.start;
    item.pitch = pitch;
    bool added = false;
    for (int32_t k = 0; k < record.harmonicCount; ++k) {
      if (count_ >= kMaxTimelinePlayItems) return TimelineWalkStep::Stop;
      const float peak = HarmonicPeak(record, k);
      if (peak < floor) continue;
      item.harmonic = static_cast<uint8_t>(k);
      item.loudness = ApplyGainDb(peak, level);
      items_[count_++] = item;
      added = true;
    }
    // Counting only notes that added items keeps the numbers dense, as the copies are indexed by
    // them.
    if (added) ++placements_;
    return count_ >= kMaxTimelinePlayItems ? TimelineWalkStep::Stop : TimelineWalkStep::Next;
  }

 private:
  TimelinePlayItem* items_;
  int32_t& count_;
  float t0_;
  float t1_;
  RenderContext context_;
  int32_t placements_ = 0;
};

// Loudest first; equal loudness keeps the collection order (placements in
// order, harmonics upwards), the order a stable sort gives, without the
// stable sort's scratch allocation.
void SortPlayItems(TimelinePlayItem* items, int32_t count)
{
  std::sort(items, items + count, [](const TimelinePlayItem& a, const TimelinePlayItem& b) {
    // The budget cuts the list from its end, so this order decides what is heard when time is
    // short.
    if (a.loudness != b.loudness) return a.loudness > b.loudness;
    if (a.placement != b.placement) return a.placement < b.placement;
    return a.harmonic < b.harmonic;
  });
}

// The working copies of a placed note at its time scale, with its pitches
// bent into the record's pitch classes when it carries a mask.
void MakePlacementCopies(const TimelinePlayItem& item, PlacementCopies& copies)
{
  // Set before the work, so a note whose copies fail is not tried again for each of its harmonics.
  copies.made = true;
  HarmonicRecord& source = *item.record;
  // Undoes the stretch: 0.01 s per timeline frame at scale 0.5 is 0.02 s in the source.
  const float sourceSecondsPerFrame = item.secondsPerFrame / item.timeScale;
  const int32_t voices = (source.flags & kHarmonyBits) != 0 ? 2 : 1;
  for (int32_t voice = 0; voice < voices; ++voice) {
    std::unique_ptr<HarmonicRecord>& copy = copies.voices[voice];
    uint8_t changed = 0;
    if (!WVPrepareNoteCopy(&source, copy, kCopyForRendering, item.secondsPerFrame, sourceSecondsPerFrame, false,
                           voice == 1, item.note, &changed, item.pitchClassMask) ||
        !copy) {
      continue;
    }
    // Stale phases are rebuilt whatever the scale. Otherwise they are recomputed only when the
    // frame duration changed; at scale 1 the copied phases stay.
    if ((copy->flags & kHarmonicPhasesStale) != 0) {
      RebuildHarmonicPhases(copy.get(), item.track, false, item.secondsPerFrame);
    } else if (item.timeScale != 1.0f) {
      RecomputeNotePhases(*copy, false, nullptr, nullptr, item.track, item.secondsPerFrame, sourceSecondsPerFrame,
                          0.0f);
    }
  }
}

// Puts the harmonic's level, all layers summed and changed by the gain,
// into its first layer and silences the others, at every frame of the copy.
void ApplyHarmonicGain(HarmonicRecord& copy, int32_t harmonic, int8_t gainDb)
{
  // The copy is changed in place, so this may run only once per harmonic and copy. That holds
  // because each harmonic of a placement has a single item. Zero gain leaves the layers as they
  // are.
  if (gainDb == 0 || harmonic >= copy.harmonicCount) return;
  for (int32_t frame = copy.firstFrame; frame < copy.endFrame; ++frame) {
    // The sum must be read before layer 0 is overwritten. Layers of 3 and 1 at -20 dB become 0.4
    // and 0.
    const float sum = WVGetHarmonicLevel(&copy, static_cast<uint32_t>(harmonic), frame, -1);
    WVSetNoteAmplitude(&copy, harmonic, frame, 0, ApplyGainDb(sum, gainDb));
    for (int32_t layer = 1; layer < copy.layerCounts[harmonic]; ++layer) {
      WVSetNoteAmplitude(&copy, harmonic, frame, layer, 0.0f);
    }
  }
}

// What one render covers.
struct RenderRange {
  float* out;
  int32_t first;
  int32_t end;
};

void RenderPlayItem(const RenderContext& context, const RenderRange& range, const TimelinePlayItem& item,
                    PlacementCopies& copies, FadeTables& fades)
{
  // The first item of a placement to be rendered makes the copies for all its harmonics.
  if (!copies.made) MakePlacementCopies(item, copies);
  const double startSample = std::floor(context.SampleRate() * static_cast<double>(item.startTime) + 0.5);
  // A note placed before time zero starts at sample 0, and the upper limit keeps the conversion
  // within int32_t.
  const auto noteOffset = static_cast<int32_t>(std::clamp(startSample, 0.0, 2147483647.0));
  // An output frame shorter than a sample still fades over one sample.
  const std::vector<double>& fade = fades.For(std::max(FadeLength(context, item.secondsPerFrame), 1));
  for (std::unique_ptr<HarmonicRecord>& copy : copies.voices) {
    // A voice may be missing or have fewer harmonics than the source note.
    if (!copy || item.harmonic >= copy->harmonicCount) continue;
    ApplyHarmonicGain(*copy, item.harmonic, item.gainDb);
    for (int32_t layer = 0; layer < copy->layerCounts[item.harmonic]; ++layer) {
      RenderNoteLayer(context, range.out, *copy, item.harmonic, item.track, range.first, range.end,
                      item.secondsPerFrame, noteOffset, layer, true, fade.data(), static_cast<int32_t>(fade.size()));
    }
  }
}

RenderContext TimelineRenderContext(uint32_t channels)
{
  RenderContext context = MakeRenderContext(
      MakePlaybackFormat(static_cast<int32_t>(PlaybackFormat.sampleRate), static_cast<int32_t>(channels), 16));
  // The render budget is measured with this same clock.
  context.milliseconds = ViewClockMilliseconds;
  return context;
}

void StoreRenderedPosition(const TimelineBlockRange& covered)
{
  const MutexTry hold(&TimelinePositionLock);
  // When the lock is busy the position keeps its previous values; the render does not wait for it.
  if (!hold) return;
  TimelinePosition.renderedLane = covered.firstLane;
  TimelinePosition.renderedBlock = covered.firstBlock;
  TimelinePosition.renderedEndLane = covered.endLane;
  TimelinePosition.renderedEndBlock = covered.endBlock;
}

}  // namespace

void PrepareTimelineRenderBuffers()
{
  static std::once_flag once;
  std::call_once(once, [] {
    RenderBuffers& buffers = renderBuffers();
    buffers.items.resize(kMaxTimelinePlayItems);
    buffers.copies.resize(kMaxTimelinePlayItems);
    buffers.fades.Allocate();
    // Stored last with release order, so a claim that reads true also sees the finished vectors.
    buffers.ready.store(true, std::memory_order_release);
  });
}

int8_t TimelineNoteLevel(int8_t gainDb, const HarmonicRecord& record)
{
  // Clamped before narrowing: 100 + 60 gives 127 instead of wrapping to a negative level.
  return static_cast<int8_t>(std::clamp(gainDb + AdjustmentVolumeFactor(record), -128, 127));
}

float CollectTimelinePlayItems(TimelinePlayItem* items, int32_t& count, int32_t& firstLane, int32_t& firstBlock,
                               int32_t& endLane, int32_t& endBlock, float t0, float t1)
{
  count = 0;
  const float start = FindTimelineSpan(t0, t1, firstLane, firstBlock, endLane, endBlock);
  // Without a span the count stays 0 and the walk is not started.
  if (firstLane < 0) return kNoTimelineSpan;
  PlayItemCollector collector(items, count, t0, t1);
  WalkTimelineNotes({firstLane, firstBlock, endLane, endBlock, start}, collector);
  SortPlayItems(items, count);
  return start;
}

bool RenderTimelineEffects(float* out, uint32_t firstSample, uint32_t endSample, uint32_t channels,
                           bool takeDocumentLock)
{
  const RenderContext context = TimelineRenderContext(channels);
  const int32_t started = context.milliseconds();
  const uint32_t rate = context.SampleRate();
  if (endSample <= firstSample || rate == 0) return true;
  // Taken before the locks and held to the end, because the items and copies are used long after
  // collection.
  const BufferClaim claim;
  if (!claim) return true;
  const MutexTry document(takeDocumentLock ? &DocumentLock : nullptr);
  if (!document) return true;

  RenderBuffers& buffers = renderBuffers();
  int32_t count = 0;
  TimelineBlockRange covered;
  {
    // The polling task clears the lanes under TimelineLock alone.
    const MutexTry timeline(&TimelineLock);
    // The lock can go after collection since the items hold values and pointers to note analyses,
    // none into the lanes.
    if (!timeline) return true;
    CollectTimelinePlayItems(buffers.items.data(), count, covered.firstLane, covered.firstBlock, covered.endLane,
                             covered.endBlock, static_cast<float>(firstSample) / static_cast<float>(rate),
                             static_cast<float>(endSample) / static_cast<float>(rate));
  }

  const RenderRange range{out, static_cast<int32_t>(firstSample), static_cast<int32_t>(endSample)};
  // The budget is a share of the range's own playing time: 4410 samples at 44100 Hz last 100 ms,
  // which kTimelineRenderBudget multiplies.
  const auto budget = static_cast<int32_t>(static_cast<double>(endSample - firstSample) / rate * 1000.0 *
                                           kTimelineRenderBudget);
  buffers.fades.Reset();
  int32_t placements = 0;
  for (int32_t i = 0; i < count; ++i) {
    const TimelinePlayItem& item = buffers.items[static_cast<size_t>(i)];
    // The items are in loudness order, so the highest placement can turn up anywhere and has to be
    // tracked.
    placements = std::max(placements, item.placement + 1);
    RenderPlayItem(context, range, item, buffers.copies[static_cast<size_t>(item.placement)], buffers.fades);
    // Tested after rendering, so at least one item is rendered however long collecting took.
    if (ClockElapsed(context.milliseconds(), started) >= budget) break;
  }
  // Frees the copies and clears their made marks; otherwise the next render would reuse this one's
  // notes for its own placements.
  for (int32_t p = 0; p < placements; ++p) buffers.copies[static_cast<size_t>(p)] = {};
  StoreRenderedPosition(covered);
  return true;
}
