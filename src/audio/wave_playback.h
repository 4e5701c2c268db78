// The playback object: one audio output queue with three buffers that the
// queue's feeder thread fills, block by block, with the notes of a track (or
// of a note list, or the mix timeline's view of them) rendered in the fast
// path. The commands around it (audio/playback_commands.h) create at most
// one object at a time, as PlaybackObject.
//
// Threads. Open, Prime, Start, Stop, Pause, Dispose and SetEndTime run on the
// main thread; the priming fills too, before the queue starts. FillBuffer
// and OnRunningChanged run on the queue's feeder thread (never its real-time
// thread). The fill takes no lock without a time bound: it tries the object
// lock every 10 ms while the object runs, and the render lock (and, for the
// timeline, the DocumentLock) once; a busy lock gives a silent buffer.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/resynthesis.h"
#include "document/pcm_wave_format.h"
#include "os/audio_output.h"

struct NoteList;

// Playback renders in blocks of this many sample frames.
inline constexpr int32_t kPlaybackBlockFrames = 512;

// The block of a time in seconds at a sample rate: trunc(rate x seconds +
// 0.5) / 512, truncated toward zero. Without a rate, at the playback format's.
int32_t BlockOfTime(double seconds, uint32_t sampleRate);
int32_t BlockOfTime(double seconds);

// The bytes of one playback buffer for a stream: an eighth of a second
// (1024 bytes at least), rounded down to whole blocks and never below one
// block.
uint32_t PlaybackBufferBytes(const AudioStreamFormat& format);

// Asks the system to run a thread (its Linux thread id) at a nice value;
// false when refused (raising a priority needs the right to). Start asks it
// once per playback from the queue's feeder thread, for that thread, which
// renders every buffer: a nice value belongs to one thread on Linux. Tests
// replace it.
extern bool (*PlaybackPriorityRequest)(pid_t thread, int niceValue);

class CWavePlayback {
public:
    enum State : int32_t { kNew = -1, kPlaying = 1, kPaused = 2, kStopped = 3 };
    static constexpr int32_t kBufferCount = 3;

    CWavePlayback();
    virtual ~CWavePlayback();
    CWavePlayback(const CWavePlayback&) = delete;
    CWavePlayback& operator=(const CWavePlayback&) = delete;

    // Prepares playing [start, end) seconds (start < 0: from 0; end < 0: to
    // the track's end) of the list's notes (null: the track's) in the format
    // (null: PlaybackFormat), or at the output device's rate when it refuses
    // the format's, and creates the queue. False when end >= 0 and
    // end <= start, the track is invalid or the queue cannot be made. The
    // render flag chooses the renderer's fast path.
    bool Open(int32_t ignored, const PcmWaveFormat* format, const NoteList* list, uint8_t renderFlag, float start,
              float end);
    // Sizes, allocates, fills and enqueues the buffers, then listens to the
    // queue's running state. False when a buffer cannot be had or the track
    // is invalid.
    bool Prime();
    // Starts (or resumes) the queue with start; Stop without. The first
    // start raises the feeder thread's priority where the system allows it.
    bool Start(bool start);
    // Stops the queue at once; the listener then reports the end.
    bool Stop();
    // Holds the queue where it is; Start resumes.
    bool Pause();
    // Disposes of the queue: no fill runs once this returns.
    void Dispose();
    // Moves the end of the range (seconds < 0: the track's end).
    void SetEndTime(float seconds);

    // The queue's fill callback (feeder thread).
    void FillBuffer(AudioOutputQueue* queue, AudioOutputBuffer* buffer);
    // The queue's running-state listener (feeder thread): a queue that no
    // longer runs has the end of this object's playback posted to the main
    // thread.
    void OnRunningChanged(AudioOutputQueue* queue);

    int32_t CurrentState() const { return state_; }
    const NoteList* PlayedList() const { return noteList_; }
    // The track played: the list's, else the current one (-1 invalid).
    int32_t PlayedTrack() const;
    // Which object this is: every object gets a new number.
    uint64_t Serial() const { return serial_; }
    uint32_t BufferBytes() const { return bufferBytes_; }
    // The rate the stream plays at (once open): the format's, or the
    // device's own when it refuses that.
    uint32_t SampleRate() const;
    // No output device could be opened: the queue plays to nowhere.
    bool PlaysSilently() const;

private:
    bool LockWhileRunning();
    int32_t FramesPerBuffer() const;
    // Zeroes and renders blocks [first, next + 1) (limited to the track) into
    // render_, of which [current, next) will be played; answers the frames
    // rendered per channel, or -1 when the track is no longer valid.
    int32_t RenderBlocks(int32_t firstBlock, int32_t currentBlock, int32_t nextBlock);
    void StopAtRangeEnd();

    // The stream format (16-bit interleaved) and the render's format.
    AudioStreamFormat streamFormat_;
    RenderContext renderContext_;
    AudioOutputQueue* queue_ = nullptr;
    AudioOutputBuffer* buffers_[kBufferCount] = {};
    int32_t framesQueued_ = 0;
    uint32_t bufferBytes_ = 0;
    const NoteList* noteList_ = nullptr;
    uint8_t renderFlag_ = 0;
    int32_t startBlock_ = 0;
    int32_t endBlock_ = 0;
    std::atomic<bool> running_{false};
    int32_t state_ = kNew;
    uint64_t serial_ = 0;
    // The planar float buffer a fill renders into, sized once by Prime.
    std::vector<float> render_;
    // The layers of the last buffer, for the cross-fades at the next join.
    PlaybackRenderJoin join_;
    bool priorityAsked_ = false;
};

// The end of a playback, posted to the main thread by OnRunningChanged with
// the object's serial (audio/playback_commands.cpp).
void PlaybackObjectStopped(uint64_t serial);
