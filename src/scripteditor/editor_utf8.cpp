/*
 * Divides arbitrary bytes into characters and moves between their boundaries. WellFormedLength
 * judges one sequence, and the other character functions rest on it directly or through each
 * other. Positions are byte offsets, and a byte outside a well-formed sequence counts as a
 * one-byte character, so a walk forward advances until the end. The functions keep no state and
 * read the text afresh at each call.
 */
#include "scripteditor/editor_utf8.h"

namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed sequence at `position`, or 0 when the bytes
// there are not one (overlong forms, surrogates and values past U+10FFFF are
// not well formed).
int WellFormedLength(std::string_view text, int position) {
    // The caller must pass a position inside the text, because the lead byte is read before any
    // range check.
    const auto size = static_cast<int>(text.size());
    const auto at = [&](int offset) { return static_cast<unsigned char>(text[static_cast<size_t>(position + offset)]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) return 1;
    int length = 0;
    // The lead byte can narrow the range of the second byte, which is how overlong forms,
    // surrogates and values past U+10FFFF are rejected. For example, ED A0 80 would decode to the
    // surrogate U+D800, but A0 is above the 9F allowed after ED.
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) secondLow = 0xA0;
        if (lead == 0xED) secondHigh = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) secondLow = 0x90;
        if (lead == 0xF4) secondHigh = 0x8F;
    } else {
        return 0;
    }
    // This must precede the reads of the later bytes: a sequence cut off by the end of the text is
    // not well formed.
    if (position + length > size) return 0;
    if (at(1) < secondLow || at(1) > secondHigh) return 0;
    for (int offset = 2; offset < length; ++offset) {
        if (!IsContinuation(at(offset))) return 0;
    }
    return length;
}

}  // namespace

int Utf8CharacterLength(std::string_view text, int position) {
    if (position < 0 || position >= static_cast<int>(text.size())) return 0;
    const int length = WellFormedLength(text, position);
    // A malformed byte gets length 1, not 0, so a loop that adds the length cannot stall inside
    // the text.
    return length > 0 ? length : 1;
}

uint32_t Utf8CharacterValue(std::string_view text, int position) {
    const int length = Utf8CharacterLength(text, position);
    if (length == 0) return 0;
    const auto lead = static_cast<unsigned char>(text[static_cast<size_t>(position)]);
    if (length == 1) return lead;
    // Indexed by length, the mask keeps the payload bits of the lead byte. For E2 82 AC, E2 gives
    // 2, then 2 * 64 + 2 = 130, then 130 * 64 + 44 = 8364, which is U+20AC.
    static constexpr unsigned char kLeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
    uint32_t value = lead & kLeadMask[length];
    for (int offset = 1; offset < length; ++offset) {
        value = (value << 6) | (static_cast<unsigned char>(text[static_cast<size_t>(position + offset)]) & 0x3F);
    }
    return value;
}

int Utf8CharacterStart(std::string_view text, int position) {
    const auto size = static_cast<int>(text.size());
    if (position <= 0) return 0;
    if (position >= size) return size;
    // A byte that is not a continuation can't lie inside a well-formed sequence, so it begins a
    // character itself.
    if (!IsContinuation(static_cast<unsigned char>(text[static_cast<size_t>(position)]))) return position;
    // A continuation byte belongs to the well-formed sequence that begins at
    // most three bytes before it and reaches it, if there is one.
    for (int back = 1; back <= 3 && position - back >= 0; ++back) {
        const int start = position - back;
        const int length = WellFormedLength(text, start);
        // The sequence must reach past the distance walked back. In C3 A9 A9, the last byte finds
        // C3 two bytes back with length 2, which ends just before it, so that last byte stands
        // alone.
        if (length > back) return start;
        if (!IsContinuation(static_cast<unsigned char>(text[static_cast<size_t>(start)]))) break;
    }
    return position;
}

bool IsUtf8CharacterBoundary(std::string_view text, int position) {
    // Positions below 0 or past the end are clamped by Utf8CharacterStart and so compare unequal:
    // they are not boundaries.
    return Utf8CharacterStart(text, position) == position;
}

int NextUtf8Character(std::string_view text, int position) {
    const auto size = static_cast<int>(text.size());
    if (position >= size) return size;
    // From inside a character this first goes back to its start, so the result is that character's
    // end and not a point within the next one.
    const int start = Utf8CharacterStart(text, position < 0 ? 0 : position);
    return start + Utf8CharacterLength(text, start);
}

int PreviousUtf8Character(std::string_view text, int position) {
    if (position <= 0) return 0;
    const auto size = static_cast<int>(text.size());
    if (position > size) position = size;
    // The byte before the position belongs to the character wanted. From inside a character this
    // gives that character's own start.
    return Utf8CharacterStart(text, position - 1);
}

bool IsEditorWordByte(unsigned char byte) {
    return byte >= 0x80 || byte == '_' || (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
           (byte >= 'A' && byte <= 'Z');
}
