/*
 * Checks the texts the main window shows (title, recording device, caption) and that forwarded key
 * events stop before the view. The title hook is replaced by a recorder, so title tests read their
 * results from calls(), while the device and caption tests read a buffer they pass in. A synthetic
 * capture device supplies the list of inputs, which makes the expected names independent of the
 * machine.
 */
#include <gtest/gtest.h>

#include <memory>

#include "audio/engine_activity.h"
#include "audio/recording.h"
#include "interaction/window_services.h"
#include "interaction_fixture.h"
#include "notes/interaction_hooks.h"
#include "os/synthetic_capture.h"
#include "platform/messages.h"
#include "platform/settings.h"

namespace {

class WindowServicesTest : public InteractionTest {
protected:
    void SetUp() override
    {
        InteractionTest::SetUp();
        // The device choice and the MIDI flag are globals that outlive a test, so they are kept
        // here and put back in TearDown.
        savedDevice_ = RecordingDevice;
        savedMidi_ = UseMidiRecordingDevice;
        UseMidiRecordingDevice = false;
        interaction::shellHooks().SetMainWindowTitle = [](const Text16* title) { Record(Text16ToUtf8(title)); };
        // RecordingDevice counts from 0 in this order: 0 selects the desk microphone and 1 the
        // line input.
        UseInputs({{"Synthetic", "Desk microphone", 1}, {"Synthetic", "Line in", 2}});
    }

    void TearDown() override
    {
        SetCaptureDevice(nullptr);
        RecordingDevice = savedDevice_;
        UseMidiRecordingDevice = savedMidi_;
        WaveLoadActive = 0;
        RecordingSetUpMark = 0;
        notes::interactionHooks() = {};
        InteractionTest::TearDown();
    }

    // Replaces the whole input list, and the capture device set here takes the place of the one
    // before. An empty list stands for a machine without inputs.
    static void UseInputs(std::vector<InputDeviceEntry> devices)
    {
        SyntheticCaptureSetup setup;
        setup.devices = std::move(devices);
        SetCaptureDevice(std::make_unique<SyntheticCaptureDevice>(setup));
    }

    static std::string Localized(const char* key)
    {
        Text16 text[256];
        LoadLocalizedString(nullptr, key, text, 256);
        return Text16ToUtf8(text);
    }

    static std::string DeviceText()
    {
        Text16 text[256];
        RecordingDeviceText(text, 256);
        return Text16ToUtf8(text);
    }

private:
    int32_t savedDevice_ = 0;
    bool savedMidi_ = false;
};

TEST_F(WindowServicesTest, TitleIsTheTracksNameMarkedWhileUnsaved)
{
    struct Case {
        const char* name;
        int32_t current;
        bool saved;
        std::string title;
    };
    // An empty track name falls back to the default track name. With no current track (-1) a fixed
    // title appears, without a mark even though the saved flag is false.
    const Case cases[] = {
        {"Etude", 0, true, "Etude"},
        {"Etude", 0, false, "Etude *"},
        {"", 0, true, "Untitled Rip"},
        {"", -1, false, "Sonabelle"},
    };
    Text16FromUtf8(trackStore().defaultTrackName, kTrackNameCapacity, "Untitled Rip");
    for (const Case& c : cases) {
        Text16FromUtf8(TrackAt(0)->name, kTrackNameCapacity, c.name);
        trackStore().current = c.current;
        DocumentSavedFlag = c.saved;
        // The whole record is compared, so it is emptied for each case; this also proves that one
        // update sets the title exactly once.
        calls().clear();
        document::interactionHooks().UpdateWindowTitle();
        EXPECT_EQ(calls(), std::vector<std::string>{c.title}) << c.name << " " << c.saved;
    }
}

// A Rip of the RipList is named by its entry until its track has a name, and
// marked while its entry is: the mark follows the Rip shown, whatever the
// document's flag says of the Rip shown before, and however the entry's mark
// changes (an edit, a save, an undo that marks the entry itself).
TEST_F(WindowServicesTest, TitleOfARipOfTheRipListFollowsItsEntry)
{
    SetRipList({{1, 0, u"Morning.rip", {}}}, 0);
    Text16FromUtf8(ripList().entries[0].name, kRipNameCapacity, "Morning");
    TrackAt(0)->name[0] = 0;
    trackStore().current = 0;
    DocumentSavedFlag = false;
    // The latest title, or an empty string when none was set, because back() on an empty vector is
    // undefined.
    const auto shown = [] { return calls().empty() ? std::string() : calls().back(); };
    UpdateWindowTitle();
    EXPECT_EQ(shown(), "Morning");
    // From here on the test no longer calls UpdateWindowTitle, so each change of the mark has to
    // refresh the title itself. A first argument of 0 sets the mark and 1 clears it.
    WVSetTrackSaved(0, -1);
    EXPECT_EQ(shown(), "Morning *");
    WVSetTrackSaved(1, -1);
    EXPECT_EQ(shown(), "Morning");
    SetRipListEntryModified(0, 1);
    EXPECT_EQ(shown(), "Morning *");
}

TEST_F(WindowServicesTest, LongNameKeepsItsUnsavedMark)
{
    // The longest name that fits beside its terminator. The mark adds two more characters, so a
    // title buffer of only kTrackNameCapacity would cut it off.
    const std::string name(kTrackNameCapacity - 1, 'n');
    Text16FromUtf8(TrackAt(0)->name, kTrackNameCapacity, name);
    DocumentSavedFlag = false;
    UpdateWindowTitle();
    EXPECT_EQ(calls(), std::vector<std::string>{name + " *"});
}

TEST_F(WindowServicesTest, DeviceTextNamesTheChosenInputOrTheDefault)
{
    struct Case {
        const char* what;
        int32_t device;
        bool midi;
        bool settingUp;
        std::string text;
    };
    // An index outside the list, on either side, gives the default device's text. MIDI recording
    // gives an empty text, except while RecordingSetUpMark is set, when the chosen input is named
    // again.
    const Case cases[] = {
        {"chosen input", 1, false, false, "Line in"},
        {"first input", 0, false, false, "Desk microphone"},
        {"a choice beyond the list", 5, false, false, Localized("MGS_defaultdevice")},
        {"a negative choice", -1, false, false, Localized("MGS_defaultdevice")},
        {"MIDI recording device", 1, true, false, ""},
        {"MIDI while a recording sets up", 1, true, true, "Line in"},
    };
    for (const Case& c : cases) {
        RecordingDevice = c.device;
        UseMidiRecordingDevice = c.midi;
        RecordingSetUpMark = c.settingUp ? 1 : 0;
        EXPECT_EQ(DeviceText(), c.text) << c.what;
    }
    // With no inputs even index 0 lies beyond the list. The two flags are cleared because the last
    // case left both set.
    UseInputs({});
    RecordingDevice = 0;
    UseMidiRecordingDevice = false;
    RecordingSetUpMark = 0;
    EXPECT_EQ(DeviceText(), Localized("MGS_defaultdevice")) << "no input found";
}

TEST_F(WindowServicesTest, CaptionShowsTheInputBeingReadOrTheLevelAndDevice)
{
    RecordingDevice = 1;
    Text16 caption[512];
    RecordingCaption(caption, 512);
    EXPECT_EQ(Text16ToUtf8(caption), Localized("MGS_soundlevel") + "Line in");
    WaveLoadActive = 1;
    RecordingCaption(caption, 512);
    EXPECT_EQ(Text16ToUtf8(caption), Localized("MGS_waveinput"));
    // The wave input text is still the one shown, now cut to seven characters and a terminator.
    Text16 small[8];
    RecordingCaption(small, 8);
    EXPECT_EQ(Text16Length(small), 7U) << "kept to its capacity";
}

TEST_F(WindowServicesTest, NoKeyEventReachesTheViewThroughItsConstantHandle)
{
    notes::interactionHooks().HandleViewKey = [](int32_t, bool) { Record("HandleViewKey"); };
    for (const WindowHandle window : {kNoWindow, kMainWindowHandle, WindowHandle{11}, WindowHandle{4096}})
        EXPECT_EQ(ForwardWindowKeyEvent({window, 0x2461}), 0);
    // The result 0 alone would not show that the handler stayed uncalled; the empty record does.
    EXPECT_TRUE(calls().empty());
}

}  // namespace
