/*
 * Checks the window that turns note times into steps and, for a tuplet, collects the notes and
 * rests written in it. Note starts and ends are fed in one at a time: a start fills any gap before
 * it with a rest and stays open, an end closes it into an element, and a final call closes
 * whatever the window still holds. Outside a tuplet the same calls just place the window and
 * collect nothing. The cursor carries its current span from call to call, so the order of the
 * calls decides the result.
 */
#include "theory/notation_cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "notation_fixture.h"
#include "theory/notation_refs.h"

namespace {

class NotationCursorTest : public NotationTest {
 protected:
  void SetUp() override
  {
    NotationTest::SetUp();
    layout.UseSixteenStepNotes();
    // A rest of two steps is written as one eighth. The gap and closing rests below are two steps
    // long and their first segment is read, so they need this entry.
    layout.rests[2] = {MakeSegment(4)};
  }

  // A triplet window over [1.0 s, 1.5 s]: bar steps {4, 4} of bar 3, six
  // own steps of 1/12 s.
  static NotationCursor TripletWindow() { return NotationCursor::ForTuplet(3, {2, 3}, {4, 4}, 1.0, 1.5, 4, 6); }

  // A note over own steps [from, to) of the triplet window.
  static uint32_t TripletNote(double from, double to)
  {
    // One own step is 0.5 s / 6 = 1/12 s, so steps 4 to 12 run from 1.333 s to 2 s, past the
    // window's end at 1.5 s.
    return AddNote(0, static_cast<float>(1.0 + from / 12.0), static_cast<float>(1.0 + to / 12.0));
  }

  // The finished elements are moved out and not copied, so this is for the end of a test, once the
  // cursor's own list is no longer needed.
  static NotationList Elements(NotationCursor& cursor)
  {
    NotationList list;
    cursor.Elements().MoveElementsTo(list);
    return list;
  }
};

TEST_F(NotationCursorTest, NoteSpansInAWholeBarWindow)
{
  struct Case {
    float start;
    float end;
    NotationSpan span;
  };
  // The note is clipped to the window from 1 s to 3 s and divided by 0.125 s. The second case
  // starts at 1 s after clipping and lasts 0.25 s, which gives {0, 2}. In the last case the start
  // is not clipped: 3 s / 0.125 s = 24, beyond the 16 steps.
  const std::vector<Case> cases = {
      {1.5f, 1.75f, {4, 2}},   // inside the window
      {0.5f, 1.25f, {0, 2}},   // begins before it
      {2.5f, 4.0f, {12, 4}},   // ends after it
      {0.0f, 5.0f, {0, 16}},   // covers it
      {4.0f, 5.0f, {24, 0}},   // lies after it: no length
  };
  for (const Case& c : cases) {
    // Asking for a note's span also moves the window to it, so each case takes a fresh one.
    NotationCursor window = NotationCursor::ForWindow(0, 1.0, 3.0, 16);
    EXPECT_EQ(window.StepDuration(), 0.125);
    const uint32_t note = AddNote(0, c.start, c.end);
    EXPECT_EQ(window.NoteSpan(note), c.span) << c.start;
    EXPECT_EQ(window.Position(), c.span) << "outside a tuplet the span places the window";
    EXPECT_EQ(window.CurrentSpan(), c.span);
  }

  // Windows without steps or without time give every note {0, 0}.
  const uint32_t note = AddNote(0, 1.5f, 1.75f);
  for (NotationCursor window : {NotationCursor::ForWindow(0, 2.0, 2.0, 16), NotationCursor::ForWindow(0, 3.0, 1.0, 16),
                                NotationCursor::ForWindow(0, 1.0, 3.0, 0), NotationCursor::ForBar(0)}) {
    EXPECT_EQ(window.StepDuration(), 0.0);
    EXPECT_EQ(window.NoteSpan(note), (NotationSpan{}));
  }
}

TEST_F(NotationCursorTest, TupletWindowsTakeTheirBaseFromTheLayout)
{
  layout.asked.clear();
  const NotationCursor triplet = TripletWindow();
  // The unit asked for is one note of the triplet: 4 bar steps / 2 normal notes = 2 steps. The
  // layout is asked once, while the window is built.
  EXPECT_EQ(layout.asked, (std::vector<std::string>{"note 2"}));
  EXPECT_TRUE(triplet.IsTuplet());
  EXPECT_EQ(triplet.TupletBase(), 4) << "an eighth";
  EXPECT_EQ(triplet.BarSteps(), 4u);
  EXPECT_EQ(triplet.OwnSteps(), 6u);
  // The factor is actual over normal, 3 / 2 = 1.5, which is also 6 own steps over 4 bar steps.
  EXPECT_EQ(triplet.RatioFactor(), (std::pair<double, uint32_t>{1.5, 2}));
  EXPECT_EQ(triplet.TupletNormalByte(), 2);
  EXPECT_EQ(triplet.TupletActualByte(), 3);
  EXPECT_FALSE(triplet.IsFinished());

  layout.notes.clear();
  EXPECT_EQ(TripletWindow().TupletBase(), 0) << "no run for the unit";

  layout.asked.clear();
  const NotationCursor bar = NotationCursor::ForWindow(0, 0.0, 2.0, 16);
  EXPECT_FALSE(bar.IsTuplet());
  EXPECT_EQ(bar.TupletBase(), 0);
  // A window outside a tuplet counts as finished from the start, as there is nothing for it to
  // collect.
  EXPECT_TRUE(bar.IsFinished());
  EXPECT_TRUE(layout.asked.empty());
}

TEST_F(NotationCursorTest, PiecePositions)
{
  NotationCursor triplet = TripletWindow();
  // The start is tested before the end: {0, 6} fills the window and still counts as its beginning.
  // {2, 4} ends at step 6, the window's last boundary, and {2, 2} touches neither side.
  const std::vector<std::pair<NotationSpan, uint32_t>> cases = {
      {{0, 6}, kTupletBegins}, {{0, 2}, kTupletBegins}, {{2, 4}, kTupletEnds}, {{2, 2}, kTupletInside}};
  for (const auto& [span, position] : cases) {
    triplet.SetPiecePosition(span);
    EXPECT_EQ(triplet.TupletPosition(), position) << span.Text();
  }
}

TEST_F(NotationCursorTest, NotesInsideTheWindow)
{
  const NotationCursor triplet = TripletWindow();
  // The edges have a small tolerance: this note ends 0.05 ms after the window and still belongs to
  // it, while the 10 ms overshoots below are refused. An index with no note behind it is refused
  // too.
  EXPECT_TRUE(triplet.ContainsNote(AddNote(0, 1.00005f, 1.50005f)));
  EXPECT_TRUE(triplet.ContainsNote(AddNote(0, 1.2f, 1.3f)));
  EXPECT_FALSE(triplet.ContainsNote(AddNote(0, 0.99f, 1.2f)));
  EXPECT_FALSE(triplet.ContainsNote(AddNote(0, 1.1f, 1.51f)));
  EXPECT_FALSE(triplet.ContainsNote(99));
}

TEST_F(NotationCursorTest, AdvanceOutsideATupletOnlyPlacesTheWindow)
{
  NotationCursor window = NotationCursor::ForWindow(2, 1.0, 3.0, 16);
  const uint32_t note = AddNote(0, 1.5f, 1.75f);
  // The flag tells a note's start (true) from its end (false), and the result tells whether the
  // window has room left to go on. Outside a tuplet the result is false for both.
  EXPECT_FALSE(window.Advance(note, true));
  EXPECT_FALSE(window.Advance(note, false));
  EXPECT_TRUE(window.IsFinished());
  EXPECT_EQ(window.Position(), (NotationSpan{4, 2}));
  EXPECT_EQ(window.NoteIndex(), note);
  EXPECT_TRUE(window.Elements().IsEmpty());
  EXPECT_TRUE(window.Elements().HasNoOpenNotes());
}

TEST_F(NotationCursorTest, AdvanceAndFinishInATuplet)
{
  const uint32_t first = TripletNote(2, 4);
  const uint32_t second = TripletNote(4, 12);  // runs on after the window
  NotationCursor triplet = TripletWindow();

  // The first note starts at step 2, so steps 0 and 1 become a rest that carries this note's
  // index, as the expected list below shows.
  EXPECT_TRUE(triplet.Advance(first, true));  // after a gap of two steps
  EXPECT_EQ(triplet.TupletPosition(), kTupletInside);
  EXPECT_TRUE(triplet.Advance(first, false));
  EXPECT_FALSE(triplet.IsFinished());
  EXPECT_FALSE(triplet.Advance(second, true)) << "the piece reaches the window's end";
  EXPECT_EQ(triplet.TupletPosition(), kTupletEnds);
  EXPECT_FALSE(triplet.IsFinished()) << "only an end finishes the window";
  EXPECT_FALSE(triplet.Elements().HasNoOpenNotes());

  // The second note's own end lies outside the window, so no end is ever fed in for it. Closing
  // the window ends the open note at step 6 and sets its end flag, which the first note, closed by
  // its own end, does not have.
  triplet.Finish(false, second, 1.5f);
  EXPECT_TRUE(triplet.Elements().HasNoOpenNotes());
  EXPECT_EQ(triplet.CurrentSpan(), (NotationSpan{6, 0}));

  const NotationList elements = Elements(triplet);
  ASSERT_EQ(elements.size(), 3u);
  struct Expected {
    bool isNote;
    uint32_t note;
    NotationSpan span;
    uint32_t tupletPosition;
    bool endFlag;
  };
  const std::vector<Expected> expected = {{false, first, {0, 2}, kTupletBegins, false},
                                          {true, first, {2, 2}, kTupletInside, false},
                                          {true, second, {4, 2}, kTupletEnds, true}};
  for (size_t i = 0; i < expected.size(); ++i) {
    const INotation& element = *elements[i];
    // Starts at -1 so that an element which sets no index fails the comparison.
    int32_t note = -1;
    element.GetNoteIndex(note);
    EXPECT_EQ(element.IsNote(), expected[i].isNote) << i;
    EXPECT_EQ(note, static_cast<int32_t>(expected[i].note)) << i;
    EXPECT_EQ(element.Position(), expected[i].span) << i;
    EXPECT_EQ(element.EndFlag(), expected[i].endFlag) << i;
    // The cast follows what the element says of itself and not the expected row, so a wrong kind
    // of element fails the check above without being read as the other type.
    const NotationSegment& segment = element.IsNote() ? static_cast<const INote&>(element).Segment(0)
                                                      : static_cast<const IRest&>(element).Segment(0);
    EXPECT_EQ(segment.noteValue, 4) << i;
    EXPECT_EQ(segment.tupletPosition, expected[i].tupletPosition) << i;
    EXPECT_EQ(segment.tupletActual, 3) << i;
    EXPECT_EQ(segment.barIndex, 3u) << i;
  }
}

TEST_F(NotationCursorTest, FinishingWithARestOrAfterTheLastEnd)
{
  const uint32_t first = TripletNote(0, 4);
  const uint32_t next = TripletNote(8, 12);
  NotationCursor triplet = TripletWindow();
  triplet.Advance(first, true);
  triplet.Advance(first, false);
  // The first note ended at step 4, so the remaining two steps become a rest. It takes the index
  // of the next note, which itself lies beyond the window, and the time passed in.
  triplet.Finish(true, next, 1.5f);
  ASSERT_EQ(triplet.Elements().FinishedCount(), 2u);
  triplet.Finish(true, 99, 1.5f);
  EXPECT_EQ(triplet.Elements().FinishedCount(), 2u) << "no rest for a note that does not exist";
  const auto& rest = static_cast<const IRest&>(triplet.Elements().Finished(1));
  EXPECT_EQ(rest.Position(), (NotationSpan{4, 2}));
  EXPECT_EQ(rest.Segment(0).tupletPosition, kTupletEnds);
  EXPECT_EQ(rest.Time(), 1.5f);
  int32_t note = -1;
  rest.GetNoteIndex(note);
  EXPECT_EQ(note, static_cast<int32_t>(next));

  NotationCursor filled = TripletWindow();
  const uint32_t whole = TripletNote(0, 6);
  // Both calls return false since the piece reaches the end at once, but just the second, the
  // note's end, finishes the window.
  EXPECT_FALSE(filled.Advance(whole, true));
  EXPECT_FALSE(filled.Advance(whole, false));
  EXPECT_TRUE(filled.IsFinished()) << "an end at the window's end";
  filled.Finish(true, next, 1.5f);
  EXPECT_EQ(filled.Elements().FinishedCount(), 1u) << "a finished window takes nothing more";

  // Start and length rounded up apart can end past the window: 2.5 and 3.5
  // steps of 1 s give {3, 4} in a window of 6. Closing it adds nothing.
  NotationCursor rounded = NotationCursor::ForTuplet(0, {2, 3}, {0, 4}, 0.0, 6.0, 4, 6);
  // The end at 9 s is clipped to 6 s, which leaves 6 - 2.5 = 3.5 steps, rounded up to 4. Together
  // with the start at 3 that reaches step 7, and closing the window keeps this 7 instead of going
  // back to 6.
  const uint32_t late = AddNote(0, 2.5f, 9.0f);
  rounded.Advance(late, true);
  EXPECT_EQ(rounded.CurrentSpan(), (NotationSpan{3, 4}));
  rounded.Finish(false, late, 6.0f);
  EXPECT_EQ(rounded.CurrentSpan(), (NotationSpan{7, 0}));
}

TEST_F(NotationCursorTest, EndpointCursorsCarryNoElements)
{
  NotationCursor triplet = TripletWindow();
  // The notes get no end, so all 40 starts stay open together. Each start holds a copy of the
  // cursor: if copies took the open starts along, every new one would contain all those before it
  // and the total would double with each note.
  for (int32_t i = 0; i < 40; ++i) {
    const uint32_t note = AddNote(0, 1.0f + 0.001f * static_cast<float>(i), 2.0f);
    triplet.Advance(note, true);
  }
  ASSERT_EQ(triplet.Elements().OpenStarts().size(), 40u);
  for (const auto& [note, start] : triplet.Elements().OpenStarts()) {
    EXPECT_TRUE(start->Cursor().Elements().HasNoOpenNotes()) << note;
    EXPECT_TRUE(start->Cursor().Elements().IsEmpty()) << note;
  }

  // A copy keeps the span and the base but leaves the elements behind, whereas a move takes them
  // along. The copy is compared first because the move gives up the original.
  const NotationCursor copy(triplet);
  EXPECT_TRUE(copy.Elements().HasNoOpenNotes());
  EXPECT_EQ(copy.CurrentSpan(), triplet.CurrentSpan());
  EXPECT_EQ(copy.TupletBase(), triplet.TupletBase());
  const NotationCursor moved(std::move(triplet));
  EXPECT_EQ(moved.Elements().OpenStarts().size(), 40u) << "a move keeps the open starts";
}

}  // namespace
