/*
 * Covers opening links and starting programs. The OpenUrlTest cases swap the program spawner for a
 * recorder, so nothing is launched and the exact argument vector can be compared. The ProcessSpawn
 * cases start real programs and watch what these leave on disk, or inspect the descriptors of the
 * test process itself, to show that arguments arrive literally and open files are not inherited.
 */
#include "platform/open_url.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/buffered_file.h"
#include "platform/file_ops.h"
#include "platform/process_spawn.h"
#include "spawn_recorder.h"
#include "temp_home.h"
#include "thread_refusal.h"

namespace {

using spawn_recorder::RecordSpawn;
using spawn_recorder::spawned;

class OpenUrlTest : public testing::Test {
protected:
    void SetUp() override
    {
        spawned.clear();
        // SetProgramSpawner answers the spawner it replaces, which TearDown puts back for the
        // tests that follow.
        previous_ = SetProgramSpawner(RecordSpawn);
    }
    void TearDown() override { SetProgramSpawner(previous_); }

private:
    ProgramSpawner previous_ = nullptr;
};

}  // namespace

TEST_F(OpenUrlTest, BuildsOneArgumentForTheOpener)
{
    struct Case {
        const char16_t* text;
        const char* argument;
    };
    // The lone unit 0xDCE9 carries the raw byte 0xE9 of a file name that is not valid UTF-8. One
    // expected string is split before "code" because a hex escape takes in every hex digit that
    // follows, and c is one.
    const Case cases[] = {
        {u"https://example.org/a b c", "https://example.org/a%20b%20c"},
        {u"http://example.org/x", "http://example.org/x"},
        {u"file:///home/me/My Song.rip", "file:///home/me/My%20Song.rip"},
        // Paths stay as they are: blanks and shell characters reach the
        // opener as one literal argument.
        {u"/home/me/My Song; rm -rf ~ $(id) `x`.rip", "/home/me/My Song; rm -rf ~ $(id) `x`.rip"},
        {u"/tmp/Ünïcode ♪.pdf", "/tmp/\xC3\x9Cn\xC3\xAF" "code \xE2\x99\xAA.pdf"},
        {u"/tmp/caf\xDCE9.rip", "/tmp/caf\xE9.rip"},  // a listed name that is not UTF-8
        // Anything else is a file named from the current folder: never an
        // option, never an address for another scheme's handler.
        {u"-n.pdf", "./-n.pdf"},
        {u"Song.rip", "./Song.rip"},
        {u"mailto:someone@example.org", "./mailto:someone@example.org"},
        {u"smb://server/share", "./smb://server/share"},
        {u"javascript:alert(1)", "./javascript:alert(1)"},
        {u"ftp://example.org/x", "./ftp://example.org/x"},
        {u"HTTPS://example.org/a b", "./HTTPS://example.org/a b"},
        {u" https://example.org", "./ https://example.org"},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that the size check counts the starts of this case alone.
        spawned.clear();
        EXPECT_TRUE(OpenLink(c.text));
        ASSERT_EQ(spawned.size(), 1u);
        EXPECT_EQ(spawned[0], (std::vector<std::string>{"xdg-open", c.argument}));
    }
    spawned.clear();
    // Empty text must not turn into "./", which would open the current folder.
    OpenUrlOrPath(u"");
    EXPECT_TRUE(spawned.empty());
}

TEST(ProcessSpawn, PassesArgumentsLiterallyWithoutAShell)
{
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("spawn_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // A shell would split this name at the semicolon and run "touch pwned" as a second command,
    // leaving that file in the current folder. Hence the checks below look there as well as in
    // dir.
    const fs::path literal = dir / "a b; touch pwned";

    ASSERT_GT(SpawnProgram({"touch", literal.string()}), 0);
    // The child is reaped in the background; wait for its work, not for a time.
    for (int i = 0; i < 1000 && !fs::exists(literal); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    EXPECT_TRUE(fs::exists(literal));
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
    fs::remove_all(dir);
}

TEST(ProcessSpawn, MissingProgramOrEmptyVectorFails)
{
    EXPECT_EQ(SpawnProgram({}), -1);
    // The start itself reports that the program cannot be run, so a caller need not wait for a
    // child to fail.
    EXPECT_EQ(SpawnProgram({"sonabelle-no-such-program-here"}), -1);
}

namespace {

namespace fs = std::filesystem;

// Waits for a file that a started program writes as its last step.
bool AppearsInTime(const fs::path& file)
{
    // Polls every 10 ms, up to 1000 times, so it gives up after about ten seconds.
    for (int i = 0; i < 1000 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(file);
}

}  // namespace

TEST(ProcessSpawn, AStartedProgramInheritsNoOpenFile)
{
    TempHome home;
    const fs::path folder = home.Root() / "open";
    fs::create_directories(folder);
    std::vector<FileStream*> streams;
    for (const FileOpenMode mode : {kFileModeWrite, kFileModeAppend, kFileModeUpdate, kFileModeRead}) {
        for (const uint32_t buffer : {0u, 64u}) {
            const fs::path file = folder / ("mode" + std::to_string(mode) + "-" + std::to_string(buffer));
            // The file is made beforehand because the read mode needs one to open.
            WriteFileBytes(file, "x");
            streams.push_back(OpenFileByMode(TestPath(file), mode, false, buffer));
            ASSERT_NE(streams.back(), nullptr) << file;
        }
    }
    WriteFileBytes(folder / "wide", "x");
    streams.push_back(WideFopen(TestPath(folder / "wide"), u"rb+"));
    ASSERT_NE(streams.back(), nullptr);
    DIR* listing = nullptr;
    Text16 name[kPathCapacity];
    bool isFolder = false;
    // One entry is read and the listing stays open, so a descriptor on the folder itself is also
    // there when the child starts.
    ASSERT_TRUE(ReadDirectoryEntry(TestPath(folder), &listing, name, &isFolder));
    // Even a descriptor opened elsewhere without close-on-exec stays here.
    const int plain = open((folder / "wide").c_str(), O_RDONLY);
    ASSERT_GE(plain, 0);

    // The child lists where each of its descriptors leads.
    const fs::path report = home.Root() / "report";
    // The list is written under another name and then moved, so the report never appears half
    // written. It lies outside the searched folder, which keeps the child's own output file from
    // matching.
    const std::string script = "for f in /proc/$$/fd/*; do readlink \"$f\"; done > \"$1.part\"; mv \"$1.part\" \"$1\"";
    ASSERT_GT(SpawnProgram({"/bin/sh", "-c", script, "sh", report.string()}), 0);
    ASSERT_TRUE(AppearsInTime(report));
    const std::string seen = ReadFileBytes(report);
    EXPECT_EQ(seen.find(folder.string()), std::string::npos) << seen;

    close(plain);
    while (ReadDirectoryEntry(TestPath(folder), &listing, name, &isFolder)) {
    }
    for (FileStream* stream : streams) CloseFile(stream);
}

TEST(ProcessSpawn, FilesOfTheFileLayerAreClosedOnExec)
{
    TempHome home;
    const fs::path file = home.Root() / "probe";
    WriteFileBytes(file, "x");
    // Every descriptor this process holds on the file.
    const auto descriptorsOnFile = [&file] {
        std::vector<int> found;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            // A descriptor may be gone before its link is read. The error code keeps that from
            // throwing, and the empty path it yields does not equal file.
            if (fs::read_symlink(entry.path(), error) == file) found.push_back(std::stoi(entry.path().filename()));
        }
        return found;
    };
    for (const FileOpenMode mode : {kFileModeRead, kFileModeWrite, kFileModeAppend, kFileModeUpdate}) {
        FileStream* stream = OpenFileByMode(TestPath(file), mode, false, 16);
        ASSERT_NE(stream, nullptr);
        const std::vector<int> descriptors = descriptorsOnFile();
        // Exactly one descriptor is expected, so the flag checked next belongs to the stream just
        // opened.
        ASSERT_EQ(descriptors.size(), 1u) << mode;
        EXPECT_TRUE(fcntl(descriptors[0], F_GETFD) & FD_CLOEXEC) << mode;
        CloseFile(stream);
    }
    FileStream* wide = WideFopen(TestPath(file), u"r");
    ASSERT_NE(wide, nullptr);
    const std::vector<int> descriptors = descriptorsOnFile();
    ASSERT_EQ(descriptors.size(), 1u);
    EXPECT_TRUE(fcntl(descriptors[0], F_GETFD) & FD_CLOEXEC);
    CloseFile(wide);
}

TEST(ProcessSpawn, AStartThatCannotBeWatchedFailsWithoutEndingTheProgram)
{
    pid_t started = 0;
    {
        // sleep is an ordinary program, so the failure must come from the refusal. The inner scope
        // ends the refusal before the result is checked.
        ScopedThreadRefusal refusal;
        started = SpawnProgram({"sleep", "30"});
    }
    EXPECT_EQ(started, -1);
}
