// One pitch, volume or pan for a stretch of a note, read from the note or
// from the note edit scope's snapshot, and the re-spreading of harmonic
// amplitudes after a pitch change, also as the working copies of notes get
// it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/editing_hooks.h"
#include "document/editing_hooks.h"
#include "document/note_harmonics.h"
#include "editing/install_editing_hooks.h"
#include "editing/note_edit_scope.h"
#include "editing/note_means.h"
#include "notes/editing_hooks.h"
#include "shaped_notes.h"

namespace {

constexpr uint32_t kMeansRipKey = 83;
// One byte per harmonic, nonzero to include it; entries not written out are 0, which leaves the
// remaining harmonics out.
constexpr uint8_t kFirstTwo[kMaxHarmonics] = {1, 1};
constexpr uint8_t kFirstOnly[kMaxHarmonics] = {1};
constexpr uint8_t kSecondOnly[kMaxHarmonics] = {0, 1};
constexpr uint8_t kFirstAndThird[kMaxHarmonics] = {1, 0, 1};

class NoteMeansTest : public ShapedNoteTest {
 protected:
  // The snapshot test leaves its edit scope open, so it is ended here, before the hooks are
  // cleared and the base fixture is torn down.
  void TearDown() override
  {
    EndNoteEdits(-1, -1);
    audio::editingHooks() = {};
    document::editingHooks() = {};
    notes::editingHooks() = {};
    ShapedNoteTest::TearDown();
  }

 public:
  static void SetPans(uint32_t note, const std::vector<int16_t>& pans) { Record(note).pan = pans; }

  // Layer 0 amplitudes of the first `harmonics` harmonics at a frame.
  static std::vector<double> Amplitudes(const HarmonicRecord& record, int32_t frame, int32_t harmonics)
  {
    std::vector<double> values;
    for (int32_t h = 0; h < harmonics; ++h) {
      values.push_back(WVGetHarmonicLevel(&record, static_cast<uint32_t>(h), frame, 0));
    }
    return values;
  }

  // A one-frame note of harmonic levels whose pitch moved from 220 Hz to
  // `pitch`, re-spread with the gain.
  static std::vector<double> Respread(const std::vector<double>& levels, float pitch, float gain)
  {
    // Only the fundamental is moved; the reference stays at 220 Hz. The ratio of the two, 440 /
    // 220 = 2 for an octave up, drives the re-spreading.
    const uint32_t note = AddShapedNote({levels});
    Record(note).fundamental[0] = pitch;
    // The expected values fit this rule: at ratio r, new harmonic n gathers what lies in a window
    // r wide around old position 1 + (n - 1) * r, where old harmonic k fills k - 0.5 to k + 0.5.
    // At r = 0.5, harmonic 2 spans 1.25 to 1.75 and takes a quarter each of 100 and 200, 25 + 50.
    // A gain of 0 leaves the amplitudes unscaled, while 0.5 halves them.
    ResampleHarmonicsForPitch(Record(note), false, gain);
    return Amplitudes(Record(note), 0, static_cast<int32_t>(levels.size()));
  }

  // A note of one harmonic with two layers over three frames: frame 0 layer 0
  // 200 Hz at 300, layer 1 without frequency at 500; frame 1 layer 0 400 Hz at
  // 100; frame 2 layer 0 1000 Hz silent.
  static uint32_t AddTwoLayerNote()
  {
    const uint32_t note = AddShapedNote(SteadyLevels(3, {0}));
    HarmonicRecord& record = Record(note);
    // The temporary vector lives until the call has returned, so its data pointer stays valid.
    // With three frames per layer, layer 1 then starts at slot 3.
    EXPECT_TRUE(ResizeNote(record, -1, 255, std::vector<uint8_t>(kMaxHarmonics, 2).data(), 0.0));
    const float frequencies[2][3] = {{200, 400, 1000}, {0, 0, 0}};
    const uint16_t amplitudes[2][3] = {{300, 100, 0}, {500, 0, 0}};
    for (int32_t l = 0; l < 2; ++l) {
      for (int32_t f = 0; f < 3; ++f) {
        record.harmonics[0]->frequencies[l * 3 + f] = frequencies[l][f];
        record.harmonics[0]->amplitudes[l * 3 + f] = amplitudes[l][f];
      }
    }
    return note;
  }
};

TEST_F(NoteMeansTest, ReadingsAndRespreading)
{
  using Values = std::vector<double>;
  struct Case {
    const char* name;
    std::function<Values()> measure;
    Values expected;
  };
  const Case cases[] = {
      {"a two-harmonic mask weighs the fundamental",
       [] {
         // The third harmonic's 1000 must not count: with the mask the frames weigh 200 and 400,
         // giving 160000 / 600 = 266.67 Hz; without it the result would be 225.
         const uint32_t note = AddShapedNote({{100, 100, 1000}, {300, 100, 0}}, {200, 300});
         return Values{MeanNotePitch(Note(0, note), false, 0, 1, kFirstTwo, -1, false)};
       },
       {(200.0 * 200 + 300.0 * 400) / 600}},
      {"a fundamental of 0 throughout reads 0",
       [] {
         const uint32_t note = AddShapedNote(SteadyLevels(3, {500}), {0, 0, 0});
         return Values{MeanNotePitch(Note(0, note), false, -1, -1, nullptr, -1, false)};
       },
       {0}},
      {"one harmonic: its layers' frequencies by amplitude, a silent one barely",
       [] {
         // Over all layers, the slots without frequency are left out in spite of their 500, and
         // the silent 1000 Hz frame weighs only 0.001: 100001 / 400.001, about 250 Hz. Layer 1
         // alone has no frequency and reads 0; so does a layer asked for without a harmonic mask.
         const uint32_t note = AddTwoLayerNote();
         return Values{MeanNotePitch(Note(0, note), false, -1, -1, kFirstOnly, -1, false),
                       MeanNotePitch(Note(0, note), false, -1, -1, kFirstOnly, 1, false),
                       MeanNotePitch(Note(0, note), false, -1, -1, nullptr, 0, false)};
       },
       {(200.0 * 300 + 400.0 * 100 + 1000.0 * 0.001) / 400.001, 0, 0}},
      {"volume: per frame over the selected harmonics and layer",
       [] {
         // Harmonics 1 and 3 add up to 400 in both frames, and harmonic 2 gives 200. The two
         // readings of 0 come from a layer without a mask and from a range whose first frame, 1,
         // lies after its last, 0.
         const uint32_t note = AddShapedNote({{100, 200, 300}, {300, 200, 100}});
         const NoteRecord& n = Note(0, note);
         return Values{MeanNoteVolume(n, -1, -1, kFirstAndThird, -1, false),
                       MeanNoteVolume(n, -1, -1, nullptr, 0, false), MeanNoteVolume(n, 0, 1, kSecondOnly, 0, false),
                       MeanNoteVolume(n, 1, 0, nullptr, -1, false)};
       },
       {400, 0, 200, 0}},
      {"silent frames weigh equally in the pan, rounded away from zero",
       [] {
         // With no level to weigh by, the frames count alike: 1200 / 3 = 400, and -3 / 2 = -1.5
         // becomes -2.
         const uint32_t a = AddShapedNote(SteadyLevels(3, {0}));
         SetPans(a, {100, 300, 800});
         const uint32_t b = AddShapedNote(SteadyLevels(2, {0}));
         SetPans(b, {-1, -2});
         return Values{static_cast<double>(MeanNotePanning(Note(0, a), -1, -1, false)),
                       static_cast<double>(MeanNotePanning(Note(0, b), -1, -1, false))};
       },
       {400, -2}},
      {"an octave up: harmonic 1 takes old 1 and half of 2, harmonic 2 half of 2, 3 and half of 4",
       [] { return Respread({100, 200, 400, 800, 1600}, 440.0f, 0.0f); },
       {100 + 100, 100 + 400 + 400, 400 + 1600, 0, 0}},
      {"a gain scales the old amplitudes first",
       [] { return Respread({100, 200, 400, 800, 1600}, 440.0f, 0.5f); },
       {100, 450, 1000, 0, 0}},
      {"an octave down: a harmonic inside one old bin takes half of it",
       [] { return Respread({100, 200, 400}, 110.0f, 0.0f); },
       {50, 25 + 50, 100}},
      {"a frame at ratio 1 is left, and commit moves the reference only where it moved",
       [] {
         const uint32_t note = AddShapedNote(SteadyLevels(2, {100, 200, 400}));
         HarmonicRecord& record = Record(note);
         record.fundamental[1] = 440.0f;
         // Frame 0 is still at its reference pitch, so its ratio is 1. Committing moves frame 1's
         // reference to 440, which brings its ratio to 1 as well.
         ResampleHarmonicsForPitch(record, true, 0.0f);
         ResampleHarmonicsForPitch(record, true, 0.0f);  // nothing left to move
         Values values = Amplitudes(record, 0, 3);
         for (const double v : Amplitudes(record, 1, 3)) values.push_back(v);
         values.push_back(record.referenceFundamental[0]);
         values.push_back(record.referenceFundamental[1]);
         return values;
       },
       {100, 200, 400, 200, 100 + 400, 0, 220, 440}},
  };
  for (const Case& c : cases) {
    RemoveNotesOfTrack0();
    const Values actual = c.measure();
    ASSERT_EQ(actual.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], c.expected[i], 0.01) << c.name << ", " << i;
  }
}

TEST_F(NoteMeansTest, RangesAreLimitedToTheRecord)
{
  // Pitch and pan are weighted by level, volume is a plain mean over frames. For the whole record
  // the pan is (400 * 300 + 800 * 500) / 1100 = 472.7, rounded to 473, and the volume 1100 / 4 =
  // 275.
  const uint32_t note = AddShapedNote({{100}, {200}, {300}, {500}}, {100, 200, 300, 400});
  SetPans(note, {0, 0, 400, 800});
  const NoteRecord& n = Note(0, note);
  struct Case {
    const char* name;
    int32_t first;
    int32_t last;
    float volume;
    float pitch;
    int16_t pan;
  };
  // Limits of -1 and -1 take the whole record, a last of -1 after a valid first takes that one
  // frame, a negative first before a valid last counts as 0, and a last past the end stops at the
  // final frame.
  const Case cases[] = {
      {"whole record", -1, -1, 275.0f, (100.0f * 100 + 200 * 200 + 300 * 300 + 400 * 500) / 1100, 473},
      {"first frame only", 2, -1, 300.0f, 300.0f, 400},
      {"from frame 0", -5, 1, 150.0f, (100.0f * 100 + 200 * 200) / 300, 0},
      {"past the end", 2, 100, 400.0f, (300.0f * 300 + 400 * 500) / 800, 650},
      {"wholly past the end", 10, 20, 0.0f, 0.0f, 0},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(MeanNoteVolume(n, c.first, c.last, nullptr, -1, false), c.volume) << c.name;
    EXPECT_FLOAT_EQ(MeanNotePitch(n, false, c.first, c.last, nullptr, -1, false), c.pitch) << c.name;
    EXPECT_EQ(MeanNotePanning(n, c.first, c.last, false), c.pan) << c.name;
  }
}

TEST_F(NoteMeansTest, FromScopeReadsTheSnapshot)
{
  SetRipList({{kMeansRipKey, 0, u"", {}}}, 0);
  const uint32_t note = AddShapedNote(SteadyLevels(4, {1000, 500}));
  SetPans(note, {100, 100, 100, 100});
  // The snapshot is taken here, so the pans must be set before it and the live changes made after
  // it.
  ASSERT_TRUE(StartNoteEdits(0, 0));
  HarmonicRecord& live = Record(note);
  for (int32_t f = 0; f < 4; ++f) {
    live.fundamental[f] = 440.0f;
    live.harmonics[0]->amplitudes[f] = 0;
    live.pan[f] = -500;
  }
  const NoteRecord& n = Note(0, note);
  EXPECT_FLOAT_EQ(MeanNotePitch(n, false, -1, -1, nullptr, -1, true), 220.0f);
  EXPECT_FLOAT_EQ(MeanNotePitch(n, false, -1, -1, nullptr, -1, false), 440.0f);
  EXPECT_FLOAT_EQ(MeanNoteVolume(n, -1, -1, nullptr, -1, true), 1500.0f);
  EXPECT_FLOAT_EQ(MeanNoteVolume(n, -1, -1, nullptr, -1, false), 500.0f);
  EXPECT_EQ(MeanNotePanning(n, -1, -1, true), 100);
  EXPECT_EQ(MeanNotePanning(n, -1, -1, false), -500);
}

TEST_F(NoteMeansTest, WorkingCopiesAreRespreadThroughTheInstalledHook)
{
  InstallEditingHooks();
  const uint32_t note = AddShapedNote(SteadyLevels(2, {100, 200, 400, 800}));
  HarmonicRecord& source = Record(note);
  source.fundamental[1] = 440.0f;
  std::unique_ptr<HarmonicRecord> copy;
  ASSERT_TRUE(WVPrepareNoteCopy(&source, copy, kCopyForRendering, kFrameSeconds, kFrameSeconds, false, false,
                                static_cast<int32_t>(note), nullptr, 0));
  // The copy is widened to the full number of harmonics, so a fifth one can be read although the
  // source was made with four.
  ASSERT_EQ(copy->harmonicCount, kMaxHarmonics);
  EXPECT_EQ(Amplitudes(*copy, 0, 5), (std::vector<double>{100, 200, 400, 800, 0}));
  // Frame 1 is an octave up: 100 + 200 / 2 = 200, then 200 / 2 + 400 + 800 / 2 = 900, and the
  // other half of 800 gives 400.
  EXPECT_EQ(Amplitudes(*copy, 1, 5), (std::vector<double>{200, 900, 400, 0, 0}));
  EXPECT_EQ(copy->referenceFundamental[1], 220.0f);  // the copy is not committed
  // The source keeps its amplitudes even though its own pitch was moved; only the copy is
  // re-spread.
  EXPECT_EQ(Amplitudes(source, 1, 4), (std::vector<double>{100, 200, 400, 800}));
}

}  // namespace
