/*
 * Draws frames of synthetic notes and reads the result back from the vertex batch, QuadBatch, to
 * pin down where each note's columns land, how wide, opaque and coloured they are, and in which
 * order they come. Most tests go the same way: Add puts a note built by Steady on the track,
 * DrawFrame returns the number of vertices written, Columns turns them into pixel columns, and
 * ColumnsAt picks those at one pitch. Some call DrawNotePass, DrawNoteLayers, DrawClipStrip or
 * ApplySpotlight directly and then have to set up the peaks, use marks or spotlight values
 * themselves. Hooks, the selection, the play position and the image cache are shared state, so the
 * order of changes and frames within a test matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "document/level_helpers.h"
#include "note_pass_fixture.h"
#include "notes/track_instruments.h"

namespace {

// Cuts each x to a whole pixel and drops repeats. Comparing the set with Range shows gaps and
// stray columns, but not a column drawn twice; a check on the vertex count has to catch that.
std::set<int32_t> XsOf(const std::vector<DrawnColumn>& columns)
{
  std::set<int32_t> xs;
  for (const DrawnColumn& column : columns) xs.insert(static_cast<int32_t>(column.x));
  return xs;
}

// Half-open like a note's own span: end is left out, so FirstColumn of a note's end is the first
// pixel it no longer covers. If end is not above first, the set is empty.
std::set<int32_t> Range(int32_t first, int32_t end)
{
  std::set<int32_t> xs;
  for (int32_t x = first; x < end; ++x) xs.insert(x);
  return xs;
}

}  // namespace

// --- Geometry ---------------------------------------------------------------------

TEST_F(NotePassTest, EachNoteCoversItsColumnsAtItsPitchSplitAtItsPan)
{
  Add(Steady(0.5f, 1.0f, 440.0f));
  // 32767 is the largest int16_t, so every pan entry of this note is hard right, while the first
  // note keeps the default pan.
  Add(Steady(1.25f, 1.75f, 220.0f).Pan(std::vector<int16_t>(40, 32767)));
  const int32_t count = DrawFrame();
  const std::vector<DrawnColumn> all = Columns(count);
  const std::vector<DrawnColumn> a = ColumnsAt(all, AxisYOf(440.0f));
  const std::vector<DrawnColumn> b = ColumnsAt(all, AxisYOf(220.0f));

  EXPECT_EQ(XsOf(a), Range(FirstColumn(0.5f), FirstColumn(1.0f)));
  EXPECT_EQ(XsOf(b), Range(FirstColumn(1.25f), FirstColumn(1.75f)));
  // Each stroke is a quad of four vertices, so a column takes 8 and the strip at the bottom 4. Two
  // notes of 64 columns each would give 8 * 128 + 4 = 1028.
  EXPECT_EQ(count, 8 * static_cast<int32_t>(a.size() + b.size()) + 4) << "two strokes per column, then the strip";
  for (const DrawnColumn& column : a) {
    EXPECT_GT(column.low, column.pan);
    EXPECT_NEAR(column.pan, column.Centre() - 0.5f, 0.01f) << "a centred pan splits the band in the middle";
    EXPECT_EQ(column.vertices[3].y, column.vertices[4].y) << "the strokes meet at the pan line";
  }
  for (const DrawnColumn& column : b) {
    const float halfWidth = column.Height() / 2.0f;
    // y grows downward, so the high edge has the smaller y. With a half width of 10 the pan line
    // lies 8.5 above the centre, and half a pixel more: 9 in all.
    EXPECT_NEAR(column.pan, column.Centre() - 0.85f * halfWidth - 0.5f, 0.01f) << "hard right: near the high edge";
  }
}

// --- The edge cases, one table ---------------------------------------------------------

struct EdgeCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table can capture nothing; what a case needs
  // it reaches through the fixture passed in. An ASSERT that fails inside a case leaves that
  // lambda, which here ends the test too.
  void (*run)(NotePassTest& test);
};

// googletest builds a new fixture for each entry of the table, so a case starts from the fixture's
// own set-up and not from the notes of the case before it.
class NotePassEdgeTest : public NotePassTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(NotePassEdgeTest, Holds) { GetParam().run(*this); }

const EdgeCase kEdgeCases[] = {
    {"ShortNoteDrawsAtMostOneColumn",
     [](NotePassTest& test) {
       // The length of one pixel column in seconds, so that the notes below can be given as
       // fractions of a column.
       const float column = 1.0f / test.geometry.pixelsPerSecond;
       // A column belongs to a note when its left edge lies within the note. From 0 to 0.9 of a
       // column the edge at 0 is inside, which gives 8 vertices; from 0.05 to 0.95 there is no
       // edge, though the note is just as long.
       test.Add(test.Steady(0.5f, 0.5f + 0.9f * column, 440.0f));
       test.Add(test.Steady(1.0f + 0.05f * column, 1.0f + 0.95f * column, 440.0f));
       EXPECT_EQ(test.DrawFrame(), 8 + 4) << "the first spans one column edge, the second none";
     }},
    {"ColumnBeforeTheImageIsSkipped",
     [](NotePassTest& test) {
       // A preview whose frames begin five frames after the note's start;
       // the note lasts exactly its frames, so that its copy keeps them.
       const auto end = static_cast<float>(0.5 + 21 * NotePassTest::SecondsPerFrame());
       const uint32_t index = test.Add(test.Steady(0.5f, end, 440.0f));
       std::unique_ptr<HarmonicRecord> late = BuildSyntheticRecord(test.Steady(0.5f, end, 440.0f));
       // The built record counts its frames from the note's start. Adding the start frame makes
       // them absolute, and the extra 5 makes the record begin later than the note it is drawn
       // for.
       const int32_t startFrame = SecondsToFrame(-1, 0.5) + 5;
       late->firstFrame += startFrame;
       late->endFrame += startFrame;
       // The pass is called here without DrawFrame, which would have measured the peak, so the
       // level that notes are compared with is set by hand.
       NotePeakLevel = 1000.0f;
       NotePassOptions options;
       options.played = true;
       int32_t count = 0;
       ASSERT_TRUE(DrawNotePass(count, test.NoteAt(index), 0, late.get(), 0, options, test.geometry, nullptr, {}));
       ASSERT_GT(count, 0);
       // Turns x back into seconds, the reverse of x = timeOriginX + t * pixelsPerSecond. The half
       // millisecond allowed below absorbs float rounding.
       const float firstTime = (QuadBatch[0].x - test.geometry.timeOriginX) / test.geometry.pixelsPerSecond;
       EXPECT_GE(firstTime, 0.5 + 5 * NotePassTest::SecondsPerFrame() - 0.0005);
       // The record is local to this case, so the cached images are dropped before it is
       // destroyed.
       ClearNoteImageCache(-1);
     }},
    {"NoteBeyondTheMemoryBoundIsDrawnFromAnImageOfItsOwn",
     [](NotePassTest& test) {
       test.Add(test.Steady(0.5f, 1.0f, 440.0f));
       test.Add(test.Steady(1.25f, 1.75f, 220.0f));
       // With a bound of zero no image may stay in the cache. The count after the frame must be 0,
       // yet both notes must still cover their full ranges of columns.
       NoteImageMemoryBound = 0;
       const std::vector<DrawnColumn> columns = test.Columns(test.DrawFrame());
       EXPECT_EQ(NoteImageCount(), 0);
       EXPECT_EQ(XsOf(test.ColumnsAt(columns, test.AxisYOf(440.0f))), Range(test.FirstColumn(0.5f), test.FirstColumn(1.0f)));
       EXPECT_EQ(XsOf(test.ColumnsAt(columns, test.AxisYOf(220.0f))),
                 Range(test.FirstColumn(1.25f), test.FirstColumn(1.75f)));
     }},
    {"WithoutATimeRangeEveryColumnOfASelectedNoteIsEmphasised",
     [](NotePassTest& test) {
       // A level far below the peak keeps the note faint by itself, so an alpha of 200 or more can
       // be put down to the emphasis and not to loudness.
       const uint32_t quiet = test.Add(test.Steady(0.5f, 1.0f, 440.0f, 100.0f));
       test.Add(test.Steady(3.0f, 3.5f, 880.0f));  // sets the peak
       ASSERT_TRUE(SelectNote(quiet, false, nullptr, nullptr));
       // A start and end of -1 stand for a selection without a time range.
       NoteSelection().start = NoteSelection().end = -1.0f;
       const std::vector<DrawnColumn> columns = test.ColumnsAt(test.Columns(test.DrawFrame()), test.AxisYOf(440.0f));
       ASSERT_FALSE(columns.empty());
       for (const DrawnColumn& column : columns) EXPECT_GE(column.LowAlpha(), 200) << column.x;
     }},
    {"WithATimeRangeOnlyTheColumnsInsideAreEmphasised",
     [](NotePassTest& test) {
       const uint32_t quiet = test.Add(test.Steady(0.5f, 1.0f, 440.0f, 100.0f));
       test.Add(test.Steady(3.0f, 3.5f, 880.0f));  // sets the peak
       ASSERT_TRUE(SelectNote(quiet, false, nullptr, nullptr));
       NoteSelection().start = 0.7f;
       NoteSelection().end = 0.8f;
       const std::vector<DrawnColumn> columns = test.ColumnsAt(test.Columns(test.DrawFrame()), test.AxisYOf(440.0f));
       ASSERT_FALSE(columns.empty());
       for (const DrawnColumn& column : columns) {
         const float t = (column.x - test.geometry.timeOriginX) / test.geometry.pixelsPerSecond;
         // The range is widened by a millisecond at each end so that a column right on 0.7 or 0.8
         // is not misjudged through rounding. Comparing for equality tests both directions: bright
         // inside and not bright outside.
         const bool inside = t >= 0.699f && t <= 0.801f;
         EXPECT_EQ(column.LowAlpha() >= 200, inside) << t;
       }
     }},
    {"MutedInstrumentFadesOutWithinASecond",
     [](NotePassTest& test) {
       test.Add(test.Steady(0.5f, 1.0f, 440.0f));
       ASSERT_GT(test.DrawFrame(), 4);
       TrackAt(0)->instruments[0].state |= InstrumentMuted;
       EXPECT_GT(test.DrawFrame(), 4) << "still drawn, fading";
       // The fade runs on the fake clock, in hundredths of a second: 100 is the full second.
       FakeViewClock::AdvanceCs(100);
       // This frame drops the note's image, and its vertex count is left unchecked. The next one
       // must hold just the strip's 4 vertices.
       test.DrawFrame();
       EXPECT_EQ(NoteImageCount(), 0);
       EXPECT_EQ(test.DrawFrame(), 4) << "gone after a second";
     }},
    {"InstrumentsNineteenAndTwentyComeAfterAllOthers",
     [](NotePassTest& test) {
       test.AddInstrument(0, 19, 0);
       test.AddInstrument(0, 20, 0);
       test.Add(test.Steady(0.3f, 0.5f, 300.0f).Instrument(19));
       test.Add(test.Steady(0.6f, 0.8f, 440.0f));
       test.Add(test.Steady(0.9f, 1.1f, 600.0f).Instrument(20));
       const std::vector<DrawnColumn> columns = test.Columns(test.DrawFrame());
       ASSERT_FALSE(columns.empty());
       // Ordinary instruments first; then the late entries, last to first.
       std::vector<float> order;
       // Consecutive columns whose centres lie within 2 pixels count as one note, which reduces
       // the columns to the order of the notes. Added as 300, 440 and 600 Hz, they are drawn as
       // 440, 600, 300.
       for (const DrawnColumn& column : columns) {
         if (order.empty() || std::abs(order.back() - column.Centre()) > 2.0f) order.push_back(column.Centre());
       }
       ASSERT_EQ(order.size(), 3u);
       EXPECT_NEAR(order[0], test.AxisYOf(440.0f), 2.0f);
       EXPECT_NEAR(order[1], test.AxisYOf(600.0f), 2.0f);
       EXPECT_NEAR(order[2], test.AxisYOf(300.0f), 2.0f);
     }},
    {"QuietNoteIsLeftOutDuringTimelinePlayback",
     [](NotePassTest& test) {
       test.Add(test.Steady(1.0f, 1.5f, 220.0f, 20.0f));
       test.Add(test.Steady(3.0f, 3.5f, 440.0f));  // sets the peak
       // First shows that the quiet note is drawn while nothing plays: half a second gives 64
       // columns, or 128 pixels per second. Without this, its absence later could have some other
       // cause.
       ASSERT_EQ(test.ColumnsAt(test.Columns(test.DrawFrame()), test.AxisYOf(220.0f)).size(), 64u);
       document::panesHooks().IsTimelineActive = [] { return true; };
       // The position is in hundredths of a second, so 5000 is 50 s, well after both notes;
       // neither is lit up by the play position.
       test.PlayAt(5000);
       const std::vector<DrawnColumn> columns = test.Columns(test.DrawFrame(true));
       EXPECT_FALSE(test.ColumnsAt(columns, test.AxisYOf(440.0f)).empty());
       EXPECT_TRUE(test.ColumnsAt(columns, test.AxisYOf(220.0f)).empty()) << "2 % of the peak";
     }},
    {"ClipSumsMarkOnlyClearOverloads",
     [](NotePassTest& test) {
       const float threshold = 114684.5f;
       // The strength of a mark runs from 0 at the threshold to full at 10 dB above it. The three
       // sums lie at 0.09 of that way, at half of it and far beyond its end.
       const float limit = threshold * static_cast<float>(DbToFactor(10));
       std::vector<float> sums(static_cast<size_t>(test.geometry.noteArea.right), 0.0f);
       sums[100] = threshold + 0.09f * (limit - threshold);
       sums[101] = threshold + 0.5f * (limit - threshold);
       sums[102] = limit * 2.0f;
       int32_t count = 0;
       DrawClipStrip(count, test.geometry.noteArea, sums);
       // The strip's background is the first quad. The sum at 0.09 gets no mark, so two marks
       // follow it, and the first of them is at column 101 and not at 100.
       ASSERT_EQ(count, 4 + 2 * 4);
       const auto bottom = static_cast<float>(test.geometry.noteArea.bottom);
       EXPECT_EQ(QuadBatch[0].y, bottom - 13.0f);
       EXPECT_EQ(QuadBatch[0].red, 16);
       EXPECT_EQ(QuadBatch[4].x, 101.0f);
       // Half strength is 0.5 * 255 = 127.5, rounded to 128. The sum at twice the limit is held at
       // 255 instead of running past a byte.
       EXPECT_EQ(QuadBatch[4].red, 128);
       EXPECT_EQ(QuadBatch[4].y, bottom - 10.0f);
       EXPECT_EQ(QuadBatch[6].y, bottom - 2.0f);
       EXPECT_EQ(QuadBatch[8].red, 255);
       EXPECT_EQ(QuadBatch[8].alpha, 255);
     }},
    {"NeighbouringClipMarksOfOneStrengthAreOneQuad",
     [](NotePassTest& test) {
       const float threshold = 114684.5f;
       const float limit = threshold * static_cast<float>(DbToFactor(10));
       std::vector<float> sums(static_cast<size_t>(test.geometry.noteArea.right), 0.0f);
       // Columns 200 to 204 are all beyond the limit and so share full strength, while 205 has
       // half. Six marked columns should therefore need two quads.
       std::fill(sums.begin() + 200, sums.begin() + 205, limit * 2.0f);  // full strength alike
       sums[205] = threshold + 0.5f * (limit - threshold);
       int32_t count = 0;
       DrawClipStrip(count, test.geometry.noteArea, sums);
       ASSERT_EQ(count, 4 + 2 * 4);
       float left = QuadBatch[4].x;
       float right = QuadBatch[4].x;
       // Takes the smallest and largest x of the quad's four vertices, so the check doesn't depend
       // on the order of its corners. The right edge is 205, one past the last column joined.
       for (int32_t i = 4; i < 8; ++i) {
         left = std::min(left, QuadBatch[i].x);
         right = std::max(right, QuadBatch[i].x);
         EXPECT_EQ(QuadBatch[i].red, 255);
       }
       EXPECT_EQ(left, 200.0f);
       EXPECT_EQ(right, 205.0f);
       EXPECT_EQ(QuadBatch[8].x, 205.0f);
       EXPECT_EQ(QuadBatch[8].red, 128);
     }},
};

// googletest accepts letters, digits and underscores in these names and wants each one unique, so
// a new entry in the table needs such a name.
INSTANTIATE_TEST_SUITE_P(EdgeCases, NotePassEdgeTest, ::testing::ValuesIn(kEdgeCases),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) { return info.param.name; });

// --- Overlaps -------------------------------------------------------------------------

TEST_F(NotePassTest, TheLaterOfTwoCoincidingNotesIsMarkedAndDrawnNarrowerAndStronger)
{
  TrackAt(0)->instruments[0].size = 20;  // bands of 20 overlap by more than the 6-point margins
  const uint32_t first = Add(Steady(0.5f, 1.0f, 440.0f, 100.0f));
  const uint32_t second = Add(Steady(0.5f, 1.0f, 440.0f, 100.0f));
  Add(Steady(3.0f, 3.5f, 880.0f));  // sets the peak
  const std::vector<DrawnColumn> columns = ColumnsAt(Columns(DrawFrame()), AxisYOf(440.0f));
  // Both notes cover the same columns and are drawn one after the other, so the first half of the
  // list is the earlier note and the second half the later, paired by index.
  ASSERT_EQ(columns.size() % 2, 0u);
  const size_t half = columns.size() / 2;
  for (size_t i = 0; i < half; ++i) {
    const DrawnColumn& earlier = columns[i];
    const DrawnColumn& later = columns[half + i];
    ASSERT_EQ(earlier.x, later.x);
    EXPECT_NEAR(later.Height(), earlier.Height() / 2.0f, 0.01f);
    // The opacity is tripled and held at 255: an alpha of 42 becomes 126, while 90 would give 270
    // and becomes 255.
    EXPECT_EQ(later.LowAlpha(), std::min(3 * earlier.LowAlpha(), 255));
  }
  const NoteImage* marked = FindNoteImage(NoteAt(second), 0);
  ASSERT_NE(marked, nullptr);
  // The mark is kept in the image of the later note. The earlier note's image must have none,
  // since it was drawn before there was anything to overlap.
  EXPECT_TRUE(std::ranges::find(marked->overlapMarks, 1) != marked->overlapMarks.end());
  EXPECT_TRUE(std::ranges::find(FindNoteImage(NoteAt(first), 0)->overlapMarks, 1) ==
              FindNoteImage(NoteAt(first), 0)->overlapMarks.end());

  PlayAt(5000);  // the whole track plays: both as wide
  const std::vector<DrawnColumn> playing = ColumnsAt(Columns(DrawFrame(true)), AxisYOf(440.0f));
  ASSERT_EQ(playing.size(), columns.size());
  EXPECT_NEAR(playing[half].Height(), playing[0].Height(), 0.01f);
}

TEST_F(NotePassTest, AShortNoteInsideALongOneIsMarkedOnlyWhereItsColumnsLie)
{
  // As above, bands of 20 are needed for notes of one pitch to overlap by more than the margins.
  TrackAt(0)->instruments[0].size = 20;
  const uint32_t longer = Add(Steady(0.2f, 3.0f, 440.0f, 100.0f));
  const uint32_t inside = Add(Steady(1.0f, 1.5f, 440.0f, 100.0f));
  const uint32_t apart = Add(Steady(2.0f, 2.5f, 880.0f, 100.0f));
  DrawFrame();
  // Columns of the long note drawn left and right of the short one are
  // walked past; the ones at its x mark it.
  auto marked = [this](uint32_t note, int8_t mark) {
    return std::ranges::count(FindNoteImage(NoteAt(note), 0)->overlapMarks, mark);
  };
  // The long note comes first and so isn't marked, although the short one lies on top of it. The
  // third note overlaps it in time but is an octave higher, so it stays unmarked as well.
  EXPECT_EQ(marked(longer, 1), 0);
  EXPECT_EQ(marked(apart, 1), 0);
  EXPECT_GT(marked(inside, 1), 0);
  EXPECT_EQ(marked(inside, -1), 0);
}

// --- Playback ----------------------------------------------------------------------

TEST_F(NotePassTest, JustPastThePlayPositionAColumnIsWiderAndWhiterThanASecondLater)
{
  // The colour has no red at all, so any red in a column comes from the highlight at the play
  // position.
  TrackAt(0)->instruments[0].colour = MakeRGBColor(0, 0, 200);
  Add(Steady(0.5f, 3.0f, 440.0f));
  // 100 is 1.0 s. The near column is the first one at that time and the far one lies 1.1 s from
  // it, beyond the second over which the highlight fades.
  PlayAt(100);
  const std::vector<DrawnColumn> columns = Columns(DrawFrame(true));
  const auto near = std::ranges::find_if(columns, [&](const DrawnColumn& c) { return c.x >= FirstColumn(1.0f); });
  const auto far = std::ranges::find_if(columns, [&](const DrawnColumn& c) { return c.x >= FirstColumn(2.1f); });
  ASSERT_NE(near, columns.end());
  ASSERT_NE(far, columns.end());
  EXPECT_GT(near->Height(), far->Height() + 2.0f);
  EXPECT_GT(near->vertices[0].red, far->vertices[0].red + 100) << "pulled toward white";
  EXPECT_GT(near->vertices[0].red, near->vertices[0].blue) << "a warm pull: red most";
}

TEST_F(NotePassTest, AnInstrumentWithTheParticleFlagSparksAtThePlayPosition)
{
  // The table has to exist before particles can be started, and the fixed seed makes the run
  // repeatable.
  ASSERT_TRUE(CreateParticleTable());
  SeedViewRandom(7);
  Add(Steady(0.5f, 3.0f, 440.0f));
  PlayAt(100);
  DrawFrame(true);
  EXPECT_EQ(LiveParticles(), 0) << "without the flag";

  TrackAt(0)->instruments[0].flags = kParticleEffectFlag;
  DrawFrame(true);
  ASSERT_GE(LiveParticles(), 1);
  const float playX = geometry.timeOriginX + 1.0f * geometry.pixelsPerSecond;
  for (int32_t i = 0; i < kParticleTableSize; ++i) {
    // The table is of fixed size and its unused entries are marked by their start time; their
    // positions mean nothing.
    if (ParticleTable[i].startTime == kFreeParticle) continue;
    // A particle's startX is independent of zoom and scroll, so it is turned into a screen
    // position before it is compared with playX.
    const float x = ParticleTable[i].startX * GetTimeAxis().zoom - GetTimeAxis().scroll;
    EXPECT_NEAR(x, playX, 4.0f) << "within a frame behind the play position";
  }
}

TEST_F(NotePassTest, ASoundingPitchedNoteLightsItsKeyAndPercussionDoesNot)
{
  Add(Steady(0.5f, 2.0f, 440.0f));
  Add(Steady(2.5f, 4.0f, 220.0f));
  Add(Steady(0.5f, 2.0f, 150.0f).Percussion());
  PlayAt(100);
  DrawFrame(true);
  // Keys are numbered as in MIDI, where 440 Hz is 69 and an octave is 12 keys, so 220 Hz is 57.
  EXPECT_EQ(keys[69], 1);
  EXPECT_EQ(keys[57], 0) << "not sounding yet";
  // The percussion note sounds at the same moment as the 440 Hz note. Counting over the whole
  // table shows that it lit no key anywhere, not just none near its own pitch.
  EXPECT_EQ(std::count(std::begin(keys), std::end(keys), 1), 1) << "the percussion note lights nothing";
}

// --- Previews ------------------------------------------------------------------------

namespace {

// Two snapshot copies of the selected notes, 2 s later, their records with
// absolute frames, and a third too short to show.
struct SnapshotCopies {
  // Room for three notes, which MakeSnapshot doesn't check: a longer list would write past both
  // arrays.
  NoteRecord notes[3];
  std::unique_ptr<HarmonicRecord> records[3];
};

SnapshotCopies& Snapshot()
{
  // A static object, because the hooks installed by MakeSnapshot capture nothing and hand out
  // pointers into it. The notes and records must stay in place while frames are drawn.
  static SnapshotCopies copies;
  return copies;
}

void MakeSnapshot(int32_t copies, const std::vector<SyntheticNote>& notes)
{
  for (size_t i = 0; i < notes.size(); ++i) {
    NoteRecord& note = Snapshot().notes[i];
    note.start = note.firstStart = notes[i].start;
    note.end = note.firstEnd = notes[i].end;
    Snapshot().records[i] = BuildSyntheticRecord(notes[i]);
    // The built record counts from the note's start, but a snapshot's record is expected in
    // absolute frames, so both ends are moved by the same amount.
    const int32_t startFrame = SecondsToFrame(-1, notes[i].start);
    Snapshot().records[i]->firstFrame += startFrame;
    Snapshot().records[i]->endFrame += startFrame;
  }
  // Assigned in a separate statement because a static's initialiser runs once, on the first call;
  // later calls would otherwise keep the first count. Being static, it can also be read by the
  // hook without a capture.
  static int32_t count = 0;
  count = copies;
  view::interactionHooks().SnapshotNoteCount = [] { return count; };
  view::interactionHooks().SnapshotNote = [](int32_t index) {
    // Passes plain pointers; the store keeps ownership until TearDown resets the records.
    return view::ViewSnapshotNote{&Snapshot().notes[index], Snapshot().records[index].get()};
  };
}

}  // namespace

// Sets up one selected note at 0.5 to 1.0 s and three copies outside its span, so the x of a
// column tells which of them it belongs to. Each test then turns on the mode that shows the
// copies.
class NotePreviewTest : public NotePassTest {
 protected:
  void SetUp() override
  {
    NotePassTest::SetUp();
    TrackAt(0)->instruments[0].size = 20;
    const uint32_t note = Add(Steady(0.5f, 1.0f, 440.0f));
    ASSERT_TRUE(SelectNote(note, false, nullptr, nullptr));
    view::interactionHooks().PointerHit = [] { return view::ViewPointerHit{0, 1}; };
    // Two frames, one short of the three a copy needs to be drawn.
    const float tooShort = static_cast<float>(2.0 * SecondsPerFrame());
    MakeSnapshot(3, {Steady(2.5f, 3.0f, 440.0f), Steady(3.5f, 4.0f, 440.0f), Steady(4.5f, 4.5f + tooShort, 440.0f)});
  }
  void TearDown() override
  {
    // The store is static and outlives the fixture, so the records are freed here, before the base
    // class takes down its own state.
    for (auto& record : Snapshot().records) record.reset();
    NotePassTest::TearDown();
  }
};

TEST_F(NotePreviewTest, DragCopiesComeBeforeTheRipsNotesAtSizeSix)
{
  document::interactionHooks().DragMode = [] { return int32_t{1}; };
  const int32_t count = DrawFrame();
  const std::vector<DrawnColumn> columns = Columns(count);
  ASSERT_FALSE(columns.empty());
  EXPECT_EQ(columns.front().x, FirstColumn(2.5f));
  // The note ends at 1.0 s and its end is left out, so its last column is the one before
  // FirstColumn(1.0f).
  EXPECT_EQ(columns.back().x, FirstColumn(1.0f) - 1) << "the Rip's note last";
  std::set<int32_t> xs = XsOf(columns);
  EXPECT_EQ(xs.count(FirstColumn(4.5f)), 0u) << "a copy under 3 frames is not drawn";
  // Half the height of a band is 700 * size / 1400, and at least 1. Size 6 gives 3 and a height of
  // 6; the instrument's own size of 20 gives 10 and a height of 20.
  const float previewHalf = std::max(1.0f, 700.0f * 6.0f / 1400.0f);
  const float ripHalf = 700.0f * 20.0f / 1400.0f;
  EXPECT_NEAR(columns.front().Height(), 2.0f * previewHalf, 0.01f);
  EXPECT_NEAR(columns.back().Height(), 2.0f * ripHalf, 0.01f);

  // The same copies are still on offer, but in this mode the first column is that of the note at
  // 0.5 s.
  document::interactionHooks().DragMode = [] { return int32_t{4}; };
  EXPECT_EQ(Columns(DrawFrame()).front().x, FirstColumn(0.5f)) << "a bar-line drag shows no copies";
}

TEST_F(NotePreviewTest, TransferCopiesComeAfterTheRipsNotes)
{
  harmonicTransferState().mode = kHarmonicTransfer;
  NoteSelection().start = NoteSelection().end = -1.0f;  // the copies lie outside the Rip note's span
  const std::vector<DrawnColumn> columns = Columns(DrawFrame());
  ASSERT_FALSE(columns.empty());
  EXPECT_EQ(columns.front().x, FirstColumn(0.5f));
  // The third copy is too short to be drawn, so the last column belongs to the second one, which
  // ends at 4.0 s.
  EXPECT_EQ(columns.back().x, FirstColumn(4.0f) - 1);
}

// --- The spotlight -------------------------------------------------------------------

struct SpotlightCase {
  const char* name;
  float t;
  bool source;
  float strength;
  // The column after the call. All seven of its fields are compared, so a case also states what
  // must stay as it was.
  SpotlightColumn expected;
};

// Needs no track or frame, since ApplySpotlight works on its arguments and the global
// ViewSpotlight. That global is reset after each case so that its fades and strength don't reach
// other tests.
class SpotlightTest : public ::testing::TestWithParam<SpotlightCase> {
 protected:
  void TearDown() override { ViewSpotlight = {}; }
};

// Centre 10 s, width 4 s, fade-in 1 s, fade-out 0.5 s; the column starts
// at alphas 100 and 50, divisor 2, half width 4, colour (100, 50, 0).
constexpr SpotlightColumn kUnlit{100.0f, 50.0f, 2.0f, 4.0f, 100.0f, 50.0f, 0.0f};

// The window runs from 8 to 12 s, its end left out. At 8.5 s half of the 1 s fade-in has passed,
// and at 11.75 s half of the 0.5 s fade-out is left, so both give a light of 0.5. Alpha 100 then
// becomes 150, and each colour goes halfway to 255: 100 to 177.5, rounded to 178. At strength 0
// the divisor still drops to 1 and the half width still grows, to 4.8.
const SpotlightCase kSpotlightCases[] = {
    {"BeforeTheWindow", 7.9f, false, 1.0f, kUnlit},
    {"AtTheWindowsEnd", 12.0f, false, 1.0f, kUnlit},
    {"FadingInHalfway", 8.5f, false, 1.0f, {150.0f, 75.0f, 1.0f, 6.0f, 178.0f, 153.0f, 128.0f}},
    {"FadingOutSideIsSteeper", 11.75f, false, 1.0f, {150.0f, 75.0f, 1.0f, 6.0f, 178.0f, 153.0f, 128.0f}},
    {"FullAtTheCentre", 10.0f, false, 1.0f, {200.0f, 100.0f, 1.0f, 6.0f, 255.0f, 255.0f, 255.0f}},
    {"SourceNarrowsToTwoAtLeast", 10.0f, true, 1.0f, {200.0f, 100.0f, 1.0f, 2.0f, 255.0f, 255.0f, 255.0f}},
    {"SourceHalfway", 8.5f, true, 1.0f, {150.0f, 75.0f, 1.0f, 2.0f, 178.0f, 153.0f, 128.0f}},
    {"StrengthZeroKeepsAlphaAndColour", 10.0f, false, 0.0f, {100.0f, 50.0f, 1.0f, 4.8f, 100.0f, 50.0f, 0.0f}},
};

TEST_P(SpotlightTest, LightsTheColumn)
{
  const SpotlightCase& c = GetParam();
  ViewSpotlight.fadeIn = 1.0f;
  ViewSpotlight.fadeOut = 0.5f;
  ViewSpotlight.strength = c.strength;
  // A fresh copy, because ApplySpotlight changes the column in place.
  SpotlightColumn column = kUnlit;
  ApplySpotlight(c.t, 10.0f, 4.0f, c.source, column);
  EXPECT_FLOAT_EQ(column.alpha, c.expected.alpha);
  EXPECT_FLOAT_EQ(column.alpha2, c.expected.alpha2);
  EXPECT_FLOAT_EQ(column.divisor, c.expected.divisor);
  // A fixed tolerance, somewhat wider than the few rounding steps EXPECT_FLOAT_EQ allows at values
  // of this size.
  EXPECT_NEAR(column.halfWidth, c.expected.halfWidth, 1e-5f);
  EXPECT_FLOAT_EQ(column.red, c.expected.red);
  EXPECT_FLOAT_EQ(column.green, c.expected.green);
  EXPECT_FLOAT_EQ(column.blue, c.expected.blue);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpotlightTest, ::testing::ValuesIn(kSpotlightCases),
                         [](const ::testing::TestParamInfo<SpotlightCase>& info) { return info.param.name; });

TEST_F(NotePassTest, TheSpotlightAppliesOnlyWhileAScriptControlsTheView)
{
  Add(Steady(0.5f, 1.0f, 440.0f, 100.0f));
  Add(Steady(3.0f, 3.5f, 880.0f));  // sets the peak
  view::interactionHooks().PointerHit = [] { return view::ViewPointerHit{0, 1, -1, false, false, 0.75f}; };
  ViewSpotlight = {1.0f, 0.1f, 0.1f, 1.0f, false, kSpotlightAllNotes, 0, -1.0f};
  // Draws a new frame at each call and returns the highest alpha at 440 Hz, so whatever was
  // changed just before the call shows in its result.
  const auto peakAlpha = [&] {
    uint8_t best = 0;
    for (const DrawnColumn& column : ColumnsAt(Columns(DrawFrame()), AxisYOf(440.0f))) {
      best = std::max(best, column.LowAlpha());
    }
    return best;
  };
  const uint8_t unlit = peakAlpha();
  // Half of 84, the opacity floor that keeps even silent notes visible.
  EXPECT_EQ(unlit, 42) << "the hovered note's group, not emphasised, at half the floor's opacity";
  // The spotlight was already set during the first measurement, so this hook is the one thing that
  // differs between the two frames.
  view::scriptingHooks().ViewControlScript = [] { return int32_t{3}; };
  EXPECT_GT(peakAlpha(), unlit + 50);
  // The script still has control, but the note is not percussion, so it must fall back to exactly
  // the unlit value.
  ViewSpotlight.noteType = kSpotlightPercussion;
  EXPECT_EQ(peakAlpha(), unlit) << "percussion only";
}

// --- The batch's capacity ----------------------------------------------------------------

TEST_F(NotePassTest, AFullBatchEndsThePassAndTheCountNeverPassesTheCapacity)
{
  const uint32_t note = Add(Steady(0.5f, 3.0f, 440.0f));
  NotePeakLevel = 1000.0f;
  NotePassOptions options;
  // Three free vertices are too few for even one quad. The pass must report false and leave the
  // count as it was.
  int32_t count = kQuadBatchCapacity - 3;
  EXPECT_FALSE(DrawNotePass(count, NoteAt(note), 0, nullptr, 0, options, geometry, nullptr, {}));
  EXPECT_EQ(count, kQuadBatchCapacity - 3);

  // 100 free vertices hold 12 whole columns of 8, with 4 left over, while the note has far more
  // columns than that. Stopping inside a column would leave a remainder in the check below.
  count = kQuadBatchCapacity - 100;
  EXPECT_FALSE(DrawNotePass(count, NoteAt(note), 0, nullptr, 0, options, geometry, nullptr, {}));
  EXPECT_LE(count, kQuadBatchCapacity);
  EXPECT_EQ((count - (kQuadBatchCapacity - 100)) % 8, 0) << "whole columns only";

  // Hides the fixture's table of the same name, so this call leaves that one alone.
  PressedKeyTable keys = {};
  DrawNoteLayers(count, geometry, false, keys, false, false, nullptr);
  // Four vertices must stay free, enough for one more quad such as the strip.
  EXPECT_LE(count, kQuadBatchCapacity - 4);
}

// --- The preparing and the drawing call ------------------------------------------------------

// The drawing call takes the visible notes' order from the preparing call
// before it: only while they saw the same notes over the same view.
TEST_F(NotePassTest, TheDrawingCallWalksTheNotesOfItsOwnView)
{
  Add(Steady(0.5f, 1.0f, 440.0f));
  // Runs a frame's steps by hand so that something can happen between them: the preparing call
  // with a view of its own, then the change, the measuring of levels, and the drawing call with
  // the fixture's view. Returns how many columns were drawn at 880 Hz.
  const auto drawnAt880 = [this](const NotePassGeometry& prepared, const auto& between) {
    ClearNoteImageUseMarks();
    int32_t count = 0;
    DrawNoteLayers(count, prepared, true, keys, false, false, nullptr);
    between();
    MeasureVisibleNoteLevels(SecondsToFrame(-1, geometry.firstTime), SecondsToFrame(-1, geometry.lastTime));
    DrawNoteLayers(count, geometry, false, keys, false, false, nullptr);
    return ColumnsAt(Columns(count), AxisYOf(880.0f)).size();
  };
  NotePassGeometry narrower = geometry;
  // The preparing call sees up to 2 s and so misses the 880 Hz note at 3 s. If the drawing call
  // reused that order, the note would be absent from the frame.
  narrower.lastTime = 2.0f;
  Add(Steady(3.0f, 3.5f, 880.0f));
  EXPECT_GT(drawnAt880(narrower, [] {}), 0u) << "the view grew after the preparing call";
  Add(Steady(4.0f, 4.5f, 880.0f));
  const size_t two = drawnAt880(geometry, [] {});
  // The view is the same for both calls here, so a changed view can't give the new note away. It
  // has to be noticed as a change in the notes themselves.
  EXPECT_GT(drawnAt880(geometry, [this] { Add(Steady(5.0f, 5.5f, 880.0f)); }), two)
      << "a note added after the preparing call";
}

// A frame keeps the last frame's order of the notes only while what decides
// it stays: an instrument changed in place, with the note's record and image
// left as they were, moves the note in the very next frame.
TEST_F(NotePassTest, TheNextFrameOrdersANoteByItsInstrumentChangedInPlace)
{
  AddInstrument(0, 19, 0);
  Add(Steady(0.3f, 0.5f, 300.0f).Instrument(19));
  Add(Steady(0.6f, 0.8f, 440.0f));
  // The pitches drawn, in the order they were drawn.
  const auto drawnOrder = [this] {
    std::vector<float> order;
    for (const DrawnColumn& column : Columns(DrawFrame())) {
      if (order.empty() || std::abs(order.back() - column.Centre()) > 2.0f) order.push_back(column.Centre());
    }
    return order;
  };
  // An ASSERT in a lambda leaves just the lambda, so the later steps still run after one fails;
  // the text passed as when tells which step it was.
  const auto expectOrder = [&](float firstHz, float secondHz, const char* when) {
    const std::vector<float> order = drawnOrder();
    ASSERT_EQ(order.size(), 2u) << when;
    EXPECT_NEAR(order[0], AxisYOf(firstHz), 2.0f) << when;
    EXPECT_NEAR(order[1], AxisYOf(secondHz), 2.0f) << when;
  };
  expectOrder(440.0f, 300.0f, "the late instrument after the other");
  // A second frame without any change, so that an order carried over from the frame before is
  // checked as well as a newly made one.
  expectOrder(440.0f, 300.0f, "nothing changed");
  // Index 1 is the 440 Hz note, the second one added. Its record is changed through the existing
  // pointer, so comparing pointers would not reveal the change.
  HarmonicRecord& record = *TrackAt(0)->noteArrays[0].notes[1].analysis;
  const uint16_t own = record.candidates[0].instrument;
  record.candidates[0].instrument = 19;
  expectOrder(300.0f, 440.0f, "both of the late instrument, in note order");
  record.candidates[0].instrument = own;
  expectOrder(440.0f, 300.0f, "back to its own");
}

// The peaks measured between the preparing and the drawing call are those
// of every note in view, its image made already or new; no image is made
// again.
TEST_F(NotePassTest, ThePeaksBetweenTheCallsCountEveryNoteInView)
{
  Add(Steady(0.5f, 1.0f, 440.0f, 4000.0f));
  Add(Steady(1.0f, 1.5f, 90.0f, 3000.0f).Harmonics(3).Percussion());
  DrawFrame();
  // Copies both peaks into an array, so that a later frame can be compared with the values of this
  // one.
  const auto peaks = [] { return std::array{NotePeakLevel, PercussionPeakLevel}; };
  const std::array first = peaks();
  // Read before the unchanged frame, so the check at the end covers two frames: no image made in
  // the first of them, and one in the second, for the added note.
  const uint64_t made = NoteImagesMade();
  DrawFrame();
  EXPECT_EQ(peaks(), first) << "nothing changed";
  // At 500 against 4000 the new note can't raise the peak. A peak taken from newly made images
  // alone would fall to its level.
  Add(Steady(2.5f, 3.0f, 220.0f, 500.0f));
  DrawFrame();
  EXPECT_EQ(peaks(), first) << "a quieter note new in view";
  EXPECT_EQ(NoteImagesMade(), made + 1);
}

// --- Mended divisions -----------------------------------------------------------------------

TEST_F(NotePassTest, ASilentRipAndAZeroLengthNoteDrawFinitely)
{
  Add(Steady(0.5f, 1.0f, 440.0f, 0.0f));
  Add(Steady(1.0f, 1.5f, 220.0f, 0.0f).Percussion());
  Add(Steady(1.2f, 1.2f, 330.0f, 0.0f));
  const uint32_t selected = Add(Steady(1.6f, 2.0f, 550.0f, 0.0f));
  ASSERT_TRUE(SelectNote(selected, false, nullptr, nullptr));
  // 1.7 s lies inside the selected note, so the highlight of a sounding note is worked out for a
  // silent one too.
  PlayAt(170);
  const int32_t count = DrawFrame(true);
  EXPECT_EQ(NotePeakLevel, 0.0f);
  ASSERT_GT(count, 4);
  // With a peak of zero, a level divided by it would be NaN or infinite, and so might a share of
  // the note without length. Every vertex is checked because one bad value is enough to spoil a
  // quad.
  for (int32_t i = 0; i < count; ++i) {
    ASSERT_TRUE(std::isfinite(QuadBatch[i].x) && std::isfinite(QuadBatch[i].y)) << i;
  }
  const std::vector<DrawnColumn> silent = ColumnsAt(Columns(count), AxisYOf(440.0f));
  ASSERT_FALSE(silent.empty());
  EXPECT_GE(silent.front().LowAlpha(), 84) << "kept visible by the opacity floor";
}

// An ordinary note's image leaves its harmonic rows out, and zoomed out its
// pixel columns too, until a percussion transfer shows the rows of the
// selected notes; then they are added, and the frame is the one a fresh
// image gives. Zoomed in, the rows are drawn from the image's own.
TEST_F(NotePassTest, HarmonicRowsShownLaterAreThoseOfAFreshImage)
{
  const uint32_t note = Add(Steady(0.5f, 2.5f, 220.0f).Harmonics(4));
  ASSERT_TRUE(SelectNote(note, false, nullptr, nullptr));
  // Gives a span of 1 to 2 s, inside the note's 0.5 to 2.5 s, so the frame has columns both inside
  // and outside it.
  audio::interactionHooks().NoteSetTimeSpan = [](float& start, float& end, bool, const NoteList*) {
    start = 1.0f;
    end = 2.0f;
  };
  // Kept so that the second pass of the loop can start without the transfer that the first one
  // turned on.
  const int32_t mode = harmonicTransferState().mode;
  // At 4 frames per pixel several frames share a column, and the image keeps pixel columns. At 0.5
  // a frame is two pixels wide, and the rows come from the frames themselves.
  for (const double framesPerPixel : {4.0, 0.5}) {
    SCOPED_TRACE(framesPerPixel);
    const bool perPixel = framesPerPixel > 1.0;
    ClearNoteImageCache(-1);
    harmonicTransferState().mode = mode;
    geometry.pixelsPerSecond = static_cast<float>(1.0 / (framesPerPixel * SecondsPerFrame()));
    // The time at the right edge depends on the scale, so it has to follow the new
    // pixelsPerSecond.
    geometry.lastTime = (static_cast<float>(geometry.noteArea.right) - geometry.timeOriginX) / geometry.pixelsPerSecond;
    const int32_t fundamental = DrawFrame();
    ASSERT_GT(fundamental, 4);
    // The image knows how many rows the note has even while their levels are left out, so the
    // empty levels below don't come from a note without harmonics.
    ASSERT_GT(FindNoteImage(NoteAt(note), 0)->rowCount, 1);
    EXPECT_TRUE(FindNoteImage(NoteAt(note), 0)->harmonicLevels.empty());
    EXPECT_FALSE(FindNoteImage(NoteAt(note), 0)->pixelColumns.withRows);

    harmonicTransferState().mode = kPercussionTransfer;
    const int32_t count = DrawFrame();
    EXPECT_GT(count, fundamental) << "the rows are drawn";
    EXPECT_EQ(FindNoteImage(NoteAt(note), 0)->pixelColumns.withRows, perPixel);
    // A copy, because the next frame writes over QuadBatch.
    const std::vector<BatchVertex> shown(QuadBatch, QuadBatch + count);
    ClearNoteImageCache(-1);
    ASSERT_EQ(DrawFrame(), count);
    // Compares the bytes of all vertices, so positions, colours and order must agree exactly, with
    // no tolerance.
    EXPECT_EQ(std::memcmp(shown.data(), QuadBatch, shown.size() * sizeof(BatchVertex)), 0);
  }
}

// --- Harmonic rows of percussion ----------------------------------------------------------

TEST_F(NotePassTest, PercussionRowsAreGradientsBrighterInsideTheTransferSpan)
{
  // The rows lie at multiples of 60 Hz. The natural logarithm of 60 is about 4.09, under the 4.5
  // below which a row also fades down to the bottom edge; that of 120 is about 4.79, so row 1 lies
  // above it.
  Add(Steady(0.5f, 1.0f, 60.0f).Harmonics(3).Percussion());
  ASSERT_GT(DrawFrame(), 4);
  const auto bottom = static_cast<float>(geometry.noteArea.bottom);
  // The first column: row 0 up to row 1, then row 0 (below ln 4.5) down to
  // the bottom edge, fading out.
  EXPECT_NEAR(QuadBatch[0].y, AxisYOf(60.0f), 1.5f);
  EXPECT_NEAR(QuadBatch[2].y, AxisYOf(120.0f), 1.5f);
  // Vertices 4 to 7 are the second quad, which starts at row 0 where the first one did and runs
  // the other way.
  EXPECT_EQ(QuadBatch[4].y, QuadBatch[0].y);
  EXPECT_EQ(QuadBatch[6].y, bottom);
  EXPECT_EQ(QuadBatch[6].alpha, 0);
  const uint8_t outside = QuadBatch[0].alpha;

  harmonicTransferState().mode = kPercussionTransfer;
  // The span reaches past both ends of the note, so its first column, the one compared, is sure to
  // be inside.
  audio::interactionHooks().NoteSetTimeSpan = [](float& start, float& end, bool, const NoteList*) {
    start = 0.4f;
    end = 1.1f;
  };
  ASSERT_GT(DrawFrame(), 4);
  // Half the divisor means twice the alpha. The tolerance of 1 is for rounding to a byte: 20.4 is
  // stored as 20, but its double, 40.8, as 41.
  EXPECT_NEAR(QuadBatch[0].alpha, 2 * outside, 1) << "the divisor halved inside the span, doubled outside";
}
