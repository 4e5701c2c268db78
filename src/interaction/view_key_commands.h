// The commands behind the view's keys, each with its own guards: the
// deletes, the clipboard, the selection, groups, stereo positions, the
// transfers and the pitch steps. Main thread only.
#pragma once

#include <cstdint>

// Recording, loading or finishing is in progress.
bool KeyEngineBusy();
// No playback runs, or the one that runs plays the selection only.
bool KeyPlaybackAllowed();
struct NoteList;

// Plays the selection when there is one and playback is allowed; list, when
// given, is handed to the playback.
void PreviewSelection(const NoteList* list = nullptr);

// Deletes the selected notes, or the notes of the time span with the span
// collapsed to its start (code -1 moves the notes' layers into the
// percussion buffer first).
void DeleteSelectionForKey(int32_t code);
// Selects every note; onlyHarmonic / onlyPercussion narrow it.
void SelectAllForKey(bool onlyHarmonic, bool onlyPercussion);
// Copies the selection's span to the clipboard; cut then deletes it.
void CopySelectionForKey(bool cut);
// Pastes the clipboard over the selection's span.
void PasteForKey();
// Groups the selected notes, or dissolves their groups.
void GroupSelectionForKey(bool group);
// The stereo position of a digit key (or the harmonic layer it toggles in
// harmonic edit mode), and the stereo steps.
void DigitKey(int32_t code);
void StereoStepKey(int32_t step);
// Plays the selection when the engine is not busy; stops recording and
// playback.
void PlayKey();
void StopKey();
// Ends a transfer mode keeping its result.
void FinishTransferKey();
// Cuts the selection at its span and joins its notes.
void JoinKey();
// The arrow codes and the semitone steps.
void ArrowKey(int32_t code);

// Playback mode 2 becomes 1, any other 2.
void TogglePlaybackMode();
// Move/Resize becomes Draw Pitch, any other mode Move/Resize.
void ToggleMoveDrawTool();
// The pitch axis back to its logarithmic scale.
void ResetPitchAxisMode();
