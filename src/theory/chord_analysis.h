#pragma once
// The chord analysis: fills the chord table from the current track's notes.
// It gathers notes that sound together into chord slots, lets the tables
// recognise their chords, gives unrecognised slots a neighbour's chord,
// places every chord among its neighbours and in the key around it, marks
// chords that do not fit the key and stretches that follow known
// progressions. The melodic lines (melodic_lines.h) then compete with the
// chords for the same notes.
//
// Nothing in the program runs the analysis; AnalyzeChordsAndLines is its
// one entry and states the order of the steps.
//
// Notes take part when their instrument is enabled; their times are the
// first time pair of the record and their "count" is the unsigned field
// after the pitch (0: the note has none and is skipped where a count is
// asked for).
//
// Concurrency: the caller holds the document; whoever changes the tables
// holds NoteImageLock (AnalyzeChordsAndLines takes it).

#include <cstdint>
#include <span>
#include <vector>

#include "theory/chord_tables.h"

using ChordContext = std::span<ChordContextLink, kChordContextLinkCount>;
using ConstChordContext = std::span<const ChordContextLink, kChordContextLinkCount>;

// The chord slot indices by slot start, ascending.
std::vector<int32_t> ChordSlotsByStart();

// The current track's note indices by duration, longest first.
std::vector<uint32_t> NotesByDuration();

// Appends the chord slots of the notes, taking seeds in the given order:
// first windows over every note of at least 0.2 s that gather the notes
// sounding with it (slots of 3 or 4 pitch classes kept), then one slot over
// each note left, with the notes that overlap it.
void BuildChordSlots(std::span<const uint32_t> noteOrder);

// Gives each unrecognised slot of more than 3 pitch classes the chord of a
// recognised neighbour in the order (the following one first) when its
// other pitch classes read as passing tones of that chord.
void FillChordsFromNeighbours(std::span<const int32_t> slotOrder);

// Fills the 9 context links and the centre of the slot at order[position]:
// the neighbouring slots with other chords, in time order, within 15 s.
void BuildChordContext(std::span<const int32_t> slotOrder, int32_t position);

// The tonic of the key over the slot's span widened by 15 s on both sides;
// keyMode is 1 for major, 0 for minor.
uint8_t KeyAroundChordSlot(int32_t slot, uint8_t& keyMode);

struct KeyMisfits {
  int32_t major = 0;  // linked chords that do not fit the major key
  int32_t minor = 0;
  bool centreMajor = false;  // the centre link is among them
  bool centreMinor = false;
};

// Stores in every link with a root the interval of its root above the
// tonic and counts the linked chords that do not fit the major and the
// minor key of that tonic.
KeyMisfits CountKeyMisfits(ChordContext links, int32_t centre, uint8_t tonic);

// Sets the slot's role flags that follow from its key mode and kind.
void SetChordRoleFlags(int32_t slot);

// Whether the link intervals from a start at most the centre and at least
// centre - n + 1 follow the n given intervals, every link with a root and a
// chord inside the key; the first match gives [start, end).
bool FindIntervalSequence(ConstChordContext links, int32_t centre, int32_t& start, int32_t& end,
                          std::span<const uint8_t> intervals);

// Looks for a known progression around the slot; sets the progression flags
// of a match and clears every link outside the matched stretch (all of them
// without a match).
void MatchProgressions(int32_t slot);

// For each recognised slot in start order: its context, key, key misfits
// and role flags; then the progressions of those whose centre has an
// interval.
void AnalyzeChordSlots(std::span<const int32_t> slotOrder);

// The root that the context's chords (diminished and augmented ones left
// out) centre on: preferably one with chords a fourth and a fifth away,
// else one with either; -1 when none or when two such roots have equal
// support.
int32_t ChooseContextRoot(ConstChordContext links);

// The whole analysis over the current track's notes, under NoteImageLock:
// clears both tables, builds and recognises the chord slots, fills them
// from neighbours, analyses them, then builds, classifies and reconciles
// the melodic lines.
void AnalyzeChordsAndLines();
