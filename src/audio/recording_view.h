// The view's side of a recording while the reading loops follow it: the
// view keeps the recording's end in sight and the progress message shows
// what was recorded and analysed.
#pragma once

// Called after every reading pass that read data. Not yet: the recording
// commands bring the view following and the capture progress; until then
// it does nothing.
void FollowRecordingView();
