#pragma once
// Passes over every note of the current Rip. RefreshAllNotes tidies the
// notes of a freshly analysed wave (the wave-data task and the Ripper's rip
// task run it after reading); the time-ordered index serves the note
// renderer. Beside them: passes that split notes at pitch jumps and at
// re-attacks and join notes across near-equal pitches, and scores that
// compare note times, which no command runs.
//
// Every pass skips percussion notes and notes without a HarmonicRecord. A
// window of d seconds is max(1, trunc(d / spf + 0.5)) frames of the current
// Rip's seconds per frame. Pitches are note numbers against 440 Hz of the
// per-frame fundamental; a frame's level is the sum of its amplitudes over
// every harmonic and layer.

#include <atomic>
#include <cstdint>
#include <vector>

struct NoteRecord;

// Whether RefreshAllNotes trims the notes' tails: off by default; the main
// application leaves it off, the Ripper sets it per rip.
extern std::atomic<uint8_t> NoteTailTrimming;

// Tidies the current Rip's notes under the DocumentLock, then the
// NoteImageLock: bar lines extended over the notes, notes split at pitch
// steps and onsets, masked parts trimmed, pitch curves reset, every note's
// row values refreshed and its masking mark cleared, tails trimmed when
// NoteTailTrimming is on, masking amounts computed again; the note-image
// cache is cleared before the DocumentLock is released. True, also for a Rip
// without notes; false at once, changing nothing, when the Ripper reports
// its rip abandoned (notes::ripperHooks).
bool RefreshAllNotes();

// The indices of the track's notes (note array 0) ordered by current start,
// then current end; equal notes keep index order. Empty for a track that
// does not exist.
std::vector<uint32_t> SortNoteIndicesByTime(int32_t track);

// Cuts the note's faint tail: after the peak level of its early frames
// (from min(N/2, W) frames on, over at most W frames; W the 0.05 s window)
// the sound ends at the last frame at most 5 dB below that peak; the frames
// after it go, never the first max(early frames, the smoothing length at the
// note's first pitch). The current and original ends become current start +
// frames x spf x the note's stretch ratio before the cut. Nothing for a note
// without a record. The caller holds the DocumentLock.
void TrimNoteTail(NoteRecord& note);
// TrimNoteTail on every harmonic note of the current Rip, then the notes
// sorted and the note-image cache cleared; under the DocumentLock and the
// NoteImageLock (RefreshAllNotes already holds both).
void TrimAllNoteTails();

// Passes that no command runs. Each takes the DocumentLock then the
// NoteImageLock, walks the notes of the current Rip in index order (the
// parts a split adds are visited too), sorts the notes, and clears the
// note-image cache before releasing the DocumentLock.
//
// Splits a note of at least 2W frames (W the 0.05 s window) at the first
// frame, from W after its start to W before its end, whose pitch lies 0.9
// semitone or more from the frame before; one split per note.
void SplitNotesAtPitchJumps();
// Splits a note at the first frame, from W after its start to W before its
// end (W the 0.075 s window), where the mean level of the W frames from it
// exceeds the peak of the W frames before it by more than 5 dB; one split
// per note.
void SplitNotesAtReattacks();
// Merges into each note the later note that starts within 0.001 s of its
// end, at most 6 dB louder at its start than the note at its end, whose
// start pitch lies nearest the note's end pitch, when that is less than 0.9
// semitone away; the note is then examined again.
void JoinNearPitchNotes();

// How well note times match: close and near counts and the summed distance
// in seconds.
struct NoteMatchScore {
  uint32_t close = 0;
  uint32_t near = 0;
  float totalDistance = 0.0f;
};

// The times of an item of the notation transcription.
struct TranscriptionItem {
  float start = 0.0f;
  float end = 0.0f;
};

// Two distance thresholds in seconds, close below the first, near below the
// second.
struct MatchThresholds {
  float close = 0.0f;
  float near = 0.0f;
};

// Adds to score the distances between the note's first time pair and the
// item's times: each distance below thresholds.close counts as close and
// near, one below thresholds.near as near; the end distance is weighted 0.25
// first. The total grows by both (weighted) distances. Nothing for a note
// that does not exist.
void ScoreNoteTimes(NoteMatchScore& score, int32_t track, const MatchThresholds& thresholds,
                    const TranscriptionItem& item, uint32_t note);
// The same for the first time pairs of two notes, both distances unweighted.
void ScoreNotePairTimes(NoteMatchScore& score, int32_t track, const MatchThresholds& thresholds, uint32_t noteA,
                        uint32_t noteB);
// a beats b with more close matches, or as many and more near ones, or as
// many of both and a smaller total distance.
bool IsBetterNoteMatch(const NoteMatchScore& a, const NoteMatchScore& b);
