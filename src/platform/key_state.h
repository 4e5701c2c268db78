// Key codes and the state of the keyboard.
//
// Throughout the program a key is named by its virtual key code, the key
// vocabulary of the desktop platform the program was first written for
// (letters and digits by their place on a US keyboard, 36 Return, 53 Escape,
// 55 Command...). On Linux the codes come from X11 keysyms through
// VirtualKeyFromKeysym, both for key events and for the key state.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

enum VirtualKey : int32_t {
    kKeyA = 0, kKeyS = 1, kKeyD = 2, kKeyF = 3, kKeyH = 4, kKeyG = 5, kKeyZ = 6, kKeyX = 7,
    kKeyC = 8, kKeyV = 9, kKeyB = 11, kKeyQ = 12, kKeyW = 13, kKeyE = 14, kKeyR = 15,
    kKeyY = 16, kKeyT = 17, kKey1 = 18, kKey2 = 19, kKey3 = 20, kKey4 = 21, kKey6 = 22,
    kKey5 = 23, kKeyEqual = 24, kKey9 = 25, kKey7 = 26, kKeyMinus = 27, kKey8 = 28, kKey0 = 29,
    kKeyRightBracket = 30, kKeyO = 31, kKeyU = 32, kKeyLeftBracket = 33, kKeyI = 34, kKeyP = 35,
    kKeyReturn = 36, kKeyL = 37, kKeyJ = 38, kKeyQuote = 39, kKeyK = 40, kKeySemicolon = 41,
    kKeyBackslash = 42, kKeyComma = 43, kKeySlash = 44, kKeyN = 45, kKeyM = 46, kKeyPeriod = 47,
    kKeyTab = 48, kKeySpace = 49, kKeyGrave = 50, kKeyDelete = 51, kKeyEscape = 53,
    kKeyCommand = 55, kKeyShift = 56, kKeyCapsLock = 57, kKeyOption = 58, kKeyControl = 59,
    kKeyRightShift = 60, kKeyRightOption = 61, kKeyRightControl = 62, kKeyFunction = 63,
    kKeyF17 = 64, kKeyPadDecimal = 65, kKeyPadMultiply = 67, kKeyPadPlus = 69, kKeyPadClear = 71,
    kKeyPadDivide = 75, kKeyPadEnter = 76, kKeyPadMinus = 78, kKeyF18 = 79, kKeyF19 = 80,
    kKeyPadEquals = 81, kKeyPad0 = 82, kKeyPad1 = 83, kKeyPad2 = 84, kKeyPad3 = 85, kKeyPad4 = 86,
    kKeyPad5 = 87, kKeyPad6 = 88, kKeyPad7 = 89, kKeyF20 = 90, kKeyPad8 = 91, kKeyPad9 = 92,
    kKeyF5 = 96, kKeyF6 = 97, kKeyF7 = 98, kKeyF3 = 99, kKeyF8 = 100, kKeyF9 = 101, kKeyF11 = 103,
    kKeyF13 = 105, kKeyF16 = 106, kKeyF14 = 107, kKeyF10 = 109, kKeyF12 = 111, kKeyF15 = 113,
    kKeyHelp = 114, kKeyHome = 115, kKeyPageUp = 116, kKeyForwardDelete = 117, kKeyF4 = 118,
    kKeyEnd = 119, kKeyF2 = 120, kKeyPageDown = 121, kKeyF1 = 122, kKeyLeftArrow = 123,
    kKeyRightArrow = 124, kKeyDownArrow = 125, kKeyUpArrow = 126,
};

// Codes 0..kVirtualKeyCount - 1 exist.
inline constexpr int32_t kVirtualKeyCount = 128;

// The virtual key of an X11 keysym, -1 for a keysym without one. Letters of
// either case give the letter's key; the shifted symbols of the digit and
// punctuation keys of a US keyboard give their key. Both Control keys and the
// Super keys give Command, both Alt and Meta keys Option, both Shift keys
// Shift, so that either hand's modifier works; the Insert key is the Help key
// and the keypad's navigation keys are the navigation keys they are labelled
// with.
int32_t VirtualKeyFromKeysym(uint32_t keysym);

// A key event as the key handlers take it: the virtual key in bits 8-15 and
// the character in bits 0-7.
constexpr int32_t MakeKeyEvent(int32_t virtualKey, uint8_t character)
{
    return ((virtualKey & 0xff) << 8) | character;
}

// Where the key state comes from. Implementations answer from any thread.
class KeyStateSource {
public:
    virtual ~KeyStateSource() = default;
    // True while the key of this virtual code (0..127) is held down.
    virtual bool IsVirtualKeyDown(int32_t virtualKey) const = 0;
    // True while this program has the keyboard focus.
    virtual bool IsFrontProcess() const = 0;
};

// A key state kept from what it is told: key presses and releases (of key
// events, or of a poll of the X keymap) and focus changes. It holds one bit
// per virtual key, bit (code mod 8) of byte (code / 8), and one bit per
// modifier keysym (both Shifts, both Controls, both Alts, both Metas, both
// Supers), so that of two keys on one modifier, releasing one leaves the
// modifier down while the other is held. A press told twice (a key that
// repeats) is one press.
class KeyMapState : public KeyStateSource {
public:
    bool IsVirtualKeyDown(int32_t virtualKey) const override;
    bool IsFrontProcess() const override;

    void SetVirtualKeyDown(int32_t virtualKey, bool down);
    // The keysym's key goes down or up; nothing for a keysym without a
    // virtual key.
    void SetKeysymDown(uint32_t keysym, bool down);
    // Every key up, as after the focus went to another program.
    void ReleaseAllKeys();
    void SetFrontProcess(bool front);

private:
    std::array<std::atomic<uint8_t>, kVirtualKeyCount / 8> bytes_{};
    std::atomic<uint16_t> modifierKeysyms_{0};  // bit (keysym - Shift_L)
    std::atomic<bool> front_{false};
};

// Installs the source IsKeyDown and the helpers below read (not owned; it
// must outlive its use). Null, as at start, reads every key up and the
// program as not in front.
void SetKeyStateSource(const KeyStateSource* source);

// True while the key is held. The Control code 59 is read as the Command
// code 55, so Control and Command are one modifier to the program.
bool IsKeyDown(int32_t virtualKey);

// Modifier bits of the key state.
inline constexpr int32_t kModifierOption = 1;
inline constexpr int32_t kModifierCommand = 2;
inline constexpr int32_t kModifierShift = 4;
int32_t GetModifierKeys();

// True while the program has the keyboard focus (false without a source).
bool IsProgramInFront();

// True while the program is in front and Escape, or Command with '.', is
// held: long operations poll it to stop early.
bool IsUserAbortRequested();
