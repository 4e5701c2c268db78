#pragma once
// The note view's commands that are not effects: deleting the selected
// notes, removing tracks, the time signature and the rhythm detection.
// Everything runs on the main task.

#include <cstdint>

#include "platform/text16.h"

// Deletes the selected notes of the current Rip in one pass under a
// progress message; Escape, tested after each block of notes, stops it with
// the notes not yet deleted still selected. The caller stores the undo step
// first and clears the selection afterwards. Writes where the last note
// deleted stood when it went (its index less the notes deleted before it;
// -1 none) to lastIndex when given.
void DeleteSelectedNotes(int32_t* lastIndex);

// Inserts an empty track at index (later tracks move up) and makes it the
// current Rip: named "RipCut " and a running number while tracks exist, the
// store's default name for the first. Without keepSourceLink the new track
// is a Rip of its own. Refused (false, nothing changed) while the engine is
// busy, while a playback other than a selection playback runs, for an index
// that is not a track or the end, and with a message at the track limit.
bool NewTrack(int32_t index, bool keepSourceLink);

// The name NewTrack gives the next track (which takes up its running
// number): "RipCut " and the number while tracks exist, else the store's
// default name.
void NameNewTrack(Text16* name);

// Removes a track after a selection playback stopped, storing the undo step
// of its notes when asked and taking the document and track-structure locks
// when asked. False, with nothing changed, for an index that is not a track.
bool RemoveTrack(int32_t track, bool storeUndo, int32_t releaseMode, bool takeLocks);

// Sets the current Rip's frame-table fields to 0.
void ResetTrackFrameCounters();

// Readies a track to become the current Rip: its frame-table fields to 0,
// whole-Rip playback back to selection playback while the track is being
// recorded, and the recorded length forgotten.
void PrepareTrackSwitch(int32_t track);

// The time-signature dialog's confirmation: one undo step, the signature and
// option byte of the current Rip (slot 0 without one), and the bars found
// again.
void ApplyTimeSignature(int32_t numerator, int32_t denominator, uint8_t optionByte);

// Finds the current Rip's bars and beats again from grid origin 0, telling
// the scripts' Bar objects that the old bars went and the new ones came
// (not while a recording is being read).
void DetectRhythm(bool showProgress);
