/*
 * Matches a key combination against the program's own table first, then against the RipScripts,
 * and can start or stop the one found. The pressed key is folded to capitals before either
 * comparison.
 */
#include "scripteditor/ripscript_shortcuts.h"

#include <algorithm>
#include <array>

#include "scripting/ripscript_list.h"
#include "scripting/ripscript_runs.h"

namespace {

struct ReservedShortcut {
    int32_t modifiers;
    int32_t key;
};

constexpr int32_t kCommand = 2;
constexpr int32_t kShift = 4;
constexpr int32_t kTabKey = 5029;

// Command+Shift+Z is Redo: the menus' key equivalents take it before any
// RipScript is asked.
constexpr std::array<ReservedShortcut, 20> kReservedShortcuts{{
    {0, 'L'},       {0, 'U'},
    {kCommand, '1'}, {kCommand, 'A'}, {kCommand, 'C'}, {kCommand, 'G'}, {kCommand, 'K'},
    {kCommand, 'N'}, {kCommand, 'O'}, {kCommand, 'R'}, {kCommand, 'S'}, {kCommand, 'V'},
    {kCommand, 'W'}, {kCommand, 'X'}, {kCommand, 'Y'}, {kCommand, 'Z'}, {kCommand, kTabKey},
    {kCommand | kShift, 'A'}, {kCommand | kShift, 'G'}, {kCommand | kShift, 'Z'},
}};

constexpr int32_t kF1Key = 112;
constexpr int32_t kF12Key = 123;

// Letters come upper-cased from the parser and the view, and 112-123 are
// F1-F12 there: those codes are never folded into 'P'-'Z'.
int32_t FoldKey(int32_t key) {
    // Codes 112 to 122 are also 'p' to 'z', so they stay as they are, while 'c' (99) becomes 'C'
    // (67).
    const bool functionKey = key >= kF1Key && key <= kF12Key;
    return key >= 'a' && key <= 'z' && !functionKey ? key - 'a' + 'A' : key;
}

}  // namespace

bool IsReservedShortcut(int32_t key, int32_t modifiers) {
    key = FoldKey(key);
    return std::any_of(kReservedShortcuts.begin(), kReservedShortcuts.end(), [&](const ReservedShortcut& row) {
        // Modifiers must match exactly: Command+C (2) is reserved, Command+Option+C (3) is not.
        return row.modifiers == modifiers && row.key == key;
    });
}

int32_t FindRipScriptByShortcut(int32_t key, int32_t modifiers, bool run) {
    // Key 0 would otherwise match a record whose stored key is 0.
    if (key == 0) return 0;
    key = FoldKey(key);
    if (IsReservedShortcut(key, modifiers)) return run ? 0 : -1;
    for (const auto& record : RipScriptList()) {
        // The stored key is not folded, so a record holding a small letter such as 'c' would not
        // be found.
        if (record->shortcut.key != key || record->shortcut.modifiers != modifiers) continue;
        const int32_t id = static_cast<int32_t>(record->id);
        if (run) {
            if (record->state != RipScriptRunState::Idle) {
                StopRipScript(id);
            } else {
                StartRipScript(id, true);
            }
        }
        // Returns at once with the id taken beforehand, so neither the record nor the list is
        // touched after the start or stop.
        return id;
    }
    return 0;
}
