#include "scripting/document_access.h"

#include <vector>

#include "document/bar_lines.h"
#include "document/note_list.h"
#include "document/note_table.h"
#include "document/rip_list.h"
#include "document/track_store.h"
#include "document/undo_store.h"
#include "editing/note_edit_scope.h"
#include "editing/pending_note_changes.h"
#include "editing/remembered_notes.h"
#include "editing/script_bar_trim.h"
#include "interaction/progress_message.h"
#include "interaction/view_keys.h"
#include "platform/locks.h"
#include "scripting/ripscript_list.h"
#include "scripting/ripscript_runs.h"
#include "scripting/script_bindings.h"
#include "scripting/script_note_lists.h"
#include "scripting/script_run_state.h"
#include "scripting/script_runtime.h"
#include "scripting/script_window_keys.h"
#include "scripting/script_windows.h"
#include "view/frame_pacing.h"
#include "view/note_image_cache.h"
#include "view/scripting_hooks.h"
#include "view/time_axis.h"

int32_t DocumentAccessDepth = 0;
bool ClosingScriptWindows = false;

namespace {

// The interface's try for the document: bounded, so that a busy background
// task cannot freeze the interface.
constexpr int32_t kInterfaceTryMilliseconds = 100;

constexpr int32_t kCommandR = 18;
constexpr int32_t kEscape = 27;

// A new access period: no track has been edited by a script in it yet, and
// no bar count is remembered.
void StartAccessPeriod(int32_t scriptId) {
    {
        RipListLockHold hold;
        for (RipListEntry& entry : ripList().entries) {
            entry.flags &= static_cast<uint16_t>(~kRipEntryTouchedByScript);
            entry.rememberedBarCount = -1;
            for (RipCutEntry& ripCut : entry.ripCuts) {
                ripCut.flags &= static_cast<uint16_t>(~kRipCutTouchedByScript);
                ripCut.rememberedBarCount = -1;
            }
        }
    }
    SaveTrackSelection(trackStore().current);
    DocumentAccessOwner = scriptId >= 0 ? scriptId : kAccessOwnerInterface;
    LastDocumentAccessOwner = DocumentAccessOwner;
    ScriptErrorReported = false;
}

// Takes the touched bit of the Rip shown in the view (its RipCut when one
// is shown): true when a script edited it in this period.
bool TakeShownRipTouched() {
    int32_t entry = -1;
    int32_t ripCut = -1;
    FindRipListItemOfTrack(-1, &entry, &ripCut);
    RipListLockHold hold;
    RipList& list = ripList();
    if (!list.IsValid(entry)) return false;
    RipListEntry& shown = list.entries[static_cast<size_t>(entry)];
    if (ripCut >= 0 && static_cast<size_t>(ripCut) < shown.ripCuts.size()) {
        uint16_t& flags = shown.ripCuts[static_cast<size_t>(ripCut)].flags;
        const bool touched = (flags & kRipCutTouchedByScript) != 0;
        flags &= static_cast<uint16_t>(~kRipCutTouchedByScript);
        return touched;
    }
    const bool touched = (shown.flags & kRipEntryTouchedByScript) != 0;
    shown.flags &= static_cast<uint16_t>(~kRipEntryTouchedByScript);
    return touched;
}

// The view brought up to date after the scripts' edits of this period.
void RefreshAfterScriptEdits() {
    StoreAllSelectionKeys();
    RestoreTrackSelection(trackStore().current);
    ReleaseRememberedNotes(kEveryRipKey, nullptr);
    ApplyPendingNoteChanges(kEveryRipKey, nullptr);
    TrimBarLinesAfterEdits(kEveryRipKey);
    CloseAllUndoFiles(NoteEditScopeEntry());
    if (!TakeShownRipTouched()) return;
    NoteEditScope& scope = noteEditScope();
    const bool scopeOpen = IsNoteEditScopeActive();
    if (scopeOpen && scope.active == 0) {
        // Inside a note edit scope only its note changes once the view has
        // been refreshed for the scope.
        ClearNoteImageCache(static_cast<int32_t>(scope.noteId));
    } else {
        SortTrackNotes(trackStore().current, 0, true);
        ExtendCurrentBarLines();
        UpdateTimeScrollBar();
        if (scopeOpen) {
            ClearNoteImageCache(static_cast<int32_t>(scope.noteId));
            scope.active = 0;
        } else {
            ClearNoteImageCache(-1);
        }
    }
    MarkUserActivity(false);
}

// The work after the lock: ControlEnded bindings of scripts whose control
// ended, the first queued script, the keys typed in script windows. Each
// takes the access again itself; records are found again by id after every
// call that may run Python.
void RunWorkAfterAccess() {
    std::vector<int32_t> controlEnded;
    for (const auto& record : RipScriptList()) {
        if (record->state == RipScriptRunState::ControlEndedPending) controlEnded.push_back(static_cast<int32_t>(record->id));
    }
    for (const int32_t id : controlEnded) {
        SBRipScript* record = FindRipScriptById(id);
        if (record == nullptr || record->state != RipScriptRunState::ControlEndedPending) continue;
        record->state = RipScriptRunState::Running;
        EndScriptControl(false, id);
    }
    for (const auto& record : RipScriptList()) {
        if (record->state != RipScriptRunState::Queued) continue;
        record->state = RipScriptRunState::Idle;
        StartRipScript(static_cast<int32_t>(record->id), false);
        break;
    }
    RunQueuedViewKeys();
}

}  // namespace

DocumentAccessHold BeginDocumentAccess(int32_t scriptId, bool* acquired, bool takeInterpreter) {
    DocumentAccessHold hold;
    if (acquired != nullptr) *acquired = false;
    const bool interfaceTry = scriptId < 0 && acquired != nullptr;
    if (LockMutexWithoutInterpreter(&DocumentLock, interfaceTry ? kInterfaceTryMilliseconds : kWaitForever) != 0) {
        return hold;
    }
    if (acquired != nullptr) *acquired = true;
    ++DocumentAccessDepth;
    if (DocumentAccessOwner != kAccessOwnerInterface) StartAccessPeriod(scriptId);
    if (takeInterpreter) {
        hold.interpreter = ScriptGILEnsure();
        hold.holdsInterpreter = true;
    }
    return hold;
}

void EndDocumentAccess(int32_t scriptId, DocumentAccessHold hold, bool refresh, bool interfaceEnd) {
    if (hold.holdsInterpreter) ScriptGILRelease(hold.interpreter);
    --DocumentAccessDepth;
    if (ClosingScriptWindows) {
        if (scriptId >= 0) StopRipScriptIfIdle(scriptId);
        UnlockMutex(&DocumentLock);
        return;
    }
    const bool outermost =
        DocumentAccessDepth == 0 && (DocumentAccessOwner != kAccessOwnerInterface || interfaceEnd);
    if (!outermost) {
        if (refresh) ShowAllScriptWindows(true);
        if (scriptId >= 0) StopRipScriptIfIdle(scriptId);
        UnlockMutex(&DocumentLock);
        return;
    }
    if (scriptId < 0 && FindRipScriptById(LastDocumentAccessOwner) != nullptr) scriptId = LastDocumentAccessOwner;
    if (refresh) RefreshAfterScriptEdits();
    DocumentAccessOwner = kAccessOwnerNone;
    if (scriptId >= 0) StopRipScriptIfIdle(scriptId);
    DeleteQueuedScriptNoteLists();
    if (!refresh) {
        UnlockMutex(&DocumentLock);
        return;
    }
    ProgressEnd();
    ShowAllScriptWindows(true);
    UnlockMutex(&DocumentLock);
    RunWorkAfterAccess();
}

void RunQueuedViewKeys() {
    const ViewKeyQueue queued = QueuedViewKeys;
    QueuedViewKeys = {};
    for (int32_t i = 0; i < queued.count; ++i) {
        const int32_t code = queued.codes[static_cast<size_t>(i)];
        if (code == kCommandR) continue;
        // Through the view's entry, where the key bindings are offered the
        // view's own keys.
        if (code == kEscape && view::scriptingHooks().DispatchKeyBinding(true, kEscape, 0, kEscape)) continue;
        HandleViewKey(code, false);
    }
}
