// The view's start-up and the view state a Rip save keeps. Main thread
// only.
#pragma once

struct DocumentViewState;

// Once at start-up: starts the view's GL; then the playback mode and the
// tool mode are applied again. When GL cannot start, the view is marked
// unusable, its graphics released and the user told; the program goes on.
void StartViewGraphics();

// Whether the view could start its graphics.
bool IsViewUsable();

// Before a save: the tool mode, the playback and scale modes and the time
// axis's zoom and scroll into the document's view state.
void CaptureViewState(DocumentViewState& state);
