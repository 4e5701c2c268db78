#pragma once
// Slice mixing: the one engine behind the script operations that put the
// slices (frames) of one note into a slice range of another note or of the
// same note (mix_in, move_to and copy_to of slice ranges, slices and
// harmonics). It walks the destination slices, maps each to a source slice
// by time, lets an optional script effect change the source slice, mixes
// levels, layers, frequencies, fundamental, formant pitch and pan by the
// source's share of the summed level, optionally transposes and fades,
// hands removed level to a remove-to note and rebuilds the phases of the
// range. It reads what the destination sounded like before from a copy;
// inside the note edit scope of the destination it reads the scope's
// snapshot and builds in the scope's mix copy.
//
// A mix that does not end with kMixDone (or kMixEmptyRange, or
// kMixTooManyLayers, which are treated as done) leaves every record as it
// was: the destination, the source, the remove-to note and the scope's mix
// copy.
//
// Main task, inside a script's document access (the DocumentLock and the
// interpreter lock held).

#include <cstdint>

// Components of a mix besides the slice components of
// editing/slice_values.h (kSliceHarmonics .. kSlicePanning).
inline constexpr uint8_t kMixSubtract = 0x20;     // take the source away instead of adding it
inline constexpr uint8_t kMixPitchWeight = 0x40;  // weight each slice by the pitch distance

// Results of MixNoteSlices.
inline constexpr int32_t kMixDone = 0;
inline constexpr int32_t kMixNoSlices = -1;       // no destination track, note or record
inline constexpr int32_t kMixEmptyRange = -2;     // nothing to do
inline constexpr int32_t kMixStretch = -3;        // stretching is not supported
inline constexpr int32_t kMixNoteKinds = -4;      // one note percussion, the other harmonic
inline constexpr int32_t kMixNoMemory = -5;       // a record could not be reshaped or copied
inline constexpr int32_t kMixTooManyLayers = -6;  // a harmonic would need more than 254 layers
inline constexpr int32_t kMixEffectFailed = -7;   // the effect failed; a script exception is set
inline constexpr int32_t kMixRemoveTarget = -8;   // the remove-to note could not be prepared

// The script error of an effect that changed the notes being mixed.
inline constexpr const char* kEffectChangedNotesMessage = "effect function changed the notes being mixed";

// Mixes slices sourceFirst .. sourceEnd - 1 of the source note into slices
// destinationFirst .. destinationEnd - 1 of the destination note (tracks -1:
// the current one; a negative source or remove-to note: none). Slices are
// frame indices of the records, end slices exclusive, and every range is
// limited to its record's frames. thisVolume (applied to the destination)
// and volume (to the source) are in dB, 0 meaning unity; fades are seconds,
// transposeBy semitones. A mask holds one byte per harmonic (not 0: taking
// part; null: all). components: kSlice... and kMix... bits. stretch is not
// supported (kMixStretch when not 0). effect and effectContext are the
// script objects handed to editing::scriptingHooks().CallSliceEffect for
// each source slice. Level the mix removes from the destination goes to the
// remove-to note (within its frames, and only for harmonics its mask
// selects). An effect that deletes or reshapes the notes being mixed ends
// the mix with kMixEffectFailed and the script RuntimeError
// kEffectChangedNotesMessage.
int32_t MixNoteSlices(int32_t destinationTrack, int32_t destinationNote, int32_t destinationFirst,
                      int32_t destinationEnd, const uint8_t* destinationMask, int32_t sourceTrack, float thisVolume,
                      float volume, float fadeIn, float fadeOut, float transposeBy, int32_t sourceNote,
                      int32_t sourceFirst, int32_t sourceEnd, const uint8_t* sourceMask, uint8_t components,
                      int32_t stretch, void* effect, void* effectContext, int32_t removeTrack, int32_t removeNote,
                      int32_t removeFirst, int32_t removeEnd, const uint8_t* removeMask);
