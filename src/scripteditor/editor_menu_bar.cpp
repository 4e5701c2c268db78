/*
 * Builds the script editor's menus in Tk from one static table and turns the selectors their items
 * carry into actions. A selector is looked up to give a code; running passes that code to the
 * command handlers, while validating asks ValidateEditorMenuItem about it and writes the answer
 * back into the Tk entry. The accelerator lookup walks the same table as the builder, so a key and
 * its menu item lead to the same selector.
 */
#include "scripteditor/editor_menu_bar.h"

#include <algorithm>
#include <array>
#include <vector>

#include "interaction/menu_commands.h"
#include "platform/text16.h"
#include "scripteditor/editor_commands.h"
#include "scripteditor/editor_documents.h"
#include "scripting/ripscript_list.h"
#include "shell/menu_bar.h"
#include "shell/modal_window.h"

namespace {

constexpr int32_t kCreditsCode = kCommandCredits;

struct EditorMenuAction {
    std::string_view selector;
    int32_t code;
};

// getSBEditorMenuAction: one table from action to code.
constexpr std::array<EditorMenuAction, 14> kEditorMenuActions{{
    {"menuEditUndo:", 1},
    {"menuEditRedo:", 2},
    {"cut:", 3},
    {"copy:", 4},
    {"paste:", 5},
    {"delete:", 6},
    {"selectAll:", 7},
    {"menuEditDescPopUp:", 8},
    {"menuEditRipScriptRef:", 9},
    {"menuEditRunStop:", 10},
    {"menuEditFind:", 11},
    {"menuEditFindNext:", 12},
    {"menuEditFindPrev:", 13},
    {"menuHelpCredits:", kCreditsCode},
}};

// Save has no entry in the action table, so its code is 0 and it has to be recognised by this
// selector.
constexpr std::string_view kSaveSelector = "menuFileSave:";

// One item of a menu (no title: a separator), its accelerator's key (0 for
// none) and whether it takes Shift too.
struct EditorMenuRow {
    const char* title;
    std::string_view selector;
    char key = 0;
    bool shift = false;
    bool check = false;
};

// The name is the last part of the submenu's Tk path, which may not start with an upper-case
// letter, so it is kept apart from the title. Under ".m" the Edit menu becomes ".m.edit".
struct EditorMenu {
    const char* title;
    const char* name;
    std::vector<EditorMenuRow> rows;
};

const EditorMenuRow kSeparator{nullptr, {}};

// The Delete item (code 6) runs nothing, so the menu has none: the Delete
// key deletes in the text.
const std::vector<EditorMenu>& Menus() {
    static const std::vector<EditorMenu> menus{
        {"File", "file", {{"Save", kSaveSelector, 'S'}}},
        {"Edit",
         "edit",
         {{"Undo", "menuEditUndo:", 'Z'},
          {"Redo", "menuEditRedo:", 'Z', true},
          kSeparator,
          {"Cut", "cut:", 'X'},
          {"Copy", "copy:", 'C'},
          {"Paste", "paste:", 'V'},
          {"Select All", "selectAll:", 'A'},
          kSeparator,
          {"Find", "menuEditFind:", 'F'},
          {"Find Next", "menuEditFindNext:", 'G'},
          {"Find Previous", "menuEditFindPrev:", 'G', true},
          kSeparator,
          {"Show Object Descriptions", "menuEditDescPopUp:", 'D', false, true},
          {"Run RipScript", "menuEditRunStop:", 'R'}}},
        {"Help", "help", {{"RipScript Reference", "menuEditRipScriptRef:"}, {"Credits", "menuHelpCredits:"}}},
    };
    return menus;
}

// The codes whose items have a title and state to refresh. Code 6 has no item, and 0 and the
// credits fall outside the range, so their entries are left alone.
bool IsValidatedCode(int32_t code) { return code >= 1 && code <= 13 && code != 6; }

// The Tcl variable that holds a check item's mark.
std::string CheckVariable(std::string_view selector) {
    // One element of a global Tcl array per selector, so check items cannot share a mark.
    // BuildEditorMenu and ValidateEditorMenuEntry must both take the name from here.
    return "::sonabelle_editor_menu_check(" + std::string(selector) + ")";
}

// Text for display only: Tk shows an accelerator but binds no key for it. Redo gives
// "Ctrl+Shift+Z".
std::string AcceleratorText(const EditorMenuRow& row) {
    if (row.key == 0) return {};
    return std::string("Ctrl+") + (row.shift ? "Shift+" : "") + row.key;
}

void BuildEditorMenu(const std::string& path, const EditorMenu& menu) {
    TkCall({"menu", path, "-tearoff", "0"});
    for (const EditorMenuRow& row : menu.rows) {
        if (row.title == nullptr) {
            TkCall({path, "add", "separator"});
            continue;
        }
        std::vector<std::string> words{path, "add", row.check ? "checkbutton" : "command",
                                       "-label", row.title, "-command", std::string(row.selector)};
        if (row.check) {
            words.insert(words.end(), {"-variable", CheckVariable(row.selector), "-onvalue", "1", "-offvalue", "0"});
        }
        if (const std::string keys = AcceleratorText(row); !keys.empty()) {
            words.insert(words.end(), {"-accelerator", keys});
        }
        TkCall(words);
    }
}

// The index counts separators too. They have neither label nor state, so they are left out by type
// before anything is configured; a failed type query takes the same way out.
void ValidateEditorMenuEntry(const std::string& menu, int index) {
    const std::string item = std::to_string(index);
    const std::string type = TkCall({menu, "type", item}).value_or("");
    if (type != "command" && type != "checkbutton") return;
    const std::string selector = MenuItemSelector(menu, index);
    const int32_t code = EditorMenuActionCode(selector);
    if (!IsValidatedCode(code)) return;
    EditorMenuState state = EditorMenuState::Enabled;
    const std::u16string title = ValidateEditorMenuItem(code, state);
    // An empty title means that the present label stays.
    if (!title.empty()) TkCall({menu, "entryconfigure", item, "-label", U16ToUtf8(title)});
    if (state == EditorMenuState::Checked || state == EditorMenuState::Unchecked) {
        TkCall({"set", CheckVariable(selector), state == EditorMenuState::Checked ? "1" : "0"});
    }
    // Written for every state but Disabled as well, so that an item disabled earlier becomes
    // usable again.
    TkCall({menu, "entryconfigure", item, "-state", state == EditorMenuState::Disabled ? "disabled" : "normal"});
}

}  // namespace

// No table entry has the code 0, so 0 can stand for an unknown selector.
int32_t EditorMenuActionCode(std::string_view selector) {
    const auto found = std::ranges::find(kEditorMenuActions, selector, &EditorMenuAction::selector);
    return found == kEditorMenuActions.end() ? 0 : found->code;
}

void BuildEditorMenuBar(const std::string& path) {
    TkCall({"menu", path, "-tearoff", "0"});
    for (const EditorMenu& menu : Menus()) {
        // Tk wants a cascade's menu to be a child of the menu that holds it, hence the path below
        // the bar's own.
        const std::string submenu = path + "." + menu.name;
        BuildEditorMenu(submenu, menu);
        TkCall({path, "add", "cascade", "-label", menu.title, "-menu", submenu});
    }
}

std::string_view EditorMenuAcceleratorSelector(int32_t character, bool shift) {
    for (const EditorMenu& menu : Menus()) {
        for (const EditorMenuRow& row : menu.rows) {
            // Shift has to match exactly: G alone finds Find Next, G with Shift finds Find
            // Previous, and S with Shift finds nothing. Keys are stored in upper case, so a
            // lower-case character never matches.
            if (row.key != 0 && row.key == character && row.shift == shift) return row.selector;
        }
    }
    return {};
}

void RunEditorMenuAction(std::string_view selector) {
    // Tested before the code lookup, which would give 0 and drop the action. Without a script
    // behind the shown document nothing is saved.
    if (selector == kSaveSelector) {
        if (const SBRipScript* record = CurrentEditorScript()) SaveRipScriptEditorFiles(static_cast<int32_t>(record->id));
        return;
    }
    const int32_t code = EditorMenuActionCode(selector);
    if (code == kCreditsCode) {
        HelpMenuCommand(kCommandCredits);
    } else if (code != 0) {
        EditorMenuCommand(code);
    }
}

// Asks the editor afresh instead of reading the Tk entry, which may be out of date when a key runs
// the action. The title it returns is not needed.
bool EditorMenuActionEnabled(std::string_view selector) {
    const int32_t code = EditorMenuActionCode(selector);
    if (!IsValidatedCode(code)) return true;
    EditorMenuState state = EditorMenuState::Enabled;
    ValidateEditorMenuItem(code, state);
    return state != EditorMenuState::Disabled;
}

void ValidateEditorMenu(const std::string& menu) {
    // Stays open until the function returns, so all the items are validated within one bracket.
    UiCommandBracket bracket;
    for (int index = 0, count = MenuItemCount(menu); index < count; ++index) ValidateEditorMenuEntry(menu, index);
}
