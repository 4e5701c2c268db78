/*
 * Owns the editor window and the open documents, and moves text between script files and the
 * single text view. Loading goes through the view: a document is entered in the list, shown, and
 * then filled from its file. The first entry is a placeholder with scriptId 0, which saving and
 * the check for changed files pass over. The current document is not stored but found by comparing
 * the view's document with the list. When the window becomes key, files changed on disk are
 * reloaded; when it stops being key, modified ones are saved, and a timer writes backups in
 * between.
 */
#include "scripteditor/editor_documents.h"

#include <algorithm>
#include <cctype>

#include "interaction/help_links.h"
#include "interaction/view_menus.h"
#include "platform/alerts.h"
#include "platform/buffered_file.h"
#include "platform/file_ops.h"
#include "platform/file_replacement.h"
#include "platform/folders.h"
#include "platform/open_url.h"
#include "platform/timers.h"
#include "platform/window_handle.h"
#include "scripteditor/editor_assistance.h"
#include "scripteditor/editor_notifications.h"
#include "scripteditor/editor_state.h"
#include "scripteditor/editor_styles.h"
#include "scripteditor/editor_text_view.h"
#include "scripteditor/editor_window.h"
#include "scripteditor/ripscript_files.h"
#include "scripteditor/ripscript_store.h"
#include "scripting/ripscript_list.h"

namespace {

constexpr size_t kFileBlockBytes = 131072;
constexpr uint32_t kBackupTimerId = 2;
constexpr uint32_t kBackupIntervalMs = 30000;
constexpr std::u16string_view kBackupSuffix = u".backup";
constexpr const char16_t* kEditorTitle = u"Sonabelle RipScript Editor";

EditorWindowFactory gFactory = nullptr;
// Null until MakeEditor succeeds and again after CloseRipScriptEditor.
std::unique_ptr<EditorWindow> gWindow;
// Set while OnEditorWindowKeyChange works, so that a key change arising from its own work, for
// instance through a message box, is not handled inside the first.
bool gKeyChangeRunning = false;

// The list holds owning pointers, so a raw document pointer stays valid while other entries come
// and go, and ends with its own entry.
EditorDocumentList& Documents() {
    static EditorDocumentList documents;
    return documents;
}

std::u16string BackupPathOf(const std::u16string& path) { return path + std::u16string(kBackupSuffix); }

std::u16string FileNameOf(const std::u16string& path) {
    const size_t slash = path.rfind(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// An id without a record counts as not locked, so the documents of a script that has gone stay
// editable.
bool IsLocked(uint32_t scriptId) {
    const SBRipScript* record = FindRipScriptById(static_cast<int32_t>(scriptId));
    return record != nullptr && (record->flags & kRipScriptLocked) != 0;
}

bool ShouldBeReadOnly(const RipScriptEditorDocument& document) {
    return document.scriptId == 0 || IsLocked(document.scriptId) ||
           (document.flags & RipScriptEditorDocument::kBackup) != 0;
}

void ShowText(const std::u16string& text) { ShowMessage(nullptr, text.c_str(), 0); }

RipScriptEditorDocument* FindDocument(const std::u16string& path) {
    for (const auto& document : Documents()) {
        // Paths are compared exactly: two files whose names differ only in
        // case are two files here.
        if (document->scriptId != 0 && document->path == path) return document.get();
    }
    return nullptr;
}

// Returns a snapshot, so callers may remove entries from the list while they walk the result. Each
// pointer is good only until its own document is removed.
template <typename Predicate>
std::vector<RipScriptEditorDocument*> DocumentsWhere(Predicate&& predicate) {
    std::vector<RipScriptEditorDocument*> found;
    for (const auto& document : Documents()) {
        if (predicate(*document)) found.push_back(document.get());
    }
    return found;
}

std::vector<RipScriptEditorDocument*> DocumentsOfScript(uint32_t scriptId) {
    return DocumentsWhere([&](const RipScriptEditorDocument& d) { return d.scriptId == scriptId; });
}

// Appends the file's bytes to the shown document; false when the file could
// not be read whole.
bool AppendFileText(EditorTextView& view, const std::u16string& path) {
    FileStream* stream = WideFopen(path.c_str(), u"rb");
    if (stream == nullptr) return false;
    const int64_t size = FileSize(stream);
    bool good = size >= 0;
    std::string block;
    // A block is appended only once it was read whole, but blocks appended before a failure stay
    // in the document. A file of 300000 bytes comes in as 131072, 131072 and 37856; an empty one
    // succeeds without a read.
    for (int64_t left = size; good && left > 0;) {
        const size_t bytes = static_cast<size_t>(std::min<int64_t>(left, kFileBlockBytes));
        block.resize(bytes);
        good = FileRead(stream, block.data(), bytes) == 0;
        if (good) view.AppendText(block);
        left -= static_cast<int64_t>(bytes);
    }
    CloseFile(stream);
    return good;
}

// The document must be the one the view shows, and the view must be writable. The stamp taken here
// is what CheckEditorFilesChanged later compares with the file, and the save point makes the text
// count as unmodified.
bool LoadDocumentFile(EditorTextView& view, RipScriptEditorDocument& document) {
    if (!AppendFileText(view, document.path)) return false;
    document.fileTime = FileModificationStamp(document.path.c_str());
    view.SetSavePoint();
    return true;
}

void RemoveDocument(RipScriptEditorDocument* document) {
    EditorState& state = TheEditorState();
    // Cleared before the erase, since the Command-grave key would otherwise show a destroyed
    // document.
    if (state.lastScriptDocument == document) state.lastScriptDocument = nullptr;
    EditorDocumentList& documents = Documents();
    documents.erase(std::remove_if(documents.begin(), documents.end(),
                                   [&](const auto& d) { return d.get() == document; }),
                    documents.end());
}

void SelectInOutline(const RipScriptEditorDocument& document) {
    if (const SBRipScript* record = FindRipScriptById(static_cast<int32_t>(document.scriptId))) {
        SelectRipScriptFile(*record, FileNameOf(document.path));
    }
}

bool OpenEditorDocument(uint32_t scriptId, const std::u16string& path) {
    if (!FileExists(path.c_str())) {
        ShowText(u"File not found.");
        return false;
    }
    // A file already open is only brought to the front, so its unsaved text and its undo history
    // are kept.
    if (RipScriptEditorDocument* open = FindDocument(path)) {
        ShowEditorDocument(open, true);
        return true;
    }
    EditorTextView& view = *EditorView();
    auto created = std::make_unique<RipScriptEditorDocument>();
    created->scriptId = scriptId;
    created->path = path;
    RipScriptEditorDocument* document = created.get();
    Documents().push_back(std::move(created));
    ShowEditorDocument(document, false);
    // ShowEditorDocument has just applied the script's read-only state, which would stand in the
    // way of loading a locked script. OpenRipScriptInEditor sets the final state afterwards.
    view.SetReadOnly(false);
    PrepareEditorDocument(view);
    if (!LoadDocumentFile(view, *document)) {
        ShowText(u"Could not open RipScript");
        RemoveDocument(document);
        UpdateRipScriptEditorTitle();
        return false;
    }
    view.SetUndoCollection(true);
    // Emptied after the load, so that Undo cannot take the loaded text away again.
    view.EmptyUndoBuffer();
    view.GotoPosition(0);
    UpdateRipScriptEditorTitle();
    return true;
}

// The error line brought inside the text: never line 0 (the report's line
// before the first), never past the last, also when there is only one.
int AnnotatedLine(const EditorTextView& view, int32_t line) {
    const int last = view.LineCount() - 1;
    return std::min(std::max(std::min(line, last), 1), last);
}

void AnnotateError(EditorTextView& view, int32_t line, int32_t column, const Text16* message) {
    const int annotated = AnnotatedLine(view, line);
    view.SetAnnotation(annotated, Text16ToUtf8(message));
    view.SetAnnotationsVisible(true);
    // A negative column means that only the line is known: the message is shown without marked
    // characters.
    if (column < 0) return;
    // The two marked characters stay on the error's line.
    const int lineStart = view.PositionFromLine(annotated);
    const int lineEnd = view.LineEndPosition(annotated);
    // On a line from 100 to 110, column 4 marks 104 and 105, while column 30 is drawn back to 109
    // and marks that one alone. An empty line gives a length of 0.
    const int start = std::min(lineStart + column, std::max(lineStart, lineEnd - 1));
    view.FillIndicator(kErrorIndicator, start, std::min(2, lineEnd - start));
}

void ShowWhitespace(EditorTextView& view, bool shown) {
    if (shown) {
        view.SetWhitespaceView(WhitespaceView::kInIndentation, true, 5);
    } else {
        view.SetWhitespaceView(WhitespaceView::kInvisible, false, 1);
    }
}

// Can be called before every use, as it returns at once when the window exists. Without a factory,
// or when the factory yields nothing, gWindow stays null, so callers test it afterwards.
void MakeEditor() {
    if (gWindow != nullptr || gFactory == nullptr) return;
    gWindow = gFactory();
    if (gWindow == nullptr) return;
    EditorTextView& view = gWindow->TextView();
    TheEditorState().view = &view;
    ApplyEditorStyles(view);
    view.SetNotificationHandler(OnEditorNotification);
    // The placeholder gives the view a read-only text before any script is open. Moving the
    // pointer into the list does not move the document, so the address given to the view stays
    // right.
    auto start = std::make_unique<RipScriptEditorDocument>();
    view.SetDocument(&start->text);
    view.SetReadOnly(true);
    Documents().push_back(std::move(start));
    MacTimer::SetTimer(kNoWindow, kBackupTimerId, kBackupIntervalMs, BackupTimerTick);
}

// FileWrite and Commit return null for success. A failed write leaves before Commit, so a partly
// written text is never committed.
bool WriteDocumentFile(const RipScriptEditorDocument& document, const std::u16string& target) {
    FileReplacement replacement(target.c_str(), false);
    if (replacement.Stream() == nullptr) return false;
    const std::string_view bytes = document.text.Bytes();
    for (size_t at = 0; at < bytes.size(); at += kFileBlockBytes) {
        const size_t length = std::min(kFileBlockBytes, bytes.size() - at);
        if (FileWrite(replacement.Stream(), bytes.data() + at, length) != nullptr) return false;
    }
    return replacement.Commit() == nullptr;
}

std::u16string ScriptFileLabel(const RipScriptEditorDocument& document) {
    const SBRipScript* record = FindRipScriptById(static_cast<int32_t>(document.scriptId));
    const std::u16string name = FileNameOf(document.path);
    return record == nullptr ? name : std::u16string(Text16View(record->folderName)) + u"/" + name;
}

// Names a document only once until a save of it succeeds, which resets the flag. Otherwise each
// loss of the key state would bring up the same message again.
void ReportUnsavedFiles(const std::vector<RipScriptEditorDocument*>& failed) {
    std::u16string text = u"These RipScript files could not be saved:\n";
    bool any = false;
    for (RipScriptEditorDocument* document : failed) {
        if (document->saveFailureReported) continue;
        document->saveFailureReported = true;
        text += u"\n" + ScriptFileLabel(*document);
        any = true;
    }
    if (any) ShowText(text);
}

}  // namespace

void SetEditorWindowFactory(EditorWindowFactory factory) { gFactory = factory; }
EditorWindowFactory CurrentEditorWindowFactory() { return gFactory; }

EditorDocumentList& EditorDocuments() { return Documents(); }
EditorWindow* TheEditorWindow() { return gWindow.get(); }
EditorTextView* EditorView() { return gWindow != nullptr ? &gWindow->TextView() : nullptr; }

// Matches by the address of the text. Null both without a view and when the view shows none of the
// listed documents.
RipScriptEditorDocument* CurrentEditorDocument() {
    const EditorTextView* view = EditorView();
    if (view == nullptr) return nullptr;
    for (const auto& document : Documents()) {
        if (&document->text == view->Document()) return document.get();
    }
    return nullptr;
}

SBRipScript* CurrentEditorScript() {
    const RipScriptEditorDocument* document = CurrentEditorDocument();
    return document != nullptr ? FindRipScriptById(static_cast<int32_t>(document->scriptId)) : nullptr;
}

bool IsBackupPath(std::u16string_view path) {
    constexpr std::u16string_view kSuffix = u".py.backup";
    if (path.size() < kSuffix.size()) return false;
    const std::u16string_view tail = path.substr(path.size() - kSuffix.size());
    // Only ASCII letters of the path are folded, so Main.PY.Backup matches as well. The limit of
    // 128 also keeps std::tolower within the values it is defined for.
    return std::equal(tail.begin(), tail.end(), kSuffix.begin(), [](char16_t a, char16_t b) {
        return (a < 128 ? std::tolower(a) : a) == b;
    });
}

// With scriptId 0 it just shows the window and succeeds; an id without a record shows the window
// too but returns false. A null path stands for the script's run file.
bool OpenRipScriptInEditor(int32_t scriptId, const Text16* path, int32_t line, int32_t column,
                           const Text16* message, bool showWhitespace) {
    MakeEditor();
    if (gWindow == nullptr) return false;
    gWindow->Show();
    SBRipScript* record = scriptId != 0 ? FindRipScriptById(scriptId) : nullptr;
    if (record == nullptr) {
        UpdateRipScriptEditorTitle();
        return scriptId == 0;
    }
    Text16 runFile[kPathCapacity] = {};
    const std::u16string file(path != nullptr ? Text16View(path) : Text16View(RipScriptRunFilePath(*record, runFile)));
    if (!OpenEditorDocument(record->id, file)) return false;

    EditorTextView& view = *EditorView();
    // Not null here: OpenEditorDocument returns true only with the document listed and shown.
    RipScriptEditorDocument& document = *CurrentEditorDocument();
    const bool annotated = line >= 0 && message != nullptr;
    if (annotated) AnnotateError(view, line, column, message);
    // The outline may have rebuilt the list: find the record again.
    if (annotated) {
        if (SBRipScript* marked = FindRipScriptById(scriptId)) SetRipScriptErrorMarks(*marked, true);
    }
    SelectInOutline(document);
    if (annotated) view.SetFirstVisibleLine(std::max(AnnotatedLine(view, line) - 3, 0));
    ShowWhitespace(view, showWhitespace);
    // The flag has to be set before ShouldBeReadOnly reads it, or a backup opened for the first
    // time would be editable.
    if (IsBackupPath(document.path)) document.flags |= RipScriptEditorDocument::kBackup;
    view.SetReadOnly(ShouldBeReadOnly(document));
    return true;
}

// Puts a document into the view, or none for null. If it is already shown nothing happens, not
// even the refresh of the title, so callers that depend on a fresh title update it themselves.
void ShowEditorDocument(RipScriptEditorDocument* document, bool refreshTitle, bool currentClosing) {
    EditorTextView* view = EditorView();
    if (view == nullptr) return;
    RipScriptEditorDocument* current = CurrentEditorDocument();
    if (document == current && document != nullptr) return;
    // The call session holds positions in the text being left, so it ends before the exchange.
    editorAssistance().EndCallSession();
    // The placeholder and a document about to be closed are not remembered; the latter would soon
    // leave a dangling pointer.
    if (current != nullptr && current->scriptId != 0 && !currentClosing) {
        TheEditorState().lastScriptDocument = current;
    }
    view->SetDocument(document != nullptr ? &document->text : nullptr);
    if (document == nullptr) return;
    view->SetReadOnly(ShouldBeReadOnly(*document));
    if (refreshTitle) {
        UpdateRipScriptEditorTitle();
        SelectInOutline(*document);
    }
}

// Closes without saving, so changes worth keeping must be saved before the call. A null or empty
// path closes all documents of the script.
bool CloseRipScriptDocuments(int32_t scriptId, const Text16* path) {
    if (gWindow == nullptr) return false;
    const std::u16string only(path != nullptr ? Text16View(path) : u"");
    const auto closing = DocumentsWhere([&](const RipScriptEditorDocument& d) {
        return d.scriptId == static_cast<uint32_t>(scriptId) && (only.empty() || d.path == only);
    });
    for (RipScriptEditorDocument* document : closing) {
        // The view must let go of the text before the document is destroyed. The successor is
        // taken from another script, because those of this script may be next in line to close;
        // without one the view shows nothing.
        if (document == CurrentEditorDocument()) {
            const auto others = DocumentsWhere([&](const RipScriptEditorDocument& d) {
                return d.scriptId != 0 && d.scriptId != static_cast<uint32_t>(scriptId);
            });
            ShowEditorDocument(others.empty() ? nullptr : others.front(), false, true);
            UpdateRipScriptEditorTitle();
        }
        RemoveDocument(document);
    }
    return !closing.empty();
}

// Changes only the stored path, on an exact match; text, undo history and time stamp stay. The
// window title is left to the caller.
bool RetargetEditorDocuments(const Text16* oldPath, const Text16* newPath) {
    bool any = false;
    for (const auto& document : Documents()) {
        if (document->scriptId != 0 && document->path == Text16View(oldPath)) {
            document->path = std::u16string(Text16View(newPath));
            any = true;
        }
    }
    return any;
}

bool SaveEditorDocument(RipScriptEditorDocument& document, bool asBackup, bool report) {
    const std::u16string backup = BackupPathOf(document.path);
    if (!WriteDocumentFile(document, asBackup ? backup : document.path)) {
        if (report && !asBackup) ShowText(u"Could not save RipScript");
        return false;
    }
    // A backup leaves save point, flags and stamp alone, so the document still counts as modified
    // and the real save remains due.
    if (asBackup) return true;
    // Taken anew after the write, so that CheckEditorFilesChanged does not mistake the editor's
    // own save for a change from outside.
    document.fileTime = FileModificationStamp(document.path.c_str());
    document.text.SetSavePoint();
    document.flags &= static_cast<uint8_t>(~RipScriptEditorDocument::kModified);
    document.saveFailureReported = false;
    UpdateRipScriptEditorTitle();
    // Removed only after the file itself was written, since until then the backup may be the only
    // copy of the latest text.
    if (FileExists(backup.c_str())) DeleteFile(backup.c_str());
    return true;
}

// Looks at the shown document only. Every 30 seconds a modified main.py is written to
// main.py.backup; a failure stays silent, and the next tick tries again.
void BackupTimerTick() {
    RipScriptEditorDocument* document = CurrentEditorDocument();
    if (document != nullptr && document->scriptId != 0 && document->text.IsModified()) {
        SaveEditorDocument(*document, true, false);
    }
}

bool SaveAllRipScriptEditorFiles() {
    if (gWindow == nullptr) return false;
    std::vector<RipScriptEditorDocument*> failed;
    for (RipScriptEditorDocument* document :
         DocumentsWhere([](const RipScriptEditorDocument& d) { return d.scriptId != 0 && d.text.IsModified(); })) {
        // Saved without a message each, so that all failures end up in one box.
        if (!SaveEditorDocument(*document, false, false)) failed.push_back(document);
    }
    ReportUnsavedFiles(failed);
    UpdateRipScriptEditorTitle();
    return failed.empty();
}

bool SaveRipScriptEditorFiles(int32_t scriptId) {
    const SBRipScript* record = FindRipScriptById(scriptId);
    if (gWindow == nullptr || record == nullptr || (record->flags & kRipScriptLocked) != 0) return false;
    // While the script runs, a failed save shows no message and is told by the result alone.
    const bool report = record->state != RipScriptRunState::Running;
    ShowWhitespace(*EditorView(), false);
    bool saved = true;
    for (RipScriptEditorDocument* document : DocumentsOfScript(static_cast<uint32_t>(scriptId))) {
        // The save stands left of the &&, so the remaining documents are still written after one
        // has failed; the other way round they would be skipped.
        saved = SaveEditorDocument(*document, false, report) && saved;
    }
    UpdateRipScriptEditorTitle();
    return saved;
}

// Turns a backup back into its file: main.py.backup becomes main.py. An existing file is replaced
// only after the user agrees, and the recovered one is then opened.
bool RecoverScriptFile(int32_t scriptId, const Text16* backupPath) {
    const std::u16string backup(Text16View(backupPath));
    if (!FileExists(backup.c_str()) || backup.size() <= kBackupSuffix.size()) return false;
    const std::u16string file = backup.substr(0, backup.size() - kBackupSuffix.size());
    if (FileExists(file.c_str())) {
        const std::u16string question = u"This is a backup of an unsaved '" + FileNameOf(file) +
                                        u"'.\n\nWould you like to recover it, replacing the existing file?";
        if (ShowErrorBox(question.c_str()) != 1) return false;
        // Were the old document left open, OpenEditorDocument would find it by its path at the end
        // and show its old text instead of the recovered file.
        CloseRipScriptDocuments(scriptId, file.c_str());
        DeleteFile(file.c_str());
        // Whether the deletion worked is judged by looking for the file again, before the rename
        // needs its name.
        if (FileExists(file.c_str())) {
            ShowText(
                u"The existing file could not be replaced.\n\nPlease restart Sonabelle and try again.\n\nIf this error "
                u"reoccurs, please restart your computer and try again.");
            return false;
        }
    }
    CloseRipScriptDocuments(scriptId, backup.c_str());
    if (RenameFile(backup.c_str(), file.c_str()) != nullptr) {
        ShowText(u"Could not open RipScript");
        return false;
    }
    RebuildRipScriptList(false, false);
    OpenRipScriptInEditor(scriptId, file.c_str(), -1, -1, nullptr, false);
    return true;
}

void CheckEditorFilesChanged() {
    for (RipScriptEditorDocument* document :
         DocumentsWhere([](const RipScriptEditorDocument& d) { return d.scriptId != 0; })) {
        const uint64_t stamp = FileModificationStamp(document->path.c_str());
        // A stamp of 0 on either side gives nothing to compare, so the document is left as it is.
        if (stamp == 0 || document->fileTime == 0 || stamp == document->fileTime) continue;
        // A reload renews the stamps of all the script's documents, so its other changed files are
        // skipped when their turn comes. For a locked script only the new stamp is kept, and the
        // same change is not looked at again.
        if (!IsLocked(document->scriptId)) ReloadRipScriptDocuments(static_cast<int32_t>(document->scriptId));
        document->fileTime = stamp;
    }
}

// Reads the files again through the view, which is why each document is shown in turn and the
// previous one put back at the end.
void ReloadRipScriptDocuments(int32_t scriptId) {
    EditorTextView* view = EditorView();
    if (view == nullptr) return;
    RipScriptEditorDocument* previous = CurrentEditorDocument();
    for (RipScriptEditorDocument* document : DocumentsOfScript(static_cast<uint32_t>(scriptId))) {
        ShowEditorDocument(document, false);
        view->Cancel();
        // A backup is read-only to the user, not to its reload.
        view->SetReadOnly(false);
        // Clearing and loading form one group, so a single Undo brings back the text from before
        // the reload.
        view->BeginUndoGroup();
        view->ClearAll();
        LoadDocumentFile(*view, *document);
        view->EndUndoGroup();
        view->SetReadOnly(ShouldBeReadOnly(*document));
    }
    ShowEditorDocument(previous, true);
    // Needed besides the call above, which returns early when the previous document is still the
    // one shown.
    UpdateRipScriptEditorTitle();
}

void OnEditorWindowKeyChange(bool becameKey) {
    if (gKeyChangeRunning) return;
    gKeyChangeRunning = true;
    if (becameKey) {
        CloseAllMenus(false);
        // Rebuilt before the files are checked, because that check reads the lock flags from the
        // records.
        RebuildRipScriptList(false, false);
        CheckEditorFilesChanged();
    } else {
        SaveAllRipScriptEditorFiles();
    }
    gKeyChangeRunning = false;
}

void UpdateRipScriptEditorTitle() {
    if (gWindow == nullptr) return;
    const RipScriptEditorDocument* document = CurrentEditorDocument();
    if (document == nullptr || document->scriptId == 0) {
        gWindow->SetTitle(kEditorTitle);
        return;
    }
    const SBRipScript* record = FindRipScriptById(static_cast<int32_t>(document->scriptId));
    const std::u16string name = FileNameOf(document->path);
    // The star stands for any modified document of the script, not just the one shown. A running
    // script Tools gives "Tools/main.py* (Running)" before the editor's name; without a record the
    // folder part is empty.
    const bool modified = std::ranges::any_of(DocumentsOfScript(document->scriptId),
                                              [](const RipScriptEditorDocument* d) { return d->text.IsModified(); });
    std::u16string title = record != nullptr ? std::u16string(Text16View(record->folderName)) : u"";
    title += u"/" + name + (modified ? u"*" : u"");
    if (record == nullptr) {
        title += u" (RipScript not found)";
    } else if (record->state == RipScriptRunState::Running) {
        title += u" (Running)";
    }
    gWindow->SetTitle(title + u" - " + kEditorTitle);
}

// Affects the shown document only and leaves the script's own error marks in place.
void ClearErrorMarks() {
    EditorTextView* view = EditorView();
    if (view == nullptr) return;
    view->ClearAnnotations();
    view->ClearIndicator(kErrorIndicator, 0, view->Length());
}

// Works on the texts directly, so documents that are not shown are cleared without being brought
// into the view.
void ClearRipScriptErrorMarks(int32_t scriptId) {
    for (RipScriptEditorDocument* document : DocumentsOfScript(static_cast<uint32_t>(scriptId))) {
        document->text.ClearAnnotations();
        document->text.ClearIndicator(kErrorIndicator, 0, document->text.Length());
    }
    if (SBRipScript* record = FindRipScriptById(scriptId)) SetRipScriptErrorMarks(*record, false);
    UpdateRipScriptEditorTitle();
}

// The order matters: files are saved while the documents exist, then the view loses its handler
// and its document before the list is cleared, so that it never refers to a destroyed text. The
// shared view pointer is reset before the window that owns the view goes.
void CloseRipScriptEditor() {
    if (gWindow == nullptr) return;
    SaveAllRipScriptEditorFiles();
    EditorTextView& view = gWindow->TextView();
    view.SetNotificationHandler(nullptr);
    view.SetDocument(nullptr);
    TheEditorState().lastScriptDocument = nullptr;
    Documents().clear();
    MacTimer::KillTimer(kNoWindow, kBackupTimerId);
    gWindow->Close();
    TheEditorState().view = nullptr;
    gWindow.reset();
}

// Does nothing, and shows no message, when the help document is not found.
void OpenRipScriptObjectTreePdf() {
    Text16 path[kPathCapacity] = {};
    if (FindHelpDocument(159, path)) OpenUrlOrPath(path);
}

bool EditorWindowIsVisible() { return gWindow != nullptr && gWindow->IsVisible(); }

bool EditorHasFocus() { return gWindow != nullptr && gWindow->HasTextFocus(); }
