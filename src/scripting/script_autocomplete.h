#pragma once
// The bridge to the companion code's auto-completion. Completion is
// optional: without the completion engine (or when it fails) it answers
// nothing, and after two failures in a row it stays off for the run.

#include <cstdint>

// The completion candidates at (line, column) of the text (line from 1,
// column in bytes from the line start): the candidate list with entries
// separated by the byte 0x01, or null when there are none. typedLength gets
// the length of the part of the word already typed; details points at the
// details, one per candidate, each ended by a zero byte, the list by two.
// Both texts stay valid until the next call. Takes the interpreter lock.
const char* ScriptAutoComplete(const char* text, int32_t line, int32_t column, int32_t* typedLength,
                               const char** details);
