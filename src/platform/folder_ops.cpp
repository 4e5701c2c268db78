#include "platform/folder_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/descriptor.h"
#include "platform/file_ops.h"
#include "platform/folders.h"
#include "platform/resource_folder.h"

namespace fs = std::filesystem;

namespace {

std::atomic<FolderWalkObserver> walkObserver{nullptr};

// The folders with every symbolic link resolved; those that do not exist are
// left out.
std::vector<fs::path> CanonicalFolders(const std::vector<std::string>& folders)
{
    std::vector<fs::path> resolved;
    for (const std::string& folder : folders) {
        std::error_code error;
        fs::path real = fs::canonical(folder, error);
        if (!error) resolved.push_back(std::move(real));
    }
    return resolved;
}

// The program's own folders: the application-support base and the
// documents base.
std::vector<fs::path> OwnFolders()
{
    Text16 applicationSupport[kPathCapacity];
    Text16 documents[kPathCapacity];
    return CanonicalFolders(
        {ToPosixPath(ApplicationSupportBasePath(applicationSupport)), ToPosixPath(DocumentsBasePath(documents))});
}

// Where a copy may come from: the program's own folders and its resources
// (the RipScript templates).
std::vector<fs::path> CopySourceFolders()
{
    std::vector<fs::path> folders = OwnFolders();
    for (fs::path& resources : CanonicalFolders({ResourcesFolderPath()})) folders.push_back(std::move(resources));
    return folders;
}

bool StrictlyInside(const fs::path& place, const fs::path& folder)
{
    const auto [inFolder, inPlace] = std::mismatch(folder.begin(), folder.end(), place.begin(), place.end());
    return inFolder == folder.end() && inPlace != place.end();
}

// Where path leads when it names something strictly inside one of the
// folders: the path with the links of its folder part resolved and its last
// component as given. None for an empty path, for "." or ".." components and
// for any place outside.
std::optional<fs::path> PlaceInside(const Text16* path, const std::vector<fs::path>& folders)
{
    if (!path || !path[0]) return std::nullopt;
    std::string text = ToPosixPath(path);
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    const fs::path given(text);
    for (const fs::path& part : given.relative_path()) {
        if (part == "." || part == "..") return std::nullopt;
    }
    std::error_code error;
    const fs::path place = fs::canonical(given.parent_path(), error) / given.filename();
    if (error) return std::nullopt;
    for (const fs::path& folder : folders) {
        if (StrictlyInside(place, folder)) return place;
    }
    return std::nullopt;
}

// As PlaceInside, for a place that is a folder itself, not a link.
std::optional<fs::path> RealFolderInside(const Text16* path, const std::vector<fs::path>& folders)
{
    std::optional<fs::path> place = PlaceInside(path, folders);
    std::error_code error;
    if (!place || !fs::is_directory(fs::symlink_status(*place, error))) return std::nullopt;
    return place;
}

// Opens a folder entry only when it is a real folder at the moment of
// opening; a link put in its place fails (ELOOP or ENOTDIR).
int OpenFolderAt(int parent, const char* name)
{
    return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The names in an open folder, without "." and "..".
std::optional<std::vector<std::string>> FolderNames(int folder)
{
    const int listing = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (listing < 0) return std::nullopt;
    DIR* stream = fdopendir(listing);
    if (!stream) {
        close(listing);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    closedir(stream);
    return names;
}

bool RemoveFolderContents(int folder);

// Removes one entry of an open folder. A folder is opened without following
// links and emptied through its descriptor, so whatever is swapped in for
// it during the walk, the walk never leaves the tree; anything that is not a
// folder at that moment (a link included) is unlinked itself.
bool RemoveEntryAt(int parent, const char* name)
{
    if (const FolderWalkObserver observer = walkObserver.load()) observer(name);
    const Descriptor folder(OpenFolderAt(parent, name));
    if (folder.valid()) {
        const bool emptied = RemoveFolderContents(folder.get());
        return emptied && (unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
    }
    if (errno == ENOENT) return true;
    if (errno != ELOOP && errno != ENOTDIR) return false;
    return unlinkat(parent, name, 0) == 0 || errno == ENOENT;
}

bool RemoveFolderContents(int folder)
{
    const std::optional<std::vector<std::string>> names = FolderNames(folder);
    if (!names) return false;
    bool removedAll = true;
    for (const std::string& name : *names) {
        if (!RemoveEntryAt(folder, name.c_str())) removedAll = false;
    }
    return removedAll;
}

// The parent of one of our folders, opened; invalid unless the opened
// folder is still the one the path was checked as (no component of the path
// was swapped for a link since).
Descriptor OpenCheckedParent(const fs::path& place)
{
    Descriptor parent(open(place.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.valid()) return parent;
    std::error_code error;
    const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(parent.get()), error);
    if (error || opened != place.parent_path()) return Descriptor(-1);
    return parent;
}

}  // namespace

bool DeleteFolderTree(const Text16* path)
{
    const std::optional<fs::path> place = RealFolderInside(path, OwnFolders());
    if (!place) return false;
    const Descriptor parent = OpenCheckedParent(*place);
    if (!parent.valid()) return false;
    const std::string name = place->filename();
    const Descriptor folder(OpenFolderAt(parent.get(), name.c_str()));
    if (!folder.valid()) return false;
    const bool emptied = RemoveFolderContents(folder.get());
    return emptied && unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) == 0;
}

bool DeleteFolderContents(const Text16* path)
{
    const std::optional<fs::path> place = RealFolderInside(path, OwnFolders());
    if (!place) return false;
    const Descriptor parent = OpenCheckedParent(*place);
    if (!parent.valid()) return false;
    const Descriptor folder(OpenFolderAt(parent.get(), place->filename().c_str()));
    return folder.valid() && RemoveFolderContents(folder.get());
}

bool CopyFolderTree(const Text16* source, const Text16* target)
{
    const std::optional<fs::path> from = RealFolderInside(source, CopySourceFolders());
    std::optional<fs::path> to = PlaceInside(target, OwnFolders());
    if (!from || !to) return false;
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(*to, error))) *to /= from->filename();
    // Never into anything that exists (a link there could lead out of our
    // folders), nor into the source itself.
    if (fs::exists(fs::symlink_status(*to, error)) || *to == *from || StrictlyInside(*to, *from)) return false;
    fs::copy(*from, *to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    return !error;
}

void SetFolderWalkObserver(FolderWalkObserver observer) { walkObserver.store(observer); }
