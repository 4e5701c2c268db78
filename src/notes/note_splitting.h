#pragma once
// Splits freshly analysed notes where they hold a step to another stable
// pitch or a new attack: a note built from one chain of partials can carry
// both. Each split goes through SplitNote, so the parts keep their times,
// frames, references and groups in step.
#include <cstdint>
#include <functional>

// How far (cents) a note may lie from the place of another note's harmonic
// and still be that harmonic: nearer it than the next semitone.
inline constexpr double kHarmonicPlaceCents = 50.0;

// Splits note noteIndex of the track at a time; true when it was split.
using NoteSplitter = std::function<bool(int32_t track, int32_t noteIndex, float time)>;

// Examines every harmonic note of the current track in index order (parts
// that a split adds are examined when the scan reaches them): at most one
// split at a pitch step, then splits at level onsets. Takes the
// DocumentLock and then the NoteImageLock; finally sorts the notes, releases
// the locks in reverse and clears the note-image cache.
void SplitNotesAtStepsAndOnsets();

// The same for one note of a track, splitting through splitter; a refused
// split moves on to the next window length. Callers hold the locks. Answers
// the number of splits that succeeded.
int32_t SplitNoteAtStepsAndOnsets(int32_t track, int32_t noteIndex, const NoteSplitter& splitter);
