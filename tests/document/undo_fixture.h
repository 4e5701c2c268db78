// The fixture of the undo store tests: the RipList fixture with one Rip
// loaded into the current track (five notes with harmonic records, four
// bars), the undo store installed into the RipList's seam and plenty of free
// space; with whole-record images of the notes to compare states by.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "document/document_state.h"
#include "document/harmonic_record.h"
#include "document/note_list.h"
#include "document/undo_restore.h"
#include "document/undo_ring.h"
#include "document/undo_step_files.h"
#include "document/undo_store.h"
#include "platform/file_ops.h"
#include "rip_list_fixture.h"

// Everything a HarmonicRecord holds, as values.
struct RecordImage {
  int32_t firstFrame = 0;
  int32_t endFrame = 0;
  std::vector<float> fundamental;
  std::vector<float> referenceFundamental;
  std::vector<int16_t> pan;
  std::vector<std::tuple<uint16_t, uint16_t, float>> candidates;
  uint8_t harmonicCount = 0;
  std::vector<uint8_t> layerCounts;
  std::vector<uint16_t> amplitudes;
  std::vector<uint32_t> phases;
  std::vector<float> frequencies;
  std::vector<uint8_t> multiples;
  float inharmonicity = 0.0f;
  uint16_t flags = 0;
  int32_t analysisSetId = 0;
  uint32_t noteId = 0;
  std::vector<std::tuple<int32_t, float, float, int32_t>> adjustments;

  friend bool operator==(const RecordImage&, const RecordImage&) = default;
};

// Everything a NoteRecord holds that files keep, with its record.
struct NoteImage {
  std::array<float, 6> times{};
  float frequency = 0.0f;
  float pitch = 0.0f;
  uint32_t renderWord = 0;
  uint8_t analysisCount = 0;
  int32_t ripFileInt = 0;
  uint8_t ripFileByte = 0;
  int32_t groupId = 0;
  std::array<float, 3> ripFileFloats{};
  float level = 0.0f;
  std::array<uint8_t, 4> maskingBytes{};
  uint32_t flags = 0;
  uint8_t staff = 0;
  uint8_t voice = 0;
  std::optional<RecordImage> record;

  friend bool operator==(const NoteImage&, const NoteImage&) = default;
};

// Readable failures: the fields that tell notes apart, and a checksum of
// the value arrays.
inline void PrintTo(const NoteImage& note, std::ostream* out)
{
  *out << "{start " << note.times[4] << " end " << note.times[5] << " level " << note.level << " flags "
       << note.flags << " rows " << int{note.analysisCount};
  if (note.record) {
    const RecordImage& r = *note.record;
    uint64_t sum = 0;
    for (const uint16_t a : r.amplitudes) sum = sum * 31 + a;
    for (const uint32_t p : r.phases) sum = sum * 31 + p;
    *out << " id " << r.noteId << " frames " << r.firstFrame << ".." << r.endFrame << " harmonics "
         << int{r.harmonicCount} << " record flags " << r.flags << " values " << sum << " f0 "
         << (r.fundamental.empty() ? 0.0f : r.fundamental[0]);
  } else {
    *out << " no record";
  }
  *out << "}";
}

inline RecordImage ImageOf(const HarmonicRecord& record)
{
  RecordImage image;
  image.firstFrame = record.firstFrame;
  image.endFrame = record.endFrame;
  image.fundamental = record.fundamental;
  image.referenceFundamental = record.referenceFundamental;
  image.pan = record.pan;
  for (const InstrumentCandidate& c : record.candidates) image.candidates.emplace_back(c.instrument, c.level, c.score);
  image.harmonicCount = record.harmonicCount;
  image.layerCounts.assign(std::begin(record.layerCounts), std::end(record.layerCounts));
  const int32_t frames = HarmonicFrameCount(record);
  for (int32_t h = 0; h < record.harmonicCount; ++h) {
    const HarmonicLayers* layers = record.harmonics[h];
    const int32_t values = record.layerCounts[h] * frames;
    image.amplitudes.insert(image.amplitudes.end(), layers->amplitudes, layers->amplitudes + values);
    if (layers->phases != nullptr) image.phases.insert(image.phases.end(), layers->phases, layers->phases + values);
    if (layers->frequencies != nullptr) {
      image.frequencies.insert(image.frequencies.end(), layers->frequencies, layers->frequencies + values);
    }
    image.multiples.push_back(layers->multiple);
  }
  image.inharmonicity = record.inharmonicity;
  image.flags = record.flags;
  image.analysisSetId = record.analysisSetId;
  image.noteId = record.noteId;
  for (int32_t i = 0; i < record.adjustmentCount; ++i) {
    const NoteAdjustment& a = record.adjustments[i];
    image.adjustments.emplace_back(a.type, a.amount, a.parameter, a.mode);
  }
  return image;
}

inline NoteImage ImageOf(const NoteRecord& note)
{
  NoteImage image;
  image.times = {note.firstStart, note.firstEnd, note.unstretchedStart, note.unstretchedEnd, note.start, note.end};
  image.frequency = note.frequency;
  image.pitch = note.pitch;
  image.renderWord = note.renderWord;
  image.analysisCount = note.analysisCount;
  image.ripFileInt = note.ripFileInt;
  image.ripFileByte = note.ripFileByte;
  image.groupId = note.groupId;
  std::copy(std::begin(note.ripFileFloats), std::end(note.ripFileFloats), image.ripFileFloats.begin());
  image.level = note.level;
  std::copy(std::begin(note.maskingBytes), std::end(note.maskingBytes), image.maskingBytes.begin());
  image.flags = note.flags;
  image.staff = note.staff;
  image.voice = note.voice;
  if (note.analysis) image.record = ImageOf(*note.analysis);
  return image;
}

// A record of `frames` frames and `harmonics` harmonics of two layers whose
// values all depend on the seed.
inline std::unique_ptr<HarmonicRecord> MakeUndoRecord(int32_t frames, int32_t harmonics, int32_t seed)
{
  auto record = std::make_unique<HarmonicRecord>();
  record->firstFrame = 2 * seed;
  record->endFrame = record->firstFrame + frames;
  uint8_t layers[kMaxHarmonics] = {};
  std::fill_n(layers, harmonics, uint8_t{2});
  EXPECT_TRUE(AllocateNoteArrays(*record, frames, harmonics, layers));
  record->harmonicCount = static_cast<uint8_t>(harmonics);
  for (int32_t i = 0; i < frames; ++i) {
    record->fundamental[i] = 110.0f * static_cast<float>(seed + 1) + static_cast<float>(i);
    record->referenceFundamental[i] = 110.0f * static_cast<float>(seed + 1);
    record->pan[i] = static_cast<int16_t>(seed * 100 - i);
  }
  for (size_t i = 0; i < record->amplitudeBlock.size(); ++i) {
    record->amplitudeBlock[i] = static_cast<uint16_t>(i * 37 + static_cast<size_t>(seed) * 1001);
  }
  for (size_t i = 0; i < record->phaseBlock.size(); ++i) {
    record->phaseBlock[i] = static_cast<uint32_t>(i * 1234567 + static_cast<size_t>(seed));
  }
  for (size_t i = 0; i < record->frequencyBlock.size(); ++i) {
    record->frequencyBlock[i] = 110.0f * static_cast<float>((seed + 1) * (1 + i % 3));
  }
  for (int32_t h = 0; h < harmonics; ++h) record->harmonics[h]->multiple = static_cast<uint8_t>(h + 1);
  record->candidates[0] = {static_cast<uint16_t>(seed % 2), 2, 0.5f * static_cast<float>(seed)};
  record->inharmonicity = 0.001f * static_cast<float>(seed);
  record->analysisSetId = seed;
  record->adjustments[0] = {3, 1.5f, 0.25f, seed};
  record->adjustmentCount = 1;
  record->noteId = TakeNoteId();
  return record;
}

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

  static std::vector<NoteImage> TrackImage(int32_t t)
  {
    std::vector<NoteImage> images;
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
