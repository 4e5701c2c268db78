// The fixture of the transcription and tempo finder tests: the note-track
// fixture (two tracks, track 0 current, instrument 0 enabled) with notes made
// from pitches and chord heads, setters for the notation fields, and half a
// frame of 0.003 s.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../support/note_track_fixture.h"
#include "dormant/chord_set.h"
#include "dormant/transcription_notes.h"

class DormantTest : public NoteTrackTest {
 protected:
  void SetUp() override
  {
    NoteTrackTest::SetUp();
    // Track slots are reused between tests: clear what an earlier test set.
    for (int32_t t = 0; t < 2; ++t) {
      TrackRecord& track = *TrackAt(t);
      track.secondsPerFrame = 0.006;
      track.timeSignatureNumerator = 0;
      track.timeSignatureDenominator = 0;
      track.gridOrigin = 0.0f;
      for (NoteArray& list : track.noteArrays) list.ripFileValue = 0;
    }
  }

 public:
  // A note of track 0 with its pitch and chord head (-1: none).
  static uint32_t AddPitched(float start, float end, float pitch, int32_t head = -1, uint16_t instrument = 0)
  {
    const uint32_t index = AddNote(0, start, end, instrument);
    NoteRecord& note = Note(0, index);
    note.pitch = pitch;
    dormant::SetChordHead(note, head);
    return index;
  }

  static NoteRecord& At(uint32_t index) { return Note(0, index); }

  static void SetVoice(uint32_t index, uint8_t voice, uint8_t staff = 0)
  {
    At(index).voice = voice;
    At(index).staff = staff;
  }

  static void SetSegmentCounts(uint32_t index, int32_t count, int32_t second)
  {
    At(index).notationSegments.count = count;
    At(index).extraNotationSegments.count = second;
  }

  static void SetTimeSignature(uint16_t numerator, uint16_t denominator)
  {
    TrackAt(0)->timeSignatureNumerator = numerator;
    TrackAt(0)->timeSignatureDenominator = denominator;
  }

  // Every note of track 0 in start order.
  static dormant::StartOrder AllNotesByStart()
  {
    dormant::StartOrder notes;
    for (int32_t i = 0; i < TrackAt(0)->noteArrays[0].count; ++i) notes.insert(static_cast<uint32_t>(i));
    return notes;
  }
  static dormant::EndOrder AllNotesByEnd()
  {
    dormant::EndOrder notes;
    for (int32_t i = 0; i < TrackAt(0)->noteArrays[0].count; ++i) notes.insert(static_cast<uint32_t>(i));
    return notes;
  }

  // A chord set of track 0 holding the notes (linked as one chord).
  static std::unique_ptr<dormant::ChordSet> MakeChordSet(const std::vector<uint32_t>& notes)
  {
    auto chordSet = dormant::ChordSet::Create(0);
    for (const uint32_t note : notes) chordSet->AddNote(note);
    return chordSet;
  }
};
