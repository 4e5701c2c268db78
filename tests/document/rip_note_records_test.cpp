// Note records and harmonic record blocks: exact round trips of random
// notes under the raw codings, the coded forms, slot-only notes, note ids
// and damaged counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "document/harmonic_block.h"
#include "document/rip_note_records.h"
#include "rip_test_support.h"

namespace {

// A random record: harmonics with several layers, runs in the pan, optional
// percussion, candidates and adjustments.
std::unique_ptr<HarmonicRecord> RandomRecord(std::mt19937& random, bool percussion)
{
  auto record = std::make_unique<HarmonicRecord>();
  // A record has 0 to 39 frames, so some trials carry no frames at all and run the coders over
  // empty arrays.
  const int32_t frames = static_cast<int32_t>(random() % 40);
  record->firstFrame = static_cast<int32_t>(random() % 1000);
  record->endFrame = record->firstFrame + frames;
  // The percussion bit has to agree with the frequencies filled in below: one value per layer with
  // percussion, one per layer and frame without.
  record->flags = static_cast<uint16_t>((random() & 0x0301) | (percussion ? kHarmonicPercussion : 0));
  const int32_t harmonics = 1 + static_cast<int32_t>(random() % 6);
  uint8_t layers[kMaxHarmonics] = {};
  // Each used harmonic gets 1 to 3 layers; the entries past the harmonic count stay 0.
  for (int32_t h = 0; h < harmonics; ++h) layers[h] = static_cast<uint8_t>(1 + random() % 3);
  // This must come before the loops below, which fill the arrays by index and never grow them.
  EXPECT_TRUE(AllocateNoteArrays(*record, frames, harmonics, layers));
  record->harmonicCount = static_cast<uint8_t>(harmonics);
  for (size_t i = 0; i < record->fundamental.size(); ++i) {
    record->fundamental[i] = 80.0f + static_cast<float>(random() % 4000) / 7.0f;
    record->referenceFundamental[i] = 80.0f + static_cast<float>(random() % 4000) / 9.0f;
  }
  int16_t pan = 0;
  // The value changes at about one frame in four and is repeated otherwise, which gives the repeat
  // coding of the pan real runs to work on. Drawn values span -32767 to 32767.
  for (int16_t& value : record->pan) {
    if (random() % 4 == 0) pan = static_cast<int16_t>(static_cast<int32_t>(random() % 65535) - 32767);
    value = pan;
  }
  for (int32_t h = 0; h < harmonics; ++h) {
    HarmonicLayers& harmonic = *record->harmonics[h];
    harmonic.multiple = static_cast<uint8_t>(h + 1);
    for (int32_t l = 0; l < layers[h]; ++l) {
      for (int32_t i = 0; i < frames; ++i) {
        // The layers of a harmonic lie end to end in one array: with 10 frames, frame 3 of layer 2
        // is at 2 * 10 + 3 = 23.
        harmonic.amplitudes[l * frames + i] = static_cast<uint16_t>(random());
        harmonic.phases[l * frames + i] = static_cast<uint32_t>(random());
        if (!percussion) harmonic.frequencies[l * frames + i] = 100.0f * (h + 1) + static_cast<float>(random() % 100);
      }
      if (percussion && frames > 0) harmonic.frequencies[l] = 50.0f * (h + 1);
    }
  }
  for (InstrumentCandidate& candidate : record->candidates) {
    // About one candidate in forty is the empty marker; the others lie between 6 and 505.
    candidate.instrument = static_cast<uint16_t>(random() % 40 == 0 ? kNoInstrument : 6 + random() % 500);
    candidate.level = static_cast<uint16_t>(random());
    candidate.score = static_cast<float>(random() % 1000) / 10.0f;
  }
  record->inharmonicity = static_cast<float>(random() % 100) * 1e-5f;
  record->analysisSetId = static_cast<int32_t>(random());
  record->noteId = 1 + random() % 100000;
  // The remainder runs up to and including kMaxNoteAdjustments, so both an empty and a completely
  // full adjustment list turn up.
  record->adjustmentCount = static_cast<uint8_t>(random() % (kMaxNoteAdjustments + 1));
  for (int32_t i = 0; i < record->adjustmentCount; ++i) {
    record->adjustments[i] = {static_cast<int32_t>(random() % 10), 0.5f * i, 2.0f, static_cast<int32_t>(random() % 3)};
  }
  return record;
}

void AddSegments(std::mt19937& random, NoteRecord& note)
{
  // The count, 0 to 2, is set before Ensure is called, because Ensure takes no size of its own and
  // the loop indexes its result up to that count.
  note.notationSegments.count = static_cast<int32_t>(random() % 3);
  NotationSegment* segments = note.notationSegments.Ensure();
  for (int32_t i = 0; i < note.notationSegments.count; ++i) {
    NotationSegment& segment = segments[i];
    segment.noteValue = static_cast<uint8_t>(random() % 8);
    segment.barIndex = random() % 50;
    segment.segmentCode = static_cast<uint32_t>(random());
    segment.tupletPosition = 3;
    // Block lengths of 0 to 4 and record counts of 0 to 2 cover empty parts as well as filled
    // ones.
    segment.block.assign(random() % 5, static_cast<uint8_t>(i + 1));
    segment.records.resize(random() % 3);
    for (NotationSegmentRecord& record : segment.records) record.values[6] = static_cast<int32_t>(random());
    segment.lastByte = 9;
  }
  note.extraNotationSegments.count = 1;
  note.extraNotationSegments.Ensure()[0].beam = 4;
}

NoteRecord RandomNote(std::mt19937& random)
{
  NoteRecord note;
  note.firstStart = 1.5f;
  note.firstEnd = 2.25f;
  // Starts are eighths from 0 to 12.375, and the offsets 0.5 and 0.125 are also exact in binary,
  // so no rounding blurs the later comparisons for equality.
  note.start = static_cast<float>(random() % 100) / 8.0f;
  note.end = note.start + 0.5f;
  note.unstretchedStart = note.start - 0.125f;
  note.unstretchedEnd = note.end + 0.125f;
  note.frequency = 220.0f;
  note.pitch = 57.0f;
  note.renderWord = static_cast<uint32_t>(random());
  note.analysisCount = 1;
  // About one note in eight has no record although analysisCount stays 1, so the writer also meets
  // an announced analysis that is absent. A quarter of the records are percussion.
  if (random() % 8 != 0) note.analysis = RandomRecord(random, random() % 4 == 0);
  note.ripFileInt = -5;
  note.ripFileByte = 7;
  note.groupId = static_cast<int32_t>(random() % 4);
  AddSegments(random, note);
  note.ripFileFloats[1] = 0.75f;
  note.level = 3.5f;
  note.maskingBytes[2] = 200;
  note.flags = static_cast<uint32_t>(random());
  note.staff = 1;
  note.voice = 2;
  return note;
}

Bytes EncodeNote(const NoteRecord& note, bool slotOnly, NoteCodingFlags flags)
{
  return WrittenBytes([&](FileStream* file) { WriteRipNote(file, note, slotOnly, flags); });
}

bool DecodeNote(const Bytes& bytes, NoteRecord& note, bool slotOnly, NoteCodingFlags flags, bool keepIds,
                bool* consumedAll = nullptr)
{
  // The result alone would not show a reader that stops too early; consumedAll adds whether the
  // input ended exactly at the last byte.
  return ReadBytes(
      bytes, [&](RipInput& in) { return ReadRipNote(in, note, kRipFileVersion, slotOnly, flags, keepIds); },
      consumedAll);
}

TEST(RipNoteRecords, RandomNotesRoundTripAndReencodeByteIdentical)
{
  // The word every file carries, and the raw forms of the optional parts.
  const NoteCodingFlags flagWords[] = {
      kNoteCodingFlagsWritten,
      kNoteCodingFlagsWritten & ~(kCodingNoFramePairs | kCodingNoObsoleteBlock | kCodingNoMultipleSpare),
      kNoteCodingFlagsWritten | kCodingNoOriginalFundamental,
      kNoteCodingFlagsWritten & ~kCodingPanRepeats,
  };
  // One generator with a fixed seed runs through all four flag words: 4 * 60 = 240 different
  // notes, the same ones on each run. An extra draw anywhere in the helpers changes every note
  // after it.
  std::mt19937 random(2024);
  for (const NoteCodingFlags flags : flagWords) {
    SCOPED_TRACE(flags);
    for (int trial = 0; trial < 60; ++trial) {
      const NoteRecord note = RandomNote(random);
      const Bytes bytes = EncodeNote(note, false, flags);
      NoteRecord back;
      bool consumedAll = false;
      ASSERT_TRUE(DecodeNote(bytes, back, false, flags, true, &consumedAll));
      EXPECT_TRUE(consumedAll);
      // This has to be fatal, since the block below dereferences both records once the first one
      // exists.
      ASSERT_EQ(back.analysis != nullptr, note.analysis != nullptr);
      if (note.analysis) {
        // Without a stored original fundamental the reader fills the reference from the
        // fundamental, so the comparison is told to expect that one.
        ExpectSameRecord(*note.analysis, *back.analysis, (flags & kCodingNoOriginalFundamental) != 0);
        EXPECT_EQ(back.analysis->noteId, note.analysis->noteId);
      }
      EXPECT_EQ(back.start, note.start);
      EXPECT_EQ(back.unstretchedEnd, note.unstretchedEnd);
      EXPECT_EQ(back.flags, note.flags);
      EXPECT_EQ(back.notationSegments.count, note.notationSegments.count);
      // Encoding the decoded note again catches written fields that no comparison above names. It
      // needs the ids kept on reading, because a renumbered record would give other bytes.
      EXPECT_EQ(EncodeNote(back, false, flags), bytes);
    }
  }
}

TEST(RipNoteRecords, CodedFloatsAndAmplitudesReadBackWithinTheirLoss)
{
  const NoteCodingFlags flags = kNoteCodingFlagsWritten | kCodingFloatSteps | kCodingAmplitudeSteps;
  std::mt19937 random(5);
  for (int trial = 0; trial < 40; ++trial) {
    const NoteRecord note = RandomNote(random);
    NoteRecord back;
    bool consumedAll = false;
    ASSERT_TRUE(DecodeNote(EncodeNote(note, false, flags), back, false, flags, false, &consumedAll));
    EXPECT_TRUE(consumedAll);
    if (!note.analysis) continue;
    const HarmonicRecord& a = *note.analysis;
    const HarmonicRecord& b = *back.analysis;
    // The allowed error is relative: about 0.008 at 80 and 0.065 at 650.
    for (size_t i = 0; i < a.fundamental.size(); ++i) EXPECT_NEAR(b.fundamental[i], a.fundamental[i], a.fundamental[i] * 1e-4f);
    for (size_t i = 0; i < a.frequencyBlock.size(); ++i) {
      // The floor of 0.001 takes over below 10, where the relative bound would become tighter than
      // that and reach zero for a zero frequency.
      EXPECT_NEAR(b.frequencyBlock[i], a.frequencyBlock[i], std::max(a.frequencyBlock[i] * 1e-4f, 1e-3f));
    }
    // The allowance scales with the loudest amplitude of the whole record: 65535 gives 3 * 65535 /
    // 255 + 2 = 773, silence gives 2. An empty block has no maximum to dereference, hence the 0.
    const int32_t maximum = a.amplitudeBlock.empty() ? 0 : *std::max_element(a.amplitudeBlock.begin(), a.amplitudeBlock.end());
    for (size_t i = 0; i < a.amplitudeBlock.size(); ++i) EXPECT_NEAR(b.amplitudeBlock[i], a.amplitudeBlock[i], 3 * maximum / 255 + 2);
    EXPECT_EQ(b.pan, a.pan);
  }
}

TEST(RipNoteRecords, NoteIdsFollowTheModeAndTheKeepRule)
{
  std::mt19937 random(3);
  NoteRecord note = RandomNote(random);
  // A random note may come without a record, but the test needs one to carry the id.
  if (!note.analysis) note.analysis = RandomRecord(random, false);
  note.analysis->noteId = 4242;
  const Bytes full = EncodeNote(note, false, kNoteCodingFlagsWritten);

  NoteRecord kept;
  ASSERT_TRUE(DecodeNote(full, kept, false, kNoteCodingFlagsWritten, true));
  EXPECT_EQ(kept.analysis->noteId, 4242u);
  // A reader that does not keep ids hands out the counter's value and then raises it: the record
  // gets 900 and the counter is left at 901.
  NoteIdCounter = 900;
  NoteRecord renumbered;
  ASSERT_TRUE(DecodeNote(full, renumbered, false, kNoteCodingFlagsWritten, false));
  EXPECT_EQ(renumbered.analysis->noteId, 900u);
  EXPECT_EQ(NoteIdCounter, 901u);

  // Slot-only: the id only, kept in a field of its own, and written again.
  const Bytes slot = EncodeNote(note, true, kNoteCodingFlagsWritten);
  EXPECT_LT(slot.size(), full.size());
  NoteRecord linked;
  // Keeping ids is off here, yet the link id must survive: it refers to a record held elsewhere,
  // so a fresh number would point at nothing.
  ASSERT_TRUE(DecodeNote(slot, linked, true, kNoteCodingFlagsWritten, false));
  EXPECT_EQ(linked.analysis, nullptr);
  EXPECT_EQ(linked.analysisCount, 1);
  EXPECT_EQ(linked.analysisLinkId, 4242u);
  EXPECT_EQ(EncodeNote(linked, true, kNoteCodingFlagsWritten), slot);
}

TEST(RipNoteRecords, NoteWithoutRecordAndNoneSegmentCount)
{
  NoteRecord note;
  note.analysisCount = 1;
  note.notationSegments.count = -1;
  const Bytes bytes = EncodeNote(note, false, kNoteCodingFlagsWritten);
  // 32 bytes of times and 4 of the count, then frequency, pitch, render word,
  // the id -1 and the block's 0.
  ASSERT_GE(bytes.size(), 56u);
  // The 36 bytes of times and count are followed by three 4-byte values, which puts the id at 48
  // and the block's zero at 52.
  EXPECT_EQ(Bytes(bytes.begin() + 48, bytes.begin() + 56), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
  NoteRecord back;
  ASSERT_TRUE(DecodeNote(bytes, back, false, kNoteCodingFlagsWritten, false));
  EXPECT_EQ(back.analysis, nullptr);
  EXPECT_EQ(back.analysisCount, 1);
  // A count of -1 does not come back as such; it is read as an empty list.
  EXPECT_EQ(back.notationSegments.count, 0);
}

// Writes a record, lets a patch change its bytes and reads it back.
bool ReadPatchedRecord(const HarmonicRecord& record, const std::function<void(Bytes&)>& patch)
{
  // The patch may also change the length, because ReadBytes takes the input size from the patched
  // bytes.
  Bytes bytes = WrittenBytes([&](FileStream* file) { WriteHarmonicRecord(file, &record, kNoteCodingFlagsWritten, false); });
  patch(bytes);
  HarmonicRecord back;
  return ReadBytes(bytes, [&](RipInput& in) {
    return ReadHarmonicRecord(in, back, kRipFileVersion, kNoteCodingFlagsWritten, false);
  });
}

TEST(RipNoteRecords, AnyPresenceWordButZeroAnnouncesARecord)
{
  std::mt19937 random(11);
  const auto record = RandomRecord(random, false);
  const Bytes written =
      WrittenBytes([&](FileStream* file) { WriteHarmonicRecord(file, record.get(), kNoteCodingFlagsWritten, false); });
  for (const int32_t presence : {1, 721, -1}) {
    SCOPED_TRACE(presence);
    Bytes bytes = written;
    // Only the first four bytes differ between the rounds, so the rest must decode to the same
    // record each time.
    std::memcpy(bytes.data(), &presence, 4);
    HarmonicRecord back;
    bool consumedAll = false;
    ASSERT_TRUE(ReadBytes(
        bytes, [&](RipInput& in) { return ReadHarmonicRecord(in, back, kRipFileVersion, kNoteCodingFlagsWritten, false); },
        &consumedAll));
    EXPECT_TRUE(consumedAll);
    ExpectSameRecord(*record, back, false);
  }
}

TEST(RipNoteRecords, CountsBeyondTheRecordOrTheFileAreRefused)
{
  std::mt19937 random(9);
  const auto record = RandomRecord(random, false);
  // Offsets: presence 0, first frame 4, end frame 8, harmonic count 12,
  // layer counts from 13.
  const auto setInt = [](Bytes& bytes, size_t at, int32_t value) { std::memcpy(bytes.data() + at, &value, 4); };
  // The unpatched bytes must be readable, otherwise the refusals below would prove nothing about
  // their patches.
  EXPECT_TRUE(ReadPatchedRecord(*record, [](Bytes&) {}));
  // An end one before the first frame would make the frame count -1; the next case makes it far
  // larger than the file could hold.
  EXPECT_FALSE(ReadPatchedRecord(*record, [&](Bytes& b) { setInt(b, 8, record->firstFrame - 1); }));
  EXPECT_FALSE(ReadPatchedRecord(*record, [&](Bytes& b) { setInt(b, 8, 0x7fffffff); }));
  EXPECT_FALSE(ReadPatchedRecord(*record, [](Bytes& b) { b[12] = 49; }));
  // Byte 13 is the layer count of the first harmonic, which RandomRecord keeps between 1 and 3.
  EXPECT_FALSE(ReadPatchedRecord(*record, [](Bytes& b) { b[13] = 255; }));
  EXPECT_FALSE(ReadPatchedRecord(*record, [](Bytes& b) { b.resize(b.size() - 1); }));

  NoteRecord note;
  note.analysisCount = 1;
  Bytes bytes = EncodeNote(note, false, kNoteCodingFlagsWritten);
  NoteRecord back;
  // The count follows the 32 bytes of times and is little-endian, so changing its low byte turns 1
  // into 2.
  bytes[32] = 2;  // two analyses
  EXPECT_FALSE(DecodeNote(bytes, back, false, kNoteCodingFlagsWritten, false));
}

}  // namespace
