/*
 * Installs a script package by reading it twice, first only to check it and then to write it out.
 * ImportRipScript opens the package, ReadHead and CheckEntries judge it, and Refuse turns their
 * verdict into a message. Install then settles what happens to a script already there, fills a
 * Staging folder and moves that to the target. Extract relies on the checking pass, so it must not
 * run before CheckEntries has accepted the same stream and set it back to the first entry.
 * Destructors close the package, clear up the staging folder and restore the measuring flag.
 */
#include "scripteditor/ripscript_import.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "interaction/view_menus.h"
#include "platform/alerts.h"
#include "platform/file_ops.h"
#include "platform/folder_ops.h"
#include "platform/folders.h"
#include "platform/key_state.h"
#include "platform/text_compare.h"
#include "platform/typed_io.h"
#include "scripteditor/ripscript_metadata.h"
#include "scripteditor/ripscript_package.h"
#include "scripting/ripscript_list.h"
#include "scripting/scripteditor_hooks.h"
#include "view/text_fitting.h"

namespace {

namespace pkg = ripscript_package;

// Staging makes its folders with this prefix and RemoveStaleImportFolders finds abandoned ones by
// it. A folder is called, say, .import-a1B2c3, with the last six characters filled in by mkdtemp.
constexpr std::string_view kStagingPrefix = ".import-";

// The fonts must not be touched while the import's boxes are up.
class MeasuringSuspension {
public:
    // The earlier value is kept so that a suspension inside another one leaves the flag set when
    // it ends.
    MeasuringSuspension() : previous_(TextMeasuringSuspended) { TextMeasuringSuspended = true; }
    ~MeasuringSuspension() { TextMeasuringSuspended = previous_; }
    MeasuringSuspension(const MeasuringSuspension&) = delete;
    MeasuringSuspension& operator=(const MeasuringSuspension&) = delete;

private:
    bool previous_;
};

class PackageFile {
public:
    // The size is worked out from stream_, so stream_ must stay declared before size_: members are
    // initialised in the order of their declaration. A file that cannot be opened gives a null
    // stream, and ImportRipScript stops there before Left or ReadString use it.
    explicit PackageFile(const Text16* path)
        : stream_(OpenFileByMode(path, kFileModeRead, false, static_cast<uint32_t>(pkg::kCopyChunk))),
          size_(stream_ == nullptr ? 0 : FileSize(stream_)) {}
    ~PackageFile() {
        if (stream_ != nullptr) CloseFile(stream_);
    }
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;

    FileStream* Stream() const { return stream_; }
    int64_t Left() const { return size_ - FileTell(stream_); }

    // A string of at most limit units whose zero unit lies inside the file,
    // with at least `after` bytes behind it; none otherwise.
    std::optional<std::u16string> ReadString(size_t limit, int64_t after) {
        // There is room for one unit more than the limit besides the zero, so a string that is too
        // long shows as such instead of being cut to a length that passes.
        std::vector<Text16> text(limit + 2);
        FileReadWideString(stream_, text.data(), text.size());
        const std::u16string_view read = Text16View(text.data());
        if (read.size() > limit || Left() < after) return std::nullopt;
        return std::u16string(read);
    }

private:
    FileStream* stream_;
    int64_t size_;
};

struct PackageHead {
    float apiVersion = 0;
    std::u16string version;
    std::u16string folderName;
};

// The verdicts of ReadHead and CheckEntries; only None lets the import go on. Name can come from
// either, Truncated from CheckEntries alone.
enum class Refusal { None, Unrecognized, TooNew, Name, Truncated };

// The format must take exactly two doubles; a text of more than 511 bytes is cut.
std::u16string Formatted(const char* format, double first, double second) {
    char text[512];
    std::snprintf(text, sizeof text, format, first, second);
    return Utf8ToU16(text);
}

void Tell(bool silent, const std::u16string& text) {
    if (!silent) ShowMessage(nullptr, text.c_str(), 0);
}

// The box's result 1 counts as consent, any other as a refusal.
bool Ask(const std::u16string& text) { return ShowErrorBox(text.c_str()) == 1; }

Refusal ReadHead(PackageFile& package, PackageHead& head) {
    FileStream* stream = package.Stream();
    // The 2 + 4 bytes are the format number and the API version, so the two reads that follow need
    // no check of their own.
    const std::optional<std::u16string> header = package.ReadString(pkg::kHeaderLimit, 2 + 4);
    if (!header || CompareTextNoCase(header->c_str(), std::u16string(pkg::kHeader).c_str()) != 0) {
        return Refusal::Unrecognized;
    }
    const uint16_t format = FileReadUInt16(stream);
    if (format != pkg::kFormat && format != pkg::kOldestFormat) return Refusal::TooNew;
    head.apiVersion = FileReadFloat(stream);
    const std::optional<std::u16string> version = package.ReadString(pkg::kVersionLimit, 2);
    // Without a good version the stream's position means nothing, so the name is not read then.
    // The 4 bytes behind the name are the first size or the end mark, which CheckEntries reads
    // next.
    const std::optional<std::u16string> name =
        version ? package.ReadString(pkg::kFolderNameLimit, 4) : std::nullopt;
    if (!name) return Refusal::Unrecognized;
    head.version = *version;
    // Stored before the name is judged, because Refuse quotes it when the name is the reason.
    head.folderName = *name;
    return IsInstallableFolderName(name->c_str()) ? Refusal::None : Refusal::Name;
}

// Walks every entry without writing: each size must fit in the bytes left,
// each name must name a plain file of the script's folder. Leaves the
// stream at the first entry.
Refusal CheckEntries(PackageFile& package) {
    FileStream* stream = package.Stream();
    const int64_t first = FileTell(stream);
    Refusal refusal = Refusal::None;
    while (refusal == Refusal::None) {
        if (package.Left() < 4) {
            refusal = Refusal::Truncated;
            break;
        }
        const int32_t size = FileReadInt32(stream);
        if (size == pkg::kEndOfEntries) break;
        // The end mark was dealt with above, so a negative size is no length; the name is left
        // unread and the entry ends as Truncated.
        const std::optional<std::u16string> name = size < 0 ? std::nullopt : package.ReadString(pkg::kFileNameLimit, 0);
        // The 4 bytes are the size or end mark that must follow the contents: an entry of 10 bytes
        // needs 14 left after its name. The sum is made in 64 bits because a size near the top of
        // int32_t would overflow.
        if (!name || package.Left() < int64_t{size} + 4) {
            refusal = Refusal::Truncated;
        } else if (!IsInstallableFileName(*name)) {
            refusal = Refusal::Name;
        } else if (FileSeek(stream, FileTell(stream) + size) != nullptr) {
            refusal = Refusal::Truncated;
        }
    }
    // Extract reads the same entries again from here, so a failed seek refuses even a package
    // whose entries all passed.
    if (FileSeek(stream, first) != nullptr) return Refusal::Truncated;
    return refusal;
}

// True means that the import may go on. A silent import gets the same answer without a message.
// The folder name serves only the Name message, so it may be empty for the others, as it is when
// ReadHead stops early.
bool Refuse(Refusal refusal, bool silent, const std::u16string& folderName) {
    switch (refusal) {
        case Refusal::None:
            return true;
        case Refusal::Unrecognized:
            Tell(silent, u"This file is not recognized or is corrupted and cannot be opened.");
            break;
        case Refusal::TooNew:
            if (!silent) ShowErrorBox(u"This RipScript is too new for this version of Sonabelle.");
            break;
        case Refusal::Name:
            Tell(silent, u"This RipScript cannot be installed because its name '" + folderName +
                             u"' or the name of one of its files is not allowed.");
            break;
        case Refusal::Truncated:
            Tell(silent, u"There was a problem extracting the RipScript contents (2).");
            break;
    }
    return false;
}

// Whether the package may replace what is installed under its name.
bool MayReplaceInstalled(const PackageHead& head, bool silent) {
    SBRipScript* record = FindRipScriptByFolder(head.folderName.c_str());
    // A folder without a record has no version to compare, so the user decides, and a silent
    // import replaces it.
    if (record == nullptr) {
        return silent || Ask(u"The incomplete folder for this RipScript already exists.\n\n"
                             u"Would you like to overwrite it?");
    }
    const int32_t id = static_cast<int32_t>(record->id);
    // Unsaved edits go to disk first, because ReadScriptMetadata takes the version from the run
    // file and not from the editor.
    if (!silent) scriptingEditorHooks().SaveRipScriptEditorFiles(id);
    ReadScriptMetadata(*record, false);
    const float installed = ParseVersionNumber(record->version);
    const float offered = ParseVersionNumber(head.version.c_str());
    // A silent import only moves upwards: an installed 1.2 gives way to 1.3, but an equal 1.3 or a
    // newer 1.4 stays.
    if (silent) return installed < offered;
    bool replace = false;
    if (installed < offered) {
        replace = Ask(Formatted("An older version (v%.2f) of this RipScript (v%.2f) already exists.\n\n"
                                "Would you like to overwrite it?",
                                installed, offered));
    } else if (installed == offered) {
        replace = Ask(u"This RipScript already exists.\n\nWould you like to overwrite it?");
    } else if ((record->flags & kRipScriptLocked) != 0) {
        ShowErrorBox(u"A newer, locked version of this RipScript already exists, and cannot be overwritten.");
    } else {
        replace = Ask(Formatted("A newer version (v%.2f) of this RipScript (v%.2f) already exists.\n\n"
                                "Are you sure you would like to overwrite it?",
                                installed, offered));
    }
    // The script's documents are closed only after consent, so a declined import leaves them open.
    if (replace) scriptingEditorHooks().CloseRipScriptDocuments(id, nullptr);
    return replace;
}

std::string RipScriptsFolder() {
    Text16 folder[kPathCapacity];
    return FileNameFromText16(RipScriptsFolderPath(folder, nullptr));
}

// A write may take only part of the bytes, so the rest is offered again: if 4096 of 65536 are
// taken, 61440 remain. An interrupted call is repeated. A result of 0 counts as a failure, as the
// loop might otherwise never end.
bool WriteAll(int file, const char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t written = RipScriptExtractWriteCall()(file, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

// Syncing a file does not cover its name in the folder, so the folder needs an fsync of its own.
// The folder is closed even when that fails, and either failure gives false.
bool SyncPath(const std::string& path) {
    const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    const bool synced = fsync(folder) == 0;
    return close(folder) == 0 && synced;
}

bool IsSettingsName(std::u16string_view name) {
    return CompareTextNoCase(std::u16string(name).c_str(), std::u16string(pkg::kSettingsFileName).c_str()) == 0;
}

// A fresh hidden folder inside the RipScripts folder that the scan skips
// and that holds the new files until they are whole.
class Staging {
public:
    Staging() {
        // The folder lies beside its target, so putting it in place is a rename and not a copy.
        std::string pattern = RipScriptsFolder() + "/" + std::string(kStagingPrefix) + "XXXXXX";
        // mkdtemp writes the unique name into the pattern itself. On failure path_ stays empty,
        // which is what Made and the destructor go by.
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    // Runs on every way out of Install once the object exists: it removes half-written files after
    // a failure and the replaced script after a swap.
    ~Staging() {
        if (!path_.empty()) DeleteFolderTree(FileNameToU16(path_).c_str());
    }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    bool Made() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }

    // Writes the package's entries; the message number of a failure, 0 when
    // every file was written and synced.
    int Extract(PackageFile& package) {
        FileStream* stream = package.Stream();
        std::vector<char> chunk(pkg::kCopyChunk);
        for (;;) {
            const int32_t size = FileReadInt32(stream);
            if (size == pkg::kEndOfEntries) return SyncPath(path_) ? 0 : 2;
            // CheckEntries has already held the names to this limit and found the sizes to lie
            // inside the file, so neither is tested again.
            Text16 name[pkg::kFileNameLimit + 1];
            FileReadWideString(stream, name, pkg::kFileNameLimit + 1);
            if (IsSettingsName(Text16View(name))) bringsSettings_ = true;
            const std::string target = path_ + "/" + FileNameFromText16(name);
            // O_EXCL makes the call fail when the name is there already, so a package that lists
            // one name twice ends with 1 instead of overwriting its first file.
            const int file = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (file < 0) return 1;
            bool whole = true;
            // A size of 0 skips the loop and leaves an empty file.
            for (int64_t left = size; whole && left > 0;) {
                const size_t count = static_cast<size_t>(std::min<int64_t>(left, pkg::kCopyChunk));
                whole = FileRead(stream, chunk.data(), count) == 0 && WriteAll(file, chunk.data(), count);
                left -= static_cast<int64_t>(count);
            }
            // A failed read or write stays a failure whatever fsync returns, and the close below
            // happens in either case, so no file stays open.
            whole = fsync(file) == 0 && whole;
            if (close(file) != 0 || !whole) return 2;
        }
    }

    // The user's own settings of the installed script stay with it.
    bool KeepSettingsOf(const std::u16string& installed) {
        // Settings that come with the package win. Otherwise the copy is made into the staging
        // folder before the move, while the installed folder still has its name.
        if (bringsSettings_) return true;
        DIR* handle = nullptr;
        Text16 name[kPathCapacity];
        bool isFolder = false;
        bool kept = true;
        while (ReadDirectoryEntry(installed.c_str(), &handle, name, &isFolder)) {
            // After a failed copy the loop still walks to the end of the folder but copies nothing
            // more.
            if (isFolder || !kept || !IsSettingsName(Text16View(name))) continue;
            const std::u16string source = installed + u"/" + std::u16string(Text16View(name));
            const std::u16string target = FileNameToU16(path_) + u"/" + std::u16string(Text16View(name));
            kept = CopyFile(source.c_str(), target.c_str(), false) == nullptr && SyncPath(path_);
        }
        return kept;
    }

    // Puts the staged folder at the target in one step; the old tree, if
    // any, is then the staging folder's and goes with it.
    bool MoveInto(const std::string& target, bool exists) {
        // With a script installed, the two folders trade names in one call. Without one,
        // RENAME_NOREPLACE makes the move fail if something has taken the name since Install
        // looked.
        if (RipScriptStagedMoveCall()(path_.c_str(), target.c_str(), exists ? RENAME_EXCHANGE : RENAME_NOREPLACE) ==
            0) {
            // After an exchange path_ names the old tree and must stay set for the destructor;
            // after a plain move nothing is left under it.
            if (!exists) path_.clear();
            SyncPath(RipScriptsFolder());
            return true;
        }
        // These two errors mean that the call or its flag is not supported, and only then are two
        // renames tried. No other call may come before this test, as it could change errno.
        if (errno != EINVAL && errno != ENOSYS) return false;
        return MoveWithTwoRenames(target, exists);
    }

private:
    // For file systems without exchanging renames: the old tree steps aside
    // under a hidden name first, and comes back when the second rename fails.
    bool MoveWithTwoRenames(const std::string& target, bool exists) {
        const std::string aside = path_ + "-old";
        if (exists && rename(target.c_str(), aside.c_str()) != 0) return false;
        // A plain rename would replace an empty folder without an error, so a new script first
        // checks that the name is free.
        if ((!exists && access(target.c_str(), F_OK) == 0) || rename(path_.c_str(), target.c_str()) != 0) {
            if (exists) rename(aside.c_str(), target.c_str());
            return false;
        }
        // From here on the destructor has the old tree to remove, or nothing when there was none.
        path_ = exists ? aside : std::string();
        SyncPath(RipScriptsFolder());
        return true;
    }

    std::string path_;
    // Set by Extract and read by KeepSettingsOf, so the extraction must come first.
    bool bringsSettings_ = false;
};

bool Install(PackageFile& package, const PackageHead& head, bool silent) {
    Text16 target[kPathCapacity];
    RipScriptsFolderPath(target, head.folderName.c_str());
    const std::u16string installed(Text16View(target));
    struct stat status {};
    // lstat does not follow links, so even a link that leads nowhere counts as existing.
    const bool exists = lstat(FileNameFromU16(installed).c_str(), &status) == 0;
    if (exists && !MayReplaceInstalled(head, silent)) return false;

    // Made only after any question was answered, so declining writes nothing.
    Staging staging;
    const int failure = staging.Made() ? staging.Extract(package) : 1;
    if (failure != 0) {
        Tell(silent, failure == 1 ? u"There was a problem extracting the RipScript contents (1)."
                                  : u"There was a problem extracting the RipScript contents (2).");
        return false;
    }
    if (exists && !staging.KeepSettingsOf(installed)) {
        Tell(silent, u"There was a problem extracting the RipScript contents (2).");
        return false;
    }
    if (!staging.MoveInto(FileNameFromU16(installed), exists)) {
        Tell(silent, exists ? u"The existing RipScript could not be removed."
                            : u"There was a problem extracting the RipScript contents (1).");
        return false;
    }
    return true;
}

// The menu is rebuilt before the highlight searches its items. The editor opens the run file only
// if its window was visible or the command key was held when the import began.
bool ShowInstalled(const std::u16string& folderName, bool commandHeld) {
    BuildViewMenus(false, kRipScriptsMenu);
    if (commandHeld || scriptingEditorHooks().EditorWindowIsVisible()) {
        const SBRipScript* record = FindRipScriptByFolder(folderName.c_str());
        if (record == nullptr) {
            ShowMessage(nullptr, u"Cannot find RipScript to edit.", 0);
            return false;
        }
        Text16 runFile[kPathCapacity];
        scriptingEditorHooks().OpenRipScriptInEditor(static_cast<int32_t>(record->id),
                                                     RipScriptRunFilePath(*record, runFile), -1, -1, nullptr, false);
    }
    HighlightRipScriptMenuItem(folderName.c_str());
    return true;
}

ssize_t WriteBytes(int file, const void* bytes, size_t count) { return write(file, bytes, count); }

int MoveInOneStep(const char* staged, const char* target, unsigned int flags) {
    return renameat2(AT_FDCWD, staged, AT_FDCWD, target, flags);
}

}  // namespace

// Returned by reference so that a replacement lasts; WriteAll fetches it anew for each write.
ExtractWriteCall& RipScriptExtractWriteCall() {
    static ExtractWriteCall call = WriteBytes;
    return call;
}

// A replacement must return 0 for success and set errno on failure, because MoveInto chooses by
// errno between giving up and two renames.
StagedMoveCall& RipScriptStagedMoveCall() {
    static StagedMoveCall call = MoveInOneStep;
    return call;
}

// The names are collected first and deleted after closedir, because removing entries during a
// readdir walk leaves open what the walk still returns.
void RemoveStaleImportFolders() {
    const std::string folder = RipScriptsFolder();
    std::vector<std::string> stale;
    if (DIR* handle = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(handle)) {
            if (std::string_view(entry->d_name).starts_with(kStagingPrefix)) stale.emplace_back(entry->d_name);
        }
        closedir(handle);
    }
    for (const std::string& name : stale) DeleteFolderTree(FileNameToU16(folder + "/" + name).c_str());
}

bool ImportRipScript(const Text16* path, bool silent) {
    const MeasuringSuspension suspension;
    // Read at once, since the key may be up again by the time the boxes are answered.
    const bool commandHeld = !silent && IsKeyDown(kKeyCommand);
    if (!silent) CloseAllMenus(false);
    PackageFile package(path);
    if (package.Stream() == nullptr) return false;

    PackageHead head;
    if (!Refuse(ReadHead(package, head), silent, head.folderName)) return false;
    // With a user present a newer API is only a warning and the import goes on; a silent import
    // stops.
    if (head.apiVersion > pkg::kApiVersion) {
        if (silent) return false;
        ShowErrorBox(Formatted("This RipScript was saved from a version of Sonabelle uisng a newer RipScript API "
                               "(v%.2f) than this one (v%.2f) and may not run correctly.",
                               head.apiVersion, pkg::kApiVersion)
                         .c_str());
    }
    if (!Refuse(CheckEntries(package), silent, head.folderName)) return false;
    // Must come before Install makes its own staging folder, which has the same prefix and would
    // be deleted too.
    RemoveStaleImportFolders();
    if (!Install(package, head, silent)) return false;
    if (silent) return true;
    return ShowInstalled(head.folderName, commandHeld);
}

// Searches the menu and one level of submenus, from item 1 on. An item with a submenu is not
// compared by its own title, only its inner items are. Without a match nothing changes.
void HighlightRipScriptMenuItem(const Text16* name) {
    ViewMenu& menu = ViewMenus[kRipScriptsMenu];
    for (int32_t item = 1; item < menu.count; ++item) {
        ViewMenuItem& entry = menu.items[item];
        if (entry.submenu == nullptr) {
            if (!Text16Equal(entry.title, name)) continue;
            RefreshMenus(kRipScriptsMenu, true);
            entry.flags |= kMenuItemBold;
            return;
        }
        ViewMenu& submenu = *entry.submenu;
        for (int32_t inner = 1; inner < submenu.count; ++inner) {
            if (!Text16Equal(submenu.items[inner].title, name)) continue;
            RefreshMenus(kRipScriptsMenu, true);
            submenu.items[inner].flags |= kMenuItemBold;
            entry.flags |= kMenuItemBold;
            OpenSubmenu(menu, item);
            return;
        }
    }
}
