// What lies under the main view's pointer: the hit test that every pointer
// movement, every press and every change of the Option key runs, and the
// record it leaves for the press, the drags, the cursor and the drawing (a
// press never hit-tests afresh). The same pass fills the pointer read-out
// (pointer_readout.h). Main thread only.
#pragma once

#include <cstdint>

#include "platform/window_handle.h"
#include "view/interaction_hooks.h"

// Hovered parts of a note.
inline constexpr int32_t kHitNone = 0;
inline constexpr int32_t kHitPitchedBody = 1;
inline constexpr int32_t kHitHighPercussion = 2;  // first fundamental 3000 Hz or more
inline constexpr int32_t kHitLowPercussion = 3;

// The hit record. The hovered note itself is the document's remembered
// pointer note (DocumentViewState::pointerNote), so that removing or
// inserting notes keeps it naming the same note; HoveredNote() reads it.
struct PointerHit {
    int32_t part = kHitNone;
    bool atStartEdge = false;  // in the start zone of the note or of the span
    bool atEndEdge = false;
    int32_t barLine = -1;      // bar line of the current Rip (the end of that bar)
    int32_t ripRow = -1;       // row of the rows area; the track count below the last row
    int32_t rowBar = -1;       // bar of the longest Rip under the pointer over a row
    bool inSelectorColumn = false;
    bool onCueMarker = false;
    bool onCursorMarker = false;  // the zero-length span, the play cursor
    bool inNoteArea = false;
    float time = 0.0f;   // seconds under the pointer, never negative
    float pitch = 0.0f;  // fractional note number; 0 outside the pitch area
};

PointerHit& pointerHit();

int32_t HoveredNote();
void SetHoveredNote(int32_t note);

// Every field cleared (indices -1, flags off, time and pitch 0), the hovered
// note too unless keepNote, which keeps the note, its part and its edges.
void ClearPointerHit(bool keepNote);

// The hover fields a document reset or an undo restore clears: the note and
// its part and edges, the bar line, the row, the row bar, the selector flag.
void ResetHoverState();

// Set while the note view's pointer-follow drag runs; the pass then leaves
// everything as it is.
extern bool PointerFollowDragActive;

// The pass for a pointer at content x (view x plus the horizontal scroll)
// and view y.
void PointerStatusText(int32_t x, int32_t y);

// The pass again at the pointer's last position, as after a change under a
// pointer that did not move. Nothing while that position is not known
// (before the pointer first moved over the view, or after it left): the
// pass would find what lies under a pointer that is not there.
void RefreshPointerStatus();

// Forgets a hovered note at or beyond noteCount and a bar line at or beyond
// barCount.
void ClampPointerHit(int32_t noteCount, int32_t barCount);

// The record as the view reads it.
view::ViewPointerHit ViewPointerHitOf();
