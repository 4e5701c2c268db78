// The partner search of the harmonic transfer: tolerances, the overlap
// window, notes that match throughout, and partners lengthened to cover a
// note.
#include "editing/transfer_partners.h"

#include <gtest/gtest.h>

#include <vector>

#include "transfer_notes.h"

namespace {

using TransferPartnerTest = TransferRipTest;

TEST(TransferToleranceTest, ASemitoneOrSixHertz)
{
  const struct {
    float difference;
    float frequency;
    bool within;
  } cases[] = {
      {10.0f, 220.0f, true},   // 220 Hz allows 12.70 Hz: 230 Hz is a partner,
      {15.0f, 220.0f, false},  // 235 Hz is not
      {12.6f, 220.0f, true},  {12.8f, 220.0f, false},
      {5.0f, 30.0f, true},  // 30 Hz allows 6 Hz, not 1.73 Hz
      {5.9f, 30.0f, true},    {6.0f, 30.0f, false},
      {-1.0f, 220.0f, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsWithinTransferTolerance(c.difference, c.frequency), c.within)
        << c.difference << " Hz from " << c.frequency << " Hz";
  }
}

TEST_F(TransferPartnerTest, OverlapsAreSoughtThirtySecondsBack)
{
  const uint32_t early = AddToneNote(0.0f, 3300, 200.0f, {500});  // 0 .. 33 s
  const uint32_t later = AddToneNote(2.0f, 3200, 200.0f, {500});  // 2 .. 34 s
  const uint32_t note = AddToneNote(31.0f, 50, 200.0f, {500});
  const uint32_t after = AddToneNote(31.2f, 50, 200.0f, {500});
  AddToneNote(40.0f, 50, 200.0f, {500});

  int32_t first = -1;
  int32_t last = -1;
  FindOverlappingNotes(IndexOf(note), first, last);
  // The note at 0 s starts 31 s earlier: never seen, however long it is.
  EXPECT_NE(first, IndexOf(early));
  EXPECT_EQ(first, IndexOf(later));
  EXPECT_EQ(last, IndexOf(after));
}

TEST_F(TransferPartnerTest, PartnersMustMatchInEveryFrame)
{
  EnterHarmonicTransfer(1.0f);
  const uint32_t note = AddToneNote(0.0f, 20, 200.0f, {800, 400});
  const uint32_t steady = AddToneNote(0.0f, 20, 400.0f, {300});
  const uint32_t slipping = AddToneNote(0.0f, 20, 400.0f, {300});
  AddToneNote(0.0f, 20, 300.0f, {300});
  Record(slipping).fundamental[10] = 460.0f;
  // The note's pitch moves in one frame and the steady partner follows.
  Record(note).fundamental[5] = 210.0f;
  Record(steady).fundamental[5] = 420.0f;

  const std::vector<uint32_t> found = CollectTargetPitchNotes(IndexOf(note));
  EXPECT_EQ(found, std::vector<uint32_t>{static_cast<uint32_t>(IndexOf(steady))});
  EXPECT_TRUE(HasTargetPitchPartnerThroughout(static_cast<uint32_t>(IndexOf(note))));

  int32_t partner = -1;
  int32_t frame = -1;
  const HarmonicRecord* record =
      FindTargetPitchPartner(IndexOf(note), 10, 10, 0, 20, 0, NoteCount() - 1, partner, frame);
  EXPECT_EQ(record, &Record(steady));
  EXPECT_EQ(frame, 10);
}

TEST_F(TransferPartnerTest, APartnerIsLengthenedAtBothEndsAlongTheNote)
{
  EnterHarmonicTransfer(1.0f);
  const uint32_t note = AddToneNote(0.0f, 200, 200.0f, {800, 400});
  const uint32_t partner = AddToneNote(0.5f, 100, 400.0f, {300});
  Record(note).fundamental[10] = 210.0f;
  Record(note).pan[10] = 1000;
  ASSERT_FALSE(HasTargetPitchPartnerThroughout(static_cast<uint32_t>(IndexOf(note))));
  // The partner starts at frame 50: the frame before is not its first.
  int32_t found = -1;
  int32_t frame = -1;
  EXPECT_EQ(FindTargetPitchPartner(IndexOf(note), 49, 49, 0, 200, 0, 1, found, frame), nullptr);
  EXPECT_EQ(FindTargetPitchPartner(IndexOf(note), 50, 50, 0, 200, 0, 1, found, frame), &Record(partner));

  ASSERT_TRUE(ExtendTargetPitchNotes(IndexOf(note)));

  EXPECT_NEAR(Note(partner).start, 0.0f, 1e-4);
  EXPECT_NEAR(Note(partner).end, 2.0f, 1e-4);
  const HarmonicRecord& record = Record(partner);
  ASSERT_EQ(HarmonicFrameCount(record), 200);
  // The new frames follow the note's pitch and pan; the old ones stay.
  EXPECT_FLOAT_EQ(record.fundamental[10], 420.0f);
  EXPECT_FLOAT_EQ(record.referenceFundamental[10], 400.0f);
  EXPECT_EQ(record.pan[10], 1000);
  EXPECT_FLOAT_EQ(WVGetHarmonicFrequency(&record, 0, 10, 0), 420.0f);
  EXPECT_FLOAT_EQ(record.fundamental[190], 400.0f);
  EXPECT_EQ(WVGetHarmonicLevel(&record, 0, 10, 0), 0.0f);
  EXPECT_EQ(WVGetHarmonicLevel(&record, 0, 100, 0), 300.0f);
  SortTrackNotes(track_, 0, false);
  EXPECT_TRUE(HasTargetPitchPartnerThroughout(static_cast<uint32_t>(IndexOf(note))));
}

TEST_F(TransferPartnerTest, GapsLongerThanAFrameAreClosed)
{
  // Partners of a note of 0 .. 2 s, each (start, frames); the expected end
  // of the first partner afterwards.
  const struct {
    const char* name;
    std::vector<std::pair<float, int32_t>> partners;
    float firstEnd;
  } cases[] = {
      {"a gap of one frame", {{0.0f, 100}, {1.01f, 99}}, 1.01f},
      {"a gap of a frame less 2 ms", {{0.0f, 100}, {1.008f, 99}}, 1.0f},
      // The gap after a partner lying inside the first is closed by the
      // first, which reaches furthest.
      {"a partner inside another", {{0.0f, 150}, {0.2f, 30}, {1.8f, 20}}, 1.8f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WVFreeTrackNotes(trackStore().records[track_], 0);
    EnterHarmonicTransfer(1.0f);
    const uint32_t note = AddToneNote(0.0f, 200, 200.0f, {800});
    std::vector<uint32_t> ids;
    std::vector<float> ends;
    for (const auto& [start, frames] : c.partners) {
      ids.push_back(AddToneNote(start, frames, 400.0f, {300}));
      ends.push_back(Note(ids.back()).end);
    }

    ASSERT_TRUE(ExtendTargetPitchNotes(IndexOf(note)));

    EXPECT_NEAR(Note(ids[0]).end, c.firstEnd, 1e-4);
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_FLOAT_EQ(Note(ids[i]).end, ends[i]) << "partner " << i;
  }
}

}  // namespace
