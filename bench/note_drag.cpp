// One step of a note drag over 2,000 selected notes in the middle of a Rip
// of 100,000 notes on a 1200 x 800 view: each step restores the selection
// from its snapshot, moves it (in time, or in pitch by whole semitones),
// sorts the Rip's notes and extends the bar lines over them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>

#include "bench_track.h"
#include "document/document_state.h"
#include "document/harmonic_record.h"
#include "document/note_list.h"
#include "document/note_record.h"
#include "document/note_selection.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "interaction/install_interaction_hooks.h"
#include "interaction/note_drag.h"
#include "interaction/note_snapshot.h"
#include "interaction/view_layout.h"
#include "platform/engine_locks.h"
#include "platform/view_state.h"
#include "view/frame_layout.h"
#include "view/pitch_axis.h"
#include "view/time_axis.h"

namespace {

constexpr int32_t kNotes = 100000;
constexpr int32_t kSelected = 2000;
constexpr float kNoteSpacing = 0.01f;  // seconds between note starts
constexpr float kNoteLength = 0.5f;

void MakeRip() { bench::MakeSpreadRip(kNotes, kNoteSpacing, kNoteLength, 1, 200.0f, 1000.0f); }

// Selects the notes and takes their snapshot as a drag start does (without
// the undo step, which the benchmark does not measure).
void SelectAndSnapshot()
{
    ClearSelection(true);
    NoteSnapshot& snapshot = noteSnapshot();
    snapshot = {};
    TrackRecord& track = *TrackAt(0);
    for (int32_t i = 0; i < kSelected; ++i) {
        const auto index = static_cast<uint32_t>(kNotes / 2 + i);
        SelectNote(index, false, nullptr, nullptr);
        const NoteRecord& note = track.noteArrays[0].notes[index];
        snapshot.first.emplace_back();
        snapshot.second.emplace_back();
        CopyNoteFields(note, snapshot.first.back());
        CopyNoteFields(note, snapshot.second.back());
        std::unique_ptr<HarmonicRecord> copy = DuplicateNote(note.analysis.get(), false, false);
        const int32_t startFrame = SecondsToFrame(-1, note.start);
        copy->firstFrame += startFrame;
        copy->endFrame += startFrame;
        snapshot.harmonics.push_back(std::move(copy));
    }
    snapshot.spanStart = NoteSelection().start;
    snapshot.spanEnd = NoteSelection().end;
}

void SetUpDrag(bool timeLock)
{
    MakeRip();
    CreateEngineLocks();
    ViewBoundsRect = {0, 0, 800, 1200};
    InstallInteractionHooks();
    ApplyWindowState();
    ResetViewLayout();
    SelectAndSnapshot();
    NoteDragState& drag = noteDrag();
    drag.mode = kDragMoveNotes;
    drag.origin = {500, 300};
    drag.timeLock = timeLock ? 1 : 0;
    drag.pitchLock = timeLock ? 0 : 1;
    NoteDragStarted();
    documentState().view.anchorNote = kNotes / 2;
}

// The step at offsets that alternate, so that no step is skipped as
// unchanged.
void RunSteps(benchmark::State& state, LongPoint first, LongPoint second)
{
    static int64_t clock = 0;
    DragStepClock = [] { return clock += 10; };
    const LongRect area = GetMainViewRect();
    bool flip = false;
    for (auto _ : state) {
        const LongPoint offset = flip ? second : first;
        flip = !flip;
        SetScrollOrigin({static_cast<int16_t>(area.top + 300 + offset.y), static_cast<int16_t>(area.left + 500 + offset.x)});
        DragTrackCallback();
    }
}

void TimeDragStep(benchmark::State& state)
{
    SetUpDrag(true);
    RunSteps(state, {40, 0}, {-40, 0});
}

void PitchDragStep(benchmark::State& state)
{
    SetUpDrag(false);
    RunSteps(state, {0, -30}, {0, 30});
}

BENCHMARK(TimeDragStep)->Unit(benchmark::kMillisecond);
BENCHMARK(PitchDragStep)->Unit(benchmark::kMillisecond);

}  // namespace
