// The recording's side of wave reading: what the wave-data task and the
// wave open call of the recording commands. The recording issues bring the
// commands themselves; until then StopRecording and FinaliseRecording are
// "not yet": they do nothing.
#pragma once

// The recording's start reference in seconds: the Rip's length when reading
// or capture began plus the clock then, from which the progress texts
// measure the analysed and recorded time.
extern float CaptureStartReferenceSeconds;
void SetCaptureStartReference();

// Ends capture and recording at once. Not yet: does nothing.
void StopRecording();

// The last step after every read: puts back the notes an insert recording
// set aside and hands the view back. Not yet: does nothing.
void FinaliseRecording();
