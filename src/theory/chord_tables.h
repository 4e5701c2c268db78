#pragma once
// The chord tables of the current Rip: chord slots (notes that sound
// together, the chord they form, its root and its role in the key) and
// harmony groups (melodic lines of notes that follow one another). During
// playback the note view highlights, for every sounding note, the slots and
// the group that contain it.
//
// Both tables start empty. The chord and melodic-line analysis rebuilds
// them as a whole; nothing else fills them. Slots and groups refer to the
// current track's notes by index and are valid only while the notes are not
// renumbered. A stale index (at or beyond the note count after notes were
// deleted) is never used to read a note: recognition and selection skip it.
//
// Concurrency: the drawing reads the tables on the main thread under
// NoteImageLock; whoever fills or clears them holds that lock too (and the
// document, as every reader of the notes does).

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// --- Chord kinds ---------------------------------------------------------------

// A chord kind is a set of these bits; 0 is no recognised chord.
inline constexpr uint8_t kChordSeventhBit = 0x01;
inline constexpr uint8_t kChordMajorTriadBit = 0x02;
inline constexpr uint8_t kChordMinorTriadBit = 0x04;
inline constexpr uint8_t kChordMajorSeventhBit = 0x08;
inline constexpr uint8_t kChordDiminishedBit = 0x10;
inline constexpr uint8_t kChordAugmentedBit = 0x20;

// The kinds that occur. Triads have even kinds, seventh chords odd ones.
inline constexpr uint8_t kChordNone = 0;
inline constexpr uint8_t kChordMajor = 2;
inline constexpr uint8_t kChordDominantSeventh = 3;
inline constexpr uint8_t kChordMinor = 4;
inline constexpr uint8_t kChordMinorSeventh = 5;
inline constexpr uint8_t kChordMajorSeventh = 11;
inline constexpr uint8_t kChordMinorMajorSeventh = 13;
inline constexpr uint8_t kChordDiminished = 16;
inline constexpr uint8_t kChordDiminishedSeventh = 17;
inline constexpr uint8_t kChordAugmented = 32;

inline constexpr uint8_t kNoChordRoot = 255;

// Role flags: how a slot's chord sits in the key around it.
inline constexpr uint8_t kChordOutsideKey = 0x01;
inline constexpr uint8_t kChordInMinorKey = 0x02;
inline constexpr uint8_t kChordAlteredKind = 0x04;  // diminished, augmented or minor-major seventh
inline constexpr uint8_t kChordSeventhOffDominant = 0x08;  // a seventh chord not on the fifth degree

// Progression flags: how the slot's context follows a known progression.
inline constexpr uint8_t kProgressionMatched = 0x01;
inline constexpr uint8_t kProgressionSevenths = 0x02;  // two or more seventh chords in the stretch
inline constexpr uint8_t kProgressionDominantSeventh = 0x04;  // a fifth-to-tonic step from a seventh chord
inline constexpr uint8_t kProgressionDiminishedPair = 0x08;  // two different diminished chords in a row

// --- Records -------------------------------------------------------------------

inline constexpr int32_t kChordSlotNoteCapacity = 32;
inline constexpr int32_t kChordContextLinkCount = 9;

// A neighbouring slot with another chord, in the context of a slot.
struct ChordContextLink {
  int8_t root = -1;        // -1 none
  uint8_t interval = 255;  // of the root above the key's tonic; 255 none
  int32_t slot = -1;       // -1 none
};

struct ChordSlot {
  uint32_t notes[kChordSlotNoteCapacity] = {};  // note indices of the current track
  uint8_t noteCount = 0;
  float start = 0.0f;  // seconds: the time span the slot covers
  float end = 0.0f;
  uint8_t kind = kChordNone;
  // Which rotation of the chord the pattern shows, counted from the lowest
  // pitch class present: 0..3, or -1 for the symmetric kinds (augmented,
  // diminished seventh, the diminished triad whose root is its lowest pitch
  // class) and unrecognised slots.
  int8_t rotation = -1;
  uint16_t pitchClasses = 0;  // bit p for pitch class p (C = 0)
  uint8_t root = kNoChordRoot;
  uint8_t keyMode = 0;          // 1 the key around the slot is major, 0 minor
  uint8_t roleFlags = 0;        // how the chord sits in the key
  uint8_t progressionFlags = 0; // how the slot's context follows a known progression
  ChordContextLink context[kChordContextLinkCount];  // in time order
  uint8_t centre = 0;  // the slot's own place among its links

  // The used part of notes (a count above the capacity reads as full).
  std::span<const uint32_t> Notes() const;
  bool Contains(uint32_t note) const;
};

inline constexpr int32_t kHarmonyGroupNoteCapacity = 256;
inline constexpr uint8_t kRejectedHarmonyGroup = 255;

// Harmony group kinds other than rejected.
inline constexpr uint8_t kLineUnclassified = 0;
inline constexpr uint8_t kLineSemitones = 1;  // mostly semitone steps
inline constexpr uint8_t kLineSteps = 2;      // mostly steps of at most 2 semitones
inline constexpr uint8_t kLineLeaps = 3;      // mostly leaps of more than 2 semitones

// Harmony group flags.
inline constexpr uint8_t kLineFast = 0x01;  // at least 110 notes a minute over 13 semitones or more
inline constexpr uint8_t kLineRisingRun = 0x02;
inline constexpr uint8_t kLineFallingTurn = 0x04;
inline constexpr uint8_t kLineNarrow = 0x08;  // a range of at most 2 semitones

struct HarmonyGroup {
  uint32_t notes[kHarmonyGroupNoteCapacity] = {};
  int32_t noteCount = 0;
  float start = 0.0f;
  float end = 0.0f;
  // kRejectedHarmonyGroup, else 0 unclassified, 1 mostly semitone steps,
  // 2 mostly steps of at most 2 semitones, 3 mostly leaps.
  uint8_t kind = 0;
  uint8_t flags = 0;
  int32_t pivot = -1;  // the member at which the line turns; -1 none

  // The used part of notes (a count outside 0..capacity is clamped).
  std::span<const uint32_t> Notes() const;
  bool Contains(uint32_t note) const;
};

// --- The tables ----------------------------------------------------------------

// The tables themselves, in their order; the analysis appends, changes,
// inserts and clears through them.
std::vector<ChordSlot>& ChordTable();
std::vector<HarmonyGroup>& HarmonyGroupTable();

// Empties both tables.
void ClearChordTables();

// The notification sent after note operations, Rip switches and key
// commands. The tables are rebuilt as a whole by the analysis, so it has
// nothing to do.
void ChordSlotsNotesChanged();

// --- Lookups -------------------------------------------------------------------

inline constexpr int32_t kChordSlotsOfNoteLimit = 32;
using ChordSlotIndices = std::array<uint32_t, kChordSlotsOfNoteLimit>;

// The indices of the slots with a recognised chord that contain the note,
// in table order, at most 32; returns their count.
int32_t FindChordSlotsOfNote(uint32_t note, ChordSlotIndices& slots);

// The first group in table order that is not rejected and contains the
// note: writes its index and returns true; false (index untouched) when
// there is none.
bool FindHarmonyGroupOfNote(uint32_t note, int32_t& index);

// Adds to the selection, without marking images, every other note of the
// slots and of the group the note belongs to.
void SelectChordAndGroupOfNote(uint32_t note);

// --- Recognition ---------------------------------------------------------------

// The pitch classes of a 12-bit mask in ascending order; returns the count.
int32_t PitchClassesOfMask(uint16_t mask, std::array<uint8_t, 12>& classes);

// Sets the kind, rotation and pitch-class mask of every slot from its
// notes' pitch classes. A slot with fewer than 3 pitch classes, or whose
// pattern is none of the known chords, keeps its mask with kind 0 and
// rotation -1.
void RecognizeChords();

// Sets the root of every slot from its kind and rotation (kNoChordRoot for
// unrecognised slots).
void ChordSlotRoots();
