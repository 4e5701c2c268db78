#include "interaction/note_drag.h"

#include <algorithm>

#include "interaction/view_cursor.h"
#include "view/time_axis.h"

NoteDragState& noteDrag()
{
    static NoteDragState state;
    return state;
}

RubberBandState& rubberBand()
{
    static RubberBandState state;
    return state;
}

bool RubberBandRect(LongRect* rect)
{
    const RubberBandState& band = rubberBand();
    if (!band.running) return false;
    if (rect != nullptr) {
        const auto scrollX = static_cast<int64_t>(GetTimeAxis().scroll);
        const int64_t scrollY = MainViewScroll.origin.y;
        rect->left = static_cast<int32_t>(std::min(band.fixedX, band.movingX) - scrollX);
        rect->right = static_cast<int32_t>(std::max(band.fixedX, band.movingX) - scrollX);
        rect->top = static_cast<int32_t>(std::min(band.fixedY, band.movingY) - scrollY);
        rect->bottom = static_cast<int32_t>(std::max(band.fixedY, band.movingY) - scrollY);
    }
    return true;
}

// The steps follow the pointer once the drag steps are built; until then a
// drag only ends.
void DragTrackCallback() {}

void EndNoteDrag()
{
    noteDrag().mode = kDragNone;
    CursorForPointer();
}

void StepRubberBand() {}

void EndRubberBand()
{
    rubberBand().running = false;
    CursorForPointer();
}
