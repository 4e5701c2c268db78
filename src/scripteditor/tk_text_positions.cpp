/*
 * Converts between a line's bytes and UTF-16 units by walking the line from its start, so a
 * position lookup takes longer the further along it lies. Text and positions agree because all the
 * walks step by Utf8CharacterLength; a change to one must be made in the others.
 */
#include "scripteditor/tk_text_positions.h"

#include "scripteditor/editor_utf8.h"
#include "platform/text16.h"

namespace {

// Tk characters of the character that begins at the byte.
int TkUnitsAt(std::string_view bytes, int position) {
    const int length = Utf8CharacterLength(bytes, position);
    return length == 4 ? 2 : 1;
}

}  // namespace

std::u16string TkDisplayText(std::string_view bytes) {
    std::u16string shown;
    shown.reserve(bytes.size());
    for (int at = 0; at < static_cast<int>(bytes.size());) {
        const int length = Utf8CharacterLength(bytes, at);
        const uint32_t value = Utf8CharacterValue(bytes, at);
        if (value >= 0x10000) {
            // U+1F600 leaves 0xF600 after the subtraction: the top bits give 0xD83D, the low ten
            // 0xDE00.
            shown.push_back(static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10)));
            shown.push_back(static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF)));
        } else {
            // A byte that is not UTF-8 has its own value: its Latin-1 character.
            shown.push_back(static_cast<char16_t>(value));
        }
        at += length;
    }
    return shown;
}

int TkCharactersBefore(std::string_view lineBytes, int byteOffset) {
    int characters = 0;
    for (int at = 0; at < byteOffset && at < static_cast<int>(lineBytes.size());
         at += Utf8CharacterLength(lineBytes, at)) {
        characters += TkUnitsAt(lineBytes, at);
    }
    return characters;
}

int BytesBeforeTkCharacter(std::string_view lineBytes, int index) {
    int at = 0;
    int characters = 0;
    while (at < static_cast<int>(lineBytes.size())) {
        const int units = TkUnitsAt(lineBytes, at);
        // If the line starts with a four-byte character, index 1 stops here at byte 0, since 0 + 2
        // > 1, while index 2 goes on to byte 4.
        if (characters + units > index) break;
        characters += units;
        at += Utf8CharacterLength(lineBytes, at);
    }
    return at;
}

std::string Utf8FromTk(std::u16string_view text) { return U16ToUtf8(text); }
