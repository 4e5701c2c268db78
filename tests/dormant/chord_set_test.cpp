/*
 * Checks how a chord set links notes into one chord, derives the chord's times and pitch from
 * them, and how sets and notes are ordered and collected. Most tests first add notes to track 0
 * through the fixture and then name them by index, counted from 0 in the order of adding. A set
 * refers to the notes of the track: changes made through it are read back from the note records.
 */
#include <cmath>
#include <limits>
#include <sstream>

#include "dormant_fixture.h"

namespace {

using namespace dormant;

using ChordSetTest = DormantTest;

TEST_F(ChordSetTest, PitchesRoundIntoTheByteRange)
{
  // A half rounds up, so 60.5 gives 61. NaN and the values outside 0 to 255 need their own
  // handling, because converting such a float straight to uint8_t is undefined in C++.
  const struct {
    float pitch;
    uint8_t rounded;
  } cases[] = {{60.4f, 60},  {60.5f, 61}, {std::numeric_limits<float>::quiet_NaN(), 0}, {-5.0f, 0},
               {300.0f, 255}, {std::numeric_limits<float>::infinity(), 255}, {-1e30f, 0}};
  for (const auto& c : cases) EXPECT_EQ(RoundedNotePitch(c.pitch), c.rounded) << c.pitch;
}

TEST_F(ChordSetTest, AddNoteLinksTheChordToItsLowestIndex)
{
  for (int i = 0; i < 3; ++i) AddPitched(1.0f, 2.0f, 60.0f + static_cast<float>(i), 7);
  // The second count starts at 5, so that both the 0 of a head and the -1 of a member show up as
  // changes.
  SetSegmentCounts(0, 1, 5);
  SetSegmentCounts(1, 1, 5);
  SetSegmentCounts(2, 1, 5);

  auto chordSet = ChordSet::Create(0);
  chordSet->AddNote(1);  // empty set: its own head
  EXPECT_EQ(ChordHead(At(1)), 1);
  EXPECT_EQ(At(1).extraNotationSegments.count, 0);

  chordSet->AddNote(2);  // above the first: a member
  EXPECT_EQ(ChordHead(At(2)), 1);
  EXPECT_EQ(At(2).extraNotationSegments.count, -1);

  chordSet->AddNote(0);  // below the first: the new head
  EXPECT_EQ(ChordHead(At(0)), 0);
  EXPECT_EQ(At(0).extraNotationSegments.count, 0);
  EXPECT_EQ(ChordHead(At(1)), 0);
  EXPECT_EQ(At(1).extraNotationSegments.count, -1);
  EXPECT_EQ(chordSet->Notes(), (std::vector<uint32_t>{0, 1, 2}));

  // A head already pointing at itself keeps its second count.
  auto single = ChordSet::Create(0);
  SetChordHead(At(2), 2);
  SetSegmentCounts(2, 1, 3);
  single->AddNote(2);
  EXPECT_EQ(At(2).extraNotationSegments.count, 3);
}

TEST_F(ChordSetTest, StartEndAndPitchFollowTheNotes)
{
  AddPitched(1.0f, 3.0f, 60.0f);
  AddPitched(1.2f, 2.5f, 64.0f);
  AddPitched(0.8f, 2.8f, 67.4f);
  auto chordSet = MakeChordSet({0, 1, 2});
  // The chord lasts only while all its notes sound: from the latest start, 1.2, to the earliest
  // end, 2.5.
  EXPECT_EQ(chordSet->Start(), 1.2f);
  EXPECT_EQ(chordSet->End(), 2.5f);
  EXPECT_EQ(chordSet->Pitch(), 64);  // (60 + 64 + 67) / 3 = 63.67
  std::ostringstream printed;
  chordSet->Print(printed);
  EXPECT_EQ(printed.str(), "(0,1,2)");

  chordSet->SetEnd(2.0f);
  EXPECT_EQ(chordSet->End(), 2.0f);
  EXPECT_EQ(At(0).firstEnd, 2.0f);
  EXPECT_EQ(At(0).end, 3.0f);  // sounding times stay

  chordSet->SetVoice(5, false);
  chordSet->SetStaff(254);
  EXPECT_EQ(chordSet->Voice(), 5);
  EXPECT_EQ(At(2).staff, 254);
  // With true as second argument the staff is reset as well, from 254 to 0.
  chordSet->SetVoice(1, true);
  EXPECT_EQ(At(2).staff, 0);

  SetSegmentCounts(1, 3, -1);
  chordSet->MarkUnvoiced();
  EXPECT_EQ(At(1).voice, kVoiceUnvoiced);
  EXPECT_EQ(At(1).notationSegments.count, 0);
  EXPECT_EQ(At(1).extraNotationSegments.count, 0);
}

TEST_F(ChordSetTest, OuterPitchesOfEqualPitchesAreFirstAndSecond)
{
  AddPitched(0.0f, 1.0f, 62.0f);
  AddPitched(0.0f, 1.0f, 62.2f);
  // Both pitches round to 62. The result must still name two different notes, not the same one
  // twice.
  EXPECT_EQ(MakeChordSet({0, 1})->OuterPitches(), (std::pair<uint32_t, uint32_t>{0, 1}));

  AddPitched(0.0f, 1.0f, 70.0f);
  AddPitched(0.0f, 1.0f, 50.0f);
  AddPitched(0.0f, 1.0f, 65.0f);
  // The highest note comes first: 70 is note 2 and 50 is note 3.
  EXPECT_EQ(MakeChordSet({0, 2, 3, 4})->OuterPitches(), (std::pair<uint32_t, uint32_t>{2, 3}));
}

TEST_F(ChordSetTest, OrderingsBreakTiesByTheNoteLists)
{
  // Notes 0 to 3 have equal times, so only the note lists can decide between their sets.
  for (int i = 0; i < 4; ++i) AddPitched(1.0f, 2.0f, 60.0f);
  AddPitched(0.5f, 2.5f, 60.0f);
  auto a = MakeChordSet({0, 1});
  auto prefix = MakeChordSet({0});
  auto b = MakeChordSet({0, 2});
  auto early = MakeChordSet({4});
  ChordSetOrder byStart;
  EXPECT_TRUE(byStart(early.get(), prefix.get()));  // earlier start
  EXPECT_TRUE(byStart(prefix.get(), a.get()));      // prefix first
  EXPECT_TRUE(byStart(a.get(), b.get()));           // 1 before 2
  // A set must not come before itself, as sorted containers require of a strict order.
  EXPECT_FALSE(byStart(a.get(), a.get()));

  auto c = MakeChordSet({1, 3});
  auto d = MakeChordSet({2, 3});
  auto tail = MakeChordSet({3});
  ChordSetEndOrder byEnd;
  EXPECT_TRUE(byEnd(early.get(), tail.get()));  // later end first
  EXPECT_TRUE(byEnd(tail.get(), c.get()));      // runs out first
  EXPECT_TRUE(byEnd(d.get(), c.get()));         // from the back: 2 above 1
  EXPECT_FALSE(byEnd(c.get(), d.get()));
}

TEST_F(ChordSetTest, NoteOrderingsSortNaNLastAndTieByIndex)
{
  AddPitched(2.0f, 3.0f, 60.0f);
  AddPitched(std::nanf(""), 1.0f, 60.0f);
  AddPitched(1.0f, 3.0f, 60.0f);
  AddPitched(2.0f, 1.0f, 60.0f);
  const StartOrder byStart = AllNotesByStart();
  // Notes 0 and 3 both start at 2.0 and go by index. NaN compares false with every number, so
  // without a rule of its own it would break the order of the container.
  EXPECT_EQ(std::vector<uint32_t>(byStart.begin(), byStart.end()), (std::vector<uint32_t>{2, 0, 3, 1}));
  const EndOrder byEnd = AllNotesByEnd();
  EXPECT_EQ(std::vector<uint32_t>(byEnd.begin(), byEnd.end()), (std::vector<uint32_t>{1, 3, 0, 2}));
}

TEST_F(ChordSetTest, CollectionKeepsTheFirstOfEqualChordSets)
{
  AddPitched(1.0f, 2.0f, 60.0f);
  AddPitched(0.0f, 2.0f, 64.0f);
  ChordSetCollection collection;
  auto [first, inserted] = collection.Insert(MakeChordSet({0}));
  ASSERT_TRUE(inserted);
  const ChordSet* kept = *first;
  auto [again, insertedAgain] = collection.Insert(MakeChordSet({0}));  // freed: the sanitizer sees no leak
  EXPECT_FALSE(insertedAgain);
  EXPECT_EQ(*again, kept);
  collection.Insert(MakeChordSet({1}));
  ASSERT_EQ(collection.size(), 2u);
  // Note 1 starts at 0.0, so its set comes first although it was inserted last.
  EXPECT_EQ((*collection.begin())->FirstNote(), 1u);

  // Removal goes by equal content, so a separate set with the same note finds the stored one.
  const auto twin = MakeChordSet({0});
  EXPECT_TRUE(collection.Remove(*twin));
  EXPECT_FALSE(collection.Remove(*twin));
  const auto next = collection.Erase(collection.begin());
  EXPECT_EQ(next, collection.end());
  EXPECT_TRUE(collection.empty());
}

}  // namespace
