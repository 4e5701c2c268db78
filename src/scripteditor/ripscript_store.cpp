/*
 * Keeps a list of RipScript records in step with a folder on disk. A rebuild scans the folder for
 * names, syncs the list against them, reads the records' metadata and may then rebuild the menu.
 * The same steps serve the main list and the template list; the address of the list passed in
 * decides whether the outline hooks, the stop and the lock flag come into play, and which counter
 * gives the ids. Loops go over copied ids and look records up again, since a call may change the
 * list underneath.
 */
#include "scripteditor/ripscript_store.h"

#include <dirent.h>

#include <algorithm>

#include "interaction/view_menus.h"
#include "platform/alerts.h"
#include "platform/file_ops.h"
#include "platform/folders.h"
#include "scripteditor/ripscript_metadata.h"
#include "scripting/ripscript_runs.h"
#include "scripting/scripteditor_hooks.h"
#include "shell/support_address.h"

namespace {

constexpr size_t kMaxFolderNameLength = 126;

// Told by address, so a copy of the main list would count as a template list.
bool IsMainList(const RipScriptRecords& list) { return &list == &RipScriptList(); }

SBRipScript* FindInList(RipScriptRecords& list, int32_t id) {
    for (const auto& record : list) {
        if (static_cast<int32_t>(record->id) == id) return record.get();
    }
    return nullptr;
}

SBRipScript* FindInList(RipScriptRecords& list, const std::u16string& name) {
    for (const auto& record : list) {
        if (Text16View(record->folderName) == name) return record.get();
    }
    return nullptr;
}

// Snapshot of the ids: freeing and reading may call into Python, which may
// change the list.
std::vector<int32_t> IdsOf(const RipScriptRecords& list) {
    std::vector<int32_t> ids;
    for (const auto& record : list) ids.push_back(static_cast<int32_t>(record->id));
    return ids;
}

// For a folder "Foo" this asks whether "Foo.ripscript" stands in the resources' RipScripts folder;
// the package itself is not opened.
bool IsLockedByPackage(const Text16* folderName) {
    Text16 packages[kPathCapacity];
    ResourcePath(packages, u"RipScripts");
    std::u16string path(Text16View(packages));
    path += u"/";
    path += Text16View(folderName);
    path += u".ripscript";
    return FileExists(path.c_str());
}

void ReportOutOfIds() {
    std::u16string text = u"Out of RipScript identifiers.\n\nPlease restart Sonabelle and report error to ";
    text += Utf8ToU16(kSupportAddress);
    ShowMessage(nullptr, text.c_str(), 0);
}

std::vector<std::u16string> CollectRipScriptNames(const Text16* folder) {
    std::vector<std::u16string> names;
    DIR* handle = nullptr;
    Text16 name[kPathCapacity];
    bool isFolder = false;
    // The handle starts null and is carried from call to call, so it holds the scan's place.
    while (ReadDirectoryEntry(folder, &handle, name, &isFolder)) {
        if (CollectRipScriptFolder(folder, name, isFolder)) names.emplace_back(Text16View(name));
    }
    return names;
}

}  // namespace

RipScriptRecords& RipScriptTemplateList() {
    static RipScriptRecords list;
    return list;
}

uint32_t& RipScriptTemplateIdCounter() {
    static uint32_t counter = 0;
    return counter;
}

bool CollectRipScriptFolder(const Text16* folder, const Text16* name, bool isFolder) {
    if (!isFolder || Text16Length(name) > kMaxFolderNameLength) return false;
    std::u16string runFile(Text16View(folder));
    runFile += u"/";
    runFile += Text16View(name);
    runFile += u"/";
    runFile += Text16View(RipScriptRunFileStem());
    runFile += u".py";
    return FileExists(runFile.c_str());
}

void FreeRipScript(int32_t scriptId, RipScriptRecords& list) {
    if (IsMainList(list)) {
        scriptingEditorHooks().RemoveRipScript(scriptId);
        // Stopped while still listed: the stop finds its record by id.
        StopRipScript(scriptId);
    }
    // Looked up only after the stop, which may have changed the list; an id no longer there frees
    // nothing.
    if (const SBRipScript* record = FindInList(list, scriptId)) {
        FreeRipScriptRecord(UnlinkRipScript(record, list));
    }
}

void SyncRipScriptList(const std::vector<std::u16string>& names, bool report, RipScriptRecords& list) {
    const bool main = IsMainList(list);
    for (const int32_t id : IdsOf(list)) {
        const SBRipScript* record = FindInList(list, id);
        if (record == nullptr) continue;
        // Exact: on a case-sensitive file system "Foo" and "foo" are two
        // RipScripts.
        if (std::find(names.begin(), names.end(), Text16View(record->folderName)) == names.end()) {
            FreeRipScript(id, list);
        }
    }
    uint32_t& counter = main ? RipScriptIdCounter() : RipScriptTemplateIdCounter();
    bool outOfIds = false;
    for (const std::u16string& name : names) {
        if (const SBRipScript* kept = FindInList(list, name)) {
            if (main) scriptingEditorHooks().UpdateRipScript(static_cast<int32_t>(kept->id));
            continue;
        }
        // Goes on rather than leaving the loop: names after this one may still belong to kept
        // records, whose outline entries need the update.
        if (outOfIds) continue;
        // The next id is counter + 1. With 8897 spent the next command is 1100 + 8898 = 9998, the
        // last one; with 8898 spent it would be 9999 and is refused. The sum is 64 bits wide, so a
        // large counter cannot wrap.
        if (kFirstRipScriptCommandId + static_cast<int64_t>(counter) + 1 > kLastRipScriptCommandId) {
            outOfIds = true;
            if (report) ReportOutOfIds();
            continue;
        }
        std::unique_ptr<SBRipScript> record = NewRipScriptRecord(name.c_str(), counter);
        if (!main) {
            AppendRipScript(std::move(record), list);
            continue;
        }
        // Set before the record joins the list, so the outline hook below already finds the flag.
        if (IsLockedByPackage(record->folderName)) record->flags |= kRipScriptLocked;
        const int32_t id = static_cast<int32_t>(AppendRipScript(std::move(record), list)->id);
        UpdateRipScriptFileTime(id);
        scriptingEditorHooks().InsertRipScript(id);
    }
}

void RebuildRipScriptList(bool refreshMenu, bool report, const Text16* folder, RipScriptRecords* list) {
    RipScriptRecords& records = list ? *list : RipScriptList();
    Text16 ripScripts[kPathCapacity];
    // The path is written into the local buffer, so folder stays good until the return.
    if (folder == nullptr) folder = RipScriptsFolderPath(ripScripts, nullptr);
    SyncRipScriptList(CollectRipScriptNames(folder), report, records);
    for (const int32_t id : IdsOf(records)) {
        if (SBRipScript* record = FindInList(records, id)) ReadScriptMetadata(*record, report, folder);
    }
    // Comes last, so that the menu is built from the records and metadata just read.
    if (refreshMenu) BuildViewMenus(false, kRipScriptsMenu);
}
