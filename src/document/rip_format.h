#pragma once
// Versions of the Rip file layout and the note coding word that every Rip
// file carries in its header and passes to every note record it holds.

#include <cstdint>

// The version this program writes, and the oldest it reads. Files below
// kOldestRipFileVersion are refused; files above kRipFileVersion were
// written by a newer program.
inline constexpr int32_t kRipFileVersion = 75;
inline constexpr int32_t kOldestRipFileVersion = 40;

// The first version that stores each field or form that older files lack or
// store differently; below it the readers take the older form.
namespace rip_version {
// Track directory and track sections.
inline constexpr int32_t kEmbeddedDataMarker = 41;  // the int32 after the markers
// Before: one array, and an array count with the array values after the
// embedded blocks.
inline constexpr int32_t kNoteArrayCount = 42;
inline constexpr int32_t kSectionSpare = 44;        // the int32 after the embedded data marker
// Bar extension, phase rebuild and Rip track after loading (before: the
// owner byte names the Rip track).
inline constexpr int32_t kLoadPass = 58;
inline constexpr int32_t kDirectory = 59;           // before: no entries (info mode shows lengths of -1)
inline constexpr int32_t kUntrimmedNotes = 61;      // before: masked note parts are trimmed after loading
inline constexpr int32_t kDirectoryTagMask = 63;
inline constexpr int32_t kLoopMarkers = 64;         // markers and loop reference paths
inline constexpr int32_t kNoteGroups = 69;
// Instrument entries.
inline constexpr int32_t kNamedInstruments = 70;      // colour and name (before: entry k is built-in instrument k)
inline constexpr int32_t kDisabledInstruments = 71;   // before: entries whose state bit 0 is set are dropped
inline constexpr int32_t kWordInstrumentMark = 72;    // before: a byte b standing for 2560 ln(b / 255)
inline constexpr int32_t kInstrumentSize = 73;        // size and flags (before: 6 and 0)
inline constexpr int32_t kInstrumentIndex = 75;       // the catalogue index after the name
// Trailer.
inline constexpr int32_t kTrailerLines = 45;       // the three empty lines
inline constexpr int32_t kTrailerSkipLength = 49;
inline constexpr int32_t kTrailerEndBytes = 50;
// Note records.
inline constexpr int32_t kSegmentAttachments = 41;   // a segment's block, records and last byte
inline constexpr int32_t kInt32SegmentRecords = 43;  // before: four int16 per record
inline constexpr int32_t kFullSegmentRecords = 51;   // seven int32 per record (before: four)
inline constexpr int32_t kNoteFlags = 52;            // before: one skipped byte, the flags 0
inline constexpr int32_t kFloatPitch = 67;           // before: a byte and three spare bytes
inline constexpr int32_t kAnalysisNoteId = 68;       // the note id of a full-mode analysis
inline constexpr int32_t kGroupId = 69;
// Harmonic record blocks.
// A frequency form (before: one discarded float per harmonic, and the
// frequencies are computed from the fundamental).
inline constexpr int32_t kHarmonicFrequencies = 53;
inline constexpr int32_t kPhasePairs = 57;           // before: one angle per frame and layer
// The fundamental form; phase and frequency form 2 (before: read as 1).
inline constexpr int32_t kSingleValueForms = 58;
inline constexpr int32_t kAllFrequencyLayers = 60;   // before: frequencies of the first layer only
inline constexpr int32_t kLayerCountList = 61;       // before: a common layer count and a cap byte per harmonic
inline constexpr int32_t kEarlyFlagWord = 62;        // before: the flag word follows the candidates
inline constexpr int32_t kWordPan = 66;              // before: one byte per frame
// Before: a divisor of the original fundamental after the source tag.
inline constexpr int32_t kNoPitchDivisor = 74;

// Versions 54 and 55 follow a harmonic's frequencies with a byte that, when
// not 0, announces one skipped byte per stored frame.
inline constexpr bool HasFrequencyTrailer(int32_t version) { return version == 54 || version == 55; }
}  // namespace rip_version

// The word that selects the optional parts and codings of the note data.
using NoteCodingFlags = uint32_t;

inline constexpr NoteCodingFlags kCodingFloatSteps = 0x1;            // float sequences use the anchor-step coding
inline constexpr NoteCodingFlags kCodingNoOriginalFundamental = 0x2;  // the original fundamental is not stored
inline constexpr NoteCodingFlags kCodingNoFramePairs = 0x4;           // no per-frame value pairs after the layers
inline constexpr NoteCodingFlags kCodingAmplitudeSteps = 0x8;         // amplitude layers use the 8-bit step coding
inline constexpr NoteCodingFlags kCodingBytePhases = 0x10;            // phases of old files are one byte each
inline constexpr NoteCodingFlags kCodingNoObsoleteBlock = 0x20;       // no obsolete block after the note id
inline constexpr NoteCodingFlags kCodingNoMultipleSpare = 0x40;       // no spare byte before each multiple
inline constexpr NoteCodingFlags kCodingNoSketchAudio = 0x80;         // old embedded audio lacks its "sk" block
inline constexpr NoteCodingFlags kCodingByteEmbeddedAudio = 0x100;    // old embedded audio is 8-bit
inline constexpr NoteCodingFlags kCodingPanRepeats = 0x200;           // pan values use the repeat coding

// The word written into every file: raw floats and amplitudes, the original
// fundamental, no pairs, spares or obsolete blocks, repeat-coded pan.
inline constexpr NoteCodingFlags kNoteCodingFlagsWritten =
    kCodingNoFramePairs | kCodingNoObsoleteBlock | kCodingNoMultipleSpare | kCodingNoSketchAudio | kCodingPanRepeats;
static_assert(kNoteCodingFlagsWritten == 740);
