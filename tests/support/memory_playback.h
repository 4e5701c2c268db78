// A whole-track playback of the current track into a memory sink that
// nobody pulls, so that it keeps playing until it is stopped. The tracks
// need frames first (NoteTrackTest::GiveTracksFrames).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "audio/playback_commands.h"
#include "document/document_state.h"
#include "document/undo_modes.h"
#include "os/audio_output_devices.h"
#include "os/main_thread_posts.h"
#include "os/memory_sink.h"

class MemoryPlayback {
public:
    ~MemoryPlayback() { Stop(); }

    // Test with ASSERT_NO_FATAL_FAILURE.
    void Start()
    {
        sink_ = std::make_shared<MemorySink>(2);
        SetOutputDeviceFactory([sink = sink_](const AudioStreamFormat&) { return sink->MakeDevice(); });
        documentState().view.playbackMode = kPlaybackModeWhole;
        ASSERT_TRUE(StartPlayback(false, nullptr, false, true, false, false, 0.0f, 1.0f));
        ASSERT_TRUE(IsPlayingCurrentTrack());
    }

    // Ends the playback and runs its posted end.
    void Stop()
    {
        if (sink_ == nullptr) return;
        DestroyWavePlayback();
        RunPostedWork();
        SetOutputDeviceFactory(nullptr);
        sink_.reset();
    }

private:
    std::shared_ptr<MemorySink> sink_;
};
