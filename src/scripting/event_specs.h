#pragma once
// Event specifications of script bindings, written the Tk way
// ("<Control-KeyPress-a>", "<Double-Button-1>", "<Timer-500>") or as one
// character, and the name tables they are read with.
//
// Names are found only as whole words: the characters around a name are
// neither letters, digits nor "_" (so "KP_1" is one name and never the key
// "1"). Each found name is cut out of the text, so later searches do not
// see it again.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Event type codes beside the button and key codes of ripscript_list.h.
inline constexpr int32_t kBindAll = 1;
inline constexpr int32_t kBindMotion = 23;
inline constexpr int32_t kBindTimer = 30;
inline constexpr int32_t kBindControlEnded = 31;
inline constexpr int32_t kBindUndo = 33;

// Modifier bits of bindings and of the view's key and pointer events.
inline constexpr int32_t kBindOptionBit = 1;
inline constexpr int32_t kBindCommandBit = 2;
inline constexpr int32_t kBindShiftBit = 4;

struct NamedCode {
    std::string_view name;
    int32_t code = 0;
};

// The tables in search order. Type and modifier names follow their longer
// forms ("ButtonPress" before "Button"), so a search finds the longest name.
std::span<const NamedCode> ScriptBindingTypeTable();
std::span<const NamedCode> ScriptModifierTable();
std::span<const NamedCode> ScriptButtonTable();
// One name per keysym code, in ascending code order.
std::span<const NamedCode> ScriptKeysymTable();

// The keysym's name, empty for a code the table does not hold.
std::string_view KeysymName(int32_t code);
// The code of a keysym name (compared exactly), 0 for none.
int32_t KeysymCode(std::string_view name);
// The first name of an event type ("ButtonPress" for 3), empty for none.
std::string_view BindingTypeName(int32_t type);

// A parsed specification. type 0: not recognised. For a Timer, modifiers
// holds the view clock's time when it was parsed.
struct EventSpec {
    int32_t type = 0;
    int32_t modifiers = 0;
    int32_t detail = 0;      // button, keysym or Timer interval; 0 any
    int32_t clickCount = 0;  // extra clicks: 1 Double, 2 Triple, 3 Quadruple
};

EventSpec ParseEventSpec(std::string text);

// Whether the character can be part of a word: a letter, a digit, "_", or
// anything beyond ASCII.
constexpr bool IsWordCharacter(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'_' || c > 0x7f;
}

// Finds the ASCII name in the text as a whole word (without regard to case
// when asked) and cuts it out; false when it is not there.
template <class Char>
bool CutWholeWord(std::basic_string<Char>& text, std::string_view name, bool ignoreCase) {
    const auto fold = [ignoreCase](char32_t c) {
        return ignoreCase && c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c;
    };
    if (name.empty() || name.size() > text.size()) return false;
    for (size_t at = 0; at + name.size() <= text.size(); ++at) {
        if (at > 0 && IsWordCharacter(static_cast<char32_t>(text[at - 1]))) continue;
        const size_t end = at + name.size();
        if (end < text.size() && IsWordCharacter(static_cast<char32_t>(text[end]))) continue;
        bool same = true;
        for (size_t i = 0; same && i < name.size(); ++i) {
            same = fold(static_cast<char32_t>(text[at + i])) == fold(static_cast<unsigned char>(name[i]));
        }
        if (!same) continue;
        text.erase(at, name.size());
        return true;
    }
    return false;
}
