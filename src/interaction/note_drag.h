// The drags of the note view that a press starts: the note drag (move,
// stretch, draw pitch, bar line, Rip row) and the rubber-band selection,
// with the state their steps read. Main thread only.
#pragma once

#include <cstdint>

#include "platform/view_state.h"

struct NoteList;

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
    // The step throttle: the last step's offsets and clock.
    int32_t lastDx = -1;
    int32_t lastDy = -1;
    int64_t lastStepMicros = 0;
    // The pitch drag: the frequency under the press, and the pointer
    // frequency and time offset of the last step whose pitches all stayed
    // on the pitch axis.
    float pressFrequency = 0.0f;
    float lastValidFrequency = 0.0f;
    float lastValidDt = 0.0f;
    // The undo step the drag stored when it started (the note snapshot, the
    // whole Rip of a bar-line drag), so that an Escape can take it back.
    bool storedUndoStep = false;
    int32_t undoSlotAfterStore = -1;
    int32_t barLine = -1;  // the dragged bar line (the bar it ends)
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
    int64_t lastStepMicros = INT64_MIN / 2;  // the step throttle's clock
};

RubberBandState& rubberBand();

// Whether a rubber band runs; its rectangle in view points goes to rect
// unless rect is null.
bool RubberBandRect(LongRect* rect);

// The processor clock the step throttle reads, in microseconds; tests
// replace it.
extern int64_t (*DragStepClock)();

// Cancels a drag in progress: DragMode 0, the mouse tracking's drag
// forgotten, the rubber band stopped; the end actions never run.
void CancelDrag();

// The tracking layer's reset after every release: DragMode 0.
void ResetDragMode();

// A pane drag starts (StartMouseTool): DragMode set, the cancel mark
// cleared, and the origin parts asked for recorded from (x, negatedY), the
// pointer in the press code's {x, -y} form.
void SetDragState(int32_t dragMode, int32_t x, int32_t negatedY, bool recordX, bool recordY);

// A drag of notes or of a bar line has started: its step state is reset,
// the hovered note and bar line are remembered, and so is the undo step
// the start stored, for an Escape that takes the drag back.
void NoteDragStarted();

// Whether the running note drag has locked its direction.
bool DragDirectionLockEngaged();

// The earliest start and the latest end of a note list's notes (null: the
// selection), with each note's echo tail added to its end when asked; both
// -1 for an empty list. A list whose span end is 0 or more clips them to
// its span.
void NoteSetTimeSpan(float& start, float& end, bool includeEchoTails, const NoteList* list);

// A bar line of the current Rip kept 0.3 s after the grid origin and after
// the bar line before it; a time below 0.05 s becomes 0.0501 s. The new
// time of the bar's end.
float ClampBarTime(int32_t bar);

// The bar-grid rebuild a bar-line drag runs; tests replace it.
extern int32_t (*RebuildBarsFrom)(int32_t bar, uint32_t flags, const void* startTime, int32_t option);

// A step and the release of a note drag.
void DragTrackCallback();
void EndNoteDrag();

// A step and the release of the rubber-band selection.
void StepRubberBand();
void EndRubberBand();
