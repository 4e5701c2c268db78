// The time-ordered note index that the note renderer asks for on every
// playback fill, over a track of 100,000 notes in reversed order.
#include <benchmark/benchmark.h>

#include "bench_track.h"

#include "notes/note_passes.h"

namespace {

constexpr uint32_t kNotes = 100000;

void MakeReversedTrack()
{
  static bool made = false;
  if (made) return;
  made = true;
  bench::MakeCurrentTrack(1);
  WVSetNumNotes(0, 0, kNotes);
  NoteArray& notes = TrackAt(0)->noteArrays[0];
  for (uint32_t i = 0; i < kNotes; ++i) {
    notes.notes[i].start = static_cast<float>(kNotes - 1 - i) * 0.01f;
    notes.notes[i].end = notes.notes[i].start + 0.5f;
  }
}

void SortReversedNoteIndices(benchmark::State& state)
{
  MakeReversedTrack();
  for (auto _ : state) benchmark::DoNotOptimize(SortNoteIndicesByTime(0));
}
BENCHMARK(SortReversedNoteIndices)->Unit(benchmark::kMillisecond);

}  // namespace
