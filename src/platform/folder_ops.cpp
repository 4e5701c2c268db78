#include "platform/folder_ops.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_ops.h"
#include "platform/folders.h"

namespace fs = std::filesystem;

namespace {

// The program's own folders with every symbolic link resolved; those that
// do not exist are left out.
std::vector<fs::path> OwnFolders()
{
    Text16 applicationSupport[kPathCapacity];
    Text16 documents[kPathCapacity];
    std::vector<fs::path> folders;
    for (const Text16* root : {ApplicationSupportBasePath(applicationSupport), DocumentsBasePath(documents)}) {
        std::error_code error;
        fs::path folder = fs::canonical(ToPosixPath(root), error);
        if (!error) folders.push_back(std::move(folder));
    }
    return folders;
}

bool StrictlyInside(const fs::path& place, const fs::path& folder)
{
    const auto [inFolder, inPlace] = std::mismatch(folder.begin(), folder.end(), place.begin(), place.end());
    return inFolder == folder.end() && inPlace != place.end();
}

// Where path leads when it names something strictly inside one of the
// program's own folders: the path with the links of its folder part
// resolved and its last component as given. None for an empty path, for
// "." or ".." components and for any place outside.
std::optional<fs::path> PlaceInOwnFolders(const Text16* path)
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
    for (const fs::path& folder : OwnFolders()) {
        if (StrictlyInside(place, folder)) return place;
    }
    return std::nullopt;
}

// As PlaceInOwnFolders, for a place that is a folder itself, not a link.
std::optional<fs::path> OwnRealFolder(const Text16* path)
{
    std::optional<fs::path> place = PlaceInOwnFolders(path);
    std::error_code error;
    if (!place || !fs::is_directory(fs::symlink_status(*place, error))) return std::nullopt;
    return place;
}

}  // namespace

bool DeleteFolderTree(const Text16* path)
{
    const std::optional<fs::path> folder = OwnRealFolder(path);
    if (!folder) return false;
    std::error_code error;
    fs::remove_all(*folder, error);
    return !error;
}

bool DeleteFolderContents(const Text16* path)
{
    const std::optional<fs::path> folder = OwnRealFolder(path);
    if (!folder) return false;
    std::error_code error;
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(*folder, error)) entries.push_back(entry.path());
    if (error) return false;
    bool removedAll = true;
    for (const fs::path& entry : entries) {
        fs::remove_all(entry, error);
        if (error) removedAll = false;
    }
    return removedAll;
}

bool CopyFolderTree(const Text16* source, const Text16* target)
{
    const std::optional<fs::path> from = OwnRealFolder(source);
    std::optional<fs::path> to = PlaceInOwnFolders(target);
    if (!from || !to) return false;
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(*to, error))) *to /= from->filename();
    // Never into anything that exists (a link there could lead out of our
    // folders), nor into the source itself.
    if (fs::exists(fs::symlink_status(*to, error)) || *to == *from || StrictlyInside(*to, *from)) return false;
    fs::copy(*from, *to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    return !error;
}
