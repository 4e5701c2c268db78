#include "scripting/script_window_keys.h"

#include <algorithm>

ViewKeyQueue QueuedViewKeys;

namespace {

// The modifier bits the key rules speak of, as laid out for the view's key
// codes: Command is the command key and Option the alternative key. Tk on
// X11 reports Control as 0x04 and Alt as Mod1 (0x08), and Mod2 (0x10) is
// Num Lock there, so the state is translated before the rules apply.
constexpr uint32_t kShift = 0x01;
constexpr uint32_t kLock = 0x02;
constexpr uint32_t kCommand = 0x08;
constexpr uint32_t kOption = 0x10;
constexpr uint32_t kButton1 = 0x100;

constexpr uint32_t kX11Control = 0x04;
constexpr uint32_t kX11Alt = 0x08;

constexpr uint32_t kKeysymLeftShift = 0xFFE1;
constexpr uint32_t kKeysymEscape = 0xFF1B;
constexpr uint32_t kKeysymSpace = 0x20;

constexpr std::array<std::string_view, 8> kStateDecidesSpace{
    "TCombobox", "TEntry", "Text", "TSpinbox", "TMenubutton", "Listbox", "TRadiobutton", "TCheckbutton"};

uint32_t ViewModifiers(uint32_t x11State) {
    return (x11State & (kShift | kLock | kButton1)) | ((x11State & kX11Control) ? kCommand : 0) |
           ((x11State & kX11Alt) ? kOption : 0);
}

// The lower-case letter of a keysym, or 0 for any other key.
uint32_t Letter(uint32_t keysym) {
    if (keysym >= 'a' && keysym <= 'z') return keysym;
    if (keysym >= 'A' && keysym <= 'Z') return keysym + ('a' - 'A');
    return 0;
}

}  // namespace

void QueueViewKey(int32_t code) {
    if (code == 0 || QueuedViewKeys.count >= static_cast<int32_t>(QueuedViewKeys.codes.size())) return;
    QueuedViewKeys.codes[static_cast<size_t>(QueuedViewKeys.count++)] = code;
}

bool SpaceDependsOnWidgetState(std::string_view widgetClass) {
    return std::find(kStateDecidesSpace.begin(), kStateDecidesSpace.end(), widgetClass) != kStateDecidesSpace.end();
}

bool SpaceReachesView(std::string_view widgetClass, std::string_view widgetState) {
    if (widgetClass == "Treeview") return false;
    if (!SpaceDependsOnWidgetState(widgetClass)) return true;
    return widgetState == "readonly" || widgetState == "disabled";
}

int32_t ViewKeyForScriptWindowKey(uint32_t keysym, uint32_t state, bool spaceAllowed) {
    const uint32_t modifiers = ViewModifiers(state);
    const uint32_t letter = Letter(keysym);
    if ((modifiers & (kShift | kCommand)) == kCommand) {
        return letter != 0 ? static_cast<int32_t>(letter - 96) : 0;
    }
    if ((modifiers & kShift) != 0 && keysym != kKeysymLeftShift) {
        return letter != 0 ? static_cast<int32_t>(letter + 160) : 0;
    }
    if ((modifiers & (kShift | kCommand | kOption)) != 0 && (modifiers & kButton1) == 0) return 0;
    if (keysym == kKeysymEscape) return 27;
    if (keysym == kKeysymSpace && spaceAllowed && (modifiers & (kShift | kCommand | kOption)) == 0) return 32;
    return 0;
}
