// The road from a plan to a model file: each planned note is rendered,
// ripped with the Ripper's own analysis chain into a fresh track (one
// section, one voice, matching off) and the ripped note is taught as the
// planned type into the program's training tables; then the self-test runs
// and the tables are written as a model file.
//
// Main thread only, one road per process: the engine and the training
// tables are the program's globals.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "note_render.h"
#include "training_plan.h"

struct TrainingCounts {
  int32_t renders = 0;  // notes rendered and ripped
  int32_t taught = 0;   // of them taught
  int32_t skipped = 0;  // without a ripped note at the rendered pitch, or not rendered
  size_t groups = 0;
  size_t descriptions = 0;
  bool tableFull = false;  // teaching stopped at a full table
};

// Starts the engine as the Ripper does, with the shared data folder under
// dataFolder, the analysis set to one voice and one section, and empty
// training tables (whatever model file the resources hold is not used).
void StartTrainingEngine(const std::string& dataFolder);

// The name of one render: type, pitch, velocity and program, as in
// "Piano p060 v100 gm001". Tracks and taught groups carry it.
std::string RenderName(const PlanEntry& entry, int32_t pitch, int32_t velocity);

// Renders one note of the entry into renderFolder, rips it into a fresh
// current track named after the render (every earlier track is removed
// first) and deletes the render.
// Returns the index of the taught note, as TaughtNoteIndex, or -1 when
// rendering or ripping failed or no note fits (the reason in *failure when
// given).
int32_t RenderAndRip(NoteRenderer& renderer, const PlanEntry& entry, int32_t pitch, int32_t velocity,
                     const std::string& renderFolder, std::string* failure = nullptr);

// The first candidate (kNoInstrument for none) of a note of the current
// track scored alone against the global training tables, with every
// built-in type on the track: what the data says of one note, before the
// track-wide steps of matching (pruning, neighbours, majority) that a Rip
// of one rendered note would only distort.
uint16_t ScoreNoteAlone(int32_t note);

// The note of the current track that stands for a rendered pitch: of the
// notes within half a semitone of it, the one with the largest level x
// duration; -1 when there is none.
int32_t TaughtNoteIndex(int32_t pitch);

// Renders, rips and teaches every note of the plan into the global
// training tables, one line per render on log. Stops early, after the
// training operations' message, once a table is full.
TrainingCounts TeachPlan(const std::vector<PlanEntry>& plan, NoteRenderer& renderer, const std::string& renderFolder,
                         std::FILE* log);

// Runs the self-test, copies its report "InstSelfTest.txt" into
// outputFolder and writes the training tables to modelPath. False with a
// message in error when the model file cannot be written.
bool FinishModelData(const std::string& modelPath, const std::string& outputFolder, std::string& error);
