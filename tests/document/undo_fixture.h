// The fixture of the undo store tests: the RipList fixture with one Rip
// loaded into the current track (five notes with harmonic records, four
// bars), the undo store installed into the RipList's seam and plenty of free
// space; notes are compared by their whole images (note_images.h).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../support/note_images.h"
#include "document/document_state.h"
#include "document/harmonic_record.h"
#include "document/note_list.h"
#include "document/undo_restore.h"
#include "document/undo_ring.h"
#include "document/undo_step_files.h"
#include "document/undo_store.h"
#include "platform/file_ops.h"
#include "rip_list_fixture.h"

class UndoTest : public RipListTest {
 protected:
  void SetUp() override
  {
    RipListTest::SetUp();
    UndoFreeSpaceProbe() = [](const Text16*) -> std::optional<uint64_t> { return uint64_t{1} << 40; };
    documentState() = DocumentState{};
    AppendEntry("Song");
    ripList().current = 0;
    track_ = LoadIntoNewTrack(0);
    trackStore().current = track_;
    FillTrack(track_);
  }

  void TearDown() override
  {
    CloseAllUndoFiles(-1);
    UndoFreeSpaceProbe() = FreeDiskSpace;
    while (NoteSelection().next) DeleteNoteList(static_cast<int32_t>(NoteSelection().next->key));
    CopyNoteListInto(NoteSelection(), nullptr, false);
    documentState() = DocumentState{};
    RipListTest::TearDown();
  }

  // Gives a track timing, four bars and five notes 0.25 s apart.
  static void FillTrack(int32_t t)
  {
    TrackRecord& track = trackStore().records[t];
    track.secondsPerFrame = 1.0 / 64;
    track.frameLength = 1024;
    track.frameLengthCopy = 1024;
    track.frameCount = 640;
    track.waveFormat = {1, 1, 44100, 88200, 2, 16, 0, 0};
    track.barCount = 4;
    for (int32_t i = 0; i < 4; ++i) track.barEnds[i] = 1.25f * static_cast<float>(i + 1);
    for (int32_t i = 0; i < 5; ++i) AddNote(t, 0.25f * static_cast<float>(i), i + 1);
  }

  // Appends a note at a time whose record takes the seed.
  static void AddNote(int32_t t, float start, int32_t seed)
  {
    ASSERT_TRUE(WVAddNote(static_cast<uint32_t>(t), 0));
    NoteArray& array = Notes(t);
    NoteRecord& note = array.notes[array.count - 1];
    note.start = note.firstStart = note.unstretchedStart = start;
    note.end = note.firstEnd = note.unstretchedEnd = start + 0.5f;
    note.frequency = 110.0f * static_cast<float>(seed);
    note.pitch = 45.0f + static_cast<float>(seed);
    note.level = 0.1f * static_cast<float>(seed);
    note.ripFileInt = seed;
    note.analysisCount = 1;
    note.analysis = MakeUndoRecord(3 + seed % 4, 1 + seed % 3, seed);
  }

  // Removes note i, moving the later notes down.
  static void RemoveNote(int32_t t, int32_t i)
  {
    NoteArray& array = Notes(t);
    for (int32_t j = i; j + 1 < array.count; ++j) array.notes[j] = std::move(array.notes[j + 1]);
    ASSERT_TRUE(WVRemoveNote(static_cast<uint32_t>(t), 0));
  }

  static NoteArray& Notes(int32_t t) { return trackStore().records[t].noteArrays[0]; }

  static std::vector<NoteFileImage> TrackImage(int32_t t)
  {
    std::vector<NoteFileImage> images;
    const NoteArray& array = Notes(t);
    for (int32_t i = 0; i < array.count; ++i) images.push_back(ImageOf(array.notes[i]));
    return images;
  }

  static UndoRing& Ring(int32_t t)
  {
    UndoRing* ring = FindTrackUndoRing(t);
    EXPECT_NE(ring, nullptr);
    static UndoRing none;
    return ring != nullptr ? *ring : none;
  }

  static uint32_t Key(int32_t t) { return TrackRipKey(t); }

  static std::filesystem::path StepFolder(uint32_t key)
  {
    return std::filesystem::path(Text16ToUtf8(UndoFolderPath(key).text));
  }

  // An edit of the Rip: note 1's record changes (its id stays), note 3 goes
  // and a new note comes, after a step that holds notes 1 and 3.
  void StoreAndEdit()
  {
    NoteIdSet notes = InitNoteIdSet(track_);
    NoteIdSetAdd(notes, track_, 1);
    NoteIdSetAdd(notes, track_, 3);
    ASSERT_TRUE(StoreUndoStep(&notes, false, track_, false, false));
    HarmonicRecord& changed = *Notes(track_).notes[1].analysis;
    changed.amplitudeBlock[0] = 9999;
    changed.fundamental[0] = 1.0f;
    changed.flags = kHarmonicNoReshape;
    RemoveNote(track_, 3);
    AddNote(track_, 2.0f, 9);
  }

  int32_t track_ = -1;
};
