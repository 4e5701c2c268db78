#pragma once
// The commands the editor's outline offers on one RipScript and its files:
// open its folder, rename, delete, make a copy, run or stop, add a script
// file, export, recover a backup; and the folder's error mark.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/text16.h"
#include "scripting/ripscript_list.h"

// The outline's current RipScript (its record's id, 0 for none) and file
// (empty when the RipScript's folder itself is selected). The outline sets
// them; every command reads them.
struct RipScriptSelection {
    int32_t scriptId = 0;
    std::u16string path;
};
RipScriptSelection& CurrentRipScriptSelection();

// The outline's command numbers.
enum class RipScriptFileCommandId : int32_t {
    OpenFolder = 1,
    Rename = 2,
    Delete = 3,
    Duplicate = 4,
    RunOrStop = 5,
    NewFile = 6,
    Export = 7,
    Recover = 8,
};

// Runs the command on the current RipScript and file; false when none is
// current, the command is unknown or nothing was done.
bool RipScriptFileCommand(int32_t command);

// An empty path renames the RipScript (its folder); any other the file.
// False when refused, cancelled or the rename failed (reported).
bool RenameRipScriptFile(SBRipScript& record, const std::u16string& path);

// An empty path deletes the whole RipScript; any other the file, after the
// user agreed. False when refused, declined or the delete failed (reported).
bool DeleteRipScriptFile(SBRipScript& record, const std::u16string& path);

// Adds a script file with a short header to the RipScript and opens it in
// the editor; its path, or none when refused, cancelled or not created.
std::optional<std::u16string> NewRipScriptFile(SBRipScript& record);

// Asks a new name for the file of the path (the stem, the extension kept)
// until it is valid and free; true with the path replaced (or unchanged for
// an unchanged stem), false when cancelled.
bool AskScriptFileName(std::u16string& path);

void OpenRipScriptMainFile(const SBRipScript& record);
void OpenRipScriptFile(const SBRipScript& record, const std::u16string& fileName);
// An empty name selects the run file.
void SelectRipScriptFile(const SBRipScript& record, const std::u16string& fileName = {});

void SetRipScriptErrorMarks(SBRipScript& record, bool shown);

// Hands every file of the RipScript's folder (not its sub-folders, nor
// names beginning with '.') to insertFile.
template <typename InsertFile>
void ListRipScriptFiles(const SBRipScript& record, InsertFile&& insertFile);

// The folder of a RipScript with its trailing '/'.
std::u16string RipScriptFolderWithSlash(const SBRipScript& record);
// The names of the files of a folder, as ListRipScriptFiles hands them.
std::vector<std::u16string> FilesOfFolder(const std::u16string& folder);

template <typename InsertFile>
void ListRipScriptFiles(const SBRipScript& record, InsertFile&& insertFile) {
    for (const std::u16string& name : FilesOfFolder(RipScriptFolderWithSlash(record))) insertFile(name);
}
