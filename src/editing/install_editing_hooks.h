#pragma once
// Puts the editing layer's functions into the hook tables of the folders
// below it: the notes layer's split, the document's RipCuts and RipList,
// and the audio layer's playback, wave-data task and recording. Each
// program (the main application and the Ripper) calls it at start-up, after
// the lower folders' installers.
void InstallEditingHooks();
