/*
 * Renders a stretch of one track into the shared temporary render file and, when a path is given,
 * moves the result there. BounceTrack picks the range from the view's selection or takes the whole
 * track, then leaves checking, rendering and delivery to RenderRangeToTempWave. Only after that
 * succeeds does it record the range and path in the globals, so a failed bounce leaves the
 * previous values standing.
 */
#include "audio/bounce.h"

#include <cmath>
#include <limits>

#include "audio/engine_activity.h"
#include "audio/playback_format.h"
#include "audio/raw_audio_files.h"
#include "audio/render_files.h"
#include "audio/resynthesis.h"
#include "document/interaction_hooks.h"
#include "document/note_list.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "platform/engine_locks.h"
#include "platform/file_ops.h"
#include "platform/text_paths.h"

// Sample positions at the rate of the last successful bounce; -1 marks an end that was left open.
int32_t BounceRangeStart = -1;
int32_t BounceRangeEnd = -1;
Text16 LastBouncePath[kPathCapacity] = {};

namespace {

constexpr int32_t kHighestRenderRate = 768000;

// Zero passes for each value, so the rate to compute with is the one in the format from
// MakePlaybackFormat, not the argument.
bool IsRenderFormat(int32_t rate, int32_t channels, int32_t bits) {
    return rate >= 0 && rate <= kHighestRenderRate && channels >= 0 && channels <= kMaxRenderChannels &&
           (bits == 0 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

// trunc(seconds x rate + 0.5).
double SamplePosition(double seconds, uint32_t rate) { return std::trunc(seconds * rate + 0.5); }

void DeleteRenderFile() {
    MutexHold hold(&AudioFileLock);
    Text16 path[kPathCapacity];
    if (FileExists(RawAudioFilePath(path, true))) DeleteFile(path);
}

// Moves the finished render to path.
bool DeliverRender(const Text16* path) {
    // One hold spans both steps, so no other holder of this lock can come between them.
    MutexHold hold(&AudioFileLock);
    Text16 rendered[kPathCapacity];
    return BeginWaveFileUse(true) && MoveFile(RawAudioFilePath(rendered, true), path) == nullptr;
}

// The view's time selection, when it has one: a time range that ends after
// it starts.
bool TimeSelection(float& start, float& end) {
    return document::interactionHooks().GetSelectionSpan(start, end, nullptr) == 1 && end > start;
}

}  // namespace

bool RenderRangeToTempWave(const NoteList* list, const Text16* copyPath, int32_t rate, int32_t channels, float start,
                           float end, int32_t bits, int32_t track) {
    // A note list's own track wins over the track argument.
    const int32_t chosen = ResolveTrack(list != nullptr ? NoteListTrack(*list) : track);
    if (chosen < 0 || !IsRenderFormat(rate, channels, bits)) return false;
    const PcmWaveFormat format = MakePlaybackFormat(rate, channels, bits);
    // A negative start means the beginning and a negative end the track's full duration. At 44100
    // Hz, 1.5 s gives trunc(66150.5) = 66150.
    const double first = SamplePosition(start < 0.0f ? 0.0 : start, format.sampleRate);
    const double last = SamplePosition(end < 0.0f ? RipDurationSeconds(chosen) : end, format.sampleRate);
    // Also false for positions that are not numbers.
    if (!(first <= last && last <= std::numeric_limits<int32_t>::max())) return false;
    if (!CreateRenderFile(format)) return false;
    const bool rendered = RenderTrackToFile(MakeRenderContext(format), static_cast<int32_t>(first),
                                            static_cast<int32_t>(last), true, list, false, true, chosen);
    // Without a copy path the render stays in the temporary file for the caller; a failed render
    // or move deletes it.
    if (rendered && (copyPath == nullptr || DeliverRender(copyPath))) return true;
    DeleteRenderFile();
    return false;
}

bool BounceTrack(const Text16* path, int32_t rate, int32_t channels, int32_t bits, int32_t track,
                 bool wholeTrack) {
    if (RecordingActive != 0 || WaveLoadActive != 0) return false;
    const int32_t chosen = ResolveTrack(track);
    if (chosen < 0 || !IsRenderFormat(rate, channels, bits)) return false;
    float start = -1.0f;
    float end = -1.0f;
    float selectionStart = 0.0f;
    float selectionEnd = 0.0f;
    if (!wholeTrack && TimeSelection(selectionStart, selectionEnd)) {
        // A selection while another track is asked for refuses the bounce instead of rendering
        // that track whole.
        if (chosen != trackStore().current) return false;
        // A selection under half a frame counts as none: with frames of 0.01 s, 0.004 s renders
        // the whole track, 0.006 s just itself.
        if (selectionStart >= 0.0f && selectionEnd - selectionStart >= 0.5 * TrackAt(chosen)->secondsPerFrame) {
            start = selectionStart;
            end = selectionEnd;
        }
    }
    if (!RenderRangeToTempWave(nullptr, path, rate, channels, start, end, bits, chosen)) return false;
    // A finished render's positions fit.
    const uint32_t sampleRate = MakePlaybackFormat(rate, channels, bits).sampleRate;
    BounceRangeStart = start < 0.0f ? -1 : static_cast<int32_t>(SamplePosition(start, sampleRate));
    BounceRangeEnd = end < 0.0f ? -1 : static_cast<int32_t>(SamplePosition(end, sampleRate));
    // Tests the argument, not the resolved track: passing the same track by index keeps its name
    // and LastBouncePath unchanged.
    if (path != nullptr && track == -1) {
        Text16Copy(LastBouncePath, kPathCapacity, path);
        Str_LeafNameNoExtension(TrackAt(chosen)->name, path, kTrackNameCapacity);
    }
    return true;
}
