/*
 * Keeps the one edit note and its row and layer flags, and applies those flags to rendering
 * copies. Entering the mode resets the state and loads a single selected note through
 * LoadHarmonicEditNote, which copies its harmonic data and fixes the scale and the panel's height;
 * hovering and drawing then work on that copy. ApplyHarmonicEditMask finds the live note again by
 * id and silences what is switched off. The state is shared under the NoteImageLock, taken after
 * the DocumentLock where both are needed.
 */
#include "interaction/harmonic_edit_mode.h"

#include <algorithm>

#include "document/note_accessors.h"
#include "document/note_harmonics.h"
#include "document/note_list.h"
#include "document/track_store.h"
#include "document/undo_modes.h"
#include "editing/note_by_id.h"
#include "interaction/panes_hooks.h"
#include "interaction/view_key_commands.h"
#include "interaction/view_layout.h"
#include "interaction/view_menu_layout.h"
#include "platform/engine_locks.h"
#include "view/note_image_cache.h"
#include "view/time_axis.h"

namespace {

// The panel keeps this far from the menu bar above and the drop area below.
constexpr int32_t kPanelGap = 16;
constexpr float kRowScaleFactor = 1.2f;

void SetEveryFlag(HarmonicEditState& state)
{
    // A default state has all flags at 0, which the mask would take as silence everywhere, so a
    // fresh state has to pass through here.
    state.rowPicked.fill(1);
    state.layerOn.fill(1);
}

// 1.2 times the largest level of any row summed over its layers, at least
// 1.2 times the smallest row level; one scale for every row.
float RowScaleOf(const HarmonicRecord& record)
{
    // Starting from this level keeps the scale at 38.4 or more, so a silent note does not make the
    // drawing divide by 0.
    float largest = kSmallestRowLevel;
    for (uint32_t row = 0; row < record.harmonicCount; ++row) {
        for (int32_t frame = record.firstFrame; frame < record.endFrame; ++frame) {
            largest = std::max(largest, WVGetHarmonicLevel(&record, row, frame, -1));
        }
    }
    // The factor leaves headroom above the highest curve: a largest level of 1000 gives a scale of
    // 1200, and that peak fills five sixths of its band.
    return kRowScaleFactor * largest;
}

// Copies a note of the current Rip into the state; false when it has no
// harmonic data or no copy can be made.
bool CopyEditNote(HarmonicEditState& state, int32_t note)
{
    const int32_t track = trackStore().current;
    const TrackRecord* trackRecord = TrackAt(track);
    NoteRecord* live = NoteOfTrack(track, note);
    // A note index that is no longer valid ends here, before anything is copied.
    if (trackRecord == nullptr || live == nullptr || NoteAnalysis(*live) == nullptr) return false;
    const auto trackSecondsPerFrame = static_cast<float>(trackRecord->secondsPerFrame);
    if (!WVPrepareNoteCopy(NoteAnalysis(*live), state.copy, kCopyForHarmonicEditor, NoteSecondsPerFrame(*live, track),
                           trackSecondsPerFrame, false, false, -1, nullptr, 0)) {
        return false;
    }
    // The identity is stored after the copy has succeeded. The id finds the note again when edits
    // move it in the list; the index is just a hint for that search.
    state.track = track;
    state.noteId = NoteAnalysis(*live)->noteId;
    state.noteIndexHint = note;
    state.start = live->start;
    state.end = live->end;
    // A note of no length has a ratio of 0: it counts as unstretched.
    const float ratio = NoteStretchRatio(*live, track);
    state.stretchRatio = ratio > 0.0f ? ratio : 1.0f;
    state.secondsPerFrame = trackRecord->secondsPerFrame;
    return true;
}

// Whether source is the live record of the edit note (found again by id).
bool IsEditNoteRecord(HarmonicEditState& state, const HarmonicRecord* source)
{
    // The id comparison turns away other notes before the list is searched.
    if (source == nullptr || state.copy == nullptr || source->noteId != state.noteId) return false;
    const int32_t index = FindNoteIndexById(state.track, state.noteId, state.noteIndexHint);
    if (index < 0) return false;
    state.noteIndexHint = index;
    const NoteRecord* live = NoteOfTrack(state.track, index);
    // A matching id is not enough: the record must be the very one the live note holds, so a
    // separate copy with the same id is not masked.
    return live != nullptr && NoteAnalysis(*live) == source;
}

void SilenceFrames(HarmonicRecord& copy, int32_t row, int32_t layer)
{
    // endFrame is exclusive; a note without frames is left as it is.
    for (int32_t frame = copy.firstFrame; frame < copy.endFrame; ++frame) {
        WVSetNoteAmplitude(&copy, row, frame, layer, 0.0f);
    }
}

}  // namespace

HarmonicEditState& harmonicEdit()
{
    // The flags are set during the one-time initialisation, so the first caller already finds all
    // rows and layers on.
    static HarmonicEditState state = [] {
        HarmonicEditState fresh;
        SetEveryFlag(fresh);
        return fresh;
    }();
    return state;
}

void ResetHarmonicEditState()
{
    const MutexHold images(&NoteImageLock);
    HarmonicEditState& state = harmonicEdit();
    // The assignment also frees the edit copy, so pointers into it must not be kept across a
    // reset.
    state = HarmonicEditState{};
    SetEveryFlag(state);
}

bool IsHarmonicEditMode() { return ViewMode == kViewModeHarmonicEdit; }

bool HarmonicEditHasNote()
{
    // HarmonicEditItemUnderPointer calls this with the lock already held, so the lock must let one
    // thread take it twice.
    const MutexHold images(&NoteImageLock);
    return IsHarmonicEditMode() && harmonicEdit().copy != nullptr;
}

void EnterHarmonicEditMode()
{
    const MutexHold document(&DocumentLock);
    // Reset comes first, so that the new mode does not start with the flags or the copy of an
    // earlier session.
    ResetHarmonicEditState();
    SetViewMode(kViewModeHarmonicEdit);
    const NoteList& selection = NoteSelection();
    if (selection.count == 1) LoadHarmonicEditNote(static_cast<int32_t>(selection.items[0]), true);
    UpdateTimeScrollBar();
}

void LeaveHarmonicEditMode()
{
    if (!IsHarmonicEditMode()) return;
    const MutexHold document(&DocumentLock);
    ResetHarmonicEditState();
    // The mode is left before SetViewMode asks to leave it again.
    ViewMode = kViewModeMoveResize;
    SetViewMode(kViewModeMoveResize);
    UpdateTimeScrollBar();
    ClearNoteImageCache(-1);
}

void LoadHarmonicEditNote(int32_t note, bool active)
{
    if (!IsHarmonicEditMode()) return;
    const MutexHold images(&NoteImageLock);
    HarmonicEditState& state = harmonicEdit();
    // The old copy goes first; if the new note cannot be loaded the mode is left without an edit
    // note, which the other functions test for.
    state.copy.reset();
    if (note < 0 || !CopyEditNote(state, note)) {
        state.copy.reset();
        return;
    }
    // Measured at loading and not while levels are drawn, so the bars keep their scale under the
    // pointer during a drag.
    state.rowScale = RowScaleOf(*state.copy);
    state.panel.top = MenuLayout.menuBar.bottom + kPanelGap;
    state.panel.bottom = interaction::panesHooks().DropAreaTop() - kPanelGap;
    // With an unchanged marker the picks and layer switches survive a reload, which
    // ToggleHarmonicLayer and the end of a level drag depend on.
    if (active != state.active) {
        state.active = active;
        SetEveryFlag(state);
        state.hoveredRow = -1;
    }
}

float HarmonicRowHeight(const HarmonicEditState& state)
{
    if (state.copy == nullptr || state.copy->harmonicCount == 0) return 0.0f;
    const int32_t rows = state.copy->harmonicCount;
    const int32_t height = state.panel.bottom - state.panel.top;
    // A panel 400 high with 40 rows gives 10 per row; with 401 rows it gives 0, which callers take
    // as no rows.
    if (height < rows) return 0.0f;
    return static_cast<float>(height) / static_cast<float>(rows);
}

void ClearHoveredHarmonicRow()
{
    const MutexHold images(&NoteImageLock);
    harmonicEdit().hoveredRow = -1;
}

bool HoverHarmonicRow(int32_t y)
{
    const MutexHold images(&NoteImageLock);
    HarmonicEditState& state = harmonicEdit();
    state.hoveredRow = -1;
    const float rowHeight = HarmonicRowHeight(state);
    // A row height other than 0 also proves that there is a copy, so the row count below can be
    // read.
    if (!state.active || rowHeight == 0.0f) return false;
    const int32_t below = state.panel.bottom - y;
    if (below < 0) return false;
    // Rows count upwards from the panel's bottom: with the bottom at 500 and a row height of 10, y
    // 475 gives 25 / 10, row 2. A y above the panel gives a row past the count and is refused.
    const auto row = static_cast<int32_t>(static_cast<float>(below) / rowHeight);
    if (row >= state.copy->harmonicCount) return false;
    state.hoveredRow = row;
    return true;
}

int32_t HarmonicEditItemUnderPointer()
{
    const MutexHold images(&NoteImageLock);
    return HarmonicEditHasNote() ? harmonicEdit().hoveredRow : -1;
}

void ToggleHarmonicLayer(int32_t layer)
{
    {
        // The lock covers the flags alone and is released before the reload and the preview.
        const MutexHold images(&NoteImageLock);
        HarmonicEditState& state = harmonicEdit();
        if (!state.active || layer < 0 || layer >= kMaxLayers) return;
        uint8_t& on = state.layerOn[static_cast<size_t>(layer)];
        if (on != 0) {
            on = 0;
        } else {
            // Switching a layer on also makes it the one that level drawing writes to; switching
            // it off leaves the selected layer as it was.
            on = 1;
            state.selectedLayer = layer;
        }
    }
    const NoteList& selection = NoteSelection();
    if (selection.count == 1) LoadHarmonicEditNote(static_cast<int32_t>(selection.items[0]), true);
    PreviewSelection();
}

void ApplyHarmonicEditMask(const HarmonicRecord* source, HarmonicRecord* copy, bool bypass)
{
    if (bypass || copy == nullptr || !IsHarmonicEditMode()) return;
    const MutexHold images(&NoteImageLock);
    HarmonicEditState& state = harmonicEdit();
    if (!state.active || !IsEditNoteRecord(state, source)) return;
    const int32_t rows = std::min<int32_t>(copy->harmonicCount, kMaxHarmonics);
    for (int32_t row = 0; row < rows; ++row) {
        for (int32_t layer = 0; layer < copy->layerCounts[row]; ++layer) {
            // Either flag is enough to silence: a layer sounds in a row when the row is picked and
            // the layer is on.
            if (state.rowPicked[static_cast<size_t>(row)] == 0 || state.layerOn[static_cast<size_t>(layer)] == 0) {
                SilenceFrames(*copy, row, layer);
            }
        }
    }
}
