// A copy of the selection taken when a rubber band starts, so that a
// Command-drag can add to what was selected before it. Main thread only,
// under the DocumentLock.
#pragma once

#include <cstdint>
#include <vector>

struct SelectionBackup {
    std::vector<uint32_t> notes;  // the selection's note indices, ascending
    bool held = false;            // a backup was made by the last BackupSelection
    float spanStart = -1.0f;      // the selection's span when asked, else -1
    float spanEnd = -1.0f;
};

SelectionBackup& selectionBackup();

// Drops the previous backup; with keep set (Command held) copies the
// selection's notes and its span, else leaves no backup and the span -1.
void BackupSelection(bool keep);

// Writes the backed-up notes back as the selection (its count included);
// nothing without a backup.
void RestoreSelectionBackup();

// Remembers a span as the span backup (-1, -1: none).
void BackupSpan(float start, float end);
