// The note renderer's fast path on one playback buffer of a dense Rip: 20,000
// notes of 12 harmonics with 2 layers over 10 s, some 600 of them (14,400
// partial layers) sounding in the buffer. The counter realtime_ratio is the
// render time over the buffer's real-time length; playback allows 0.7, at
// which the fast path stops rendering quieter layers. Budgeted:0 renders
// every layer (a clock that never runs out); Budgeted:1 uses the real clock.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench_track.h"

#include "audio/notes_hooks.h"
#include "audio/playback_format.h"
#include "audio/resynthesis.h"
#include "document/sine_table.h"
#include "document/track_store.h"

namespace {

constexpr int32_t kNotes = 20000;
constexpr int32_t kFrames = 30;
constexpr float kSecondsPerFrame = 0.01f;
constexpr float kRipSeconds = 10.0f;
constexpr int32_t kRate = 44100;
constexpr int32_t kBufferFrames = 5120 + 2 * 512;  // one buffer with a block of context on each side

std::vector<uint32_t> InArrayOrder(int32_t track)
{
  std::vector<uint32_t> order(static_cast<size_t>(TrackAt(track)->noteArrays[0].count));
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  return order;
}

// One current track of kNotes notes in start order.
void MakeDenseRip()
{
  static bool made = false;
  if (made) return;
  made = true;
  BuildSineTable();
  TrackRecord& track = bench::MakeCurrentTrack(1);
  track.secondsPerFrame = kSecondsPerFrame;
  audio::notesHooks().SortNoteIndicesByTime = InArrayOrder;

  std::mt19937 random(7);
  bench::FillDenseNotes(0, kNotes, kRipSeconds, kFrames, kSecondsPerFrame, random);
}

void RenderPlaybackBuffer(benchmark::State& state)
{
  MakeDenseRip();
  RenderContext context = MakeRenderContext(MakePlaybackFormat(kRate, 2, 16));
  if (state.range(0) == 0) context.milliseconds = [] { return 0; };
  const int32_t start = SecondsToSamples(kRipSeconds / 2, kRate);
  std::vector<float> buffer(static_cast<size_t>(2 * kBufferFrames));
  for (auto _ : state) {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    RenderNotesToBuffer(context, buffer.data(), start, start + kBufferFrames, nullptr, true, false, 0);
    benchmark::DoNotOptimize(buffer.data());
  }
  const double bufferSeconds = static_cast<double>(kBufferFrames) / kRate;
  state.counters["realtime_ratio"] =
      benchmark::Counter(bufferSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(RenderPlaybackBuffer)->ArgName("Budgeted")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
