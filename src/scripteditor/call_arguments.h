#pragma once
// Call-argument assistance in the editor's view: follows the call whose
// parentheses hold the caret (the editor state's CallSpan), turns an
// inserted completion entry with a parameter list ("name=" for a keyword
// parameter, "name≈" for an optional one, "(…)" for free arguments) into a
// fill-in template, moves between argument values with Tab and Shift-Tab,
// and when the caret leaves the call removes the optional parameters left
// without a value and marks keyword arguments still without one in red.
//
// The editor hands every text change to NoteTextModified, which keeps the
// span over the call while its text is edited; the edits made here come
// back through it too. Main thread only.

#include <string_view>

class EditorTextView;

// Indicators: the name of a keyword parameter of a template, the name of an
// optional one, and a keyword argument left without value.
inline constexpr int kKeywordParameterIndicator = 10;
inline constexpr int kOptionalParameterIndicator = 11;
inline constexpr int kMissingValueIndicator = 12;
// How far back the '(' of the call around the caret is looked for.
inline constexpr int kCallScanLimit = 8192;

// Gives the view the three indicators' styles.
void SetCallArgumentIndicatorStyles(EditorTextView& view);

// Follows the call around position p of the text before the caret; close is
// the position of its ')' when known, else -1. Ends the session when the
// caret has left the call.
void TrackCallSpan(int position, std::string_view text, int close);
void SetCallSpan(int open, int close);
// Removes the template marks over the span (the red ones too when all) and
// forgets the span.
void ClearCallSpan(bool all);
// Every change of the text: an insertion that added lines waits for
// TabifyInsertedText; a change inside the span moves its ')', any other
// ends the session.
void NoteTextModified(int modificationType, int position, int length, int linesAdded, std::string_view text);
// Removes the unfilled optional parameters, marks keyword arguments without
// value, moves a caret inside the call past its ')' and forgets the span.
void EndCallSession();
// Turns the completion entry just inserted at the position into a template.
void ApplyCompletionTemplate(int position, std::string_view text);
// Tab (+1) and Shift-Tab (-1): the next or previous argument's value
// selected; p -1 starts at the selection. False when the key is not taken
// (no call followed, a list open, or only blanks before the caret).
bool MoveToParameter(int direction, int position);

// The partner of the bracket at the position when it is code; -1 otherwise.
int MatchBraceInCode(int position);
// Past a quoted string (within its line) or a bracket group, in the
// direction given: the position of the closing quote or partner bracket.
int StepOverGroup(int position, int direction);
void SelectArgumentAt(int position);
bool ArgumentsHaveValues(int from, int to);
bool HasArgumentText(int from, int to);
