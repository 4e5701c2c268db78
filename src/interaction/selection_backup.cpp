/*
 * Holds a single copy of the selection's notes and span, which a rubber band step writes back
 * before applying the band. BackupSelection replaces the copy, and RestoreSelectionBackup can run
 * any number of times because it leaves the copy unchanged.
 */
#include "interaction/selection_backup.h"

#include <algorithm>

#include "document/note_list.h"

SelectionBackup& selectionBackup()
{
    static SelectionBackup backup;
    return backup;
}

void BackupSelection(bool keep)
{
    SelectionBackup& backup = selectionBackup();
    backup = SelectionBackup{};
    if (!keep) return;
    const NoteList& selection = NoteSelection();
    // The item vector may be longer than the selection, so the count decides how much is copied; a
    // negative count copies nothing.
    const auto count = static_cast<size_t>(selection.count > 0 ? selection.count : 0);
    backup.notes.assign(selection.items.begin(), selection.items.begin() + static_cast<std::ptrdiff_t>(count));
    backup.held = true;
    backup.spanStart = selection.start;
    backup.spanEnd = selection.end;
}

void RestoreSelectionBackup()
{
    const SelectionBackup& backup = selectionBackup();
    if (!backup.held) return;
    NoteList& selection = NoteSelection();
    // The vector only grows; entries beyond the count stay behind as unused. A held backup without
    // notes still sets the count to 0.
    if (selection.items.size() < backup.notes.size()) selection.items.resize(backup.notes.size());
    std::copy(backup.notes.begin(), backup.notes.end(), selection.items.begin());
    selection.count = static_cast<int32_t>(backup.notes.size());
}

void BackupSpan(float start, float end)
{
    selectionBackup().spanStart = start;
    selectionBackup().spanEnd = end;
}
