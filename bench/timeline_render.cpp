// The mix timeline's playback renderer on one playback buffer of a dense
// transition between two Rips: 10,000 notes of 12 harmonics with 2 layers
// over 16 s in each, every harmonic above the level floor, both Rips fading
// across eight bars. realtime_ratio is the render time over the buffer's
// real-time length (the renderer stops at 0.7); rendered_share is the share
// of the buffer's items rendered before it stopped. Budgeted:0 renders every
// item (a clock that never moves); Budgeted:1 uses the real clock.
#include <benchmark/benchmark.h>

#include <atomic>
#include <random>
#include <vector>

#include "bench_track.h"

#include "audio/notes_hooks.h"
#include "audio/playback_format.h"
#include "document/rip_list.h"
#include "document/sine_table.h"
#include "document/track_store.h"
#include "panes/mix_timeline.h"
#include "panes/timeline_render.h"
#include "platform/clocks.h"
#include "platform/engine_locks.h"
#include "platform/locks.h"
#include "view/view_clock.h"

namespace {

constexpr int32_t kRips = 2;
constexpr int32_t kNotes = 10000;
constexpr int32_t kFrames = 30;
constexpr float kSecondsPerFrame = 0.01f;
constexpr int32_t kBars = 8;
constexpr float kBarSeconds = 2.0f;
constexpr float kRipSeconds = kBars * kBarSeconds;
constexpr int32_t kRate = 44100;
constexpr int32_t kBufferFrames = 5120 + 2 * 512;  // one buffer with a block of context on each side

std::atomic<int32_t> clockReadings{0};
std::atomic<bool> budgeted{true};

int32_t CountingClock()
{
  ++clockReadings;
  return budgeted ? ClockMilliseconds() : 0;
}

void FillRip(int32_t rip, std::mt19937& random)
{
  TrackRecord& track = *TrackAt(rip);
  track.instruments[0] = {};
  track.instrumentCount = 1;
  track.secondsPerFrame = kSecondsPerFrame;
  track.barCount = kBars;
  for (int32_t bar = 0; bar < kBars; ++bar) track.barEnds[bar] = kBarSeconds * static_cast<float>(bar + 1);
  bench::FillDenseNotes(rip, kNotes, kRipSeconds, kFrames, kSecondsPerFrame, random);
}

// Two Rips in the RipList, the first fading out over eight bars while the
// second fades in.
void MakeTransition()
{
  static bool made = false;
  if (made) return;
  made = true;
  BuildSineTable();
  SetPlaybackFormat(kRate, 2, 16);
  bench::MakeCurrentTrack(1);
  WVAddTrack(1, 1, 0, 1, 1, 0);
  std::mt19937 random(7);
  RipList& list = ripList();
  for (int32_t rip = 0; rip < kRips; ++rip) {
    FillRip(rip, random);
    list.entries.emplace_back().track = rip;
  }
  const int32_t lane = AddTimelineLane(kBars);
  for (int32_t bar = 0; bar < kBars; ++bar) {
    const float progress = (bar + 1.0f) / (kBars + 1.0f);
    const TimelineEffect out{progress, 1, 0x0FFF};
    const TimelineEffect in{progress, 2, 0x0FFF};
    int32_t cursor = 0;
    AddTimelineBlock(0, lane, cursor, &out, kBarSeconds, static_cast<float>(bar), bar + 1.0f);
    cursor = 0;
    AddTimelineRecord(1, 0, lane, -1, cursor, &in, static_cast<float>(bar), bar + 1.0f, 0.0f, 0);
  }
  SumTimelineLanes();
  ViewMillisecondClock = CountingClock;
}

// The items a render of the buffer collects.
int32_t ItemsInBuffer(uint32_t first)
{
  std::vector<TimelinePlayItem> items(kMaxTimelinePlayItems);
  int32_t count = 0;
  int32_t lanes[4] = {};
  MutexHold hold(&TimelineLock);
  CollectTimelinePlayItems(items.data(), count, lanes[0], lanes[1], lanes[2], lanes[3],
                           static_cast<float>(first) / kRate, static_cast<float>(first + kBufferFrames) / kRate);
  return count;
}

void RenderTransitionBuffer(benchmark::State& state)
{
  MakeTransition();
  budgeted = state.range(0) != 0;
  const auto first = static_cast<uint32_t>(kRipSeconds / 2 * kRate);
  const int32_t items = ItemsInBuffer(first);
  std::vector<float> buffer(static_cast<size_t>(2 * kBufferFrames));
  int64_t rendered = 0;
  for (auto _ : state) {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    clockReadings = 0;
    RenderTimelineEffects(buffer.data(), first, first + kBufferFrames, 2, false);
    rendered += clockReadings - 1;  // one reading before the items, one after each
    benchmark::DoNotOptimize(buffer.data());
  }
  const double bufferSeconds = static_cast<double>(kBufferFrames) / kRate;
  state.counters["realtime_ratio"] =
      benchmark::Counter(bufferSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["items"] = items;
  state.counters["rendered_share"] =
      items > 0 ? static_cast<double>(rendered) / static_cast<double>(state.iterations()) / items : 0.0;
}
BENCHMARK(RenderTransitionBuffer)->ArgName("Budgeted")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
