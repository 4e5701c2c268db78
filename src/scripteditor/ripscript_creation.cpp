/*
 * Makes new RipScripts by copying a folder, either a template or one the user already has.
 * CreateRipScript and DuplicateRipScript differ only in where the source folder and the name come
 * from; both end in InstallRipScriptCopy, which copies, rescans the list and opens the result. The
 * template records live in a shared list that CreateRipScript fills before asking and frees when
 * done.
 */
#include "scripteditor/ripscript_creation.h"

#include <algorithm>

#include "platform/alerts.h"
#include "platform/file_ops.h"
#include "platform/folder_ops.h"
#include "platform/folders.h"
#include "scripteditor/ripscript_names.h"
#include "scripteditor/ripscript_store.h"
#include "scripting/scripteditor_hooks.h"

namespace {

// The record stays owned by the template list, so the pointer is good only until that list is
// freed.
const SBRipScript* FindTemplate(int32_t id) {
    for (const auto& record : RipScriptTemplateList()) {
        if (static_cast<int32_t>(record->id) == id) return record.get();
    }
    return nullptr;
}

std::u16string TemplateFolder(const SBRipScript& record) {
    Text16 path[kPathCapacity];
    ResourcePath(path, u"RipScript Templates");
    return std::u16string(Text16View(path)) + u"/" + std::u16string(Text16View(record.folderName));
}

void OpenEditorOnNothing() { scriptingEditorHooks().OpenRipScriptInEditor(0, nullptr, -1, -1, nullptr, false); }

void ReportMissingCopy() { ShowMessage(nullptr, u"Cannot find RipScript duplicate to edit.", 0); }

}  // namespace

bool LoadRipScriptTemplates() {
    FreeRipScriptRecords(RipScriptTemplateList());
    RipScriptTemplateIdCounter() = 0;
    Text16 templates[kPathCapacity];
    RebuildRipScriptList(false, false, ResourcePath(templates, u"RipScript Templates"), &RipScriptTemplateList());
    const RipScriptRecords& own = RipScriptList();
    // Looks at the user's own list, not at the templates just scanned; an empty list also gives
    // true.
    return std::all_of(own.begin(), own.end(), [](const auto& record) { return (record->flags & kRipScriptLocked) != 0; });
}

bool CreateRipScript() {
    LoadRipScriptTemplates();
    bool created = false;
    if (const std::optional<NewRipScriptChoice> choice = AskNewRipScriptName()) {
        if (choice->useExisting) {
            OpenEditorOnNothing();
        } else if (const SBRipScript* chosen = FindTemplate(choice->templateId)) {
            created = InstallRipScriptCopy(TemplateFolder(*chosen).c_str(), choice->name) != 0;
        }
    }
    // Ends the life of the chosen record, so its folder path has to be built before this point.
    FreeRipScriptRecords(RipScriptTemplateList());
    return created;
}

int32_t DuplicateRipScript(const SBRipScript& record) {
    Text16 source[kPathCapacity];
    RipScriptsFolderPath(source, record.folderName);
    const std::u16string sourceFolder(Text16View(source));
    const std::optional<std::u16string> name = AskRipScriptName(record, true);
    return name ? InstallRipScriptCopy(sourceFolder.c_str(), *name) : 0;
}

int32_t InstallRipScriptCopy(const Text16* sourceFolder, const std::u16string& newName) {
    Text16 target[kPathCapacity];
    RipScriptsFolderPath(target, newName.c_str());
    // An existing folder would receive the copy inside it.
    if (!PathIsMissing(target) || !CopyFolderTree(sourceFolder, target)) {
        ReportMissingCopy();
        return 0;
    }
    // The copy has no record until the rescan, so its id can only be looked up afterwards, by
    // folder name.
    RebuildRipScriptList(false, true);
    const SBRipScript* record = FindRipScriptByFolder(newName.c_str());
    if (record == nullptr) {
        ReportMissingCopy();
        return 0;
    }
    const int32_t id = static_cast<int32_t>(record->id);
    Text16 runFile[kPathCapacity];
    scriptingEditorHooks().OpenRipScriptInEditor(id, RipScriptRunFilePath(*record, runFile), -1, -1, nullptr, false);
    return id;
}
