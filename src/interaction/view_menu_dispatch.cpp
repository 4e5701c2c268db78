/*
 * Runs the item picked in an in-view menu according to the kind of its menu, and lets the last
 * effect or RipScript run again. RunViewMenuItem follows a folder item into its submenu, then
 * passes the command to the tool, effect, script or transfer path. The repeat keeps no copy of the
 * command: it reads RepeatMenuIndex and then the selected item and column held in the menus
 * themselves, so a change of a menu's selection also changes what repeats. SyncToolMenuSelection
 * works the other way round, from ViewMode to the tools menu.
 */
#include "interaction/view_menu_dispatch.h"

#include <array>
#include <string>
#include <string_view>

#include "document/note_list.h"
#include "document/undo_modes.h"
#include "editing/harmonic_transfer.h"
#include "editing/selection_queries.h"
#include "interaction/menu_commands.h"
#include "interaction/scripteditor_hooks.h"
#include "interaction/scripting_hooks.h"
#include "interaction/view_key_commands.h"
#include "interaction/view_layout.h"
#include "interaction/view_menus.h"

int32_t RepeatMenuIndex = -1;

namespace {

// Both title tables are in command order, since TransferMenuTitle subscripts them with the
// command's distance from kCommandTransferLeft.
constexpr std::array<std::u16string_view, 4> kPercussionTransferTitles = {
    u"Transfer To Percussion", u"Transfer From Percussion", u"Transfer All To Percussion",
    u"Transfer All From Percussion"};
constexpr std::array<std::u16string_view, 4> kNewNoteTransferTitles = {
    u"Transfer From New Note", u"Transfer To New Note", u"Transfer All From New Note", u"Transfer All To New Note"};

// The tools menu's items for the view modes, item 1 upwards.
constexpr std::array<int32_t, 5> kToolModes = {kViewModeMoveResize, kViewModeDrawPitch, kViewModeSplit,
                                               kViewModeHarmonicEdit, kViewModeBarEdit};

// The column whose effect runs the opposite way.
constexpr int32_t kOppositeColumn = 2;

// The range is tested before the entry is read, so a stale or negative index is refused without
// touching the array. The title entry, separators and disabled items are refused as well.
bool ItemCanRun(const ViewMenu& menu, int32_t item)
{
    if (item <= kMenuTitleEntry || item >= menu.count) return false;
    const ViewMenuItem& entry = menu.items[item];
    return entry.command != kMenuSeparator && (entry.flags & kMenuItemDisabled) == 0;
}

// The item that the repeat would run (a folder's submenu's selected item),
// or null.
const ViewMenuItem* RepeatTarget()
{
    // The range test also covers -1, the state before anything has been recorded.
    if (RepeatMenuIndex < 0 || RepeatMenuIndex >= kViewMenuCount) return nullptr;
    const ViewMenu& menu = ViewMenus[RepeatMenuIndex];
    if (!menu.buttonEnabled || !ItemCanRun(menu, menu.selected)) return nullptr;
    const ViewMenuItem& entry = menu.items[menu.selected];
    if (entry.submenu == nullptr) return &entry;
    const ViewMenu& submenu = *entry.submenu;
    if (!ItemCanRun(submenu, submenu.selected)) return nullptr;
    const ViewMenuItem& inner = submenu.items[submenu.selected];
    // Only one level of folder is followed: a folder inside a folder gives null, and the repeat is
    // then unavailable.
    return inner.submenu == nullptr ? &inner : nullptr;
}

// The item becomes its menu's selected item with its column, its folder
// the selected item of the menu above, and that menu the repeat record.
void RecordForRepeat(ViewMenu& menu, int32_t item, int32_t column)
{
    menu.selected = item;
    // The column stays with the menu that holds the item; the menus above keep theirs. A volume
    // effect run from column 2 leaves 2 here, so its repeat lowers the volume by 1.5 again.
    menu.selectedColumn = column;
    ViewMenu* top = &menu;
    while (top->ownerMenu != nullptr) {
        top->ownerMenu->selected = top->ownerItem;
        top = top->ownerMenu;
    }
    // The kind serves as the index into ViewMenus, so each top menu must stand in that array at
    // the position of its kind.
    RepeatMenuIndex = top->kind;
}

// Tells RunEffectsMenuItem whether to pass the note selection to PlaySelection or null. The range
// test relies on the numeric order of the commands from reverb to the empty effect.
bool PlaysWithSelectionList(int32_t command)
{
    return command == kCommandVolume || command == kCommandStereoPanning ||
           (command >= kCommandReverb && command <= kCommandEmptyEffect);
}

// Runs the effect's edit; false for an identifier that is no effect.
bool RunEffectEdit(int32_t command, bool opposite)
{
    const MenuCommandActions& actions = menuCommandActions();
    switch (command) {
    case kCommandHarmony: actions.CreateHarmony(opposite ? -1 : 1); break;
    case kCommandQuantizePitch:
    // The three pitch commands differ only in the forward direction; their opposite is one and the
    // same call.
    case kCommandCorrectPitch:
    case kCommandFlattenPitch:
        if (opposite) actions.QuantizeNotes(0, false, true, true);
        else if (command == kCommandQuantizePitch) actions.QuantizeNotes(0, false, true, false);
        else if (command == kCommandCorrectPitch) actions.QuantizeNotes(1, false, true, false);
        else actions.CorrectPitchToNote();
        break;
    case kCommandVibrato: actions.AdjustVibrato(false, true, opposite); break;
    case kCommandSlidePitch: opposite ? actions.ShiftPitchDown() : actions.ShiftPitchUp(); break;
    case kCommandVolume: actions.AdjustVolume(opposite ? -1.5f : 1.5f); break;
    case kCommandStereoPanning: actions.AdjustStereoPosition(opposite ? -8192 : 8192); break;
    case kCommandReverb: actions.AdjustReverb(false, true, opposite); break;
    case kCommandPurifyHarmonics: actions.AdjustHarmonicPurity(false, true, opposite); break;
    case kCommandShiftFormant: actions.ShiftFormants(false, true, opposite); break;
    // It still counts as an effect: the result is true, so RunEffectsMenuItem goes on to the
    // playback.
    case kCommandEmptyEffect: break;  // an effect without an edit
    default: return false;
    }
    return true;
}

}  // namespace

void RunViewMenuItem(ViewMenu& menu, int32_t item, int32_t column)
{
    if (!ItemCanRun(menu, item)) return;
    const ViewMenuItem& entry = menu.items[item];
    if (entry.submenu != nullptr) {
        ViewMenu& submenu = *entry.submenu;
        // The column pressed on the folder is dropped; the submenu's own stored column counts. The
        // call applies the same checks to the inner item, so a disabled one does nothing.
        RunViewMenuItem(submenu, submenu.selected, submenu.selectedColumn);
        return;
    }
    const int32_t command = entry.command;
    switch (menu.kind) {
    case kToolsMenu:
        interaction::scriptingHooks().EndScriptControl();
        RunToolMenuItem(command);
        // The selection is set without RecordForRepeat, so switching tools leaves the repeat
        // record alone.
        menu.selected = item;
        break;
    case kEffectsMenu:
        RunEffectsMenuItem(command, column);
        RecordForRepeat(menu, item, column);
        break;
    // The hook stands first in the condition and so gets the command whatever the column; the
    // tests after it only decide about the record.
    case kRipScriptsMenu:
        // Only a RipScript started from its body is repeated; opening one
        // in the editor or stopping it is not.
        if (interaction::scripteditorHooks().RipScriptMenuCommand(command, item, column) &&
            command >= kFirstRipScriptCommand && column == 0) {
            RecordForRepeat(menu, item, column);
        }
        break;
    case kTransferMenu: RunMenuCommand(command); break;
    default: break;
    }
}

namespace {

// The item of the command in the RipScripts menu or a folder submenu.
bool FindRipScriptItem(int32_t command, ViewMenu*& menu, int32_t& item)
{
    const auto itemOf = [command](const ViewMenu& candidate) {
        for (int32_t index = 0; index < candidate.count; ++index) {
            if (candidate.items[static_cast<size_t>(index)].command == command) return index;
        }
        return -1;
    };
    ViewMenu& scripts = ViewMenus[kRipScriptsMenu];
    // The menu itself is searched before its folders, so a command present in both resolves to the
    // top-level item.
    if ((item = itemOf(scripts)) >= 0) {
        menu = &scripts;
        return true;
    }
    for (int32_t index = 0; index < scripts.count; ++index) {
        ViewMenu* folder = scripts.items[static_cast<size_t>(index)].submenu;
        if (folder != nullptr && (item = itemOf(*folder)) >= 0) {
            menu = folder;
            return true;
        }
    }
    return false;
}

}  // namespace

bool RememberRipScriptForRepeat(int32_t command)
{
    ViewMenu* menu = nullptr;
    int32_t item = -1;
    if (!FindRipScriptItem(command, menu, item)) return false;
    // Column 0 stands for the item body, the only column from which a RipScript is recorded.
    RecordForRepeat(*menu, item, 0);
    return true;
}

bool SelectRipScriptItem(int32_t command)
{
    ViewMenu* menu = nullptr;
    int32_t item = -1;
    if (!FindRipScriptItem(command, menu, item)) return false;
    menu->selected = item;
    // One step up is enough, because FindRipScriptItem looks no deeper than the direct folders of
    // the RipScripts menu. The stored columns stay as they were.
    if (menu->ownerMenu != nullptr) menu->ownerMenu->selected = menu->ownerItem;
    return true;
}

bool CanRepeatLastMenuItem() { return RepeatTarget() != nullptr; }

void RepeatLastMenuItem()
{
    // This check also guarantees that RepeatMenuIndex is a valid subscript below.
    if (!CanRepeatLastMenuItem()) return;
    // The column it last ran with, so that an opposite effect repeats as
    // itself.
    ViewMenu& menu = ViewMenus[RepeatMenuIndex];
    RunViewMenuItem(menu, menu.selected, menu.selectedColumn);
}

void RepeatMenuTitle(Text16* title)
{
    const ViewMenuItem* target = RepeatTarget();
    if (target == nullptr) {
        Text16CopyView(title, kMenuTitleCapacity, u"Repeat Last Effect/RipScript");
        return;
    }
    // For an item in a folder this is the title of the inner item, not the folder's.
    const std::u16string text = u"Repeat '" + std::u16string(Text16View(target->title)) + u"'";
    Text16CopyView(title, kMenuTitleCapacity, text);
}

void TransferMenuTitle(int32_t command, Text16* title)
{
    // The range check must come before the subscript, as each table has just four entries.
    if (command < kCommandTransferLeft || command > kCommandTransferAllRight) return;
    const auto& titles = IsPercussionTransferMode() ? kPercussionTransferTitles : kNewNoteTransferTitles;
    Text16CopyView(title, kMenuTitleCapacity, titles[command - kCommandTransferLeft]);
}

void SyncToolMenuSelection()
{
    // A mode that is not in the table leaves the selection unchanged.
    for (size_t i = 0; i < kToolModes.size(); ++i) {
        if (kToolModes[i] != ViewMode) continue;
        ViewMenu& tools = ViewMenus[kToolsMenu];
        // Entry 0 is the menu's title, hence the 1 added: ViewMode 256 is at index 2 and gives
        // item 3, which is marked only if the menu's count is at least 4.
        const auto item = static_cast<int32_t>(i + 1);
        // The menu lists fewer tools than there are modes: a mode without
        // an item shows none.
        tools.selected = item < tools.count ? item : kMenuTitleEntry;
        return;
    }
}

void RunToolMenuItem(int32_t command)
{
    const MenuCommandActions& actions = menuCommandActions();
    switch (command) {
    case kCommandMoveResize: actions.SetViewMode(kViewModeMoveResize); break;
    case kCommandDrawPitch: actions.SetViewMode(kViewModeDrawPitch); break;
    case kCommandSplit:
        // The grid is trimmed while the old mode is still set; the switch to split comes after.
        actions.TrimBarGridToNotes();
        actions.SetViewMode(kViewModeSplit);
        break;
    case kCommandHarmonicEdit: actions.EnterHarmonicEditMode(); break;
    case kCommandBarEdit: actions.ExtendBarGrid(); break;
    default: break;
    }
}

void RunEffectsMenuItem(int32_t command, int32_t column)
{
    // An identifier that is no effect ends here, with neither an edit nor a playback.
    if (!RunEffectEdit(command, column == kOppositeColumn)) return;
    // The edited notes are heard at once, unless another playback runs.
    if (!HasSelection(false) || !KeyPlaybackAllowed()) return;
    menuCommandActions().PlaySelection(PlaysWithSelectionList(command) ? &NoteSelection() : nullptr);
}
