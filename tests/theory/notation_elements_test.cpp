/*
 * Checks how note and rest elements get their notation segments, link them by beams, print them
 * and store them in the note records. An element is built from a stored segment, from two
 * endpoints, or, for rests, from a cursor or a span. Except with stored segments, construction
 * itself puts the questions to the installed layout, so a test fills the layout's tables first and
 * then compares the recorded questions and the segments. The write tests then call WriteSegments
 * and read the note records back, including the cases where nothing may change.
 */
#include "theory/notation_elements.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "notation_fixture.h"

namespace {

// Adds readers for one field across an element's segments, so that a whole run can be compared in
// one expectation, and a ready triplet window.
class NotationElementsTest : public NotationTest {
 protected:
  // The tuplet position of each segment.
  static std::vector<uint32_t> TupletPositions(const INote& note)
  {
    // As the cases below use them, 0 begins a tuplet, 1 lies inside and 2 ends it. A plain segment
    // also reads 0, so the position means something only together with IsTupletSegment.
    std::vector<uint32_t> positions;
    for (size_t i = 0; i < note.SegmentCount(); ++i) positions.push_back(note.Segment(i).tupletPosition);
    return positions;
  }

  static std::vector<uint32_t> Beams(const INote& note)
  {
    // In a note, 0 is no link, 1 opens a beam, 2 is linked on both sides and 3 closes it. Rests
    // use the same field as a count of whole bars.
    std::vector<uint32_t> beams;
    for (size_t i = 0; i < note.SegmentCount(); ++i) beams.push_back(note.Segment(i).beam);
    return beams;
  }

  // A triplet window of 6 own steps over bar steps {4, 4} of bar 2; its
  // tuplet base comes from the layout's entry for 2 steps.
  NotationCursor TripletWindow(NotationSpan position = {4, 4})
  {
    // The window lies in bar 2 and runs from time 1.0 to 1.5. Tests that look at the tuplet base
    // call UseSixteenStepNotes first, which makes the entry for 2 steps an eighth.
    return NotationCursor::ForTuplet(2, {2, 3}, position, 1.0, 1.5, 4, 6);
  }
};

// --- Text form -------------------------------------------------------------------

TEST_F(NotationElementsTest, DescribeWritesEverySegmentWithTheElementSpan)
{
  // Note value v prints as the three digits of 2^(7-v): 4 gives 008 and 3 gives 016. Dots are
  // padded to three columns. Both segments show <0,6>, the span of the element, not their own
  // share of it.
  const INote note = PlacedNote(0, 0, 0, 6, {MakeSegment(4, 0, 1), MakeSegment(3, 1, 3)});
  EXPECT_EQ(note.Describe(), "008   <_^ <0,6>  016.  _> <0,6>  ");

  // A piece that continues an earlier one and has not been completed.
  const NotationCursor cursor = NotationCursor::ForBar(0);
  // The fake layout does not derive values from lengths: a span of 2 steps gets value 5 here,
  // which prints as 004 beside <0,2>.
  layout.notes[2] = {MakeSegment(5)};
  const INote piece(NotationEndpoint(kNotationStart, 0, 0, {0, 0}, cursor, 1, 0.0f),
                    NotationEndpoint(kNotationEnd, 0, 0, {2, 0}, cursor, 0, 0.0f));
  EXPECT_FALSE(piece.IsCompleteNote());
  // The trailing caret is the mark of an incomplete note; the complete note above ends in blanks
  // instead.
  EXPECT_EQ(piece.Describe(), "004    <0,2>  ^");
}

TEST_F(NotationElementsTest, DescribeSpellsValuesOutOfRange)
{
  // One segment is described twice, as a note and as a rest. Values above 7, dots above 3 and an
  // unknown beam link are spelled out between question marks instead of being used to look up a
  // text. The rest text leaves out dots, so value 0 with 4 dots is plain %128%.
  struct Case {
    NotationSegment segment;
    std::string noteText;
    std::string restText;
  };
  const std::vector<Case> cases = {
      {MakeSegment(7, 3, 2), "001..._ <0,0>  ", "%001% <0,0>  "},
      {MakeSegment(8), "0??8??    <0,0>  ", "%??8??# <0,0>  "},
      {MakeSegment(9), "0??9??    <0,0>  ", "%??9??# <0,0>  "},
      {MakeSegment(0, 4), "128.??4?? <0,0>  ", "%128% <0,0>  "},
      {MakeSegment(0, 0, 7), "128   _??7?? <0,0>  ", "%128% <0,0>  "},
  };
  for (const Case& c : cases) {
    const uint32_t index = AddScoredNote(0.0f, 1.0f, {0}, {0});
    NoteRecord& record = Note(0, index);
    record.notationSegments.segments[0] = c.segment;
    record.extraNotationSegments.segments[0] = c.segment;
    // In a rest this field is a bar count, so a beam link left in it would turn the segment into a
    // whole-bar rest.
    record.extraNotationSegments.segments[0].beam = 0;
    EXPECT_EQ(INote(NotationSegmentRef::ForNoteSegment(record, index, 0)).Describe(), c.noteText);
    EXPECT_EQ(IRest(NotationSegmentRef::ForRestSegment(record, index, 0)).Describe(), c.restText);
  }
}

// --- Elements from stored segments ----------------------------------------------

TEST_F(NotationElementsTest, StoredSegmentsGiveContinuationFlags)
{
  const uint32_t single = AddScoredNote(0.0f, 1.0f, {0});
  // Three note segments in bars 1, 2 and 3 make one tied note; the single rest segment lies in bar
  // 1.
  const uint32_t spread = AddScoredNote(1.0f, 7.0f, {1, 2, 3}, {1});
  NoteRecord& spreadRecord = Note(0, spread);

  struct Case {
    uint32_t note;
    int32_t segment;
    bool startFlag;
    bool endFlag;
  };
  // The start flag is set when the note has an earlier segment and the end flag when it has a
  // later one. For three segments that gives end alone, then both, then start alone.
  const std::vector<Case> cases = {{single, 0, false, false},
                                   {spread, 0, false, true},
                                   {spread, 1, true, true},
                                   {spread, 2, true, false}};
  for (const Case& c : cases) {
    const INote element(NotationSegmentRef::ForNoteSegment(Note(0, c.note), c.note, c.segment));
    EXPECT_EQ(element.StartFlag(), c.startFlag) << c.note << "/" << c.segment;
    EXPECT_EQ(element.EndFlag(), c.endFlag) << c.note << "/" << c.segment;
    // The flags do not make the element incomplete: one built from a stored segment counts as
    // complete even in the middle of a tied note.
    EXPECT_TRUE(element.IsCompleteNote());
    EXPECT_TRUE(element.IsNote());
    int32_t index = -1;
    EXPECT_TRUE(element.GetNoteIndex(index));
    EXPECT_EQ(index, static_cast<int32_t>(c.note));
    ASSERT_EQ(element.SegmentCount(), 1u);
    EXPECT_EQ(element.Segment(0).barIndex, Note(0, c.note).notationSegments.segments[c.segment].barIndex);
    // Both endpoints carry the times of the whole note, whichever of its segments the element
    // stands for.
    EXPECT_EQ(element.StartEndpoint().Time(), Note(0, c.note).firstStart);
    EXPECT_EQ(element.EndEndpoint().Time(), Note(0, c.note).firstEnd);
  }
  EXPECT_EQ(INote(NotationSegmentRef::ForNoteSegment(Note(0, single), single, 0)).Describe().back(), ' ')
      << "a complete note's text has no trailing caret";

  // A count other than 0 is what makes the stored rest a whole-bar rest; the bar itself still
  // comes from the segment and the time from the start of the note.
  spreadRecord.extraNotationSegments.segments[0].beam = 2;
  const IRest rest(NotationSegmentRef::ForRestSegment(spreadRecord, spread, 0));
  EXPECT_FALSE(rest.IsNote());
  EXPECT_FALSE(rest.StartFlag());
  EXPECT_FALSE(rest.EndFlag());
  EXPECT_TRUE(rest.IsWholeBar()) << "a stored rest with a bar count stands for whole bars";
  EXPECT_EQ(rest.Time(), 1.0f);
  EXPECT_EQ(rest.BarIndex(), 1u);
}

// --- Segment runs and beams ---------------------------------------------------------

TEST_F(NotationElementsTest, AppendedRunsShareTheSpanByDuration)
{
  // Each step up in note value doubles the duration, so value 5 lasts four times as long as value
  // 3. The 5 steps from 3 to 8 are therefore divided 4 to 1.
  INote note = PlacedNote(0, 0, 3, 8, {MakeSegment(5), MakeSegment(3)});
  EXPECT_EQ(note.SegmentSpans(), (std::vector<NotationSpan>{{3, 4}, {7, 1}})) << "a quarter and a sixteenth over 5";

  // Value 9 lies outside the known values and counts as no duration, which leaves the run with a
  // total of 0 and nothing to divide the 4 steps by.
  note.AppendSegments({MakeSegment(9), MakeSegment(9), MakeSegment(9)}, {8, 4});
  EXPECT_EQ(note.SegmentCount(), 5u);
  EXPECT_EQ(note.SegmentSpans(), (std::vector<NotationSpan>{{3, 4}, {7, 1}, {8, 4}, {12, 0}, {12, 0}}))
      << "a run of no length gives the span to its first segment";

  // After this the span list is longer than the segment list, so the two must not be walked with a
  // common index once an empty run has been appended.
  note.AppendSegments({}, {12, 2});
  EXPECT_EQ(note.SegmentCount(), 5u);
  EXPECT_EQ(note.SegmentSpans().back(), (NotationSpan{12, 2})) << "an empty run still adds its span";

  // Continuing from the piece of the next bar completes the note.
  const NotationCursor cursor = NotationCursor::ForBar(0);
  // The table has no entry for 16 steps, so this piece starts without segments. After ContinueFrom
  // its count therefore equals that of the other note.
  INote begun(NotationEndpoint(kNotationStart, 0, 0, {0, 0}, cursor, 0, 0.0f),
              NotationEndpoint(kNotationEnd, 0, 0, {16, 0}, cursor, 1, 0.0f));
  EXPECT_FALSE(begun.IsCompleteNote());
  begun.ContinueFrom(note);
  EXPECT_TRUE(begun.IsCompleteNote());
  EXPECT_EQ(begun.SegmentCount(), note.SegmentCount());
}

TEST_F(NotationElementsTest, AppendsStopAtTheCapacity)
{
  // Forty segments fit in a note and eighty do not. What goes beyond the capacity is dropped, the
  // span list stops at the same size, and IsOverFull is what tells a caller that the run was cut.
  const NotationSegmentRun sixteenths(40, MakeSegment(3));
  INote note = PlacedNote(0, 0, 0, 40, sixteenths);
  EXPECT_FALSE(note.IsOverFull());
  note.AppendSegments(sixteenths, {40, 40});
  EXPECT_TRUE(note.IsOverFull());
  EXPECT_EQ(note.SegmentCount(), INote::kCapacity);
  EXPECT_EQ(note.SegmentSpans().size(), INote::kCapacity);

  // The rest table is empty, so construction adds nothing and the 20 segments appended next are
  // what overfills the rest.
  IRest rest({0, 20}, 0, 0, false, 0.0f);
  rest.AppendSegments(NotationSegmentRun(20, MakeSegment(3)));
  EXPECT_TRUE(rest.IsOverFull());
  EXPECT_EQ(rest.SegmentCount(), IRest::kCapacity);
}

TEST_F(NotationElementsTest, BeamsInsideOneElement)
{
  // The expected links show how a pair is joined: the earlier segment goes from 0 to 1 or from 3
  // to 2, the later one from 0 to 3, from 1 to 2 or from 2 to 3, and a link above 3 is kept.
  // Quarters and longer values take no beam, and a triplet does not join a plain segment.
  struct Case {
    const char* name;
    NotationSegment a;
    NotationSegment b;
    std::vector<NotationSpan> beamGroups;
    std::vector<uint32_t> beams;
  };
  // The pair covers steps 2 to 6, which runs past the end of this group at step 4, so the layout
  // refuses the beam. The triplet pair is beamed all the same, so the groups do not hold it back.
  const NotationSpan firstQuarter{0, 4};
  const std::vector<Case> cases = {
      {"two eighths", MakeSegment(4), MakeSegment(4), {}, {1, 3}},
      {"sixteenth and eighth", MakeSegment(3), MakeSegment(4), {}, {1, 3}},
      {"quarter and eighth", MakeSegment(5), MakeSegment(4), {}, {0, 0}},
      {"eighth and half", MakeSegment(4), MakeSegment(6), {}, {0, 0}},
      {"across a beam group", MakeSegment(4), MakeSegment(4), {firstQuarter}, {0, 0}},
      {"triplets across a beam group", MakeTripletSegment(4), MakeTripletSegment(4), {firstQuarter}, {1, 3}},
      {"triplet and plain", MakeTripletSegment(4), MakeSegment(4), {}, {0, 0}},
      {"ending and starting", MakeSegment(4, 0, 3), MakeSegment(4, 0, 1), {}, {2, 2}},
      {"links above 3 stay", MakeSegment(4, 0, 5), MakeSegment(4, 0, 2), {}, {5, 3}},
  };
  for (const Case& c : cases) {
    layout.beamGroups = c.beamGroups;
    INote note = PlacedNote(0, 0, 2, 6, {c.a, c.b});  // spans {2, 2} and {4, 2} for equal values
    note.Segment(0) = c.a;  // placing gave both the bar's plain tuplet fields
    note.Segment(1) = c.b;
    note.BeamSegments();
    EXPECT_EQ(Beams(note), c.beams) << c.name;
  }
}

TEST_F(NotationElementsTest, LastSegmentClosesAndEndsAreTested)
{
  // Nothing follows the last segment, so a beam it opened (1) is taken back to 0 and one that
  // passed through it (2) ends there as 3. Links that already fit, and those above 3, stay.
  const std::vector<std::pair<uint32_t, uint32_t>> closing = {{0, 0}, {1, 0}, {2, 3}, {3, 3}, {6, 6}};
  for (const auto& [before, after] : closing) {
    INote note = PlacedNote(0, 0, 0, 2, {MakeSegment(4, 0, before)});
    note.CloseLastSegment();
    EXPECT_EQ(note.Segment(0).beam, after) << before;
  }

  INote note = PlacedNote(0, 0, 0, 5, {MakeSegment(4), MakeSegment(5)});
  // Set after placing, because placing writes the bar's plain tuplet fields into every segment.
  note.Segment(0) = MakeTripletSegment(4);
  EXPECT_TRUE(note.FirstSegmentBeamable());
  EXPECT_TRUE(note.FirstSegmentIsTuplet());
  EXPECT_FALSE(note.LastSegmentBeamable());
  EXPECT_FALSE(note.LastSegmentIsTuplet());
  // An empty run leaves no first or last segment to look at; the questions then answer false.
  const INote empty = PlacedNote(0, 0, 0, 9, {});
  EXPECT_FALSE(empty.FirstSegmentBeamable());
  EXPECT_FALSE(empty.LastSegmentIsTuplet());
}

// --- Elements from endpoints -------------------------------------------------------

TEST_F(NotationElementsTest, NotesFromEndpointsTakeTupletOrPlacedRuns)
{
  layout.UseSixteenStepNotes();  // the triplet windows' base: 2 steps, an eighth
  const NotationCursor plain = NotationCursor::ForBar(2);
  const NotationCursor triplet = TripletWindow();
  NotationCursor tripletInside = TripletWindow();
  tripletInside.SetTupletPosition(kTupletInside);
  NotationCursor tripletEnding = TripletWindow();
  tripletEnding.SetTupletPosition(kTupletEnds);
  const NotationCursor otherTriplet = TripletWindow({8, 4});

  // Each case gives the two endpoints and the expected questions. Endpoints in the same triplet
  // window ask once for the start's length. Different windows ask once for each side, and a plain
  // side goes through PlaceNote. With two plain endpoints in one bar the length is the distance
  // between them: {2, 0} to {8, 0} is <2,6>. When there are two runs, the element's position is
  // that of the second.
  struct Case {
    const char* name;
    const NotationCursor* startCursor;
    NotationSpan startPosition;
    const NotationCursor* endCursor;
    NotationSpan endPosition;
    std::vector<std::string> asked;
    std::vector<uint32_t> tupletPositions;
    NotationSpan span;
  };
  const std::vector<Case> cases = {
      {"one triplet", &triplet, {0, 5}, &triplet, {0, 5}, {"note 5"}, {0, 1}, {0, 5}},
      {"one triplet to its end", &triplet, {1, 5}, &tripletEnding, {1, 5}, {"note 5"}, {1, 2}, {1, 5}},
      {"two triplets", &triplet, {0, 4}, &otherTriplet, {0, 1}, {"note 4", "note 1"}, {0, 0}, {0, 1}},
      {"triplet, then plain", &tripletInside, {2, 4}, &plain, {12, 2}, {"note 4", "place note <12,2>"}, {1, 0},
       {12, 2}},
      {"plain, then triplet", &plain, {2, 2}, &tripletEnding, {3, 3}, {"place note <2,2>", "note 3"}, {0, 2},
       {3, 3}},
      {"plain", &plain, {2, 0}, &plain, {8, 0}, {"place note <2,6>"}, {0}, {2, 6}},
  };
  for (const Case& c : cases) {
    // Constructing the note is what asks the layout, so the record has to be emptied just before
    // it.
    layout.asked.clear();
    const INote note(NotationEndpoint(kNotationStart, 2, 7, c.startPosition, *c.startCursor, 0, 1.0f),
                     NotationEndpoint(kNotationEnd, 2, 7, c.endPosition, *c.endCursor, 0, 1.25f));
    EXPECT_EQ(layout.asked, c.asked) << c.name;
    EXPECT_EQ(TupletPositions(note), c.tupletPositions) << c.name;
    EXPECT_EQ(note.Position(), c.span) << c.name;
    for (size_t i = 0; i < note.SegmentCount(); ++i) {
      const NotationSegment& segment = note.Segment(i);
      EXPECT_EQ(segment.barIndex, 2u) << c.name;
      // Triplet segments carry base 4, the note value the table holds for 2 steps, and 3 as the
      // actual count. Plain ones carry 0 and 1.
      const bool tuplet = IsTupletSegment(segment);
      EXPECT_EQ(segment.tupletBase, tuplet ? 4 : 0) << c.name;
      EXPECT_EQ(segment.tupletActual, tuplet ? 3 : 1) << c.name;
    }
  }
}

TEST_F(NotationElementsTest, ContinuedPiecesBelongToTheirEndsNote)
{
  const NotationCursor cursor = NotationCursor::ForBar(0);
  // The endpoints name different notes, 3 and 5, to show which one answers: the end for a piece
  // that continues an earlier one, the start otherwise.
  const INote continued(NotationEndpoint(kNotationStart, 0, 3, {0, 0}, cursor, 1, 0.0f),
                        NotationEndpoint(kNotationEnd, 0, 5, {4, 0}, cursor, 0, 0.0f));
  int32_t index = -1;
  EXPECT_TRUE(continued.GetNoteIndex(index));
  EXPECT_EQ(index, 5);
  const INote begun(NotationEndpoint(kNotationStart, 0, 3, {0, 0}, cursor, 0, 0.0f),
                    NotationEndpoint(kNotationEnd, 0, 5, {4, 0}, cursor, 1, 0.0f));
  EXPECT_TRUE(begun.GetNoteIndex(index));
  EXPECT_EQ(index, 3);
}

TEST_F(NotationElementsTest, RestsFromCursorsAndSpans)
{
  layout.UseSixteenStepNotes();
  layout.rests[4] = {MakeSegment(4), MakeSegment(4)};
  layout.wholeBarRest = {MakeSegment(7), MakeSegment(9)};
  const uint32_t note = AddNote(0, 0.0f, 2.0f);

  // In a triplet window: the rest table's run with tuplet positions.
  NotationCursor triplet = TripletWindow();
  triplet.SetPiecePosition({0, 4});
  triplet.NoteSpan(note);  // current span {0, 6}: the note covers the window
  layout.asked.clear();
  // The question uses the current span of 6 steps, not the piece position of 4. The table does
  // have a rest for 4 steps, so an empty result confirms it.
  const IRest inTriplet(triplet, note, 1.25f);
  EXPECT_EQ(layout.asked, (std::vector<std::string>{"rest 6"}));
  EXPECT_EQ(inTriplet.SegmentCount(), 0u);
  // The run is fetched during construction, so a second rest has to be built for the new entry to
  // show.
  layout.rests[6] = {MakeSegment(4), MakeSegment(5)};
  const IRest tripletRest(triplet, note, 1.25f);
  ASSERT_EQ(tripletRest.SegmentCount(), 2u);
  EXPECT_EQ(tripletRest.Segment(0).tupletPosition, kTupletBegins);
  EXPECT_EQ(tripletRest.Segment(1).tupletPosition, kTupletInside);
  EXPECT_EQ(tripletRest.Segment(1).tupletActual, 3);
  EXPECT_EQ(tripletRest.Segment(1).barIndex, 2u);
  EXPECT_EQ(tripletRest.Position(), (NotationSpan{0, 6}));
  EXPECT_EQ(tripletRest.Time(), 1.25f);

  // In a whole-bar window: placed by the layout.
  NotationCursor window = NotationCursor::ForWindow(5, 0.0, 2.0, 16);
  const uint32_t later = AddNote(0, 1.0f, 1.5f);
  // The window has 16 steps for 2.0 units of time, or 8 per unit, so a note from 1.0 to 1.5 starts
  // at step 8 and is 4 steps long.
  window.NoteSpan(later);  // {8, 4}
  layout.asked.clear();
  const IRest placed(window, later, 1.0f);
  EXPECT_EQ(layout.asked, (std::vector<std::string>{"place rest <8,4>"}));
  ASSERT_EQ(placed.SegmentCount(), 2u);
  EXPECT_EQ(placed.Segment(1).barIndex, 5u);
  EXPECT_EQ(placed.Segment(1).tupletActual, 1);

  // From a span: the layout's whole-bar rest, its first segment marked.
  layout.asked.clear();
  const IRest wholeBar({0, 16}, 9, note, true, 0.0f);
  EXPECT_EQ(layout.asked, (std::vector<std::string>{"whole bar rest"}));
  EXPECT_TRUE(wholeBar.IsWholeBar());
  ASSERT_EQ(wholeBar.SegmentCount(), 2u);
  EXPECT_EQ(wholeBar.Segment(0).barIndex, 9u);
  EXPECT_EQ(wholeBar.Segment(0).tupletNormal, 1);
  EXPECT_EQ(wholeBar.Segment(1).barIndex, 0u) << "only the first segment is marked";

  layout.asked.clear();
  // Unlike the whole-bar case, a run placed by the layout gets the bar index in each of its
  // segments.
  const IRest partial({4, 4}, 9, note, false, 0.0f);
  EXPECT_EQ(layout.asked, (std::vector<std::string>{"place rest <4,4>"}));
  EXPECT_FALSE(partial.IsWholeBar());
  EXPECT_EQ(partial.Segment(1).barIndex, 9u);
}

TEST_F(NotationElementsTest, AScoreLayoutNotSetUpAddsSpansWithoutSegments)
{
  InstallNotationLayout(nullptr);
  const INote note = PlacedNote(0, 0, 2, 6, {MakeSegment(4)});
  EXPECT_EQ(note.SegmentCount(), 0u);
  EXPECT_EQ(note.SegmentSpans(), (std::vector<NotationSpan>{{2, 4}}));
  EXPECT_TRUE(CurrentNotationLayout().CanBeam({0, 4}, {4, 12}));
  EXPECT_EQ(IRest({0, 16}, 0, 0, true, 0.0f).SegmentCount(), 0u);
  EXPECT_TRUE(layout.asked.empty());
}

// --- Writing back into the notes ------------------------------------------------------

TEST_F(NotationElementsTest, NoteSegmentsAreInsertedInBarOrder)
{
  // Two segments of one bar are written each time. They stay together at the place that keeps the
  // bars ascending, and stored segments of the same bar are kept: {1, 2} plus bar 2 gives {1, 2,
  // 2, 2}.
  struct Case {
    std::vector<uint32_t> stored;
    uint32_t bar;
    std::vector<uint32_t> written;
  };
  const std::vector<Case> cases = {
      {{3, 4}, 1, {1, 1, 3, 4}},
      {{1, 3}, 2, {1, 2, 2, 3}},
      {{1, 2}, 2, {1, 2, 2, 2}},
      {{1, 2}, 5, {1, 2, 5, 5}},
      {{}, 5, {5, 5}},
  };
  for (const Case& c : cases) {
    const uint32_t index = AddScoredNote(0.0f, 1.0f, c.stored);
    INote note = PlacedNote(index, c.bar, 0, 5, {MakeSegment(5), MakeSegment(3)});
    // The upper 32 bits of the limit hold a bar. Bar 99 lies after every bar used here, so nothing
    // is cut.
    EXPECT_TRUE(note.WriteSegments(uint64_t{99} << 32));
    EXPECT_EQ(StoredBars(Note(0, index).notationSegments), c.written) << "bar " << c.bar;
  }

  const uint32_t outside = AddScoredNote(0.0f, 1.0f, {});
  Note(0, outside).notationSegments.count = -1;
  INote note = PlacedNote(outside, 4, 0, 2, {MakeSegment(4)});
  EXPECT_TRUE(note.WriteSegments(uint64_t{99} << 32));
  EXPECT_EQ(StoredBars(Note(0, outside).notationSegments), (std::vector<uint32_t>{4}))
      << "a note that took no part starts from no segments";
}

TEST_F(NotationElementsTest, WritesAreCutAtTheLimitsBar)
{
  const uint32_t index = AddScoredNote(0.0f, 4.0f, {});
  INote first = PlacedNote(index, 2, 0, 2, {MakeSegment(4)});
  // The element now spans two bars: one segment in bar 2 and two in bar 3.
  first.ContinueFrom(PlacedNote(index, 3, 0, 5, {MakeSegment(5), MakeSegment(3)}));
  ASSERT_EQ(first.SegmentCount(), 3u);
  // The limit is the last position of bar 2, so the segments of bar 3 are left out of the note and
  // also removed from the element, whose count falls from 3 to 1.
  EXPECT_TRUE(first.WriteSegments((uint64_t{2} << 32) | 0xffffffffu));
  EXPECT_EQ(StoredBars(Note(0, index).notationSegments), (std::vector<uint32_t>{2}));
  EXPECT_EQ(first.SegmentCount(), 1u);
}

TEST_F(NotationElementsTest, AGroupsLeaderCopiesItsSegmentsToItsGroup)
{
  AddInstrument(0, 4, 0x2);  // muted
  const uint32_t leader = AddScoredNote(0.0f, 2.0f, {});
  const uint32_t member = AddScoredNote(0.5f, 1.5f, {7});
  const uint32_t stranger = AddScoredNote(1.0f, 3.0f, {7});
  const uint32_t muted = AddNote(0, 1.2f, 2.0f, 4);
  const uint32_t afterEnd = AddScoredNote(2.0f, 3.0f, {7});
  const uint32_t outOfOrder = AddScoredNote(1.0f, 1.5f, {7});
  // A note's level holds the index of its group's leader, and the leader holds its own. The leader
  // lasts until 2.0, so the copy is meant for notes of this group that start before then.
  for (const uint32_t n : {leader, member, muted, afterEnd, outOfOrder}) Note(0, n).level = static_cast<float>(leader);
  Note(0, stranger).level = 9.0f;

  INote note = PlacedNote(leader, 1, 0, 5, {MakeSegment(5), MakeSegment(3)});
  EXPECT_TRUE(note.WriteSegments(uint64_t{99} << 32));
  const std::vector<uint32_t> written{1, 1};
  EXPECT_EQ(StoredBars(Note(0, leader).notationSegments), written);
  // The copy replaces what the member had stored: bar 7 is gone rather than merged.
  EXPECT_EQ(StoredBars(Note(0, member).notationSegments), written);
  // The member's own list held one segment of value 0, so value 3 in second place shows that whole
  // segments are copied, not just their bars.
  EXPECT_EQ(Note(0, member).notationSegments.segments[1].noteValue, 3);
  EXPECT_EQ(StoredBars(Note(0, stranger).notationSegments), (std::vector<uint32_t>{7})) << "another group";
  EXPECT_EQ(Note(0, muted).notationSegments.count, 0) << "a muted note takes no copy";
  EXPECT_EQ(StoredBars(Note(0, afterEnd).notationSegments), (std::vector<uint32_t>{7})) << "starts at the end";
  EXPECT_EQ(StoredBars(Note(0, outOfOrder).notationSegments), (std::vector<uint32_t>{7}))
      << "the walk stopped at the first note starting at the end";
}

TEST_F(NotationElementsTest, RestSegmentsMergeWholeBarsAndFollowTheirNote)
{
  // A whole-bar rest joins the note's rest of whole bars.
  const uint32_t merged = AddScoredNote(5.0f, 6.0f, {}, {4, 6});
  // This makes the second stored rest stand for two whole bars; the first keeps 0 and is an
  // ordinary rest.
  Note(0, merged).extraNotationSegments.segments[1].beam = 2;
  layout.wholeBarRest = {MakeSegment(7)};
  IRest wholeBar({0, 16}, 3, merged, true, 0.0f);
  EXPECT_TRUE(wholeBar.WriteSegments(0));
  // The joined rest takes over bar 3 and its count goes from 2 to 3. It keeps its place in the
  // list, so the stored bars need not ascend after a merge.
  EXPECT_EQ(StoredBars(Note(0, merged).extraNotationSegments), (std::vector<uint32_t>{4, 3}));
  EXPECT_EQ(Note(0, merged).extraNotationSegments.segments[1].beam, 3u);

  // Without one it is inserted in bar order and counts one bar.
  const uint32_t inserted = AddScoredNote(5.0f, 6.0f, {}, {2, 6});
  IRest firstWholeBar({0, 16}, 4, inserted, true, 0.0f);
  EXPECT_TRUE(firstWholeBar.WriteSegments(0));
  EXPECT_EQ(StoredBars(Note(0, inserted).extraNotationSegments), (std::vector<uint32_t>{2, 4, 6}));
  EXPECT_EQ(Note(0, inserted).extraNotationSegments.segments[1].beam, 1u);

  // An ordinary rest is written only when it does not lie after its note.
  layout.rests[4] = {MakeSegment(5)};
  // The note starts at 5.0. A rest 0.00005 later still counts as on time, while one 0.01 later is
  // refused, so the comparison allows for small rounding differences.
  IRest onTime({0, 4}, 1, inserted, false, 5.00005f);
  EXPECT_TRUE(onTime.WriteSegments(0));
  EXPECT_EQ(StoredBars(Note(0, inserted).extraNotationSegments), (std::vector<uint32_t>{1, 2, 4, 6}));
  IRest late({0, 4}, 1, inserted, false, 5.01f);
  EXPECT_FALSE(late.WriteSegments(0));
  EXPECT_EQ(Note(0, inserted).extraNotationSegments.count, 4);
}

TEST_F(NotationElementsTest, WritesThatCannotBeKeptLeaveTheNoteUnchanged)
{
  layout.rests[4] = {MakeSegment(5), MakeSegment(3)};
  // Each write below adds two segments, giving 63 + 2 = 65 notes or 15 + 2 = 17 rests, more than
  // the record can keep. The write is refused as a whole; the one segment that might fit is not
  // stored.
  const uint32_t full = AddScoredNote(0.0f, 1.0f, std::vector<uint32_t>(63, 1), std::vector<uint32_t>(15, 1));
  const uint32_t silent = AddScoredNote(0.0f, 1.0f, {1}, {});
  // For rests, a count of -1 refuses the write and stays -1, whereas a note's own segments start
  // afresh from -1.
  Note(0, silent).extraNotationSegments.count = -1;

  struct Case {
    const char* name;
    // Kept as a function so that each write runs inside the loop, directly before the checks that
    // the notes are unchanged.
    std::function<bool()> write;
  };
  const std::vector<Case> cases = {
      {"65 note segments",
       [&] { return PlacedNote(full, 2, 0, 5, {MakeSegment(5), MakeSegment(3)}).WriteSegments(~uint64_t{0}); }},
      {"17 rest segments", [&] { return IRest({0, 4}, 2, full, false, 0.0f).WriteSegments(0); }},
      {"a note that takes no rests", [&] { return IRest({0, 4}, 2, silent, false, 0.0f).WriteSegments(0); }},
      {"a stale note", [&] { return PlacedNote(99, 2, 0, 5, {MakeSegment(5)}).WriteSegments(~uint64_t{0}); }},
      {"a stale rest", [&] { return IRest({0, 4}, 2, 99, false, 0.0f).WriteSegments(0); }},
      {"an over-full element",
       [&] {
         const uint32_t roomy = AddScoredNote(0.0f, 1.0f, {});
         // The target note has no segments yet. It is the element that has lost part of its run,
         // 80 segments being more than it holds, and such an incomplete run must not reach the
         // note.
         INote note = PlacedNote(roomy, 2, 0, 40, NotationSegmentRun(40, MakeSegment(3)));
         note.AppendSegments(NotationSegmentRun(40, MakeSegment(3)), {0, 40});
         const bool written = note.WriteSegments(~uint64_t{0});
         EXPECT_EQ(Note(0, roomy).notationSegments.count, 0);
         return written;
       }},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.write()) << c.name;
    EXPECT_EQ(StoredBars(Note(0, full).notationSegments), std::vector<uint32_t>(63, 1)) << c.name;
    EXPECT_EQ(StoredBars(Note(0, full).extraNotationSegments), std::vector<uint32_t>(15, 1)) << c.name;
    EXPECT_EQ(Note(0, silent).extraNotationSegments.count, -1) << c.name;
    EXPECT_EQ(Note(0, silent).notationSegments.count, 1) << c.name;
  }
}

}  // namespace
