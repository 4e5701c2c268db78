// The transcription's step quantisation over 100,000 generated notes of
// two voices on a track with the selection and a few registered note lists:
// QuantiseToSteps, the off-beat shift at every level of both voices, and
// StepsToTimes. The sorts move each record once, however far notes travel.
#include <benchmark/benchmark.h>

#include <random>

#include "bench_track.h"

#include "document/note_list.h"
#include "document/track_store.h"
#include "dormant/step_grid.h"
#include "dormant/step_quantisation.h"
#include "dormant/transcription_notes.h"

namespace {

constexpr int32_t kNotes = 100000;
constexpr int32_t kBars = 3000;

void MakeTrack()
{
  static bool made = false;
  if (made) return;
  made = true;
  TrackRecord& track = bench::MakeCurrentTrack(1);
  track.secondsPerFrame = 0.006;
  track.timeSignatureNumerator = 4;
  track.timeSignatureDenominator = 4;
  for (int32_t b = 0; b < kBars; ++b) track.barEnds[b] = 2.0f * static_cast<float>(b + 1);
  track.barCount = kBars;
}

// Jittered eighths in voice 0 and quarters in voice 1, shuffled in index
// order, with the selection and three registered lists holding some notes.
void FillNotes()
{
  WVSetNumNotes(0, 0, kNotes);
  NoteArray& notes = TrackAt(0)->noteArrays[0];
  std::mt19937 random(5);
  std::uniform_real_distribution<float> jitter(-0.02f, 0.02f);
  std::vector<int32_t> slots(kNotes);
  for (int32_t i = 0; i < kNotes; ++i) slots[static_cast<size_t>(i)] = i;
  std::shuffle(slots.begin(), slots.end(), random);
  for (int32_t i = 0; i < kNotes; ++i) {
    NoteRecord& note = notes.notes[slots[static_cast<size_t>(i)]];
    const bool melody = i % 3 != 0;
    const float grid = melody ? 0.25f * static_cast<float>(i - i / 3) * 0.5f : 0.5f * static_cast<float>(i / 3);
    note.start = note.firstStart = grid + jitter(random);
    note.end = note.firstEnd = note.firstStart + (melody ? 0.2f : 0.45f);
    note.pitch = melody ? 76.0f : 45.0f;
    note.voice = melody ? 0 : 1;
    note.staff = 0;
    dormant::SetChordHead(note, -1);
  }
  CopyNoteListInto(NoteSelection(), nullptr, false);
  for (uint32_t i = 0; i < kNotes; i += 10) NoteListAddNote(NoteSelection(), 0, i, false, nullptr);
  for (int32_t l = 0; l < 3; ++l) {
    NoteList* list = AppendNewNoteList(0, 1024, 0);
    for (uint32_t i = static_cast<uint32_t>(l); i < kNotes; i += 97) NoteListAddNote(*list, 0, i, false, nullptr);
  }
}

void StepQuantisation(benchmark::State& state)
{
  MakeTrack();
  for (auto _ : state) {
    state.PauseTiming();
    FillNotes();
    state.ResumeTiming();
    dormant::EndSteps endSteps;
    dormant::QuantiseToSteps(endSteps);
    const dormant::StepGrid grid = dormant::CurrentStepGrid();
    const int32_t levels = dormant::GridLevelsOfBeat(grid.stepsPerBeat, grid.compound);
    for (uint8_t voice = 0; voice < 2; ++voice) {
      for (int32_t level = 1; level <= levels; ++level) dormant::ShiftOffbeatNotes(level, 0, voice, endSteps);
    }
    benchmark::DoNotOptimize(dormant::StepsToTimes(endSteps));
  }
}
BENCHMARK(StepQuantisation)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
