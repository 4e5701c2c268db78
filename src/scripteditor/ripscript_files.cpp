/*
 * Carries out the file commands of the script editor's RipScript list: rename, delete, new file,
 * duplicate, export, open, run. RipScriptFileCommand takes the shared selection and passes its
 * record and path on, where an empty path stands for the whole RipScript folder. The handlers
 * first refuse what locked records and main files do not allow, then ask the user, then change the
 * disk, and only after that bring editor documents and the RipScript list into line. A cancelled
 * or failed disk step thus leaves open documents alone.
 */
#include "scripteditor/ripscript_files.h"

#include <dirent.h>

#include <string_view>

#include "interaction/text_prompt.h"
#include "platform/alerts.h"
#include "platform/buffered_file.h"
#include "platform/file_ops.h"
#include "platform/folder_ops.h"
#include "platform/folders.h"
#include "platform/text_compare.h"
#include "platform/text_convert.h"
#include "platform/typed_io.h"
#include "scripteditor/ripscript_creation.h"
#include "scripteditor/ripscript_export.h"
#include "scripteditor/ripscript_names.h"
#include "scripteditor/ripscript_store.h"
#include "scripting/ripscript_runs.h"
#include "scripting/scripteditor_hooks.h"

namespace {

// The highest number ProposedScriptFile puts into a file name.
constexpr int kLastFileNumber = 255;

void ShowText(const std::u16string& text) { ShowMessage(nullptr, text.c_str(), 0); }

// The text with every "%s" in it replaced by the value.
std::u16string Format(std::u16string_view format, std::u16string_view value) {
    std::u16string text;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u's') {
            // The value is appended without being scanned, so a "%s" inside a file name stays as
            // it is, and a lone '%' in the format is copied.
            text += value;
            ++i;
        } else {
            text += format[i];
        }
    }
    return text;
}

struct PathParts {
    std::u16string folder, stem, extension;
};

// The folder keeps its final slash and the extension its dot, so the three parts joined give the
// path again: /a/b/tool.py becomes /a/b/, tool and .py.
PathParts Split(const std::u16string& path) {
    Text16 folder[kPathCapacity], stem[kPathNameCapacity], extension[kPathCapacity];
    SplitPath(path.c_str(), nullptr, folder, stem, extension);
    return {std::u16string(Text16View(folder)), std::u16string(Text16View(stem)),
            std::u16string(Text16View(extension))};
}

std::u16string FileNameOf(const std::u16string& path) {
    const PathParts parts = Split(path);
    return parts.stem + parts.extension;
}

bool IsLocked(const SBRipScript& record) { return (record.flags & kRipScriptLocked) != 0; }

bool IsRunFile(const SBRipScript& record, const std::u16string& path) {
    Text16 runFile[kPathCapacity];
    return CompareTextNoCase(path.c_str(), RipScriptRunFilePath(record, runFile)) == 0;
}

std::u16string RipScriptFolder(const std::u16string& name) {
    Text16 folder[kPathCapacity];
    return std::u16string(Text16View(RipScriptsFolderPath(folder, name.c_str())));
}

bool IsScriptExtension(const std::u16string& extension) {
    // Only the first three characters count, without regard to case, so .PY and .pyw are script
    // extensions as well.
    return extension.size() >= 3 && CompareTextNoCaseN(extension.c_str(), u".py", 3) == 0;
}

constexpr std::u16string_view kLockedRenameRefusal =
    u"This RipScript is locked and cannot be renamed.\n\n"
    u"To create an editable copy, right-click its folder and choose Make Editable Copy.";

// Renames the folder, then points the documents of every file in it, and
// the record, at the new folder. Nothing changes when the rename fails.
bool RenameRipScriptFolder(SBRipScript& record) {
    const std::optional<std::u16string> name = AskRipScriptName(record, false);
    if (!name) return false;
    const std::u16string oldName(Text16View(record.folderName));
    // Keeping the old name counts as a cancel, so nothing is renamed and no message appears.
    if (*name == oldName) return false;
    const std::u16string oldFolder = RipScriptFolder(oldName);
    const std::u16string newFolder = RipScriptFolder(*name);
    // RenameFile answers nonzero on failure, the opposite of DeleteFolderTree further down.
    if (RenameFile(oldFolder.c_str(), newFolder.c_str())) {
        ShowText(Format(u"'%s' could not be renamed.", oldName));
        return false;
    }
    // The names are read from the new folder, because the old path is gone once the rename has
    // succeeded. A document of oldFolder/tool.py is pointed at newFolder/tool.py; files in
    // subfolders are not visited.
    for (const std::u16string& file : FilesOfFolder(newFolder + u"/")) {
        scriptingEditorHooks().RetargetEditorDocuments((oldFolder + u"/" + file).c_str(),
                                                       (newFolder + u"/" + file).c_str());
    }
    // Written only after the rename went through, so the record keeps naming a folder that exists.
    Text16CopyView(record.folderName, kRipScriptFolderNameCapacity, *name);
    scriptingEditorHooks().UpdateRipScriptEditorTitle();
    return true;
}

bool RenameScriptFile(const std::u16string& path) {
    std::u16string newPath = path;
    // AskScriptFileName also answers true for an unchanged name, so the comparison is needed to
    // avoid renaming a file to itself.
    if (!AskScriptFileName(newPath) || newPath == path) return false;
    if (RenameFile(path.c_str(), newPath.c_str())) {
        ShowText(Format(u"'%s' could not be renamed.", FileNameOf(path)));
        return false;
    }
    scriptingEditorHooks().RetargetEditorDocuments(path.c_str(), newPath.c_str());
    scriptingEditorHooks().UpdateRipScriptEditorTitle();
    return true;
}

// The question of a delete as an error box; only its first button goes on.
bool UserAgrees(const std::u16string& question) { return ShowErrorBox(question.c_str()) == 1; }

// The first of "script.py", "script_2.py" .. "script_255.py" that is free,
// the last when none is.
std::u16string ProposedScriptFile(const std::u16string& folder) {
    std::u16string path = folder + u"script.py";
    // The loop stops after building the name with 255 without testing it, so the result may be
    // taken. CreateScriptFile finds that out, since it refuses existing files.
    for (int number = 2; !PathIsMissing(path.c_str()) && number <= kLastFileNumber; ++number) {
        path = folder + u"script_" + Utf8ToU16(std::to_string(number)) + u".py";
    }
    return path;
}

void WriteLine(FileStream* stream, const std::u16string& line) {
    FileWriteTextLine(stream, WideToText(line.c_str(), 0));
}

void WriteScriptFileHeader(FileStream* stream, const SBRipScript& record, const std::u16string& path) {
    const PathParts parts = Split(path);
    WriteLine(stream, u"# " + parts.stem + parts.extension);
    WriteLine(stream, Format(u"# Additional script file for RipScript '%s'\n", Text16View(record.folderName)));
    WriteLine(stream, u"# To make visible to another file, add either of these lines near the top of it (without '#'):");
    WriteLine(stream, u"# import ." + parts.stem);
    WriteLine(stream, u"# from ." + parts.stem + u" import *\n");
}

// Exists lets the caller ask for another name, while Failed ends the command.
enum class CreateResult { Created, Exists, Failed };

// Creates the file only where none is, so that no file is written over.
CreateResult CreateScriptFile(const SBRipScript& record, const std::u16string& path) {
    // The x in the mode makes the open fail if the file exists, so the test and the creation are
    // one step and nothing can slip in between.
    FileStream* stream = WideFopen(path.c_str(), u"wbx");
    // The open fails for both reasons alike; whether something is at the path tells them apart.
    if (stream == nullptr) return PathIsMissing(path.c_str()) ? CreateResult::Failed : CreateResult::Exists;
    WriteScriptFileHeader(stream, record, path);
    if (CloseFile(stream)) {
        // The exclusive open proved that this call made the file, so removing the incomplete one
        // cannot destroy an older file.
        DeleteFile(path.c_str());
        return CreateResult::Failed;
    }
    return CreateResult::Created;
}

}  // namespace

RipScriptSelection& CurrentRipScriptSelection() {
    // One selection for the whole program, made on the first call; callers get a reference and can
    // change it in place.
    static RipScriptSelection selection;
    return selection;
}

std::u16string RipScriptFolderWithSlash(const SBRipScript& record) {
    return RipScriptFolder(std::u16string(Text16View(record.folderName))) + u"/";
}

std::vector<std::u16string> FilesOfFolder(const std::u16string& folder) {
    std::vector<std::u16string> files;
    DIR* handle = nullptr;
    Text16 name[kPathCapacity];
    bool isFolder = false;
    // Runs until the enumeration ends, with handle carrying its position between calls, so it must
    // start as null.
    while (ReadDirectoryEntry(folder.c_str(), &handle, name, &isFolder)) {
        if (!isFolder) files.emplace_back(Text16View(name));
    }
    return files;
}

bool AskScriptFileName(std::u16string& path) {
    const PathParts parts = Split(path);
    const bool script = IsScriptExtension(parts.extension);
    const std::u16string_view prompt =
        script ? u"Name Script File (use lower case, and _ in place of space):" : u"Name File:";
    const std::u16string_view refusal =
        script ? u"Please enter a filename between 1 and 63 characters long, all lower case characters, numbers "
                 u"(as long as it does not begin with one) and using _ in place of space."
               : u"Please enter a filename between 1 and 63 characters long without any of the following "
                 u"characters:\n\n\\ / ? % * : | \" < >";
    for (;;) {
        // Each round offers the original stem again, not the answer that was refused. A null
        // answer is a cancel and leaves path unchanged.
        const Text16* answer = PromptForText(prompt, parts.stem);
        if (answer == nullptr) return false;
        const std::u16string stem(Text16View(answer));
        // Tested before the unchanged name is accepted, so a present name that breaks the rules is
        // refused as well.
        if (!IsValidRipScriptName(stem.c_str(), script)) {
            ShowText(std::u16string(refusal));
            continue;
        }
        // Must come before the test for a taken name: when renaming, the file itself is at that
        // path and would count as a conflict. It also means that true does not promise a free
        // path.
        if (stem == parts.stem) return true;
        const std::u16string candidate = parts.folder + stem + parts.extension;
        if (!PathIsMissing(candidate.c_str())) {
            ShowText(u"That filename is already in use.");
            continue;
        }
        path = candidate;
        return true;
    }
}

bool RenameRipScriptFile(SBRipScript& record, const std::u16string& path) {
    // The lock is tested before the path, so it covers the folder and every file in it.
    if (IsLocked(record)) {
        ShowText(std::u16string(kLockedRenameRefusal));
        return false;
    }
    if (path.empty()) return RenameRipScriptFolder(record);
    // The main file is found by its fixed name, so only the folder around it may be renamed.
    if (IsRunFile(record, path)) {
        ShowText(u"This is the main RipScript file and cannot be renamed.\n\n"
                 u"To rename the RipScript, right-click its folder and choose Rename from there.");
        return false;
    }
    return RenameScriptFile(path);
}

bool DeleteRipScriptFile(SBRipScript& record, const std::u16string& path) {
    const std::u16string folderName(Text16View(record.folderName));
    // Name and id are copied up front, because the list is rebuilt further down and the record is
    // not used after that.
    const int32_t scriptId = static_cast<int32_t>(record.id);
    if (path.empty()) {
        if (IsLocked(record)) {
            ShowText(u"This RipScript is locked and cannot be deleted.");
            return false;
        }
        if (!UserAgrees(Format(u"Are you sure you want to delete RipScript '%s'?", folderName))) return false;
        // DeleteFolderTree answers true on success, whereas DeleteFile below answers nonzero on
        // failure.
        if (!DeleteFolderTree(RipScriptFolder(folderName).c_str())) {
            ShowText(Format(u"'%s' could not be deleted.", folderName));
            // A failed delete may have removed part of the tree, so the list is rescanned here
            // too.
            RebuildRipScriptList(false, false);
            return false;
        }
        // Documents are closed only once the folder is gone, so a failed delete leaves them open.
        // A null path stands for all documents of the RipScript, where the file branch below names
        // one.
        scriptingEditorHooks().CloseRipScriptDocuments(scriptId, nullptr);
        RebuildRipScriptList(false, false);
        return true;
    }
    const std::u16string fileName = FileNameOf(path);
    // The settings file may be deleted even from a locked RipScript. Its name is compared exactly,
    // so Settings.json would be refused.
    if (IsLocked(record) && fileName != u"settings.json") {
        ShowText(u"This file belongs to a locked RipScript and cannot be deleted.");
        return false;
    }
    if (IsRunFile(record, path)) {
        ShowText(u"This is the main RipScript file and cannot be deleted.\n\n"
                 u"To delete the RipScript, right-click its folder and choose Delete from there.");
        return false;
    }
    if (!UserAgrees(Format(u"Are you sure you want to delete the file '%s'?", fileName))) return false;
    if (DeleteFile(path.c_str())) {
        ShowText(Format(u"'%s' could not be deleted.", fileName));
        return false;
    }
    scriptingEditorHooks().CloseRipScriptDocuments(scriptId, path.c_str());
    RebuildRipScriptList(false, false);
    return true;
}

std::optional<std::u16string> NewRipScriptFile(SBRipScript& record) {
    if (IsLocked(record)) {
        ShowText(u"This RipScript is locked and cannot be amended.\n\n"
                 u"To create an editable copy, right-click its folder and choose Make Editable Copy.");
        return std::nullopt;
    }
    std::u16string path = ProposedScriptFile(RipScriptFolderWithSlash(record));
    for (;;) {
        // path is both the proposal and the answer, so after a conflict the next prompt starts
        // from the name just tried. Accepting it unchanged fails again in CreateScriptFile and
        // asks once more.
        if (!AskScriptFileName(path)) return std::nullopt;
        const CreateResult result = CreateScriptFile(record, path);
        if (result == CreateResult::Created) break;
        if (result == CreateResult::Failed) {
            ShowText(Format(u"The file '%s' could not be created.", FileNameOf(path)));
            return std::nullopt;
        }
        ShowText(u"That filename is already in use.");
    }
    // Read before the rescan, after which the record is no longer used.
    const int32_t scriptId = static_cast<int32_t>(record.id);
    RebuildRipScriptList(false, false);
    scriptingEditorHooks().OpenRipScriptInEditor(scriptId, path.c_str(), -1, -1, nullptr, false);
    return path;
}

void OpenRipScriptMainFile(const SBRipScript& record) {
    Text16 runFile[kPathCapacity];
    scriptingEditorHooks().OpenRipScriptInEditor(static_cast<int32_t>(record.id),
                                                 RipScriptRunFilePath(record, runFile), -1, -1, nullptr, false);
    SelectRipScriptFile(record);
}

void OpenRipScriptFile(const SBRipScript& record, const std::u16string& fileName) {
    const std::u16string path = RipScriptFolderWithSlash(record) + fileName;
    scriptingEditorHooks().OpenRipScriptInEditor(static_cast<int32_t>(record.id), path.c_str(), -1, -1, nullptr,
                                                 false);
}

void SelectRipScriptFile(const SBRipScript& record, const std::u16string& fileName) {
    const std::u16string name =
        fileName.empty() ? std::u16string(Text16View(RipScriptRunFileStem())) + u".py" : fileName;
    scriptingEditorHooks().SelectRipScript(static_cast<int32_t>(record.id), name.c_str());
}

void SetRipScriptErrorMarks(SBRipScript& record, bool shown) {
    if (shown) {
        record.flags |= kRipScriptErrorMarksShown;
    } else {
        // Clears this one bit and keeps the others, such as the lock. The complement is computed
        // as an int, hence the cast back to the width of the flags.
        record.flags &= static_cast<uint8_t>(~kRipScriptErrorMarksShown);
    }
    scriptingEditorHooks().UpdateRipScript(static_cast<int32_t>(record.id));
}

bool RipScriptFileCommand(int32_t command) {
    // A copy, not a reference: the handlers hold on to the path across prompts and rescans, during
    // which the shared selection could change.
    const RipScriptSelection selection = CurrentRipScriptSelection();
    SBRipScript* record = FindRipScriptById(selection.scriptId);
    if (record == nullptr) return false;
    const int32_t scriptId = static_cast<int32_t>(record->id);
    switch (static_cast<RipScriptFileCommandId>(command)) {
        case RipScriptFileCommandId::OpenFolder:
            OpenInDefaultApp(RipScriptFolder(std::u16string(Text16View(record->folderName))).c_str());
            return true;
        case RipScriptFileCommandId::Rename:
            return RenameRipScriptFile(*record, selection.path);
        case RipScriptFileCommandId::Delete:
            return DeleteRipScriptFile(*record, selection.path);
        case RipScriptFileCommandId::Duplicate:
            return DuplicateRipScript(*record) != 0;
        case RipScriptFileCommandId::RunOrStop:
            // The state is read when the command arrives, so one command serves both ways. The
            // answer is true whether or not the start or stop succeeds.
            if (record->state == RipScriptRunState::Running) {
                StopRipScript(scriptId);
            } else {
                StartRipScript(scriptId, true);
            }
            return true;
        case RipScriptFileCommandId::NewFile:
            return NewRipScriptFile(*record).has_value();
        case RipScriptFileCommandId::Export:
            return ExportRipScriptWithPanel(*record);
        case RipScriptFileCommandId::Recover:
            return scriptingEditorHooks().RecoverScriptFile(scriptId, selection.path.c_str());
    }
    // Reached by command numbers that match no case, since every case returns.
    return false;
}
