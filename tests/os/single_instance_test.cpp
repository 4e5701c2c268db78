// One running program per user: the lock that decides who is first, the
// socket through which a second start hands its files to the first, and the
// bounds that keep a stray client from holding the first up.
#include "os/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/folders.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Owns a fresh folder for one test and deletes it with all its contents at the end.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "sb-instance-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so it needs a writable string.
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST(ForwardPathsTest, ArgumentsBecomeBoundedAbsolutePaths)
{
    // With "/w/" in front this makes exactly 1023 bytes, the longest path kept; the next one makes
    // 1024 and is dropped.
    const std::string longest(1023 - std::strlen("/w/"), 'a');
    const std::string tooLong(1024 - std::strlen("/w/"), 'a');
    const std::vector<std::string> arguments = {"take.rip", "/music/song.wav", "", "sub/caf\xC3\xA9.rip",
                                                "../up/./x.rip", longest, tooLong};
    // Seven arguments leave five paths: the empty and the overlong one vanish. Relative ones are
    // joined to the folder and normalised, so "../up/./x.rip" from /w becomes /up/x.rip.
    EXPECT_EQ(PathsToForward(arguments, "/w"),
              (std::vector<std::string>{"/w/take.rip", "/music/song.wav", "/w/sub/caf\xC3\xA9.rip", "/up/x.rip",
                                        "/w/" + longest}));

    const std::vector<std::string> many(kMaxForwardedPaths + 5, "/a.rip");
    EXPECT_EQ(PathsToForward(many, "/w").size(), kMaxForwardedPaths);
}

TEST(ForwardPathsTest, MessagesKeepPathsInOrderAndRefuseForeignBytes)
{
    const std::vector<std::string> paths = {"/a/one.rip", "/b/caf\xC3\xA9 two.rip", "/c/x"};
    EXPECT_EQ(ReadForwardMessage(ForwardMessage(paths)), paths);
    // No paths is still a valid message, distinct from the empty optional that a refused one
    // gives.
    EXPECT_EQ(ReadForwardMessage(ForwardMessage({})), std::vector<std::string>{});

    std::string withRelative = ForwardMessage({"/a.rip"});
    // Each path ends in a zero byte. This entry is well formed but relative, so it alone is
    // skipped and the rest of the message stands.
    withRelative += std::string("b.rip") + '\0';
    EXPECT_EQ(ReadForwardMessage(withRelative), std::vector<std::string>{"/a.rip"});

    EXPECT_FALSE(ReadForwardMessage(std::string("GET / HTTP/1.0\r\n\r\n")));
    std::string unterminated = ForwardMessage({"/a.rip"});
    // Removes the final zero byte. A cut-off last path refuses the whole message, so a truncated
    // path is never opened.
    unterminated.pop_back();
    EXPECT_FALSE(ReadForwardMessage(unterminated));

    std::string overfull = ForwardMessage(std::vector<std::string>(kMaxForwardedPaths + 1, "/a.rip"));
    EXPECT_EQ(ReadForwardMessage(overfull)->size(), kMaxForwardedPaths);
}

// Restores an environment variable at the end of a test.
class ScopedVariable {
public:
    // A null value unsets the variable. The name is kept as a pointer and must outlive this
    // object; the old value is copied, because setenv may invalidate what getenv returned.
    ScopedVariable(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedVariable()
    {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
        // The base folders are worked out from the environment, so they are computed again once
        // the variable is back. The constructor does not do this: a test that changes
        // XDG_DATA_HOME calls InitBaseFolders itself.
        InitBaseFolders();
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(InstancePathsTest, TheSocketLivesInTheRuntimeFolderElseBesideTheLock)
{
    TempFolder temp;
    const std::string data = (temp.path() / "data").string();
    ScopedVariable dataHome("XDG_DATA_HOME", data.c_str());
    InitBaseFolders();
    {
        // No InitBaseFolders follows, so DefaultInstancePaths has to read this variable at the
        // time of the call. Each block ends its override before the next begins.
        ScopedVariable runtime("XDG_RUNTIME_DIR", "/run/user/1234");
        const InstancePaths paths = DefaultInstancePaths();
        EXPECT_EQ(paths.lockFile, data + "/Sonabelle/instance.lock");
        EXPECT_EQ(paths.socketFile, "/run/user/1234/sonabelle/instance.sock");
    }
    {
        ScopedVariable runtime("XDG_RUNTIME_DIR", nullptr);
        EXPECT_EQ(DefaultInstancePaths().socketFile, data + "/Sonabelle/run/instance.sock");
    }
    {
        // 121 bytes are more than a Unix socket address can hold (108 on Linux). The socket path
        // is then left empty, but the lock path is still given, so exclusion works without
        // forwarding.
        const std::string deep = "/" + std::string(120, 'r');
        ScopedVariable runtime("XDG_RUNTIME_DIR", deep.c_str());
        const InstancePaths paths = DefaultInstancePaths();
        EXPECT_TRUE(paths.socketFile.empty());
        EXPECT_FALSE(paths.lockFile.empty());
    }
}

TEST(InstancePathsTest, TheLockSurvivesEmptyingTheSharedFolderAndStillExcludes)
{
    TempFolder temp;
    ScopedVariable dataHome("XDG_DATA_HOME", temp.path().c_str());
    InitBaseFolders();
    CreateSharedFolders(false);
    const InstancePaths paths = DefaultInstancePaths();
    InstanceLock first;
    ASSERT_TRUE(first.TryTake(paths.lockFile));

    CreateSharedFolders(true);  // what "SB Reset Mixes" does at start-up
    // If the reset deleted the file, a second program could create and lock a new one while the
    // first still held the old.
    EXPECT_TRUE(fs::exists(paths.lockFile));
    InstanceLock second;
    // Starts non-empty so that the check below proves TryTake cleared it.
    std::string error = "unset";
    EXPECT_FALSE(second.TryTake(paths.lockFile, &error));
    EXPECT_EQ(error, "");  // held by another, not a failure
}

// Two programs in one test: paths in a temporary folder, the handler's
// deliveries recorded.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Neither "base" nor "run" exists yet: TryTake and Start are expected to create the
        // folders they need.
        paths_.lockFile = (temp_.path() / "base" / "instance.lock").string();
        paths_.socketFolder = (temp_.path() / "run").string();
        paths_.socketFile = paths_.socketFolder + "/instance.sock";
    }
    // The test thread blocks while sending, so the listener calls this from another thread and the
    // mutex guards the record. The function holds this fixture's address, so a listener must not
    // outlive the fixture.
    ForwardedPathsHandler Recorder()
    {
        return [this](std::vector<std::string> paths) {
            std::lock_guard<std::mutex> hold(mutex_);
            delivered_.push_back(std::move(paths));
        };
    }
    std::vector<std::vector<std::string>> Delivered()
    {
        // Returns a copy made under the lock, so the caller can compare it while the listener
        // keeps running.
        std::lock_guard<std::mutex> hold(mutex_);
        return delivered_;
    }
    // A raw client connected to the listener.
    int Connect()
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, paths_.socketFile.c_str());
        EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << strerror(errno);
        return fd;
    }

    TempFolder temp_;
    InstancePaths paths_;
    std::mutex mutex_;
    std::vector<std::vector<std::string>> delivered_;
};

TEST_F(SingleInstanceTest, ASecondStartCannotLockAndHandsItsPathsToTheFirst)
{
    InstanceLock first;
    ASSERT_TRUE(first.TryTake(paths_.lockFile));
    fs::create_directories(paths_.socketFolder);
    // Deliberately too open, so that the 0700 found afterwards can only come from Start.
    fs::permissions(paths_.socketFolder, fs::perms(0755));
    InstanceListener listener;
    std::string error;
    ASSERT_TRUE(listener.Start(paths_, Recorder(), {}, &error)) << error;
    struct stat status {};
    ASSERT_EQ(stat(paths_.socketFolder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);  // closed to others

    InstanceLock second;
    EXPECT_FALSE(second.TryTake(paths_.lockFile));
    const std::vector<std::string> files = {"/m/b.rip", "/m/a.rip", "/m/caf\xC3\xA9.rip"};
    EXPECT_TRUE(SendToRunningInstance(paths_.socketFile, files, 5s, &error)) << error;
    EXPECT_TRUE(SendToRunningInstance(paths_.socketFile, {}, 5s, &error)) << error;  // only raise the window
    // Checked straight after sending without waiting, so a send may report success only once the
    // handler has had the paths. The empty list arrives as a delivery of its own.
    EXPECT_EQ(Delivered(), (std::vector<std::vector<std::string>>{files, {}}));

    listener.Stop();
    EXPECT_FALSE(fs::exists(paths_.socketFile));
}

// Gives a user id that is certain to differ from the one running the test.
long AnotherUser(int) { return static_cast<long>(geteuid()) + 1; }

TEST_F(SingleInstanceTest, APeerOfAnotherUserIsRefused)
{
    InstanceListener listener;
    ListenerOptions options;
    // Replaces the lookup of the peer's user, so the refusal can be tested without a second
    // account.
    options.peerUserId = AnotherUser;
    ASSERT_TRUE(listener.Start(paths_, Recorder(), options));
    std::string error;
    EXPECT_FALSE(SendToRunningInstance(paths_.socketFile, {"/m/a.rip"}, 2s, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(Delivered().empty());
}

TEST_F(SingleInstanceTest, OversizedAndEndlessMessagesAreCutOffAndTheNextStillArrives)
{
    InstanceListener listener;
    ListenerOptions options;
    // Kept far below the 5 s that the good client allows, so it can outwait the stalled one.
    options.readLimit = 300ms;
    ASSERT_TRUE(listener.Start(paths_, Recorder(), options));

    // A client that never stops writing is dropped at the size bound.
    const int flood = Connect();
    const std::string header = ForwardMessage({});
    // A valid header comes first, so the flood is cut off for its size and not for being foreign
    // bytes.
    ASSERT_EQ(send(flood, header.data(), header.size(), MSG_NOSIGNAL), static_cast<ssize_t>(header.size()));
    const std::string chunk(65536, 'x');
    size_t sent = 0;
    for (;;) {
        const ssize_t count = send(flood, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        // With MSG_NOSIGNAL a closed peer shows up as a failed send instead of a SIGPIPE that
        // would end the test program.
        if (count <= 0) break;
        sent += static_cast<size_t>(count);
        // Socket buffers accept bytes the listener has not read, so the sender may pass the size
        // bound before noticing the close. Four times the bound leaves room for that and still
        // ends the loop if the cut never comes.
        ASSERT_LT(sent, 4 * kMaxForwardMessageBytes) << "the listener never cut the flood off";
    }
    close(flood);

    // A client that starts a message and never ends it is dropped at the
    // time limit, unanswered; the client queued behind it gets through.
    const int stalled = Connect();
    const std::string started = ForwardMessage({"/m/never.rip"});
    // The bytes form a whole message, but the connection stays open for writing, so the listener
    // cannot know that nothing more will follow. Its path must not be delivered.
    ASSERT_EQ(send(stalled, started.data(), started.size(), MSG_NOSIGNAL), static_cast<ssize_t>(started.size()));
    std::string error;
    EXPECT_TRUE(SendToRunningInstance(paths_.socketFile, {"/m/good.rip"}, 5s, &error)) << error;
    char answer = 0;
    // Zero means the peer closed in order; an answer byte would give 1 and an error -1.
    EXPECT_EQ(recv(stalled, &answer, 1, 0), 0);  // closed without a confirmation
    close(stalled);

    EXPECT_EQ(Delivered(), (std::vector<std::vector<std::string>>{{"/m/good.rip"}}));
}

TEST_F(SingleInstanceTest, TheSocketOfAKilledFirstProgramIsTakenOverByTheNextHolder)
{
    {
        // What a killed first program leaves: its lock released with its
        // file descriptions, its socket file bound to nothing.
        InstanceLock killed;
        ASSERT_TRUE(killed.TryTake(paths_.lockFile));
        fs::create_directories(paths_.socketFolder);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, paths_.socketFile.c_str());
        // Binding creates the socket file, and closing the descriptor does not remove it, so the
        // file stays behind with nobody to accept.
        ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        listen(fd, 1);
        close(fd);
    }
    ASSERT_TRUE(fs::exists(paths_.socketFile));
    // The stale file must count as no running instance, and the short limit keeps this expected
    // failure quick.
    EXPECT_FALSE(SendToRunningInstance(paths_.socketFile, {"/m/a.rip"}, 100ms));

    InstanceLock next;
    // The lock comes before the listener: holding it shows that no first program is alive, so the
    // old socket file may be replaced.
    ASSERT_TRUE(next.TryTake(paths_.lockFile));
    InstanceListener listener;
    std::string error;
    // A plain bind fails while the path exists, so Start has to clear the leftover file first.
    ASSERT_TRUE(listener.Start(paths_, Recorder(), {}, &error)) << error;
    EXPECT_TRUE(SendToRunningInstance(paths_.socketFile, {"/m/a.rip"}, 5s, &error)) << error;
    EXPECT_EQ(Delivered(), (std::vector<std::vector<std::string>>{{"/m/a.rip"}}));
}

}  // namespace
