/*
 * Looks up key presses in one table of combinations and runs the command of the matching row, and
 * builds the label that menus show for a command. RunMenuKeyEquivalent goes from the key event to
 * a table row, asks MenuItemState whether the command may run, and hands it to DispatchCommand,
 * which picks the File, Edit, View or Help entry point. MenuKeyEquivalentText searches the same
 * table by command, so a changed row changes both the key and its label.
 */
#include "interaction/menu_key_equivalents.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "interaction/menu_commands.h"
#include "platform/key_state.h"

namespace {

constexpr int32_t kCommandKey = kModifierCommand;
constexpr int32_t kCommandShift = kModifierCommand | kModifierShift;
constexpr int32_t kCommandOption = kModifierCommand | kModifierOption;
constexpr int32_t kModifierBits = kModifierCommand | kModifierShift | kModifierOption;

// The letter keys, 'A' to 'Z'.
constexpr std::array<int32_t, 26> kLetterKeys = {
    kKeyA, kKeyB, kKeyC, kKeyD, kKeyE, kKeyF, kKeyG, kKeyH, kKeyI, kKeyJ, kKeyK, kKeyL, kKeyM,
    kKeyN, kKeyO, kKeyP, kKeyQ, kKeyR, kKeyS, kKeyT, kKeyU, kKeyV, kKeyW, kKeyX, kKeyY, kKeyZ};

char LetterOfKey(int32_t virtualKey)
{
    // The place in kLetterKeys gives the letter, so the key codes need not be consecutive: kKeyC
    // stands at place 2 and 'A' + 2 is 'C'.
    const auto* found = std::find(kLetterKeys.begin(), kLetterKeys.end(), virtualKey);
    return found != kLetterKeys.end() ? static_cast<char>('A' + (found - kLetterKeys.begin())) : '?';
}

// Runs the command through the dispatcher of its row.
void DispatchCommand(int32_t command)
{
    const MenuCommandRow* row = FindMenuCommand(command);
    if (row == nullptr) return;
    switch (row->dispatcher) {
    case MenuDispatcher::File: FileMenuCommand(command); break;
    case MenuDispatcher::Edit: RunMenuCommand(command); break;
    case MenuDispatcher::View: ViewMenuCommand(command); break;
    case MenuDispatcher::Help: HelpMenuCommand(command); break;
    default: break;
    }
}

}  // namespace

// Control plays Command throughout the program; the combinations that the
// RipScript editor keeps for itself are the same ones.
const MenuKeyEquivalent kMenuKeyEquivalents[16] = {
    {kKeyA, kCommandKey, kCommandSelectAll},
    {kKeyA, kCommandShift, kCommandSelectAllNotes},
    {kKeyA, kCommandOption, kCommandSelectAllPercussion},
    {kKeyC, kCommandKey, kCommandCopy},
    {kKeyX, kCommandKey, kCommandCut},
    {kKeyV, kCommandKey, kCommandPaste},
    {kKeyZ, kCommandKey, kCommandUndo},
    {kKeyY, kCommandKey, kCommandRedo},
    {kKeyZ, kCommandShift, kCommandRedo},
    {kKeyG, kCommandKey, kCommandGroup},
    {kKeyG, kCommandShift, kCommandUngroup},
    {kKeyK, kCommandKey, kCommandStopRippers},
    {kKeyN, kCommandKey, kCommandNewRip},
    {kKeyO, kCommandKey, kCommandAddRip},
    {kKeyR, kCommandKey, kCommandRepeat},
    {kKeyS, kCommandKey, kCommandSave},
};

bool RunMenuKeyEquivalent(int32_t keyEvent, int32_t modifiers)
{
    // The key code sits in bits 8 to 15 of the event: 0x1234 gives 0x12.
    const int32_t virtualKey = (keyEvent >> 8) & 0xff;
    // Other modifier bits are dropped so that they cannot spoil the match. The three kept must
    // match exactly: Control+Shift+C finds no row.
    const int32_t held = modifiers & kModifierBits;
    const auto* found = std::find_if(std::begin(kMenuKeyEquivalents), std::end(kMenuKeyEquivalents),
                                     [virtualKey, held](const MenuKeyEquivalent& equivalent) {
                                         return equivalent.virtualKey == virtualKey && equivalent.modifiers == held;
                                     });
    if (found == std::end(kMenuKeyEquivalents)) return false;
    // Both check mark states count as enabled.
    if (MenuItemState(found->command) != kMenuItemStateDisabled) DispatchCommand(found->command);
    return true;
}

std::string MenuKeyEquivalentText(int32_t command)
{
    // The first matching row wins, so kCommandRedo, which has two rows, is labelled Ctrl+Y.
    const auto* found =
        std::find_if(std::begin(kMenuKeyEquivalents), std::end(kMenuKeyEquivalents),
                     [command](const MenuKeyEquivalent& equivalent) { return equivalent.command == command; });
    if (found == std::end(kMenuKeyEquivalents)) return {};
    // Needs no test, because every row of the table holds kModifierCommand.
    std::string text = "Ctrl+";
    if ((found->modifiers & kModifierShift) != 0) text += "Shift+";
    if ((found->modifiers & kModifierOption) != 0) text += "Alt+";
    text += LetterOfKey(found->virtualKey);
    return text;
}
