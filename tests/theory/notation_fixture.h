// The fixture of the score element tests: the theory fixture's note track
// with notes that keep stored notation segments, and a table-driven score
// layout that records what it is asked.
#pragma once

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "theory/notation_elements.h"
#include "theory/notation_layout.h"
#include "theory/score_layout.h"
#include "theory_fixture.h"

// Failures print spans as "<start,length>".
inline void PrintTo(const NotationSpan& span, std::ostream* out) { *out << span.Text(); }

// A segment of a note value with dots and a beam link.
inline NotationSegment MakeSegment(uint8_t value, uint8_t dots = 0, uint32_t beam = 0)
{
  NotationSegment segment;
  segment.noteValue = value;
  segment.dots = dots;
  segment.beam = beam;
  return segment;
}

// A segment of a triplet (2:3).
inline NotationSegment MakeTripletSegment(uint8_t value)
{
  NotationSegment segment = MakeSegment(value);
  segment.tupletNormal = 2;
  segment.tupletActual = 3;
  return segment;
}

// Answers from its tables; placing appends the table's run for the
// element's span length. Every question is recorded: "note N", "rest N",
// "whole bar rest", "place note <s,l>", "place rest <s,l>", "beam <..><..>".
class FakeNotationLayout : public NotationLayout {
 public:
  std::map<uint32_t, NotationSegmentRun> notes;
  std::map<uint32_t, NotationSegmentRun> rests;
  NotationSegmentRun wholeBarRest;
  std::vector<NotationSpan> beamGroups;
  std::vector<std::string> asked;

  NotationSegmentRun SegmentsForNote(uint32_t steps) override
  {
    asked.push_back("note " + std::to_string(steps));
    return Lookup(notes, steps);
  }
  NotationSegmentRun SegmentsForRest(uint32_t steps) override
  {
    asked.push_back("rest " + std::to_string(steps));
    return Lookup(rests, steps);
  }
  NotationSegmentRun WholeBarRestSegments() override
  {
    asked.push_back("whole bar rest");
    return wholeBarRest;
  }
  void PlaceNote(INote& note) override
  {
    asked.push_back("place note " + note.Position().Text());
    note.AppendSegments(Lookup(notes, note.Position().length), note.Position());
  }
  void PlaceRest(IRest& rest) override
  {
    asked.push_back("place rest " + rest.Position().Text());
    rest.AppendSegments(Lookup(rests, rest.Position().length));
  }
  bool CanBeam(NotationSpan a, NotationSpan b) override
  {
    asked.push_back("beam " + a.Text() + b.Text());
    const NotationSpan joined = a.JoinedWith(b);
    return std::none_of(beamGroups.begin(), beamGroups.end(),
                        [&](const NotationSpan& group) { return joined.RunsPastEndOf(group); });
  }

  // The note values of 4/4 at 16 steps per whole note for 1 to 8 steps.
  void UseSixteenStepNotes()
  {
    notes = {{1, {MakeSegment(3)}},
             {2, {MakeSegment(4)}},
             {3, {MakeSegment(4, 1)}},
             {4, {MakeSegment(5)}},
             {5, {MakeSegment(5), MakeSegment(3)}},
             {6, {MakeSegment(5, 1)}},
             {7, {MakeSegment(5, 2)}},
             {8, {MakeSegment(6)}}};
  }

 private:
  static NotationSegmentRun Lookup(const std::map<uint32_t, NotationSegmentRun>& table, uint32_t steps)
  {
    const auto found = table.find(steps);
    return found != table.end() ? found->second : NotationSegmentRun{};
  }
};

class NotationTest : public TheoryTest {
 protected:
  void SetUp() override
  {
    TheoryTest::SetUp();
    DestroyScoreLayout();
    InstallNotationLayout(&layout);
  }

  void TearDown() override
  {
    InstallNotationLayout(nullptr);
    DestroyScoreLayout();
    TheoryTest::TearDown();
  }

  // A note of track 0 in no notation group whose note segments lie in the
  // bars noteBars and whose rest segments lie in restBars. Each segment's
  // note value is its position in its list, so that tests can tell them
  // apart.
  static uint32_t AddScoredNote(float start, float end, const std::vector<uint32_t>& noteBars,
                                const std::vector<uint32_t>& restBars = {})
  {
    const uint32_t index = AddNote(0, start, end);
    NoteRecord& note = Note(0, index);
    note.level = -1.0f;
    StoreBars(note.notationSegments, noteBars);
    StoreBars(note.extraNotationSegments, restBars);
    return index;
  }

  template <int32_t Capacity>
  static void StoreBars(NotationSegmentSet<Capacity>& set, const std::vector<uint32_t>& bars)
  {
    NotationSegment* segments = set.Ensure();
    for (size_t i = 0; i < bars.size(); ++i) {
      segments[i] = MakeSegment(static_cast<uint8_t>(i));
      segments[i].barIndex = bars[i];
    }
    set.count = static_cast<int32_t>(bars.size());
  }

  // The bar indices of a stored set's segments in use (empty for -1).
  template <int32_t Capacity>
  static std::vector<uint32_t> StoredBars(const NotationSegmentSet<Capacity>& set)
  {
    std::vector<uint32_t> bars;
    for (int32_t i = 0; i < set.count; ++i) bars.push_back(set.segments[i].barIndex);
    return bars;
  }

  // An element for note over the steps [from, to) of a whole bar, written
  // with the run that the layout's note table holds for that length.
  INote PlacedNote(uint32_t note, uint32_t bar, uint32_t from, uint32_t to, const NotationSegmentRun& run)
  {
    layout.notes[to - from] = run;
    const NotationCursor cursor = NotationCursor::ForBar(bar);
    return INote(NotationEndpoint(kNotationStart, bar, note, {from, 0}, cursor, 0, 0.0f),
                 NotationEndpoint(kNotationEnd, bar, note, {to, 0}, cursor, 0, 0.0f));
  }

  FakeNotationLayout layout;
};
