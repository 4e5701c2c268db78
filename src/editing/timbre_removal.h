#pragma once
// Timbre removal: the engine behind the script method remove_timbre. It
// takes a sample of a sound (a slice range of a source note), learns the
// shapes of the sample's harmonic loudness, finds for every slice of a
// destination range the shape that fits under it best and lowers the
// destination's harmonics by that much; with removeOther it keeps only what
// fits the sample instead. Amplitude it takes away can be handed to a
// remove-to note.
//
// The work is done on the loudness scale: a harmonic's loudness is its
// summed layer amplitude to the power log10 4, turned back into amplitude
// with the inverse power.
//
// A removal that does not end with kTimbreDone (kTimbreEmptyRange is
// treated as done) changes no record.
//
// Main task, inside a script's document access (the DocumentLock held).

#include <cstddef>
#include <cstdint>
#include <vector>

struct HarmonicRecord;

// Results of RemoveNoteTimbre.
inline constexpr int32_t kTimbreDone = 0;
inline constexpr int32_t kTimbreNoSlices = -1;       // no destination track, note or record
inline constexpr int32_t kTimbreEmptyRange = -2;     // nothing to do
inline constexpr int32_t kTimbreNoSource = -3;       // no source record, or its range misses the record
inline constexpr int32_t kTimbreNoteKinds = -4;      // one note percussion, the other harmonic
inline constexpr int32_t kTimbreRemoveTarget = -8;   // the remove-to note is missing or could not be prepared

inline constexpr double kLoudnessPower = 0.6020599913;
inline constexpr double kAmplitudePower = 1.6609640475208238;

// The loudness of every harmonic (48 slots) at every frame of a record,
// frame by frame; row i is the record's frame firstFrame + i.
struct LoudnessTable {
  static constexpr std::size_t kSlots = 48;
  int32_t frames = 0;
  std::vector<float> values;

  float& At(int32_t frame, int32_t harmonic) { return values[Index(frame, harmonic)]; }
  float At(int32_t frame, int32_t harmonic) const { return values[Index(frame, harmonic)]; }
  static std::size_t Index(int32_t frame, int32_t harmonic)
  {
    return static_cast<std::size_t>(frame) * kSlots + static_cast<std::size_t>(harmonic);
  }
};

LoudnessTable HarmonicLoudnessTable(const HarmonicRecord& record);

// The mean loudness of a harmonic over a window of `window` frames around
// row p (starting at max(p + (1 - window) / 2, 0), clipped to the table),
// always divided by the window length.
double WindowMeanLoudness(const LoudnessTable& table, int32_t p, int32_t harmonic, int32_t window);

// WindowMeanLoudness summed over the record's harmonics that the mask
// selects (one byte per harmonic, null: all).
double WindowMeanTotalLoudness(const LoudnessTable& table, int32_t p, const HarmonicRecord& record,
                               const uint8_t* mask, int32_t window);

// Brings every masked harmonic with sound at the frames first .. end - 1 of
// the record towards the target loudness (cross-faded by the fades, in
// frames: 0 and 0 take the target whole), never raising an amplitude. What
// a layer loses goes to the same layer and frame of the remove-to record
// (when given, the frame lies in it and its mask selects the harmonic),
// saturating at 65535.
void ApplyTimbreLevels(HarmonicRecord& record, const LoudnessTable& target, const uint8_t* mask, int32_t first,
                       int32_t end, HarmonicRecord* removeTo, const uint8_t* removeMask, int32_t fadeInFrames,
                       int32_t fadeOutFrames);

// Removes the timbre of the source note's slices sourceFirst ..
// sourceEnd - 1 from slices destinationFirst .. destinationEnd - 1 of the
// destination note (tracks -1: the current one; a negative remove-to note:
// none). Slices are frames of the records, end slices exclusive, limited to
// the records. volume is in dB (0: unity), fades in seconds. Masks hold one
// byte per harmonic (not 0: taking part; null, or one that selects every
// harmonic: all). A remove-to note must exist with a harmonic record.
int32_t RemoveNoteTimbre(int32_t destinationTrack, int32_t destinationNote, int32_t destinationFirst,
                         int32_t destinationEnd, const uint8_t* destinationMask, int32_t sourceTrack, float volume,
                         float fadeIn, float fadeOut, int32_t sourceNote, int32_t sourceFirst, int32_t sourceEnd,
                         const uint8_t* sourceMask, bool removeOther, int32_t removeTrack, int32_t removeNote,
                         const uint8_t* removeMask);
