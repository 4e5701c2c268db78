// The fixture of the theory tests: the note-track fixture of the document
// tests (two tracks, track 0 current, instrument 0 enabled on both) with
// notes made from pitches, analysed notes made from fundamental curves, and
// recording fakes of the note operation, the pitch drag and the progress.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "../support/note_track_fixture.h"
#include "../support/harmonic_record_builder.h"
#include "document/interaction_hooks.h"
#include "document/theory_hooks.h"
#include "editing/interaction_hooks.h"

// The pitches of the octave from middle C, as the tests write their notes.
inline constexpr float C = 60, Cs = 61, D = 62, E = 64, F = 65, Fs = 66, G = 67, Gs = 68, A = 69, As = 70, B = 71;

// One BeginNoteOperation or EndNoteOperation call.
struct NoteOperationCall {
  std::string name;  // "end" for EndNoteOperation
  bool wholeRip = false;
  bool allTracksNotes = false;
  bool storeUndo = false;

  friend bool operator==(const NoteOperationCall&, const NoteOperationCall&) = default;
};

// One DragNotePitch call.
struct PitchDrag {
  uint32_t note = 0;
  float semitones = 0.0f;
  bool glideAtStart = false;
  bool glideAtEnd = false;
  bool otherFlags = false;  // any of the filter, force, scan, rephase and re-spread flags
  int32_t track = 0;
  int32_t startFrame = 0;
  int32_t endFrame = 0;
};

struct TheoryFakes {
  bool beginAnswer = true;
  std::vector<NoteOperationCall> operations;
  std::vector<PitchDrag> drags;
  std::vector<int32_t> progress;
};

class TheoryTest : public NoteTrackTest {
 protected:
  // Both tracks are new (analysed notes weigh frame by frame) and 60 s long
  // in frames of 0.01 s.
  void SetUp() override
  {
    NoteTrackTest::SetUp();
    for (int32_t t = 0; t < 2; ++t) {
      TrackRecord& track = *TrackAt(t);
      track.flags |= kTrackNew;
      track.secondsPerFrame = 0.01;
      track.frameCount = 6000;
    }
  }

  void TearDown() override
  {
    editing::interactionHooks() = {};
    document::theoryHooks() = {};
    fakes() = {};
    NoteTrackTest::TearDown();
  }

  // A note without analysis at the pitch (weight 1 in key detection).
  static uint32_t AddPitchedNote(int32_t track, float start, float end, float pitch)
  {
    const uint32_t index = AddNote(track, start, end);
    Note(track, index).pitch = pitch;
    return index;
  }

  // One note per pitch, half a second each, one after the other from start.
  static void AddMelody(int32_t track, const std::vector<float>& pitches, float start = 0.0f)
  {
    for (const float pitch : pitches) {
      AddPitchedNote(track, start, start + 0.5f, pitch);
      start += 0.5f;
    }
  }

  // A note whose analysis follows the curves.
  static uint32_t AddAnalysedNote(int32_t track, float start, float end, float pitch, const RecordCurves& curves)
  {
    const uint32_t index = AddPitchedNote(track, start, end, pitch);
    NoteRecord& note = Note(track, index);
    note.analysis = BuildHarmonicRecord(curves);
    note.analysisCount = 1;
    return index;
  }

  static TheoryFakes& fakes()
  {
    static TheoryFakes state;
    return state;
  }

  // Records the note operations (begun as fakes().beginAnswer says), the
  // pitch drags (applied to the note's pitch, as the real drag does) and
  // the progress.
  static void InstallFakes()
  {
    editing::interactionHooks().BeginNoteOperation = [](const char* name, bool whole, bool all, bool undo) {
      fakes().operations.push_back({name != nullptr ? name : "", whole, all, undo});
      return fakes().beginAnswer;
    };
    editing::interactionHooks().EndNoteOperation = [](bool whole) {
      fakes().operations.push_back({"end", whole, false, false});
    };
    document::interactionHooks().DragNotePitch = [](int32_t track, uint32_t note, bool glideAtStart, bool glideAtEnd,
                                                    bool skipSame, bool selectedOnly, float semitones,
                                                    bool unselectedOnly, bool force, bool scanFromFirst,
                                                    int32_t startFrame, int32_t endFrame, bool rephase,
                                                    bool respread) {
      const bool others = skipSame || selectedOnly || unselectedOnly || force || scanFromFirst || rephase || respread;
      fakes().drags.push_back({note, semitones, glideAtStart, glideAtEnd, others, track, startFrame, endFrame});
      Note(-1, note).pitch += semitones;
    };
    document::interactionHooks().ProgressUpdate = [](int32_t percent) { fakes().progress.push_back(percent); };
  }
};
