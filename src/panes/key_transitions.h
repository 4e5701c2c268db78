#pragma once
// The musical side of a mix transition: the path of keys that bends the
// outgoing and the incoming Rip from one key into the other, and the level
// effect of each transition bar.
//
// A key value holds candidate keys: bit p + 6 of its low 16 bits is the
// major key whose signature has p sharps (p > 0) or -p flats (p < 0), the
// high 16 bits the same for minor keys; 0 means no candidate.

#include <cstdint>

struct TimelineEffect;

// A key path holds at most this many pitch-class sets.
inline constexpr int32_t kMaxKeyPathSets = 16;
// KeyTransitionPath's answer when either key has no candidate.
inline constexpr uint8_t kNoKeyPath = 255;

// The incoming kind of an outgoing transition kind (1, 3, ... 11 give 2, 4,
// ... 12); 0 for incoming kinds and none.
uint8_t IncomingTransitionKind(uint8_t kind);

// The pitch classes (bit c for class c, C = 0) of the key at circle
// position p: the major scale of the signature, for minor also its raised
// sixth and seventh.
uint16_t KeyPitchClassSet(int32_t position, bool minor);

// Writes the path of pitch-class sets from the closest pair of candidates
// of the two keys into sets (kMaxKeyPathSets of room, or null) and answers
// its length: 0 when it has fewer than 3 sets, kNoKeyPath when either key
// has no candidate.
uint8_t KeyTransitionPath(uint32_t fromKey, uint32_t toKey, uint16_t* sets);

// The effect of transition bar J of v for a record of the kind, along a
// key path of n sets (null or n <= 3: every pitch class sounds).
void TransitionEffect(TimelineEffect& effect, int32_t bar, int32_t length, uint8_t kind, const uint16_t* sets,
                      int32_t n);
