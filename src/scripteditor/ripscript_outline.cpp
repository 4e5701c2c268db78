/*
 * Keeps a sorted list of the RipScripts and their files in memory and tells the attached view when
 * to show it again. The scripting hooks forward each notice to the one shared outline, which
 * rebuilds the affected entry from its record and the disk, sorts, and then reloads the view. The
 * list is kept even while no view is set. Sorting moves entries, so a folder index holds only
 * until the next change and scripts are identified by id in between. ContextMenu fills the shared
 * selection that RunCommand then acts on.
 */
#include "scripteditor/ripscript_outline.h"

#include <algorithm>

#include "platform/text16.h"
#include "platform/text_compare.h"
#include "scripteditor/ripscript_files.h"
#include "scripting/ripscript_list.h"
#include "scripting/scripteditor_hooks.h"

namespace {

bool LessNoCase(const std::u16string& a, const std::u16string& b) {
    return CompareTextNoCase(a.c_str(), b.c_str()) < 0;
}

std::vector<std::u16string> SortedFiles(const SBRipScript& record) {
    std::vector<std::u16string> files;
    ListRipScriptFiles(record, [&files](const std::u16string& name) { files.push_back(name); });
    // Names that differ only in case compare equal here, and the stable sort keeps them in the
    // order they were listed.
    std::ranges::stable_sort(files, LessNoCase);
    return files;
}

OutlineFolder FolderOfRecord(const SBRipScript& record) {
    return {static_cast<int32_t>(record.id), OutlineFolderName(record), (record.flags & kRipScriptLocked) != 0,
            SortedFiles(record)};
}

}  // namespace

std::u16string OutlineFolderName(const SBRipScript& record) {
    std::u16string name;
    // The marks become part of the name the folders are sorted by, so a script can change place
    // when its flags change. With both flags "Foo" reads as the warning sign, a space, the lock
    // and "Foo".
    if (record.flags & kRipScriptErrorMarksShown) name += u"\u26A0 ";
    if (record.flags & kRipScriptLocked) name += u"\U0001F512";
    name += Text16View(record.folderName);
    return name;
}

int RipScriptOutline::FolderOf(int32_t scriptId) const {
    const auto found = std::ranges::find(folders_, scriptId, &OutlineFolder::scriptId);
    // The id is searched for on each call, since positions shift with every sort, insertion and
    // removal.
    return found == folders_.end() ? -1 : static_cast<int>(found - folders_.begin());
}

void RipScriptOutline::Sort() {
    std::ranges::stable_sort(folders_, LessNoCase, &OutlineFolder::name);
}

void RipScriptOutline::Reload() {
    if (view_ != nullptr) view_->ReloadOutline();
}

void RipScriptOutline::InsertRipScript(int32_t scriptId) {
    const SBRipScript* record = FindRipScriptById(scriptId);
    // A repeated notice for a script already listed does nothing, which keeps one folder per id.
    if (record == nullptr || FolderOf(scriptId) >= 0) return;
    folders_.push_back(FolderOfRecord(*record));
    Sort();
    Reload();
}

// Does not tell the view: UpdateRipScript and RunCommand reload it afterwards.
bool RipScriptOutline::RefreshFolder(int32_t scriptId) {
    const int index = FolderOf(scriptId);
    const SBRipScript* record = FindRipScriptById(scriptId);
    if (index < 0 || record == nullptr) return false;
    // The entry is replaced whole, so its name, lock and files agree. The index must not be used
    // after the sort, which may move the entry.
    folders_[static_cast<size_t>(index)] = FolderOfRecord(*record);
    Sort();
    return true;
}

bool RipScriptOutline::UpdateRipScript(int32_t scriptId) {
    if (!RefreshFolder(scriptId)) return false;
    Reload();
    return true;
}

// Needs no record, so it also works once the RipScript is gone from the list. An unknown id is
// ignored, which allows a second removal of the same script.
void RipScriptOutline::RemoveRipScript(int32_t scriptId) {
    const int index = FolderOf(scriptId);
    if (index < 0) return;
    folders_.erase(folders_.begin() + index);
    Reload();
}

void RipScriptOutline::SelectRipScript(int32_t scriptId, const std::u16string& fileName) {
    const auto fileIndex = [this, &fileName](int folder) {
        const std::vector<std::u16string>& files = folders_[static_cast<size_t>(folder)].files;
        // The match is exact, case included, although the files are sorted without regard to case.
        const auto found = std::ranges::find(files, fileName);
        return found == files.end() ? -1 : static_cast<int>(found - files.begin());
    };
    int folder = FolderOf(scriptId);
    if (folder < 0) return;
    int file = fileIndex(folder);
    if (file < 0) {
        // The folder changed on disk since it was listed: list it once more.
        if (!UpdateRipScript(scriptId)) return;
        // The update sorted the folders again, so the old index may now belong to another script.
        folder = FolderOf(scriptId);
        file = fileIndex(folder);
        if (file < 0) return;
    }
    if (view_ != nullptr) view_->SelectOutlineFile(static_cast<size_t>(folder), static_cast<size_t>(file));
}

std::vector<OutlineMenuItem> RipScriptOutline::ContextMenu(size_t folder, int file) {
    using enum RipScriptFileCommandId;
    if (folder >= folders_.size()) return {};
    const OutlineFolder& node = folders_[folder];
    const SBRipScript* record = FindRipScriptById(node.scriptId);
    // The file count is compared as int so that -1, the folder row, passes: with 3 files, -1 >= 3
    // is false. Compared as size_t, -1 would become the largest value and be refused.
    if (record == nullptr || file >= static_cast<int>(node.files.size())) return {};
    RipScriptSelection& current = CurrentRipScriptSelection();
    // Set before the menu is returned, so the command picked from it works on this row. A folder
    // row clears the path, or a file chosen earlier would stay current.
    current.scriptId = node.scriptId;
    if (file < 0) {
        current.path.clear();
        const std::u16string name(Text16View(record->folderName));
        const bool running = record->state == RipScriptRunState::Running;
        const bool locked = (record->flags & kRipScriptLocked) != 0;
        return {{(running ? u"Stop '" : u"Run '") + name + u"'", RunOrStop},
                {u"Add Script File...", NewFile},
                {locked ? u"Make Editable Copy..." : u"Make Copy...", Duplicate},
                {u"Rename...", Rename},
                {u"Delete...", Delete},
                {u"Export...", Export},
                {u"Open in File Manager", OpenFolder}};
    }
    const std::u16string& name = node.files[static_cast<size_t>(file)];
    current.path = RipScriptFolderWithSlash(*record) + name;
    // Only names ending exactly in ".py.backup" can be recovered: "main.py.backup" can,
    // "notes.backup" gets the ordinary file items.
    if (name.ends_with(u".py.backup")) return {{u"Recover Backup File", Recover}, {u"Delete", Delete}};
    return {{u"Rename...", Rename}, {u"Delete", Delete}};
}

bool RipScriptOutline::RunCommand(RipScriptFileCommandId command) {
    // A copy, not a reference: the command may change the shared selection, and the id is still
    // needed to find the row afterwards.
    const RipScriptSelection current = CurrentRipScriptSelection();
    if (!RipScriptFileCommand(static_cast<int32_t>(command))) return false;
    // Other commands leave the outline as it is here and return without a reload.
    const bool changesRows = command == RipScriptFileCommandId::Rename || command == RipScriptFileCommandId::Delete ||
                             command == RipScriptFileCommandId::Recover;
    if (!changesRows) return true;
    if (FindRipScriptById(current.scriptId) == nullptr) {
        // The RipScript was deleted: its folder leaves (the store's notice
        // may have taken it already).
        RemoveRipScript(current.scriptId);
    } else {
        // Lists the files again and takes over a new folder name, which may move the folder. The
        // view learns of it through the reload below.
        RefreshFolder(current.scriptId);
    }
    Reload();
    return true;
}

RipScriptOutline& TheRipScriptOutline() {
    // Created on the first call, so notices can arrive before any window exists.
    static RipScriptOutline outline;
    return outline;
}

void InstallRipScriptOutlineHooks() {
    ScriptingEditorHooks& hooks = scriptingEditorHooks();
    hooks.InsertRipScript = [](int32_t id) { TheRipScriptOutline().InsertRipScript(id); };
    hooks.UpdateRipScript = [](int32_t id) { TheRipScriptOutline().UpdateRipScript(id); };
    hooks.RemoveRipScript = [](int32_t id) { TheRipScriptOutline().RemoveRipScript(id); };
    hooks.SelectRipScript = [](int32_t id, const Text16* fileName) {
        // A null name becomes an empty string, because a std::u16string must not be built from a
        // null pointer.
        TheRipScriptOutline().SelectRipScript(id, fileName == nullptr ? std::u16string() : std::u16string(fileName));
    };
}
