#pragma once
// The melodic-line analysis: links notes that follow one another into
// lines (the harmony groups of chord_tables.h), classifies the lines by
// their steps, cuts them at their turning points and lets lines and chords
// compete for the same notes. Part of the analysis that
// AnalyzeChordsAndLines (chord_analysis.h) runs.
//
// Concurrency: as for chord_analysis.h.

#include <cstdint>
#include <vector>

#include "theory/analysis_notes.h"

struct HarmonyGroup;

// The links of one run: each note's predecessor and successor (-1 none)
// and its working marks.
struct MelodicLinks {
  std::vector<int32_t> predecessor;
  std::vector<int32_t> successor;
  AnalysisMarks marks;
};

// Whether the note's predecessor or, failing that, its successor lies min
// to max semitones (rounded) away and carries one of the required marks (0:
// none needed). A neighbour at the note's own pitch is looked through to
// the next link in the same direction, at most twice.
bool LinkStepTest(const MelodicLinks& links, const std::vector<AnalysisNote>& notes, uint32_t note, int32_t min,
                  int32_t max, uint8_t requiredMark);

// Appends the lines of the current track's notes: each note is linked to
// the note that best follows it within 1 s and 9 semitones, the notes whose
// links step by up to 9 semitones are marked, and the marked runs of links
// become groups (kept when valid).
void BuildHarmonyGroups();

// At least 5 notes, at least 4 of them at a rounded pitch other than the
// first note's, and at least 3 pitch classes.
bool ValidateHarmonyGroup(const HarmonyGroup& group);

// Classifies the group: rejected when not valid; else its kind and flags
// from its steps and range. In split mode a falling turn or a long rising
// run cuts the group: a cut before a later start returns 1 (the group is to
// be classified again); a turn from the first member is cut after it and
// marked with its pivot. Returns 0 otherwise.
int32_t ClassifyHarmonyGroup(int32_t group, bool split);

// Inserts a copy of the group after it; the group keeps its first `at`
// members and the copy the rest. Each part's span is that of its members.
void SplitHarmonyGroup(int32_t group, int32_t at);

// Classifies every group in split mode, each cut group again.
void ClassifyAllHarmonyGroups();

// Lets lines and recognised chords compete for the notes they share: a weak
// line gives way (it is cut before the shared note, which it drops), a
// strong line takes the notes from the chords (their kind becomes 0).
void ReconcileGroupsWithChords();
