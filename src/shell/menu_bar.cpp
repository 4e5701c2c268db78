/*
 * Builds a Tk menu tree from constant row tables, then binds, refreshes and runs its items by
 * selector. BuildMenu leaves the bare selector as an item's Tk command; BindMenuItems later puts
 * the action command in front of it, and MenuItemSelector reads the last word, so both forms give
 * the same selector. FindMenuAction links a selector to its command identifier and dispatcher for
 * building, refreshing and running alike. Calls into the layer below go through the one shared
 * table of menuBarCalls. A menu has to be built before it can be bound or validated.
 */
#include "shell/menu_bar.h"

#include <algorithm>
#include <vector>

#include "interaction/menu_commands.h"
#include "interaction/menu_item_state.h"
#include "interaction/menu_key_equivalents.h"
#include "interaction/scripteditor_hooks.h"
#include "interaction/view_menu_dispatch.h"
#include "shell/modal_window.h"

namespace {

// One row of a menu: an item with its title and selector, a separator (no
// title) or a submenu (its child name in place of a selector).
struct MenuRow {
    const char* title;
    std::string_view selector;
    const std::vector<MenuRow>* submenu = nullptr;
};

// Copied into the tables at each break. BuildMenu tests the null title before it looks at the
// other fields, so they can stay empty.
const MenuRow kSeparator{nullptr, {}};

// A selector here must match its row in kMenuActions to the letter, colon included. One without a
// row, as Quit, gets the identifier 0: it is built as a plain item without accelerator, stays
// enabled, and RunMenuAction ignores it.
const std::vector<MenuRow> kFileMenu{
    {"New Rip", "menuFileNewRip:"},
    {"Add Rip...", "menuFileAddRip:"},
    {"Export Rip...", "menuFileExportRip:"},
    {"Save", "menuFileSave:"},
    kSeparator,
    {"Stop Rippers", "menuFileStopRippers:"},
    kSeparator,
    {"Quit", kQuitSelector},
};

const std::vector<MenuRow> kTransferHarmonicsMenu{
    {"Choose Higher Pitch", "menuEditTransferHarmonics_Higher:"},
    {"Choose Lower Pitch", "menuEditTransferHarmonics_Lower:"},
    {"Choose Same Pitch", "menuEditTransferHarmonics_Note:"},
    {"Choose Percussion", "menuEditTransferHarmonics_Noise:"},
    kSeparator,
    {"Transfer Higher", "menuEditTransferHarmonics_TransferUp:"},
    {"Transfer Lower", "menuEditTransferHarmonics_TransferDown:"},
    {"Transfer All Higher", "menuEditTransferHarmonics_TransferAllUp:"},
    {"Transfer All Lower", "menuEditTransferHarmonics_TransferAllDown:"},
    kSeparator,
    {"Transfer Left", "menuEditTransferHarmonics_TransferLeft:"},
    {"Transfer Right", "menuEditTransferHarmonics_TransferRight:"},
    {"Transfer All Left", "menuEditTransferHarmonics_TransferAllLeft:"},
    {"Transfer All Right", "menuEditTransferHarmonics_TransferAllRight:"},
    kSeparator,
    {"Finish Transfer", "menuEditTransferHarmonics_TransferApply:"},
};

const std::vector<MenuRow> kEditMenu{
    {"Undo", "menuEditUndo:"},
    {"Redo", "menuEditRedo:"},
    kSeparator,
    {"Cut", "cut:"},
    {"Copy", "copy:"},
    {"Paste", "paste:"},
    {"Delete", "delete:"},
    {"Delete to Percussion", "menuEditDeleteToPercussion:"},
    kSeparator,
    {"Select All", "selectAll:"},
    {"Select All Notes", "menuEditSelectAllNotes:"},
    {"Select All Percussion", "menuEditSelectAllPercussion:"},
    kSeparator,
    {"Join Notes", "menuEditJoinNotes:"},
    {"Group Notes", "menuEditGroupNotes:"},
    {"Ungroup Notes", "menuEditUngroupNotes:"},
    kSeparator,
    {"Assign Last Instrument", "menuEditAssignLastInstrument:"},
    {"Unset Instrument", "menuEditUnsetInstrument:"},
    kSeparator,
    {"Repeat Last Effect/RipScript", kRepeatSelector},
    {"Create RipCut", "menuEditCreateRipCut:"},
    kSeparator,
    {"Transfer Harmonics", "transfer", &kTransferHarmonicsMenu},
};

const std::vector<MenuRow> kViewMenu{
    {"Bar Lines", "menuViewBarlines:"},
    {"Beat Markers", "menuViewBeatMarkers:"},
    {"Semitone Guides", "menuViewSemitoneGuides:"},
    {"Octave Guides", "menuViewOctaveGuides:"},
    {"Play Button", "menuViewPlayButton:"},
    {"Keyboard", "menuViewKeyboard:"},
};

const std::vector<MenuRow> kHelpMenu{
    {"Interactive Help", "menuHelpInteractiveHelp:"},
    {"Reference Guide", "menuHelpReferenceGuide:"},
    {"RipScript Reference", kRipScriptReferenceSelector},
    {"Online FAQs", "menuHelpOnlineFAQs:"},
    kSeparator,
    {"Video Channel", "menuHelpYouTube:"},
    {"Facebook Page", "menuHelpFacebook:"},
    {"Twitter Page", "menuHelpTwitter:"},
    kSeparator,
    {"Check for Updates...", "menuHelpCheckForUpdates:"},
    {"Credits", "menuHelpCredits:"},
};

const std::vector<MenuRow> kMenuBar{
    {"File", "file", &kFileMenu},
    {"Edit", "edit", &kEditMenu},
    {"View", "view", &kViewMenu},
    {"Help", "help", &kHelpMenu},
};

// The answer points into the constant kMenuActions, so it stays valid for the whole run; null
// means that no row has this selector.
const MenuAction* FindMenuAction(std::string_view selector) {
    const auto found = std::find_if(kMenuActions.begin(), kMenuActions.end(),
                                    [&](const MenuAction& action) { return action.selector == selector; });
    return found == kMenuActions.end() ? nullptr : &*found;
}

// The view toggles and the interactive help show a check mark.
bool IsCheckItem(int32_t command) { return (command >= 300 && command <= 305) || command == 151; }

// The Tcl variable that holds a check item's mark.
std::string CheckVariable(int32_t command) { return "::sonabelle_menu_check(" + std::to_string(command) + ")"; }

std::string RepeatTitle() {
    // Zeroed, so the title ends properly even when the callee writes nothing; 128 units hold the
    // longest title, 127, and its terminator.
    Text16 title[128] = {};
    menuBarCalls().RepeatMenuTitle(title);
    return Text16ToUtf8(title);
}

void BuildMenu(const std::string& path, const std::vector<MenuRow>& rows) {
    // Tk makes a child window only under an existing parent, so the menu comes before its
    // submenus. Without a tear-off line the first row has index 0, and a submenu opens as a plain
    // list.
    TkCall({"menu", path, "-tearoff", "0"});
    for (const MenuRow& row : rows) {
        if (row.title == nullptr) {
            TkCall({path, "add", "separator"});
            continue;
        }
        if (row.submenu != nullptr) {
            // The child name extends the path: with the bar at ".menu", Edit becomes ".menu.edit"
            // and its last row ".menu.edit.transfer".
            const std::string submenu = path + "." + std::string(row.selector);
            BuildMenu(submenu, *row.submenu);
            TkCall({path, "add", "cascade", "-label", row.title, "-menu", submenu});
            continue;
        }
        const int32_t command = MenuCommandOfSelector(row.selector);
        std::vector<std::string> words{path, "add", IsCheckItem(command) ? "checkbutton" : "command",
                                       "-label", row.title, "-command", std::string(row.selector)};
        // The mark lives in a Tcl array element, for Bar Lines "::sonabelle_menu_check(300)". Tk
        // flips it by itself when the item is chosen; ValidateItem sets it again from the real
        // state.
        if (IsCheckItem(command)) {
            words.insert(words.end(), {"-variable", CheckVariable(command), "-onvalue", "1", "-offvalue", "0"});
        }
        if (command != 0) {
            if (std::string keys = menuBarCalls().MenuKeyEquivalentText(command); !keys.empty()) {
                words.insert(words.end(), {"-accelerator", std::move(keys)});
            }
        }
        TkCall(words);
    }
}

void ValidateItem(const std::string& menu, int index) {
    const std::string type = TkCall({menu, "type", std::to_string(index)}).value_or("");
    // Separators and cascades have no command to look up, and a failed type query gives an empty
    // string and ends here too. A submenu's items are refreshed through its own post command.
    if (type != "command" && type != "checkbutton") return;
    const std::string selector = MenuItemSelector(menu, index);
    if (selector == kRepeatSelector) TkCall({menu, "entryconfigure", std::to_string(index), "-label", RepeatTitle()});
    const int32_t command = MenuCommandOfSelector(selector);
    const int32_t state = command == 0 ? kMenuItemEnabled : menuBarCalls().MenuItemState(command);
    // Only the two check states write the mark. A check item reported as disabled or plainly
    // enabled keeps the mark it had.
    if (type == "checkbutton" && (state == kMenuItemStateChecked || state == kMenuItemStateUnchecked)) {
        TkCall({"set", CheckVariable(command), state == kMenuItemStateChecked ? "1" : "0"});
    }
    // Checked and unchecked items are both "normal" to Tk; only the disabled state greys an item.
    TkCall({menu, "entryconfigure", std::to_string(index), "-state",
            state == kMenuItemStateDisabled ? "disabled" : "normal"});
}

}  // namespace

int32_t MenuCommandOfSelector(std::string_view selector) {
    const MenuAction* action = FindMenuAction(selector);
    return action == nullptr ? 0 : action->command;
}

// Returned by reference, so a replaced entry takes effect for all later calls. The initializers go
// by position, and the first four members have the same type, so swapping two of them would still
// compile.
MenuBarCalls& menuBarCalls() {
    static MenuBarCalls calls{::FileMenuCommand, ::RunMenuCommand,  ::ViewMenuCommand,      ::HelpMenuCommand,
                              ::MenuItemState,   ::RepeatMenuTitle, ::MenuKeyEquivalentText};
    return calls;
}

void BuildMenuBar(const std::string& path) { BuildMenu(path, kMenuBar); }

void RunMenuAction(std::string_view selector) {
    // This selector has no row in kMenuActions, so it has to be caught before the lookup, which
    // would drop it.
    if (selector == kRipScriptReferenceSelector) {
        interaction::scripteditorHooks().OpenRipScriptObjectTreePdf();
        return;
    }
    const MenuAction* action = FindMenuAction(selector);
    if (action == nullptr) return;
    // Opened after the early returns, so an unknown selector starts no frame; it closes when the
    // function ends, after the dispatcher has returned.
    UiCommandBracket bracket;
    const MenuBarCalls& calls = menuBarCalls();
    // There is no default case: a new dispatcher needs its own case, or its commands do nothing.
    switch (action->dispatcher) {
        case MenuBarDispatcher::File: calls.FileMenuCommand(action->command); break;
        case MenuBarDispatcher::Run: calls.RunMenuCommand(action->command); break;
        case MenuBarDispatcher::View: calls.ViewMenuCommand(action->command); break;
        case MenuBarDispatcher::Help: calls.HelpMenuCommand(action->command); break;
    }
}

std::string MenuItemSelector(const std::string& menu, int index) {
    const std::string command = TkCall({menu, "entrycget", std::to_string(index), "-command"}).value_or("");
    // In "run menuFileSave:" the last space is at 3, so the answer starts at 4: "menuFileSave:". A
    // bare selector has no space and is answered whole. This holds only while selectors contain no
    // spaces.
    const size_t space = command.rfind(' ');
    return space == std::string::npos ? command : command.substr(space + 1);
}

int MenuItemCount(const std::string& menu) {
    const std::string last = TkCall({menu, "index", "end"}).value_or("none");
    // Tk answers the last index, so "7" means 8 items. An empty menu may answer "none" or an empty
    // string, and a failed call counts as "none"; each gives 0.
    return last == "none" || last.empty() ? 0 : std::stoi(last) + 1;
}

void BindMenuItems(const std::string& menu, std::string_view actionCommand, std::string_view validateCommand) {
    // Tk adds no arguments to a post command, so the menu's path is written into it to tell the
    // handler which menu opens.
    TkCall({menu, "configure", "-postcommand", std::string(validateCommand) + " " + menu});
    for (int index = 0, count = MenuItemCount(menu); index < count; ++index) {
        const std::string item = std::to_string(index);
        const std::string type = TkCall({menu, "type", item}).value_or("");
        if (type == "cascade") {
            BindMenuItems(TkCall({menu, "entrycget", item, "-menu"}).value_or(""), actionCommand, validateCommand);
        } else if (type == "command" || type == "checkbutton") {
            // Taking only the last word of the old command lets a menu be bound again: the new
            // prefix replaces the earlier one and does not pile up.
            TkCall({menu, "entryconfigure", item, "-command",
                    std::string(actionCommand) + " " + MenuItemSelector(menu, index)});
        }
    }
}

void ValidateMenu(const std::string& menu) {
    UiCommandBracket bracket;
    for (int index = 0, count = MenuItemCount(menu); index < count; ++index) ValidateItem(menu, index);
}
