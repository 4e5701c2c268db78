/*
 * Lists the running RipScripts by folder name and starts them again from such a list. Names link
 * the two halves, and each is looked up afresh in the current RipScript list. Restoring builds
 * that list if needed, clears stale import folders and installs the shipped packages before
 * anything is started.
 */
#include "scripteditor/ripscript_restart.h"

#include <dirent.h>

#include <algorithm>
#include <string_view>

#include "platform/file_ops.h"
#include "platform/folders.h"
#include "platform/text_compare.h"
#include "scripteditor/ripscript_import.h"
#include "scripteditor/ripscript_store.h"
#include "scripting/ripscript_list.h"
#include "scripting/ripscript_runs.h"

namespace {

// Started again before the others, in this order.
constexpr std::u16string_view kFirstRestarted[] = {u"Dedovediv", u"Instrument Palette"};

bool IsPackageName(std::u16string_view name) {
    constexpr std::u16string_view extension = u".ripscript";
    // Refuses a bare ".ripscript" and keeps the subtraction below from wrapping around on shorter
    // names.
    if (name.size() <= extension.size()) return false;
    // Copied into a string because the comparison takes text ended by a zero unit. Case is
    // ignored, so "Foo.RIPSCRIPT" counts too.
    const std::u16string tail(name.substr(name.size() - extension.size()));
    return CompareTextNoCase(tail.c_str(), std::u16string(extension).c_str()) == 0;
}

void InstallShippedPackages() {
    Text16 folder[kPathCapacity];
    ResourcePath(folder, u"RipScripts");
    std::vector<std::u16string> packages;
    DIR* handle = nullptr;
    Text16 name[kPathCapacity];
    bool isFolder = false;
    while (ReadDirectoryEntry(folder, &handle, name, &isFolder)) {
        if (!isFolder && IsPackageName(Text16View(name))) {
            packages.push_back(std::u16string(Text16View(folder)) + u"/" + std::u16string(Text16View(name)));
        }
    }
    // Imports begin only after the folder has been read to its end, so none runs in the middle of
    // the directory scan.
    for (const std::u16string& package : packages) ImportRipScript(package.c_str(), true);
}

}  // namespace

std::vector<std::u16string> RunningRipScriptNames() {
    std::vector<std::u16string> first;
    std::vector<std::u16string> others;
    for (const std::u16string_view name : kFirstRestarted) {
        const SBRipScript* record = FindRipScriptByFolder(std::u16string(name).c_str());
        if (record != nullptr && record->state == RipScriptRunState::Running) first.emplace_back(name);
    }
    for (const auto& record : RipScriptList()) {
        const std::u16string_view name = Text16View(record->folderName);
        // Scripts with a fixed place were handled above and would otherwise be listed twice.
        const bool early = std::find(std::begin(kFirstRestarted), std::end(kFirstRestarted), name) !=
                           std::end(kFirstRestarted);
        if (record->state == RipScriptRunState::Running && !early) others.emplace_back(name);
    }
    first.insert(first.end(), others.begin(), others.end());
    return first;
}

void RestoreRipScripts(const std::vector<std::u16string>& names) {
    if (RipScriptList().empty()) RebuildRipScriptList(false, false);
    RemoveStaleImportFolders();
    InstallShippedPackages();
    // After an unfinished run the packages are still installed, but no script is started.
    if (PreviousRunUnfinished()) return;
    for (const std::u16string& name : names) {
        const SBRipScript* record = FindRipScriptByFolder(name.c_str());
        // Names whose folder is no longer listed are skipped, and a script that is already active
        // is not started twice.
        if (record != nullptr && record->state == RipScriptRunState::Idle) {
            StartRipScript(static_cast<int32_t>(record->id), false);
        }
    }
}
