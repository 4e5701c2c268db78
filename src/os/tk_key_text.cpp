#include "os/tk_key_text.h"

#include <xkbcommon/xkbcommon.h>

#include "platform/text16.h"

// Tk's private header: the record in which Tk hands key events to handlers.
#include <tkInt.h>

namespace {

// The character that the keysym names, as UTF-8 ("" for keys that name
// none: modifiers, function keys).
std::string KeysymText(unsigned long keysym) {
    char bytes[8] = {};
    const int size = xkb_keysym_to_utf8(static_cast<xkb_keysym_t>(keysym), bytes, sizeof bytes);
    return size > 1 ? std::string(bytes, static_cast<size_t>(size - 1)) : std::string();
}

}  // namespace

std::string TkKeyPressText(const XEvent& press, unsigned long* keysym) {
    const auto& tkEvent = reinterpret_cast<const TkKeyEvent&>(press);
    if (tkEvent.charValuePtr != nullptr && tkEvent.charValueLen > 0) {
        *keysym = tkEvent.keysym;
        return std::string(tkEvent.charValuePtr, static_cast<size_t>(tkEvent.charValueLen));
    }
    // Tk looked the key up without an input method (or not at all): its text
    // then holds Latin-1 characters only.
    XKeyEvent key = press.xkey;
    char ignored[8];
    KeySym found = NoSymbol;
    XLookupString(&key, ignored, sizeof ignored, &found, nullptr);
    *keysym = found;
    return KeysymText(found);
}

uint8_t KeyEventCharacter(unsigned long keysym, std::string_view typedText) {
    if (keysym >= 0x20 && keysym <= 0xff) return static_cast<uint8_t>(keysym);
    const std::u16string text = Utf8ToU16(typedText);
    return text.empty() ? 0 : static_cast<uint8_t>(text.front() & 0xff);
}
