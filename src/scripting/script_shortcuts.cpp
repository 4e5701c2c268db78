/*
 * Turns a shortcut text into one 64-bit value and such a value into menu text. Parsing works by
 * removal: modifier words and named keys are cut out of a copy of the text, and only what is left
 * is searched for a letter.
 */
#include "scripting/script_shortcuts.h"

#include <array>

#include "scripting/event_specs.h"

namespace {

constexpr int32_t kTabKey = 5029;
constexpr int32_t kF1Key = 112;
constexpr int32_t kF12Key = 123;

constexpr std::array<std::string_view, 6> kCommandWords{"control", "command", "cntrl", "ctrl", "ctl", "cmd"};
constexpr std::array<std::string_view, 2> kShiftWords{"shift", "shft"};
// Read so that they are not taken for the key's letter.
constexpr std::array<std::string_view, 2> kIgnoredWords{"option", "alt"};

// Cuts every word of the list from the text; true when one was there.
template <size_t N>
bool CutWords(std::u16string& text, const std::array<std::string_view, N>& words) {
    bool found = false;
    for (const std::string_view word : words) {
        while (CutWholeWord(text, word, true)) found = true;
    }
    return found;
}

// The named key of the text (cut out of it), 0 for none; searched as
// "tab", "f12" down to "f1", the last found winning.
int32_t CutNamedKey(std::u16string& text) {
    int32_t key = CutWholeWord(text, "tab", true) ? kTabKey : 0;
    // For "f2 f5" the loop meets f5 first, at code 116 (116 - 112 + 1 = 5), and f2 later, at 113,
    // so f2 wins.
    for (int32_t code = kF12Key; code >= kF1Key; --code) {
        const std::string name = "f" + std::to_string(code - kF1Key + 1);
        if (CutWholeWord(text, name, true)) key = code;
    }
    return key;
}

int32_t FirstLetter(std::u16string_view text) {
    for (const char16_t c : text) {
        if (c >= u'a' && c <= u'z') return c - (u'a' - u'A');
        if (c >= u'A' && c <= u'Z') return c;
    }
    return 0;
}

}  // namespace

uint64_t ParseScriptShortcut(std::u16string_view source) {
    std::u16string text(source);
    uint32_t modifiers = 0;
    // The words must go before the letter search, or the c of "cmd p" would be taken for the key.
    if (CutWords(text, kCommandWords)) modifiers |= kBindCommandBit;
    if (CutWords(text, kShiftWords)) modifiers |= kBindShiftBit;
    CutWords(text, kIgnoredWords);
    int32_t key = CutNamedKey(text);
    if (key == 0) key = FirstLetter(text);
    // Modifiers without a key make no shortcut.
    if (key == 0) return 0;
    // "cmd shift p" gives key 80, the capital P, and bits 2 | 4 = 6, so the value is 80 << 32 | 6.
    return static_cast<uint64_t>(key) << 32 | modifiers;
}

std::u16string FormatScriptShortcut(uint64_t shortcut, bool longForm) {
    const auto key = static_cast<uint32_t>(shortcut >> 32);
    if (key == 0) return {};
    const auto modifiers = static_cast<uint32_t>(shortcut);
    std::u16string text;
    if ((modifiers & kBindShiftBit) != 0) text += longForm ? u"Shift-" : u"\u21e7";
    if ((modifiers & kBindOptionBit) != 0) text += longForm ? u"Option-" : u"\u2325";
    if ((modifiers & kBindCommandBit) != 0) text += longForm ? u"Command-" : u"\u2318";
    if (key >= kF1Key && key <= kF12Key) {
        const std::string name = "F" + std::to_string(key - kF1Key + 1);
        text.append(name.begin(), name.end());
    } else if (key == kTabKey) {
        text += u"TAB";
    } else if (key <= 0xffff) {
        // A key above 0xffff adds no text and leaves the modifiers standing alone.
        text += static_cast<char16_t>(key);
    }
    return text;
}
