// The note drawing pass: paints the notes of the current Rip into the quad
// batch from their note images (note_image_cache.h). Each drawn note row is
// a band of one-pixel vertical strokes, one pair per screen column: the
// band's height follows the pitch, its opacity the level against the
// visible peak, its shading line the pan; selection, the hovered group,
// playback (glow and sparks), overlaps, the image's animation items, the
// pulse of selected notes and a script's spotlight change each column.
//
// The frame calls DrawNoteLayers twice: a preparing call that only makes
// sure every visible note row has its image and marks it used, and, once
// the visible peaks have been measured from those images, the drawing call.
// The mix timeline draws its own note copies with DrawNotePass.
//
// Everything done per column is arithmetic on the image arrays and the
// batch: no allocation and no document access.
//
// Concurrency: main thread, inside a frame, under the drawing mutex and the
// NoteImageLock; the document is read without its lock, which the frame
// arranges. The main view's sweeps may be split over threads of their
// own, which read the notes, images and pictures, and call no hook while
// the main thread waits for them; the frame's state is changed on the main
// thread alone.
#pragma once

#include <cstdint>
#include <span>

#include "platform/colours.h"
#include "platform/rects.h"
#include "view/keyboard_strip.h"

struct HarmonicRecord;
struct NoteList;
struct NoteRecord;

// --- The spotlight of a controlling script ---------------------------------

// Note kinds the spotlight lights.
inline constexpr int32_t kSpotlightHarmonic = 0;
inline constexpr int32_t kSpotlightPercussion = 1;
inline constexpr int32_t kSpotlightAllNotes = 2;

// What the script that controls the view last asked the spotlight to do;
// the script type of the main view writes it directly, the pass reads it
// every frame while a script controls the view.
struct ViewSpotlightSettings {
  float duration = 0.0f;  // seconds; 0: no spotlight
  float fadeIn = 0.0f;    // seconds
  float fadeOut = 0.0f;   // seconds
  float strength = 0.0f;  // 0 .. 1
  bool selectedOnly = false;
  int32_t noteType = kSpotlightAllNotes;
  uint32_t sourceNoteId = 0;  // 0: none
  float sourceTime = -1.0f;   // seconds; negative: none
};
extern ViewSpotlightSettings ViewSpotlight;

// One column's drawing values as the spotlight changes them: alphas and
// channels 0 .. 255, whole after a change.
struct SpotlightColumn {
  float alpha = 0.0f;
  float alpha2 = 0.0f;
  float divisor = 1.0f;
  float halfWidth = 0.0f;
  float red = 0.0f;
  float green = 0.0f;
  float blue = 0.0f;
};

// Lights a column at time t that lies within width / 2 of the centre:
// brighter and whiter toward the centre (fading in before it and out after
// it by ViewSpotlight's times, scaled by its strength), at full opacity
// (divisor 1); wider, or with the source flag narrower (2 at least).
// Nothing outside the window.
void ApplySpotlight(float t, float centre, float width, bool source, SpotlightColumn& column);

// --- Geometry and options ----------------------------------------------------

// Where the notes go, in view points.
struct NotePassGeometry {
  LongRect noteArea;                // the notes are clipped to it; y is measured up from its bottom
  int32_t viewHeight = 0;
  float timeOriginX = 0.0f;         // view x of time 0
  float pixelsPerSecond = 1.0f;
  float firstTime = 0.0f;           // the visible time range, seconds
  float lastTime = 0.0f;
  float pitchScale = 1.0f;          // pixels per unit of ln(frequency)
  float pitchOrigin = 0.0f;         // ln of the frequency at the note area's bottom
};

// How one note row is drawn.
struct NotePassOptions {
  bool emphasisAllowed = false;  // a selected note (or a preview)
  bool played = false;           // in what plays (or a preview)
  bool groupHighlight = false;   // the hovered note's group (or a preview)
  bool flat = false;             // a muted or locked instrument, not during whole-track playback
  bool prepareOnly = false;      // only make sure the image exists and mark it used
  bool pictures = false;         // the main view's notes: drawn from their pictures where they can be
  int32_t noteIndex = -1;        // the main view's notes: the note's index in the current track
  bool harmonicRows = false;     // draw the harmonic rows rather than the fundamental
  bool playing = false;
  bool selectionOnly = false;    // only the selection (or a note list) plays
  int8_t gainDb = 0;             // level gain of a new image
  const RGBColor* replacement = nullptr;  // colour of a new image
  int32_t noteSize = 0;          // the instrument's note size; 0 means 6
  int32_t effectFlags = 0;       // the instrument's effect flags
  float transferStart = -1.0f;   // the percussion transfer's span, seconds; -1: none
  float transferEnd = -1.0f;
};

inline constexpr int32_t kDefaultNoteSize = 6;
inline constexpr int32_t kParticleEffectFlag = 0x1;

// Images of pass number n are keyed n x this + the record's tag.
inline constexpr int32_t kNotePassKeyStep = 0x100000;

// --- The pass's state ----------------------------------------------------------

// Per view x: the drawn notes' levels times their instruments' gains, for
// the clip strip. Grown to the note area and zeroed by each DrawNoteLayers.
std::span<float> NoteLevelSums();

// The batch's vertex count when the fundamental sweep of the Rip's notes
// began; the overlap test looks at the columns from there on.
extern int32_t OverlapScanStart;

// Threads the main view's sweeps of notes (the harmonic rows', the
// fundamental) are split over when their notes are drawn from pictures and
// need nothing made; 0: as many as the machine has cores, at most 4; 1:
// never split.
extern int32_t NoteSweepThreads;

// Sweeps drawn split over threads since the program started.
uint64_t SplitNoteSweeps();

// --- The pass ---------------------------------------------------------------------

// Draws one note row: the note, its row, a substitute record (a drag or
// transfer preview; null: the row's own record), the image pass number (0
// for the main view), the options, the geometry, the played note list
// (null: the selection) and the level sums to add to (empty: none).
// False when the batch is full or the row has no image; true otherwise
// (drawn, or nothing to draw).
bool DrawNotePass(int32_t& count, const NoteRecord& note, int32_t row, HarmonicRecord* substitute,
                  int32_t passNumber, const NotePassOptions& options, const NotePassGeometry& geometry,
                  const NoteList* playedList, std::span<float> levelSums);

// Draws the notes of the current Rip (and the drag or transfer previews):
// the harmonic-rows sweep, then the fundamental sweep and the clip strip.
// With prepareOnly only the images are made and marked used. Fills litKeys
// with the keys of the pitched notes sounding at the play position. playing
// and selectionOnly as IsWavePlaybackActive answers them, playedList the
// list it plays (null: the selection).
void DrawNoteLayers(int32_t& count, const NotePassGeometry& geometry, bool prepareOnly, PressedKeyTable& litKeys,
                    bool playing, bool selectionOnly, const NoteList* playedList);

// Clears a strip of 13 points along the bottom of the note area to the
// view's background and marks in red the columns whose level sum passes
// 3.5 times full scale by more than a tenth of the way to +10 dB above it.
void DrawClipStrip(int32_t& count, const LongRect& noteArea, std::span<const float> levelSums);
