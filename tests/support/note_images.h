// Whole-note images to compare states by, and records whose values all
// differ, for the tests that change notes and must show what changed (the
// undo store, the note splitting and merging).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <ostream>
#include <tuple>
#include <vector>

#include "document/harmonic_record.h"
#include "document/note_record.h"

// Everything a HarmonicRecord holds, as values.
struct RecordImage {
  int32_t firstFrame = 0;
  int32_t endFrame = 0;
  std::vector<float> fundamental;
  std::vector<float> referenceFundamental;
  std::vector<int16_t> pan;
  // Instrument, level and score of every entry in the record's candidates, in the record's order.
  std::vector<std::tuple<uint16_t, uint16_t, float>> candidates;
  uint8_t harmonicCount = 0;
  // Taken from the record's first count to its last, not cut at harmonicCount, so a change in an
  // entry beyond the harmonics in use also makes two images differ.
  std::vector<uint8_t> layerCounts;
  // The harmonics' values follow one another without separators; harmonicCount and layerCounts
  // tell where each one begins.
  std::vector<uint16_t> amplitudes;
  std::vector<uint32_t> phases;
  std::vector<float> frequencies;
  std::vector<uint8_t> multiples;
  float inharmonicity = 0.0f;
  uint16_t flags = 0;
  int32_t analysisSetId = 0;
  uint32_t noteId = 0;
  std::vector<std::tuple<int32_t, float, float, int32_t>> adjustments;

  // Compares member by member, floats exactly and without tolerance; a NaN anywhere makes an image
  // unequal even to itself.
  friend bool operator==(const RecordImage&, const RecordImage&) = default;
};

// Everything a NoteRecord holds that files keep, with its record.
struct NoteFileImage {
  // In the order firstStart, firstEnd, unstretchedStart, unstretchedEnd, start, end; PrintTo
  // relies on the last two being at 4 and 5.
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
  // Empty for a note without analysis, which compares unequal to a note with one, whatever that
  // one holds.
  std::optional<RecordImage> record;

  friend bool operator==(const NoteFileImage&, const NoteFileImage&) = default;
};

// Readable failures: the fields that tell notes apart, and a checksum of
// the value arrays.
inline void PrintTo(const NoteFileImage& note, std::ostream* out)
{
  *out << "{start " << note.times[4] << " end " << note.times[5] << " level " << note.level << " flags "
       << note.flags << " rows " << int{note.analysisCount};
  if (note.record) {
    const RecordImage& r = *note.record;
    // The multiplication makes the sum depend on order: amplitudes 1, 2 give 33, but 2, 1 give 63.
    // It wraps at 64 bits. Frequencies are left out, so two unequal notes can print alike.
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

// Copies the values out, so the image stays as it was when the record is later changed or freed.
// The harmonics below harmonicCount must exist, since they are dereferenced without a check.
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
    // One value per layer and frame: 2 layers over 5 frames give 10.
    const int32_t values = record.layerCounts[h] * frames;
    image.amplitudes.insert(image.amplitudes.end(), layers->amplitudes, layers->amplitudes + values);
    // Absent phases add nothing, which leaves the image's run shorter than that of a record with
    // phases.
    if (layers->phases != nullptr) image.phases.insert(image.phases.end(), layers->phases, layers->phases + values);
    if (layers->frequencies != nullptr) {
      // A percussion record keeps one frequency per layer.
      const int32_t frequencies = IsPercussionRecord(record) ? record.layerCounts[h] : values;
      image.frequencies.insert(image.frequencies.end(), layers->frequencies, layers->frequencies + frequencies);
    }
    image.multiples.push_back(layers->multiple);
  }
  image.inharmonicity = record.inharmonicity;
  image.flags = record.flags;
  image.analysisSetId = record.analysisSetId;
  image.noteId = record.noteId;
  // Entries past adjustmentCount are ignored, so leftovers there cannot make images differ.
  for (int32_t i = 0; i < record.adjustmentCount; ++i) {
    const NoteAdjustment& a = record.adjustments[i];
    image.adjustments.emplace_back(a.type, a.amount, a.parameter, a.mode);
  }
  return image;
}

inline NoteFileImage ImageOf(const NoteRecord& note)
{
  NoteFileImage image;
  image.times = {note.firstStart, note.firstEnd, note.unstretchedStart, note.unstretchedEnd, note.start, note.end};
  image.frequency = note.frequency;
  image.pitch = note.pitch;
  image.renderWord = note.renderWord;
  image.analysisCount = note.analysisCount;
  image.ripFileInt = note.ripFileInt;
  image.ripFileByte = note.ripFileByte;
  image.groupId = note.groupId;
  // The source's length governs this copy and the one of maskingBytes below; the image's arrays
  // must be at least as long.
  std::copy(std::begin(note.ripFileFloats), std::end(note.ripFileFloats), image.ripFileFloats.begin());
  image.level = note.level;
  std::copy(std::begin(note.maskingBytes), std::end(note.maskingBytes), image.maskingBytes.begin());
  image.flags = note.flags;
  image.staff = note.staff;
  image.voice = note.voice;
  // The analysis goes in by content, so notes holding separate but equal records compare equal.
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
  // Entries from `harmonics` on stay 0. The fill does not check its range: `harmonics` must not
  // exceed kMaxHarmonics.
  uint8_t layers[kMaxHarmonics] = {};
  std::fill_n(layers, harmonics, uint8_t{2});
  // Has to come before the loops below, which write into the arrays and harmonics set up here.
  EXPECT_TRUE(AllocateNoteArrays(*record, frames, harmonics, layers));
  record->harmonicCount = static_cast<uint8_t>(harmonics);
  for (int32_t i = 0; i < frames; ++i) {
    // Seed 1 gives 220, 221, 222 and so on, while the reference stays at 220, so swapping the two
    // curves shows from the second frame.
    record->fundamental[i] = 110.0f * static_cast<float>(seed + 1) + static_cast<float>(i);
    record->referenceFundamental[i] = 110.0f * static_cast<float>(seed + 1);
    record->pan[i] = static_cast<int16_t>(seed * 100 - i);
  }
  for (size_t i = 0; i < record->amplitudeBlock.size(); ++i) {
    // Seed 1 gives 1001, 1038, 1075. The cast wraps at 65536, but as 37 is odd no value repeats
    // within 65536 entries.
    record->amplitudeBlock[i] = static_cast<uint16_t>(i * 37 + static_cast<size_t>(seed) * 1001);
  }
  for (size_t i = 0; i < record->phaseBlock.size(); ++i) {
    record->phaseBlock[i] = static_cast<uint32_t>(i * 1234567 + static_cast<size_t>(seed));
  }
  for (size_t i = 0; i < record->frequencyBlock.size(); ++i) {
    // Cycles by position in the block: seed 1 gives 220, 440, 660, then 220 again.
    record->frequencyBlock[i] = 110.0f * static_cast<float>((seed + 1) * (1 + i % 3));
  }
  for (int32_t h = 0; h < harmonics; ++h) record->harmonics[h]->multiple = static_cast<uint8_t>(h + 1);
  record->candidates[0] = {static_cast<uint16_t>(seed % 2), 2, 0.5f * static_cast<float>(seed)};
  record->inharmonicity = 0.001f * static_cast<float>(seed);
  record->analysisSetId = seed;
  record->adjustments[0] = {3, 1.5f, 0.25f, seed};
  // Without this count ImageOf would skip the adjustment just written.
  record->adjustmentCount = 1;
  // The id does not come from the seed, so equal arguments alone do not promise equal images.
  record->noteId = TakeNoteId();
  return record;
}
