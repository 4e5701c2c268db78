/*
 * Turns presses and drags in the harmonic panel into row picks or drawn levels. DragHarmonicLevels
 * chooses between PickRows and DrawLevels; the latter converts the pointer to a frame and level,
 * stores the undo step on the first step and writes to the edit copy and the live note together.
 * The hovered row comes from the last hover pass, and the previous point is kept in the shared
 * state so that steps join up. EndHarmonicLevelDrag must follow a drag to drop the old images and
 * reload the copy.
 */
#include "interaction/harmonic_level_drag.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "document/note_accessors.h"
#include "document/note_harmonics.h"
#include "document/note_id_set.h"
#include "document/note_list.h"
#include "document/track_store.h"
#include "document/undo_store.h"
#include "editing/note_by_id.h"
#include "editing/pane_drags.h"
#include "interaction/harmonic_edit_mode.h"
#include "platform/engine_locks.h"
#include "platform/key_state.h"
#include "view/note_image_cache.h"
#include "view/time_axis.h"

namespace {

// A pointer position as a frame of the edit note and an unscaled level.
struct LevelPoint {
    int32_t frame = 0;
    float level = 0.0f;
};

// The edit note's identity, read under the lock and used outside it.
struct EditNoteId {
    int32_t track = -1;
    uint32_t noteId = 0;
    int32_t hint = -1;
};

void PickRows(HarmonicEditState& state, int32_t row, int32_t modifiers)
{
    const bool command = (modifiers & kModifierCommand) != 0;
    const bool shift = (modifiers & kModifierShift) != 0;
    auto& picked = state.rowPicked;
    // Picks the rows whose number, counted from 1, is a multiple of the clicked one: row 2 gives
    // 2, 5, 8 and so on.
    if (command && shift) {
        picked.fill(0);
        for (int32_t r = row; r < kMaxHarmonics; r += row + 1) picked[static_cast<size_t>(r)] = 1;
    } else if (shift) {
        // The range leaves out the last clicked row and adds to the picks: from 2 to 5 it sets 3
        // to 5, from 5 to 2 it sets 2 to 4. With no earlier click (-1) it runs from row 0.
        const int32_t last = state.lastClickedRow;
        const int32_t from = last < row ? last + 1 : row;
        const int32_t to = last < row ? row : last - 1;
        for (int32_t r = std::max(from, 0); r <= to; ++r) picked[static_cast<size_t>(r)] = 1;
    } else {
        if (!command) picked.fill(0);
        picked[static_cast<size_t>(row)] = 1;
    }
    state.lastClickedRow = row;
}

// The frame and level under the pointer in the hovered row; none without
// rows, a panel of less than a point per row, frames or frame timing.
std::optional<LevelPoint> LevelAt(const HarmonicEditState& state, int32_t x, int32_t y)
{
    const float rowHeight = HarmonicRowHeight(state);
    const HarmonicRecord& copy = *state.copy;
    if (rowHeight == 0.0f || state.hoveredRow < 0 || state.secondsPerFrame <= 0.0 ||
        copy.endFrame <= copy.firstFrame) {
        return std::nullopt;
    }
    // Measured from the note's own start: the panel's left edge stops at the
    // note area while the note begins left of the view.
    const double seconds = (static_cast<float>(x) - ViewXOfTime(state.start)) / PixelsPerSecond();
    // Undoes the stretch and then counts frames: 1.5 s at ratio 2 with 0.125 s per frame is offset
    // 6.
    const double offset = std::trunc(seconds / state.stretchRatio / state.secondsPerFrame);
    const auto first = static_cast<double>(copy.firstFrame);
    const auto last = static_cast<double>(copy.endFrame - 1);
    // Left or right of the note the first or last frame is used. Clamping before the cast also
    // keeps a far offset within the integer's range.
    const auto frame = static_cast<int32_t>(std::clamp(first + offset, first, last));
    const float bandBottom =
        static_cast<float>(state.panel.bottom) - std::trunc(static_cast<float>(state.hoveredRow) * rowHeight + 0.5f);
    // Inverts the drawing's scale: 10 points above the band's bottom, with rows 20 high and a
    // scale of 1200, is level 600. Above the band the level goes on rising to the highest drawn
    // level; below it stays 0.
    const float level = std::max(0.0f, bandBottom - static_cast<float>(y)) / rowHeight * state.rowScale;
    return LevelPoint{frame, std::round(std::min(level, kHighestDrawnLevel))};
}

void WriteLevel(HarmonicEditState& state, HarmonicRecord* live, int32_t frame, float level)
{
    // The overlay shows the copy while the document holds the live record, so both get the same
    // value. The hover pass stops during a drag, which keeps hoveredRow on one row.
    WVSetNoteAmplitude(state.copy.get(), state.hoveredRow, frame, state.selectedLayer, level);
    WVSetNoteAmplitude(live, state.hoveredRow, frame, state.selectedLayer, level);
}

// The level at the point, or the straight line to it from the previous
// step when the pointer moved across frames.
void WriteLine(HarmonicEditState& state, HarmonicRecord* live, const LevelPoint& point)
{
    const int32_t from = state.dragFrame;
    // Without this case the span below would be 0 and the share a division by 0.
    if (point.frame == from) {
        WriteLevel(state, live, from, point.level);
        return;
    }
    const int32_t direction = point.frame > from ? 1 : -1;
    const auto span = static_cast<float>(point.frame - from);
    // Both ends are written, in either direction: from frame 10 at 100 to frame 14 at 300 the
    // levels are 100, 150, 200, 250, 300.
    for (int32_t frame = from;; frame += direction) {
        const float share = static_cast<float>(frame - from) / span;
        WriteLevel(state, live, frame, state.dragLevel + (point.level - state.dragLevel) * share);
        if (frame == point.frame) break;
    }
}

void DrawLevels(int32_t x, int32_t y, bool continuing)
{
    std::optional<LevelPoint> point;
    EditNoteId id;
    {
        // The point and the identity are taken under the lock, which is then released so that the
        // note search and the undo step run without it.
        const MutexHold images(&NoteImageLock);
        const HarmonicEditState& state = harmonicEdit();
        if (state.copy == nullptr) return;
        point = LevelAt(state, x, y);
        id = {state.track, state.noteId, state.noteIndexHint};
    }
    if (!point) return;
    const int32_t note = FindNoteIndexById(id.track, id.noteId, id.hint);
    if (note < 0) return;
    if (!continuing) {
        // The undo step has to be stored before the first write, while the live note still has its
        // old levels.
        const NoteIdSet undoSet = NoteIdSetFromNote(id.track, note);
        // Without its step the drag does not start.
        if (!StoreEditUndoStep(&undoSet, id.track, true)) return;
        WVSetTrackSaved(0, id.track);
    }
    {
        // Document before images, the same order as entering and leaving the mode.
        const MutexHold document(&DocumentLock);
        const MutexHold images(&NoteImageLock);
        HarmonicEditState& state = harmonicEdit();
        NoteRecord* live = NoteOfTrack(id.track, note);
        // Checked again because the locks were free in between and the copy may have gone.
        if (state.copy == nullptr || live == nullptr) return;
        if (!continuing) {
            // The first step has no previous point; starting from itself makes WriteLine write a
            // single frame.
            state.dragFrame = point->frame;
            state.dragLevel = point->level;
        }
        WriteLine(state, NoteAnalysis(*live), *point);
        state.dragFrame = point->frame;
        state.dragLevel = point->level;
    }
    if (!continuing) StartMouseTool(kHarmonicLevelTool);
}

}  // namespace

bool HarmonicEditMouseDown(int32_t x, int32_t y)
{
    if (!HarmonicEditHasNote()) return false;
    DragHarmonicLevels(x, -y, false);
    return true;
}

void DragHarmonicLevels(int32_t x, int32_t negatedY, bool continuing)
{
    const int32_t modifiers = GetModifierKeys();
    // Option matters at the press alone; later steps go on drawing after the key is released.
    if (continuing || (modifiers & kModifierOption) != 0) {
        DrawLevels(x, -negatedY, continuing);
        return;
    }
    const MutexHold images(&NoteImageLock);
    HarmonicEditState& state = harmonicEdit();
    if (state.copy != nullptr && state.hoveredRow >= 0 && state.hoveredRow < kMaxHarmonics) {
        PickRows(state, state.hoveredRow, modifiers);
    }
}

void EndHarmonicLevelDrag()
{
    uint32_t noteId = 0;
    bool hadNote = false;
    {
        // The id is read before the reload below replaces the state it comes from.
        const MutexHold images(&NoteImageLock);
        hadNote = harmonicEdit().copy != nullptr;
        noteId = harmonicEdit().noteId;
    }
    if (hadNote) ClearNoteImageCache(static_cast<int32_t>(noteId));
    const NoteList& selection = NoteSelection();
    // Passing -1 frees the copy. The reload also measures the row scale again from the levels just
    // drawn.
    LoadHarmonicEditNote(selection.count == 1 ? static_cast<int32_t>(selection.items[0]) : -1, true);
}
