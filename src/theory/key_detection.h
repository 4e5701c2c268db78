#pragma once
// Key detection: the major or harmonic-minor key in which the notes of a
// track (or of all tracks) sound over a time window, and key-signature
// transposition.
//
// A key signature is a signed count of sharps (+) or flats (-) from -6 to 5
// (six sharps are reported as six flats). The major key with signature k
// has the tonic 7k mod 12 (C = 0) and its relative minor the tonic
// (7k + 9) mod 12.
//
// Nothing here takes a lock: the callers hold the document. No state
// survives a call.

#include <array>
#include <cstdint>

// The candidate keys that come close to the detected one: bit k + 6 of a
// mask stands for the key with signature k.
struct KeyValue {
  uint16_t major = 0;
  uint16_t minor = 0;

  // The int32 that Rip files and RipList entries keep: the major mask in
  // the low half, the minor mask in the high half.
  int32_t Packed() const;

  friend bool operator==(const KeyValue&, const KeyValue&) = default;
};

using PitchClassWeights = std::array<float, 12>;

// How much of each pitch class sounds in the window: the weights that
// DetectKey starts from. track -1 takes every track of the store; a track
// that does not exist adds nothing. A negative start sets no lower bound; a
// negative end sets no upper bound and takes at most the first 50 notes of
// each track. Notes whose instrument is disabled and percussion notes are
// left out; a note without analysis adds 1; an analysed note of a new track
// is weighed frame by frame by its fundamental and level; any other
// analysed note adds 1, or, when it was built from partials and the track's
// tuning re-check is off, its duration (at most 0.5 s) times its count.
PitchClassWeights WeighPitchClasses(int32_t track, float start, float end);

// The key of the notes in the window (as WeighPitchClasses takes them):
// answers the signature and writes the candidate masks, the tonic and
// whether the key is major (both optional). With nothing sounding: C major,
// signature 0, both masks 0.
int8_t DetectKey(KeyValue& key, int32_t track, uint8_t* tonic, bool* major, float start, float end);

// The keys at the start and at the end of a track (-1: the current one):
// for a track longer than 30 s over [10 s, c] and [d - c, d - 10 s] with
// c = max(d / 4, 20 s), otherwise both over the middle third. Both are zero
// for a track that does not exist.
void DetectStartAndEndKeys(int32_t track, KeyValue& startKey, KeyValue& endKey);

// The tonic of the current track's key over [max(0, time), at most 120 s
// later and at most limit]; writes whether it is major. C major without a
// current track.
uint8_t KeyAtTime(bool& major, float time, float limit);

// DetectKey over the window, spelled by TransposeKeySignature with 0
// semitones; also written to signature. The first argument is not read.
int8_t DetectKeySignature(const void* unused, int8_t& signature, int32_t track, float start, float end);

// The signature moved by semitones (taken as a signed byte, negated when
// reverse is set) into -6..5, then spelled by the direction of semitones
// itself: upward 6 and 7 sharps become 6 and 5 flats, downward 6 and 5
// flats become 6 and 7 sharps.
int8_t TransposeKeySignature(int8_t signature, int32_t semitones, bool reverse);
