// Wave playback's global state, queries and commands: what plays (the one
// CWavePlayback, audio/wave_playback.h), where the play cursor started and
// ends, whether only the selection plays, and the start, stop and toggle
// commands of keys, menus, panes and scripts.
//
// Threads. Every command and query runs on the main thread. The end of a
// playback (its range played out, or an immediate stop) is noticed on the
// queue's feeder thread and posted to the main thread, where
// OnPlaybackFinished runs under the DocumentLock: it destroys the object,
// carries out a script's removal of the played track and zooms the view.
//
// Locks, in this order: DocumentLock, PlaybackLock (the object pointer),
// PlaybackObjectLock (the object's queue, state and range), then
// PlaybackRenderLock (note storage against the fill's render). The fill only
// tries locks; see platform/engine_locks.h.
#pragma once

#include <cstdint>

#include "platform/event_handlers.h"

class CWavePlayback;
struct NoteList;

// The play cursor, in centiseconds (ClockCentiseconds). The view advances
// current from the clock while playingStartMark is 0 or more.
struct PlaybackPositionRecord {
    int32_t current = 0;
    int32_t start = 0;
    int32_t end = 0;
    int32_t startClock = 0;
    int32_t playingStartMark = -1;  // the start position while an object exists, else -1
};

// The three mode bytes saved and restored around stops; the system's callers
// leave all three 0.
struct PlaybackModeBytes {
    uint8_t range = 0;
    uint8_t notFromCursor = 0;
    uint8_t waveFile = 0;
};

// The analysis frames of the range last started, kept for bouncing: start
// frame, and end frame + 1 (the Rip's frame count when no end was given).
struct PlaybackFrameRange {
    int32_t start = 0;
    int32_t end = 0;
};

extern CWavePlayback* PlaybackObject;  // guarded by the PlaybackLock
extern bool SelectionOnlyPlayback;     // the playback plays only the selection or a note list
extern PlaybackPositionRecord PlaybackPosition;
extern float PendingPlaybackStart;     // seconds; the next start begins here; -1 none
extern int32_t ResumePosition;         // centiseconds, kept by a suspend; -1 none
extern float TempPlaybackPosition;     // seconds; -1 none
extern bool TempFilePlaybackFlag;      // the temporary-file playback; never set by the system
extern PlaybackModeBytes PlaybackModes;
extern PlaybackFrameRange PlayedFrameRange;
// The user was told, this run, that playback is silent because no audio
// output device could be opened (told once a run).
extern bool SilentPlaybackTold;

// --- Queries ------------------------------------------------------------------

// With countPending, true while a start is pending. Otherwise true when an
// object plays (state 1); then playsCurrentTrack says whether it plays no
// list, a list of the current track or a list without a Rip key, and list
// receives its list. Outputs are cleared when nothing plays.
bool IsWavePlaying(bool countPending, bool* playsCurrentTrack = nullptr, const NoteList** list = nullptr);
// IsTempFilePlaybackActive or IsWavePlaying; when true, selectionOnly
// receives SelectionOnlyPlayback.
bool IsWavePlaybackActive(bool countPending, bool* playsCurrentTrack = nullptr, bool* selectionOnly = nullptr,
                          const NoteList** list = nullptr);
// With countPosition, TempPlaybackPosition >= 0; or the temporary flag.
bool IsTempFilePlaybackActive(bool countPosition);
// An object plays (state 1) and plays the current track (as above).
bool IsPlayingCurrentTrack();
// The played list's track (the current track without a list) while an
// object exists, else -1.
int32_t PlayingTrackIndex();
bool IsSelectionPlaying();
// 2 with the wave-file flag, else the not-from-the-cursor flag.
int32_t PlaybackModeBits();
// The edit start when it lies more than 0.001 s before the current Rip's
// end, else the stored start position when 0 or more, else 0 (seconds).
float PlayStartPosition();

// --- Commands -----------------------------------------------------------------

// Starts playing [start, end) seconds (-1 each: chosen from the selection or
// the list) of the list (null: the current track). True when an object
// started (or, in wave-file mode, the wave was written).
bool StartPlayback(bool selectionOnly, const NoteList* list, bool tempFileMode, bool wholeTrack, bool playInMode1,
                   bool waveFileMode, float start, float end);
// The play/stop command: stops a playback that runs, else starts one from the
// cue time, the selection in view or the visible range.
void TogglePlayback(bool selectionOnly, int32_t ignored, float start, float end);
// Stops the object at once (its end then arrives on the main thread), or
// runs OnPlaybackFinished when there is none. With moveCursor an empty time
// selection moves to the stop position.
void StopWavePlayback(bool moveCursor);
// When a selection-only playback runs (or with force, any): stops it and ends
// a temporary-file playback; true when it stopped one.
bool StopSelectionPlayback(bool force);
// Destroys a running object, carries out the pending track removal and
// unregisters the poll handler.
void AbortWavePlayback();
// Disposes of the queue and deletes the object.
void DestroyWavePlayback();
// The playing object's range now ends with the track (the timeline changed).
void ExtendPlaybackToEnd();
// After a playback-mode change (SetPlaybackMode): a held start position
// follows the new mode (PendingPlaybackStart in whole-track modes, else
// TempPlaybackPosition).
void SuspendPlaybackForModeChange();
// Starts again at ResumePosition when no start is pending, and clears it.
void ResumeSuspendedPlayback();
// Forgets TempPlaybackPosition; with the temporary flag also deletes
// "Temp0001" and "Temp0002" and unregisters the poll handler.
void DeleteTempPlaybackFiles();
// The end of a playback, on the main thread (takes the DocumentLock).
void OnPlaybackFinished();
// Plays from half a second before a note (-1: the first selected note; never
// before the first selected note) to its end as a selection playback; with
// useNoteFlag also in playback mode 1.
void PlayNoteByIndex(int32_t note, bool useNoteFlag);
// Writes the current track's range to "WV.wav" in the shared folder and
// starts the wave-file mode.
void StartWaveFilePlayback();
// 2 when a note of an enabled instrument carries an adjustment of kind 5 or
// a non-zero pan, else 1; 0 for an invalid track.
int32_t TrackNeedsRendering(int32_t track);
// Registered while playback runs: carries out the pending track removal
// once nothing plays.
void PlaybackPollHandler(uint64_t serial, int32_t code, bool earlierHandlerRan);

// Answers the document's playback questions (document/audio_hooks.h).
void InstallWavePlaybackHooks();
