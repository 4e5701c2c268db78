// Harmonic edit mode (view mode 512): a panel over the time span of the one
// selected note with one band per harmonic row, where the user picks rows,
// draws levels and switches layers on and off; rows not picked and layers
// switched off are silenced in the note's rendering copies.
//
// The edit note and the flags are guarded by the NoteImageLock; entering and
// leaving the mode take the DocumentLock first. Main thread, except the mask,
// which the playback preparation runs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "document/harmonic_record.h"
#include "platform/rects.h"

// The smallest row scale: 1.2 times this level.
inline constexpr float kSmallestRowLevel = 32.0f;
// The highest level the pointer draws.
inline constexpr float kHighestDrawnLevel = 32768.0f;

struct HarmonicEditState {
    // The edit note: a private copy of its harmonic data (null: none) and the
    // live note's identity, found again by id, with the times the panel and
    // the level drawing use.
    std::unique_ptr<HarmonicRecord> copy;
    int32_t track = -1;
    uint32_t noteId = 0;
    int32_t noteIndexHint = -1;
    float start = 0.0f;
    float end = 0.0f;
    float stretchRatio = 1.0f;     // never 0 or less
    double secondsPerFrame = 0.0;  // the Rip's
    float rowScale = 1.2f * kSmallestRowLevel;

    std::array<uint8_t, kMaxHarmonics> rowPicked{};
    std::array<uint8_t, kMaxLayers> layerOn{};
    // Whether the overlay edits the note (callers that only show a note
    // load it with the marker clear); the mask applies only while set.
    bool active = false;
    int32_t hoveredRow = -1;
    int32_t lastClickedRow = -1;
    int32_t selectedLayer = 0;
    LongRect panel{};

    // The previous step of a level drag.
    int32_t dragFrame = 0;
    float dragLevel = 0.0f;
};

HarmonicEditState& harmonicEdit();

bool IsHarmonicEditMode();
// In the mode with an edit note loaded.
bool HarmonicEditHasNote();

// Tool command 103: under the DocumentLock resets the mode's state, sets
// the view mode 512, loads the selected note when exactly one is selected
// and updates the scroll range.
void EnterHarmonicEditMode();
// Only in the mode: under the DocumentLock resets the state, sets the view
// mode 4, updates the scroll range and clears the note-image cache.
void LeaveHarmonicEditMode();
// In the mode: frees the previous copy and, for a note of the current Rip
// (-1 none), copies its harmonic data; sets the row scale and the panel's
// top and bottom. A changed marker is stored with every row and layer flag
// set and no row hovered.
void LoadHarmonicEditNote(int32_t note, bool active);

// The row height of the panel, 0 when the edit note has no rows or the
// panel is lower than one point per row (nothing is hovered, drawn or
// written then). Caller holds the NoteImageLock.
float HarmonicRowHeight(const HarmonicEditState& state);

// Forgets the hovered row (every hover pass starts so).
void ClearHoveredHarmonicRow();
// The pointer at y: the row under it becomes the hovered row; whether a row
// took it (only with an edit note and the marker set).
bool HoverHarmonicRow(int32_t y);
// The hovered row while the mode has an edit note, else -1.
int32_t HarmonicEditItemUnderPointer();

// A digit key: with the marker set, switches layer `layer` off, or on as the
// selected layer; reloads the selected note and plays the selection.
void ToggleHarmonicLayer(int32_t layer);

// The mask of a note copy made from source: unless bypassed (a copy that
// is not for rendering), while the marker is set and only for the copy of
// the edit note, every row that is not picked and every layer that is off
// gets level 0 at every frame.
void ApplyHarmonicEditMask(const HarmonicRecord* source, HarmonicRecord* copy, bool bypass);

// Back to no edit note, no row hovered or clicked, layer 0, marker clear.
void ResetHarmonicEditState();
