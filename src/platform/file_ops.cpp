/*
 * Carries out whole-file work on Text16 paths: tests, deletes, renames, copies, loads, free space
 * and folder listing. Paths pass through ToPosixPath before they reach a system call. Moving tries
 * a rename first and falls back to CopyFile between file systems; CopyFile builds a temporary file
 * beside the target and renames it into place. Failures come back as a FileErrorPtr, an empty
 * optional or false, depending on the function.
 */
#include "platform/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/descriptor.h"
#include "platform/folders.h"

std::string ToPosixPath(const Text16* path)
{
    std::string posix = FileNameFromText16(path);
    // A path without a leading slash is taken as starting with a volume name: "Disk/a" becomes
    // "/volumes/Disk/a", and an empty path becomes "/volumes/".
    if (posix.empty() || posix.front() != '/') posix.insert(0, "/volumes/");
    return posix;
}

// Tests by opening for reading, so a file that is there but may not be read counts as absent.
bool FileExists(const Text16* path)
{
    FILE* file = fopen(ToPosixPath(path).c_str(), "rbe");
    if (!file) return false;
    fclose(file);
    return true;
}

// Not the opposite of FileExists: only ENOENT counts, so for a path that cannot be examined for
// another reason both answer false. A link that leads nowhere counts as missing, because stat
// follows it.
bool PathIsMissing(const Text16* path)
{
    struct stat status {};
    return stat(ToPosixPath(path).c_str(), &status) != 0 && errno == ENOENT;
}

// Removes a symbolic link itself, not the file it leads to.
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

// Hands out the slot by reference, so that a caller can put another rename call in it; null means
// the system's own.
RenameCall& MoveFileRenameCall()
{
    static RenameCall call = nullptr;
    return call;
}

FileErrorPtr MoveFile(const Text16* oldPath, const Text16* newPath)
{
    const RenameCall renameCall = MoveFileRenameCall() != nullptr ? MoveFileRenameCall() : &rename;
    if (renameCall(ToPosixPath(oldPath).c_str(), ToPosixPath(newPath).c_str()) == 0) return nullptr;
    // EXDEV means the two paths lie on different file systems, where a rename cannot work. Only
    // then is the file copied, and the old one is deleted only once the copy has succeeded.
    if (errno != EXDEV) return MakeFileError();
    if (FileErrorPtr error = CopyFile(oldPath, newPath, false)) return error;
    DeleteFile(oldPath);
    return nullptr;
}

// The file must fit in the buffer whole: a larger one loads nothing and leaves the length at 0.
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
        // FileRead answers the bytes that were missing: 100 wanted with 30 missing gives 70. That
        // length is stored on a short read too, next to the error.
        const size_t got = wanted - FileRead(stream, buffer, wanted);
        if (length) *length = got;
        if (got < wanted) error = MakeFileError("ER_noloadprop");
    }
    CloseFile(stream);
    return error;
}

std::optional<std::string> ReadFileText(const std::string& posixPath, size_t maxBytes, struct stat* status)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe; the
    // regular-file test below then turns it down.
    const Descriptor file(open(posixPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid()) return std::nullopt;
    struct stat own {};
    if (!status) status = &own;
    std::optional<std::string> text;
    if (fstat(file.get(), status) == 0 && S_ISREG(status->st_mode)) text.emplace();
    char chunk[65536];
    // An empty optional ends the loop as a failure. An empty file leaves it holding an empty
    // string, which is a success.
    while (text) {
        const ssize_t got = read(file.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got == 0) break;
        // The limit is tested before appending, so exactly maxBytes is accepted and one byte more
        // drops the whole text.
        if (got < 0 || text->size() + static_cast<size_t>(got) > maxBytes) text.reset();
        else text->append(chunk, static_cast<size_t>(got));
    }
    return text;
}

bool FileCopyBytes(FileStream* target, FileStream* source, int64_t count, size_t chunkSize)
{
    // A negative count stands for the full size of the source, wherever its position is. Unless
    // the source stands at its start, a read then comes up short and the answer is false.
    if (count < 0) count = FileSize(source);
    if (count < 0 || chunkSize == 0) return false;
    // The buffer is never larger than the count. With count 10 and chunkSize 4 the pieces are 4, 4
    // and 2 bytes; with count 0 nothing is read.
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(chunkSize))));
    while (count > 0) {
        const size_t piece = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(chunk.size())));
        if (FileRead(source, chunk.data(), piece) != 0) return false;
        // A record, which tests as true, means the write failed.
        if (FileWrite(target, chunk.data(), piece)) return false;
        count -= static_cast<int64_t>(piece);
    }
    return true;
}

namespace {

// The file a copy writes: the target itself, or where the target leads when
// it is a symbolic link (the copy replaces that file, not the link). Empty
// for a link that leads nowhere.
std::string CopyDestination(const std::string& target)
{
    struct stat status {};
    // A target that does not exist yet fails lstat and is returned as it is, so that the copy can
    // create it.
    if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return target;
    char resolved[PATH_MAX];
    return realpath(target.c_str(), resolved) ? std::string(resolved) : std::string();
}

// A new, empty file in the folder of path, made exclusively (never through
// something that is there already) with the permission bits of a newly
// created file; its path goes to temporaryPath.
Descriptor CreateFileBeside(const std::string& path, std::string& temporaryPath)
{
    // The process id keeps names apart between programs, the atomic counter between threads.
    static std::atomic<unsigned> serial{0};
    // Sharing the target's folder lets the final rename replace it in one step, without crossing
    // file systems.
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath = folder + ".sonabelle-copy-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
        const int fd = open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name already taken is worth another try; any other error returns an invalid
        // Descriptor at once.
        if (fd >= 0 || errno != EEXIST) return Descriptor(fd);
    }
    return Descriptor(-1);
}

// Copies the rest of from into to; false on any read or write failure.
bool CopyDescriptor(int from, int to)
{
    constexpr size_t kCopyChunk = 1 << 20;
    std::vector<char> chunk(kCopyChunk);
    for (;;) {
        const ssize_t got = read(from, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (!WriteAllBytes(to, std::string_view(chunk.data(), static_cast<size_t>(got)))) return false;
    }
}

}  // namespace

// Checks the source, settles which file is to be replaced, then copies, syncs, closes and renames.
// With report set, only a failure to open the source or to create the temporary file is shown;
// later failures just answer the record.
FileErrorPtr CopyFile(const Text16* source, const Text16* target, bool report)
{
    const Descriptor from(open(ToPosixPath(source).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!from.valid()) {
        if (report) ReportOpenFailure(source);
        return MakeFileError("ER_nocopyprop");
    }
    struct stat sourceStatus {};
    if (fstat(from.get(), &sourceStatus) != 0 || !S_ISREG(sourceStatus.st_mode)) return MakeFileError("ER_nocopyprop");

    // Only a plain file is replaced (never a folder or a device), and never
    // by itself: copying a file onto itself, or onto a link to it, would only
    // destroy it.
    const std::string destination = CopyDestination(ToPosixPath(target));
    struct stat targetStatus {};
    const bool targetExists = !destination.empty() && stat(destination.c_str(), &targetStatus) == 0;
    // Device and inode together identify a file, so hard links and differently spelled paths are
    // recognised as well.
    const bool sameFile =
        targetExists && targetStatus.st_dev == sourceStatus.st_dev && targetStatus.st_ino == sourceStatus.st_ino;
    if (destination.empty() || sameFile || (targetExists && !S_ISREG(targetStatus.st_mode)))
        return MakeFileError("ER_nocopyprop");

    // The copy is made whole beside the target and only then put in its
    // place, so a failed copy never leaves half a file where one was.
    std::string temporary;
    Descriptor to = CreateFileBeside(destination, temporary);
    if (!to.valid()) {
        if (report) ReportOpenFailure(target);
        return MakeFileError("ER_nocopyprop");
    }
    // A replaced file passes its permission bits on to the copy. The sync comes before the rename,
    // so the target's name does not move to data that has not been written out.
    bool copied = (!targetExists || fchmod(to.get(), targetStatus.st_mode & 07777) == 0) &&
                  CopyDescriptor(from.get(), to.get()) && fsync(to.get()) == 0;
    // Close stands first so that it runs after a failed copy too; an error it reports also counts
    // as a failed copy.
    copied = to.Close() && copied;
    if (copied && rename(temporary.c_str(), destination.c_str()) == 0) return nullptr;
    // Reached when the copy or the rename failed; the old target is still in place and only the
    // temporary file goes.
    unlink(temporary.c_str());
    return MakeFileError("ER_nocopyprop");
}

std::optional<uint64_t> FreeDiskSpace(const Text16* path)
{
    Text16 sharedFolder[kPathCapacity];
    if (!path) path = SharedFolderPath(sharedFolder, nullptr);
    struct statvfs volume {};
    if (statvfs(ToPosixPath(path).c_str(), &volume) != 0) return std::nullopt;
    // Counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096 bytes
    // give 4096000. Widening first keeps the product in 64 bits.
    return uint64_t{volume.f_bavail} * volume.f_frsize;
}

namespace {

// Some file systems leave the type unknown, and a link's type says nothing of its target, so both
// are looked up. The lookup follows links: a link to a folder counts as a folder.
bool EntryIsFolder(DIR* folder, const dirent* entry)
{
    if (entry->d_type == DT_DIR) return true;
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) return false;
    struct stat status {};
    return fstatat(dirfd(folder), entry->d_name, &status, 0) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

// Answers one entry per call. Start with a null handle and pass the same one back until the answer
// is false; the end of the listing closes it and sets it to null. A caller that stops earlier
// still holds an open handle. The name buffer needs room for kPathCapacity units.
bool ReadDirectoryEntry(const Text16* folder, DIR** handle, Text16* name, bool* isFolder)
{
    if (!*handle) *handle = opendir(ToPosixPath(folder).c_str());
    if (!*handle) return false;
    while (const dirent* entry = readdir(*handle)) {
        // Skips "." and ".." along with hidden files, among them the temporary files of CopyFile.
        if (entry->d_name[0] == '.') continue;
        *isFolder = EntryIsFolder(*handle, entry);
        Text16FromFileName(name, kPathCapacity, entry->d_name);
        return true;
    }
    closedir(*handle);
    *handle = nullptr;
    return false;
}
