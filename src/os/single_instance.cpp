/*
 * Decides by a file lock which program is first and carries file paths from a later start to it.
 * The sender connects, writes a header and zero-ended paths, and closes its writing side, which
 * marks the end of the message. The listener's thread checks the peer's user, reads up to that
 * mark, parses the paths, runs the handler and only then answers with one confirming byte; a
 * refused message just sees the connection closed. Deadlines on a steady clock bound the waits for
 * a peer, and an eventfd wakes the thread when Stop wants it to end.
 */
#include "os/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/folders.h"
#include "platform/text16.h"

namespace {

constexpr std::string_view kMessageHeader = "sonabelle-open 1\n";
constexpr char kConfirmation = 'k';

using Clock = std::chrono::steady_clock;

// Reads errno, so callers build the text before close() or another call can overwrite it.
std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

void SetError(std::string* error, std::string text)
{
    if (error != nullptr) *error = std::move(text);
}

// A socket address for the path; false when the path does not fit.
bool SocketAddress(const std::string& path, sockaddr_un* address)
{
    *address = {};
    address->sun_family = AF_UNIX;
    // The terminating zero must fit as well: with Linux's 108-byte sun_path, a path of 107 bytes
    // passes and one of 108 is refused.
    if (path.empty() || path.size() >= sizeof(address->sun_path)) return false;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

int MillisecondsLeft(Clock::time_point deadline)
{
    // The cast drops fractions, so 0.9 ms left becomes 0 and poll merely looks without waiting. A
    // passed deadline must also give 0, because poll takes a negative timeout as waiting without
    // end.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until fd is ready for events or the deadline passes.
bool WaitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = poll(&entry, 1, MillisecondsLeft(deadline));
        // An error or hang-up on fd also counts as ready; the send or recv that follows then
        // reports it.
        if (ready > 0) return true;
        // A signal restarts the wait with the time that is still left, so signals cannot stretch
        // the deadline.
        if (ready == 0 || errno != EINTR) return false;
    }
}

bool WriteAll(int fd, std::string_view bytes, Clock::time_point deadline)
{
    while (!bytes.empty()) {
        if (!WaitFor(fd, POLLOUT, deadline)) return false;
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would
        // end the program. A send may take only part of the bytes; the loop carries on with the
        // rest.
        const ssize_t written = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// The whole message up to the peer's end of writing; nothing when it takes
// longer than the deadline or grows past the bound.
std::optional<std::string> ReadBounded(int fd, Clock::time_point deadline)
{
    std::string message;
    char buffer[16384];
    for (;;) {
        if (!WaitFor(fd, POLLIN, deadline)) return std::nullopt;
        const ssize_t count = recv(fd, buffer, sizeof buffer, 0);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) return message;
        // Checked before appending, so the string never grows past the bound; a message of exactly
        // that size is still accepted.
        if (message.size() + static_cast<size_t>(count) > kMaxForwardMessageBytes) return std::nullopt;
        message.append(buffer, static_cast<size_t>(count));
    }
}

// Makes the socket's folder when missing; an existing one must be a folder
// of ours, and is closed to others when it was not.
bool PrepareSocketFolder(const std::string& folder, std::string* error)
{
    // A failure here needs no report of its own: mkdir below then fails too and supplies the text.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ignored);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        SetError(error, ErrnoText(folder.c_str()));
        return false;
    }
    struct stat status {};
    // lstat does not follow a symbolic link, so a link in the folder's place fails the folder test
    // below even when it points to a folder.
    if (lstat(folder.c_str(), &status) != 0) {
        SetError(error, ErrnoText(folder.c_str()));
        return false;
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != geteuid()) {
        SetError(error, folder + ": not a folder of this user");
        return false;
    }
    // The mask picks the group and other bits: 0755 leaves 055 and is tightened to 0700, while
    // 0700 leaves 0 and stays as it is.
    if ((status.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) {
        SetError(error, ErrnoText(folder.c_str()));
        return false;
    }
    return true;
}

// Path lengths are measured in UTF-16 units, not bytes, before they are compared with
// kPathCapacity.
size_t Utf16Units(const std::string& path) { return FileNameToU16(path).size(); }

}  // namespace

InstancePaths DefaultInstancePaths()
{
    Text16 base[kPathCapacity] = {};
    ApplicationSupportBasePath(base);
    const std::string baseFolder = FileNameFromText16(base);
    InstancePaths paths;
    paths.lockFile = baseFolder + "/instance.lock";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty or relative value is treated like an unset variable.
    const bool hasRuntime = runtime != nullptr && runtime[0] == '/';
    paths.socketFolder = hasRuntime ? std::string(runtime) + "/sonabelle" : baseFolder + "/run";
    paths.socketFile = paths.socketFolder + "/instance.sock";
    sockaddr_un address{};
    // Clearing both leaves the lock file usable; SocketAddress refuses an empty path, so Start and
    // SendToRunningInstance then fail with an error instead of using a cut-off name.
    if (!SocketAddress(paths.socketFile, &address)) paths.socketFolder.clear(), paths.socketFile.clear();
    return paths;
}

InstanceLock::~InstanceLock()
{
    // Closing the descriptor drops the lock. The file itself stays, so that the next program locks
    // the same file and not a new one of the same name.
    if (fd_ >= 0) close(fd_);
}

bool InstanceLock::TryTake(const std::string& lockFile, std::string* error)
{
    // An object holds one lock at a time: once held, the call succeeds without looking at lockFile
    // or touching error.
    if (fd_ >= 0) return true;
    SetError(error, "");
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(lockFile).parent_path(), ignored);
    // Without O_CLOEXEC a program started from this one would inherit the open file and keep the
    // lock after this one has ended.
    const int fd = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetError(error, ErrnoText(lockFile.c_str()));
        return false;
    }
    int result = 0;
    do {
        result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        if (errno != EWOULDBLOCK) SetError(error, ErrnoText(lockFile.c_str()));
        close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

std::vector<std::string> PathsToForward(const std::vector<std::string>& arguments, const std::string& workingFolder)
{
    std::vector<std::string> paths;
    for (const std::string& argument : arguments) {
        if (paths.size() == kMaxForwardedPaths) break;
        if (argument.empty()) continue;
        // With the working folder "/data/music", "../a.wav" becomes "/data/a.wav". The steps are
        // resolved in the text alone, without asking the file system; an absolute argument passes
        // unchanged.
        std::string path = argument.front() == '/'
                               ? argument
                               : (std::filesystem::path(workingFolder) / argument).lexically_normal().string();
        // Skipped arguments do not count towards kMaxForwardedPaths.
        if (Utf16Units(path) >= static_cast<size_t>(kPathCapacity)) continue;
        paths.push_back(std::move(path));
    }
    return paths;
}

std::string ForwardMessage(const std::vector<std::string>& paths)
{
    // Without paths the message is the header alone, which the reader accepts as an empty list. A
    // zero byte can end each path because no UNIX path contains one.
    std::string message(kMessageHeader);
    for (const std::string& path : paths) {
        message += path;
        message.push_back('\0');
    }
    return message;
}

std::optional<std::vector<std::string>> ReadForwardMessage(std::string_view message)
{
    // substr stops at the end of a short message, which then simply compares unequal.
    if (message.substr(0, kMessageHeader.size()) != kMessageHeader) return std::nullopt;
    message.remove_prefix(kMessageHeader.size());
    std::vector<std::string> paths;
    while (!message.empty() && paths.size() < kMaxForwardedPaths) {
        const size_t end = message.find('\0');
        // A last path without its zero byte means a cut-off message, and the whole of it is
        // refused. A relative, empty or overlong path, by contrast, is dropped below and the
        // others are kept.
        if (end == std::string_view::npos) return std::nullopt;
        std::string path(message.substr(0, end));
        message.remove_prefix(end + 1);
        if (!path.empty() && path.front() == '/' && Utf16Units(path) < static_cast<size_t>(kPathCapacity))
            paths.push_back(std::move(path));
    }
    return paths;
}

bool SendToRunningInstance(const std::string& socketFile, const std::vector<std::string>& paths,
                           std::chrono::milliseconds limit, std::string* error)
{
    sockaddr_un address{};
    if (!SocketAddress(socketFile, &address)) {
        SetError(error, "no socket address for the running program");
        return false;
    }
    // One deadline covers the connection attempts, the sending and the wait for the answer.
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            SetError(error, ErrnoText("socket"));
            return false;
        }
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            // ENOENT means the socket file is not there yet, ECONNREFUSED that nobody listens
            // behind it. Both can pass while the first program starts; other errors end the
            // attempt at once.
            const bool notYet = errno == ENOENT || errno == ECONNREFUSED;
            SetError(error, ErrnoText(socketFile.c_str()));
            close(fd);
            if (!notYet || Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        bool confirmed = false;
        // Closing only the writing side tells the listener that the message is complete, while the
        // answer can still come in.
        if (WriteAll(fd, ForwardMessage(paths), deadline) && shutdown(fd, SHUT_WR) == 0 &&
            WaitFor(fd, POLLIN, deadline)) {
            char answer = 0;
            // A listener that refuses the message closes without answering; recv then gives 0 and
            // the hand-over counts as failed.
            confirmed = recv(fd, &answer, 1, 0) == 1 && answer == kConfirmation;
        }
        close(fd);
        if (!confirmed) SetError(error, "the running program did not confirm the hand-over");
        return confirmed;
    }
}

long SocketPeerUserId(int socket)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return -1;
    return static_cast<long>(credentials.uid);
}

InstanceListener::~InstanceListener() { Stop(); }

bool InstanceListener::Start(const InstancePaths& paths, ForwardedPathsHandler handler, ListenerOptions options,
                             std::string* error)
{
    // Ends a listener that is already running, so that Start can be called again with other paths.
    Stop();
    sockaddr_un address{};
    if (!SocketAddress(paths.socketFile, &address)) {
        SetError(error, "no folder fits a socket address");
        return false;
    }
    if (!PrepareSocketFolder(paths.socketFolder, error)) return false;
    // The lock holder owns the socket path: a file left by a program that
    // died goes.
    unlink(paths.socketFile.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 16) != 0) {
        SetError(error, ErrnoText(paths.socketFile.c_str()));
        if (fd >= 0) close(fd);
        return false;
    }
    // The thread polls without a timeout, so Stop needs a descriptor of its own to wake it.
    const int wake = eventfd(0, EFD_CLOEXEC);
    if (wake < 0) {
        SetError(error, ErrnoText("eventfd"));
        close(fd);
        return false;
    }
    // The members are set before the thread starts, because Run and Serve read them without a
    // lock; they stay unchanged until Stop has joined the thread.
    listenFd_ = fd;
    wakeFd_ = wake;
    socketFile_ = paths.socketFile;
    handler_ = std::move(handler);
    options_ = options;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void InstanceListener::Stop()
{
    // A negative descriptor means not running, so repeated calls do nothing. The handler must not
    // call Stop: it runs on the very thread that is joined here.
    if (listenFd_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);  // an eventfd takes it
    // The join comes before the closes, as the thread may still be polling both descriptors.
    thread_.join();
    close(listenFd_);
    close(wakeFd_);
    unlink(socketFile_.c_str());
    listenFd_ = -1;
    wakeFd_ = -1;
}

void InstanceListener::Run()
{
    for (;;) {
        pollfd entries[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (poll(entries, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake is looked at first, so a stop goes ahead of connections still waiting. The
        // eventfd is not read and stays ready.
        if (entries[1].revents != 0) return;
        if ((entries[0].revents & POLLIN) == 0) continue;
        // A non-blocking connection makes recv and send return EAGAIN instead of hanging, which
        // keeps control with the deadline in WaitFor.
        const int connection = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) continue;
        Serve(connection);
        close(connection);
    }
}

void InstanceListener::Serve(int connection)
{
    const long peer = options_.peerUserId(connection);
    if (peer < 0 || static_cast<uid_t>(peer) != geteuid()) return;
    const auto deadline = Clock::now() + options_.readLimit;
    const auto message = ReadBounded(connection, deadline);
    if (!message) return;
    auto paths = ReadForwardMessage(*message);
    if (!paths) return;
    // The sender gets its confirmation only after the handler returns, so a slow handler uses up
    // the sender's time limit.
    handler_(std::move(*paths));
    const char confirmation = kConfirmation;
    // The answer gets a fresh limit, since reading may have used up the first. Its result does not
    // matter here: the paths are already handed over.
    WriteAll(connection, std::string_view(&confirmation, 1), Clock::now() + options_.readLimit);
}
