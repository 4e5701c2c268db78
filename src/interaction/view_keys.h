// The key commands of the note view: one handler for the plain keys of the
// view's key-down handler and for the edit commands of the menus, the
// scripts' command queue and the instrument list. Main thread only.
#pragma once

#include <cstdint>

// ViewKeyCode: letters with Control are 1-26 (Ctrl+A = 1), with Control and
// Shift 257-282, with Control and Option 513-538; plain letters are their
// character codes; the arrows take +16 with Shift and +32 with Control.
inline constexpr int32_t kViewKeyDeleteToPercussion = -1;
inline constexpr int32_t kViewKeyBackspace = 8;
inline constexpr int32_t kViewKeyReturn = 13;
inline constexpr int32_t kViewKeyEscape = 27;
inline constexpr int32_t kViewKeySpace = 32;
inline constexpr int32_t kViewKeyDelete = 127;
inline constexpr int32_t kViewKeyDigit1 = 49;
inline constexpr int32_t kViewKeyDigit5 = 53;
inline constexpr int32_t kViewKeyDigit9 = 57;
inline constexpr int32_t kViewKeyJoin = 129;
inline constexpr int32_t kViewKeyAutoFitOff = 140;
inline constexpr int32_t kViewKeyLeft = 396;
inline constexpr int32_t kViewKeyRight = 397;
inline constexpr int32_t kViewKeyDown = 398;
inline constexpr int32_t kViewKeyUp = 399;
inline constexpr int32_t kViewKeyShiftStep = 16;
inline constexpr int32_t kViewKeyControlStep = 32;
inline constexpr int32_t kViewKeyReselectPrevious = 426;
inline constexpr int32_t kViewKeyStereoLeft = 2444;
inline constexpr int32_t kViewKeyStereoRight = 2445;
inline constexpr int32_t kViewKeySemitoneDown = 2446;
inline constexpr int32_t kViewKeySemitoneUp = 2447;
inline constexpr int32_t kViewKeyControlShiftBase = 256;
inline constexpr int32_t kViewKeyControlOptionBase = 512;

// The Control-letter code of an upper-case letter.
constexpr int32_t ControlKey(char letter) { return letter - 'A' + 1; }

// Runs a key command. fromKeyboard: the view's key-down handler, which
// passes only the plain keys; clear for a command, whose Control-letter
// codes the scripts' key bindings may take first. Always 0.
int32_t HandleViewKey(int32_t code, bool fromKeyboard);
