/*
 * Writes a RipScript's folder into a single package file. ExportRipScript writes a header, then
 * one entry for each file it carries, then an end mark, all into a FileReplacement that takes
 * effect only on Commit. A failure in any entry therefore ends the export by returning without the
 * commit.
 */
#include "scripteditor/ripscript_export.h"

#include <dirent.h>
#include <sys/stat.h>

#include "platform/alerts.h"
#include "platform/file_ops.h"
#include "platform/file_replacement.h"
#include "platform/folders.h"
#include "platform/panel_cursor.h"
#include "platform/text_compare.h"
#include "platform/typed_io.h"
#include "scripteditor/ripscript_metadata.h"
#include "scripteditor/ripscript_package.h"
#include "scripting/scripteditor_hooks.h"

namespace {

namespace pkg = ripscript_package;

std::u16string JoinName(const Text16* folder, const Text16* name) {
    return std::u16string(Text16View(folder)) + u"/" + std::u16string(Text16View(name));
}

bool IsSettingsFile(const Text16* name) {
    // Compared without regard to case, so a differently capitalised settings file is left out too.
    return CompareTextNoCase(name, std::u16string(pkg::kSettingsFileName).c_str()) == 0;
}

// The order and width of these fields are the package format, so a change here has to be matched
// by whatever reads packages.
void WriteHeader(FileStream* package, const SBRipScript& record) {
    FileWriteWideString(package, std::u16string(pkg::kHeader).c_str());
    FileWriteUInt16(package, pkg::kFormat);
    FileWriteFloat(package, pkg::kApiVersion);
    FileWriteWideString(package, record.version);
    FileWriteWideString(package, record.folderName);
}

// Every entry of the folder in enumeration order; stops writing at the
// first failure but drains the enumeration so the folder is closed.
bool WriteEntries(FileStream* package, const Text16* folder) {
    DIR* handle = nullptr;
    Text16 name[kPathCapacity];
    bool isFolder = false;
    bool whole = true;
    while (ReadDirectoryEntry(folder, &handle, name, &isFolder)) {
        // Subfolders are skipped, so only files directly in the folder are carried.
        if (whole && !isFolder) whole = WritePackageFileEntry(package, folder, name);
    }
    return whole;
}

void ShowExportFailure(const Text16* path) {
    const std::u16string text = u"The RipScript could not be exported to '" + std::u16string(Text16View(path)) + u"'.";
    ShowMessage(nullptr, text.c_str(), 0);
}

}  // namespace

bool ExportRipScriptWithPanel(const SBRipScript& record) {
    RunScriptSavePanel(static_cast<int32_t>(record.id));
    return true;
}

std::u16string ScriptExportDefaultName(int32_t ripscriptId) {
    const SBRipScript* record = FindRipScriptById(ripscriptId);
    if (record == nullptr) return {};
    return std::u16string(Text16View(record->folderName)) + std::u16string(pkg::kExtension);
}

bool WritePackageFileEntry(FileStream* package, const Text16* folder, const Text16* fileName) {
    if (IsSettingsFile(fileName)) return true;
    const std::u16string path = JoinName(folder, fileName);
    // Only regular files: a FIFO would block the export, a link could carry
    // a file from outside the script's folder.
    struct stat status {};
    if (lstat(FileNameFromU16(path).c_str(), &status) != 0) return false;
    if (!S_ISREG(status.st_mode)) return true;
    // A size of 0 ends the entries, so an empty file cannot be carried.
    if (status.st_size == 0) return true;
    const std::u16string_view name = Text16View(fileName);
    // Checked before anything is written, because the size is stored as an int32 and must be known
    // to fit the limit first.
    if (status.st_size > pkg::kLargestEntry || name.size() > pkg::kFileNameLimit || !IsValidUnicodeText(name)) {
        return false;
    }
    FileStream* source = OpenFileByMode(path.c_str(), kFileModeRead, false, 0);
    if (source == nullptr) return false;
    const int64_t size = FileSize(source);
    // A size that differs from what lstat gave means the file changed in between, and it is
    // refused before its entry is begun.
    bool whole = size == status.st_size;
    if (whole) {
        FileWriteInt32(package, static_cast<int32_t>(size));
        FileWriteWideString(package, fileName);
        // A failure here leaves a partial entry in the stream, so the caller has to give up the
        // whole package, as WriteEntries and ExportRipScript do.
        whole = FileCopyBytes(package, source, size, pkg::kCopyChunk);
    }
    CloseFile(source);
    return whole;
}

bool ExportRipScript(const Text16* path, int32_t ripscriptId) {
    SBRipScript* record = FindRipScriptById(ripscriptId);
    // An unknown id ends the export before any file is touched and without a message.
    if (record == nullptr) return false;
    scriptingEditorHooks().SaveRipScriptEditorFiles(ripscriptId);
    // Has to come before WriteHeader, as does the hook call above: whatever the two change in the
    // record or on disk is then what gets packed.
    ReadScriptMetadata(*record, false);

    FileReplacement replacement(path, false, static_cast<uint32_t>(pkg::kCopyChunk));
    FileStream* package = replacement.Stream();
    if (package == nullptr) {
        ShowExportFailure(path);
        return false;
    }
    WriteHeader(package, *record);
    Text16 folder[kPathCapacity];
    RipScriptsFolderPath(folder, record->folderName);
    if (!WriteEntries(package, folder)) {
        ShowMessage(nullptr, u"RipScript could not be exported as one of the files could not be accessed.", 0);
        // Returning without Commit leaves out the end mark and the replacement of the target.
        return false;
    }
    FileWriteInt32(package, pkg::kEndOfEntries);
    // Commit reports failure by a result other than null, so the export counts as done only after
    // this test.
    if (replacement.Commit() != nullptr) {
        ShowExportFailure(path);
        return false;
    }
    return true;
}
