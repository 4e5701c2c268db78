#pragma once
// The characters of the script editor's text. The editor keeps a file's
// bytes as they are; a character is one well-formed UTF-8 sequence, and
// every byte that is not part of one is a character of its own, so any byte
// sequence has one division into characters and survives every edit.

#include <cstdint>
#include <string_view>

// Bytes of the character that begins at `position` (1 for a byte that is
// not part of a well-formed sequence); 0 at or past the end.
int Utf8CharacterLength(std::string_view text, int position);

// The code point of the character at `position`; for a byte that is not part
// of a well-formed sequence, the byte's value. 0 at or past the end.
uint32_t Utf8CharacterValue(std::string_view text, int position);

// The start of the character that holds `position` (the position itself
// when it lies on a boundary), for 0 <= position <= size.
int Utf8CharacterStart(std::string_view text, int position);

// Whether the position divides two characters (0 and the end do).
bool IsUtf8CharacterBoundary(std::string_view text, int position);

// The boundary after and before the character at or before `position`; the
// text's end and 0 stay where they are.
int NextUtf8Character(std::string_view text, int position);
int PreviousUtf8Character(std::string_view text, int position);

// Word characters of the editor: ASCII letters, digits, '_' and every byte
// from 0x80 (the parts of non-ASCII characters).
bool IsEditorWordByte(unsigned char byte);
