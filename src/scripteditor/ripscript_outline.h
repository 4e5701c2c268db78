#pragma once
// The outline of every RipScript and its files that the editor's window
// shows: one folder node per loaded RipScript, kept in step by the store's
// notices from the program's first notice on, whether or not the window
// exists. The window's tree mirrors it through an OutlineView.
//
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "scripteditor/ripscript_files.h"

struct SBRipScript;

// One item of a row's context menu: its title and the file command it runs.
struct OutlineMenuItem {
    std::u16string title;
    RipScriptFileCommandId command;
};

// One RipScript: its record's id, the shown name ("⚠ " while its error
// marks are shown, then the lock mark while it is locked, then its folder
// name), whether it is locked (the tree draws the lock as an image) and the
// names of its folder's files in case-insensitive order.
struct OutlineFolder {
    int32_t scriptId = 0;
    std::u16string name;
    bool locked = false;
    std::vector<std::u16string> files;
};

// The tree that shows the outline: told when it must be shown again.
class OutlineView {
public:
    virtual ~OutlineView() = default;
    // The folders, their order or their names changed.
    virtual void ReloadOutline() = 0;
    // The folder is expanded and its file row selected alone and shown.
    virtual void SelectOutlineFile(size_t folder, size_t file) = 0;
};

class RipScriptOutline {
public:
    // Folders in shown-name order.
    const std::vector<OutlineFolder>& Folders() const { return folders_; }
    // Index of the RipScript's folder; -1 when none.
    int FolderOf(int32_t scriptId) const;

    void SetView(OutlineView* view) { view_ = view; }

    // The store's notices. Update answers false when no folder has the id.
    void InsertRipScript(int32_t scriptId);
    bool UpdateRipScript(int32_t scriptId);
    void RemoveRipScript(int32_t scriptId);
    // Selects the file of the RipScript (an empty name: its run file). A
    // file not in the folder's list has the list rebuilt once; still
    // missing, or no folder for the id, nothing is selected.
    void SelectRipScript(int32_t scriptId, const std::u16string& fileName);

    // The context menu of a folder row (file -1) or of one of its file
    // rows; the row's RipScript and file become the current ones first.
    // Empty for a row that does not exist.
    std::vector<OutlineMenuItem> ContextMenu(size_t folder, int file);
    // Runs the command on the current RipScript and file, then shows what it
    // changed: a renamed RipScript takes its new place, a deleted one
    // leaves, a file renamed, deleted or recovered is listed again. False
    // when nothing was done.
    bool RunCommand(RipScriptFileCommandId command);

    // Rebuilds the folder's name and files from its record and re-sorts the
    // folders; false when the record is gone.
    bool RefreshFolder(int32_t scriptId);

private:
    void Sort();
    void Reload();

    std::vector<OutlineFolder> folders_;
    OutlineView* view_ = nullptr;
};

// The program's one outline.
RipScriptOutline& TheRipScriptOutline();

// The name the outline shows for the record.
std::u16string OutlineFolderName(const SBRipScript& record);

// The outline's entries of the scripting hooks.
void InstallRipScriptOutlineHooks();
