// Gives the fixture's two tracks a short 8 kHz stereo wave and whole-track
// playback, so that a test can start a playback into a memory sink.
#pragma once

#include "document/document_state.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "document/undo_modes.h"

inline void MakeTracksPlayable()
{
    for (int32_t t = 0; t < 2; ++t) {
        TrackRecord& record = *TrackAt(t);
        record.waveFormat = {};
        record.waveFormat.sampleRate = 8000;
        record.waveFormat.channels = 2;
        record.waveFormat.bitsPerSample = 16;
        record.frameCount = 250;
        SetAnalysisFrameTiming(t);
    }
    documentState().view.playbackMode = kPlaybackModeWhole;
}
