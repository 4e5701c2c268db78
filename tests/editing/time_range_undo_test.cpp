// Each time-range operation records the notes it changes in a script's open
// undo step, so that one Undo brings the track back whole.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

#include "../document/undo_fixture.h"
#include "../support/harmonic_record_builder.h"
#include "document/interaction_hooks.h"
#include "document/notes_hooks.h"
#include "editing/note_list_edits.h"
#include "editing/note_list_move_copy.h"
#include "editing/note_list_stretch.h"

namespace {

// Runs each time-range operation inside an open undo step and checks that a single Undo restores
// the notes and bar ends. Every case starts from the same five overlapping tone notes, which
// replace the notes the base fixture made. The order matters: the state is captured first, then
// the step is opened, the operation runs, the undo files are closed, and only then is Undo called.
struct UndoCase {
  const char* name;
  std::function<bool(int32_t key)> run;
};

void PrintTo(const UndoCase& undoCase, std::ostream* out) { *out << undoCase.name; }

class TimeRangeUndoTest : public UndoTest, public ::testing::WithParamInterface<UndoCase> {
 protected:
  void SetUp() override
  {
    // The base setup must come first, since the notes are replaced on the track it provides.
    UndoTest::SetUp();
    ReplaceNotesWithTones();
    // The pitch drag changes the note and its record, as the real one does.
    document::interactionHooks().DragNotePitch = [](int32_t track, uint32_t note, bool, bool, bool, bool,
                                                    float semitones, bool, bool, bool, int32_t, int32_t, bool,
                                                    bool) {
      NoteRecord& moved = Notes(track).notes[note];
      moved.pitch += semitones;
      // Doubling the first fundamental changes the harmonic record too, so the undo has to restore
      // the record's contents as well as the note's pitch.
      moved.analysis->fundamental[0] *= 2.0f;
    };
  }

  // Five overlapping notes 0.25 s apart with rising pitches (so that a
  // reversed or re-phased record differs), whose records hold their frames
  // from 0, in the track's instrument 0.
  void ReplaceNotesWithTones()
  {
    TrackRecord& track = trackStore().records[track_];
    // The old notes are freed first, so that the notes added below get the indexes 0 to 4 that the
    // loop writes to.
    WVFreeTrackNotes(track, 0);
    track.instruments[0] = {0, 0, 0, {}, 6, 0};
    track.instrumentCount = 1;
    document::notesHooks().FindTrackInstrument = [](uint16_t instrument, int32_t t) -> TrackInstrumentEntry* {
      TrackRecord* record = TrackAt(t);
      if (record == nullptr || record->instrumentCount == 0 || instrument != 0) return nullptr;
      return &record->instruments[0];
    };
    for (int32_t i = 0; i < 5; ++i) {
      ASSERT_TRUE(WVAddNote(static_cast<uint32_t>(track_), 0));
      NoteRecord& note = Notes(track_).notes[i];
      note.start = note.firstStart = note.unstretchedStart = 0.25f * static_cast<float>(i);
      note.end = note.firstEnd = note.unstretchedEnd = note.start + 0.5f;
      note.pitch = 57.0f;
      std::vector<float> rising(32);
      // Note i rises by 2 Hz per frame from 220 + 20 x i, so note 0 runs from 220 to 282 over its
      // 32 frames, and no two frames of a note are alike.
      for (size_t frame = 0; frame < rising.size(); ++frame) rising[frame] = 220.0f + 20.0f * i + 2.0f * frame;
      note.analysis = BuildHarmonicRecord(RecordCurves(rising).Harmonics(2));
      note.analysis->noteId = TakeNoteId();
      note.analysisCount = 1;
    }
  }

  void TearDown() override
  {
    // The hooks are global, so they are cleared here to keep the fakes from reaching later tests.
    document::notesHooks() = {};
    document::interactionHooks() = {};
    UndoTest::TearDown();
  }

  std::vector<float> Bars() const
  {
    const TrackRecord& track = trackStore().records[track_];
    return {track.barEnds.get(), track.barEnds.get() + track.barCount};
  }
};

TEST_P(TimeRangeUndoTest, OneUndoRestoresTheTrack)
{
  // Both snapshots are copies taken before the step opens, so nothing the operation does can alter
  // them.
  const std::vector<NoteFileImage> notes = TrackImage(track_);
  const std::vector<float> bars = Bars();
  ASSERT_TRUE(StoreUndoStep(nullptr, false, track_, true, false));
  // The notes start at 0, 0.25, 0.5, 0.75 and 1.0 and last 0.5 s. The one from 0.25 to 0.75
  // crosses the range's start, so operations also meet a note that lies partly outside.
  const int32_t key = NoteListFromTimeRange(track_, false, 0.5f, 1.5f);
  ASSERT_GE(key, 0);

  ASSERT_TRUE(GetParam().run(key));
  // An operation that changed nothing would make the comparison after Undo pass without proving
  // anything.
  ASSERT_NE(TrackImage(track_), notes);
  CloseAllUndoFiles(-1);

  Undo(false);
  EXPECT_EQ(TrackImage(track_), notes);
  EXPECT_EQ(Bars(), bars);
}

// Operations that return a list key are turned into a flag by testing for a key of 0 or more, so
// that one test body can run every case.
const UndoCase kUndoCases[] = {
    {"StretchEnd", [](int32_t key) { return StretchTimeRangeEnd(key, 2.0f); }},
    {"StretchStart", [](int32_t key) { return StretchNoteListToStart(key, true, 0.2f); }},
    {"Delete", [](int32_t key) { return DeleteNoteListNotes(key, true); }},
    {"Move", [](int32_t key) { return MoveCopyTimeRange(key, -1, false, 3.0f) >= 0; }},
    {"Copy", [](int32_t key) { return MoveCopyTimeRange(key, -1, true, 3.0f) >= 0; }},
    {"InsertTime", [](int32_t key) { return InsertTimeAtNoteList(key, true) >= 0; }},
    {"Reverse", [](int32_t key) { return ReverseTimeRange(key); }},
    {"Pitch", [](int32_t key) { return AdjustNoteListPitch(key, 3.0f); }},
    {"MixIn", [](int32_t key) { return MixInNoteList(key, -1, 3.0f, 4.0f) >= 0; }},
};

INSTANTIATE_TEST_SUITE_P(Operations, TimeRangeUndoTest, ::testing::ValuesIn(kUndoCases),
                         [](const ::testing::TestParamInfo<UndoCase>& info) { return info.param.name; });

}  // namespace
