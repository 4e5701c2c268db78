// Reversing a stretch of a note: which values are mirrored, over which
// frames, and the re-phasing that follows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/pitch_conversions.h"
#include "editing/note_reverse.h"
#include "notes/note_rows.h"
#include "tone_notes.h"

namespace {

// Builds notes whose values encode their frame number, reverses a range of frames with
// ReverseNoteFrames, and reads the values back as strings of digits that show where each frame's
// data came from. The fixture sets up a steady note followed by the note under test, so the tests
// can check both the mirroring and whether phases continue from the note before. Ordinary notes
// are checked for mirrored frequencies and new phases, percussion notes for mirrored phases and
// unchanged frequencies. A double reversal and calls with nothing to reverse cover the remaining
// behaviour.
constexpr int32_t kFrames = 8;

class NoteReverseTest : public ToneNoteTest {
 protected:
  // A note of 8 frames after a steady note that ends where it starts. Frame
  // i has fundamental 200 + i, pan 100 i and levels 1000 + 10 i, so every
  // value tells which frame it came from.
  uint32_t AddReversibleNote(bool percussion)
  {
    // This note must be added first: it becomes index 0, which ContinuesFrom(note, 0) refers to.
    AddTone(0.0f, Steady(10, 200.0f), 0.4);
    std::vector<float> pitch;
    for (int32_t i = 0; i < kFrames; ++i) pitch.push_back(200.0f + static_cast<float>(i));
    const uint32_t note = AddTone(0.1f, pitch, 1.3, percussion);
    HarmonicRecord& record = Record(note);
    for (int32_t i = 0; i < kFrames; ++i) {
      record.pan[static_cast<size_t>(i)] = static_cast<int16_t>(100 * i);
      for (int32_t h = 0; h < 2; ++h) {
        // Both harmonics divide without remainder: frame 3 gives 1030 and 515, so multiplying by h
        // + 1 recovers the frame exactly.
        record.harmonics[h]->amplitudes[i] = static_cast<uint16_t>((1000 + 10 * i) / (h + 1));
      }
    }
    return note;
  }

  // The frame each value now comes from, as a string of frame digits.
  static std::string FundamentalOrder(const HarmonicRecord& record)
  {
    std::string order;
    // One character per frame works only while frame numbers stay below 10.
    for (const float f : record.fundamental) order += static_cast<char>('0' + static_cast<int32_t>(f - 200.0f));
    return order;
  }
  static std::string PanOrder(const HarmonicRecord& record)
  {
    std::string order;
    for (const int16_t pan : record.pan) order += static_cast<char>('0' + pan / 100);
    return order;
  }
  static std::string AmplitudeOrder(const HarmonicRecord& record, int32_t h)
  {
    std::string order;
    for (int32_t i = 0; i < kFrames; ++i) {
      order += static_cast<char>('0' + (record.harmonics[h]->amplitudes[i] * (h + 1) - 1000) / 10);
    }
    return order;
  }
  static std::string FrequencyOrder(const HarmonicRecord& record, int32_t h)
  {
    std::string order;
    for (int32_t i = 0; i < kFrames; ++i) {
      // A percussion record holds one frequency per harmonic, in slot 0, so indexing by frame
      // would be wrong there.
      const float f = record.harmonics[h]->frequencies[IsPercussionRecord(record) ? 0 : i] / static_cast<float>(h + 1);
      // Adding 0.5 rounds to the nearest frame, so a small error from the division cannot drop a
      // digit by one.
      order += static_cast<char>('0' + static_cast<int32_t>(f - 200.0f + 0.5f));
    }
    return order;
  }
};

TEST_F(NoteReverseTest, MirrorsTheFramesOfTheRangeAndRephases)
{
  struct Case {
    std::string name;
    int32_t first;
    int32_t count;
    bool firstHarmonicOnly;
    // Position i holds the original number of the frame now at i. With first 1 and count 5, frames
    // 1 to 5 swap ends and give 05432167.
    std::string fundamentalAndPan;
    std::string harmonic1;
    std::string harmonic2;
  };
  const std::vector<Case> cases = {
      {"whole note", -1, -1, false, "76543210", "76543210", "76543210"},
      {"one frame", 3, 1, false, "01234567", "01234567", "01234567"},
      {"count 0", 3, 0, false, "01234567", "01234567", "01234567"},
      {"odd count keeps the middle frame", 1, 5, false, "05432167", "05432167", "05432167"},
      {"even count", 2, 4, false, "01543267", "01543267", "01543267"},
      {"first harmonic only", -1, -1, true, "76543210", "76543210", "01234567"},
      {"count past the end", 5, 100, false, "01234765", "01234765", "01234765"},
      {"first past the end", 9, 3, false, "01234567", "01234567", "01234567"},
  };
  // One byte per harmonic, zero leaving that harmonic as it was. The fundamental and pan are still
  // mirrored under this mask.
  const uint8_t firstHarmonic[2] = {1, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the track puts the preceding note back at index 0 for every case.
    WVFreeTrackNotes(*TrackAt(0), 0);
    const uint32_t note = AddReversibleNote(false);
    // A zero here makes the later frequency check fail unless the call computes the value again.
    Note(0, note).frequency = 0.0f;
    ReverseNoteFrames(note, c.first, c.count, c.firstHarmonicOnly ? firstHarmonic : nullptr, 0, false);
    const HarmonicRecord& record = Record(note);
    EXPECT_EQ(FundamentalOrder(record), c.fundamentalAndPan);
    EXPECT_EQ(PanOrder(record), c.fundamentalAndPan);
    EXPECT_EQ(AmplitudeOrder(record, 0), c.harmonic1);
    EXPECT_EQ(FrequencyOrder(record, 0), c.harmonic1);
    EXPECT_EQ(AmplitudeOrder(record, 1), c.harmonic2);
    EXPECT_EQ(FrequencyOrder(record, 1), c.harmonic2);
    // Rephased from the note before it, even when nothing moved.
    EXPECT_TRUE(ContinuesFrom(note, 0));
    EXPECT_FLOAT_EQ(Note(0, note).frequency, NotePitch(Note(0, note), -1, -1));
    EXPECT_FLOAT_EQ(Note(0, note).pitch, FrequencyToMidi(Note(0, note).frequency, 440.0f));
  }
}

TEST_F(NoteReverseTest, PercussionKeepsItsFrequenciesAndIsNotRephased)
{
  const uint32_t note = AddReversibleNote(true);
  // A copy taken before the call, since the reversal changes the record in place.
  const std::vector<uint32_t> phases = AllPhases(Record(note));
  const float fundamental = Record(note).fundamental[0];

  ReverseNoteFrames(note, -1, -1, nullptr, 0, false);

  const HarmonicRecord& record = Record(note);
  EXPECT_EQ(record.fundamental, std::vector<float>{fundamental});
  EXPECT_EQ(FrequencyOrder(record, 0), "00000000");
  EXPECT_EQ(PanOrder(record), "76543210");
  EXPECT_EQ(AmplitudeOrder(record, 1), "76543210");
  // Each layer's phases are mirrored as they were, without re-phasing.
  const std::vector<uint32_t> mirrored = AllPhases(record);
  for (size_t i = 0; i < phases.size(); ++i) {
    // Phases lie layer after layer, 8 values each. Value 10 belongs to the layer starting at 8, so
    // it must equal old value 13.
    const size_t layerStart = i / kFrames * kFrames;
    EXPECT_EQ(mirrored[i], phases[layerStart + kFrames - 1 - (i - layerStart)]) << "value " << i;
  }
}

TEST_F(NoteReverseTest, ReversingTwiceRestoresEverythingButThePhases)
{
  const uint32_t note = AddReversibleNote(false);
  std::unique_ptr<HarmonicRecord> original = DuplicateNote(&Record(note), false, false);

  ReverseNoteFrames(note, -1, -1, nullptr, 0, false);
  ReverseNoteFrames(note, -1, -1, nullptr, 0, false);

  // Working on a duplicate lets the phases and inharmonicity be overwritten below without touching
  // the note itself.
  std::unique_ptr<HarmonicRecord> restored = DuplicateNote(&Record(note), false, false);
  // Compare all but the phases (rebuilt) and the refitted inharmonicity.
  std::copy(original->phaseBlock.begin(), original->phaseBlock.end(), restored->phaseBlock.begin());
  restored->inharmonicity = original->inharmonicity;
  ExpectSameRecord(*restored, *original);
}

TEST_F(NoteReverseTest, NothingForAMissingNoteOrRecord)
{
  // This note has no analysis record; the next two calls name a note index past the last one and a
  // track that does not exist.
  const uint32_t note = AddNote(0, 0.0f, 0.1f);
  ReverseNoteFrames(note, -1, -1, nullptr, 0, false);
  ReverseNoteFrames(note + 1, -1, -1, nullptr, 0, false);
  ReverseNoteFrames(0, -1, -1, nullptr, 9, false);
  EXPECT_EQ(Note(0, note).analysis, nullptr);
}

}  // namespace
