#pragma once
// Call-argument assistance: follows the call whose parentheses hold the
// caret.
//
// Main thread only.

#include <string_view>

// Follows the call around position p of the text before the caret; close is
// the position of its ')' when known, else -1.
void TrackCallSpan(int position, std::string_view text, int close);
