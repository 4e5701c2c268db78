/*
 * Holds the process-wide vector of RipScript records with the lookups, state marks and file stamps
 * built on it. A record is made by NewRipScriptRecord, handed over to the list by AppendRipScript,
 * and leaves through UnlinkRipScript and then FreeRipScriptRecord, which gives back its Python
 * references first. Each record sits in its own heap block, so its address survives growth of the
 * vector and the removal of its neighbours. Lookups are linear scans in list order and answer null
 * for no match.
 */
#include <Python.h>

#include "scripting/ripscript_list.h"

#include <algorithm>

#include "platform/folders.h"
#include "platform/text_compare.h"
#include "scripting/current_ripscript.h"
#include "scripting/script_run_state.h"
#include "shell/script_lock.h"

namespace {

// A window the user closed keeps its entry with a null object, so this can say yes with nothing
// left to drop, which costs only the lock. A record without entries is freed without touching the
// interpreter.
bool HoldsReferences(const SBRipScript& record) {
    return !record.windows.empty() || !record.bindings.empty();
}

}  // namespace

RipScriptRecords& RipScriptList() {
    static RipScriptRecords list;
    return list;
}

uint32_t& RipScriptIdCounter() {
    static uint32_t counter = 0;
    return counter;
}

std::unique_ptr<SBRipScript> NewRipScriptRecord(const Text16* folderName, uint32_t& idCounter) {
    auto record = std::make_unique<SBRipScript>();
    record->id = ++idCounter;
    Text16Copy(record->folderName, kRipScriptFolderNameCapacity, folderName);
    return record;
}

SBRipScript* AppendRipScript(std::unique_ptr<SBRipScript> record, RipScriptRecords& list) {
    list.push_back(std::move(record));
    return list.back().get();
}

std::unique_ptr<SBRipScript> UnlinkRipScript(const SBRipScript* record, RipScriptRecords& list) {
    auto found = std::find_if(list.begin(), list.end(), [&](const auto& held) { return held.get() == record; });
    if (found == list.end()) return nullptr;
    // Moved out before the erase, which would otherwise destroy the record along with its slot.
    std::unique_ptr<SBRipScript> taken = std::move(*found);
    list.erase(found);
    return taken;
}

void FreeRipScriptRecord(std::unique_ptr<SBRipScript> record) {
    if (record == nullptr || !HoldsReferences(*record)) return;
    ScriptLock lock;
    for (SBRipScript_Window& window : record->windows) Py_CLEAR(window.window);
    for (SBRipScript_BindEvent& binding : record->bindings) {
        Py_CLEAR(binding.view);
        Py_CLEAR(binding.func);
    }
}

void FreeRipScriptRecords(RipScriptRecords& list) {
    // Taken out first: dropping a reference may run Python that looks at
    // the list.
    RipScriptRecords taken = std::move(list);
    // A moved-from vector is only promised to be valid, not empty, so it is emptied before any
    // Python can run.
    list.clear();
    for (auto& record : taken) FreeRipScriptRecord(std::move(record));
}

SBRipScript* FindRipScriptById(int32_t id) {
    for (const auto& record : RipScriptList()) {
        // Widened to 64 bits so that an id of -1 matches no record instead of comparing as
        // 4294967295.
        if (static_cast<int64_t>(record->id) == id) return record.get();
    }
    return nullptr;
}

SBRipScript* FindRipScriptByFolder(const Text16* folderName) {
    if (folderName == nullptr || folderName[0] == 0) return nullptr;
    for (const auto& record : RipScriptList()) {
        if (Text16Equal(record->folderName, folderName)) return record.get();
    }
    return nullptr;
}

const Text16* RipScriptRunFileStem() { return u"run"; }

Text16* RipScriptRunFilePath(const SBRipScript& record, Text16* path) {
    RipScriptsFolderPath(path, record.folderName);
    Text16Append(path, kPathCapacity, u"/");
    Text16Append(path, kPathCapacity, RipScriptRunFileStem());
    return Text16Append(path, kPathCapacity, u".py");
}

void MarkRipScriptFailed(const Text16* folderName) {
    if (SBRipScript* record = FindRipScriptByFolder(folderName)) record->state = RipScriptRunState::Failed;
}

bool QueueRipScript(const Text16* folderName) {
    SBRipScript* record = FindRipScriptByFolder(folderName);
    if (record == nullptr && folderName != nullptr && folderName[0] != 0) {
        // Reached only when the exact lookup failed: with folders Demo and demo, a typed demo gets
        // its own record, while DEMO gets whichever stands first in the list.
        for (const auto& candidate : RipScriptList()) {
            if (CompareTextNoCase(candidate->folderName, folderName) == 0) {
                record = candidate.get();
                break;
            }
        }
    }
    if (record == nullptr) return false;
    if (record->state == RipScriptRunState::Idle) record->state = RipScriptRunState::Queued;
    return true;
}

int32_t CurrentRipScriptId() {
    if (DocumentAccessOwner != kAccessOwnerInterface) return DocumentAccessOwner >= 0 ? DocumentAccessOwner : -1;
    const std::u16string name = CurrentRipScriptFolderName();
    const SBRipScript* record = FindRipScriptByFolder(name.c_str());
    return record != nullptr ? static_cast<int32_t>(record->id) : -1;
}

bool UpdateRipScriptFileTime(int32_t scriptId) {
    SBRipScript* record = FindRipScriptById(scriptId >= 0 ? scriptId : CurrentRipScriptId());
    if (record == nullptr) return false;
    Text16 path[kPathCapacity];
    const uint64_t stamp = FileModificationStamp(RipScriptRunFilePath(*record, path));
    // A new record starts with stamp 0, so its first nonzero stamp counts as a change.
    if (stamp == record->runFileTime) return false;
    record->runFileTime = stamp;
    return true;
}
