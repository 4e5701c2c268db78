#pragma once
// Whether a place in a script's text is code: not in a comment and not in
// a string literal, where the inside of a string's braces counts as code
// (the fields of a formatted string). Quotes are matched plainly: no escapes
// and no triple quotes.
//
// Main thread only.

#include <string_view>

class EditorTextView;

// Whether the first length bytes of the text end inside a string literal.
bool IsInStringLiteral(std::string_view text, int length);

// Whether the position of the view's text is code.
bool IsCodePosition(const EditorTextView& view, int position);
// The same in the editor's view; false without one.
bool IsCodePosition(int position);
