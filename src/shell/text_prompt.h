#pragma once
// The modal text prompt behind every "enter a name" question of the
// program: the prompt, an entry holding a proposed text (selected), and the
// buttons "OK" and "Cancel". Return answers OK, Escape Cancel.
//
// Main thread only; it runs a modal loop from inside the caller's handler.

#include <cstdint>
#include <string_view>

#include "platform/text16.h"

// Asks for a text with the buffer's text proposed. OK copies the answer into
// the buffer (as CopyPromptAnswer does) and answers true; Cancel leaves the
// buffer as it was and answers false.
bool AskForText(const Text16* prompt, Text16* text, int32_t capacity);

// Copies at most capacity - 1 units of the answer into the buffer and
// terminates it, cutting before a surrogate pair that would not fit whole;
// nothing is written for a capacity below 1.
void CopyPromptAnswer(std::u16string_view answer, Text16* buffer, int32_t capacity);
