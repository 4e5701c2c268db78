// The timbre tools: colours by the best matching taught window, timbre
// change and the feature text, carrying taught timbres onto notes (also
// from the note clipboard), marking notes like the selected ones, and
// comparing the instruments of two notes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "document/note_harmonics.h"
#include "document/note_selection.h"
#include "notes/editing_hooks.h"
#include "notes/instrument_catalogue.h"
#include "notes/interaction_hooks.h"
#include "notes/timbre_tools.h"
#include "timbre_fixture.h"

namespace {


float Rising(int k) { return static_cast<float>(k) / 8.0f; }

// The tests in this class put their notes into the first note array of track 0 and hold them by
// index. Whatever a test installs in the two hook tables is undone by TearDown.
class TimbreToolsTest : public TimbreTest {
 protected:
  // The hook tables outlive a test, and the lambdas put there read static variables of single
  // tests, so both tables go back to empty before the base fixture takes the tracks down.
  void TearDown() override
  {
    notes::editingHooks() = {};
    notes::interactionHooks() = {};
    TimbreTest::TearDown();
  }

  // A 0.4 s note of a shape appended to the current Rip.
  int32_t AddShapedNote(const std::function<float(int)>& shape, uint16_t instrument = 0, float hertz = 440.0f)
  {
    // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns nothing
    // and this one returns the index. The new note is the last of the array, hence count - 1
    // below.
    EXPECT_TRUE(WVAddNote(0, 0));
    NoteArray& notes = TrackAt(0)->noteArrays[0];
    NoteRecord& note = notes.notes[notes.count - 1];
    const auto level = Steady(Frames(0.4), 2500.0f);
    // The pitch curve takes its length from the level curve, so the two cover the same frames.
    note.analysis = Note(Steady(level.size(), hertz), level, shape);
    // Candidate 0 is where the tests read and set a note's instrument. The default of 0 leaves the
    // note unset, which InstrumentsEqual treats like no instrument.
    note.analysis->candidates[0].instrument = instrument;
    note.analysisCount = 1;
    note.end = note.firstEnd = 0.4f;
    return notes.count - 1;
  }

  static NoteRecord& RipNote(int32_t index) { return TrackAt(0)->noteArrays[0].notes[index]; }
  // Usable for notes whose analysis is set, as AddShapedNote does. A note straight from WVAddNote
  // has none to refer to.
  static HarmonicRecord& Record(int32_t index) { return *RipNote(index).analysis; }

  // Harmonic 2 over harmonic 1 at a frame of a note.
  static float SecondOverFirst(const HarmonicRecord& note, int32_t frame)
  {
    // Dividing by harmonic 1 cancels the loudness, so a ratio tells the shape alone: 0.5 for
    // Falling, 0.25 for Steep and 2 for Rising (2/8 over 1/8). Harmonic 1 must not be zero at the
    // frame.
    return WVGetHarmonicLevel(&note, 1, frame, -1) / WVGetHarmonicLevel(&note, 0, frame, -1);
  }

  // One taught window of the given levels, of a Flute group at note 69.
  static void TeachWindow(const std::vector<float>& levels, uint16_t instrument = kFlute)
  {
    // Level 5 is taught because windows of lower levels are weighted down in the search. The
    // scores worked out in the colour test then follow from the distances alone.
    AddTaughtWindow(GlobalTimbreStore(), instrument, 69, 5, levels);
  }
};

TEST_F(TimbreToolsTest, MatchColourFollowsTheScoreOfTheBestTaughtWindow)
{
  // Frames of levels 1000 and 500 at 440 Hz (note 69).
  auto note = BuildHarmonicRecord(RecordCurves(Steady(4, 440.0f)).Harmonics(2));
  const RGBColor flute = TrackInstrumentColour(kFlute);
  const RGBColor unsetColour = TrackInstrumentColour(0);
  const double unset[] = {static_cast<double>(ColorRed8(unsetColour)), static_cast<double>(ColorGreen8(unsetColour)),
                          static_cast<double>(ColorBlue8(unsetColour))};
  // The factor has a lower bound, the red part of instrument 0's colour as a fraction of 255: a
  // red of 51 would give 0.2.
  const double floor = unset[0] / 255.0;
  // The expected part of a colour for a score. At 0.5 the factor is 0.4 / 0.5 = 0.8 unless the
  // floor is higher, so a part of 200 becomes 160. The cast cuts off the fraction and the mask
  // keeps the low eight bits.
  const auto scaled = [&](int component, double score) {
    return static_cast<double>(static_cast<int>(component * std::max((score - 0.1) / (1.0 - score), floor)) & 0xff);
  };
  // For score 0.5 the taught 200 and 1000 are halved to meet the frame's 500 at harmonic 2; the
  // first harmonic then differs by 1000 - 100 = 900, and 1 - 900 / 1800 is 0.5. For 0.05 the
  // distance is 1710 of the same 1800. That lies below 0.1, where black is expected and the floor
  // plays no part.
  const struct {
    const char* what;
    std::vector<float> taught;
    uint16_t instrument;
    double red, green, blue;
  } cases[] = {
      // The same levels score exactly 1: (s - 0.1) / (1 - s) would divide by zero.
      {"score 1", {1000, 500}, kFlute, 255, 255, 255},
      {"score 1 of instrument 0 keeps its colour", {1000, 500}, 0, unset[0], unset[1], unset[2]},
      // Anchored at harmonic 2 the distance is 900 of 1.2 x 1500.
      {"score 0.5", {200, 1000}, kFlute, scaled(ColorRed8(flute), 0.5), scaled(ColorGreen8(flute), 0.5),
       scaled(ColorBlue8(flute), 0.5)},
      // A third harmonic of 1710 that the frame lacks: distance 1710.
      {"score 0.05 is black", {1000, 500, 1710}, kFlute, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // Both lists go together, since a description names its group by index. With one window taught
    // per case, that window is the best match.
    GlobalTimbreStore().groups.clear();
    GlobalTimbreStore().descriptions.clear();
    TeachWindow(c.taught, c.instrument);
    const RGBColor colour = NoteMatchColour(*note, 2);
    // One step of tolerance allows for cutting a fraction to a whole colour value.
    EXPECT_NEAR(ColorRed8(colour), c.red, 1) << c.what;
    EXPECT_NEAR(ColorGreen8(colour), c.green, 1) << c.what;
    EXPECT_NEAR(ColorBlue8(colour), c.blue, 1) << c.what;
  }
  EXPECT_EQ(NoteMatchColour(*note, 9), RGBColor{}) << "a frame outside the note";
}

TEST_F(TimbreToolsTest, AppliedTimbreSpreadsEachLayersLevelByTheDescription)
{
  auto note = BuildHarmonicRecord(RecordCurves(Steady(10, 440.0f)).Harmonics(4).Layers(2).Levels(Steady(10, 1200)));
  // Every cell gets the same phase mark, so a cell that was rewritten shows 0 afterwards and one
  // left alone still shows 12345.
  for (int32_t h = 0; h < 4; ++h) {
    for (int32_t l = 0; l < 2; ++l) {
      for (int32_t f = 0; f < 10; ++f) SetHarmonicPhasePair(*note, h, f, 12345u, l);
    }
  }
  TimbreDescription description;
  // Three harmonics are described but just two get a level. The third is expected to fall silent,
  // while the fourth lies beyond the description and keeps its 300.
  description.harmonicCount = 3;
  description.levels[0] = 3;
  description.levels[1] = 1;

  // The arguments are a first frame and a number of frames: 2 and 4 cover frames 2 to 5. The cells
  // at frames 1 and 6 check both edges. The levels 3 and 1 split a layer's 2500 into 1875 and 625;
  // layer 1 has 1250, whose shares 937.5 and 312.5 are rounded up.
  ApplyTimbreToNote(description, *note, 2, 4);

  // Layer 0 holds 1200 + 600 + 400 + 300, layer 1 half of that.
  const struct {
    int32_t harmonic, layer, frame;
    float amplitude;
    uint32_t phases;
  } cells[] = {
      {0, 0, 3, 1875, 0}, {1, 0, 3, 625, 0},  {2, 0, 3, 0, 0},   {3, 0, 3, 300, 12345u},
      {0, 1, 5, 938, 0},  {1, 1, 5, 313, 0},  {0, 0, 1, 1200, 12345u}, {1, 1, 6, 300, 12345u},
  };
  for (const auto& c : cells) {
    EXPECT_EQ(WVGetHarmonicLevel(note.get(), c.harmonic, c.frame, c.layer), c.amplitude)
        << "harmonic " << c.harmonic << " layer " << c.layer << " frame " << c.frame;
    EXPECT_EQ(GetHarmonicPhasePair(note.get(), c.harmonic, c.frame, c.layer), c.phases)
        << "harmonic " << c.harmonic << " layer " << c.layer << " frame " << c.frame;
  }

  TimbreDescription silent;
  silent.harmonicCount = 2;
  // The levels add up to zero, so there are no shares to hand out. The cell checked is at frame 0,
  // outside the range changed above, and so still holds its first value.
  ApplyTimbreToNote(silent, *note, 0, 10);
  EXPECT_EQ(WVGetHarmonicLevel(note.get(), 0, 0, 0), 1200) << "a description without level changes nothing";
}

TEST_F(TimbreToolsTest, TaughtTimbresReachTheSelectedNotes)
{
  const int32_t selected = AddShapedNote(Rising);
  const int32_t other = AddShapedNote(Rising);
  ASSERT_TRUE(SelectNote(static_cast<uint32_t>(selected), false, nullptr, nullptr));
  // Two timbres are taught at the same note number, so the instrument argument has to decide:
  // Falling would leave a ratio of 0.5, Steep leaves 0.25.
  Teach(*Note(Steady(Frames(0.3), 440.0f), Steady(Frames(0.3), 2500.0f), Falling), kFlute, 69);
  Teach(*Note(Steady(Frames(0.3), 440.0f), Steady(Frames(0.3), 2500.0f), Steep), kTrumpet, 69);

  const float rising = SecondOverFirst(Record(selected), 10);
  ApplyTaughtTimbres(0, nullptr);
  // Compared exactly, because an untouched note gives the very same ratio. The changed note below
  // gets a tolerance, as its levels were computed anew.
  EXPECT_EQ(SecondOverFirst(Record(selected), 10), rising) << "instrument 0 does nothing";
  ApplyTaughtTimbres(kTrumpet, nullptr);
  EXPECT_NEAR(SecondOverFirst(Record(selected), 10), 0.25f, 0.01f);
  EXPECT_EQ(SecondOverFirst(Record(other), 10), rising);
  EXPECT_EQ(Record(selected).candidates[0].instrument, kTrumpet) << "matched again";
}

TEST_F(TimbreToolsTest, ClipboardTimbresReachTheSelectedNotes)
{
  // The clipboard's notes are taught at a level the description search
  // visits, so that their timbre arrives.
  static std::vector<NoteRecord> clipboard;
  clipboard.resize(1);
  const auto level = Steady(Frames(0.3), 2500.0f);
  clipboard[0].analysis = Note(Steady(level.size(), 440.0f), level, Falling);
  clipboard[0].analysisCount = 1;
  // The hook is a lambda without captures, which is why the clipboard is static. It hands out a
  // pointer into the vector, so the vector must not be resized while the transfer runs.
  notes::editingHooks().NoteClipboardNotes = [](uint32_t& count) {
    count = static_cast<uint32_t>(clipboard.size());
    return clipboard.data();
  };
  const int32_t selected = AddShapedNote(Rising);
  const int32_t other = AddShapedNote(Rising);
  ASSERT_TRUE(SelectNote(static_cast<uint32_t>(selected), false, nullptr, nullptr));

  // Read from the unselected note, which has the same shape as the selected one and serves as the
  // reference after the transfer.
  const float rising = SecondOverFirst(Record(other), 10);
  TransferClipboardTimbres();

  EXPECT_NEAR(SecondOverFirst(Record(selected), 10), 0.5f, 0.01f);
  EXPECT_EQ(SecondOverFirst(Record(other), 10), rising);
  EXPECT_TRUE(GlobalTimbreStore().groups.empty()) << "the private tables are not the program's";
  // The static vector would otherwise hold its note and analysis beyond this test.
  clipboard.clear();
}

TEST_F(TimbreToolsTest, SimilarNotesAreMarkedSelectedAndCleared)
{
  const int32_t taught = AddShapedNote(Falling);
  // 445 Hz is about 1 % above 440 Hz: the note differs a little in pitch but has the same harmonic
  // shape, and must still count as similar.
  const int32_t like = AddShapedNote(Falling, 0, 445.0f);
  const int32_t unlike = AddShapedNote(Rising);
  const int32_t likeButRightOfOrigin = AddShapedNote(Falling);
  // A foreign flag bit set beforehand shows that marking and clearing touch just the mark's own
  // bit.
  RipNote(like).flags = 0x1;
  // This note starts with an old mark. Marking anew must take it away, since the hook below
  // answers false for the note although its timbre would match.
  RipNote(likeButRightOfOrigin).flags = kNoteSimilarMark;
  static int32_t rightOfOrigin = -1;
  rightOfOrigin = likeButRightOfOrigin;
  notes::interactionHooks().NoteLeftOfOrigin = [](int32_t note) { return note != rightOfOrigin; };
  ASSERT_TRUE(SelectNote(static_cast<uint32_t>(taught), false, nullptr, nullptr));

  MarkSimilarNotes();
  EXPECT_EQ(RipNote(taught).flags, kNoteSimilarMark);
  EXPECT_EQ(RipNote(like).flags, 0x1 | kNoteSimilarMark);
  EXPECT_EQ(RipNote(unlike).flags, 0u);
  EXPECT_EQ(RipNote(likeButRightOfOrigin).flags, 0u);

  // Selecting works from the marks, so it comes after MarkSimilarNotes and before
  // ClearSimilarMarks.
  SelectSimilarNotes();
  EXPECT_TRUE(IsNoteSelected(like, nullptr));
  EXPECT_FALSE(IsNoteSelected(unlike, nullptr));
  ClearSimilarMarks();
  EXPECT_EQ(RipNote(taught).flags, 0u);
  EXPECT_EQ(RipNote(like).flags, 0x1u);
}

TEST_F(TimbreToolsTest, TimbreChangeAndFeatureText)
{
  const int32_t steady = AddShapedNote(Falling);
  const int32_t changing = AddShapedNote(Falling);
  // From the middle frame on the note gets another shape, so windows before and after it differ.
  Reshape(Record(changing), HarmonicFrameCount(Record(changing)) / 2, Rising);
  EXPECT_NEAR(NoteTimbreChange(Record(steady)), 0.0f, 1e-6f);
  EXPECT_GT(NoteTimbreChange(Record(changing)), 0.0f);
  // A record of one frame has no second window to compare with, so the change is 0.
  EXPECT_EQ(NoteTimbreChange(*BuildHarmonicRecord(RecordCurves({440.0f}))), 0.0f) << "a single window";

  Text16 text[kNoteFeatureTextCapacity];
  NoteFeatureText(Record(steady), text);
  EXPECT_EQ(std::u16string(Text16View(text)), u"A 1.00, V 0.00, PV 0.00, TV 0.00");
}

TEST_F(TimbreToolsTest, InstrumentsEqualCountsZeroAsNone)
{
  const int32_t unset = AddShapedNote(Falling, 0);
  const int32_t none = AddShapedNote(Falling, kNoInstrument);
  ASSERT_TRUE(WVAddNote(0, 0));
  const int32_t bare = TrackAt(0)->noteArrays[0].count - 1;
  const int32_t flute = AddShapedNote(Falling, kFlute);
  const int32_t flute2 = AddShapedNote(Steep, kFlute);
  const int32_t trumpet = AddShapedNote(Falling, kTrumpet);
  // Three kinds of "no instrument" must be equal: number 0, kNoInstrument, and a note without
  // analysis. Index 100 lies past the six notes and counts as none as well. The two flutes differ
  // in shape, which shows that the number alone is compared.
  const struct {
    int32_t a, b;
    bool equal;
  } pairs[] = {{unset, none, true},    {unset, bare, true},      {flute, flute2, true},
               {flute, trumpet, false}, {flute, none, false},     {bare, 100, true}};
  for (const auto& p : pairs) EXPECT_EQ(InstrumentsEqual(p.a, p.b), p.equal) << p.a << " " << p.b;
}

TEST(AlternativeTimbreMeasures, DistancesAndNonZeroTests)
{
  // The plain distance is |0.25 - 2.0| = 1.75. With the flag set the same pair gives 1.0.
  EXPECT_FLOAT_EQ(FeaturePairDistance(0.25f, 2.0f, false), 1.75f);
  EXPECT_FLOAT_EQ(FeaturePairDistance(0.25f, 2.0f, true), 1.0f);
  std::array<std::array<float, 2>, 48> pairs{};
  std::array<float, 58> values{};
  EXPECT_FALSE(AnyNonZeroValuePair(pairs));
  EXPECT_FALSE(AnyNonZeroFeature(values));
  // The last value of the last pair is set, so the scan must run to the end, and it is negative,
  // so a test for "greater than zero" would miss it.
  pairs[47][1] = -0.5f;
  // Again the last element, and tiny: the test is for exactly zero, without a tolerance.
  values[57] = 1e-9f;
  EXPECT_TRUE(AnyNonZeroValuePair(pairs));
  EXPECT_TRUE(AnyNonZeroFeature(values));
}

}  // namespace
