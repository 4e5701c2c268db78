/*
 * Turns the identifier of a chosen menu item into an operation. A dispatcher of the menu bar first
 * looks the identifier up in kMenuCommandRows and returns unless the row names that dispatcher;
 * then it forwards a key code, flips a view setting or picks an operation in a switch. The scale
 * and web-link entries instead take an item's position in an in-view menu and read the identifier
 * from there. Operations of the lower layers run largely through menuCommandActions(), a table of
 * function pointers that can be replaced, while some calls go to other hook tables or straight to
 * a function.
 */
#include "interaction/menu_commands.h"

#include <algorithm>
#include <iterator>

#include "audio/panes_hooks.h"
#include "audio/playback_commands.h"
#include "document/bar_grid.h"
#include "document/rip_cuts.h"
#include "document/rip_list.h"
#include "document/rip_list_commands.h"
#include "document/rip_saving.h"
#include "document/ripper_queue.h"
#include "document/status_file.h"
#include "document/undo_modes.h"
#include "document/undo_restore.h"
#include "document/undo_ring.h"
#include "editing/effect_commands.h"
#include "interaction/harmonic_edit_mode.h"
#include "interaction/help_links.h"
#include "interaction/panes_hooks.h"
#include "interaction/press_dispatch.h"
#include "interaction/scripteditor_hooks.h"
#include "interaction/shell_hooks.h"
#include "interaction/view_key_commands.h"
#include "interaction/view_keys.h"
#include "interaction/view_layout.h"
#include "interaction/view_menus.h"
#include "notes/instrument_commands.h"
#include "platform/open_url.h"
#include "theory/harmony_scale.h"
#include "view/frame_pacing.h"
#include "view/keyboard_strip.h"
#include "view/view_clock.h"

// The values are positional. A setting added to ViewToggles without a seventh value here starts
// with its member default, or as false if it has none.
document::ViewToggles ViewToggleSettings = {true, true, true, true, true, true};

namespace {

using D = MenuDispatcher;
using S = MenuStateRule;

// Makes a row for a single identifier by using it as both ends of the range.
constexpr MenuCommandRow Row(MenuCommandId id, MenuDispatcher dispatcher, int32_t viewKey, MenuStateRule state)
{
    return {id, id, dispatcher, viewKey, state};
}

// For commands without a key code. An edit command entered this way needs its own case in
// RunMenuCommand, otherwise it is accepted and nothing happens.
constexpr MenuCommandRow Row(MenuCommandId id, MenuDispatcher dispatcher, MenuStateRule state)
{
    return {id, id, dispatcher, kNoViewKey, state};
}

// The search takes the first row that contains the identifier, so the ranges must not overlap;
// their order is otherwise free. Identifiers in a range share dispatcher, key code and state rule,
// which is why 58 is left out between the two effect ranges. Two commands may share a key code:
// 251 and 612 both send kViewKeyDelete, and since HandleViewKey receives no identifier, it cannot
// tell them apart by command. The last row is open-ended and takes everything from 1100 up.
constexpr MenuCommandRow kMenuCommandRows[] = {
    {kCommandFirstScale, kCommandLastScale, D::Scale, kNoViewKey, S::Enabled},
    {kCommandHarmony, kCommandStereoPanning, D::Effects, kNoViewKey, S::Enabled},
    {kCommandReverb, kCommandEmptyEffect, D::Effects, kNoViewKey, S::Enabled},
    {kCommandMoveResize, kCommandBarEdit, D::Tools, kNoViewKey, S::Enabled},
    Row(kCommandInteractiveHelp, D::Help, S::HelpOn),
    Row(kCommandReferenceGuide, D::Help, S::Document),
    Row(kCommandOnlineFaqs, D::Help, S::WebLink),
    Row(kCommandCheckForUpdates, D::Help, S::UpdateAddress),
    Row(kCommandCredits, D::Help, S::Enabled),
    Row(kCommandFileNothing, D::File, S::Enabled),
    Row(kCommandRipScriptObjectTree, D::Help, S::Document),
    Row(kCommandMakerSite, D::WebLink, S::WebLink),
    Row(kCommandFacebookPage, D::Help, S::WebLink),
    Row(kCommandTwitterPage, D::Help, S::WebLink),
    Row(kCommandVideoChannel, D::Help, S::WebLink),
    Row(kCommandCopy, D::Edit, 3, S::SelectionOrSpan),
    Row(kCommandDelete, D::Edit, kViewKeyDelete, S::SelectionOrSpan),
    Row(kCommandUndo, D::Edit, 26, S::CanUndo),
    Row(kCommandRedo, D::Edit, 25, S::CanRedo),
    Row(kCommandCreateRipCut, D::Edit, S::RipEditable),
    {kCommandBarLines, kCommandKeyboard, D::View, kNoViewKey, S::ToggleShown},
    Row(kCommandNewRip, D::File, S::Enabled),
    Row(kCommandAddRip, D::File, S::NoFilePanel),
    Row(kCommandExportRip, D::File, S::NoFilePanelEditable),
    Row(kCommandStopRippers, D::File, S::Ripping),
    Row(kCommandSave, D::File, S::RipEditable),
    Row(kCommandCut, D::Edit, 24, S::SelectionOrSpan),
    Row(kCommandPaste, D::Edit, 22, S::ClipboardFull),
    Row(kCommandSelectAll, D::Edit, 1, S::RipHasNotes),
    Row(kCommandJoin, D::Edit, kViewKeyJoin, S::NotesSelected),
    Row(kCommandGroup, D::Edit, 7, S::NotesSelected),
    Row(kCommandUngroup, D::Edit, 263, S::NotesSelected),
    Row(kCommandEditNothing, D::Edit, S::NotesSelected),
    Row(kCommandRepeat, D::Edit, S::RepeatCanRun),
    Row(kCommandAssignLastInstrument, D::Edit, S::LastInstrument),
    Row(kCommandUnsetInstrument, D::Edit, S::NotesSelected),
    Row(kCommandSelectAllNotes, D::Edit, 257, S::RipHasNotes),
    Row(kCommandDeleteToPercussion, D::Edit, kViewKeyDeleteToPercussion, S::NotesSelected),
    Row(kCommandSelectAllPercussion, D::Edit, 513, S::RipHasNotes),
    Row(kCommandChooseHigherPitch, D::Edit, 415, S::NotesSelected),
    Row(kCommandChooseLowerPitch, D::Edit, 414, S::NotesSelected),
    Row(kCommandChooseSamePitch, D::Edit, 413, S::ChooseSamePitch),
    Row(kCommandChoosePercussion, D::Edit, 412, S::ChoosePercussion),
    Row(kCommandTransferHigher, D::Edit, kViewKeyUp, S::TransferAmount),
    Row(kCommandTransferLower, D::Edit, kViewKeyDown, S::TransferAmount),
    Row(kCommandTransferAllHigher, D::Edit, 431, S::TransferAmount),
    Row(kCommandTransferAllLower, D::Edit, 430, S::TransferAmount),
    Row(kCommandTransferLeft, D::Edit, kViewKeyLeft, S::TransferSideways),
    Row(kCommandTransferRight, D::Edit, kViewKeyRight, S::TransferSideways),
    Row(kCommandTransferAllLeft, D::Edit, 428, S::TransferSideways),
    Row(kCommandTransferAllRight, D::Edit, 429, S::TransferSideways),
    Row(kCommandTransferAllAndDelete, D::Edit, kViewKeyDelete, S::TransferMode),
    Row(kCommandTransferFinish, D::Edit, kViewKeyReturn, S::TransferMode),
    {kCommandFirstRipScriptsMenu, kCommandCreateRipScript, D::RipScripts, kNoViewKey, S::Enabled},
    {kCommandRipScriptDownloads, kCommandRipScriptForum, D::RipScripts, kNoViewKey, S::WebLink},
    Row(kCommandRipScriptEditor, D::RipScripts, S::Enabled),
    {kCommandFirstRipScript, std::numeric_limits<MenuCommandId>::max(), D::RipScripts, kNoViewKey, S::Enabled},
};

// The scales of 11-18, in that order.
constexpr int32_t kScaleOfCommand[] = {5, 3, 0, 1, 2, 8, 16, 19};

// The row of the identifier when the dispatcher takes it.
const MenuCommandRow* RowFor(MenuCommandId id, MenuDispatcher dispatcher)
{
    const MenuCommandRow* row = FindMenuCommand(id);
    // Null covers both an unknown identifier and one that belongs elsewhere: 250 asked for with
    // D::File finds the Edit row and still gives null. That lets each dispatcher use this as its
    // only gate.
    return row != nullptr && row->dispatcher == dispatcher ? row : nullptr;
}

// Returns a reference so that the caller can flip the setting in place. The default stands for 305
// but would catch any other identifier too, so the caller must have checked for a View row first.
bool& ToggleOf(document::ViewToggles& toggles, MenuCommandId id)
{
    switch (id) {
    case kCommandBarLines: return toggles.barlines;
    case kCommandBeatMarkers: return toggles.beatMarkers;
    case kCommandSemitoneGuides: return toggles.semitoneGuides;
    case kCommandOctaveGuides: return toggles.octaveGuides;
    case kCommandPlayButton: return toggles.playButton;
    default: return toggles.keyboard;
    }
}

// Opens the configured address of a web-page command, when it has one.
void OpenLinkAddress(MenuCommandId id)
{
    const std::u16string_view address = HelpLinkAddress(id);
    if (address.empty()) return;
    Text16 text[kPathCapacity];
    // OpenUrlOrPath takes a pointer without a length, so the view's characters go into a local
    // buffer first. The capacity passed is counted in characters, not bytes, and the buffer lives
    // only until this function returns.
    Text16CopyView(text, std::size(text), address);
    menuCommandActions().OpenUrlOrPath(text);
}

void OpenHelpDocument(MenuCommandId id)
{
    Text16 path[kPathCapacity];
    // When no document is found, path is not used and nothing opens.
    if (FindHelpDocument(id, path)) menuCommandActions().OpenUrlOrPath(path);
}

// The credits overlay opens now and stays until the next press in the view.
void ShowCredits()
{
    // The opening time is the overlay's state, in 1/100 s; the view reads the same variable
    // through its AboutOpeningTime hook.
    CreditsOpenedCs = ViewClockCentiseconds();
    menuCommandActions().MarkUserActivity(false);
    ViewRedrawRequested = true;
}

}  // namespace

// Both ends of a range count as inside. 53 gives the row of 50-57 and 1500 the last row, while 58
// and 1050 give null. The pointer refers to the constant table, so it stays valid and needs no
// release.
const MenuCommandRow* FindMenuCommand(MenuCommandId id)
{
    const auto found = std::find_if(std::begin(kMenuCommandRows), std::end(kMenuCommandRows),
                                    [id](const MenuCommandRow& row) { return id >= row.first && id <= row.last; });
    return found != std::end(kMenuCommandRows) ? &*found : nullptr;
}

void FileMenuCommand(MenuCommandId id)
{
    if (RowFor(id, D::File) == nullptr) return;
    const MenuCommandActions& actions = menuCommandActions();
    switch (id) {
    // A new Rip is made through the audio panes hooks, so a test that replaces only
    // menuCommandActions() does not intercept it.
    case kCommandNewRip: audio::panesHooks().CreateRip(nullptr); break;
    case kCommandAddRip: actions.ShowAddRipPanel(); break;
    case kCommandExportRip: actions.ShowSaveRipPanel(-1, false); break;
    case kCommandStopRippers: actions.CancelAllRipping(); break;
    case kCommandSave: actions.SaveCurrentRip(); break;
    default: break;  // 158 is accepted and does nothing
    }
}

// A row with a key code is finished by HandleViewKey: 252 sends 26 and returns. The switch
// therefore sees only the edit rows without a code, 254 and 506-509. A case added there for a
// command that has a code would not be reached.
void RunMenuCommand(MenuCommandId id)
{
    const MenuCommandRow* row = RowFor(id, D::Edit);
    if (row == nullptr) return;
    const MenuCommandActions& actions = menuCommandActions();
    // The marker is the smallest int32_t rather than 0 or -1, which leaves those values free as
    // real key codes.
    if (row->viewKey != kNoViewKey) {
        actions.HandleViewKey(row->viewKey, false);
        return;
    }
    switch (id) {
    case kCommandCreateRipCut:
        // Playback is stopped before the cut is made from the selection; the false is moveCursor.
        actions.StopWavePlayback(false);
        actions.CreateRipCutFromSelection();
        break;
    // Called directly and not through the action table, so replaced actions do not catch the
    // repeat itself.
    case kCommandRepeat: RepeatLastMenuItem(); break;
    case kCommandAssignLastInstrument: actions.AssignLastInstrument(); break;
    case kCommandUnsetInstrument: actions.UnsetSelectionInstrument(); break;
    default: break;  // 506 is ignored
    }
}

void ViewMenuCommand(MenuCommandId id)
{
    // Also protects ToggleOf, whose default would otherwise flip the keyboard setting for a
    // foreign identifier.
    if (RowFor(id, D::View) == nullptr) return;
    bool& shown = ToggleOf(ViewToggleSettings, id);
    shown = !shown;
    // Only these two settings mark the status file as changed and report user activity here; the
    // other four just ask for a redraw.
    if (id == kCommandPlayButton || id == kCommandKeyboard) {
        StatusFileChanged = true;
        menuCommandActions().MarkUserActivity(false);
    }
    // The time axis's left margin follows the keyboard strip at once.
    if (id == kCommandKeyboard) LayoutKeyboardStrip();
    ViewRedrawRequested = true;
}

void HelpMenuCommand(MenuCommandId id)
{
    if (RowFor(id, D::Help) == nullptr) return;
    switch (id) {
    case kCommandInteractiveHelp: interaction::panesHooks().ToggleInteractiveHelp(); break;
    case kCommandReferenceGuide: OpenHelpDocument(id); break;
    case kCommandCheckForUpdates: interaction::shellHooks().StartUpdateCheck("SNBL", "4.0.4", true, 0); break;
    case kCommandCredits: ShowCredits(); break;
    case kCommandRipScriptObjectTree: interaction::scripteditorHooks().OpenRipScriptObjectTreePdf(); break;
    // A Help row added without its own case ends up here and does nothing unless an address is
    // configured for it. 200 does not arrive, because its row names the WebLink dispatcher.
    default: OpenLinkAddress(id); break;  // 153 and 202-204
    }
}

// Works on the item's position, not its identifier; a position outside the menu returns before
// anything is undone.
void RunScaleMenuItem(const ViewMenu& menu, int32_t item)
{
    if (item < 0 || item >= menu.count) return;
    const MenuCommandActions& actions = menuCommandActions();
    // A second scale choice replaces the first instead of adding to it.
    if (TrackScaleChangeFlag(-1) != 0) actions.Undo(true);
    const MenuCommandId id = menu.items[item].command;
    if (id < kCommandFirstScale || id > kCommandLastScale) return;
    // The range check above keeps the index within the eight entries, 0 to 7. For example, 14
    // gives index 3 and so scale type 1. A longer command range needs a longer table.
    actions.ChangeScale(kScaleOfCommand[id - kCommandFirstScale]);
    // Set after the change, so that it marks the step just made; while it stays nonzero, the next
    // scale choice undoes that step first.
    TrackScaleChangeFlag(-1) = 1;
}

// Tests the identifiers directly, because 200 belongs to the WebLink dispatcher and 202-204 to
// Help, and one RowFor call accepts a single dispatcher. 201 lies between them and is ignored.
void OpenWebLink(MenuCommandId id)
{
    if (id == kCommandMakerSite || (id >= kCommandFacebookPage && id <= kCommandVideoChannel)) OpenLinkAddress(id);
}

void RunWebLinkMenuItem(const ViewMenu& menu, int32_t item)
{
    // A position of -1 or one equal to count is ignored, so the items are read only within the
    // menu. Items that are no web page are dropped by OpenWebLink.
    if (item >= 0 && item < menu.count) OpenWebLink(menu.items[item].command);
}

// Built on the first call with the real functions from the member defaults. An entry replaced
// through the reference stays replaced until someone puts it back.
MenuCommandEntries& menuCommandEntries()
{
    static MenuCommandEntries entries;
    return entries;
}

// The designated initializers must follow the order in which the struct declares its members. A
// member left out becomes a null pointer and would fail only when its command runs, so a new
// operation needs a line here as well.
MenuCommandActions DefaultMenuCommandActions()
{
    return {
        .HandleViewKey = HandleViewKey,
        .ChangeScale = ChangeScale,
        .CreateHarmony = CreateHarmony,
        .Undo = Undo,
        .QuantizeNotes = QuantizeNotes,
        .CorrectPitchToNote = CorrectPitchToNote,
        .AdjustVibrato = AdjustVibrato,
        .ShiftPitchUp = ShiftPitchUp,
        .ShiftPitchDown = ShiftPitchDown,
        .AdjustVolume = AdjustVolume,
        .AdjustStereoPosition = AdjustStereoPosition,
        .AdjustReverb = AdjustReverb,
        .AdjustHarmonicPurity = AdjustHarmonicPurity,
        .ShiftFormants = ShiftFormants,
        .SetViewMode = SetViewMode,
        .TrimBarGridToNotes = TrimBarGridToNotes,
        .ExtendBarGrid = ExtendBarGrid,
        .EnterHarmonicEditMode = EnterHarmonicEditMode,
        .StopWavePlayback = StopWavePlayback,
        .CreateRipCutFromSelection = CreateRipCutFromSelection,
        .ShowAddRipPanel = ShowAddRipPanel,
        .ShowSaveRipPanel = ShowSaveRipPanel,
        .CancelAllRipping = CancelAllRipping,
        .SaveCurrentRip = SaveCurrentRip,
        .AssignLastInstrument = AssignLastInstrument,
        .UnsetSelectionInstrument = UnsetSelectionInstrument,
        .OpenUrlOrPath = OpenUrlOrPath,
        .MarkUserActivity = MarkUserActivity,
        .PlaySelection = [](const NoteList* list) { PreviewSelection(list); },
    };
}

// The commands above fetch this table each time they run, so a replaced entry takes effect with
// the next command. Assigning the result of DefaultMenuCommandActions() restores the real
// operations.
MenuCommandActions& menuCommandActions()
{
    static MenuCommandActions actions = DefaultMenuCommandActions();
    return actions;
}
