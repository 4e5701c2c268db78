#pragma once
// Puts the notes folder's functions into the hook tables of the folders
// below it: the instrument tables behind the document's notes hooks, which
// the Rip reader and writer, the RipCuts, the engine's start and end and the
// note copies call; the level gains the audio layer's note renderer asks
// for, the instrument removal of its instrument-level command, and
// instrument matching, which the wave-data task calls after a read. Each
// program calls it at start-up, after the lower folders' installers.
void InstallNotesHooks();
