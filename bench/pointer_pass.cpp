// The pointer pass that runs on every pointer movement over the main view,
// with the pointer in the middle of a Rip of 100,000 notes in eight
// instruments (about 50 notes sound at any time), on a 1200 x 800 view.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "bench_track.h"
#include "document/harmonic_record.h"
#include "document/note_record.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "interaction/install_interaction_hooks.h"
#include "interaction/pointer_hit.h"
#include "interaction/view_layout.h"
#include "platform/view_state.h"
#include "view/frame_layout.h"
#include "view/keyboard_strip.h"
#include "view/pitch_axis.h"
#include "view/time_axis.h"

namespace {

constexpr int32_t kNotes = 100000;
constexpr int32_t kInstruments = 8;
constexpr float kNoteSpacing = 0.01f;  // seconds between note starts
constexpr float kNoteLength = 0.5f;
constexpr int32_t kFramesPerSecond = 125;

void MakeRip()
{
    TrackRecord& track = bench::MakeCurrentTrack(1);
    track.waveFormat.sampleRate = 8000;
    track.frameCount = static_cast<int32_t>(kNotes * kNoteSpacing + 1.0f) * kFramesPerSecond;
    SetAnalysisFrameTiming(0);
    for (int32_t i = 0; i < kInstruments; ++i) track.instruments[i] = {static_cast<uint16_t>(i), 0, 0, {}, 6, 0};
    track.instrumentCount = kInstruments;

    std::mt19937 random(11);
    std::uniform_real_distribution<float> pitch(100.0f, 2000.0f);
    const auto frames = static_cast<int32_t>(kNoteLength * kFramesPerSecond);
    for (int32_t i = 0; i < kNotes; ++i) {
        WVAddNote(0, 0);
        NoteRecord& note = track.noteArrays[0].notes[i];
        note.start = note.firstStart = static_cast<float>(i) * kNoteSpacing;
        note.end = note.firstEnd = note.start + kNoteLength;
        note.frequency = pitch(random);
        auto analysis = std::make_unique<HarmonicRecord>();
        analysis->endFrame = frames;
        analysis->fundamental.assign(static_cast<size_t>(frames), note.frequency);
        analysis->candidates[0].instrument = static_cast<uint16_t>(i % kInstruments);
        note.analysis = std::move(analysis);
        note.analysisCount = 1;
    }
}

void LayOutView()
{
    ViewBoundsRect = {0, 0, 800, 1200};
    KeyboardStripRect = {60, 0, 700, 80};
    PlayButtonRect = {653, 92, 728, 172};
    InstallInteractionHooks();
    ApplyWindowState();
    ResetViewLayout();
}

void PointerPass(benchmark::State& state)
{
    MakeRip();
    LayOutView();
    // Over the middle note of the Rip, at view x 600.
    const NoteRecord& middle = TrackAt(0)->noteArrays[0].notes[kNotes / 2];
    const auto x = static_cast<int32_t>(ContentXOfTime(middle.start + kNoteLength / 2.0f)) + GetMainViewRect().left;
    MainWindowScroll.positionX = static_cast<float>(x - 600);
    const int32_t y = AxisY(ComputePitchAxis(), middle.frequency) + 1;
    for (auto _ : state) {
        PointerStatusText(x, y);
        benchmark::DoNotOptimize(pointerHit().time);
    }
    state.counters["hovered"] = HoveredNote() >= 0 ? 1 : 0;
}

BENCHMARK(PointerPass)->Unit(benchmark::kMicrosecond);

}  // namespace
