// The whole program: `sonabelle` run as a child on the test's X server with
// a Rip on its command line, quit as a window manager and as a session end
// do it, and what it leaves behind for the next start.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "../../support/note_track_fixture.h"
#include "../../support/program_harness.h"
#include "document/rip_file.h"
#include "document/status_file.h"

namespace {

namespace fs = std::filesystem;
using program_harness::ProgramHarness;

class Program : public NoteTrackTest {
protected:
    void SetUp() override
    {
        NoteTrackTest::SetUp();
        ASSERT_NE(program_.XDisplay(), nullptr);
    }

    // A small Rip written by the document's Rip writer into the user's
    // documents.
    fs::path WriteRip()
    {
        const fs::path path = program_.Home() / "Documents" / "Take.rip";
        SetRegularBars(0, 4, 2.0f);
        TrackAt(0)->secondsPerFrame = 0.01;
        AddNote(0, 0.5f, 1.5f);
        Text16 units[kPathCapacity];
        EXPECT_TRUE(SaveRipFile(Text16FromUtf8(units, kPathCapacity, path.string()), true, false, false, 0, false));
        return path;
    }

    unsigned long WaitForMainWindow()
    {
        const unsigned long window = program_.WaitForWindow("Sonabelle");
        EXPECT_NE(window, 0u) << program_.Output();
        return window;
    }

    fs::path Shared(const char* name) const { return program_.SharedFolder() / name; }

    ProgramHarness program_{SONABELLE_PROGRAM};
};

TEST_F(Program, OpensItsWindowAndQuitsCleanlyFromTheCloseBoxAndFromSigterm)
{
    const fs::path rip = WriteRip();

    ASSERT_TRUE(program_.Start({rip.string()}));
    unsigned long window = WaitForMainWindow();
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(program_harness::WaitFor([&] { return fs::exists(Shared("crash_check.log")); }));
    program_.SendDeleteWindow(window);
    EXPECT_EQ(program_.WaitForExit(), 0) << program_.Output();
    EXPECT_FALSE(fs::exists(Shared("crash_check.log")));
    EXPECT_TRUE(fs::exists(Shared("Sonabelle.status")));

    ASSERT_TRUE(program_.Start());
    window = WaitForMainWindow();
    ASSERT_NE(window, 0u);
    program_.Signal(SIGTERM);
    EXPECT_EQ(program_.WaitForExit(), 0) << program_.Output();
    EXPECT_FALSE(fs::exists(Shared("crash_check.log")));
}

}  // namespace
