// Private copies of the selected notes that every step of a note drag and
// the harmonic-transfer preview start from, so that a drag recomputes each
// step from the notes as they were at its start instead of accumulating
// changes. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "document/harmonic_record.h"
#include "document/note_record.h"
#include "view/interaction_hooks.h"

struct NoteSnapshot {
    // The selected notes in selection order, their own fields without the
    // analysis and the notation they own: as at the snapshot, and as the
    // drag steps last left them. At least one slot each.
    std::vector<NoteRecord> first;
    std::vector<NoteRecord> second;
    // A copy of each selected note's analysis (null for a note without),
    // its frames absolute (shifted by the note's start frame). The count is
    // the selection's at the snapshot.
    std::vector<std::unique_ptr<HarmonicRecord>> harmonics;
    // The selection's span after it was cut, seconds.
    float spanStart = -1.0f;
    float spanEnd = -1.0f;
};

NoteSnapshot& noteSnapshot();

// Takes the snapshot of the selected notes anew, storing an undo step of
// them. A transfer snapshot outside both transfer modes copies nothing;
// in harmonic transfer its analysis copies are shifted to the partner
// pitch. False while a drag is in progress (the old snapshot stays).
bool SnapshotSelectedNotes(bool forTransfer);

// The snapshot as the note drawing shows it: the count of analysis copies,
// and a note with its copy (the drag's latest state).
int32_t SnapshotNoteCount();
view::ViewSnapshotNote SnapshotNote(int32_t index);
