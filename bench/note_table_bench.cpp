// Sorting a track of 100,000 notes that is in order, reversed, or in order
// but for one note moved to the front; and selecting all its notes.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "bench_track.h"

#include "document/note_list.h"
#include "document/note_selection.h"
#include "document/note_table.h"
#include "document/track_store.h"

namespace {

constexpr uint32_t kNotes = 100000;

enum Order : int64_t { kInOrder, kReversed, kOneMovedToTheFront };

// One current track with an instrument list, its working files in a
// temporary folder.
void MakeTrack()
{
  static bool made = false;
  if (made) return;
  made = true;
  bench::MakeCurrentTrack(1);
}

void FillNotes(Order order)
{
  WVSetNumNotes(0, 0, kNotes);
  NoteArray& notes = TrackAt(0)->noteArrays[0];
  for (uint32_t i = 0; i < kNotes; ++i) {
    const uint32_t rank = order == kReversed ? kNotes - 1 - i : i;
    notes.notes[i].start = static_cast<float>(rank) * 0.01f;
    notes.notes[i].end = notes.notes[i].start + 0.5f;
  }
  if (order == kOneMovedToTheFront) {
    std::rotate(notes.notes.get(), notes.notes.get() + kNotes / 2, notes.notes.get() + kNotes / 2 + 1);
  }
}

void SortTrackOfManyNotes(benchmark::State& state)
{
  MakeTrack();
  for (auto _ : state) {
    state.PauseTiming();
    FillNotes(static_cast<Order>(state.range(0)));
    state.ResumeTiming();
    SortTrackNotes(0, 0, true);
  }
}
BENCHMARK(SortTrackOfManyNotes)->Arg(kInOrder)->Arg(kReversed)->Arg(kOneMovedToTheFront)->Unit(benchmark::kMillisecond);

void SelectAllOfManyNotes(benchmark::State& state)
{
  MakeTrack();
  FillNotes(kInOrder);
  for (auto _ : state) {
    SelectAllNotes(false, false);
    benchmark::DoNotOptimize(NoteSelection().count);
  }
}
BENCHMARK(SelectAllOfManyNotes)->Unit(benchmark::kMillisecond);

}  // namespace
