/*
 * Holds the state of wave playback and the commands that start, stop and query it. StartPlayback
 * settles the track, format and range, then creates the single PlaybackObject or writes a wave
 * file, and finally fills the cursor record and registers the poll handler. A stop only asks the
 * object to stop; PlaybackObjectStopped, given the serial of the object that ended, then leads to
 * OnPlaybackFinished, which destroys it and carries out a held track removal. PlaybackLock guards
 * the pointer, and a DocumentLock has to be taken before it.
 */
#include "audio/playback_commands.h"

#include <algorithm>
#include <span>

#include "audio/editing_hooks.h"
#include "audio/engine_activity.h"
#include "audio/interaction_hooks.h"
#include "audio/panes_hooks.h"
#include "audio/playback_format.h"
#include "audio/raw_audio_files.h"
#include "audio/track_wave_export.h"
#include "audio/view_hooks.h"
#include "audio/wave_playback.h"
#include "document/audio_hooks.h"
#include "document/document_lock_hold.h"
#include "document/interaction_hooks.h"
#include "document/note_accessors.h"
#include "document/note_list.h"
#include "document/note_record.h"
#include "document/panes_hooks.h"
#include "document/rip_list.h"
#include "document/shell_hooks.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "document/undo_modes.h"
#include "platform/clocks.h"
#include "platform/engine_locks.h"
#include "platform/file_ops.h"
#include "platform/folders.h"
#include "platform/messages.h"

CWavePlayback* PlaybackObject = nullptr;
bool SelectionOnlyPlayback = false;
PlaybackPositionRecord PlaybackPosition;
float PendingPlaybackStart = -1.0f;
int32_t ResumePosition = -1;
float TempPlaybackPosition = -1.0f;
bool TempFilePlaybackFlag = false;
PlaybackModeBytes PlaybackModes;
PlaybackFrameRange PlayedFrameRange;
bool SilentPlaybackTold = false;

namespace {

constexpr float kNoteLeadSeconds = 0.5f;
constexpr float kSmoothZoomAtStart = 8.0f;
constexpr float kSmoothZoomAtEnd = 4.0f;
// A per-note adjustment of this kind makes a track need a full render.
constexpr int32_t kRenderingAdjustmentType = 5;

bool IsTimelineActive() { return document::panesHooks().IsTimelineActive(); }

// The caller holds PlaybackLock, since the list is reached through an object that could otherwise
// be deleted meanwhile.
bool PlaysCurrentTrack(const CWavePlayback& object) {
    const NoteList* list = object.PlayedList();
    return list == nullptr || list->ripKey == 0 || NoteListTrack(*list) == trackStore().current;
}

void RegisterPollHandler() {
    RegisterEventHandler(kDefaultEventKind, DefaultEventTarget(), DefaultEventCode(), PlaybackPollHandler);
}

void UnregisterPollHandler() {
    UnregisterEventHandler(kDefaultEventKind, DefaultEventTarget(), DefaultEventCode(), PlaybackPollHandler);
}

// A script's removal of the played track, held until playback ended.
void CarryOutPendingTrackRemoval() {
    const RemovedTrackStop stop = removedTrackStop();
    // The request is reset before it is acted on, so a later call from the poll handler does not
    // meet the same one again.
    removedTrackStop() = {};
    if (stop.track < 0 || stop.track >= trackStore().count) return;
    DocumentLockHold hold;
    audio::panesHooks().RemoveTrackFromRipList(stop.track, stop.value != 0);
}

// Runs a stop while keeping the pending start and the mode bytes as they were.
void StopKeepingPendingStart() {
    // With no object left, StopWavePlayback runs OnPlaybackFinished directly, and that sets
    // PendingPlaybackStart to -1.
    const float pending = PendingPlaybackStart;
    const PlaybackModeBytes modes = PlaybackModes;
    StopWavePlayback(true);
    PendingPlaybackStart = pending;
    PlaybackModes = modes;
}

float SecondsPerFrame(int32_t track) {
    const TrackRecord* record = TrackAt(track);
    return record != nullptr ? static_cast<float>(record->secondsPerFrame) : 0.0f;
}

// Step 5 of a start: the range from the selection when none was given.
void ChooseRangeFromSelection(int32_t track, float& start, float& end) {
    float selectionStart = -1.0f;
    float selectionEnd = -1.0f;
    // A time selection takes precedence over notes. A chosen start moves one frame earlier and a
    // chosen end one frame later: with 0.01 s frames, a selection from 2.00 to 3.00 plays from
    // 1.99 to 3.01.
    const bool timeSelection = document::interactionHooks().GetSelectionSpan(selectionStart, selectionEnd, nullptr) == 1;
    const float framePeriod = SecondsPerFrame(track);
    audio::InteractionHooks& view = audio::interactionHooks();
    if (start < 0) {
        float found = -1.0f;
        if (timeSelection && selectionStart >= 0) {
            found = selectionStart;
        } else {
            float latest = -1.0f;
            view.NoteSetTimeSpan(found, latest, false, nullptr);
        }
        // When nothing was found, start stays negative, which means the beginning of the track.
        if (found >= 0) start = std::max(0.0f, found - framePeriod);
    }
    if (end >= 0) return;
    // An empty time selection is no range, so selected notes are tried next. Without those, end
    // stays -1 and playback runs to the end of the track.
    if (timeSelection && selectionEnd >= 0 && selectionEnd > selectionStart) {
        SelectionOnlyPlayback = true;
        end = selectionEnd + framePeriod;
    } else if (NoteSelection().count > 0) {
        SelectionOnlyPlayback = true;
        float earliest = -1.0f;
        float latest = -1.0f;
        view.NoteSetTimeSpan(earliest, latest, true, nullptr);
        end = earliest >= 0 ? latest + framePeriod : -1.0f;
    }
}

// Once a run: without an output device the cursor moves and nothing sounds,
// which would otherwise look like a fault of the Rip.
void TellPlaybackIsSilent() {
    if (SilentPlaybackTold) return;
    SilentPlaybackTold = true;
    Text16 text[kText16Large];
    LoadMessageText("ER_WVnooutputdevice", text, kText16Large);
    document::shellHooks().ShowMessageLater(text);
}

// Creates, primes and starts the one object for the range; false (and no
// object) when any step fails.
bool StartPlaybackObject(const NoteList* list, bool wholeTrack, int32_t track, float start, float end) {
    PlayedFrameRange.start = start >= 0 ? SecondsToFrame(track, start) : 0;
    PlayedFrameRange.end = end >= 0 ? SecondsToFrame(track, end) + 1 : RipFrameCount(track);
    // The old object has to go first, because the assignment below would otherwise lose the only
    // pointer to it.
    DestroyWavePlayback();
    CWavePlayback* object = nullptr;
    {
        // PlaybackLock is held only while the pointer is published; opening and starting go
        // through the local copy.
        MutexHold hold(&PlaybackLock);
        object = PlaybackObject = new CWavePlayback;
    }
    if (object->Open(0, &PlaybackFormat, list, wholeTrack ? 1 : 0, start, end)) {
        // What renders for this playback (the timeline too) renders at the
        // stream's rate.
        SetPlaybackFormat(static_cast<int32_t>(object->SampleRate()), PlaybackFormat.channels,
                          PlaybackFormat.bitsPerSample);
        if (object->PlaysSilently()) TellPlaybackIsSilent();
        // Start is reached only after Prime succeeds. A failure of either falls through to the
        // deletion below, as a failed Open does.
        if (object->Prime() && object->Start(true)) return true;
    }
    MutexHold hold(&PlaybackLock);
    delete PlaybackObject;
    PlaybackObject = nullptr;
    return false;
}

void WaveFilePath(Text16* path) { SharedFilePath(path, u"WV.wav"); }

}  // namespace

// --- Queries --------------------------------------------------------------------

bool IsWavePlaying(bool countPending, bool* playsCurrentTrack, const NoteList** list) {
    // A pending start answers at once and leaves playsCurrentTrack and list untouched, so a caller
    // that reads them must initialise them.
    if (countPending && PendingPlaybackStart >= 0) return true;
    MutexHold hold(&PlaybackLock);
    const bool playing = PlaybackObject != nullptr && PlaybackObject->CurrentState() == CWavePlayback::kPlaying;
    if (playsCurrentTrack != nullptr) *playsCurrentTrack = playing && PlaysCurrentTrack(*PlaybackObject);
    if (list != nullptr) *list = playing ? PlaybackObject->PlayedList() : nullptr;
    return playing;
}

bool IsWavePlaybackActive(bool countPending, bool* playsCurrentTrack, bool* selectionOnly, const NoteList** list) {
    // Temporary-file playback cuts the test short, and then playsCurrentTrack and list are not
    // written. selectionOnly is written only when the result is true.
    const bool active = IsTempFilePlaybackActive(countPending) || IsWavePlaying(countPending, playsCurrentTrack, list);
    if (active && selectionOnly != nullptr) *selectionOnly = SelectionOnlyPlayback;
    return active;
}

bool IsTempFilePlaybackActive(bool countPosition) {
    return (countPosition && TempPlaybackPosition >= 0) || TempFilePlaybackFlag;
}

bool IsPlayingCurrentTrack() {
    bool playsCurrentTrack = false;
    return IsWavePlaying(false, &playsCurrentTrack) && playsCurrentTrack;
}

int32_t PlayingTrackIndex() {
    MutexHold hold(&PlaybackLock);
    // An object that exists but is not in the playing state gives -1 as well.
    if (PlaybackObject == nullptr || PlaybackObject->CurrentState() != CWavePlayback::kPlaying) return -1;
    return PlaybackObject->PlayedTrack();
}

// SelectionOnlyPlayback keeps its value after a playback ends, so the flag alone does not show
// that something plays.
bool IsSelectionPlaying() { return SelectionOnlyPlayback && IsWavePlaybackActive(false); }

int32_t PlaybackModeBits() { return PlaybackModes.waveFile != 0 ? 2 : PlaybackModes.notFromCursor; }

float PlayStartPosition() {
    const float editStart = audio::editingHooks().EditStartTime(false);
    // An edit start at the very end would leave nothing to play: in a Rip of 10 s, 9.99 is taken
    // and 9.9995 is passed over.
    if (editStart >= 0 && editStart < RipDurationSeconds(-1) - 0.001) return editStart;
    if (PlaybackPosition.start >= 0) return static_cast<float>(PlaybackPosition.start) / 100.0f;
    return 0.0f;
}

// --- Commands -------------------------------------------------------------------

bool StartPlayback(bool selectionOnly, const NoteList* list, bool tempFileMode, bool wholeTrack, bool playInMode1,
                   bool waveFileMode, float start, float end) {
    const int32_t track = list != nullptr ? NoteListTrack(*list) : ResolveTrack(-1);
    const TrackRecord* record = TrackAt(track);
    if (track < 0 || record == nullptr) return false;
    if (IsTempFilePlaybackActive(true)) DeleteTempPlaybackFiles();
    // This comes before the flag is overwritten, because StopWavePlayback reads it and leaves the
    // cursor alone for a selection playback.
    if (!selectionOnly && SelectionOnlyPlayback && IsWavePlaying(false)) StopWavePlayback(true);

    SelectionOnlyPlayback = selectionOnly;
    // Always 16-bit stereo at the track's rate: the fill writes 16-bit
    // samples, so a buffer is never overrun whatever the track's sample size.
    SetPlaybackFormat(static_cast<int32_t>(record->waveFormat.sampleRate), 2, 16);
    if (wholeTrack) {
        // A list with a key brings its own range and overrides the start and end passed in.
        // Otherwise only the sides passed as negative are chosen from the selection.
        if (list != nullptr && list->key != 0) {
            start = std::max(0.0f, list->start);
            end = list->end;
        } else {
            ChooseRangeFromSelection(track, start, end);
        }
    }
    PlaybackModes.range = 0;
    PlaybackModes.notFromCursor = wholeTrack ? 0 : 1;
    // The mark stays -1 until the start has succeeded, so the returns of false below leave the
    // cursor standing still.
    PlaybackPosition.playingStartMark = -1;

    if (tempFileMode) {
        BeginWaveFileUse(true);
    } else {
        // In selection mode a start goes ahead only for a track flagged as new, for playInMode1 or
        // for wave-file mode.
        if ((record->flags & kTrackNew) == 0 && !playInMode1 && PlaybackMode() == kPlaybackModeSelection &&
            !waveFileMode) {
            return false;
        }
        PlaybackModes.waveFile = waveFileMode ? 1 : 0;
        // With a start pending, the request does not count as a second one: it goes on, and
        // StartPlaybackObject replaces an object that still plays.
        if (PendingPlaybackStart < 0 && IsWavePlaying(false)) {
            // A second start request stops playback.
            StopKeepingPendingStart();
            return false;
        }
        // The pending start is used once and wins over the start passed in or chosen from the
        // selection.
        if (PendingPlaybackStart >= 0) {
            start = PendingPlaybackStart;
            PendingPlaybackStart = -1.0f;
        }
        // Tested after the pending start is applied, since that can lie past the end: a pending
        // 5.0 with an end of 3.0 is refused. A negative end means no limit and passes.
        if (end >= 0 && end <= start) return false;
        if (waveFileMode) {
            Text16 path[kPathCapacity];
            WaveFilePath(path);
            if (WriteTrackWave(path, start, end) != 1) return false;
        } else if (!StartPlaybackObject(list, wholeTrack, track, start, end)) {
            return false;
        }
    }

    // Seconds become whole centiseconds, cut off rather than rounded: 1.239 gives 123.
    PlaybackPosition.start = start >= 0 ? static_cast<int32_t>(start * 100.0f) : 0;
    PlaybackPosition.current = PlaybackPosition.start;
    // Without an end, the cursor's limit is the longest Rip's duration, not that of the played
    // track.
    PlaybackPosition.end = static_cast<int32_t>((end >= 0 ? end : LongestRipDurationSeconds()) * 100.0);
    PlaybackPosition.startClock = ClockCentiseconds();
    // From here the view may advance the cursor, which needs the range and the start clock set
    // above.
    PlaybackPosition.playingStartMark = PlaybackPosition.start;
    RegisterPollHandler();
    return true;
}

void TogglePlayback(bool selectionOnly, int32_t, float start, float end) {
    TrackRecord* record = TrackAt(-1);
    if (record == nullptr) return;
    // A busy engine blocks a new start but not the stopping of a playback that runs.
    if (!IsWavePlaybackActive(false) && IsEngineBusy()) return;
    // A playback marked notFromCursor is not stopped here; it is left for StartPlayback to deal
    // with.
    if (IsWavePlaybackActive(false) && PlaybackModes.notFromCursor == 0) {
        const bool wasSelection = SelectionOnlyPlayback;
        StopWavePlayback(true);
        if (IsTempFilePlaybackActive(false)) {
            DeleteTempPlaybackFiles();
            return;
        }
        // A whole-track playback only stops; a selection playback is
        // followed by a new start.
        if (!wasSelection) return;
    }
    SelectionOnlyPlayback = selectionOnly;
    // Other modes get no further than the stop above and the changed selection flag.
    if (PlaybackMode() != kPlaybackModeWhole) return;

    const NoteList& selection = NoteSelection();
    // The start comes from the cue time, else from a selection that begins inside the visible
    // range, else from the visible range itself. The end passed in is replaced by the Rip's
    // duration.
    if (start < 0 && !selectionOnly) {
        const auto duration = static_cast<float>(RipDurationSeconds(-1));
        end = duration;
        const float cue = CurrentRipCueTime();
        float visibleStart = 0.0f;
        float visibleEnd = 0.0f;
        audio::interactionHooks().VisibleTimeRange(visibleStart, visibleEnd);
        if (cue >= 0) {
            start = cue;
        } else if (selection.start >= visibleStart && selection.start <= visibleEnd) {
            start = selection.start;
            // A selection of a millisecond or less counts as a cursor, so playback then runs on to
            // the end of the Rip.
            if (selection.end > selection.start + 0.001f) end = selection.end;
        } else {
            float from = 0.0f;
            if (visibleStart > 0.1f) {
                // Starts a twelfth of the visible part in from its left edge, counting only what
                // lies inside the Rip. A view from 12 to 24 s gives 13 in a Rip of 60 s, and 12.5
                // in one of 18 s.
                from = visibleStart + (std::min(visibleEnd, duration) - std::min(visibleStart, duration)) / 12.0f;
            }
            // The start is never before gridOrigin unless the Rip ends earlier; the duration is
            // the upper limit.
            start = std::min(duration, std::max(from, record->gridOrigin));
        }
    }
    // Only the exact value -1 means not given. An end that is still -1 after this is chosen in
    // StartPlayback.
    if (start == -1.0f) start = audio::editingHooks().EditStartTime(false);
    if (end == -1.0f) end = selection.end > selection.start ? audio::editingHooks().EditEndTime() : -1.0f;

    StartPlayback(false, nullptr, false, true, false, false, start, end);
    if (!selectionOnly && IsWavePlaybackActive(false) && IsTimelineActive()) {
        audio::viewHooks().StartSmoothZoom(0, kSmoothZoomAtStart);
    }
}

void StopWavePlayback(bool moveCursor) {
    // The cursor moves only when playback was cut short; one that has reached its end leaves the
    // selection as it was.
    if (!SelectionOnlyPlayback && moveCursor && PlaybackPosition.current < PlaybackPosition.end && !IsTimelineActive()) {
        // An empty time selection becomes the cursor where playback stopped.
        DocumentLockHold hold;
        NoteList& selection = NoteSelection();
        if (selection.end < 0 || selection.start == selection.end) {
            // The cursor record is in centiseconds and the selection in seconds: 1234 becomes
            // 12.34.
            selection.start = static_cast<float>(PlaybackPosition.current) / 100.0f;
            selection.end = selection.start;
        }
    }
    LockMutexTimed(&PlaybackLock, kWaitForever);
    if (PlaybackObject != nullptr) {
        // Called under PlaybackLock, so that the object cannot be deleted during the call.
        PlaybackObject->Stop();
        UnlockMutex(&PlaybackLock);
        return;
    }
    // The lock has to be released first: OnPlaybackFinished takes the DocumentLock, which comes
    // before PlaybackLock in the lock order.
    UnlockMutex(&PlaybackLock);
    OnPlaybackFinished();
}

bool StopSelectionPlayback(bool force) {
    bool selectionOnly = false;
    if (!IsWavePlaybackActive(false, nullptr, &selectionOnly) || !(selectionOnly || force)) return false;
    StopWavePlayback(true);
    DeleteTempPlaybackFiles();
    return true;
}

void AbortWavePlayback() {
    if (!IsWavePlaying(false)) return;
    // Ends the playback without waiting for its stop notice. A notice that still arrives finds no
    // object with its serial and is dropped in PlaybackObjectStopped. PendingPlaybackStart and the
    // view stay as they are.
    DestroyWavePlayback();
    // The removal can unload the track, so it has to follow the destruction of the object that
    // plays it. OnPlaybackFinished keeps the same order.
    CarryOutPendingTrackRemoval();
    UnregisterPollHandler();
}

void DestroyWavePlayback() {
    LockMutexTimed(&PlaybackLock, kWaitForever);
    if (CWavePlayback* object = PlaybackObject) {
        UnlockMutex(&PlaybackLock);
        object->Dispose();
        // A fill that took the object lock before the dispose has finished.
        { MutexHold fillDone(&PlaybackObjectLock); }
        LockMutexTimed(&PlaybackLock, kWaitForever);
        // Deleting and clearing the pointer happen under one hold, so a query that takes
        // PlaybackLock finds either a live object or null.
        delete object;
        PlaybackObject = nullptr;
    }
    UnlockMutex(&PlaybackLock);
    PlaybackPosition.playingStartMark = -1;
}

void ExtendPlaybackToEnd() {
    MutexHold hold(&PlaybackLock);
    // A stopped object may point at a list the document has replaced.
    if (PlaybackObject != nullptr && PlaybackObject->CurrentState() == CWavePlayback::kPlaying) {
        PlaybackObject->SetEndTime(-1.0f);
    }
}

void SuspendPlaybackForModeChange() {
    bool selectionOnly = false;
    // Selection playbacks, those marked notFromCursor and those already at their end are not
    // suspended, and ResumePosition then keeps its earlier value.
    if (!IsWavePlaybackActive(true, nullptr, &selectionOnly) || selectionOnly || PlaybackModes.notFromCursor != 0 ||
        PlaybackPosition.current >= PlaybackPosition.end) {
        return;
    }
    ResumePosition = PlaybackPosition.current;
    const bool wavePlays = IsWavePlaying(true);
    // Read before the calls below, since finishing a playback resets PendingPlaybackStart and
    // DeleteTempPlaybackFiles resets TempPlaybackPosition. The value is -1 when nothing was held.
    const float remembered = wavePlays ? PendingPlaybackStart : TempPlaybackPosition;
    const PlaybackModeBytes modes = PlaybackModes;
    if (wavePlays) StopWavePlayback(true);
    if (IsTempFilePlaybackActive(true)) DeleteTempPlaybackFiles();
    // The bit is tested after the mode has changed, so a start held for one kind of playback can
    // move to the other: a pending 4.0 lands in TempPlaybackPosition when the bit is clear.
    if ((PlaybackMode() & 0x2) != 0) {
        PendingPlaybackStart = remembered;
    } else {
        TempPlaybackPosition = remembered;
    }
    PlaybackModes = modes;
}

void ResumeSuspendedPlayback() {
    // While another start is pending, ResumePosition is kept for a later call.
    if (PendingPlaybackStart >= 0 || ResumePosition < 0) return;
    const float start = static_cast<float>(ResumePosition) / 100.0f;
    // Cleared before the start, so a start that fails is not tried again from the same position.
    ResumePosition = -1;
    StartPlayback(false, nullptr, false, true, false, false, start, -1.0f);
}

void DeleteTempPlaybackFiles() {
    // Forgotten before the flag is tested, so this happens even when there are no files to delete.
    TempPlaybackPosition = -1.0f;
    if (!TempFilePlaybackFlag) return;
    for (const Text16* name : {u"Temp0001", u"Temp0002"}) {
        Text16 path[kPathCapacity];
        DeleteFile(SharedFilePath(path, name));
    }
    UnregisterPollHandler();
}

void OnPlaybackFinished() {
    DocumentLockHold hold;
    if (!SelectionOnlyPlayback && IsTimelineActive()) {
        audio::viewHooks().StartSmoothZoom(0, kSmoothZoomAtEnd);
        audio::interactionHooks().ScrollViewToSelectionStart();
    }
    // Cleared even when no object exists, so callers that need the pending start save it around a
    // stop.
    PendingPlaybackStart = -1.0f;
    bool objectExists = false;
    {
        MutexHold lock(&PlaybackLock);
        objectExists = PlaybackObject != nullptr;
    }
    // Without an object the poll handler is not unregistered here, and a removal still held is
    // left to it.
    if (!objectExists) return;
    DestroyWavePlayback();
    UnregisterPollHandler();
    CarryOutPendingTrackRemoval();
}

void PlaybackObjectStopped(uint64_t serial) {
    {
        // A stop of an object that is gone, or replaced by a newer playback,
        // ended with that object.
        MutexHold hold(&PlaybackLock);
        // The lock is held for this test only; OnPlaybackFinished has to take the DocumentLock
        // before PlaybackLock.
        if (PlaybackObject == nullptr || PlaybackObject->Serial() != serial) return;
    }
    // A start requested while the old playback was ending has to survive OnPlaybackFinished, which
    // clears it. The mode bytes belong to that start and are restored only with it.
    const float pending = PendingPlaybackStart;
    const PlaybackModeBytes modes = PlaybackModes;
    OnPlaybackFinished();
    if (pending >= 0) {
        PendingPlaybackStart = pending;
        PlaybackModes = modes;
    }
}

void PlayNoteByIndex(int32_t note, bool useNoteFlag) {
    TrackRecord* record = TrackAt(-1);
    if (record == nullptr) return;
    const NoteArray& notes = record->noteArrays[0];
    NoteList& selection = NoteSelection();
    const int32_t firstSelected = selection.count > 0 ? static_cast<int32_t>(selection.items[0]) : -1;
    const int32_t index = note >= 0 ? note : firstSelected;
    // Also covers a call with -1 and nothing selected, which leaves the index at -1.
    if (index < 0 || index >= notes.count) return;
    float start = notes.notes[index].start - kNoteLeadSeconds;
    // For a note at 2.0 the lead gives 1.5, but a first selected note at 1.8 raises that to 1.8.
    // When the note is itself the first selected one, its own start is used and there is no lead.
    if (firstSelected >= 0 && firstSelected < notes.count) start = std::max(start, notes.notes[firstSelected].start);
    // Without this stop, StartPlayback could take the request as a second one, stop the running
    // playback and start nothing.
    StopWavePlayback(true);
    StartPlayback(true, &selection, false, true, useNoteFlag, false, std::max(0.0f, start), notes.notes[index].end);
}

void StartWaveFilePlayback() { StartPlayback(false, nullptr, false, true, false, true, -1.0f, -1.0f); }

int32_t TrackNeedsRendering(int32_t track) {
    const int32_t resolved = ResolveTrack(track);
    TrackRecord* record = TrackAt(resolved);
    if (record == nullptr) return 0;
    NoteArray& notes = record->noteArrays[0];
    for (int32_t i = 0; i < notes.count; ++i) {
        NoteRecord& note = notes.notes[i];
        const HarmonicRecord* analysis = NoteAnalysis(note);
        // Notes without analysis or with a disabled instrument have no say in the result.
        if (analysis == nullptr || !IsNoteInstrumentEnabled(note, resolved)) continue;
        const std::span adjustments(analysis->adjustments, analysis->adjustmentCount);
        const bool adjusted = std::any_of(adjustments.begin(), adjustments.end(),
                                          [](const NoteAdjustment& a) { return a.type == kRenderingAdjustmentType; });
        const bool panned = std::any_of(analysis->pan.begin(), analysis->pan.end(), [](int16_t p) { return p != 0; });
        // One such note decides for the whole track, so the search ends here.
        if (adjusted || panned) return 2;
    }
    // A track without notes gives 1 as well; 0 is kept for a track that does not exist.
    return 1;
}

void PlaybackPollHandler(uint64_t, int32_t, bool) {
    if (!IsWavePlaybackActive(false)) CarryOutPendingTrackRemoval();
}

void InstallWavePlaybackHooks() {
    document::AudioHooks& hooks = document::audioHooks();
    hooks.StopWavePlayback = StopWavePlayback;
    hooks.StartListPlayback = [](const NoteList& list) {
        // With both times negative, a list that has a key plays its own range, and other lists
        // fall back to the selection.
        return StartPlayback(true, &list, false, true, false, false, -1.0f, -1.0f);
    };
    // Function pointers carry no default arguments, so the lambdas fix countPending to false and
    // leave out the outputs.
    hooks.IsWavePlaybackActive = [] { return IsWavePlaybackActive(false); };
    hooks.IsWavePlaying = [] { return IsWavePlaying(false); };
    hooks.DeleteTempPlaybackFiles = DeleteTempPlaybackFiles;
    // This hook only suspends; playing on takes a separate call of ResumeSuspendedPlayback.
    hooks.RefreshPlayback = SuspendPlaybackForModeChange;
}
