#pragma once
// Playback of the notes through the audio output. Edits that change the
// notes a selection playback sounds stop it first.

// Stops a running playback when it plays the selection only (any playback
// when forced) and deletes its temporary files; true when it stopped one.
// Playback is not built yet: nothing ever plays, so this answers false.
bool StopSelectionPlayback(bool force);
