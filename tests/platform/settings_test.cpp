/*
 * Checks how the settings globals are filled from the preferences store at start and written back
 * at exit. A test puts text into the store file under a temporary home, StartUp reads the four
 * groups into globals and document hooks, and Held turns the results into text to compare. In the
 * other direction, Exit writes the groups and StoredLines returns the file as a set of lines.
 * Globals and hooks outlive a single test, so the fixture installs a fresh fake document before
 * each one and puts the real hooks back afterwards.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/document_hooks.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/prefs_store.h"
#include "temp_home.h"

namespace {

namespace fs = std::filesystem;

// What the document layer would hold: the fake hooks record into it.
struct FakeDocument {
    TimeSignatureSetting signature;
    int32_t playbackMode = 0;
    int playbackModeCalls = 0;
    // Starts as true, so the false expected after a start can only come from a call of the hook.
    bool playbackModeSkip = true;
    // Counts only calls made with skip false; a call with skip true leaves no trace here.
    int scaleModeResets = 0;
};
FakeDocument gDocument;

// Gives the caller a fresh document. The lambdas capture nothing and reach their state through
// gDocument, so that has to live outside the fixture. Hooks not assigned here keep the value they
// had.
void InstallFakeDocument()
{
    gDocument = FakeDocument{};
    DocumentHooks& hooks = documentHooks();
    hooks.SetPlaybackMode = [](int32_t mode, bool skip) {
        gDocument.playbackMode = mode;
        gDocument.playbackModeSkip = skip;
        ++gDocument.playbackModeCalls;
    };
    hooks.PlaybackMode = [] { return gDocument.playbackMode; };
    hooks.ResetScaleMode = [](bool skip) { gDocument.scaleModeResets += skip ? 0 : 1; };
    // 0x30 is 48, the number the first-start test expects under "WV Scale Mode".
    hooks.ScaleMode = [] { return int32_t{0x30}; };
    hooks.SetCurrentTimeSignature = [](TimeSignatureSetting s) { gDocument.signature = s; };
    hooks.CurrentTimeSignature = [] { return gDocument.signature; };
}

// Resets nothing beforehand, so a second call within a test acts as a new start in the same
// process: a global that none of the reads assigns keeps its earlier value.
void StartUp()
{
    ReadAppGeneralSettings();
    ReadGeneralSettings();
    ReadAppGlobalSettings();
    ReadGlobalSettings();
}

// Writes the four groups that StartUp reads, with one store rewrite expected for each call.
void Exit()
{
    WriteAppGlobalSettings();
    WriteAppGeneralSettings();
    WriteGlobalSettings();
    WriteGeneralSettings();
}

std::string Held(int value) { return std::to_string(value); }
std::string Held(double value) { return std::to_string(value); }
std::string Held(bool value) { return value ? "true" : "false"; }
std::string Held(const Text16* value) { return Text16ToUtf8(value); }

// Takes folder names from the string tables, so the expected paths follow the table in use instead
// of repeating its text.
std::string Localized(const char* identifier)
{
    Text16 text[kText16Small];
    LoadLocalizedString(nullptr, identifier, text, kText16Small);
    return Text16ToUtf8(text);
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hooks must be saved before the fake ones go in; otherwise TearDown would restore the
        // fakes.
        savedHooks_ = documentHooks();
        InstallFakeDocument();
        fs::create_directories(Documents());
        fs::create_directories(home_.Root() / "home/data");
        // Other tests leave these globals changed, for example at 3 after a stored 259, while the
        // first-start test expects 0 and False to be written.
        RipperMaxNotesChoice = 0;
        RipperDownmixToMono = false;
    }

    void TearDown() override { documentHooks() = savedHooks_; }

    fs::path Documents() const { return home_.Root() / "home/documents"; }
    static fs::path StoreFile() { return PrefsStoreFilePath(kApplicationPrefsStore); }

    static void WriteStore(const std::string& text)
    {
        // The store's folder need not exist yet when a test writes its text before any settings
        // have been saved.
        fs::create_directories(StoreFile().parent_path());
        WriteFileBytes(StoreFile(), text);
    }

    // The stored lines, without the header.
    static std::set<std::string> StoredLines()
    {
        // A set makes the comparison independent of the order in which keys are written; a line
        // stored twice would count once.
        std::set<std::string> lines;
        std::istringstream file(ReadFileBytes(StoreFile()));
        for (std::string line; std::getline(file, line);)
            if (!line.starts_with('#')) lines.insert(line);
        return lines;
    }

    // Constructed before SetUp and destroyed after TearDown, so Root() can be used throughout both
    // and in the test body.
    TempHome home_;
    DocumentHooks savedHooks_;
};

TEST_F(SettingsTest, FirstStartReadsEveryDefaultAndExitStoresEveryKey)
{
    // No store has been written at this point, so what the checks below see are the defaults.
    StartUp();

    const std::string recordings = (Documents() / Localized("MGS_RCmyrecordedmusic")).string();
    const std::string ripScripts = (Documents() / Localized("MGS_SBmyripscripts")).string();
    EXPECT_TRUE(fs::is_directory(recordings));
    EXPECT_TRUE(fs::is_directory(ripScripts));
    EXPECT_EQ(Held(OpenDirectory), recordings);
    EXPECT_EQ(Held(SaveDirectory), recordings);
    EXPECT_EQ(Held(RipSaveDirectory), recordings);
    EXPECT_EQ(Held(RipScriptSaveDirectory), ripScripts);
    EXPECT_EQ(MidiDriverLatencySeconds, 2.0);
    EXPECT_EQ(VstPluginLatencySeconds, 2.0);
    EXPECT_EQ(gDocument.signature.numerator, 4);
    EXPECT_EQ(gDocument.signature.denominator, 4);
    EXPECT_EQ(gDocument.signature.type, 0);
    EXPECT_EQ(gDocument.playbackModeCalls, 1);
    EXPECT_EQ(gDocument.playbackMode, 2);
    EXPECT_FALSE(gDocument.playbackModeSkip);
    EXPECT_EQ(gDocument.scaleModeResets, 1);

    Exit();

    // Text values stand in quotes in the store, numbers do not.
    const std::string quotedRecordings = "\"" + recordings + "\"";
    const std::vector<std::pair<std::string, std::string>> expected = {
        // Application, "General settings".
        {"Output Drag Mode", "1"}, {"Splash screen", "\"True\""}, {"Playback systems", "\"True\""},
        {"Use Lumiscan Keypad", "\"True\""}, {"Auto save period", "5"},
        // Application, "Global settings".
        {"Detail width", "200"}, {"Detail height", "300"}, {"Rhythm errors width", "200"},
        {"Rhythm errors height", "300"}, {"Translucent Windows", "\"True\""}, {"Open Filter", "0"},
        {"Save Filter", "0"}, {"Open Directory", quotedRecordings}, {"Save Directory", quotedRecordings},
        {"Print guitar tab rhythm", "\"True\""}, {"Web Browser File", "\"\""},
        {"Scanning preview area left", "-1"}, {"Scanning preview area right", "-1"},
        {"Scanning preview area top", "-1"}, {"Scanning preview area bottom", "-1"},
        {"Preview resolution", "50"}, {"View palette", "\"True\""}, {"View full detail", "\"False\""},
        {"View rhythm errors", "\"False\""}, {"Detail x-offset", "-16"}, {"Detail y-offset", "0"},
        {"Palette x-offset", "-16"}, {"Palette y-offset", "-16"}, {"Rhythm errors x-offset", "16"},
        {"Rhythm errors y-offset", "-16"}, {"Detail anchor", "1"}, {"Palette anchor", "3"},
        {"Rhythm errors anchor", "2"}, {"Scan resolution", "300"}, {"Show PBWarning dialog", "\"True\""},
        {"Install for MacOS9", "\"True\""}, {"Show TWAIN Warning Dialog", "\"True\""},
        {"Show Tiger Scan Warning dialog", "\"True\""}, {"Number of recent files", "0"},
        {"Latest Update Check Version", "\"4.0.4\""}, {"Product run", "1"}, {"View toolbar", "\"False\""},
        {"Scan in grey shades", "\"True\""}, {"Show startup dialog", "\"True\""},
        {"Show Scanned Page Warning dialog", "\"False\""}, {"Show BTWarning dialog", "\"True\""},
        // Engine, "General settings" ("WV MIDI driver latency" is never written).
        {"WV VST plugin latency", "2000"}, {"WV VST Rhythm Analysis", "\"False\""},
        {"WV Draw smooth lines", "\"True\""}, {"WV Draw transparencies", "\"True\""},
        {"WV Draw gradients", "\"True\""}, {"WV Recording Device", "0"}, {"WV MIDI Recording Device", "0"},
        {"WV Use MIDI Recording Device", "\"False\""}, {"WV Metronome state", "1"},
        {"WV Metronome tempo", "120"}, {"WV Timesig Top", "4"}, {"WV Timesig Bottom", "4"},
        {"WV Timesig Type", "0"},
        // Engine, "Global settings".
        {"SB Reset Mixes", "\"False\""}, {"Show SBSpecsWarning dialog", "\"True\""},
        {"SB RipScript Save Directory", "\"" + ripScripts + "\""}, {"WV Meter width", "400"},
        {"WV Meter height", "256"}, {"WV Meter x-offset", "200"}, {"WV Meter y-offset", "-78"},
        {"WV Meter anchor", "2"}, {"WV Default Instrument", "\"Piano\""},
        {"Show WVSpeedWarning dialog", "\"True\""}, {"WV Boost speed", "\"False\""},
        {"WV Input wave quality", "1"}, {"WV Display Meter Window", "\"True\""}, {"WV Save Filter", "0"},
        {"WV Save Directory", quotedRecordings}, {"WV Same Instrument All Tracks", "\"False\""},
        {"SB Ripper Max Notes Choice", "0"}, {"SB Ripper Downmix to Mono", "\"False\""},
        {"WV Playback Mode", "2"}, {"WV Note Mode", "4"}, {"WV Scale Mode", "48"},
        {"WV Note Scale Mode", "32"}, {"WV Save Timing", "2"},
    };
    // Stored keys end in a period that the table leaves out: "Detail width" with 200 becomes the
    // line "Detail width." = 200. Comparing whole sets fails on a missing key as well as on an
    // unexpected one, so a new setting needs a row above.
    std::set<std::string> expectedLines;
    for (const auto& [key, value] : expected) expectedLines.insert("\"" + key + ".\" = " + value);
    EXPECT_EQ(StoredLines(), expectedLines);
}

TEST_F(SettingsTest, StoredValuesBecomeHeldValuesByTheirRules)
{
    // One row: the store text, a way to read the setting, and the text expected from it. The
    // getter is a function because the value must be read after StartUp has run, not when the
    // table is built.
    struct Case {
        const char* stored;
        std::function<std::string()> held;
        std::string expected;
    };
    // Narrow fields keep the low bits: 65539 is 65536 + 3 and gives 3, while 65536 gives 0 and so
    // falls back to 4; 258 is 256 + 2 and gives 2. A latency of -1000 is taken as unsigned,
    // 4294966296 ms, hence 4294966.296 seconds. The run count adds one at each start and wraps at
    // the top of the int range. The version text is cut after 31 characters, which drops the two
    // exclamation marks. Two view flags stay false even when stored as "True".
    const Case cases[] = {
        {"\"Auto save period.\" = 0", [] { return Held(AutoSavePeriod); }, "5"},
        {"\"Auto save period.\" = -3", [] { return Held(AutoSavePeriod); }, "5"},
        {"\"Auto save period.\" = \"ten\"", [] { return Held(AutoSavePeriod); }, "5"},
        {"\"Auto save period.\" = 1", [] { return Held(AutoSavePeriod); }, "1"},
        {"\"WV Metronome tempo.\" = 12", [] { return Held(MetronomeTempo); }, "120"},
        {"\"WV Metronome tempo.\" = 29", [] { return Held(MetronomeTempo); }, "120"},
        {"\"WV Metronome tempo.\" = 30", [] { return Held(MetronomeTempo); }, "30"},
        {"\"WV Metronome tempo.\" = \"fast\"", [] { return Held(MetronomeTempo); }, "120"},
        {"\"WV Metronome tempo.\" = -5", [] { return Held(MetronomeTempo); }, "-5"},  // compared unsigned
        {"\"WV Timesig Top.\" = 0", [] { return Held(gDocument.signature.numerator); }, "4"},
        {"\"WV Timesig Top.\" = 65539", [] { return Held(gDocument.signature.numerator); }, "3"},
        {"\"WV Timesig Top.\" = 65536", [] { return Held(gDocument.signature.numerator); }, "4"},
        {"\"WV Timesig Bottom.\" = 0", [] { return Held(gDocument.signature.denominator); }, "4"},
        {"\"WV Timesig Type.\" = 258", [] { return Held(gDocument.signature.type); }, "2"},
        {"\"Number of recent files.\" = 9", [] { return Held(RecentFileCount); }, "5"},
        {"\"Number of recent files.\" = -2", [] { return Held(RecentFileCount); }, "0"},
        {"\"Product run.\" = 41", [] { return Held(ProductRun); }, "42"},
        {"\"Product run.\" = 2147483647", [] { return Held(ProductRun); }, "-2147483648"},
        {"\"WV MIDI driver latency.\" = 1500", [] { return Held(MidiDriverLatencySeconds); }, "1.500000"},
        {"\"WV MIDI driver latency.\" = -1000", [] { return Held(MidiDriverLatencySeconds); },
         "4294966.296000"},
        {"\"WV VST plugin latency.\" = 250", [] { return Held(VstPluginLatencySeconds); }, "0.250000"},
        {"\"SB Ripper Max Notes Choice.\" = 259", [] { return Held(RipperMaxNotesChoice); }, "3"},
        {"\"WV Save Filter.\" = 258", [] { return Held(RipSaveFormatIndex); }, "2"},
        {"\"View full detail.\" = \"True\"", [] { return Held(ViewFullDetail); }, "false"},
        {"\"View toolbar.\" = \"True\"", [] { return Held(ViewToolbar); }, "false"},
        {"\"Splash screen.\" = \"FALSE\"", [] { return Held(SplashScreen); }, "false"},
        {"\"Splash screen.\" = \"tRUE\"", [] { return Held(SplashScreen); }, "true"},
        {"\"SB Ripper Downmix to Mono.\" = \"True\"", [] { return Held(RipperDownmixToMono); }, "true"},
        {"\"Latest Update Check Version.\" = \"4.1.0 with a rather long suffix!!\"",
         [] { return Held(LatestUpdateCheckVersion); }, "4.1.0 with a rather long suffix"},
        {"\"Open Directory.\" = \"/music\"\n\"Save Directory.\" = \"/mixes\"",
         [] { return Held(OpenDirectory) + " " + Held(SaveDirectory); }, "/music /mixes"},
    };
    for (const Case& c : cases) {
        // Each round stores only its own keys, and the row's text labels a failure.
        WriteStore(std::string(c.stored) + "\n");
        StartUp();
        EXPECT_EQ(c.held(), c.expected) << c.stored;
    }
}

TEST_F(SettingsTest, OneEmptyPanelFolderGivesBothTheDefault)
{
    // Only one of the two folders is stored, and that is enough to discard "/music" as well. The
    // last row of the rules table shows the opposite case, where both are stored and both are
    // kept.
    WriteStore("\"Open Directory.\" = \"/music\"\n");
    StartUp();
    const std::string recordings = (Documents() / Localized("MGS_RCmyrecordedmusic")).string();
    EXPECT_EQ(Held(OpenDirectory), recordings);
    EXPECT_EQ(Held(SaveDirectory), recordings);
}

TEST_F(SettingsTest, AtMostFiveRecentFilesAreReadAndWrittenBack)
{
    // Both the count and the entries exceed the limit, so the reader has to stop at index 4 by
    // itself.
    std::string store = "\"Number of recent files.\" = 9\n";
    for (int i = 0; i < 9; ++i)
        store += "\"Recent file " + std::to_string(i) + ".\" = \"/rips/" + std::to_string(i) + ".rip\"\n";
    WriteStore(store);
    StartUp();
    ASSERT_EQ(RecentFileCount, 5);
    EXPECT_EQ(Held(RecentFiles[4]), "/rips/4.rip");

    // The old file already holds a line for "Recent file 5". With it removed, the lines checked
    // below can only come from this write.
    fs::remove(StoreFile());
    WriteAppGlobalSettings();
    const std::set<std::string> lines = StoredLines();
    EXPECT_TRUE(lines.contains("\"Number of recent files.\" = 5"));
    EXPECT_TRUE(lines.contains("\"Recent file 4.\" = \"/rips/4.rip\""));
    EXPECT_FALSE(lines.contains("\"Recent file 5.\" = \"/rips/5.rip\""));
}

TEST_F(SettingsTest, ValuesChangedWhileRunningComeBackAtTheNextStart)
{
    StartUp();
    AutoSavePeriod = 12;
    MetronomeTempo = 90;
    // The store holds milliseconds, as the default of 2.0 seconds written as 2000 shows, so this
    // goes out as 750.
    VstPluginLatencySeconds = 0.75;
    Text16Copy(DefaultInstrumentName, kDefaultInstrumentUnits, u"Cello");
    RecentFileCount = 1;
    // Non-ASCII letters and embedded quotes check that the text survives both conversion and
    // quoting in the store.
    Text16Copy(RecentFiles[0], kSettingPathUnits, u"/rips/Ünïcode \"quoted\".rip");
    RipperMaxNotesChoice = 2;
    // The signature lives in the document, so it travels out and back through the two time
    // signature hooks.
    gDocument.signature = {3, 8, 1};
    Exit();

    // For the values wiped here, a match after the next StartUp shows that they were read from the
    // store and not just left in memory.
    AutoSavePeriod = 0;
    MetronomeTempo = 0;
    RecentFileCount = 0;
    RipperMaxNotesChoice = 0;
    gDocument.signature = {};
    StartUp();

    EXPECT_EQ(AutoSavePeriod, 12);
    EXPECT_EQ(MetronomeTempo, 90);
    EXPECT_EQ(VstPluginLatencySeconds, 0.75);
    EXPECT_EQ(Held(DefaultInstrumentName), "Cello");
    ASSERT_EQ(RecentFileCount, 1);
    EXPECT_EQ(Held(RecentFiles[0]), "/rips/Ünïcode \"quoted\".rip");
    EXPECT_EQ(RipperMaxNotesChoice, 2);
    EXPECT_EQ(gDocument.signature.numerator, 3);
    EXPECT_EQ(gDocument.signature.denominator, 8);
    EXPECT_EQ(gDocument.signature.type, 1);
    EXPECT_EQ(ProductRun, 2);  // one more with each completed run
}

TEST_F(SettingsTest, ResetMixesEmptiesTheSharedFolderOnceAndIsStoredFalse)
{
    CreateSharedFolders(false);
    Text16 shared[kPathCapacity];
    const fs::path sharedFolder = Text16ToUtf8(SharedFolderPath(shared, nullptr));
    WriteFileBytes(sharedFolder / "leftover.fw", "data");
    // Without this check, the later test for absence would also pass if the file had never been
    // created.
    ASSERT_TRUE(fs::exists(sharedFolder / "leftover.fw"));
    WriteStore("\"SB Reset Mixes.\" = \"True\"\n");

    // This group alone handles the reset. The folder itself must still be there afterwards, only
    // its content gone.
    ReadGlobalSettings();
    EXPECT_TRUE(fs::is_directory(sharedFolder));
    EXPECT_FALSE(fs::exists(sharedFolder / "leftover.fw"));

    // The flag goes back as False, so the next start does not empty the folder again.
    WriteGlobalSettings();
    EXPECT_TRUE(StoredLines().contains("\"SB Reset Mixes.\" = \"False\""));
}

TEST_F(SettingsTest, AnUnreadableStoreGivesTheDefaultsAndIsReplacedAtExit)
{
    // Built by count because a literal beginning with a null byte would be read as an empty C
    // string. The rest mixes bytes that are not valid UTF-8, unbalanced quotes, a key without a
    // value and a long run of control characters.
    std::string garbage(1, '\0');
    garbage += "\xff\xfe\"\\\n\"Auto save period.\" = \n=== \"\n";
    garbage.append(100000, '\x01');
    WriteStore(garbage);
    StartUp();
    EXPECT_EQ(AutoSavePeriod, 5);
    EXPECT_EQ(MetronomeTempo, 120);
    EXPECT_EQ(Held(LatestUpdateCheckVersion), "4.0.4");

    Exit();
    EXPECT_TRUE(StoredLines().contains("\"Auto save period.\" = 5"));
}

int gStoreRewrites = 0;

// Counts the call and still performs the rename, so the store file is really replaced and can be
// read at the end.
int CountRewrite(const char* from, const char* to)
{
    ++gStoreRewrites;
    return std::rename(from, to);
}

// Each group's writes reach the disk as one rewrite of the store: four at
// exit, one for the update check's WriteAppGlobalSettings.
TEST_F(SettingsTest, TheExitRewritesTheStoreOncePerGroup)
{
    // Runs before the counter is installed, so nothing done at start is included in the four.
    StartUp();
    SetPrefsRenameFunction(CountRewrite);
    gStoreRewrites = 0;
    Exit();
    EXPECT_EQ(gStoreRewrites, 4);
    WriteAppGlobalSettings();
    EXPECT_EQ(gStoreRewrites, 5);
    // Takes the counter out again, because the rename function would otherwise stay set for later
    // tests.
    SetPrefsRenameFunction(nullptr);
    EXPECT_TRUE(StoredLines().contains("\"Product run.\" = 1"));
    // This key belongs to the last group written by Exit, so finding it shows that the fifth
    // rewrite, made for another group, kept it.
    EXPECT_TRUE(StoredLines().contains("\"WV Timesig Top.\" = 4"));
}

}  // namespace
