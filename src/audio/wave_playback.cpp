/*
 * Plays a range of a track or note list by rendering its notes, buffer by buffer, into an audio
 * output queue. Open creates the queue and turns the range into 512-frame blocks, Prime fills the
 * first buffers, Start sets the queue going, and each later callback renders the blocks that
 * follow the frames queued so far. PlaybackObjectLock guards the position, range and state shared
 * by the main and feeder threads, while running_ tells a waiting fill to give up. The end is
 * reported through the queue's listener, which posts the object's serial to the main thread.
 */
#include "audio/wave_playback.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "audio/panes_hooks.h"
#include "audio/playback_format.h"
#include "document/note_list.h"
#include "document/panes_hooks.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "os/main_thread_posts.h"
#include "platform/engine_locks.h"

namespace {

constexpr int32_t kObjectLockTryMs = 10;
constexpr int32_t kPlaybackNiceValue = -1;

// Counts from 1, so the member's default of 0 never matches a constructed object.
std::atomic<uint64_t> nextSerial{1};

// A rendered sample as a 16-bit sample: limited to the range, truncated.
int16_t ToSample(float value) {
    // clamp would pass a NaN through, and converting that to an integer is undefined behaviour.
    if (std::isnan(value)) return 0;
    // The render is already in 16-bit scale, not -1 to 1: 40000.0 becomes 32767 and -1.7 becomes
    // -1.
    return static_cast<int16_t>(std::clamp(value, -32768.0f, 32767.0f));
}

bool SetThreadNiceValue(pid_t thread, int niceValue) {
    return setpriority(PRIO_PROCESS, static_cast<id_t>(thread), niceValue) == 0;
}

}  // namespace

bool (*PlaybackPriorityRequest)(pid_t thread, int niceValue) = SetThreadNiceValue;

int32_t BlockOfTime(double seconds, uint32_t sampleRate) {
    // Rounding to the nearest frame first keeps a time just short of a block boundary from falling
    // into the block before. At 44,100 Hz, 1.0 second is frame 44,100, which lies in block 86 (86
    // x 512 = 44,032).
    const auto frame = static_cast<int64_t>(std::trunc(sampleRate * seconds + 0.5));
    return static_cast<int32_t>(frame / kPlaybackBlockFrames);
}

int32_t BlockOfTime(double seconds) { return BlockOfTime(seconds, PlaybackFormat.sampleRate); }

uint32_t PlaybackBufferBytes(const AudioStreamFormat& format) {
    const uint32_t bytesPerFrame = format.BytesPerFrame();
    const auto bytesPerSecond = static_cast<uint32_t>(std::trunc(bytesPerFrame * format.sampleRate));
    // For 16-bit stereo at 44,100 Hz: 176,400 bytes a second, an eighth is 22,050, or 5,512
    // frames, rounded down to 5,120 (10 blocks), giving 20,480 bytes.
    const uint32_t eighth = std::max(1024u, bytesPerSecond / 8);
    // Whole blocks; at least one, so that very low rates still play.
    const uint32_t frames = std::max<uint32_t>((eighth / bytesPerFrame) & ~511u, kPlaybackBlockFrames);
    return frames * bytesPerFrame;
}

CWavePlayback::CWavePlayback() : serial_(nextSerial++) {}

CWavePlayback::~CWavePlayback() {
    // An object whose start failed still has its queue: no fill may reach a
    // deleted object.
    if (queue_ != nullptr) queue_->Dispose();
}

// Resolved afresh on each call, which is how a fill notices that the track has gone.
int32_t CWavePlayback::PlayedTrack() const {
    return noteList_ != nullptr ? NoteListTrack(*noteList_) : ResolveTrack(-1);
}

bool CWavePlayback::Open(int32_t, const PcmWaveFormat* format, const NoteList* list, uint8_t renderFlag, float start,
                         float end) {
    if (end >= 0 && end <= start) return false;
    // Set before PlayedTrack, which reads it. The pointer alone is kept, so the list must outlive
    // the playback.
    noteList_ = list;
    const int32_t track = PlayedTrack();
    if (track < 0) return false;
    renderFlag_ = renderFlag;
    PcmWaveFormat wave = format != nullptr ? *format : PlaybackFormat;
    queue_ = AudioOutputQueue::Create({static_cast<double>(wave.sampleRate), wave.channels},
                                      [this](AudioOutputQueue* queue, AudioOutputBuffer* buffer) {
                                          FillBuffer(queue, buffer);
                                      });
    if (queue_ == nullptr) return false;
    // The device may play at another rate than the Rip's: the render, the
    // blocks and the range follow the stream.
    streamFormat_ = queue_->Format();
    wave = MakePlaybackFormat(static_cast<int32_t>(streamFormat_.sampleRate), wave.channels, wave.bitsPerSample);
    renderContext_ = MakeRenderContext(wave);
    startBlock_ = start >= 0 ? BlockOfTime(start, wave.sampleRate) : 0;
    endBlock_ = BlockOfTime(end >= 0 ? end : RipDurationSeconds(track), wave.sampleRate);
    framesQueued_ = 0;
    return true;
}

uint32_t CWavePlayback::SampleRate() const { return static_cast<uint32_t>(streamFormat_.sampleRate); }

bool CWavePlayback::PlaysSilently() const { return queue_ != nullptr && queue_->PlaysSilently(); }

bool CWavePlayback::Prime() {
    if (queue_ == nullptr || PlayedTrack() < 0) return false;
    // Must be set before the first fill, since LockWhileRunning turns every fill away while it is
    // false.
    running_ = true;
    bufferBytes_ = PlaybackBufferBytes(streamFormat_);
    // Two blocks more than a buffer plays: RenderBlocks also renders one block before and one
    // after the played ones.
    render_.assign(static_cast<size_t>(streamFormat_.channels) * (FramesPerBuffer() + 2 * kPlaybackBlockFrames), 0.0f);
    // A short range can end within the first buffers; StopAtRangeEnd then clears running_ and the
    // remaining buffers are not allocated.
    for (int32_t i = 0; i < kBufferCount && (i == 0 || running_); ++i) {
        buffers_[i] = queue_->AllocateBuffer(bufferBytes_);
        if (buffers_[i] == nullptr) return false;
        FillBuffer(queue_, buffers_[i]);
    }
    queue_->SetRunningListener([this](AudioOutputQueue* queue) { OnRunningChanged(queue); });
    return true;
}

bool CWavePlayback::Start(bool start) {
    MutexHold hold(&PlaybackObjectLock);
    if (queue_ == nullptr) return false;
    // Stop takes PlaybackObjectLock again on this thread, so the lock has to allow nested holds.
    if (!start) return Stop();
    if (state_ == kPlaying) return true;
    // A paused object fills again once it resumes.
    if (state_ == kPaused) running_ = true;
    if (!queue_->Start()) return false;
    state_ = kPlaying;
    if (!priorityAsked_) {
        // Refused without the right; playback works all the same.
        priorityAsked_ = queue_->RunOnFeeder([] { PlaybackPriorityRequest(gettid(), kPlaybackNiceValue); });
    }
    return true;
}

bool CWavePlayback::Stop() {
    MutexHold hold(&PlaybackObjectLock);
    if (state_ == kStopped) return true;
    // Cleared before the queue is stopped, so that a fill waiting for the lock held here gives up
    // at its next 10 ms try.
    running_ = false;
    const bool stopped = queue_ != nullptr && queue_->Stop();
    state_ = kStopped;
    return stopped;
}

bool CWavePlayback::Pause() {
    MutexHold hold(&PlaybackObjectLock);
    if (state_ == kPaused) return true;
    const bool paused = queue_ != nullptr && queue_->Pause();
    state_ = kPaused;
    running_ = false;
    return paused;
}

void CWavePlayback::Dispose() {
    MutexHold hold(&PlaybackObjectLock);
    running_ = false;
    state_ = kStopped;
    if (queue_ != nullptr) queue_->Dispose();
    queue_ = nullptr;
}

void CWavePlayback::SetEndTime(float seconds) {
    MutexHold hold(&PlaybackObjectLock);
    const double end = seconds >= 0 ? seconds : RipDurationSeconds(PlayedTrack());
    // FillBuffer reads the end under the same lock, so one fill never sees two different ends.
    endBlock_ = BlockOfTime(end, static_cast<uint32_t>(streamFormat_.sampleRate));
}

// Answers true with PlaybackObjectLock held, which the caller must release; false means it is not
// held. The time bound matters because Stop and Dispose hold the lock while they deal with the
// queue.
bool CWavePlayback::LockWhileRunning() {
    while (running_) {
        if (LockMutexTimed(&PlaybackObjectLock, kObjectLockTryMs) == 0) {
            // The playback may have been stopped between the loop's test and getting the lock.
            if (running_) return true;
            UnlockMutex(&PlaybackObjectLock);
            return false;
        }
    }
    return false;
}

int32_t CWavePlayback::FramesPerBuffer() const {
    return static_cast<int32_t>(bufferBytes_ / streamFormat_.BytesPerFrame());
}

// Call with the object lock held. Buffers already queued still play out; clearing running_ only
// keeps further fills from adding more.
void CWavePlayback::StopAtRangeEnd() {
    if (queue_->StopWhenDrained()) running_ = false;
}

int32_t CWavePlayback::RenderBlocks(int32_t firstBlock, int32_t currentBlock, int32_t nextBlock) {
    if (LockMutexTimed(&PlaybackRenderLock, 0) != 0) {
        // An edit is changing note storage: this buffer stays silent, and
        // the next one starts afresh.
        join_.Reset();
        return 0;
    }
    const int32_t track = PlayedTrack();
    if (track < 0) {
        UnlockMutex(&PlaybackRenderLock);
        return -1;
    }
    // Near the track's end fewer blocks are rendered than the buffer holds, and FillBuffer pads
    // the rest with silence.
    const int32_t lastBlock =
        std::min(BlockOfTime(RipDurationSeconds(track), renderContext_.SampleRate()), nextBlock + 1);
    const int32_t frames = std::max(0, lastBlock - firstBlock) * kPlaybackBlockFrames;
    const uint32_t channels = streamFormat_.channels;
    // Clears the previous fill's samples, so a timeline skipped because DocumentLock is busy comes
    // out silent.
    std::fill_n(render_.begin(), static_cast<size_t>(frames) * channels, 0.0f);
    const int32_t firstSample = firstBlock * kPlaybackBlockFrames;
    const int32_t endSample = firstSample + frames;
    if (frames > 0 && noteList_ == nullptr && document::panesHooks().IsTimelineActive()) {
        // The timeline renderer reads the document: only when its lock is
        // free at once, so that an edit waiting for the render lock while it
        // holds the DocumentLock is never waited for here.
        if (LockMutexTimed(&DocumentLock, 0) == 0) {
            audio::panesHooks().RenderTimelineEffects(render_.data(), static_cast<uint32_t>(firstSample),
                                                      static_cast<uint32_t>(endSample), channels, 0);
            UnlockMutex(&DocumentLock);
        }
        join_.Reset();
    } else if (frames > 0 && renderFlag_ != 0) {
        RenderPlaybackBuffer(renderContext_, render_.data(), firstSample, endSample,
                             currentBlock * kPlaybackBlockFrames, nextBlock * kPlaybackBlockFrames, noteList_,
                             noteList_ != nullptr ? track : -1, join_);
    } else if (frames > 0) {
        RenderNotesToBuffer(renderContext_, render_.data(), firstSample, endSample, noteList_, false, false,
                            noteList_ != nullptr ? track : -1);
    }
    UnlockMutex(&PlaybackRenderLock);
    return frames;
}

void CWavePlayback::FillBuffer(AudioOutputQueue* queue, AudioOutputBuffer* buffer) {
    if (!LockWhileRunning()) return;
    const int32_t framesPerBuffer = FramesPerBuffer();
    const int32_t queued = framesQueued_;
    const int32_t queuedBlocks = std::max(0, queued / kPlaybackBlockFrames);
    const int32_t currentBlock = startBlock_ + queuedBlocks;
    // With 5,120-frame buffers, start block 100 and 5,120 frames queued, this fill plays blocks
    // 110 to 119: current is 110 and next is 120, unless the range ends sooner.
    const int32_t nextBlock = std::min(endBlock_, startBlock_ + (queued + framesPerBuffer) / kPlaybackBlockFrames);
    // Reached when the range is empty or SetEndTime has moved the end to or before the current
    // position.
    if (currentBlock >= nextBlock) {
        StopAtRangeEnd();
        UnlockMutex(&PlaybackObjectLock);
        return;
    }
    const int32_t firstBlock = std::max(0, currentBlock - 1);
    const int32_t rendered = RenderBlocks(firstBlock, currentBlock, nextBlock);
    if (rendered < 0) {
        // The track went away while it played: the playback ends.
        StopAtRangeEnd();
        UnlockMutex(&PlaybackObjectLock);
        return;
    }

    const uint32_t channels = streamFormat_.channels;
    // Skips the lead-in block: rendering from block 109 to play from 110 gives 512. At block 0
    // there is no lead-in and the offset is 0.
    const int32_t offset = (currentBlock - firstBlock) * kPlaybackBlockFrames + (queued - kPlaybackBlockFrames * queuedBlocks);
    for (int32_t k = 0; k < framesPerBuffer; ++k) {
        const int32_t index = offset + k;
        for (uint32_t c = 0; c < channels; ++c) {
            // The render is planar, each channel taking `rendered` floats in a row, while the
            // output interleaves the channels. A result of 0 frames makes the whole buffer silent.
            const float value = index < rendered ? render_[c * static_cast<size_t>(rendered) + index] : 0.0f;
            buffer->samples[static_cast<size_t>(k) * channels + c] = ToSample(value);
        }
    }
    // Silent buffers count too, so the position keeps pace with the output after a missed render.
    framesQueued_ += framesPerBuffer;
    if (!queue->EnqueueBuffer(buffer, static_cast<uint32_t>(framesPerBuffer) * channels * 2)) {
        UnlockMutex(&PlaybackObjectLock);
        return;
    }
    // Comes after the enqueue, so that the last buffer is among those drained before the queue
    // stops.
    if (nextBlock == endBlock_) StopAtRangeEnd();
    UnlockMutex(&PlaybackObjectLock);
}

void CWavePlayback::OnRunningChanged(AudioOutputQueue* queue) {
    if (queue->IsRunning()) return;
    // The serial is copied and posted instead of the object's pointer, because the object may be
    // deleted before the main thread runs the post.
    const uint64_t serial = serial_;
    PostToMainThread([serial] { PlaybackObjectStopped(serial); });
}
