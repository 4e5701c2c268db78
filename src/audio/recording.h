// The record command: it captures from the default input into a new Rip, or
// into the current Rip at the record position with the notes after that
// position set aside and put back after the take at the same place in the
// bar. A second command finishes (the rest of the file is still read), a
// third, at least a tenth of a second later, stops the finishing read.
//
// Every step of a start that can fail runs before any note or flag changes;
// a start that fails leaves the notes, the clipboard and the engine's flags
// as they were and answers 1.
//
// Commands run on the main thread; StopRecording also runs on the capture
// thread and the wave-data task, FinaliseRecording on the wave-data task.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/text16.h"

// The length of the tail an insert recording set aside (seconds) and the
// place 0..1 in its bar of the record position.
extern float InsertTailSeconds;
extern float InsertBarPosition;
// When the last record command came (centiseconds); a command during
// finishing stops the read only 10 centiseconds or more after it.
extern int32_t LastRecordPress;
constexpr int32_t kRecordPressInterval = 10;

// The two set-up marks of the recording: a recording start is setting up
// (the track, the capture format and the files), and the capture is being
// set up for a track. While either is on, adding the recording's track is
// not refused as "engine busy".
extern std::atomic<uint8_t> RecordingSetUpMark;
extern std::atomic<uint8_t> CaptureSetUpMark;
bool IsRecordingSetUpMarked();

// Fewer free bytes than this on the shared folder's volume refuse a
// recording and an import.
constexpr uint64_t kRecordingMinimumFreeBytes = 104857600;

// The record command. 0 when it started, finished or stopped, 1 when
// refused (having said why, except for a running playback or task).
int StartRecording(bool force);

// With cancel false: the record button (RecordButtonWhileBusy while a file
// is read, else StartRecording), then a redraw. With cancel true: ends a
// temporary-file playback, asks reading and capture to stop and waits
// 500 ms. Always true.
bool ToggleRecording(bool cancel);

// The record button while the engine is busy: starts a recording when
// neither a recording nor a load runs, else asks them to stop.
void RecordButtonWhileBusy();

// Chooses the capture format: the current Rip's rate and bits in mono when
// it has frames, else 44100 Hz mono 16-bit (22050 Hz, then 48000 Hz, when
// the input lacks it). 0, or 1 when refused with a message.
int SetCaptureFormat();

// Asks a running capture to stop and the reader to read the rest; during
// finishing, stops at once. 0.
int FinishRecording();

// Releases the reading and recording buffers and, unless a keep flag is
// set, deletes the raw audio files of the current track (or of all).
void DeleteRecordingState(bool allTracks, bool keepWorkingFiles, bool keepHarmonics);

// The check before an audio file is imported into a new Rip: refused while
// a recording runs or finishes, while a file is read, or with 100 MiB or
// less free; else the Rip options once and a new Rip. True when the import
// may go on.
bool PrepareRipForImport(const Text16* path);

// Forgets the recorded length (bytes and seconds).
void ResetRecordedLength();

// The recorded length that undo steps keep and restore (RecordedBytes).
int32_t LoadedLength();
void SetLoadedLength(int32_t length);

// Waits until a stopped recording's capture thread has finished; nothing on
// the capture thread itself.
void JoinCaptureThread();

// Installs the recording's answers into the document's audio hooks.
void InstallRecordingHooks();
