// Rebuilding the score of a Rip of 3,072 bars and 20,000 notes from the
// notes' stored notation segments, as every bar-line drag step does: once
// without segments (what note building leaves) and once with a note
// segment and a rest segment per note. The goal is well under 10 ms.
#include <benchmark/benchmark.h>

#include "bench_track.h"

#include "document/bar_grid.h"
#include "document/note_record.h"
#include "document/track_store.h"
#include "theory/score_model.h"

namespace {

constexpr int32_t kBars = 3072;
constexpr int32_t kNotes = 20000;
constexpr float kBarSeconds = 0.5f;

// One current track of two staves whose notes spread over four voices.
void MakeRip(bool withSegments)
{
  TrackRecord& track = bench::MakeCurrentTrack(2);
  for (int32_t i = 0; i < kBars; ++i) SetBarTime(static_cast<uint32_t>(i), kBarSeconds * static_cast<float>(i + 1));

  WVSetNumNotes(0, 0, kNotes);
  for (int32_t i = 0; i < kNotes; ++i) {
    NoteRecord& note = track.noteArrays[0].notes[i];
    const float start = kBarSeconds * kBars * static_cast<float>(i) / kNotes;
    note.start = note.firstStart = start;
    note.end = note.firstEnd = start + 0.2f;
    note.staff = static_cast<uint8_t>(i % 2);
    note.voice = static_cast<uint8_t>((i / 2) % 4);
    if (!withSegments) continue;
    const auto bar = static_cast<uint32_t>(start / kBarSeconds);
    note.notationSegments.Ensure()[0].barIndex = bar;
    note.notationSegments.count = 1;
    note.extraNotationSegments.Ensure()[0].barIndex = bar;
    note.extraNotationSegments.count = 1;
  }
}

void RebuildScore(benchmark::State& state)
{
  MakeRip(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(GetScoreModel().RebuildFromBars());
  DestroyScoreModel();
  WVRemoveAllTracks(1, 0);
}
BENCHMARK(RebuildScore)->Arg(0)->Arg(1)->ArgName("withSegments")->Unit(benchmark::kMillisecond);

}  // namespace
