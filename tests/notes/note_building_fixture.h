// Hand-written engine output for the note-building tests: a bound track
// with a frame table, slots placed into its held frames as the engine's
// frame output would write them, and notes made directly in the track.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "../support/engine_driver.h"
#include "../support/harmonic_record_builder.h"
#include "document/note_table.h"
#include "document/pitch_conversions.h"
#include "engine/engine_params.h"
#include "engine/frame_output.h"
#include "notes/note_building.h"
#include "notes/note_rows.h"

namespace notebuildtest {

// One slot as a test writes it: every harmonic below `harmonics` present
// with `values` layers; harmonic h has amplitude level / (h + 1) in layer l
// divided by (l + 1), frequency (h + 1) x fundamental (band sets: their own
// frequency 1000 + h), phase pair h + l.
struct SlotShape {
  int32_t setId = 1;
  float fundamental = 440.0f;
  float level = 1000.0f;
  bool percussion = false;
  int32_t harmonics = 10;
  int32_t values = 9;
  int16_t pan = 0;
  float inharmonicity = 0.0f;
};

// A frequency whose note number lies at most `semitones` above 440 Hz's.
inline float FrequencySemitonesAbove440(double semitones)
{
  float frequency = static_cast<float>(440.0 * std::pow(2.0, semitones / 12.0));
  while (FrequencyToNoteNumber(frequency, 440.0) - 69.0 > semitones) frequency = std::nextafter(frequency, 0.0f);
  return frequency;
}

class NoteBuildingTest : public enginetest::EngineTest {
 protected:
  void SetUp() override
  {
    EngineTest::SetUp();
    track_ = AddAnalysisTrack(44100);
    ASSERT_TRUE(DeriveEngineParameters(track_));
    ASSERT_TRUE(AllocatePartialFrames());
    ASSERT_NE(HarmonicFrames, nullptr);
  }

  void TearDown() override
  {
    FreePartialFrames();
    EngineTest::TearDown();
  }

  TrackRecord& Track() { return *TrackAt(track_); }
  NoteArray& Notes() { return Track().noteArrays[0]; }

  // Frames per second of the track (its seconds per frame changed).
  void SetFramesPerSecond(double framesPerSecond) { Track().secondsPerFrame = 1.0 / framesPerSecond; }

  // Empties the table and makes it hold `held` frames from track frame
  // `first` on, as a block's output does.
  void HoldFrames(int32_t first, int32_t held)
  {
    std::memset(static_cast<void*>(HarmonicFrames), 0, sizeof(HarmonicFrame) * static_cast<size_t>(HarmonicFrameCapacity));
    Track().frameTableBase = first;
    Track().frameTableOffset = first + held;
  }

  HarmonicSlot& PutSlot(int32_t heldFrame, const SlotShape& shape)
  {
    HarmonicFrame& frame = HarmonicFrames[heldFrame];
    HarmonicSlot& slot = frame.slots[frame.usedSlots++];
    slot = HarmonicSlot{};
    slot.frequency = shape.fundamental;
    slot.flags = shape.percussion ? kSlotBandSet : 0;
    slot.inharmonicity = shape.inharmonicity;
    slot.pan = shape.pan;
    slot.mode = shape.percussion ? 4 : 1;
    slot.setId = shape.setId;
    slot.storedHarmonics = static_cast<uint8_t>(shape.harmonics);
    for (int32_t h = 0; h < shape.harmonics; ++h) {
      HarmonicEntry& entry = slot.harmonics[h];
      entry.valueCount = static_cast<uint8_t>(shape.values);
      entry.harmonicNumber = shape.percussion ? 0 : static_cast<uint8_t>(h + 1);
      for (int32_t l = 0; l < kMaxHarmonicValues; ++l) {
        // Values beyond the count hold rubbish the build must not copy.
        const bool kept = l < shape.values;
        entry.values[l].level = kept ? shape.level / static_cast<float>((h + 1) * (l + 1)) : 7777.0f;
        entry.values[l].frequency = shape.percussion ? 1000.0f + static_cast<float>(h)
                                                    : shape.fundamental * static_cast<float>(h + 1);
        entry.values[l].phasePair = static_cast<uint32_t>(h + l);
      }
    }
    return slot;
  }

  // A chain of one set over held frames first .. end - 1.
  void PutChain(int32_t first, int32_t end, const SlotShape& shape)
  {
    for (int32_t f = first; f < end; ++f) PutSlot(f, shape);
  }

  // A note made directly: frames first .. first + frames - 1 of the track
  // at a steady fundamental.
  void AddNote(int32_t first, int32_t frames, float fundamental, bool percussion = false)
  {
    ASSERT_TRUE(WVAddNote(static_cast<uint32_t>(track_), 0));
    NoteRecord& note = Notes().notes[Notes().count - 1];
    InitNote(note, 1);
    note.analysis = BuildHarmonicRecord(RecordCurves(Steady(static_cast<size_t>(frames), fundamental)).Harmonics(4));
    if (percussion) note.analysis->flags |= kHarmonicPercussion;
    const double secondsPerFrame = Track().secondsPerFrame;
    note.firstStart = note.unstretchedStart = note.start = static_cast<float>(first * secondsPerFrame);
    note.firstEnd = note.unstretchedEnd = note.end = static_cast<float>((first + frames) * secondsPerFrame);
  }

  int32_t StartFrame(int32_t note) { return SecondsToFrame(track_, Notes().notes[note].start); }
  int32_t EndFrame(int32_t note) { return SecondsToFrame(track_, Notes().notes[note].end); }

  int32_t track_ = -1;
};

}  // namespace notebuildtest
