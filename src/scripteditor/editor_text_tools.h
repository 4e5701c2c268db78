#pragma once
// What the editor does with the text around the caret: the word at the
// caret and its marks, find, brace highlighting and the indentation of a
// new line. All act on the editor's view (TheEditorState().view).

#include <string>

// Letters, digits (ASCII) and '_' make words.
bool IsWordChar(int c);

// The word (letters, digits, '_') touching the caret: false when there is
// none; else its bounds, end exclusive.
bool WordAtCaret(int& start, int& end);
// The word just typed marked with the find indicator.
void MarkWordAtCaret();

// direction 0 marks every occurrence of the selection (or the word at the
// caret) and answers whether the selection start was already marked; +1 and
// -1 find: the first marks every occurrence, the next one moves to the next
// (or previous) occurrence, wrapping with one beep. useStoredText finds the
// last find's text again.
bool FindOrMark(bool selectWord, int direction, bool useStoredText);

void HighlightBraces(int caret, const std::string& textBeforeCaret);

// After a line end: indents the new line as the line above, one level more
// after ':', a continuation '\' or an unclosed bracket.
void AutoIndent(int character);

// The most an indentation grows to.
constexpr size_t kMaxIndentation = 993;
