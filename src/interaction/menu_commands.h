// The command identifiers that the platform menu bar and the in-view menus
// share, what each one runs and the dispatchers of the menu bar.
//
// One table row per identifier (or run of identifiers) says which dispatcher
// takes it, the key code of HandleViewKey that runs it (the edit commands
// are the view's key commands, not a second implementation) and the rule of
// its item state. Any identifier outside the table is enabled and does
// nothing. Main thread only, inside the caller's UI-command frame.
#pragma once

#include <cstdint>
#include <limits>

#include "document/interaction_hooks.h"
#include "interaction/menu_item_state.h"
#include "interaction/view_menu_dispatch.h"

using MenuCommandId = int32_t;

enum MenuCommand : MenuCommandId {
    kCommandMenuTitle = 0,
    kCommandSeparator = 1,
    kCommandFirstScale = 11,
    kCommandLastScale = 18,
    kCommandHarmony = 50,
    kCommandQuantizePitch = 51,
    kCommandCorrectPitch = 52,
    kCommandFlattenPitch = 53,
    kCommandVibrato = 54,
    kCommandSlidePitch = 55,
    kCommandVolume = 56,
    kCommandStereoPanning = 57,
    kCommandUnusedEffect = 58,
    kCommandReverb = 59,
    kCommandPurifyHarmonics = 60,
    kCommandShiftFormant = 61,
    kCommandEmptyEffect = 62,
    kCommandMoveResize = 100,
    kCommandDrawPitch = 101,
    kCommandSplit = 102,
    kCommandHarmonicEdit = 103,
    kCommandBarEdit = 104,
    kCommandInteractiveHelp = 151,
    kCommandReferenceGuide = 152,
    kCommandOnlineFaqs = 153,
    kCommandCheckForUpdates = 155,
    kCommandCredits = 156,
    kCommandFileNothing = 158,
    kCommandRipScriptObjectTree = 159,
    kCommandMakerSite = 200,
    kCommandFacebookPage = 202,
    kCommandTwitterPage = 203,
    kCommandVideoChannel = 204,
    kCommandCopy = 250,
    kCommandDelete = 251,
    kCommandUndo = 252,
    kCommandRedo = 253,
    kCommandCreateRipCut = 254,
    kCommandBarLines = 300,
    kCommandBeatMarkers = 301,
    kCommandSemitoneGuides = 302,
    kCommandOctaveGuides = 303,
    kCommandPlayButton = 304,
    kCommandKeyboard = 305,
    kCommandNewRip = 400,
    kCommandAddRip = 401,
    kCommandExportRip = 402,
    kCommandStopRippers = 403,
    kCommandSave = 404,
    kCommandCut = 500,
    kCommandPaste = 501,
    kCommandSelectAll = 502,
    kCommandJoin = 503,
    kCommandGroup = 504,
    kCommandUngroup = 505,
    kCommandEditNothing = 506,
    kCommandRepeat = 507,
    kCommandAssignLastInstrument = 508,
    kCommandUnsetInstrument = 509,
    kCommandSelectAllNotes = 510,
    kCommandDeleteToPercussion = 511,
    kCommandSelectAllPercussion = 512,
    kCommandChooseHigherPitch = 600,
    kCommandChooseLowerPitch = 601,
    kCommandChooseSamePitch = 602,
    kCommandChoosePercussion = 603,
    kCommandTransferHigher = 604,
    kCommandTransferLower = 605,
    kCommandTransferAllHigher = 606,
    kCommandTransferAllLower = 607,
    kCommandTransferLeft = 608,
    kCommandTransferRight = 609,
    kCommandTransferAllLeft = 610,
    kCommandTransferAllRight = 611,
    kCommandTransferAllAndDelete = 612,
    kCommandTransferFinish = 613,
    kCommandFirstRipScriptsMenu = 1000,  // the RipScripts folder
    kCommandCreateRipScript = 1001,
    kCommandRipScriptDownloads = 1002,
    kCommandRipScriptForum = 1003,
    kCommandRipScriptEditor = 1004,
    kCommandLastRipScriptsMenu = 1004,
    kCommandFirstRipScript = 1100,
};

// Who runs an identifier.
enum class MenuDispatcher : uint8_t {
    Scale,       // RunScaleMenuItem
    Effects,     // RunEffectsMenuItem
    Tools,       // RunToolMenuItem
    File,        // FileMenuCommand
    Edit,        // RunMenuCommand (the edit and transfer commands)
    View,        // ViewMenuCommand
    Help,        // HelpMenuCommand
    WebLink,     // OpenWebLink only
    RipScripts,  // the RipScripts menu
};

// The rule of MenuItemState for an identifier.
enum class MenuStateRule : uint8_t {
    Enabled,
    SelectionOrSpan,     // notes selected or a time selection of positive length
    NotesSelected,
    CanUndo,
    CanRedo,
    RipEditable,
    HelpOn,              // checked while the interactive help is on
    ToggleShown,         // checked while the view setting is shown
    NoFilePanel,
    NoFilePanelEditable, // no file panel open and the Rip can be edited
    Ripping,
    ClipboardFull,
    RipHasNotes,
    RepeatCanRun,
    LastInstrument,      // a last instrument exists and notes are selected
    ChooseSamePitch,
    ChoosePercussion,
    TransferAmount,      // the transfer amount is not 0
    TransferSideways,    // 608-611
    TransferMode,        // 612, 613
    WebLink,             // disabled without an address
    UpdateAddress,       // disabled without an update server
    Document,            // disabled when the document is not installed
};

// The key code of a row that runs no key command.
inline constexpr int32_t kNoViewKey = std::numeric_limits<int32_t>::min();

struct MenuCommandRow {
    MenuCommandId first;
    MenuCommandId last;
    MenuDispatcher dispatcher;
    int32_t viewKey;  // HandleViewKey (viewKey, false), or kNoViewKey
    MenuStateRule state;
};

// The row of an identifier, or null for one outside the table.
const MenuCommandRow* FindMenuCommand(MenuCommandId id);

// The menu bar's dispatchers: each runs the identifiers of its own rows
// (File 400-404 and 158; Edit 250-254, 500-512 and 600-613; View 300-305;
// Help 151-159 and 202-204) and ignores any other.
void FileMenuCommand(MenuCommandId id);
void RunMenuCommand(MenuCommandId id);
void ViewMenuCommand(MenuCommandId id);
void HelpMenuCommand(MenuCommandId id);

// A scale item of a menu: undoes the previous step first when it was a scale
// change, then changes the scale for 11-18 and marks the step as one.
void RunScaleMenuItem(const ViewMenu& menu, int32_t item);

// Opens the web page of 200 and 202-204 (nothing for another identifier or
// a page without an address).
void OpenWebLink(MenuCommandId id);
void RunWebLinkMenuItem(const ViewMenu& menu, int32_t item);

// The six view settings of 300-305 (all shown at start), kept in the status
// file; the view reads them through GetViewToggles.
extern document::ViewToggles ViewToggleSettings;

// The in-view menus reach these through menuCommandEntries(), which holds
// them by default, so that tests of the menus can stand recording fakes in.
struct MenuCommandEntries {
    void (*RunViewMenuItem)(ViewMenu& menu, int32_t item, int32_t column) = ::RunViewMenuItem;
    int32_t (*MenuItemState)(int32_t command) = ::MenuItemState;
    void (*TransferMenuTitle)(int32_t command, Text16* title) = ::TransferMenuTitle;
};

MenuCommandEntries& menuCommandEntries();

struct NoteList;

// The operations of the lower layers that the commands run, held by default
// and replaced by recording fakes in tests.
struct MenuCommandActions {
    int32_t (*HandleViewKey)(int32_t code, bool fromKeyboard);
    void (*ChangeScale)(int32_t type);
    void (*CreateHarmony)(int32_t step);
    void (*Undo)(bool keepView);
    void (*QuantizeNotes)(int32_t mode, bool wholeRip, bool storeUndo, bool remove);
    void (*CorrectPitchToNote)();
    void (*AdjustVibrato)(bool wholeRip, bool storeUndo, bool reverse);
    void (*ShiftPitchUp)();
    void (*ShiftPitchDown)();
    void (*AdjustVolume)(float decibelStep);
    void (*AdjustStereoPosition)(int16_t step);
    void (*AdjustReverb)(bool wholeRip, bool storeUndo, bool reverse);
    void (*AdjustHarmonicPurity)(bool wholeRip, bool storeUndo, bool reverse);
    void (*ShiftFormants)(bool wholeRip, bool storeUndo, bool reverse);
    void (*SetViewMode)(int32_t mode);
    void (*TrimBarGridToNotes)();
    void (*ExtendBarGrid)();
    void (*EnterHarmonicEditMode)();
    void (*StopWavePlayback)(bool moveCursor);
    void (*CreateRipCutFromSelection)();
    bool (*ShowAddRipPanel)();
    void (*ShowSaveRipPanel)(int32_t index, bool forRipCut);
    bool (*CancelAllRipping)();
    void (*SaveCurrentRip)();
    void (*AssignLastInstrument)();
    void (*UnsetSelectionInstrument)();
    void (*OpenUrlOrPath)(const Text16* text);
    void (*MarkUserActivity)(bool pastOnly);
    // Plays the selected notes after an effect (list: the selection list
    // handed to the playback, or null).
    void (*PlaySelection)(const NoteList* list);
};

// The real operations.
MenuCommandActions DefaultMenuCommandActions();
MenuCommandActions& menuCommandActions();
