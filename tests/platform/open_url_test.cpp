#include "platform/open_url.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process_spawn.h"

namespace {

std::vector<std::vector<std::string>> spawned;

pid_t RecordSpawn(const std::vector<std::string>& argv)
{
    spawned.push_back(argv);
    return 4242;
}

class OpenUrlTest : public testing::Test {
protected:
    void SetUp() override
    {
        spawned.clear();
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
    const Case cases[] = {
        {u"https://example.org/a b c", "https://example.org/a%20b%20c"},
        {u"http://example.org/x", "http://example.org/x"},
        {u"file:///home/me/My Song.rip", "file:///home/me/My%20Song.rip"},
        // Paths stay as they are: blanks and shell characters reach the
        // opener as one literal argument.
        {u"/home/me/My Song; rm -rf ~ $(id) `x`.rip", "/home/me/My Song; rm -rf ~ $(id) `x`.rip"},
        {u"-n.pdf", "./-n.pdf"},
        {u"HTTPS://example.org/a b", "HTTPS://example.org/a b"},
        {u"/tmp/Ünïcode ♪.pdf", "/tmp/\xC3\x9Cn\xC3\xAF" "code \xE2\x99\xAA.pdf"},
    };
    for (const Case& c : cases) {
        spawned.clear();
        EXPECT_TRUE(OpenLink(c.text));
        ASSERT_EQ(spawned.size(), 1u);
        EXPECT_EQ(spawned[0], (std::vector<std::string>{"xdg-open", c.argument}));
    }
}

TEST(ProcessSpawn, PassesArgumentsLiterallyWithoutAShell)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("spawn_test_" + std::to_string(getpid()));
    fs::create_directories(dir);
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
    EXPECT_EQ(SpawnProgram({"sonabelle-no-such-program-here"}), -1);
}
