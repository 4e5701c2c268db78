// Notes with known harmonic levels for the harmonic transfer tests, and the
// fixture of the transfers on a Rip: the undo fixture's Rip emptied, frames
// of 10 ms, instrument 0 listed, the view's selection span and its
// snapshot of the selected notes faked as the view makes them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "../document/undo_fixture.h"
#include "document/document_state.h"
#include "document/harmonic_record.h"
#include "document/interaction_hooks.h"
#include "document/note_id_set.h"
#include "document/note_list.h"
#include "document/note_table.h"
#include "document/notes_hooks.h"
#include "document/undo_modes.h"
#include "document/undo_store.h"
#include "editing/harmonic_transfer.h"
#include "editing/interaction_hooks.h"
#include "tone_notes.h"

// Layer counts 1, 2, 3, 1, 2, 3, ... for count harmonics.
inline std::vector<uint8_t> CyclingLayers(int32_t count)
{
  std::vector<uint8_t> layers(static_cast<size_t>(count));
  for (int32_t h = 0; h < count; ++h) layers[static_cast<size_t>(h)] = static_cast<uint8_t>(1 + h % 3);
  return layers;
}

// A record of `frames` frames at a steady fundamental whose harmonic h
// carries levels[h] in total, spread over its layers (one each unless
// given), at the partial frequencies, with phases that advance with them
// and a note id of its own.
inline std::unique_ptr<HarmonicRecord> MakeTransferRecord(int32_t frames, float fundamental,
                                                          const std::vector<uint16_t>& levels,
                                                          const std::vector<uint8_t>& layers = {})
{
  const auto count = static_cast<int32_t>(levels.size());
  std::vector<uint8_t> counts(kMaxHarmonics, 0);
  std::fill_n(counts.begin(), count, 1);
  std::copy(layers.begin(), layers.end(), counts.begin());
  auto record = std::make_unique<HarmonicRecord>();
  record->endFrame = frames;
  EXPECT_TRUE(AllocateNoteArrays(*record, frames, count, counts.data()));
  record->harmonicCount = static_cast<uint8_t>(count);
  record->noteId = TakeNoteId();
  std::fill(record->fundamental.begin(), record->fundamental.end(), fundamental);
  std::fill(record->referenceFundamental.begin(), record->referenceFundamental.end(), fundamental);
  std::fill(record->pan.begin(), record->pan.end(), int16_t{0});
  for (int32_t h = 0; h < count; ++h) {
    HarmonicLayers& harmonic = *record->harmonics[h];
    harmonic.multiple = static_cast<uint8_t>(h + 1);
    const int32_t n = record->layerCounts[h];
    for (int32_t l = 0; l < n; ++l) {
      for (int32_t f = 0; f < frames; ++f) {
        // The first layer takes what does not divide evenly.
        const int32_t share = levels[static_cast<size_t>(h)] / n;
        harmonic.amplitudes[l * frames + f] =
            static_cast<uint16_t>(l == 0 ? levels[static_cast<size_t>(h)] - share * (n - 1) : share);
        harmonic.frequencies[l * frames + f] = fundamental * static_cast<float>(h + 1);
      }
    }
  }
  AdvancePhases(*record, kFrameSeconds, 0.25, 1.0);
  return record;
}

// The layer sum of every harmonic of a note at a frame.
inline std::vector<float> HarmonicLevels(const HarmonicRecord& record, int32_t frame)
{
  std::vector<float> levels;
  for (int32_t h = 0; h < record.harmonicCount; ++h) {
    levels.push_back(WVGetHarmonicLevel(&record, static_cast<uint32_t>(h), frame, -1));
  }
  return levels;
}

class TransferRipTest : public UndoTest {
 protected:
  void SetUp() override
  {
    UndoTest::SetUp();
    TrackRecord& track = trackStore().records[track_];
    WVFreeTrackNotes(track, 0);
    track.secondsPerFrame = kFrameSeconds;
    track.frameCount = 10000;
    track.flags &= static_cast<uint8_t>(~kTrackNew);
    track.instruments[track.instrumentCount++] = {0, 0, 0, {}, 6, 0};
    document::notesHooks().FindTrackInstrument = [](uint16_t instrument, int32_t t) -> TrackInstrumentEntry* {
      TrackRecord* record = TrackAt(t);
      for (uint16_t i = 0; record != nullptr && i < record->instrumentCount; ++i) {
        if (record->instruments[i].instrument == instrument) return &record->instruments[i];
      }
      return nullptr;
    };
    // A selection playback is not started outside the selection mode of a
    // new track: nothing plays in the tests.
    documentState().view.playbackMode = kPlaybackModeSelection;
    document::interactionHooks().GetSelectionSpan = [](float& start, float& end, const NoteList*) -> int32_t {
      start = NoteSelection().start;
      end = NoteSelection().end;
      return start < 0.0f ? 0 : 2;
    };
    harmonicTransferState() = HarmonicTransferState{};
    snapshots() = 0;
    editing::interactionHooks().SnapshotSelectedNotes = SnapshotLikeTheView;
  }

  void TearDown() override
  {
    harmonicTransferState() = HarmonicTransferState{};
    editing::interactionHooks() = {};
    UndoTest::TearDown();
  }

  static int32_t& snapshots()
  {
    static int32_t count = 0;
    return count;
  }

  // What the view does: in a transfer mode, stores an undo step of the
  // selected notes and makes shifted copies of them.
  static bool SnapshotLikeTheView(bool forTransfer)
  {
    ++snapshots();
    if (forTransfer && !IsHarmonicTransferMode() && !IsPercussionTransferMode()) return true;
    const NoteIdSet set = NoteIdSetFromList(false, nullptr);
    StoreUndoStep(&set, false, -1, false, false);
    const NoteList& selection = NoteSelection();
    for (int32_t i = 0; i < selection.count; ++i) {
      NoteRecord copy;
      const NoteRecord& note = Notes(-1).notes[selection.items[static_cast<size_t>(i)]];
      if (!CopyNoteRecord(note, copy, false) || !copy.analysis) continue;
      ShiftNoteHarmonics(copy, *copy.analysis, false, kFrameSeconds);
    }
    return true;
  }

  static NoteArray& Notes(int32_t t) { return trackStore().records[ResolveTrack(t)].noteArrays[0]; }
  static NoteRecord& At(int32_t note) { return Notes(-1).notes[note]; }
  static int32_t NoteCount() { return Notes(-1).count; }

  // Appends a note of the current Rip at start with `frames` 10 ms frames
  // at a steady pitch and answers its note id; the notes are kept in start
  // order, so tests find notes by id.
  uint32_t AddToneNote(float start, int32_t frames, float fundamental, const std::vector<uint16_t>& levels,
                       const std::vector<uint8_t>& layers = {})
  {
    EXPECT_TRUE(WVAddNote(static_cast<uint32_t>(track_), 0));
    NoteRecord& note = At(NoteCount() - 1);
    note.start = note.firstStart = note.unstretchedStart = start;
    note.end = note.firstEnd = note.unstretchedEnd = start + static_cast<float>(frames) * kFrameSeconds;
    note.frequency = fundamental;
    note.analysis = MakeTransferRecord(frames, fundamental, levels, layers);
    note.analysisCount = 1;
    const uint32_t id = note.analysis->noteId;
    SortTrackNotes(track_, 0, false);
    return id;
  }

  // The index of the note whose record has the id; -1 when none has.
  static int32_t IndexOf(uint32_t id)
  {
    for (int32_t i = 0; i < NoteCount(); ++i) {
      if (At(i).analysis && At(i).analysis->noteId == id) return i;
    }
    return -1;
  }
  static NoteRecord& Note(uint32_t id) { return At(IndexOf(id)); }
  static HarmonicRecord& Record(uint32_t id) { return *Note(id).analysis; }

  // Selects the notes with these ids.
  void Select(const std::vector<uint32_t>& ids)
  {
    CopyNoteListInto(NoteSelection(), nullptr, false);
    for (const uint32_t id : ids) {
      ASSERT_TRUE(NoteListAddNote(NoteSelection(), track_, static_cast<uint32_t>(IndexOf(id)), true, nullptr));
    }
  }

  static void EnterHarmonicTransfer(float amount)
  {
    EnterTransferMode(1);
    harmonicTransferState().amount = amount;
  }
};
