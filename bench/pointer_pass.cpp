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

void MakeRip() { bench::MakeSpreadRip(kNotes, kNoteSpacing, kNoteLength, kInstruments, 100.0f, 2000.0f); }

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
