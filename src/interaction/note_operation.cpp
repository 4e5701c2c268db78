/*
 * Opens and closes the bracket around a note edit. A command calls the begin half, changes notes
 * only if it returned true, and then calls the end half with the same wholeRip value, which picks
 * the images to render. Both halves reach the undo store and the locks through one shared table,
 * so a test that swaps an entry sees the calls of either half.
 */
#include "interaction/note_operation.h"

#include <array>

#include "audio/engine_activity.h"
#include "audio/playback_commands.h"
#include "document/note_accessors.h"
#include "document/note_list.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "document/undo_store.h"
#include "interaction/note_view_press.h"
#include "interaction/progress_message.h"
#include "interaction/view_cursor.h"
#include "notes/note_split.h"
#include "platform/engine_locks.h"
#include "platform/messages.h"
#include "view/note_image_cache.h"
#include "view/time_axis.h"

namespace {

// A progress message is worth showing from this many notes on.
constexpr int32_t kProgressNoteCount = 2;

bool MayBeginNoteOperation(bool wholeRip)
{
    if (IsWaveWorkActive()) return false;
    if (RipFrameCount(-1) <= 0 || CurrentRipNoteCount() == 0) return false;
    return wholeRip || NoteSelection().count > 0;
}

// allTracksNotes wins over wholeRip. For a selection the set is built from its lowest and highest
// index alone, so with notes 3 and 7 selected it gets the bounds 3 and 7, not a list of the two.
NoteIdSet UndoSetFor(bool wholeRip, bool allTracksNotes)
{
    if (allTracksNotes) return NoteIdSetFromTrack(-1);
    if (wholeRip) {
        NoteIdSet set = InitNoteIdSet(-1);
        NoteIdSetAddTrack(set, -1);
        return set;
    }
    const SelectionIndexBounds bounds = SelectionIndexRange();
    return NoteIdSetFromRange(-1, bounds.lowest, bounds.highest);
}

void ShowOperationProgress(const char* nameId, bool wholeRip)
{
    const int32_t notes = wholeRip ? CurrentRipNoteCount() : NoteSelection().count;
    if (notes < kProgressNoteCount) return;
    std::array<Text16, kProgressTextCapacity> text{};
    LoadLocalizedString(nullptr, nameId, text.data(), kProgressTextCapacity);
    ProgressBegin(text.data(), false);
    ProgressUpdate(0, nullptr, false);
}

}  // namespace

NoteOperationSteps& noteOperationSteps()
{
    static NoteOperationSteps steps{StoreEditUndoStep, LockMutexTimed, UnlockMutex};
    return steps;
}

bool BeginNoteOperation(const char* nameId, bool wholeRip, bool allTracksNotes, bool storeUndo)
{
    if (!MayBeginNoteOperation(wholeRip)) return false;
    StopSelectionPlayback(false);
    const NoteOperationSteps& steps = noteOperationSteps();
    if (storeUndo) {
        const NoteIdSet set = UndoSetFor(wholeRip, allTracksNotes);
        // Leaving here needs no unlock, since the DocumentLock is taken only further down.
        if (!steps.StoreEditUndoStep(&set, -1, true)) return false;
    }
    steps.Lock(&DocumentLock, kWaitForever);
    // Each note sees the span on its own frame grid.
    CropNoteListToRange(nullptr, true, true, true);
    if (nameId != nullptr) ShowOperationProgress(nameId, wholeRip);
    return true;
}

void EndNoteOperation(bool wholeRip)
{
    const NoteOperationSteps& steps = noteOperationSteps();
    steps.Unlock(&DocumentLock);
    // The images are rendered under the NoteImageLock; the progress, zoom and cursor calls below
    // run after both locks are given back.
    steps.Lock(&NoteImageLock, kWaitForever);
    if (wholeRip) {
        RenderNoteImages(false);
    } else {
        RenderSelectedNoteImages(false);
    }
    steps.Unlock(&NoteImageLock);
    ProgressEnd();
    ZoomToFitRip();
    WVSetTrackSaved(0, trackStore().current);
    CursorForPointer();
}
