#pragma once
// Timbre training: a note whose instrument is known becomes a taught group
// with the timbre descriptions of its windows, in the training tables that
// matching compares notes against. Each training step can be undone. Beside
// it: counting taught notes, a self-test that measures how well the taught
// notes are recognised, rebuilding the tables from the taught notes' model
// notes, and writing the model file.
//
// The program ships its training data and does not let the user teach.
// kTimbreTrainingEnabled is off; every command path into training (the
// instrument pane's assign-and-teach click, the key command that undoes a
// training step, the re-match after selecting a Rip in the mixes pane) and
// the shut-down's model-file write test it first. The operations themselves
// work: the program that makes the shipped data calls them directly.
//
// Concurrency: main task, never while matching runs. The assignment command
// holds the document lock around training; the self-test and the retraining
// take no lock.

#include <cstddef>
#include <cstdint>

#include "document/harmonic_record.h"
#include "notes/instrument_models.h"

// The training switch.
inline constexpr bool kTimbreTrainingEnabled = false;

// Capacity of the training undo buffer.
inline constexpr int32_t kTrainingUndoSteps = 2048;

// Capacities of a tool's private training tables.
inline constexpr size_t kPrivateTimbreGroups = 128;
inline constexpr size_t kPrivateTimbreDescriptions = 1024;

// The table counts before one training step.
struct TrainingUndoStep {
  uint32_t groupCount = 0;
  uint32_t descriptionCount = 0;
};

// Empty tables with the private capacities.
TimbreStore PrivateTimbreStore();

// Teaches a note (its first candidate names the instrument) at a teaching
// level 1..5 (0: taught without keeping a model note) into the store (null:
// the global tables, after pushing a training undo step). Windows of 0.05 s,
// halved down to 0.02 s until one succeeds, are cut from a working copy of
// the note; a window that the store already knows (similarity 0.93 or more)
// adds nothing, the others become descriptions of one new group named after
// the current track and startTime. A group of the same note number, start
// time and track name is only given the instrument and level again. Full
// tables end the call with a message, keeping what was added. Nothing
// without a current track.
void AddTimbreDescription(HarmonicRecord& note, int32_t level, TimbreStore* store, float startTime);

// Records the store's counts (null: the global tables) as a new undo step;
// with the buffer full, shows "Instrument training undo buffer full. Please
// save and restart Sonabelle." and records nothing.
void PushTrainingUndo(const TimbreStore* store);

// Takes back the last step on the store (null: the global tables): the
// groups and descriptions added since are freed, matching runs again and
// the cached note images are dropped. Beeps when no step is stored.
void UndoTraining(TimbreStore* store);

// The steps stored; forgets them all.
int32_t TrainingUndoStepCount();
void ClearTrainingUndo();

// The global groups taught as the instrument; when noteNumber is not 0 only
// those of that note number; when level is not 0 only those of that level.
uint32_t CountTimbreGroups(uint16_t instrument, uint8_t noteNumber, uint8_t level);

// Scores every taught note that kept its model note against the others and
// writes how well each instrument is recognised to "InstSelfTest.txt" in the
// shared folder. Instruments without a model row are named by their
// catalogue name.
void RunInstrumentSelfTest();

// Teaches every group's model note again (levels 5 down to 1, at each level
// the voices last), then runs the self-test. Groups without a model note
// (those read from the model file) are kept as they are, before the
// retaught ones.
void RetrainFromModelNotes();

// The shut-down's write of the training data: with the training switch on,
// the model file "idat_training" and then "idat" in the shared folder;
// nothing while it is off.
void WriteInstrumentModels();
