// The view's side of a recording while the reading loops follow it: the
// view keeps the recording's end in sight and the progress message shows
// what was recorded and analysed. Called on the wave-data task; the view's
// calls are posted to the main thread.
#pragma once

// How far the analysis is behind the recording, in seconds, for the display.
extern float CaptureAnalysisLagSeconds;

// The progress message: "finishing", "reading" or "recording", with the
// analysed and recorded times (or the read percentage of an opened file).
void UpdateCaptureProgress();

// The view's horizontal offset that puts the recording's end at its right
// edge (0 while it fits).
float RecordingViewOffset(float recordedSeconds);

// Called after every reading pass that read data: while recording, scrolls
// the view to the recording's end (unless the view is kept still away from
// the smallest zoom); then the progress.
void FollowRecordingView();
