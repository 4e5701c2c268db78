/*
 * Works out where the program keeps its files, creates those folders, and keeps a marker file that
 * reveals a run which did not end normally. InitBaseFolders has to run first, since it fills the
 * two stored folders from which the executable and shared paths are joined. Document paths are
 * instead worked out from the environment on each call, and asking for one also creates the
 * documents base. The remaining functions take paths apart, stamp a file's modification time and
 * open a path in its default application.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/buffered_file.h"
#include "platform/file_ops.h"
#include "platform/folder_ops.h"
#include "platform/messages.h"
#include "platform/open_url.h"
#include "platform/resource_folder.h"
#include "platform/scripting_hooks.h"

namespace {

// Set by InitBaseFolders, read-only afterwards.
Text16 executableFolder[kPathCapacity];       // ends in "/"
Text16 applicationSupportBase[kPathCapacity];  // .../Sonabelle

std::atomic<bool> previousRunUnfinished{false};

constexpr char16_t kProgramFolder[] = u"Sonabelle";
constexpr char16_t kSharedFolder[] = u"Sonabelle Shared";
constexpr char16_t kCrashMarker[] = u"crash_check.log";

// path := the parts one after the other, cut to kPathCapacity units.
Text16* JoinPath(Text16* path, std::initializer_list<std::u16string_view> parts)
{
    // The parts are gathered in a string of their own before path is written, so a part may be a
    // view of path itself, as in DocumentsFolderPath.
    std::u16string joined;
    for (const auto part : parts) joined += part;
    return Text16CopyView(path, kPathCapacity, joined);
}

// "/" and the name, or nothing for a null name.
std::u16string Slashed(const Text16* name)
{
    // An empty name is not a null one: it still yields a lone "/".
    return name ? u"/" + std::u16string(Text16View(name)) : std::u16string();
}

std::string EnvironmentValue(const char* name)
{
    const char* value = getenv(name);
    return value ? value : "";
}

std::string HomeFolder()
{
    std::string home = EnvironmentValue("HOME");
    if (!home.empty()) return home;
    std::vector<char> scratch(16384);
    passwd entry {};
    passwd* found = nullptr;
    // pw_dir points into scratch, so it is copied into the returned string before scratch goes
    // away.
    if (getpwuid_r(getuid(), &entry, scratch.data(), scratch.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "";
}

// The folder an XDG variable names (an absolute path only), else the folder
// under the home folder; false when neither is known.
bool XdgFolder(Text16* folder, const char* variable, const char* underHome)
{
    std::string path = EnvironmentValue(variable);
    // With HOME=/home/user, an XDG_DATA_HOME of "data" is passed over and the result is
    // "/home/user/.local/share".
    if (path.empty() || path.front() != '/') {
        const std::string home = HomeFolder();
        // folder stays untouched here, so callers that ignore the answer must hand in an empty
        // one.
        if (home.empty()) return false;
        path = home + "/" + underHome;
    }
    Text16FromFileName(folder, kPathCapacity, path);
    return true;
}

// The documents base and the sub-path of a folder in it, "sub/name" with a name.
Text16* DocumentsSubfolderPath(Text16* path, std::u16string_view subfolder, const Text16* name)
{
    const std::u16string subPath = std::u16string(subfolder) + Slashed(name);
    return DocumentsFolderPath(path, subPath.c_str());
}

Text16* CrashMarkerPath(Text16* path) { return SharedFolderPath(path, kCrashMarker); }

// Creates a folder of ours in a user's folder, and that folder too when it is
// missing (a new account may have no ~/.local/share or ~/Documents).
void MakeBaseFolder(const Text16* path)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(ToPosixPath(path)).parent_path(), ignored);
    // The error record is dropped, since mkdir also fails when the folder is already there, the
    // usual case after the first run.
    MakeFolder(path);
}

}  // namespace

bool ExecutableFolder(Text16* folder, size_t capacity)
{
    std::string executable(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", executable.data(), executable.size());
    // readlink cuts a long target without saying so and adds no terminator; a result that fills
    // the buffer may be incomplete and is refused.
    if (length <= 0 || static_cast<size_t>(length) >= executable.size()) return false;
    executable.resize(static_cast<size_t>(length));
    // "/opt/app/prog" gives "/opt/app", without the final slash; InitBaseFolders adds it.
    Text16FromFileName(folder, capacity, executable.substr(0, executable.rfind('/')));
    return true;
}

bool ApplicationSupportFolder(Text16* folder) { return XdgFolder(folder, "XDG_DATA_HOME", ".local/share"); }

bool DocumentsFolder(Text16* folder) { return XdgFolder(folder, "XDG_DOCUMENTS_DIR", "Documents"); }

void InitBaseFolders()
{
    Text16 folder[kPathCapacity] = {};
    ExecutableFolder(folder, kPathCapacity);
    JoinPath(executableFolder, {Text16View(folder), u"/"});
    // Emptied so that the executable's folder is not taken for the application-support folder when
    // the next call fails and writes nothing.
    folder[0] = 0;
    ApplicationSupportFolder(folder);
    JoinPath(applicationSupportBase, {Text16View(folder), u"/", kProgramFolder});
}

Text16* ExecutableFolderPath(Text16* path, const Text16* name)
{
    return JoinPath(path, {Text16View(executableFolder), Text16View(name)});
}

Text16* ResourcePath(Text16* path, const Text16* name)
{
    // The string made by Slashed lives until the end of this full expression, so the view of it is
    // still valid inside JoinPath.
    return JoinPath(path, {FileNameToU16(ResourcesFolderPath()), Slashed(name)});
}

Text16* ApplicationSupportBasePath(Text16* path) { return Text16Copy(path, kPathCapacity, applicationSupportBase); }

Text16* SharedFolderPath(Text16* path, const Text16* name)
{
    return JoinPath(path, {Text16View(applicationSupportBase), u"/", kSharedFolder, Slashed(name)});
}

Text16* SharedFilePath(Text16* path, const Text16* name) { return SharedFolderPath(path, name); }

Text16* BackupFilePath(Text16* path) { return SharedFolderPath(path, u"_BackupFile_"); }

Text16* ProjectRipPath(Text16* path) { return SharedFolderPath(path, u"Project.rip"); }

Text16* RipWavesFolderPath(Text16* path, const Text16* name)
{
    // Unlike the other Rip folders, this one lies in the shared folder, so
    // CreateSharedFolders(true) empties it too.
    const std::u16string subPath = u"RipWaves" + Slashed(name);
    return SharedFolderPath(path, subPath.c_str());
}

Text16* DocumentsBasePath(Text16* path)
{
    Text16 documents[kPathCapacity] = {};
    DocumentsFolder(documents);
    return JoinPath(path, {Text16View(documents), u"/", kProgramFolder});
}

Text16* DocumentsFolderPath(Text16* path, const Text16* subPath)
{
    // path serves first as scratch for the base and then as both a part and the target of the
    // join. Only the base is created; the folder named by subPath is left to the caller.
    MakeBaseFolder(DocumentsBasePath(path));
    return JoinPath(path, {Text16View(path), Slashed(subPath)});
}

Text16* RipsFolderPath(Text16* path, const Text16* name) { return DocumentsSubfolderPath(path, u"Rips", name); }

Text16* RipListsFolderPath(Text16* path, const Text16* name)
{
    return DocumentsSubfolderPath(path, u"RipLists", name);
}

Text16* RipScriptsFolderPath(Text16* path, const Text16* name)
{
    return DocumentsSubfolderPath(path, u"RipScripts", name);
}

// The folder lies directly in the user's documents folder, not in the program's folder there, and
// its name comes from the localized strings. On false, path has not been written.
bool LocalizedDocumentsFolder(Text16* path, const char* identifier)
{
    Text16 documents[kPathCapacity];
    if (!DocumentsFolder(documents)) return false;
    Text16 folderName[kPathNameCapacity];
    LoadLocalizedString(nullptr, identifier, folderName, kPathNameCapacity);
    JoinPath(path, {Text16View(documents), u"/", Text16View(folderName)});
    MakeBaseFolder(path);
    return true;
}

FileErrorPtr MakeFolder(const Text16* path)
{
    // An existing folder also yields an error record, so callers that only need the folder to be
    // there ignore the result. mkdir makes one level, so the parent must exist.
    if (mkdir(ToPosixPath(path).c_str(), 0755) != 0) return MakeFileError();
    return nullptr;
}

void CreateSharedFolders(bool emptyFirst)
{
    Text16 path[kPathCapacity];
    // The base comes first for two reasons: MakeFolder cannot create missing parents, and
    // DeleteFolderTree accepts only places inside base folders that exist.
    MakeBaseFolder(applicationSupportBase);
    SharedFolderPath(path, nullptr);
    // This takes the crash marker along with the saved files, while Rips, RipLists and RipScripts
    // belong to the documents base.
    if (emptyFirst) DeleteFolderTree(path);
    MakeFolder(path);
    MakeFolder(SharedFolderPath(path, u"Saved"));
    MakeFolder(RipsFolderPath(path, nullptr));
    MakeFolder(RipListsFolderPath(path, nullptr));
    MakeFolder(RipWavesFolderPath(path, nullptr));
    MakeFolder(RipScriptsFolderPath(path, nullptr));
}

namespace {

// Writes the empty marker unless it exists; whether it existed.
bool EnsureCrashMarker()
{
    Text16 path[kPathCapacity];
    CrashMarkerPath(path);
    if (FileExists(path)) return true;
    // Opening for writing and closing at once leaves an empty file. A failure is not reported, and
    // the answer is still false because no marker was found.
    if (FileStream* marker = OpenFileByMode(path, kFileModeWrite, false, 0)) CloseFile(marker);
    return false;
}

}  // namespace

// A marker found here was not removed by RemoveCrashMarker, so the run that wrote it did not
// finish. Calling this a second time in one run would find that run's own marker.
void CreateCrashMarker() { previousRunUnfinished = EnsureCrashMarker(); }

// The answer is dropped on purpose: a marker found now may come from this run and must not change
// previousRunUnfinished.
void RestoreCrashMarker() { EnsureCrashMarker(); }

void RemoveCrashMarker()
{
    Text16 path[kPathCapacity];
    DeleteFile(CrashMarkerPath(path));
}

bool PreviousRunUnfinished() { return previousRunUnfinished; }

// Each output may be null. "/a/b.c/song.rip" gives folder "/a/b.c/", name "song" and extension
// ".rip"; the drive is always empty. The folder keeps its slash and the extension its dot, so the
// parts joined again give the path, unless one was cut to its capacity.
void SplitPath(const Text16* path, Text16* drive, Text16* folder, Text16* name, Text16* extension)
{
    const std::u16string_view text = Text16View(path);
    const size_t slash = text.rfind(u'/');
    const size_t nameStart = slash == std::u16string_view::npos ? 0 : slash + 1;
    size_t dot = text.rfind(u'.');
    // A dot before the last component belongs to a folder, so "/a.b/song" has no extension. A
    // leading dot does count: ".rip" is all extension with an empty name.
    if (dot == std::u16string_view::npos || dot < nameStart) dot = text.size();
    if (drive) drive[0] = 0;
    if (folder) Text16CopyView(folder, kPathCapacity, text.substr(0, nameStart));
    if (name) Text16CopyView(name, kPathNameCapacity, text.substr(nameStart, dot - nameStart));
    if (extension) Text16CopyView(extension, kPathCapacity, text.substr(dot));
}

const Text16* PathExtension(const Text16* path)
{
    const std::u16string_view text = Text16View(path);
    const size_t slash = text.rfind(u'/');
    const size_t dot = text.rfind(u'.');
    const bool inLastComponent = dot != std::u16string_view::npos && (slash == std::u16string_view::npos || dot > slash);
    // The result points into path and lives as long as it does. Without an extension it points at
    // the terminating null, so callers get an empty string, never null.
    return path + (inLastComponent ? dot : text.size());
}

uint64_t FileModificationStamp(const Text16* path)
{
    struct stat status {};
    if (stat(ToPosixPath(path).c_str(), &status) != 0) return 0;
    tm local {};
    if (!localtime_r(&status.st_mtime, &local)) return 0;
    // tm_year counts from 1900 and tm_mon from 0, hence the corrections.
    uint64_t stamp = static_cast<uint64_t>(local.tm_year + 1900);
    // Each field takes two decimal digits, so 14:07:09 ends the stamp in 140709 and a later local
    // time gives a larger number. Changes within the same second share a stamp.
    for (const int field : {local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec})
        stamp = stamp * 100 + static_cast<uint64_t>(field);
    return stamp;
}

void OpenInDefaultApp(const Text16* path)
{
    // A script window floating over the application would cover the opened file.
    platform::scriptingHooks().SetScriptWindowsShown(false, true);
    OpenUrlOrPath(path);
}
