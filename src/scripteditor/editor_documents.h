#pragma once
// The script editor's open files: one document per file, kept in the order
// opened and shown one at a time in the editor window's text view; opening,
// switching and closing them, saving (and a timed backup of the shown file
// while it is modified), recovering a backup, reloading files changed on
// disk, the window title, error annotations, and the editor's shut-down.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/text16.h"
#include "scripteditor/editor_text_document.h"

class EditorWindow;
class EditorTextView;
struct SBRipScript;

class RipScriptEditorDocument {
public:
    static constexpr uint8_t kModified = 0x01;
    static constexpr uint8_t kBackup = 0x02;

    std::u16string path;    // the file; the document's identity
    uint32_t scriptId = 0;  // 0 for the editor's empty start document
    uint8_t flags = 0;
    EditorTextDocument text;
    uint64_t fileTime = 0;  // FileModificationStamp at the last load or save
    // The user was told that this document could not be saved; told again
    // only after it was saved or changed.
    bool saveFailureReported = false;
};

using EditorDocumentList = std::vector<std::unique_ptr<RipScriptEditorDocument>>;
EditorDocumentList& EditorDocuments();

// The window and its view once the editor exists (from the first opening to
// CloseRipScriptEditor); null before.
EditorWindow* TheEditorWindow();
EditorTextView* EditorView();

RipScriptEditorDocument* CurrentEditorDocument();
// The record of the current document's RipScript, or null.
SBRipScript* CurrentEditorScript();
// ".py.backup", compared without regard to case.
bool IsBackupPath(std::u16string_view path);

// Makes the window on first use and shows it; with a RipScript opens the
// file (null: its run file) and annotates the error at the zero-based line
// and column (-1: none) with the message. False when nothing could be shown.
bool OpenRipScriptInEditor(int32_t scriptId, const Text16* path, int32_t line, int32_t column,
                           const Text16* message, bool showWhitespace);
void ShowEditorDocument(RipScriptEditorDocument* document, bool refreshTitle, bool currentClosing = false);
// Closes the RipScript's documents (only the path's when one is given).
bool CloseRipScriptDocuments(int32_t scriptId, const Text16* path);
bool RetargetEditorDocuments(const Text16* oldPath, const Text16* newPath);

// Writes the document's text whole over its file (as backup: over
// "<path>.backup"); the file is never left part-written. A failure keeps
// the document modified; with report (and not as backup) it is shown.
bool SaveEditorDocument(RipScriptEditorDocument& document, bool asBackup, bool report);
void BackupTimerTick();
// Every modified document; the files that could not be saved are named in
// one message, once.
bool SaveAllRipScriptEditorFiles();
bool SaveRipScriptEditorFiles(int32_t scriptId);

bool RecoverScriptFile(int32_t scriptId, const Text16* backupPath);
void CheckEditorFilesChanged();
void ReloadRipScriptDocuments(int32_t scriptId);
void OnEditorWindowKeyChange(bool becameKey);

void UpdateRipScriptEditorTitle();
// The shown document's annotations and error indicator.
void ClearErrorMarks();
void ClearRipScriptErrorMarks(int32_t scriptId);

// Saves the modified documents, forgets them and closes the window.
void CloseRipScriptEditor();
void OpenRipScriptObjectTreePdf();
bool EditorWindowIsVisible();
bool EditorHasFocus();
