/*
 * Translates X11 keysyms to virtual keys and answers which keys are held. Key changes enter
 * KeyMapState through SetKeysymDown or SetVirtualKeyDown: ordinary keys land in a bitmap by
 * virtual key, modifier keysyms in a separate word that is translated only when read. The free
 * functions at the end ask whichever source SetKeyStateSource installed, so the rest of the
 * program need not know where the state comes from. All shared state is atomic, which lets one
 * thread record keys while others poll them.
 */
#include "platform/key_state.h"

#include <algorithm>

namespace {

// One row of the translation table. Several keysyms may share a virtual key, as '1' and '!' do,
// but a keysym should appear once, since the search stops at the first match.
struct KeysymKey {
    uint32_t keysym;
    int32_t virtualKey;
};

// X11 keysym values (X11/keysymdef.h) and their virtual keys, sorted by
// keysym. Letters are added by range in VirtualKeyFromKeysym.
constexpr KeysymKey kKeysymTable[] = {
    {0x0020, kKeySpace},        // space
    {0x0021, kKey1},            // exclam
    {0x0022, kKeyQuote},        // quotedbl
    {0x0023, kKey3},            // numbersign
    {0x0024, kKey4},            // dollar
    {0x0025, kKey5},            // percent
    {0x0026, kKey7},            // ampersand
    {0x0027, kKeyQuote},        // apostrophe
    {0x0028, kKey9},            // parenleft
    {0x0029, kKey0},            // parenright
    {0x002a, kKey8},            // asterisk
    {0x002b, kKeyEqual},        // plus
    {0x002c, kKeyComma},        // comma
    {0x002d, kKeyMinus},        // minus
    {0x002e, kKeyPeriod},       // period
    {0x002f, kKeySlash},        // slash
    {0x0030, kKey0},
    {0x0031, kKey1},
    {0x0032, kKey2},
    {0x0033, kKey3},
    {0x0034, kKey4},
    {0x0035, kKey5},
    {0x0036, kKey6},
    {0x0037, kKey7},
    {0x0038, kKey8},
    {0x0039, kKey9},
    {0x003a, kKeySemicolon},    // colon
    {0x003b, kKeySemicolon},    // semicolon
    {0x003c, kKeyComma},        // less
    {0x003d, kKeyEqual},        // equal
    {0x003e, kKeyPeriod},       // greater
    {0x003f, kKeySlash},        // question
    {0x0040, kKey2},            // at
    {0x005b, kKeyLeftBracket},  // bracketleft
    {0x005c, kKeyBackslash},    // backslash
    {0x005d, kKeyRightBracket}, // bracketright
    {0x005e, kKey6},            // asciicircum
    {0x005f, kKeyMinus},        // underscore
    {0x0060, kKeyGrave},        // grave
    {0x007b, kKeyLeftBracket},  // braceleft
    {0x007c, kKeyBackslash},    // bar
    {0x007d, kKeyRightBracket}, // braceright
    {0x007e, kKeyGrave},        // asciitilde
    {0xfe20, kKeyTab},          // ISO_Left_Tab (Shift-Tab)
    {0xff08, kKeyDelete},       // BackSpace
    {0xff09, kKeyTab},          // Tab
    {0xff0d, kKeyReturn},       // Return
    {0xff1b, kKeyEscape},       // Escape
    {0xff50, kKeyHome},         // Home
    {0xff51, kKeyLeftArrow},    // Left
    {0xff52, kKeyUpArrow},      // Up
    {0xff53, kKeyRightArrow},   // Right
    {0xff54, kKeyDownArrow},    // Down
    {0xff55, kKeyPageUp},       // Prior
    {0xff56, kKeyPageDown},     // Next
    {0xff57, kKeyEnd},          // End
    {0xff63, kKeyHelp},         // Insert
    {0xff6a, kKeyHelp},         // Help
    {0xff7f, kKeyPadClear},     // Num_Lock
    {0xff8d, kKeyPadEnter},     // KP_Enter
    {0xff95, kKeyHome},         // KP_Home
    {0xff96, kKeyLeftArrow},    // KP_Left
    {0xff97, kKeyUpArrow},      // KP_Up
    {0xff98, kKeyRightArrow},   // KP_Right
    {0xff99, kKeyDownArrow},    // KP_Down
    {0xff9a, kKeyPageUp},       // KP_Prior
    {0xff9b, kKeyPageDown},     // KP_Next
    {0xff9c, kKeyEnd},          // KP_End
    {0xff9d, kKeyPad5},         // KP_Begin
    {0xff9e, kKeyHelp},         // KP_Insert
    {0xff9f, kKeyForwardDelete},// KP_Delete
    {0xffaa, kKeyPadMultiply},  // KP_Multiply
    {0xffab, kKeyPadPlus},      // KP_Add
    {0xffad, kKeyPadMinus},     // KP_Subtract
    {0xffae, kKeyPadDecimal},   // KP_Decimal
    {0xffaf, kKeyPadDivide},    // KP_Divide
    {0xffb0, kKeyPad0},
    {0xffb1, kKeyPad1},
    {0xffb2, kKeyPad2},
    {0xffb3, kKeyPad3},
    {0xffb4, kKeyPad4},
    {0xffb5, kKeyPad5},
    {0xffb6, kKeyPad6},
    {0xffb7, kKeyPad7},
    {0xffb8, kKeyPad8},
    {0xffb9, kKeyPad9},
    {0xffbd, kKeyPadEquals},    // KP_Equal
    {0xffbe, kKeyF1},
    {0xffbf, kKeyF2},
    {0xffc0, kKeyF3},
    {0xffc1, kKeyF4},
    {0xffc2, kKeyF5},
    {0xffc3, kKeyF6},
    {0xffc4, kKeyF7},
    {0xffc5, kKeyF8},
    {0xffc6, kKeyF9},
    {0xffc7, kKeyF10},
    {0xffc8, kKeyF11},
    {0xffc9, kKeyF12},
    {0xffca, kKeyF13},
    {0xffcb, kKeyF14},
    {0xffcc, kKeyF15},
    {0xffcd, kKeyF16},
    {0xffce, kKeyF17},
    {0xffcf, kKeyF18},
    {0xffd0, kKeyF19},
    {0xffd1, kKeyF20},
    {0xffe1, kKeyShift},        // Shift_L
    {0xffe2, kKeyShift},        // Shift_R
    {0xffe3, kKeyCommand},      // Control_L
    {0xffe4, kKeyCommand},      // Control_R
    {0xffe5, kKeyCapsLock},     // Caps_Lock
    {0xffe7, kKeyOption},       // Meta_L
    {0xffe8, kKeyOption},       // Meta_R
    {0xffe9, kKeyOption},       // Alt_L
    {0xffea, kKeyOption},       // Alt_R
    {0xffeb, kKeyCommand},      // Super_L
    {0xffec, kKeyCommand},      // Super_R
    {0xffff, kKeyForwardDelete},// Delete
};

// VirtualKeyFromKeysym searches by halves, which works only on sorted rows; a row added out of
// order stops the build here instead of making lookups miss.
static_assert(std::ranges::is_sorted(kKeysymTable, {}, &KeysymKey::keysym));

// The virtual keys of the letters A to Z.
constexpr int32_t kLetterKeys[26] = {
    kKeyA, kKeyB, kKeyC, kKeyD, kKeyE, kKeyF, kKeyG, kKeyH, kKeyI, kKeyJ, kKeyK, kKeyL, kKeyM,
    kKeyN, kKeyO, kKeyP, kKeyQ, kKeyR, kKeyS, kKeyT, kKeyU, kKeyV, kKeyW, kKeyX, kKeyY, kKeyZ,
};

// Atomic so that the source can be exchanged while other threads ask for keys. Readers load it
// once per question and test that copy, so a change to null between test and call cannot hurt
// them.
std::atomic<const KeyStateSource*> keyStateSource{nullptr};

// The modifier keysyms, Shift_L (0xffe1) to Super_R (0xffec), each kept on
// its own bit.
constexpr uint32_t kFirstModifierKeysym = 0xffe1;
// The range spans twelve keysyms, bits 0 to 11, and so fits the 16-bit word. It also takes in
// Caps_Lock (0xffe5), which is therefore kept here and not in the bitmap.
constexpr uint32_t kLastModifierKeysym = 0xffec;

bool IsModifierKeysym(uint32_t keysym) { return keysym >= kFirstModifierKeysym && keysym <= kLastModifierKeysym; }

// The keysym must lie in the modifier range, or the shift count is wrong. Alt_L, 0xffe9, gives bit
// 8, the value 0x100.
uint16_t ModifierKeysymBit(uint32_t keysym) { return static_cast<uint16_t>(1u << (keysym - kFirstModifierKeysym)); }

// Guards the bitmap index; it also turns away the -1 that stands for a keysym without a virtual
// key.
bool IsValidVirtualKey(int32_t virtualKey) { return virtualKey >= 0 && virtualKey < kVirtualKeyCount; }

}  // namespace

int32_t VirtualKeyFromKeysym(uint32_t keysym)
{
    // Letter keysyms equal their ASCII codes, so the offset from 'A' or 'a' picks the key, and the
    // table needs no letter rows.
    if (keysym >= 'A' && keysym <= 'Z') return kLetterKeys[keysym - 'A'];
    if (keysym >= 'a' && keysym <= 'z') return kLetterKeys[keysym - 'a'];
    // The search gives the first row not below the keysym, which need not be a match: 0x00e9 lands
    // on the row 0xfe20, and the comparison below turns that into -1.
    const auto found = std::ranges::lower_bound(kKeysymTable, keysym, {}, &KeysymKey::keysym);
    if (found == std::end(kKeysymTable) || found->keysym != keysym) return -1;
    return found->virtualKey;
}

// A key counts as down if either store says so. With both Shifts held and Shift_L released, the
// bit of Shift_R still matches kKeyShift, so Shift stays down.
bool KeyMapState::IsVirtualKeyDown(int32_t virtualKey) const
{
    if (!IsValidVirtualKey(virtualKey)) return false;
    // Return, code 36, is bit 4 of byte 4.
    if ((bytes_[virtualKey / 8].load(std::memory_order_relaxed) >> (virtualKey % 8)) & 1) return true;
    const uint16_t heldModifiers = modifierKeysyms_.load(std::memory_order_relaxed);
    for (uint32_t keysym = kFirstModifierKeysym; keysym <= kLastModifierKeysym; ++keysym) {
        if ((heldModifiers & ModifierKeysymBit(keysym)) && VirtualKeyFromKeysym(keysym) == virtualKey) return true;
    }
    return false;
}

bool KeyMapState::IsFrontProcess() const { return front_.load(std::memory_order_relaxed); }

void KeyMapState::SetVirtualKeyDown(int32_t virtualKey, bool down)
{
    if (!IsValidVirtualKey(virtualKey)) return;
    // Eight keys share a byte, so the change is one atomic OR or AND; a separate load and store
    // could lose a neighbouring key's change made at the same moment.
    const auto bit = static_cast<uint8_t>(1u << (virtualKey % 8));
    if (down) {
        bytes_[virtualKey / 8].fetch_or(bit, std::memory_order_relaxed);
    } else {
        bytes_[virtualKey / 8].fetch_and(static_cast<uint8_t>(~bit), std::memory_order_relaxed);
    }
}

void KeyMapState::SetKeysymDown(uint32_t keysym, bool down)
{
    if (!IsModifierKeysym(keysym)) {
        // Press and release may carry different keysyms when Shift changes in between, such as '1'
        // down and '!' up. Both translate to the same virtual key, so the release still clears the
        // right bit.
        SetVirtualKeyDown(VirtualKeyFromKeysym(keysym), down);
    } else if (down) {
        modifierKeysyms_.fetch_or(ModifierKeysymBit(keysym), std::memory_order_relaxed);
    } else {
        modifierKeysyms_.fetch_and(static_cast<uint16_t>(~ModifierKeysymBit(keysym)), std::memory_order_relaxed);
    }
}

// Clears both stores, since a modifier left in its own word would still read as down. The front
// flag is not touched; SetFrontProcess sets it separately.
void KeyMapState::ReleaseAllKeys()
{
    for (auto& byte : bytes_) byte.store(0, std::memory_order_relaxed);
    modifierKeysyms_.store(0, std::memory_order_relaxed);
}

void KeyMapState::SetFrontProcess(bool front) { front_.store(front, std::memory_order_relaxed); }

void SetKeyStateSource(const KeyStateSource* source) { keyStateSource.store(source); }

bool IsKeyDown(int32_t virtualKey)
{
    const KeyStateSource* source = keyStateSource.load();
    if (!source) return false;
    // The keysym table gives Command for both Control keys and never code 59, so a question about
    // Control has to be asked as Command to find them.
    return source->IsVirtualKeyDown(virtualKey == kKeyControl ? kKeyCommand : virtualKey);
}

// Control has no bit of its own and shows as Command: Control with Shift gives 2 + 4 = 6.
int32_t GetModifierKeys()
{
    int32_t modifiers = 0;
    if (IsKeyDown(kKeyCommand)) modifiers |= kModifierCommand;
    if (IsKeyDown(kKeyShift)) modifiers |= kModifierShift;
    if (IsKeyDown(kKeyOption)) modifiers |= kModifierOption;
    return modifiers;
}

bool IsProgramInFront()
{
    const KeyStateSource* source = keyStateSource.load();
    return source != nullptr && source->IsFrontProcess();
}

bool IsUserAbortRequested()
{
    // Tested first, so that keys pressed for another program do not stop work here.
    if (!IsProgramInFront()) return false;
    // Nothing is consumed: the answer stays true for as long as the keys are held. Control with
    // '.' works as well, because it reads as Command.
    return IsKeyDown(kKeyEscape) || (IsKeyDown(kKeyCommand) && IsKeyDown(kKeyPeriod));
}
