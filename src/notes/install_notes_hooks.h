#pragma once
// Puts the notes folder's functions into the hook tables of the folders
// below it: the instrument tables behind the document's notes hooks, which
// the Rip reader and writer, the RipCuts, the engine's start and end and the
// note copies call; the level gains the audio layer's note renderer asks
// for, the instrument removal of its instrument-level command, and
// instrument matching, which the wave-data task calls after a read. Each
// program calls it at start-up, after the lower folders' installers.
void InstallNotesHooks();

// The hooks that every program which turns audio into notes installs first
// (the main application, the Ripper, the instrument-data tool, the
// benchmarks): the document's platform hooks, then the audio, engine and
// notes folders' functions, lowest first. A program installs the higher
// folders' hooks it links after these.
void InstallAnalysisHooks();
