#pragma once
// Pasted text takes the script's indentation: when the lines around a
// multi-line insertion are indented with tabs, each inserted line's leading
// runs of four spaces become tabs. Only leading indentation changes; the
// spaces inside strings, comments and between tokens stay.
//
// Main thread only.

// Converts the insertion NoteTextModified left waiting, if any, in one undo
// step, and puts the caret at its end.
void TabifyInsertedText();
