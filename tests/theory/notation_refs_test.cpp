/*
 * Checks how a bar's stored pieces are listed as references, how start and end endpoints become
 * notes, and how notes still open are closed. Endpoints built by the fixture go into an element
 * set, where a start waits under its note index until an end with the same index completes it.
 * Finished elements leave through MoveElementsTo into a list whose note indices are compared.
 * Ownership runs through the set tests: a copied set shares finished elements with its source but
 * has its own open starts.
 */
#include "theory/notation_refs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notation_fixture.h"
#include "theory/notation_element_set.h"

namespace {

class NotationRefsTest : public NotationTest {
 protected:
  // "note N: value V" or "rest N: value V" per reference.
  static std::vector<std::string> Listed(const std::vector<NotationSegmentRef>& refs)
  {
    std::vector<std::string> listed;
    for (const NotationSegmentRef& ref : refs) {
      listed.push_back(std::string(ref.IsNote() ? "note " : "rest ") + std::to_string(ref.NoteIndex()) +
                       ": value " + std::to_string(ref.Segment().noteValue));
    }
    return listed;
  }

  // The bar index is read from the cursor, so an endpoint built here cannot disagree with its
  // cursor about the bar.
  static NotationEndpoint Start(uint32_t note, NotationSpan position, const NotationCursor& cursor, float time = 0.0f)
  {
    return {kNotationStart, cursor.BarIndex(), note, position, cursor, 0, time};
  }

  static NotationEndpoint End(uint32_t note, NotationSpan position, const NotationCursor& cursor, float time = 0.0f)
  {
    return {kNotationEnd, cursor.BarIndex(), note, position, cursor, 0, time};
  }

  static std::vector<int32_t> NotesOf(const NotationList& list)
  {
    std::vector<int32_t> notes;
    for (const auto& element : list) {
      // Preset so that an element that leaves the argument untouched shows up as -1 and not as the
      // index of the element before it.
      int32_t index = -1;
      element->GetNoteIndex(index);
      notes.push_back(index);
    }
    return notes;
  }
};

TEST_F(NotationRefsTest, BarSegmentsListRestsBeforeNotesPerNote)
{
  AddInstrument(0, 4, 0x8);  // hidden
  const uint32_t first = AddScoredNote(0.0f, 1.0f, {2, 2, 3}, {1, 2});
  const uint32_t hidden = AddNote(0, 0.5f, 1.0f, 4);
  StoreBars(Note(0, hidden).notationSegments, {2});
  const uint32_t restsOnly = AddScoredNote(1.0f, 2.0f, {3}, {2, 5, 2});
  const uint32_t silent = AddScoredNote(1.5f, 2.0f, {2}, {2});
  // A count of -1 must read as no pieces, so this note adds nothing although it was given pieces
  // in bar 2.
  Note(0, silent).notationSegments.count = -1;
  Note(0, silent).extraNotationSegments.count = 0;

  std::vector<NotationSegmentRef> refs;
  CollectBarSegmentRefs(2, refs);
  const std::string f = std::to_string(first);
  const std::string r = std::to_string(restsOnly);
  // The value shows the piece's place in its stored list. Rest bars {1, 2} match bar 2 at place 1,
  // note bars {2, 2, 3} at 0 and 1, and rest bars {2, 5, 2} at 0 and 2. The hidden note has a
  // piece in bar 2 too but is left out.
  EXPECT_EQ(Listed(refs), (std::vector<std::string>{"rest " + f + ": value 1", "note " + f + ": value 0",
                                                    "note " + f + ": value 1", "rest " + r + ": value 0",
                                                    "rest " + r + ": value 2"}));
  for (const NotationSegmentRef& ref : refs) {
    EXPECT_EQ(ref.BarIndex(), 2u);
    EXPECT_EQ(ref.SegmentCount(), 1u);
  }
  // The note segments of the bar: the first of three, then the middle one.
  EXPECT_EQ(refs[1].Start().Continues(), 0);
  // The end continues because another piece follows in the note's list, even though that piece
  // lies in the same bar.
  EXPECT_EQ(refs[1].End().Continues(), 1);
  EXPECT_EQ(refs[2].Start().Continues(), 1);
  EXPECT_EQ(refs[2].End().Continues(), 1);
  EXPECT_EQ(refs[0].Start().Continues() | refs[0].End().Continues(), 0) << "a rest never continues";
  EXPECT_EQ(refs[0].Start().Kind(), kNotationStart);
  EXPECT_EQ(refs[0].End().Kind(), kNotationEnd);
  EXPECT_EQ(refs[3].End().Time(), 2.0f);

  refs.clear();
  CollectBarSegmentRefs(9, refs);
  EXPECT_TRUE(refs.empty());
}

TEST_F(NotationRefsTest, EndpointCopiesKnowTheirTime)
{
  NotationEndpoint endpoint = Start(3, {2, 2}, NotationCursor::ForBar(4), 1.5f);
  // The mark hides the time without erasing it: Time gives -1 here, while a copy does not take the
  // mark over and gives 1.5 again.
  endpoint.MarkNoTime();
  EXPECT_EQ(endpoint.Time(), -1.0f);
  const NotationEndpoint copy(endpoint);
  EXPECT_FALSE(copy.HasNoTime());
  EXPECT_EQ(copy.Time(), 1.5f);
  EXPECT_EQ(copy.Position(), (NotationSpan{2, 2}));
  EXPECT_EQ(copy.BarIndex(), 4u);
  EXPECT_EQ(copy.Cursor().BarIndex(), 4u);
  NotationEndpoint assigned = End(0, {}, NotationCursor::ForBar(0));
  // Assignment follows the copy constructor: everything is taken over except the mark.
  assigned = endpoint;
  EXPECT_FALSE(assigned.HasNoTime());
  EXPECT_EQ(assigned.NoteIndex(), 3u);
}

TEST_F(NotationRefsTest, ElementSetsPairStartsWithEnds)
{
  const NotationCursor bar = NotationCursor::ForBar(1);
  NotationElementSet set(16);
  set.AddEndpoint(Start(4, {0, 4}, bar), bar);
  set.AddEndpoint(Start(6, {2, 4}, bar), bar);
  set.AddEndpoint(Start(4, {1, 4}, bar), bar);  // replaces (and frees) the first start of note 4
  EXPECT_EQ(set.OpenStarts().size(), 2u);
  EXPECT_EQ(set.OpenStarts().at(4)->Position(), (NotationSpan{1, 4}));

  set.AddEndpoint(End(4, {8, 0}, bar), bar);
  EXPECT_EQ(set.FinishedCount(), 1u);
  EXPECT_EQ(set.OpenStarts().count(4), 0u);
  // The element runs from the start's step to the end's step, 8 - 1 = 7 steps. The length of 4
  // that the start came with does not count.
  EXPECT_EQ(set.Finished(0).Position(), (NotationSpan{1, 7}));

  set.AddEndpoint(End(9, {8, 0}, bar), bar);
  EXPECT_EQ(set.FinishedCount(), 1u) << "an end without a start outside a tuplet is dropped";

  NotationList list;
  set.MoveElementsTo(list);
  EXPECT_TRUE(set.IsEmpty());
  EXPECT_EQ(NotesOf(list), (std::vector<int32_t>{4}));
  // Note 6 never got an end. It stays open and is not moved, and IsEmpty is true all the same
  // because it looks at finished elements only.
  EXPECT_FALSE(set.HasNoOpenNotes());
}

TEST_F(NotationRefsTest, AnEndInATupletMakesItsOwnStart)
{
  layout.UseSixteenStepNotes();
  NotationCursor triplet = NotationCursor::ForTuplet(3, {2, 3}, {4, 4}, 1.0, 1.5, 4, 6);
  triplet.SetTupletPosition(kTupletEnds);
  NotationElementSet set(6);
  // No start of note 5 is open. Outside a tuplet this end would be dropped; here the set makes a
  // start at step 0 with the end's bar and time, marked as continued from before.
  set.AddEndpoint(End(5, {0, 2}, triplet, 1.1f), triplet);
  ASSERT_EQ(set.FinishedCount(), 1u);
  const auto& note = static_cast<const INote&>(set.Finished(0));
  EXPECT_EQ(note.StartEndpoint().Kind(), kNotationStart);
  EXPECT_EQ(note.StartEndpoint().Continues(), 1u);
  EXPECT_EQ(note.StartEndpoint().Position(), (NotationSpan{}));
  EXPECT_EQ(note.StartEndpoint().BarIndex(), 3u);
  EXPECT_EQ(note.StartEndpoint().Time(), 1.1f);
  // The made start has its own cursor state: it begins the tuplet although the cursor passed in
  // stands at the tuplet's end.
  EXPECT_EQ(note.StartEndpoint().Cursor().TupletPosition(), kTupletBegins);
  EXPECT_FALSE(note.IsCompleteNote());
}

TEST_F(NotationRefsTest, ClosingOpenNotesEndsThemInNoteOrder)
{
  const NotationCursor bar = NotationCursor::ForBar(0);
  NotationElementSet set(16);
  set.CloseOpenNotes({16, 0});
  EXPECT_TRUE(set.IsEmpty());

  set.AddEndpoint(Start(7, {4, 2}, bar, 0.5f), bar);
  set.AddEndpoint(Start(2, {0, 2}, bar, 0.25f), bar);
  set.CloseOpenNotes({12, 0});
  EXPECT_TRUE(set.HasNoOpenNotes());
  NotationList list;
  set.MoveElementsTo(list);
  // Note 7 was added first, but open starts are closed by ascending note index.
  EXPECT_EQ(NotesOf(list), (std::vector<int32_t>{2, 7}));
  const auto& closed = static_cast<const INote&>(*list[1]);
  EXPECT_EQ(closed.EndEndpoint().Position(), (NotationSpan{12, 0}));
  // A forced close is not the note's real end, so the end is marked as continuing.
  EXPECT_EQ(closed.EndEndpoint().Continues(), 1u);
  EXPECT_EQ(closed.EndEndpoint().Time(), 0.5f) << "the start's time";
  EXPECT_TRUE(closed.EndFlag());
}

TEST_F(NotationRefsTest, SetCopiesShareFinishedElementsWithoutOwningThem)
{
  const NotationCursor bar = NotationCursor::ForBar(0);
  NotationElementSet set(16);
  set.AddEndpoint(Start(1, {0, 4}, bar), bar);
  set.AddEndpoint(End(1, {4, 0}, bar), bar);
  set.AddEndpoint(Start(2, {4, 4}, bar), bar);

  NotationList fromCopy;
  {
    NotationElementSet copy(set);
    EXPECT_EQ(copy.FinishedCount(), 1u);
    EXPECT_EQ(&copy.Finished(0), &set.Finished(0)) << "shared";
    ASSERT_EQ(copy.OpenStarts().size(), 1u);
    EXPECT_NE(copy.OpenStarts().at(2).get(), set.OpenStarts().at(2).get()) << "deep-copied";
    // The end meets the copy's own start of note 2, so the original's start of that note stays
    // open.
    copy.AddEndpoint(End(2, {8, 0}, bar), bar);
    copy.MoveElementsTo(fromCopy);
  }  // the copy frees its open starts only
  EXPECT_EQ(NotesOf(fromCopy), (std::vector<int32_t>{2})) << "a copy hands on only what it made";
  EXPECT_EQ(set.OpenStarts().size(), 1u);
  NotationList fromSet;
  set.MoveElementsTo(fromSet);
  // Note 1 was shared with the copy, yet it is still there to hand on after the copy is gone.
  EXPECT_EQ(NotesOf(fromSet), (std::vector<int32_t>{1}));

  // A set that is never emptied frees what it made (the sanitizer checks).
  NotationElementSet kept(16);
  kept.AddEndpoint(Start(3, {0, 4}, bar), bar);
  kept.AddEndpoint(End(3, {4, 0}, bar), bar);
  EXPECT_EQ(kept.FinishedCount(), 1u);
}

TEST_F(NotationRefsTest, VoiceSlotsCloseEndsAtTheBarEnd)
{
  VoiceSlot slot(5, 24);
  const NotationCursor bar = NotationCursor::ForBar(5);
  slot.Elements().AddEndpoint(Start(8, {20, 4}, bar), bar);
  slot.CloseAtBarEnd(true, 8, 3.0f);
  EXPECT_TRUE(slot.Elements().IsEmpty()) << "a start is left open";
  // With false the open start gets an end at the slot's last step, 24, in the slot's bar. Its time
  // is the 3.0 passed in, whereas CloseOpenNotes takes the start's time.
  slot.CloseAtBarEnd(false, 8, 3.0f);
  ASSERT_EQ(slot.Elements().FinishedCount(), 1u);
  const auto& note = static_cast<const INote&>(slot.Elements().Finished(0));
  EXPECT_EQ(note.EndEndpoint().Position(), (NotationSpan{24, 0}));
  EXPECT_EQ(note.EndEndpoint().BarIndex(), 5u);
  EXPECT_EQ(note.EndEndpoint().Time(), 3.0f);
  EXPECT_TRUE(note.EndFlag());
  EXPECT_EQ(note.Position(), (NotationSpan{20, 4}));

  const VoiceSlot copy(slot);
  EXPECT_EQ(copy.Elements().FinishedCount(), 1u);
  EXPECT_EQ(copy.Steps(), 24u);
}

}  // namespace
