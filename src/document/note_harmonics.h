#pragma once
// Reading and changing one note's analysed content from outside the
// analysis: single levels and frequencies of harmonic layers, the pitch at a
// frame, pan gains, the marks of a track's instrument list, and the working
// copy of a note that rendering, note images, timbre matching, the clipboard
// and the harmonic editor use (WVPrepareNoteCopy).
//
// Frames are absolute frames of the record (firstFrame .. endFrame - 1).
// Harmonic k is the harmonic index (harmonic number - 1). A percussion
// record keeps one fundamental and one frequency per layer for all frames,
// so its frequency reads and writes always use its first frame. A missing
// value array (a record without frequencies or phases, an empty
// fundamental) reads as 0 and is never written.
//
// Everything here is reentrant: results go into the caller's record or are
// returned. Callers hold the locks that guard the record (the DocumentLock
// for track notes, note building's locks on the workers); rendering works on
// its own working copies.

#include <cstdint>
#include <memory>

#include "document/harmonic_record.h"

// The level of layer j of harmonic k at a frame clamped into the record;
// layer -1 sums all the harmonic's layers. 0 for no record, no frames, or
// a harmonic or layer out of range.
float WVGetHarmonicLevel(const HarmonicRecord* record, uint32_t k, int32_t frame, int32_t j);

// The frequency of harmonic k at a frame clamped into the record. Layer
// j < 0 of a harmonic with a multiple m > 0 gives m x the fundamental x
// (c (m^2 - 1) + 1) when the inharmonicity c > 0; otherwise the stored
// frequency of layer j (j < 0: layer 0), 0 beyond the layer count. 0 for no
// record, no frames or k out of range.
float WVGetHarmonicFrequency(const HarmonicRecord* record, uint32_t k, int32_t frame, int32_t j);

// Stores a frequency at a frame inside the record. Layer j < 0 of a harmonic
// with a multiple m > 0 sets the fundamental (value / m unless k is 0);
// otherwise layer j (j < 0: layer 0) below the layer count gets the value.
// Returns what was stored (the value itself when nothing was).
float WVSetHarmonicFrequency(HarmonicRecord* record, uint32_t k, int32_t frame, int32_t j, float value);

// Sets the fundamental at a frame inside the record. With moveHarmonics and
// both the old and the new fundamental above 0, every non-zero layer
// frequency at that frame moves by the same ratio.
void WVSetNotePitchAtFrame(HarmonicRecord* record, int32_t frame, bool moveHarmonics, float frequency);

// The current fundamental at a frame clamped into the record (the single
// value of a percussion record); 0 for no record or no frames.
float NoteFrequencyAtFrame(const HarmonicRecord* record, int32_t frame);

// Stores trunc(value + 0.5) limited to 0 .. 65535 as the amplitude of layer
// `layer` of harmonic `harmonic` at a frame; nothing for indices or a frame
// outside the record.
void WVSetNoteAmplitude(HarmonicRecord* record, int32_t harmonic, int32_t frame, int32_t layer, float value);

// Channel gains of a pan (-32767 left .. 32767 right): with one channel
// gains[0] = 1 (gains[1] untouched); otherwise right = (pan + 32767) x 2 /
// 65534 and left = 2 - right. Returns gains[0].
float PanToGains(float gains[2], int16_t pan, int32_t channels);

// Sets the mark of every instrument of the track's list (-1 the current
// track) to 0 and marks the track modified; nothing for no track.
void WVClearInstrumentMarks(int32_t track);

// The modes of WVPrepareNoteCopy.
inline constexpr int32_t kCopyForRendering = 0;
inline constexpr int32_t kCopyForNoteImage = 1;
inline constexpr int32_t kCopyForTimbre = 3;
inline constexpr int32_t kCopyForClipboard = 4;
inline constexpr int32_t kCopyForRipCutImage = 5;
inline constexpr int32_t kCopyForHarmonicEditor = 7;

// The view mode in which the harmonic editor is open.
inline constexpr int32_t kHarmonicEditViewMode = 512;

// The adjustment type that bends pitches into a pitch-class mask.
inline constexpr int32_t kScaleSnapAdjustment = 9;

// Makes the working copy of a note in `copy`: silences what cannot be
// rendered (mode 0), renders the adjustment list (modes other than 3 and
// 4, after adding a scale snap for a non-zero pitch-class mask), applies the
// record's interval doubling when intervalOn (never for percussion),
// re-spreads the harmonics after pitch edits (mode 0 with a note index,
// not in place) and follows the inharmonicity, and applies the harmonic
// editor's mask and the transfer preview (modes other than 7).
// secondsPerFrame and referenceSecondsPerFrame go to the adjustment
// renderer, changed is set to 1 when it recomputed phases. In place, the
// source itself is worked on and `copy` receives the untouched duplicate.
// False, with `copy` unchanged, when no duplicate could be made.
bool WVPrepareNoteCopy(HarmonicRecord* source, std::unique_ptr<HarmonicRecord>& copy, int32_t mode,
                       float secondsPerFrame, float referenceSecondsPerFrame, bool inPlace, bool intervalOn,
                       int32_t noteIndex, uint8_t* changed, uint16_t pitchClassMask);

// WVPrepareNoteCopy in its three steps, so that the duplicate, most of the
// time taken, can be made on another thread. Deciding the work reads the
// editing state (formant shifts, the transfer amount) and belongs where that
// state may be read; the duplicate reads only the source. The finish works
// on the record through the editing renderers: outside mode 0 and without a
// pitch-class mask they read only the records and the track store.
struct NoteCopyWork {
  int32_t mode = kCopyForRendering;
  bool interval = false;        // the record's interval doubling is applied
  bool respread = false;        // the harmonics are re-spread after pitch edits
  float transferAmount = 0.0f;  // the transfer preview's amount when it was decided
};
NoteCopyWork WorkOfNoteCopy(const HarmonicRecord& source, int32_t mode, bool inPlace, bool intervalOn,
                           int32_t noteIndex);
// The duplicate to work on, widened to 48 harmonics for an interval or a
// re-spread; none when memory runs out.
std::unique_ptr<HarmonicRecord> DuplicateForNoteCopy(const HarmonicRecord& source, const NoteCopyWork& work);
// Works on `record`: the duplicate, or in place the source itself.
void FinishNoteCopy(HarmonicRecord* source, HarmonicRecord& record, const NoteCopyWork& work, float secondsPerFrame,
                    float referenceSecondsPerFrame, uint8_t* changed, uint16_t pitchClassMask);
