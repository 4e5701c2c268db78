// Timed effects on the notes of the main view: the fade-in, flash and
// sweeps of a newly built note, the fade-out of a muted instrument, and the
// chord and harmony-group highlights of the notes sounding during playback.
// Each effect is an item owned by the note's image (note_image_cache.h);
// the drawing pass asks ApplyNoteAnimations what the items do to each column
// it draws, and ExpireNoteAnimations ends them.
//
// Times count in 1/100 s of ViewClockCentiseconds. An item may start in the
// future; it then does nothing until its start.
//
// Concurrency: items are changed under the NoteImageLock. The functions with
// a takeLock flag take it when asked; otherwise the caller holds it.
#pragma once

#include <cstdint>

#include "platform/window_handle.h"

struct NoteImage;
struct NoteRecord;

// Item kinds.
inline constexpr int32_t kAnimationFadeIn = 0;
inline constexpr int32_t kAnimationFadeOut = 1;
inline constexpr int32_t kAnimationSweep = 3;
inline constexpr int32_t kAnimationFlash = 4;  // also the kind of the two pulse items
inline constexpr int32_t kAnimationChordMember = 5;
inline constexpr int32_t kAnimationChordRole = 6;     // 6..9, one per role bit 0x01..0x08
inline constexpr int32_t kAnimationRelatedChord = 10;  // 10..13, one per progression bit
inline constexpr int32_t kAnimationGroupMarker = 14;  // 14..17: 14 any kind, 15..17 group kinds 1..3
inline constexpr int32_t kAnimationLastKind = 17;

// Item flags.
inline constexpr uint8_t kAnimationRepeat = 0x01;
inline constexpr uint8_t kAnimationRemovable = 0x02;
inline constexpr uint8_t kAnimationShort = 0x04;  // a highlight added during playback

inline constexpr int32_t kMaxNoteAnimations = 8;

struct NoteAnimation {
  int32_t kind = 0;
  uint8_t flags = 0;
  float from = 0.0f;  // kinds 5..13: window start, seconds; kinds 14..17: width weight
  float to = 0.0f;    // kinds 5..13: window end, seconds
  int32_t start = 0;  // 1/100 s
  int32_t duration = 0;
};
static_assert(sizeof(NoteAnimation) == 24, "a note animation item is 24 bytes");

// The two repeating items outside any image that pulse the selected notes
// (1 s) and the harmonic-transfer previews (0.5 s).
extern NoteAnimation SelectionPulse;
extern NoteAnimation TransferPulse;

// --- Adding and removing items -------------------------------------------------

// Appends a copy of the item to the image of the note's row. Without an
// image and with creation allowed, renders one first. An image already
// holding 8 items takes no more. Returns whether the row has an image.
bool AddNoteAnimation(const NoteRecord& note, int32_t row, const NoteAnimation& item, bool doNotCreate,
                      bool takeLock);

// Items with flags 0 starting delay 1/100 s from now: a 4 s fade-in, a 1 s
// fade-out, a 0.8 s sweep with a 0.2 s one 0.5 s after it, a 4 s flash.
bool AddFadeIn(const NoteRecord& note, int32_t row, int32_t delay, bool takeLock);
bool AddFadeOut(const NoteRecord& note, int32_t row, int32_t delay, bool takeLock);
bool AddSweep(const NoteRecord& note, int32_t row, int32_t delay, bool takeLock);
bool AddFlash(const NoteRecord& note, int32_t row, int32_t delay, bool takeLock);

// A note row that note building has just made: renders its image and gives
// it a fade-in now, a flash 0.8 s later and sweeps 1 s and 1.5 s later.
void AnimateNewNote(const NoteRecord& note, int32_t row, bool takeLock);

// Removes from the row's image every item of the item's kind whose short
// flag equals the item's.
void RemoveNoteAnimationsOfKind(const NoteRecord& note, int32_t row, const NoteAnimation& item, bool takeLock);

// Highlights a note of a chord over [from, to] seconds: a chord-member item
// (never creating an image), then one item per role bit 0x01..0x08 set, each
// replacing an item of its kind with the same short flag; 1 s when short,
// else 4 s. False, adding nothing further, when the note has no image. The
// caller holds the NoteImageLock.
bool AddChordHighlight(const NoteRecord& note, uint8_t roleFlags, bool shortItem, float from, float to);
// The same with one related-chord item per progression bit 0x01..0x08.
bool AddRelatedChordHighlight(const NoteRecord& note, uint8_t progressionFlags, bool shortItem, float from,
                              float to);
// A group-marker item of the group kind's marker kind and the weight,
// replacing one of that kind with the same short flag; never creates an
// image. False when the note has no image.
bool AddGroupMarker(const NoteRecord& note, uint8_t groupKind, float weight, bool shortItem);

// The highlights of every recognised chord slot holding the current track's
// note, and of the slots they link to; each slot's walk stops at the first
// note without an image.
void HighlightChordsOfNote(uint32_t note, bool shortItem, bool takeLock);
// The weight of member j of a harmony group of n notes with the flags and
// pivot: 50 per member position over n for a rising run, falling away from
// the pivot for a turn, else 0; 50 more for a fast line.
float HarmonyGroupMarkerWeight(uint8_t groupFlags, int32_t pivot, int32_t member, int32_t memberCount);
// Group markers on the members of the note's harmony group, stopping at the
// first member without an image.
void MarkHarmonyGroupOfNote(uint32_t note, bool shortItem, bool takeLock);
// While the whole current track plays, before the playback's end: gives the
// chord and group highlights once to each note sounding at the play
// position whose row-0 image has no short item yet.
void HighlightSoundingChords(bool takeLock);

// Remove the chord items (kinds 5..13) / the marker items (kinds 14..17)
// from every image, sparing the images of selected notes when asked.
void RemoveChordAnimations(bool spareSelected, bool takeLock);
void RemoveMarkerAnimations(bool spareSelected, bool takeLock);
// Removes the items with the removable flag from the row's image.
void RemoveRemovableAnimations(const NoteRecord& note, int32_t row, bool takeLock);

// --- Life cycle ----------------------------------------------------------------

// At engine start: the smooth scroll idle and the two pulse items started
// now.
void InitViewAnimations();

// Called when the displayed notes change, and once per frame; nothing to do.
void NoteDisplayChangedHook();
void FrameHook();

// Under the NoteImageLock: a smooth scroll runs, or the program is in front
// and some image holds an item.
bool IsAnimationActive();
// Whether a window that is a platform window (handle 10 or more) with
// animations running is served on the main task; false at once for the
// program's own handles. Nothing calls it.
bool AnimationsRunOnMainTask(WindowHandle window);

// --- What items do to a drawn column --------------------------------------------

// What the drawing pass knows of one column of a note image.
struct AnimatedColumn {
  double time = 0.0;          // seconds
  int32_t column = 0;         // the image's column
  int32_t x = 0;              // pixel column, and the note's first and last
  int32_t noteLeft = 0;
  int32_t noteRight = 0;
  bool played = false;        // the column belongs to what plays
  double playPosition = 0.0;  // seconds
  bool selectionOnly = false; // only the selection plays
  bool particles = false;     // the instrument's particle flag
  float loudness = 0.0f;      // the instrument's loudness
};

// What the items change; the pass fills the colour and half width and reads
// everything back.
struct ColumnChanges {
  float alphaFactor = 1.0f;
  float halfWidth = 0.0f;
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  bool highlighted = false;  // a highlight item acted (the pulse then stays off)
  bool particle = false;     // spawn a particle of particleColour
  float particleStrength = 0.0f;
  uint8_t particleRed = 0;
  uint8_t particleGreen = 0;
  uint8_t particleBlue = 0;
};

// Applies one item at the clock's now / every item of the image, in order.
// The caller holds the NoteImageLock.
void ApplyNoteAnimation(const NoteAnimation& item, int32_t columnCount, const AnimatedColumn& column,
                        ColumnChanges& changes);
void ApplyNoteAnimations(const NoteImage& image, const AnimatedColumn& column, ColumnChanges& changes);
