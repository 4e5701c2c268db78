#pragma once
// The engine's start and end: InitEngine creates the shared locks, builds
// the fixed tables and resets the document once per run, before any engine
// task exists; EngineShutdown ends a recording, saves the RipList, empties
// the document and releases the tables at exit.
//
// Main thread only. The start-up sequence calls InitEngine (false) after the
// settings were read; the shut-down sequence calls EngineShutdown after the
// Rips, the RipList and the status file were saved and the settings written.

// Brings the engine up: clears the recording state, builds the level
// tables, creates the engine locks (those that exist already stay), empties
// the default name texts of a new Rip, builds the sine table and the note
// selection, resets the document unless keepDocument, brings the recording
// device settings within the devices present, loads the instrument models
// and catalogue, and resets the view's animations, the analysis band and
// the capture format table.
void InitEngine(bool keepDocument);

// Takes the engine down: resets the view's animations, ends a running
// recording, saves the RipList, removes every track with its working files,
// then frees the sine table and writes and frees the instrument models and
// the catalogue.
void EngineShutdown();
