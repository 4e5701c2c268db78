#pragma once
// The main window's menu bar: File, Edit (with its Transfer Harmonics
// submenu), View and Help. Each item names its action by a selector; the
// window controller binds the items to itself (SBWindowController::
// setTargetsOfItemsInMenu), and an action runs its command identifier
// through the interaction layer's dispatcher of that identifier, inside one
// UI-command frame. Opening a menu brings every item's state and the repeat
// item's title up to date. Key equivalents are only shown here: the view's
// key handler runs them, so no key runs a command twice.
//
// Main thread only.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text16.h"

enum class MenuBarDispatcher { File, Run, View, Help };

struct MenuAction {
    std::string_view selector;
    int32_t command;
    MenuBarDispatcher dispatcher;
};

inline constexpr std::array<MenuAction, 49> kMenuActions{{
    {"menuViewBarlines:", 300, MenuBarDispatcher::View},
    {"menuViewBeatMarkers:", 301, MenuBarDispatcher::View},
    {"menuViewSemitoneGuides:", 302, MenuBarDispatcher::View},
    {"menuViewOctaveGuides:", 303, MenuBarDispatcher::View},
    {"menuViewPlayButton:", 304, MenuBarDispatcher::View},
    {"menuViewKeyboard:", 305, MenuBarDispatcher::View},
    {"menuHelpInteractiveHelp:", 151, MenuBarDispatcher::Help},
    {"menuHelpReferenceGuide:", 152, MenuBarDispatcher::Help},
    {"menuHelpOnlineFAQs:", 153, MenuBarDispatcher::Help},
    {"menuHelpYouTube:", 204, MenuBarDispatcher::Help},
    {"menuHelpFacebook:", 202, MenuBarDispatcher::Help},
    {"menuHelpTwitter:", 203, MenuBarDispatcher::Help},
    {"menuHelpCheckForUpdates:", 155, MenuBarDispatcher::Help},
    {"menuHelpCredits:", 156, MenuBarDispatcher::Help},
    {"menuEditUndo:", 252, MenuBarDispatcher::Run},
    {"menuEditRedo:", 253, MenuBarDispatcher::Run},
    {"cut:", 500, MenuBarDispatcher::Run},
    {"copy:", 250, MenuBarDispatcher::Run},
    {"paste:", 501, MenuBarDispatcher::Run},
    {"delete:", 251, MenuBarDispatcher::Run},
    {"menuEditDeleteToPercussion:", 511, MenuBarDispatcher::Run},
    {"selectAll:", 502, MenuBarDispatcher::Run},
    {"menuEditSelectAllNotes:", 510, MenuBarDispatcher::Run},
    {"menuEditSelectAllPercussion:", 512, MenuBarDispatcher::Run},
    {"menuEditJoinNotes:", 503, MenuBarDispatcher::Run},
    {"menuEditGroupNotes:", 504, MenuBarDispatcher::Run},
    {"menuEditUngroupNotes:", 505, MenuBarDispatcher::Run},
    {"menuEditAssignLastInstrument:", 508, MenuBarDispatcher::Run},
    {"menuEditUnsetInstrument:", 509, MenuBarDispatcher::Run},
    {"menuEditRepeatLastEffectOrRipScript:", 507, MenuBarDispatcher::Run},
    {"menuEditCreateRipCut:", 254, MenuBarDispatcher::Run},
    {"menuEditTransferHarmonics_Higher:", 600, MenuBarDispatcher::Run},
    {"menuEditTransferHarmonics_Lower:", 601, MenuBarDispatcher::Run},
    {"menuEditTransferHarmonics_Note:", 602, MenuBarDispatcher::Run},
    {"menuEditTransferHarmonics_Noise:", 603, MenuBarDispatcher::Run},
    {"menuEditTransferHarmonics_TransferUp:", 604, MenuBarDispatcher::Run},
    {"menuEditTransferHarmonics_TransferDown:", 605, MenuBarDispatcher::Run},
    {"menuEditTransferHarmonics_TransferAllUp:", 606, MenuBarDispatcher::Run},
    {"menuEditTransferHarmonics_TransferAllDown:", 607, MenuBarDispatcher::Run},
    {"menuEditTransferHarmonics_TransferLeft:", 608, MenuBarDispatcher::Run},
    {"menuEditTransferHarmonics_TransferRight:", 609, MenuBarDispatcher::Run},
    {"menuEditTransferHarmonics_TransferAllLeft:", 610, MenuBarDispatcher::Run},
    {"menuEditTransferHarmonics_TransferAllRight:", 611, MenuBarDispatcher::Run},
    {"menuEditTransferHarmonics_TransferApply:", 613, MenuBarDispatcher::Run},
    {"menuFileNewRip:", 400, MenuBarDispatcher::File},
    {"menuFileAddRip:", 401, MenuBarDispatcher::File},
    {"menuFileExportRip:", 402, MenuBarDispatcher::File},
    {"menuFileStopRippers:", 403, MenuBarDispatcher::File},
    {"menuFileSave:", 404, MenuBarDispatcher::File},
}};

// The actions without an identifier: the RipScript reference, opened
// directly, and Quit, which closes the main window.
inline constexpr std::string_view kRipScriptReferenceSelector = "menuHelpRipScriptReference:";
inline constexpr std::string_view kQuitSelector = "performClose:";
inline constexpr std::string_view kRepeatSelector = "menuEditRepeatLastEffectOrRipScript:";

// The command identifier of an action selector; 0 for none.
int32_t MenuCommandOfSelector(std::string_view selector);

// What the menu bar calls below it; the interaction layer's functions by
// default, recorders in tests.
struct MenuBarCalls {
    void (*FileMenuCommand)(int32_t command);
    void (*RunMenuCommand)(int32_t command);
    void (*ViewMenuCommand)(int32_t command);
    void (*HelpMenuCommand)(int32_t command);
    int32_t (*MenuItemState)(int32_t command);
    // The repeat item's title, at most 127 units and the terminator.
    void (*RepeatMenuTitle)(Text16* title);
    // The accelerator label of a command; empty for none.
    std::string (*MenuKeyEquivalentText)(int32_t command);
};
MenuBarCalls& menuBarCalls();

// Makes the menu bar `path` and its menus, each item's command holding its
// bare selector until the controller binds it.
void BuildMenuBar(const std::string& path);

// Runs an item's action (not Quit): the dispatcher of its identifier inside
// a UI-command frame, or the RipScript reference without one.
void RunMenuAction(std::string_view selector);

// The item's selector: the last word of its command; empty for an item
// without a command.
std::string MenuItemSelector(const std::string& menu, int index);

// The number of items of a Tk menu.
int MenuItemCount(const std::string& menu);

// Binds a menu built with bare selectors to its window: opening the menu
// runs `validateCommand menu`, and every item (submenus depth first) runs
// `actionCommand selector`.
void BindMenuItems(const std::string& menu, std::string_view actionCommand, std::string_view validateCommand);

// Brings the menu's items up to date, inside one UI-command frame: the
// repeat item's title, and for each item the state MenuItemState gives its
// identifier (1 checked, 2 unchecked, 3 disabled, else enabled); an item
// without an identifier is enabled.
void ValidateMenu(const std::string& menu);
