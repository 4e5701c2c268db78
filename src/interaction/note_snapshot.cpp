/*
 * Copies the selected notes and their analysis into one shared record, from which drag steps and
 * the note drawing read. Taking a snapshot first drops the old copies under the NoteImageLock,
 * then stores an undo step, and only then cuts and copies the notes under the DocumentLock; this
 * code does not hold the two locks together. SnapshotNoteCount and SnapshotNote read the record
 * without taking a lock.
 */
#include "interaction/note_snapshot.h"

#include <algorithm>
#include <utility>

#include "document/interaction_hooks.h"
#include "document/note_accessors.h"
#include "document/note_id_set.h"
#include "document/note_list.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "editing/harmonic_transfer.h"
#include "interaction/note_operation.h"
#include "notes/note_rows.h"
#include "notes/note_split.h"
#include "platform/engine_locks.h"
#include "view/note_image_cache.h"

namespace {

// Under the NoteImageLock alone: no image may keep drawing an old copy.
void DropOldSnapshot(int32_t selected)
{
    const NoteOperationSteps& steps = noteOperationSteps();
    steps.Lock(&NoteImageLock, kWaitForever);
    DropTemporaryNoteImages(false);
    NoteSnapshot& snapshot = noteSnapshot();
    snapshot = {};
    // The slots are sized at once, so the count equals the selection's even when the snapshot
    // stops before copying; each slot is null until then.
    snapshot.harmonics.resize(static_cast<size_t>(selected));
    steps.Unlock(&NoteImageLock);
}

// A copy of the note's analysis on absolute frames, for a transfer moved
// to the partner pitch; null for a note without analysis.
std::unique_ptr<HarmonicRecord> AnalysisCopy(const NoteRecord& note, NoteRecord& shown, bool forTransfer)
{
    if (note.analysis == nullptr) return nullptr;
    std::unique_ptr<HarmonicRecord> copy = DuplicateNote(note.analysis.get(), false, false);
    if (!copy) return nullptr;
    const int32_t startFrame = SecondsToFrame(-1, note.start);
    // The analysis counts frames from the note's start. A note starting at frame 100 with analysis
    // 0 to 40 gets a copy running from 100 to 140.
    copy->firstFrame += startFrame;
    copy->endFrame += startFrame;
    if (forTransfer) ShiftNoteHarmonics(shown, *copy, false, NoteSecondsPerFrame(note, -1));
    return copy;
}

}  // namespace

NoteSnapshot& noteSnapshot()
{
    static NoteSnapshot snapshot;
    return snapshot;
}

bool SnapshotSelectedNotes(bool forTransfer)
{
    if (document::interactionHooks().DragMode() != 0) return false;
    NoteList& selection = NoteSelection();
    DropOldSnapshot(selection.count);
    if (forTransfer && !IsHarmonicTransferMode() && !IsPercussionTransferMode()) return true;

    const NoteOperationSteps& steps = noteOperationSteps();
    const NoteIdSet undoSet = NoteIdSetFromList(false, nullptr);
    // A failure here leaves the snapshot without notes, as the old copies were dropped above.
    if (!steps.StoreEditUndoStep(&undoSet, -1, true)) return false;
    steps.Lock(&DocumentLock, kWaitForever);
    CropNoteListToRange(nullptr, true, true, true);

    NoteSnapshot& snapshot = noteSnapshot();
    const size_t slots = static_cast<size_t>(std::max(selection.count, 1));
    snapshot.first.resize(slots);
    snapshot.second.resize(slots);
    // Sized again from the count read after the cut.
    snapshot.harmonics.resize(static_cast<size_t>(selection.count));
    TrackRecord* track = TrackAt(-1);
    for (int32_t i = 0; track != nullptr && i < selection.count; ++i) {
        const uint32_t index = selection.items[static_cast<size_t>(i)];
        // An index past the track's notes is skipped; its slot stays blank, so the slots still
        // match the selection by position.
        if (std::cmp_greater_equal(index, track->noteArrays[0].count)) continue;
        NoteRecord& note = track->noteArrays[0].notes[index];
        note.frequency = NotePitch(note, -1, -1);
        const size_t slot = static_cast<size_t>(i);
        CopyNoteFields(note, snapshot.first[slot]);
        CopyNoteFields(note, snapshot.second[slot]);
        snapshot.harmonics[slot] = AnalysisCopy(note, snapshot.second[slot], forTransfer);
    }
    snapshot.spanStart = selection.start;
    snapshot.spanEnd = selection.end;
    steps.Unlock(&DocumentLock);
    return true;
}

int32_t SnapshotNoteCount()
{
    return static_cast<int32_t>(noteSnapshot().harmonics.size());
}

view::ViewSnapshotNote SnapshotNote(int32_t index)
{
    const NoteSnapshot& snapshot = noteSnapshot();
    // After a snapshot that copied nothing, second is empty while harmonics may not be, so both
    // sizes are checked.
    if (index < 0 || std::cmp_greater_equal(index, snapshot.harmonics.size()) ||
        std::cmp_greater_equal(index, snapshot.second.size())) {
        return {};
    }
    const size_t slot = static_cast<size_t>(index);
    return {&snapshot.second[slot], snapshot.harmonics[slot].get()};
}
