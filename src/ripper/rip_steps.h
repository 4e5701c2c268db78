// The rip of one opened audio file, after the wave open: the analysis
// chain from reading to the score. The Ripper runs it on its rip task, and
// every other program that turns audio into notes the way the Ripper does
// (the instrument-data tool) calls RunRipSequence with AnalysisRipSteps().
#pragma once

#include <cstdint>

// The steps of a rip, run in this order by RunRipSequence. The defaults are
// "not yet": reading answers false, so a rip ends as failed. The driver's
// tests put fakes here; AnalysisRipSteps() gives the real chain.
struct RipSteps {
  // Reads and analyses the opened audio section by section; false when
  // reading failed.
  bool (*Read)() = [] { return false; };
  // Note building's final checkpoint (with reset), then the analysis frames
  // freed.
  void (*Checkpoint)() = [] {};
  // The whole-Rip note passes; false when the rip was abandoned meanwhile.
  bool (*RefreshNotes)() = [] { return true; };
  // Clears every note's instrument candidates; with match, matches the
  // notes to instruments.
  void (*MatchInstruments)(bool match) = [](bool) {};
  // Bar-grid origin 0, then bars and beats found.
  void (*FindBars)() = [] {};
  // The score rebuilt from the bars.
  void (*RebuildScore)() = [] {};
};

// The real chain on the current track: the concurrent-section read with
// the analysis engine, note building's end, the whole-Rip passes,
// instrument matching, bar finding and the score rebuild (which does
// nothing in a program without the score model).
RipSteps AnalysisRipSteps();

// The engine's start in a program that rips files itself, outside the
// Ripper's queue (the instrument-data tool, the benchmarks): the shared
// folders made, the analysis hooks installed, the engine brought up, the
// processors and physical memory read and the memory check run. The
// caller then sets the analysis options it wants.
void StartAnalysisEngine();

// Runs the steps in order, calling progress (when not null) with 91 after
// the checkpoint, 94 after the whole-Rip passes and 97 after matching.
// Matching runs only with matchInstruments; the candidates are cleared in
// any case. False when reading failed or the passes gave up: the later
// steps are then not run.
bool RunRipSequence(const RipSteps& steps, bool matchInstruments, void (*progress)(int32_t percent));
