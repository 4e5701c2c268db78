// The drags of the note view that a press starts: the note drag (move,
// stretch, draw pitch, bar line, Rip row) and the rubber-band selection,
// with the state their steps read. Main thread only.
#pragma once

#include <cstdint>

#include "platform/view_state.h"

// DragMode values a press starts.
inline constexpr int32_t kDragNone = 0;
inline constexpr int32_t kDragMoveNotes = 1;
inline constexpr int32_t kDragStretchStart = 2;
inline constexpr int32_t kDragStretchEnd = 3;
inline constexpr int32_t kDragBarLine = 4;
inline constexpr int32_t kDragDrawPitch = 6;
inline constexpr int32_t kDragRipRow = 9;

struct NoteDragState {
    int32_t mode = kDragNone;   // DragMode
    LongPoint origin;           // the press, relative to the main view's left and top edges
    uint8_t cancelled = 0;      // a cancelled drag skips its end actions
    uint8_t timeLock = 0;       // direction locks of a note drag
    uint8_t pitchLock = 0;
    float barStartTime = 0.0f;  // the dragged bar line's time before the drag
    uint8_t regularSpacing = 0; // the bar drag keeps the bars evenly spaced
    int32_t barRebuilt = -1;    // the bar rebuilt last, -1 none
    int32_t sourceRow = -1;     // a Rip row drag
    int32_t targetRow = -1;
    int32_t lastDrawnFrame = -1;  // a pitch-drawing drag
};

NoteDragState& noteDrag();

// The rubber-band selection: two corners in content pixels, scroll
// included.
struct RubberBandState {
    bool running = false;
    int64_t fixedX = 0;
    int64_t fixedY = 0;
    int64_t movingX = 0;
    int64_t movingY = 0;
};

RubberBandState& rubberBand();

// Whether a rubber band runs; its rectangle in view points goes to rect
// unless rect is null.
bool RubberBandRect(LongRect* rect);

// A step and the release of a note drag.
void DragTrackCallback();
void EndNoteDrag();

// A step and the release of the rubber-band selection.
void StepRubberBand();
void EndRubberBand();
