#include "platform/file_ops.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/folders.h"

std::string ToPosixPath(const Text16* path)
{
    std::string posix = Text16ToUtf8(path);
    if (posix.empty() || posix.front() != '/') posix.insert(0, "/volumes/");
    return posix;
}

bool FileExists(const Text16* path)
{
    FILE* file = fopen(ToPosixPath(path).c_str(), "rb");
    if (!file) return false;
    fclose(file);
    return true;
}

FileErrorPtr DeleteFile(const Text16* path)
{
    if (unlink(ToPosixPath(path).c_str()) != 0) return MakeFileError("ER_nodelete");
    return nullptr;
}

FileErrorPtr RenameFile(const Text16* oldPath, const Text16* newPath)
{
    if (rename(ToPosixPath(oldPath).c_str(), ToPosixPath(newPath).c_str()) != 0) return MakeFileError();
    return nullptr;
}

FileErrorPtr LoadWholeFile(const Text16* path, void* buffer, size_t capacity, size_t* length)
{
    if (length) *length = 0;
    FileStream* stream = OpenFileByMode(path, kFileModeRead, false, 0);
    if (!stream) return MakeFileError("ER_noopen");
    const int64_t size = FileSize(stream);
    FileErrorPtr error;
    if (size < 0 || static_cast<uint64_t>(size) > capacity) {
        error = MakeFileError("ER_noload");
    } else {
        const size_t wanted = static_cast<size_t>(size);
        const size_t got = wanted - FileRead(stream, buffer, wanted);
        if (length) *length = got;
        if (got < wanted) error = MakeFileError("ER_noloadprop");
    }
    CloseFile(stream);
    return error;
}

bool FileCopyBytes(FileStream* target, FileStream* source, int64_t count, size_t chunkSize)
{
    if (count < 0) count = FileSize(source);
    if (count < 0 || chunkSize == 0) return false;
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(chunkSize))));
    while (count > 0) {
        const size_t piece = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(chunk.size())));
        if (FileRead(source, chunk.data(), piece) != 0) return false;
        if (FileWrite(target, chunk.data(), piece)) return false;
        count -= static_cast<int64_t>(piece);
    }
    return true;
}

FileErrorPtr CopyFile(const Text16* source, const Text16* target)
{
    constexpr size_t kCopyChunk = 1 << 20;
    FileStream* from = OpenFileByMode(source, kFileModeRead, true, 0);
    if (!from) return MakeFileError("ER_nocopyprop");
    FileStream* to = OpenFileByMode(target, kFileModeWrite, true, 0);
    if (!to) {
        CloseFile(from);
        return MakeFileError("ER_nocopyprop");
    }
    bool copied = FileCopyBytes(to, from, -1, kCopyChunk);
    CloseFile(from);
    if (CloseFile(to)) copied = false;
    return copied ? nullptr : MakeFileError("ER_nocopyprop");
}

std::optional<uint64_t> FreeDiskSpace(const Text16* path)
{
    Text16 sharedFolder[kPathCapacity];
    if (!path) path = SharedFolderPath(sharedFolder, nullptr);
    struct statvfs volume {};
    if (statvfs(ToPosixPath(path).c_str(), &volume) != 0) return std::nullopt;
    return uint64_t{volume.f_bavail} * volume.f_frsize;
}

namespace {

bool EntryIsFolder(DIR* folder, const dirent* entry)
{
    if (entry->d_type == DT_DIR) return true;
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) return false;
    struct stat status {};
    return fstatat(dirfd(folder), entry->d_name, &status, 0) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

bool ReadDirectoryEntry(const Text16* folder, DIR** handle, Text16* name, bool* isFolder)
{
    if (!*handle) *handle = opendir(ToPosixPath(folder).c_str());
    if (!*handle) return false;
    while (const dirent* entry = readdir(*handle)) {
        if (entry->d_name[0] == '.') continue;
        *isFolder = EntryIsFolder(*handle, entry);
        Text16FromUtf8(name, kPathCapacity, entry->d_name);
        return true;
    }
    closedir(*handle);
    *handle = nullptr;
    return false;
}
