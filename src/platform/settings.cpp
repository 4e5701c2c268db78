/*
 * Loads the program's settings from the preference store into global variables and stores them
 * back, in four groups: two for the application and two for the engine. Tables bind a key to a
 * variable and its fallback; ReadTable, WriteTable and ResetTable walk them, and the type of the
 * binding chooses how the value is converted. Values that need a change of unit, a range check or
 * the document's hooks are handled in the group functions beside the tables. Read a group before
 * writing it, since writing stores whatever the variables hold, start values included.
 */
#include "platform/settings.h"

#include <algorithm>
#include <span>
#include <variant>

#include "platform/document_hooks.h"
#include "platform/folders.h"
#include "platform/prefs_store.h"
#include "platform/text_format.h"

// ---- The settings variables with their start values ------------------------

int32_t OutputDragMode = 1;
bool SplashScreen = true;
bool PlaybackSystems = true;
bool UseLumiscanKeypad = true;
int32_t AutoSavePeriod = 5;

int32_t DetailWidth = 200, DetailHeight = 300;
int32_t RhythmErrorsWidth = 200, RhythmErrorsHeight = 300;
bool TranslucentWindows = true;
int32_t OpenFilter = 0, SaveFilter = 0;
Text16 OpenDirectory[kSettingPathUnits] = {};
Text16 SaveDirectory[kSettingPathUnits] = {};
bool PrintGuitarTabRhythm = true;
Text16 WebBrowserFile[kSettingPathUnits] = {};
int32_t ScanningPreviewAreaLeft = -1, ScanningPreviewAreaRight = -1;
int32_t ScanningPreviewAreaTop = -1, ScanningPreviewAreaBottom = -1;
int32_t PreviewResolution = 50;
bool ViewPalette = true;
bool ViewFullDetail = false;
bool ViewRhythmErrors = false;
int32_t DetailXOffset = -16, DetailYOffset = 0;
int32_t PaletteXOffset = -16, PaletteYOffset = -16;
int32_t RhythmErrorsXOffset = 16, RhythmErrorsYOffset = -16;
int32_t DetailAnchor = 1, PaletteAnchor = 3, RhythmErrorsAnchor = 2;
int32_t ScanResolution = 300;
bool ShowPBWarningDialog = true;
bool InstallForMacOS9 = true;
bool ShowTwainWarningDialog = true;
bool ShowTigerScanWarningDialog = true;
bool ViewToolbar = false, ScanInGreyShades = true, ShowStartupDialog = true;
bool ShowScannedPageWarningDialog = false, ShowBTWarningDialog = true;
int32_t RecentFileCount = 0;
// Only the first RecentFileCount entries count; reading a shorter list leaves the old texts in the
// slots after it.
Text16 RecentFiles[kRecentFileSlots][kSettingPathUnits] = {};
Text16 LatestUpdateCheckVersion[kUpdateVersionUnits] = u"4.0.4";
int32_t ProductRun = 0;

double MidiDriverLatencySeconds = 2.0;
double VstPluginLatencySeconds = 2.0;
bool VstRhythmAnalysis = false;
bool DrawSmoothLines = true, DrawTransparencies = true, DrawGradients = true;
int32_t RecordingDevice = 0;
int32_t MidiRecordingDevice = 0;
bool UseMidiRecordingDevice = false;
int32_t MetronomeState = 1;
int32_t MetronomeTempo = 120;

bool ShowSBSpecsWarningDialog = true;
Text16 RipScriptSaveDirectory[kSettingPathUnits] = {};
int32_t MeterWidth = 400, MeterHeight = 256;
int32_t MeterXOffset = 200, MeterYOffset = -78;
int32_t MeterAnchor = 2;
Text16 DefaultInstrumentName[kDefaultInstrumentUnits] = u"Piano";
bool ShowWVSpeedWarningDialog = true;
bool BoostSpeed = false;
int32_t InputWaveQuality = 1;
bool DisplayMeterWindow = true;
// Stored under "WV Save Filter"; the application's SaveFilter has the separate key "Save Filter".
uint8_t RipSaveFormatIndex = 0;
Text16 RipSaveDirectory[kSettingPathUnits] = {};
bool SameInstrumentAllTracks = false;
uint8_t RipperMaxNotesChoice = 0;
bool RipperDownmixToMono = false;
int32_t NoteMode = 4, NoteScaleMode = 32, SaveTiming = 2;

// Bound to no key: the group functions neither read nor store these flags.
uint8_t EngineInputModeFlags[4] = {1, 0, 1, 0};

namespace {

// ---- Settings that are read and written as they stand ----------------------

struct IntSetting {
    int32_t* value;
    int32_t fallback;
};
// Held in 8 bits: the low bits of the stored number.
struct ByteSetting {
    uint8_t* value;
    uint8_t fallback;
};
// Stored as text, not as a number: a stored "yes" reads as false, while a missing key or one
// holding a number gives the fallback.
struct BoolSetting {
    bool* value;
    bool fallback;
};
// The capacity counts the units of the whole buffer and travels with the pointer, which alone
// would not tell how much may be copied.
struct TextSetting {
    Text16* value;
    size_t capacity;
    const Text16* fallback;
};

// One row of a settings table. The variable is reached through a pointer, so a const table can
// still change it.
struct Setting {
    const Text16* key;
    std::variant<IntSetting, ByteSetting, BoolSetting, TextSetting> binding;
};

// Takes the buffer by reference to its array, so the capacity is deduced and cannot disagree with
// the declaration; a plain pointer does not compile here.
template <size_t N>
constexpr TextSetting Text(Text16 (&buffer)[N], const Text16* fallback = u"")
{
    return {buffer, N, fallback};
}

void Read(const Text16* key, const IntSetting& s) { *s.value = PrefsReadInt(key, s.fallback); }
// A stored 300 is cut to 44, its low 8 bits.
void Read(const Text16* key, const ByteSetting& s)
{
    *s.value = static_cast<uint8_t>(PrefsReadInt(key, s.fallback));
}
void Read(const Text16* key, const BoolSetting& s) { *s.value = PrefsReadBool(key, s.fallback); }
void Read(const Text16* key, const TextSetting& s)
{
    // The text must be copied at once: PrefsReadString answers its shared buffer, which the next
    // string or boolean read overwrites. That buffer also cuts a stored text to 511 units,
    // whatever the capacity here.
    Text16Copy(s.value, s.capacity, PrefsReadString(key, s.fallback));
}

void Write(const Text16* key, const IntSetting& s) { PrefsWriteInt(key, *s.value); }
void Write(const Text16* key, const ByteSetting& s) { PrefsWriteInt(key, *s.value); }
void Write(const Text16* key, const BoolSetting& s) { PrefsWriteBool(key, *s.value); }
void Write(const Text16* key, const TextSetting& s) { PrefsWriteString(key, s.value); }

// For a text the overload below is chosen, as a non-template that matches equally well; this
// assignment would not compile for it.
template <class ScalarSetting>
void Reset(const ScalarSetting& s) { *s.value = s.fallback; }
void Reset(const TextSetting& s) { Text16Copy(s.value, s.capacity, s.fallback); }

void ReadTable(std::span<const Setting> table)
{
    // The alternative held by the variant selects the Read overload. A new kind of setting
    // therefore needs its own Read and Write, and a Reset too unless plain assignment does.
    for (const Setting& setting : table)
        std::visit([&](const auto& binding) { Read(setting.key, binding); }, setting.binding);
}

void WriteTable(std::span<const Setting> table)
{
    for (const Setting& setting : table)
        std::visit([&](const auto& binding) { Write(setting.key, binding); }, setting.binding);
}

// Sets every variable of the table to its fallback without reading the store.
void ResetTable(std::span<const Setting> table)
{
    for (const Setting& setting : table)
        std::visit([](const auto& binding) { Reset(binding); }, setting.binding);
}

// These fallbacks apply when a key is missing, the start values above only until the group is
// read; a changed default has to be changed in both places.
const Setting kAppGeneralSettings[] = {
    {u"Output Drag Mode", IntSetting{&OutputDragMode, 1}},
    {u"Splash screen", BoolSetting{&SplashScreen, true}},
    {u"Playback systems", BoolSetting{&PlaybackSystems, true}},
    {u"Use Lumiscan Keypad", BoolSetting{&UseLumiscanKeypad, true}},
    {u"Auto save period", IntSetting{&AutoSavePeriod, 5}},
};

const Setting kAppGlobalSettings[] = {
    {u"Detail width", IntSetting{&DetailWidth, 200}},
    {u"Detail height", IntSetting{&DetailHeight, 300}},
    {u"Rhythm errors width", IntSetting{&RhythmErrorsWidth, 200}},
    {u"Rhythm errors height", IntSetting{&RhythmErrorsHeight, 300}},
    {u"Translucent Windows", BoolSetting{&TranslucentWindows, true}},
    {u"Open Filter", IntSetting{&OpenFilter, 0}},
    {u"Save Filter", IntSetting{&SaveFilter, 0}},
    {u"Open Directory", Text(OpenDirectory)},
    {u"Save Directory", Text(SaveDirectory)},
    {u"Print guitar tab rhythm", BoolSetting{&PrintGuitarTabRhythm, true}},
    {u"Web Browser File", Text(WebBrowserFile)},
    {u"Scanning preview area left", IntSetting{&ScanningPreviewAreaLeft, -1}},
    {u"Scanning preview area right", IntSetting{&ScanningPreviewAreaRight, -1}},
    {u"Scanning preview area top", IntSetting{&ScanningPreviewAreaTop, -1}},
    {u"Scanning preview area bottom", IntSetting{&ScanningPreviewAreaBottom, -1}},
    {u"Preview resolution", IntSetting{&PreviewResolution, 50}},
    {u"View palette", BoolSetting{&ViewPalette, true}},
    {u"View full detail", BoolSetting{&ViewFullDetail, true}},
    {u"View rhythm errors", BoolSetting{&ViewRhythmErrors, true}},
    {u"Detail x-offset", IntSetting{&DetailXOffset, -16}},
    {u"Detail y-offset", IntSetting{&DetailYOffset, 0}},
    {u"Palette x-offset", IntSetting{&PaletteXOffset, -16}},
    {u"Palette y-offset", IntSetting{&PaletteYOffset, -16}},
    {u"Rhythm errors x-offset", IntSetting{&RhythmErrorsXOffset, 16}},
    {u"Rhythm errors y-offset", IntSetting{&RhythmErrorsYOffset, -16}},
    {u"Detail anchor", IntSetting{&DetailAnchor, 1}},
    {u"Palette anchor", IntSetting{&PaletteAnchor, 3}},
    {u"Rhythm errors anchor", IntSetting{&RhythmErrorsAnchor, 2}},
    {u"Scan resolution", IntSetting{&ScanResolution, 300}},
    {u"Show PBWarning dialog", BoolSetting{&ShowPBWarningDialog, true}},
    {u"Install for MacOS9", BoolSetting{&InstallForMacOS9, true}},
    {u"Show TWAIN Warning Dialog", BoolSetting{&ShowTwainWarningDialog, true}},
    {u"Show Tiger Scan Warning dialog", BoolSetting{&ShowTigerScanWarningDialog, true}},
    {u"Latest Update Check Version", Text(LatestUpdateCheckVersion, u"4.0.4")},
};

// Written with the application's "Global settings" but never read back;
// reading the group sets them to these values.
const Setting kAppGlobalWriteOnlySettings[] = {
    {u"View toolbar", BoolSetting{&ViewToolbar, false}},
    {u"Scan in grey shades", BoolSetting{&ScanInGreyShades, true}},
    {u"Show startup dialog", BoolSetting{&ShowStartupDialog, true}},
    {u"Show Scanned Page Warning dialog", BoolSetting{&ShowScannedPageWarningDialog, false}},
    {u"Show BTWarning dialog", BoolSetting{&ShowBTWarningDialog, true}},
};

// The latencies and the time signature also belong to this group but are missing from the table,
// because they are converted on the way in and out.
const Setting kEngineGeneralSettings[] = {
    {u"WV VST Rhythm Analysis", BoolSetting{&VstRhythmAnalysis, false}},
    {u"WV Draw smooth lines", BoolSetting{&DrawSmoothLines, true}},
    {u"WV Draw transparencies", BoolSetting{&DrawTransparencies, true}},
    {u"WV Draw gradients", BoolSetting{&DrawGradients, true}},
    {u"WV Recording Device", IntSetting{&RecordingDevice, 0}},
    {u"WV MIDI Recording Device", IntSetting{&MidiRecordingDevice, 0}},
    {u"WV Use MIDI Recording Device", BoolSetting{&UseMidiRecordingDevice, false}},
    {u"WV Metronome state", IntSetting{&MetronomeState, 1}},
    {u"WV Metronome tempo", IntSetting{&MetronomeTempo, 120}},
};

// The two "SB Ripper" settings are left to ReadGlobalSettings and WriteGlobalSettings: their
// default is the variable's present value, which a fixed fallback cannot express.
const Setting kEngineGlobalSettings[] = {
    {u"Show SBSpecsWarning dialog", BoolSetting{&ShowSBSpecsWarningDialog, true}},
    {u"SB RipScript Save Directory", Text(RipScriptSaveDirectory)},
    {u"WV Meter width", IntSetting{&MeterWidth, 400}},
    {u"WV Meter height", IntSetting{&MeterHeight, 256}},
    {u"WV Meter x-offset", IntSetting{&MeterXOffset, 200}},
    {u"WV Meter y-offset", IntSetting{&MeterYOffset, -78}},
    {u"WV Meter anchor", IntSetting{&MeterAnchor, 2}},
    {u"WV Default Instrument", Text(DefaultInstrumentName, u"Piano")},
    {u"Show WVSpeedWarning dialog", BoolSetting{&ShowWVSpeedWarningDialog, true}},
    {u"WV Boost speed", BoolSetting{&BoostSpeed, false}},
    {u"WV Input wave quality", IntSetting{&InputWaveQuality, 1}},
    {u"WV Display Meter Window", BoolSetting{&DisplayMeterWindow, true}},
    {u"WV Save Filter", ByteSetting{&RipSaveFormatIndex, 0}},
    {u"WV Save Directory", Text(RipSaveDirectory)},
    {u"WV Same Instrument All Tracks", BoolSetting{&SameInstrumentAllTracks, false}},
};

// Written with the engine's "Global settings" but never read back; reading
// the group sets them to these values (and the document's playback and scale
// modes to 2 and 32).
const Setting kEngineGlobalWriteOnlySettings[] = {
    {u"WV Note Mode", IntSetting{&NoteMode, 4}},
    {u"WV Note Scale Mode", IntSetting{&NoteScaleMode, 32}},
    {u"WV Save Timing", IntSetting{&SaveTiming, 2}},
};

// Starts a group on construction and ends it on destruction.
class SettingsSection {
public:
    // Begin and end must balance, as sections nest and writes are committed when the outermost one
    // ends. Tying the end to the destructor covers every way out of a group function.
    explicit SettingsSection(const Text16* name) { PrefsBeginSection(name); }
    ~SettingsSection() { PrefsBeginSection(nullptr); }
    // A copy would end the same section a second time.
    SettingsSection(const SettingsSection&) = delete;
    SettingsSection& operator=(const SettingsSection&) = delete;
};

// The application's and the engine's groups share these names. As the store leaves section names
// out of its keys, a key has to be unique across all tables: "Save Directory" and "WV Save
// Directory" differ only by their prefix.
constexpr const Text16* kGeneralSection = u"General settings";
constexpr const Text16* kGlobalSection = u"Global settings";

// ---- Rules of the settings that are not held as stored ---------------------

// Milliseconds as stored, taken as unsigned, held in seconds.
double MillisecondsToSeconds(int32_t milliseconds)
{
    // 2000 gives 2.0. A stored -1 is taken as 4294967295 and gives 4294967.295 seconds, so the
    // result is never negative.
    return static_cast<uint32_t>(milliseconds) / 1000.0;
}

// Seconds held, stored as truncated milliseconds (the low 32 bits).
int32_t SecondsToMilliseconds(double seconds)
{
    // 1.9999 is stored as 1999. The step through 64 bits is needed because converting a double
    // straight to an int32_t it does not fit is undefined: 3000000 seconds become 3000000000,
    // stored as -1294967296, which MillisecondsToSeconds turns back into 3000000.
    return static_cast<int32_t>(static_cast<int64_t>(seconds * 1000.0));
}

// A time-signature number as the track holds it: the low 16 bits, 0 as 4.
int16_t TimeSignatureNumber(int32_t stored)
{
    // Narrowing comes before the test for 0, so a stored 65536, whose low 16 bits are 0, also
    // becomes 4.
    const auto number = static_cast<int16_t>(stored);
    return number == 0 ? int16_t{4} : number;
}

void RecentFileKey(Text16* key, int index)
{
    // Numbering starts at 0, so a list of three uses "Recent file 0" to "Recent file 2".
    fb_swprintf(key, kPrefsKeyUnits, u"Recent file %d", index);
}

void ReadRecentFiles()
{
    // The stored count can be any number, and the clamp keeps the loop inside RecentFiles: -3
    // reads as 0, and a count above kRecentFileSlots as kRecentFileSlots. An entry whose key is
    // missing becomes empty text but still counts.
    RecentFileCount = std::clamp(PrefsReadInt(u"Number of recent files", 0), 0, kRecentFileSlots);
    for (int i = 0; i < RecentFileCount; ++i) {
        Text16 key[kPrefsKeyUnits];
        RecentFileKey(key, i);
        Text16Copy(RecentFiles[i], kSettingPathUnits, PrefsReadString(key, u""));
    }
}

void WriteRecentFiles()
{
    // Clamped again because RecentFileCount is a global that other code can set; the variable
    // itself is left alone.
    const int count = std::clamp(RecentFileCount, 0, kRecentFileSlots);
    PrefsWriteInt(u"Number of recent files", count);
    // Keys beyond the count are not removed. After a list shrinks from five to three, "Recent file
    // 3" and "Recent file 4" stay in the store, and the smaller count keeps them from being read.
    for (int i = 0; i < count; ++i) {
        Text16 key[kPrefsKeyUnits];
        RecentFileKey(key, i);
        PrefsWriteString(key, RecentFiles[i]);
    }
}

// An empty folder setting becomes the named folder in Documents, created
// when missing; it stays empty when there is no Documents folder.
void DefaultFolderWhenEmpty(Text16 (&folder)[kSettingPathUnits], const char* identifier)
{
    // A folder that is already set is kept, and nothing is created for it.
    if (folder[0] != 0) return;
    Text16 path[kPathCapacity];
    if (LocalizedDocumentsFolder(path, identifier)) Text16Copy(folder, kSettingPathUnits, path);
}

// The open and save panels share one default: when either folder is empty,
// both become the recordings folder in Documents.
void DefaultPanelFolders()
{
    if (OpenDirectory[0] != 0 && SaveDirectory[0] != 0) return;
    Text16 path[kPathCapacity];
    // Without a Documents folder both variables stay as read, so the one that was set is not lost.
    if (!LocalizedDocumentsFolder(path, "MGS_RCmyrecordedmusic")) return;
    Text16Copy(OpenDirectory, kSettingPathUnits, path);
    Text16Copy(SaveDirectory, kSettingPathUnits, path);
}

}  // namespace

void ReadAppGeneralSettings()
{
    SettingsSection section(kGeneralSection);
    ReadTable(kAppGeneralSettings);
    // A stored 0 or negative period becomes 5 in memory; the store keeps the old number until the
    // group is written.
    if (AutoSavePeriod <= 0) AutoSavePeriod = 5;
}

void WriteAppGeneralSettings()
{
    SettingsSection section(kGeneralSection);
    WriteTable(kAppGeneralSettings);
}

void ReadAppGlobalSettings()
{
    SettingsSection section(kGlobalSection);
    ReadTable(kAppGlobalSettings);
    // Has to follow ReadTable, which fills both folders and leaves them empty when the store has
    // no key.
    DefaultPanelFolders();
    // Both views start hidden whatever was stored: this overrides the values, and the fallbacks of
    // true, that ReadTable has just set.
    ViewFullDetail = false;
    ViewRhythmErrors = false;
    ResetTable(kAppGlobalWriteOnlySettings);
    ReadRecentFiles();
    // Counts up from the stored number, so the first run gives 1. Reading twice without a write
    // gives the same count, since only WriteAppGlobalSettings stores it. The unsigned addition
    // makes 2147483647 wrap to the lowest number, where a signed one would be undefined.
    ProductRun = static_cast<int32_t>(static_cast<uint32_t>(PrefsReadInt(u"Product run", 0)) + 1u);
}

void WriteAppGlobalSettings()
{
    // The section turns all the writes below into one rewrite of the store file; without it each
    // of them would rewrite the file.
    SettingsSection section(kGlobalSection);
    WriteTable(kAppGlobalSettings);
    WriteTable(kAppGlobalWriteOnlySettings);
    WriteRecentFiles();
    PrefsWriteInt(u"Product run", ProductRun);
}

void ReadGeneralSettings()
{
    SettingsSection section(kGeneralSection);
    MidiDriverLatencySeconds = MillisecondsToSeconds(PrefsReadInt(u"WV MIDI driver latency", 2000));
    VstPluginLatencySeconds = MillisecondsToSeconds(PrefsReadInt(u"WV VST plugin latency", 2000));
    ReadTable(kEngineGeneralSettings);
    if (static_cast<uint32_t>(MetronomeTempo) < 30) MetronomeTempo = 120;
    TimeSignatureSetting signature;
    // A missing key gives 4 through the default, a stored 0 gives 4 through TimeSignatureNumber.
    signature.numerator = TimeSignatureNumber(PrefsReadInt(u"WV Timesig Top", 4));
    signature.denominator = TimeSignatureNumber(PrefsReadInt(u"WV Timesig Bottom", 4));
    signature.type = static_cast<uint8_t>(PrefsReadInt(u"WV Timesig Type", 0));
    // The time signature has no variable here: the document holds it, and it is handed over
    // complete in one call.
    documentHooks().SetCurrentTimeSignature(signature);
}

void WriteGeneralSettings()
{
    SettingsSection section(kGeneralSection);
    PrefsWriteInt(u"WV VST plugin latency", SecondsToMilliseconds(VstPluginLatencySeconds));
    WriteTable(kEngineGeneralSettings);
    // Asked from the document, so a signature changed there since the reading is the one stored.
    const TimeSignatureSetting signature = documentHooks().CurrentTimeSignature();
    PrefsWriteInt(u"WV Timesig Top", signature.numerator);
    PrefsWriteInt(u"WV Timesig Bottom", signature.denominator);
    PrefsWriteInt(u"WV Timesig Type", signature.type);
}

void ReadGlobalSettings()
{
    SettingsSection section(kGlobalSection);
    // A stored "True" asks for this call once: the request stays in the store until
    // WriteGlobalSettings puts "False" there, and reading the group again before that repeats the
    // call.
    if (PrefsReadBool(u"SB Reset Mixes", false)) CreateSharedFolders(true);
    ReadTable(kEngineGlobalSettings);
    // Both defaults follow ReadTable, or it would overwrite them. They live in the variables alone
    // until the group is written.
    DefaultFolderWhenEmpty(RipScriptSaveDirectory, "MGS_SBmyripscripts");
    DefaultFolderWhenEmpty(RipSaveDirectory, "MGS_RCmyrecordedmusic");
    // With no key stored, the variable keeps its present value, since that value is passed as the
    // default.
    RipperMaxNotesChoice =
        static_cast<uint8_t>(PrefsReadInt(u"SB Ripper Max Notes Choice", RipperMaxNotesChoice));
    RipperDownmixToMono = PrefsReadBool(u"SB Ripper Downmix to Mono", RipperDownmixToMono);
    documentHooks().SetPlaybackMode(2, false);
    documentHooks().ResetScaleMode(false);
    ResetTable(kEngineGlobalWriteOnlySettings);
}

void WriteGlobalSettings()
{
    SettingsSection section(kGlobalSection);
    // Clears the request that ReadGlobalSettings acts on, so the next start does not repeat it.
    PrefsWriteBool(u"SB Reset Mixes", false);
    WriteTable(kEngineGlobalSettings);
    PrefsWriteInt(u"SB Ripper Max Notes Choice", RipperMaxNotesChoice);
    PrefsWriteBool(u"SB Ripper Downmix to Mono", RipperDownmixToMono);
    // The document holds both modes, so they are fetched through its hooks; ReadGlobalSettings
    // sets them without looking at these two keys.
    PrefsWriteInt(u"WV Playback Mode", documentHooks().PlaybackMode());
    PrefsWriteInt(u"WV Scale Mode", documentHooks().ScaleMode());
    WriteTable(kEngineGlobalWriteOnlySettings);
}
