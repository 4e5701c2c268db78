#pragma once
// Instrument matching: which instrument played each note of the current Rip.
//
// Worker tasks score every note against the timbre training data
// (ComputeNoteTimbre), which leaves up to eight scored candidates in each
// note, best first; the note's instrument is its first candidate. Matching
// then merges twin types, prunes the Rip's instrument list to the
// instruments that carry a real share of the music, revises uncertain notes
// from their neighbours and runs a majority check over nearby notes. The
// result does not depend on how many workers ran: each note is scored by the
// one worker that takes it, which writes only that note's candidates, and
// the later steps read the notes as they stood before the step and write a
// copy back at its end.
//
// A note is "clear" when its best score is at least 0.9 and more than 0.15
// above its second; the neighbour steps leave clear notes alone.
//
// Concurrency: matching runs on the wave-data task or the Ripper's rip task
// and takes no lock of its own; the caller keeps the notes from changing
// shape. The workers read the training tables and add to the groups'
// matchScore.

#include <cstdint>
#include <vector>

#include "document/harmonic_record.h"

// The most matching workers that run at once, and the fewest notes each gets.
inline constexpr int32_t kTimbreWorkerSlots = 16;
inline constexpr int32_t kNotesPerTimbreWorker = 16;

// The notes one matching worker scores: [firstNote, endNote) of the current
// track, and the worker slot it clears when it ends.
struct TimbreWorkRange {
  int32_t firstNote = 0;
  int32_t endNote = 0;
  int32_t reserved = 0;  // always 0
  int32_t slot = 0;
};

// The whole match of the current Rip. With addBuiltinsAndPrune the 30
// built-in instruments are added to the track first, the notes are scored
// twice and the track's list is pruned after the first scoring; with
// reviseByNeighbours the neighbour revision and the majority check follow.
// Ends by dropping the cached note images and sending the notes-changed
// notification (not when reviseByNeighbours is clear). Returns when done.
void MatchTrackInstruments(bool addBuiltinsAndPrune, bool reviseByNeighbours);

// The training commands' match: shows a progress message, lets matching keep
// up to 1024 pitched instruments, clears every candidate, matches with both
// arguments set to flag and clears the track's instrument marks.
void WVFingerprintInstruments(bool flag);

// --- The steps, in the order matching runs them -----------------------------------

// The worker ranges for n notes with the given physical processor count:
// min(2 x processors, 16, n / 16) workers and at least 1, consecutive ranges
// of about n / count notes; an empty range is left out (none for 0 notes).
std::vector<TimbreWorkRange> PlanTimbreWorkRanges(int32_t noteCount, int32_t physicalProcessors);

// A matching worker's entry (argument: its TimbreWorkRange): takes the notes
// of its range one at a time, then those the other planned workers have not
// taken yet; for each note taken that has harmonic data, clears its
// candidates and scores it when its instrument is enabled. Then clears its
// worker slot.
void TimbreWorkerTask(void* range);

// Scores every note of the current track on the workers the physical
// processor count allows (PhysicalProcessorCount) and waits for them,
// redrawing the note images every 2 s. A worker that cannot be started has
// its notes scored on the calling task.
void ScoreTrackNotes();

// Merges the twin types (TwinInstrument) in each pitched note's candidates:
// a candidate takes its twin's number when the twin holds the larger score
// total over the track, and a later candidate of the twin goes.
void MergeTwinCandidates();

// Prunes the current track's instrument list by the notes' first candidates:
// at most maxPitched pitched instruments (1 when the option is below 9) keep
// their summed note levels, then every instrument below 5 % of the total, and
// every listed instrument without a model row, is removed; instrument 0 and
// unpitched types are never removed for their share.
void PruneTrackInstruments(uint16_t maxNotesOption);

// One neighbour-revision sub-pass (mode 0: neighbours vote with their clear
// candidates; mode 1: with their first candidate only) over every pitched,
// unclear note.
void ReviseCandidatesByNeighbours(int32_t mode);

// Swaps an uncertain note's first candidate for another of its candidates
// that nearby notes of similar pitch hold as their instrument at least three
// times as long, when at most two of them share its own.
void RunMajorityCheck();

// Best score at least 0.9 and more than 0.15 above the second.
bool AreCandidatesClear(const InstrumentCandidate* candidates);
