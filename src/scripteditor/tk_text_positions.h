#pragma once
// The script editor's bytes as Tk's text widget holds them, and positions
// between the two. Tk (Tcl 8.6) counts characters in UTF-16 units: a
// character outside the Basic Multilingual Plane counts two. The editor's
// bytes need not be UTF-8: a byte that is not part of a well-formed sequence
// is shown as the Latin-1 character of the same value (U+0080..U+00FF and
// below) and maps back to that one byte, so such bytes survive display and
// editing. One model line (without its line end) is one widget line.

#include <string>
#include <string_view>

// The UTF-16 text Tk shows for a line's bytes.
std::u16string TkDisplayText(std::string_view bytes);

// Tk characters before the byte offset of the line's bytes (an offset inside
// a character counts that character's start).
int TkCharactersBefore(std::string_view lineBytes, int byteOffset);

// The byte offset of Tk character `index` of the line; an index inside a
// surrogate pair gives the start of its character, one past the line's end
// gives the line's length.
int BytesBeforeTkCharacter(std::string_view lineBytes, int index);

// Text that Tk hands over (typed, pasted, dropped) as UTF-8; a lone
// surrogate becomes U+FFFD.
std::string Utf8FromTk(std::u16string_view text);
