// The recording's side of wave reading: what the wave-data task, the capture
// thread and the wave open call of the recording commands (audio/recording.h
// holds the commands).
#pragma once

// The recording's start reference in seconds: the Rip's length when reading
// or capture began plus the clock then, from which the progress texts
// measure the analysed and recorded time.
extern float CaptureStartReferenceSeconds;
void SetCaptureStartReference();

// Ends capture and recording at once: the stream stopped, the capture
// thread and the reader told to end and their current step waited for. On
// the capture thread (a full disk, a failed write) it only stops the stream
// and the thread, and the reader finishes with what reached the file.
void StopRecording();

// The last step after every read (on the wave-data task): puts back the
// notes an insert recording set aside, so that they keep their place in the
// bar, and hands the view back.
void FinaliseRecording();
