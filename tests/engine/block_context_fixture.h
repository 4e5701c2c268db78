// A worker context of a 44.1 kHz track (64 frames per block) with hand-built
// note tracks, for the tests of the track records, the hand-over and the
// frame output.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "../support/engine_driver.h"
#include "document/audio_hooks.h"
#include "engine/analysis_context.h"
#include "engine/engine_params.h"
#include "engine/note_tracks.h"

namespace enginetest {

inline constexpr int32_t kBlockFrames = 64;  // frames per block at 44.1 kHz

// One hand-built track: every point has one layer of the given level on
// both sides, phase 0.25 and the fundamental, and the given flags.
struct TrackSpec {
  int32_t firstFrame = 0;
  int32_t points = 1;
  int32_t setId = 1;
  uint8_t harmonic = 1;
  float fundamental = 220.0f;
  float level = 1000.0f;
  uint8_t mode = kPitchedMode;
  uint8_t pointFlags = kPointMeasured;
};

// Appends a track to the context's table, its points in a pool buffer.
inline NoteTrack& AppendTrack(AnalysisContext& context, const TrackSpec& shape) {
  NoteTrack& track = context.noteTracks[context.noteTrackCount++];
  track = NoteTrack{};
  track.points = TakePointBuffer(context, shape.points);
  EXPECT_NE(track.points, nullptr);
  track.pointCount = static_cast<uint16_t>(shape.points);
  track.firstFrame = static_cast<int16_t>(shape.firstFrame);
  track.trackId = static_cast<uint32_t>(context.noteTrackCount);
  track.setId = shape.setId;
  track.mode = shape.mode;
  track.harmonicNumber = shape.harmonic;
  for (int32_t j = 0; j < shape.points; ++j) {
    NoteTrackPoint& point = track.points[j];
    point = NoteTrackPoint{};
    point.layers[0] = {{0.25f, 0.25f}, {shape.level, shape.level}, shape.fundamental * shape.harmonic, 0.0f};
    point.layerCount = 1;
    point.flags = shape.pointFlags;
    point.fundamental = shape.fundamental;
  }
  return track;
}

class BlockContextTest : public EngineTest {
 protected:
  // The bound track (mono or stereo) and a context with the job of block 1
  // of section 0 (sections starting at block 0).
  void MakeContext(int32_t channels = 1) {
    AddAnalysisTrack(44100, channels);
    ASSERT_TRUE(DeriveEngineParameters(-1));
    if (channels == 2) document::audioHooks().ChannelBufferCount = [] { return 3; };
    context_ = NewAnalysisContext();
    ASSERT_TRUE(context_);
    SetJob(*context_, 1, 0, 0, false);
  }

  static void SetJob(AnalysisContext& context, int32_t block, int32_t sectionStart, int32_t section, bool last) {
    context.job = {kBlockFrames, 2 * kBlockFrames, block * kBlockFrames, block, sectionStart, section, last};
  }

  static NoteTrack& AddTrack(AnalysisContext& context, const TrackSpec& shape) { return AppendTrack(context, shape); }
  NoteTrack& AddTrack(const TrackSpec& shape) { return AddTrack(*context_, shape); }

  std::unique_ptr<AnalysisContext> context_;
};

}  // namespace enginetest
