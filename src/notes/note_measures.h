#pragma once
// A note's single pitch, level and stereo position, measured from its
// HarmonicRecord, and the re-check of recent notes' tuning.
//
// The pitch measure ignores ornaments: it works on a working copy in which
// fast trills and pitch scoops are flattened (and marked), leaves out the
// first and last 0.1 s, and averages the remaining frames in two passes, the
// second keeping only frames within a semitone of the first result.
//
// Frame arguments are absolute frames of the record; -1 for a first or end
// frame means the record's own. Times in frames use the current Rip's
// seconds per frame. Everything here is reentrant; callers hold the locks
// that guard the record (the DocumentLock, or note building's locks).

#include <cstdint>
#include <memory>
#include <vector>

struct HarmonicRecord;

// A record without arrays that has the frames, harmonic and layer counts,
// flags and inharmonicity of `record`: the start of a working record that
// reads the values it does not change in place. Throws std::bad_alloc.
std::unique_ptr<HarmonicRecord> RecordShapedLike(const HarmonicRecord& record);

// Bits of the per-frame marks that the flattening leaves.
inline constexpr uint8_t kMarkFlattenedExcursion = 0x01;
inline constexpr uint8_t kMarkLongExcursion = 0x02;
inline constexpr uint8_t kMarkFlattenedTrill = 0x04;

// The pitch of the note in Hz, visiting every `step`-th frame of the range;
// useReference measures the reference fundamental instead of the current
// one. 0 for no record; 440 when no frame counts.
float MeasureNotePitch(const HarmonicRecord* record, int32_t step, int32_t firstFrame, int32_t endFrame,
                       bool useReference);

// The largest level near the start of the range (the first 2/3 of it, at
// most 0.5 s) of the note, as its clipboard copy holds it: of the harmonics
// whose byte in harmonicMask (48 bytes) is not 0, or of all harmonics
// without a mask. 0 for no record.
float MeasureNoteLevel(const HarmonicRecord* record, int32_t firstFrame, int32_t endFrame,
                       const uint8_t* harmonicMask);

// The level-weighted mean pan of the range, rounded half away from zero;
// 0 for no record, no harmonics or no level.
int16_t MeanNotePan(const HarmonicRecord* record, int32_t firstFrame, int32_t endFrame);

// Flattens trills on a working copy: an oscillation of at least three
// half-cycles of at most 0.2 s each, whose extremes differ by at least about
// half a semitone (x / 34.634308), gets each half-cycle's frames set to its
// mean less a third of its swing (3.5), harmonics moved, and marked
// kMarkFlattenedTrill. frameMarks holds one byte per frame of the copy
// (grown when shorter).
void FlattenPitchTrills(HarmonicRecord& copy, std::vector<uint8_t>& frameMarks, int32_t step);

// Flattens scoops and falls on a working copy: scanning backwards, a steep
// run of frames that moves away from a settled stretch of more than 0.1 s by
// at least two semitones gets the settled pitch, harmonics moved, and the
// mark kMarkFlattenedExcursion (with kMarkLongExcursion beyond 0.2 s).
void FlattenPitchExcursions(HarmonicRecord& copy, std::vector<uint8_t>& frameMarks, int32_t step);

// frames x the current Rip's seconds per frame.
double FrameSpanSeconds(int32_t frames);

// On the current track, when its tuning re-check flag (0x10) is set: when
// most sampled notes from the last one down to firstNote lie off the
// equal-tempered grid, moves the cached note numbers of the notes that lie
// against the common direction by one. Without a note index (note < 0) the
// notes of the last 20 s are sampled and changed; with one, all notes down
// to firstNote are sampled and only that note can change.
void RecheckNotesTuning(int32_t firstNote, int32_t note);

// The sum of one layer's amplitudes over every harmonic that has it, over
// frames max(firstFrame, first) up to (not including) min(endFrame, end - 1)
// in steps. 0 for no record or a step of 0.
float LayerLevelOverRange(const HarmonicRecord* record, int32_t firstFrame, int32_t endFrame, int32_t step,
                          int32_t layer);

// The sum of a frame's amplitudes over all harmonics and all layers
// (layerLimit -1) or the layers up to layerLimit, each weighted by the
// equal-loudness table at its level and frequency.
float PerceivedNoteLevel(const HarmonicRecord* record, int32_t frame, int32_t layerLimit);

// An amplitude weighted by the equal-loudness factor of its level (whole
// decibels, -90 .. 0) at its frequency (20 .. 14999 Hz).
float LoudnessWeightedAmplitude(float amplitude, float frequency);
