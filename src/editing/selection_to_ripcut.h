#pragma once
// Moving or copying the selected notes of the current Rip into another
// track: into a given track, or into a new RipCut track made right after
// the current one. Nothing offers it; main task only.

#include <cstdint>

// Copies every selected note into each toggled track other than the
// current one (the caller marks the selected notes and sets the toggles):
// with store undo one undo step over the current and the toggled tracks.
// Without a toggled target a new track after the current one becomes the
// target: a RipCut of the current Rip, named with NewTrack's running
// number, as long as the current Rip, with its bar lines. Each target is
// padded to the current Rip's duration, given the copies, given the current
// Rip's bar lines when it has none or the copies reach past its last one,
// and sorted. Then, unless copy only, the selected notes leave the current
// Rip and the selection is emptied. Refused before anything changes when
// the undo step cannot be stored, and (the undo step stays stored) at the
// track limit, each with a message, and when a target cannot take every
// selected note. Writes the index of the track it
// added (-1 none) to addedTrack.
bool MoveSelectionToTrack(bool copyOnly, bool storeUndo, int32_t& addedTrack);

// The command: the selected notes go to the target track (the current
// track itself: a new RipCut after it), which then becomes the current Rip
// with the copies selected. A current Rip left without notes is removed.
// The toggles are restored in every case. False, with every track, toggle
// and note as before, when nothing is selected or the move is refused.
bool CutSelectionToRipCut(int32_t target, bool copyOnly, bool storeUndo);
