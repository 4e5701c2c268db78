/*
 * Checks how a MIDI port controller reports failed sends, what state new objects start in, and
 * where a port logs its construction. ScriptedPort stands in for a device: it notes the message it
 * receives and then answers or throws as told, so a test can tell a send that never reached the
 * port from one that failed there. The last test needs a temporary home and changes the process's
 * current folder for its duration.
 */
#include "audio/midi_port.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "../platform/temp_home.h"
#include "platform/folders.h"

namespace {

// A port whose answer to SendMessage the test chooses.
class ScriptedPort : public Port {
public:
    enum class Answer { kZero, kMidiError, kOtherException };
    explicit ScriptedPort(Answer answer) : answer_(answer) {}
    int32_t SendMessage(uint8_t status, uint8_t data1, uint8_t data2) override {
        // Stored before any throw, so a failing send still shows that it arrived. The packed bytes
        // are never negative, which leaves -1 free to mean that nothing came.
        sent = status << 16 | data1 << 8 | data2;
        if (answer_ == Answer::kMidiError) throw MidiError(42, "device unplugged");
        if (answer_ == Answer::kOtherException) throw std::runtime_error("anything");
        return 0;
    }
    int32_t sent = -1;

private:
    Answer answer_;
};

TEST(MidiPortTest, ControllerRecordsWhyASendFailed) {
    using Answer = ScriptedPort::Answer;
    struct Case {
        const char* what;
        bool activated;
        Answer answer;
        int32_t code;
        const char* message;
        bool reachesPort;
    } cases[] = {
        {"not activated", false, Answer::kZero, 0, "Port has not been activated!", false},
        {"port answering 0", true, Answer::kZero, 0, "No error recorded.", true},
        {"port throwing MidiError", true, Answer::kMidiError, 42, "device unplugged", true},
        {"port throwing anything else", true, Answer::kOtherException, 1, "PortCntrl::SendMidiMsg Exception thrown!",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPort port(c.answer);
        PortCntrl controller;
        if (c.activated) controller.Activate(&port);
        // The return value is 0 in the four cases, failures included, so only ErrorCode and
        // LastError tell them apart. A code of 0 is not enough either: the port that was not
        // activated has it too.
        EXPECT_EQ(controller.SendMidiMsg(0x90, 60, 100), 0);
        EXPECT_EQ(controller.ErrorCode(), c.code);
        EXPECT_EQ(controller.LastError(), c.message);
        // 60 is 0x3C and 100 is 0x64, hence 0x903C64.
        EXPECT_EQ(port.sent, c.reachesPort ? 0x903C64 : -1);
    }
}

TEST(MidiPortTest, NewControllerPlayerAndCheckActive) {
    PortCntrl controller;
    EXPECT_EQ(controller.LastError(), "No error recorded.");
    EXPECT_FALSE(controller.IsActivated());
    EXPECT_EQ(controller.CheckActive(), 0);
    // CheckActive itself records this text, replacing the initial one.
    EXPECT_EQ(controller.LastError(), "Port has not been activated!");

    int data = 0;
    MidiPlayer player(&data);
    EXPECT_TRUE(player.IsIdle());
    EXPECT_EQ(player.Data(), &data);
}

TEST(MidiPortTest, PortTracesItsConstructionToTheSharedFolderLog) {
    TempHome home;
    Text16 shared[kPathCapacity];
    SharedFolderPath(shared, nullptr);
    const std::filesystem::path folder = Text16ToUtf8(shared);
    std::filesystem::create_directories(folder);
    const std::filesystem::path startFolder = std::filesystem::current_path();
    // A backslash is an ordinary character in file names here, so a log opened under a "c:\\" path
    // would appear in the current folder. Moving that into the temporary home lets the test look
    // for such a file.
    std::filesystem::current_path(home.Root());

    MidiPort first;
    MidiPort second;
    EXPECT_STREQ(first.Name(), "KVMD Midi");
    EXPECT_EQ(first.SendMessage(0x90, 60, 100), 0);
    EXPECT_EQ(first.Handle(), nullptr);
    // Two lines for two ports show that the log is appended to, and that SendMessage adds nothing.
    EXPECT_EQ(ReadFileBytes(folder / "MidiDriverInfo.txt"), "MidiPort::MidiPort(void)\nMidiPort::MidiPort(void)\n");
    EXPECT_FALSE(std::filesystem::exists(home.Root() / "c:\\MidiDriverInfo.txt"));
    // The current folder belongs to the whole process, so later tests would inherit it. The checks
    // above are EXPECTs, which do not return early, so this line is reached even when one fails.
    std::filesystem::current_path(startFolder);
}

}  // namespace
