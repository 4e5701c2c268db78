#pragma once
// The editor's look: the dark Python styles, caret, selection, brace and
// annotation styles and the indicators of its error, word and find marks;
// and the settings every document gets before its text is loaded.

class EditorTextView;

// Indicators the editor's logic owns.
constexpr int kErrorIndicator = 8;       // the column of an annotated error, 2 characters
constexpr int kWordMarkIndicator = 9;    // occurrences of the word at the caret
constexpr int kFindIndicator = 14;       // occurrences of the find text; the word just typed

// Set once when the editor's window is made.
void ApplyEditorStyles(EditorTextView& view);

// Empties the shown document and readies it for loading: no undo history,
// at its save point, undo collection off until the load is done, Python
// keywords, tabs of width 4.
void PrepareEditorDocument(EditorTextView& view);

// The brace-match style's background: grey while the caret stands on a
// bracket, else black.
void SetBraceMatchBackground(EditorTextView& view, bool onBracket);
