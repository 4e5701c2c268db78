// The fixture of the whole-track note passes (masking, splitting): track 0
// analysed at 64 frames per second, the engine's frame time set to match,
// and notes made from harmonic records.
#pragma once

#include <memory>

#include "../support/harmonic_record_builder.h"
#include "../support/note_track_fixture.h"
#include "document/document_state.h"
#include "document/track_store.h"
#include "engine/engine_params.h"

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
