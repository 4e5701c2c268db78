// One running main program per user. Two programs over one shared folder
// would share the status file, the queue, the crash marker and the track
// working files, and the second's shut-down would delete the first's. So
// the first start holds an exclusive lock on a file beside the shared folder
// (never inside it: "SB Reset Mixes" empties that folder, and a lock file
// deleted under its holder excludes nobody) and listens on a UNIX socket; a
// second start, which cannot take the lock, hands its command-line files to
// the first through the socket and ends. A start without files only asks the
// first to bring its window to the front.
//
// The lock decides who is first: whoever holds it removes a socket file left
// by a first program that died and binds anew.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Most files one hand-over carries, as the pending-open list holds.
inline constexpr size_t kMaxForwardedPaths = 400;

struct InstancePaths {
    std::string lockFile;      // in the application-support base
    std::string socketFolder;  // mode 0700; empty when no folder fits a socket address
    std::string socketFile;    // in socketFolder; empty as above
};

// The paths for this user: the lock file "instance.lock" in the
// application-support base (InitBaseFolders has run), the socket
// "instance.sock" in $XDG_RUNTIME_DIR/sonabelle/, or without that variable
// in the base's folder "run".
InstancePaths DefaultInstancePaths();

// An exclusive flock on the lock file, held until destruction. Each object
// opens the file anew, so two objects of one process exclude each other as
// two programs do.
class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Creates the file (and its folder) when missing and takes the lock
    // without waiting; false when another holds it or the file cannot be
    // opened (error then says why; empty when another holds it).
    bool TryTake(const std::string& lockFile, std::string* error = nullptr);
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The files of a second start as they are handed over: a relative one made
// absolute against workingFolder (a physical path, as getcwd gives) with its
// "." and ".." steps resolved; those of 1024 or more UTF-16 units left out;
// at most kMaxForwardedPaths.
std::vector<std::string> PathsToForward(const std::vector<std::string>& arguments, const std::string& workingFolder);

// The hand-over message: a header line and the paths, each ended by a zero
// byte; and its reading, which refuses a message without the header and keeps
// the first kMaxForwardedPaths absolute paths.
std::string ForwardMessage(const std::vector<std::string>& paths);
std::optional<std::vector<std::string>> ReadForwardMessage(std::string_view message);

// Largest message a listener reads: kMaxForwardedPaths paths of 1023 UTF-16
// units, three bytes each at most, with their ends and the header.
inline constexpr size_t kMaxForwardMessageBytes = kMaxForwardedPaths * (1023 * 3 + 1) + 64;

// A second start's side: sends the paths (empty: only bring the window to the
// front) and waits, at most limit, for the first to confirm. A socket that
// is not listening yet (the first program is starting) is tried again within
// the limit. False when nothing confirmed it (error says why).
bool SendToRunningInstance(const std::string& socketFile, const std::vector<std::string>& paths,
                           std::chrono::milliseconds limit, std::string* error = nullptr);

// The user id of a connected UNIX socket's peer (SO_PEERCRED); -1 when it
// cannot be had.
using PeerUserIdFunction = long (*)(int socket);
long SocketPeerUserId(int socket);

// Receives the paths of one hand-over, on the listener's thread.
using ForwardedPathsHandler = std::function<void(std::vector<std::string> paths)>;

struct ListenerOptions {
    // Time one connection may take to deliver its message.
    std::chrono::milliseconds readLimit{2000};
    // Tests put another user's id here; connections from other users are
    // refused.
    PeerUserIdFunction peerUserId = SocketPeerUserId;
};

// The first program's side: accepts hand-overs on a thread of its own, one
// connection at a time, each bounded in size and time; a connection of
// another user, an oversized, unfinished or malformed message is dropped
// unanswered. Stop (or destruction) ends the thread and removes the socket.
class InstanceListener {
public:
    InstanceListener() = default;
    ~InstanceListener();
    InstanceListener(const InstanceListener&) = delete;
    InstanceListener& operator=(const InstanceListener&) = delete;

    // Makes the socket folder (mode 0700; an existing one must be ours and
    // closed to others), removes a left-over socket file, binds, listens and
    // starts the thread. Only the holder of the instance lock calls it.
    bool Start(const InstancePaths& paths, ForwardedPathsHandler handler, ListenerOptions options = {},
               std::string* error = nullptr);
    void Stop();

private:
    void Run();
    void Serve(int connection);

    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::string socketFile_;
    ForwardedPathsHandler handler_;
    ListenerOptions options_;
    std::thread thread_;
};
