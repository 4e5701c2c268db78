// The fixture of the whole-track note passes (masking, splitting): track 0
// analysed at 64 frames per second, the engine's frame time set to match,
// and notes made from harmonic records.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "../support/harmonic_record_builder.h"
#include "../support/note_track_fixture.h"
#include "document/document_state.h"
#include "document/track_store.h"
#include "engine/engine_params.h"

// A pitch curve of `frames` frames at `from` Hz, `semitones` higher from
// frame `step` on.
inline std::vector<float> PitchStep(size_t frames, float from, size_t step, double semitones)
{
  std::vector<float> pitch(frames, from);
  for (size_t i = step; i < frames; ++i) pitch[i] = static_cast<float>(from * std::pow(2.0, semitones / 12.0));
  return pitch;
}

// `frames` levels of `from`, changed by the decibels from frame `step` on.
inline std::vector<float> LevelStep(size_t frames, float from, size_t step, double db)
{
  std::vector<float> level(frames, from);
  for (size_t i = step; i < frames; ++i) level[i] = static_cast<float>(from * std::pow(10.0, db / 20.0));
  return level;
}

class NotePassTest : public NoteTrackTest {
 protected:
  static constexpr double kFrame = 1.0 / 64;

  void SetUp() override
  {
    NoteTrackTest::SetUp();
    UseAnalysedTrackZero(kFrame);
    savedSecondsPerFrame_ = SecondsPerFrame;
    SecondsPerFrame = kFrame;
  }

  void TearDown() override
  {
    SecondsPerFrame = savedSecondsPerFrame_;
    NoteTrackTest::TearDown();
  }

  // Appends a note on track 0 from startFrame over the record's frames.
  static NoteRecord& AddRecordNote(int32_t startFrame, std::unique_ptr<HarmonicRecord> record)
  {
    const float start = static_cast<float>(startFrame * kFrame);
    const float end = start + static_cast<float>(HarmonicFrameCount(*record) * kFrame);
    NoteRecord& note = Note(0, AddNote(0, start, end));
    note.unstretchedStart = start;
    note.unstretchedEnd = end;
    note.analysis = std::move(record);
    note.analysisCount = 1;
    return note;
  }

 private:
  double savedSecondsPerFrame_ = 0.0;
};
