#pragma once
// Phase rebuilding and frame resampling of notes. Every layer of a harmonic
// carries a packed pair of phase angles per frame that playback continues
// from; edits that change frequencies or frames leave them inconsistent and
// mark the record stale (kHarmonicPhasesStale). A rebuild makes each layer's
// two angles advance by 2 pi x frequency x seconds per frame from frame to
// frame, optionally from start angles that best fit the phases the analysis
// measured near the start of the note. Notes that the user stretched by
// dragging are resampled here to a whole multiple of their frames.
//
// A track argument below 0 means the current track. Percussion records are
// never touched. Callers hold the DocumentLock (the Rip and undo readers,
// editing); rendering rebuilds its own working copies.

#include <cstdint>

struct HarmonicRecord;
struct NoteRecord;

// Rewrites every layer's phase pairs over all frames and clears the stale
// bit; nothing for no record, a percussion record or no such track. With
// fitStart the start angles are chosen from the stored phases of a window
// near the start (records of at least 2 frames); otherwise both start at 0.
void RebuildHarmonicPhases(HarmonicRecord* record, int32_t track, bool fitStart, double secondsPerFrame);

// RebuildHarmonicPhases of a note's record at the note's own seconds per
// frame; nothing for percussion notes or without the track.
void RebuildNotePhases(NoteRecord& note, int32_t track, bool fitStart);

// RebuildNotePhases with fitStart for every note of the track.
void RebuildTrackPhases(int32_t track);

// Rebuilds, without fit, every note of the track whose record is stale.
void RebuildStalePhases(int32_t track);

// For each selected note of the current track that was stretched more than
// 1.5 times: k = its ratio rounded, its record gets k times the frames with
// every per-frame value interpolated (fundamental, reference fundamental,
// pan, amplitudes, frequencies), its unstretched length grows k times, and
// its phases are rebuilt. Clears the note images when anything changed.
void ResampleStretchedNotes();

// For every note of the track stretched more than 0.501 times (percussion
// and notes of fewer than 2 frames excepted): keeps every second frame,
// halving the frames and the unstretched length. Clears the note images when
// anything changed.
void HalveNoteFrames(int32_t track);
