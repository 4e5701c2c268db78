// Mixing the slices of one note into a range of another (or the same) note:
// levels, layers and pitch by the source's share, fades, transposition, the
// note that receives removed level, the note edit scope, and mixes that
// fail part-way or whose effect changes the notes, which must leave every
// record as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "document/note_table.h"
#include "document/pitch_conversions.h"
#include "editing/note_edit_scope.h"
#include "editing/pending_note_changes.h"
#include "editing/scripting_hooks.h"
#include "editing/slice_mix_steps.h"
#include "editing/slice_mixing.h"
#include "editing/slice_values.h"
#include "engine/kernels.h"
#include "tone_notes.h"

namespace {

constexpr uint32_t kRipKey = 81;
constexpr int32_t kFrames = 20;
// Without kSlicePitch the source's level is added to the destination's existing layer: 1000 and
// 2000 give one layer of 3000. With kSlicePitch the source gets a layer of its own next to it.
constexpr uint8_t kAddLevels = kSliceHarmonics | kSliceVolume;

// The recording stand-in of the script effect: counts its calls, fails at
// one of them and runs a change on the slice or the document.
struct FakeEffect {
  int32_t calls = 0;
  // The call counter is raised before it is compared, so the first call is 1 and the default of -1
  // matches no call.
  int32_t failAt = -1;
  // Runs on calls that do not fail, after the count is raised, so a change can read
  // fakeEffect().calls to act at one chosen call.
  std::function<void(SliceValues&)> change;
  std::vector<double> times;
  std::vector<std::string> raised;
};

// One instance shared by the hooks, which capture nothing, and the test bodies. It outlives a
// single test, so SetUp resets it.
FakeEffect& fakeEffect()
{
  static FakeEffect fake;
  return fake;
}

// What one mix is given; the defaults mix all components of note 1 into
// frames 0 .. 19 of note 0, on track 0, without remove-to note.
struct MixArgs {
  // The tests fill these fields with designated initializers, which C++ accepts in declaration
  // order only; moving a field can break those calls.
  int32_t destination = 0;
  int32_t first = 0;
  int32_t end = kFrames;
  const uint8_t* destinationMask = nullptr;
  // Both volumes are neutral at 0: with the defaults 1000 and 2000 add up to 3000.
  float thisVolume = 0.0f;
  float volume = 0.0f;
  // Fades are given in seconds, not frames: 0.1 covers ten slices of 0.01 s.
  float fadeIn = 0.0f;
  float fadeOut = 0.0f;
  // In semitones, so 12 doubles the frequencies.
  float transposeBy = 0.0f;
  int32_t source = 1;
  int32_t sourceFirst = 0;
  int32_t sourceEnd = kFrames;
  const uint8_t* sourceMask = nullptr;
  uint8_t components = kAllSliceComponents;
  bool withEffect = false;
  int32_t removeTo = -1;
  int32_t removeFirst = 0;
  int32_t removeEnd = kFrames;
  const uint8_t* removeMask = nullptr;
};

// Runs the mix with all notes on track 0 and returns its status. The effect argument only switches
// the effect on by being non-null: the hook ignores the pointers it is handed and reaches its
// state through fakeEffect().
int32_t Mix(const MixArgs& a)
{
  return MixNoteSlices(0, a.destination, a.first, a.end, a.destinationMask, 0, a.thisVolume, a.volume, a.fadeIn,
                       a.fadeOut, a.transposeBy, a.source, a.sourceFirst, a.sourceEnd, a.sourceMask, a.components, 0,
                       a.withEffect ? &fakeEffect() : nullptr, nullptr, 0, a.removeTo, a.removeFirst, a.removeEnd,
                       a.removeMask);
}

class SliceMixingTest : public ToneNoteTest {
 protected:
  void SetUp() override
  {
    ToneNoteTest::SetUp();
    // Drops the counts, times, messages and change left by the previous test, since the object is
    // static.
    fakeEffect() = {};
    editing::ScriptingHooks& hooks = editing::scriptingHooks();
    hooks.CallSliceEffect = [](SliceValues& values, void*, void*, uint8_t, double time) {
      FakeEffect& fake = fakeEffect();
      // Stored before the failure check, so times also holds the time of the call that fails.
      fake.times.push_back(time);
      // With failAt = 5 four calls succeed and the fifth returns false without running the change.
      if (++fake.calls == fake.failAt) return false;
      if (fake.change) fake.change(values);
      return true;
    };
    // Keeps the message, so a test can tell an error raised by the mix from a failure the effect
    // reports through its return value.
    hooks.RaiseRuntimeError = [](const char* message) { fakeEffect().raised.emplace_back(message); };
  }

  void TearDown() override
  {
    // A test may leave its note edit scope open, so it is closed here, and the pending changes are
    // applied, while the hooks and the document still exist. This also runs after tests that
    // opened no scope.
    EndNoteEdits(-1, -1);
    ApplyPendingNoteChanges(kEveryRipKey, nullptr);
    // Removes the lambdas, so that tests of other fixtures do not call into this one's fake
    // effect.
    editing::scriptingHooks() = {};
    ToneNoteTest::TearDown();
  }

 public:
  // Appends a note of track 0 at 220 Hz with the level curve (one value a
  // frame), `harmonics` harmonics of `layers` layers, a pan that moves with
  // the frame and phases that advance with the frequencies.
  static uint32_t AddLevelNote(std::vector<float> levels, int32_t harmonics = 2, bool percussion = false,
                               int32_t layers = 1)
  {
    // Taken before levels is moved into the curves two lines below; its size can't be relied on
    // afterwards.
    const size_t frames = levels.size();
    RecordCurves curves(Steady(frames, 220.0f));
    curves.Levels(std::move(levels)).Harmonics(harmonics).Layers(layers);
    if (percussion) curves.Percussion();
    std::unique_ptr<HarmonicRecord> record = BuildHarmonicRecord(curves);
    // Frame 19 gets 1900. A pan that differs in each frame shows when a mix writes a slice to the
    // wrong frame.
    for (size_t i = 0; i < frames; ++i) record->pan[i] = static_cast<int16_t>(100 * i);
    AdvancePhases(*record, kFrameSeconds, 0.25, 0.75);
    record->noteId = TakeNoteId();
    const uint32_t index = AddNote(0, 0.0f, static_cast<float>(frames) * kFrameSeconds);
    // The note takes ownership here, so the record has to be finished, its noteId included, before
    // this line.
    Note(0, index).analysis = std::move(record);
    Note(0, index).analysisCount = 1;
    return index;
  }

  // The level is that of harmonic 0; harmonic 1 gets half of it, so 1000 gives 1000 and 500. Tests
  // that want one plain number per frame ask for a single harmonic.
  static uint32_t AddSteadyNote(float level, int32_t harmonics = 2, size_t frames = kFrames)
  {
    return AddLevelNote(Steady(frames, level), harmonics);
  }

  // Takes the frame before the layer, whereas LayerAmplitude takes the layer before the frame;
  // swapping them compiles without an error.
  static uint16_t Amplitude(uint32_t note, int32_t harmonic, int32_t frame, int32_t layer = 0)
  {
    return LayerAmplitude(Record(note), harmonic, layer, frame);
  }

  // A separate record owned by the caller, so a later mix into the note does not alter it and the
  // two can be compared.
  static std::unique_ptr<HarmonicRecord> CopyOf(uint32_t note) { return DuplicateNote(&Record(note), false, false); }

  // Public, like the helpers above, because the build lambdas in the case table are not members of
  // the fixture.
  static HarmonicRecord& RecordOf(uint32_t note) { return Record(note); }
};

// --- The edge cases of mixing, one row each -------------------------------------

struct MixCase {
  const char* name;
  void (*build)();  // makes note 0 (the destination) and what else the mix needs
  MixArgs args;
  // The status that Mix has to return for args.
  int32_t status;
  // Gets a copy of note 0 taken after build and before the mix, and note 0 as the mix left it. As
  // a plain function pointer it accepts only lambdas without captures.
  void (*check)(const HarmonicRecord& before, const HarmonicRecord& after);

  // GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
  // instead of the bytes of the struct.
  friend void PrintTo(const MixCase& mixCase, std::ostream* out) { *out << mixCase.name; }
};

class SliceMixCaseTest : public SliceMixingTest, public ::testing::WithParamInterface<MixCase> {
 public:
  // Has the signature of MixCase::check, so the cases that must fail without a trace can name it
  // directly.
  static void ExpectUnchanged(const HarmonicRecord& before, const HarmonicRecord& after)
  {
    ExpectSameRecord(before, after);
  }

  // Levels 1000, 1010 .. 1190, different in each frame, so a slice read from a wrong frame gives a
  // wrong level.
  static std::vector<float> Ramp()
  {
    std::vector<float> levels;
    for (int32_t i = 0; i < kFrames; ++i) levels.push_back(1000.0f + 10.0f * static_cast<float>(i));
    return levels;
  }

  // Lets a table row state only what differs from the default mix, within a single expression.
  static MixArgs Args(void (*edit)(MixArgs&))
  {
    MixArgs args;
    edit(args);
    return args;
  }
};

// The copy has to be taken between build and mix. The status is checked with EXPECT, so the record
// is still examined when the status is wrong.
TEST_P(SliceMixCaseTest, Holds)
{
  GetParam().build();
  const std::unique_ptr<HarmonicRecord> before = CopyOf(0);
  EXPECT_EQ(Mix(GetParam().args), GetParam().status);
  GetParam().check(*before, Record(0));
}

INSTANTIATE_TEST_SUITE_P(
    Mixes, SliceMixCaseTest,
    ::testing::Values(
        // The source is the destination: the slices are read from the
        // unchanged copy, so each harmonic gets a second layer equal to the
        // first (a share of 0.5 each) at the same frequency.
        MixCase{"SelfMixDoublesTheLayersAndKeepsFrequencies", [] { SliceMixingTest::AddLevelNote(SliceMixCaseTest::Ramp()); },
                SliceMixCaseTest::Args([](MixArgs& a) { a.source = 0; }), kMixDone,
                [](const HarmonicRecord& before, const HarmonicRecord& after) {
                  // The counts are asserted, not just expected, because the loops below read
                  // harmonic 1 and layer 1 by index.
                  ASSERT_EQ(after.harmonicCount, 2);
                  EXPECT_EQ(after.fundamental, before.fundamental);
                  EXPECT_EQ(after.pan, before.pan);
                  for (int32_t h = 0; h < 2; ++h) {
                    ASSERT_EQ(after.layerCounts[h], 2);
                    for (int32_t d = 0; d < kFrames; ++d) {
                      EXPECT_EQ(LayerAmplitude(after, h, 0, d), LayerAmplitude(before, h, 0, d));
                      EXPECT_EQ(LayerAmplitude(after, h, 1, d), LayerAmplitude(before, h, 0, d));
                      EXPECT_FLOAT_EQ(LayerFrequency(after, h, 1, d), LayerFrequency(before, h, 0, d));
                      EXPECT_FLOAT_EQ(LayerFrequency(after, h, 0, d), LayerFrequency(before, h, 0, d));
                    }
                  }
                }},
        // 1000 + 2000 at full weight; a 0.1 s fade at 0.01 s a frame takes
        // (i + 1) / 11 of it over the first ten slices.
        MixCase{"FadeInRampsTheFirstTenSlicesInElevenths",
                [] {
                  SliceMixingTest::AddSteadyNote(1000.0f, 1);
                  SliceMixingTest::AddSteadyNote(2000.0f, 1);
                },
                SliceMixCaseTest::Args([](MixArgs& a) {
                  a.components = kAddLevels;
                  a.fadeIn = 0.1f;
                }),
                kMixDone,
                [](const HarmonicRecord&, const HarmonicRecord& after) {
                  for (int32_t d = 0; d < kFrames; ++d) {
                    // The first slice adds 2000 / 11 = 181.8 and gives 1182, the tenth adds 1818.2
                    // and gives 2818; from frame 10 on the sum is 3000. Dividing by 11 keeps both
                    // 0 and full weight out of the ramp itself.
                    const double share = d < 10 ? (d + 1) / 11.0 : 1.0;
                    // Adding 0.5 and truncating rounds to the nearest whole level, as the 16-bit
                    // amplitudes hold no fractions.
                    EXPECT_EQ(LayerAmplitude(after, 0, 0, d), std::trunc(1000.0 + 2000.0 * share + 0.5)) << d;
                  }
                }},
        MixCase{"ShortSourceLeavesTheRestOfTheRange",
                [] {
                  SliceMixingTest::AddSteadyNote(1000.0f, 1);
                  // Five source frames for a range of twenty: frames 0 .. 4 become 3000, the
                  // others keep 1000, and the mix still counts as done.
                  SliceMixingTest::AddSteadyNote(2000.0f, 1, 5);
                },
                SliceMixCaseTest::Args([](MixArgs& a) { a.components = kAddLevels; }), kMixDone,
                [](const HarmonicRecord& before, const HarmonicRecord& after) {
                  for (int32_t d = 0; d < kFrames; ++d) {
                    EXPECT_EQ(LayerAmplitude(after, 0, 0, d), d < 5 ? 3000 : LayerAmplitude(before, 0, 0, d)) << d;
                  }
                }},
        MixCase{"PercussionSourceIsRefused",
                [] {
                  SliceMixingTest::AddSteadyNote(1000.0f);
                  SliceMixingTest::AddLevelNote(Steady(kFrames, 1000.0f), 2, true);
                },
                MixArgs{}, kMixNoteKinds, &SliceMixCaseTest::ExpectUnchanged},
        MixCase{"PercussionSourceIsRefusedWithThisVolume",
                [] {
                  // The same refusal with a volume change for the destination: the kinds of the
                  // notes must be checked before that change reaches the record.
                  SliceMixingTest::AddSteadyNote(1000.0f);
                  SliceMixingTest::AddLevelNote(Steady(kFrames, 1000.0f), 2, true);
                },
                SliceMixCaseTest::Args([](MixArgs& a) { a.thisVolume = 6.0f; }), kMixNoteKinds,
                &SliceMixCaseTest::ExpectUnchanged},
        MixCase{"A255thLayerChangesNothing",
                [] {
                  // The destination already holds the highest number of layers.
                  SliceMixingTest::AddLevelNote(Steady(kFrames, 1000.0f), 1, false, kMaxLayers);
                  SliceMixingTest::AddSteadyNote(1000.0f, 1);
                },
                SliceMixCaseTest::Args([](MixArgs& a) {
                  // The pitch component makes the source ask for a layer of its own, which no
                  // longer fits. The volume change for the destination must not remain after the
                  // refusal either.
                  a.components = kSliceHarmonics | kSlicePitch;
                  a.thisVolume = 6.0f;
                }),
                kMixTooManyLayers, &SliceMixCaseTest::ExpectUnchanged},
        // Without the volume component each harmonic keeps its level: a
        // silent one stays silent, a sounding one stays as loud.
        MixCase{"SilentHarmonicStaysSilentWithoutVolume",
                [] {
                  SliceMixingTest::AddSteadyNote(1000.0f);
                  HarmonicRecord& record = SliceMixingTest::RecordOf(0);
                  for (int32_t d = 0; d < kFrames; ++d) StoreLayerAmplitude(record, 1, 0, d, 0.0);
                  // The source does sound at harmonic 1, with 1000, and would raise the silent
                  // harmonic if the volume component were given.
                  SliceMixingTest::AddSteadyNote(2000.0f);
                },
                SliceMixCaseTest::Args([](MixArgs& a) { a.components = kSliceHarmonics; }), kMixDone,
                [](const HarmonicRecord& before, const HarmonicRecord& after) {
                  for (int32_t d = 0; d < kFrames; ++d) {
                    EXPECT_EQ(LayerAmplitude(after, 1, 0, d), 0) << d;
                    EXPECT_EQ(LayerAmplitude(after, 0, 0, d), LayerAmplitude(before, 0, 0, d)) << d;
                  }
                }},
        // Subtracting a louder harmonic empties it; without the volume
        // component the empty harmonic is left, not divided by its sum.
        MixCase{"SubtractedEmptyHarmonicIsLeftEmpty",
                [] {
                  SliceMixingTest::AddSteadyNote(1000.0f);
                  SliceMixingTest::AddSteadyNote(3000.0f);
                },
                SliceMixCaseTest::Args([](MixArgs& a) { a.components = kSliceHarmonics | kMixSubtract; }), kMixDone,
                [](const HarmonicRecord&, const HarmonicRecord& after) {
                  for (int32_t d = 0; d < kFrames; ++d) EXPECT_EQ(LayerAmplitude(after, 0, 0, d), 0) << d;
                }},
        // Sums that pass the 16-bit range saturate instead of wrapping.
        MixCase{"LoudSumsSaturate",
                [] {
                  // The sum is at least 80000 even before the source's volume is raised; wrapped
                  // to 16 bits, 80000 would come out as 14464.
                  SliceMixingTest::AddSteadyNote(40000.0f, 1);
                  SliceMixingTest::AddSteadyNote(40000.0f, 1);
                },
                SliceMixCaseTest::Args([](MixArgs& a) {
                  a.components = kAddLevels;
                  a.volume = 6.0f;
                }),
                kMixDone,
                [](const HarmonicRecord&, const HarmonicRecord& after) {
                  for (int32_t d = 0; d < kFrames; ++d) EXPECT_EQ(LayerAmplitude(after, 0, 0, d), 65535) << d;
                }},
        // Script ranges past the records: the destination range is cut to
        // its frames, the source range stops at the source's end.
        MixCase{"RangesPastTheRecordsAreCut",
                [] {
                  SliceMixingTest::AddSteadyNote(1000.0f, 1);
                  SliceMixingTest::AddSteadyNote(2000.0f, 1, 4);
                },
                SliceMixCaseTest::Args([](MixArgs& a) {
                  a.components = kAddLevels;
                  // After cutting, 17 .. 19 remain of the destination and 1 .. 3 of the four
                  // source frames: three slices on each side, so the last three frames become
                  // 3000.
                  a.first = 17;
                  a.end = 4000;
                  a.sourceFirst = 1;
                  a.sourceEnd = 900;
                }),
                kMixDone,
                [](const HarmonicRecord& before, const HarmonicRecord& after) {
                  for (int32_t d = 0; d < kFrames; ++d) {
                    EXPECT_EQ(LayerAmplitude(after, 0, 0, d), d >= 17 ? 3000 : LayerAmplitude(before, 0, 0, d)) << d;
                  }
                }},
        MixCase{"RangeBeyondTheRecordIsEmpty", [] { SliceMixingTest::AddSteadyNote(1000.0f); },
                SliceMixCaseTest::Args([](MixArgs& a) {
                  // The range starts right behind the last frame, so nothing is left after
                  // cutting. No note 1 is built although it is the default source, so the empty
                  // range has to be reported before the missing source.
                  a.first = kFrames;
                  a.end = kFrames + 5;
                }),
                kMixEmptyRange, &SliceMixCaseTest::ExpectUnchanged}));

// --- The steps ------------------------------------------------------------------

TEST(SemitoneWindowWeightTest, FollowsAHannWindowOverTheWidth)
{
  // The expected weights come from a window with its peak in the middle. Half the width away from
  // the centre is halfway down one side, index 256 of 1024.
  std::vector<double> window(1024);
  HannWindow(window.data(), 1024);
  EXPECT_EQ(SemitoneWindowWeight(60.0, 60.0, 1.0), 1.0);
  EXPECT_DOUBLE_EQ(SemitoneWindowWeight(60.0, 60.5, 1.0), window[256]);
  // A distance of 1 in a width of 2 is again half the width, so the weight depends on their ratio.
  EXPECT_DOUBLE_EQ(SemitoneWindowWeight(61.0, 60.0, 2.0), window[256]);
  // At a distance of exactly the width the weight has reached 0, and beyond it, as in the next
  // line, it stays 0 instead of rising again.
  EXPECT_EQ(SemitoneWindowWeight(60.0, 61.0, 1.0), 0.0);
  EXPECT_EQ(SemitoneWindowWeight(59.0, 61.5, 2.0), 0.0);
  // Checks the reference itself: a Hann window is about one half at a quarter of its length.
  EXPECT_NEAR(window[256], 0.5, 0.01);
}

TEST_F(SliceMixingTest, FillLayerPhasesRunsOnAcrossAGap)
{
  const uint32_t note = AddSteadyNote(1000.0f, 1);
  HarmonicRecord& record = Record(note);
  // A frequency of 0 marks frames 5 .. 8 as having none; filling has to supply both frequency and
  // phases there.
  for (int32_t d = 5; d < 9; ++d) StoreLayerFrequency(record, 0, 0, d, 0.0f);
  const std::unique_ptr<HarmonicRecord> before = CopyOf(note);

  FillLayerPhases(record, kFrameSeconds);

  // Frame 4 is the last one before the gap, and the filled phases run on from it.
  const Phases last = PhasesAt(*before, 0, 4, 0);
  for (int32_t d = 0; d < kFrames; ++d) {
    EXPECT_FLOAT_EQ(LayerFrequency(record, 0, 0, d), 220.0f) << d;
    if (d < 5 || d >= 9) {
      // Frames with a frequency keep their phases.
      EXPECT_EQ(GetHarmonicPhasePair(&record, 0, d, 0), GetHarmonicPhasePair(before.get(), 0, d, 0)) << d;
      continue;
    }
    // 220 Hz advances 2.2 turns in 0.01 s, so frame 5 lies 2.2 turns after frame 4 and frame 8
    // lies 8.8 turns after it. The step passes whole turns, hence the comparison by angle.
    const double step = kTwoPi * 220.0 * kFrameSeconds * (d - 4);
    EXPECT_LT(AngleDistance(PhasesAt(record, 0, d, 0).a, last.a + step), 1e-3) << d;
    EXPECT_LT(AngleDistance(PhasesAt(record, 0, d, 0).b, last.b + step), 1e-3) << d;
  }
}

TEST_F(SliceMixingTest, TranspositionMovesThePitchOfTheRangeAndPhasesFollow)
{
  AddSteadyNote(1000.0f);
  AddSteadyNote(0.0f);  // a silent source: only the transposition changes the note
  const std::unique_ptr<HarmonicRecord> before = CopyOf(0);

  ASSERT_EQ(Mix({.first = 5, .end = 15, .transposeBy = 12.0f, .components = kAddLevels}), kMixDone);

  const HarmonicRecord& record = Record(0);
  for (int32_t d = 0; d < kFrames; ++d) {
    // Twelve semitones are a factor of 2, so the fundamental goes from 220 to 440 Hz and harmonic
    // 1 from 440 to 880 Hz in frames 5 .. 14.
    const float factor = d >= 5 && d < 15 ? 2.0f : 1.0f;
    EXPECT_FLOAT_EQ(FundamentalAt(record, d), 220.0f * factor) << d;
    EXPECT_FLOAT_EQ(LayerFrequency(record, 1, 0, d), 440.0f * factor) << d;
    EXPECT_EQ(LayerAmplitude(record, 0, 0, d), LayerAmplitude(*before, 0, 0, d)) << d;
  }
  // Inside the range the phases advance at the new frequency.
  for (int32_t d = 6; d < 15; ++d) {
    // The loop starts at frame 6 because frame 5 follows a frame outside the range, which still
    // has the old frequency.
    const double step = kTwoPi * 440.0 * kFrameSeconds;
    EXPECT_LT(AngleDistance(PhasesAt(record, 0, d, 0).a, PhasesAt(record, 0, d - 1, 0).a + step), 1e-3) << d;
  }
}

// --- The remove-to note -----------------------------------------------------------

TEST_F(SliceMixingTest, RemoveToNoteReceivesWhatTheMixTookSaturating)
{
  AddSteadyNote(1000.0f);  // harmonics 1000 and 500
  AddSteadyNote(400.0f);   // 400 and 200
  const uint32_t removeTo = AddSteadyNote(0.0f);
  for (int32_t d = 0; d < kFrames; ++d) {
    StoreLayerAmplitude(Record(removeTo), 0, 0, d, 100.0);
    // So near the top of the 16-bit range that the 200 taken from harmonic 1 no longer fit.
    StoreLayerAmplitude(Record(removeTo), 1, 0, d, 65400.0);
  }

  ASSERT_EQ(Mix({.first = 2, .end = 12, .components = kAddLevels | kMixSubtract, .removeTo = 2}), kMixDone);

  for (int32_t d = 0; d < kFrames; ++d) {
    const bool mixed = d >= 2 && d < 12;
    EXPECT_EQ(Amplitude(0, 0, d), mixed ? 600 : 1000) << d;
    EXPECT_EQ(Amplitude(0, 1, d), mixed ? 300 : 500) << d;
    // The 400 taken from the destination are added to the 100 already there. They land in the same
    // frames as the mix, although the remove range starts at frame 0.
    EXPECT_EQ(Amplitude(removeTo, 0, d), mixed ? 500 : 100) << d;
    // 65400 + 200 = 65600 is cut to 65535.
    EXPECT_EQ(Amplitude(removeTo, 1, d), mixed ? 65535 : 65400) << d;
  }
}

TEST_F(SliceMixingTest, RemoveToNoteWithoutRecordIsRefusedBeforeAnythingChanges)
{
  AddSteadyNote(1000.0f);
  AddSteadyNote(400.0f);
  // A note without analysis, so index 2 exists but has no record to receive level.
  AddNote(0, 0.0f, 0.2f);
  const std::unique_ptr<HarmonicRecord> before = CopyOf(0);

  // The volume change would show in note 0 if the target were checked too late. The next call
  // names a note that does not exist and must end the same way.
  EXPECT_EQ(Mix({.thisVolume = 6.0f, .removeTo = 2}), kMixRemoveTarget);
  EXPECT_EQ(Mix({.thisVolume = 6.0f, .removeTo = 7}), kMixRemoveTarget);
  ExpectSameRecord(*before, Record(0));
}

TEST_F(SliceMixingTest, PrepareRemoveTargetWidensAndGivesSilentFramesTheLivePhases)
{
  const uint32_t live = AddLevelNote(Steady(kFrames, 1000.0f), 3, false, 2);
  const uint32_t target = AddSteadyNote(0.0f, 1);
  // Frames 0 .. 2 of the target sound, the rest are silent; the two groups are treated differently
  // below.
  for (int32_t d = 0; d < 3; ++d) StoreLayerAmplitude(Record(target), 0, 0, d, 50.0);
  // Read before the target is widened, to show that widening does not disturb the phases of a
  // sounding frame.
  const uint32_t kept = GetHarmonicPhasePair(&Record(target), 0, 1, 0);

  // The end of 100 lies past the 20 frames and must be accepted. The target grows from one
  // harmonic of one layer to three of two, the shape of the live record.
  ASSERT_TRUE(PrepareRemoveTarget(Record(target), Record(live), 0, 100, nullptr, kFrameSeconds));

  const HarmonicRecord& prepared = Record(target);
  ASSERT_EQ(prepared.harmonicCount, 3);
  for (int32_t h = 0; h < 3; ++h) EXPECT_EQ(prepared.layerCounts[h], 2);
  EXPECT_EQ(GetHarmonicPhasePair(&prepared, 0, 1, 0), kept);  // a sounding frame keeps its own
  for (int32_t d = 3; d < kFrames; ++d) {
    // Harmonic 2 and layer 1 did not exist in the target before, so these phases can only come
    // from the live record.
    EXPECT_EQ(GetHarmonicPhasePair(&prepared, 2, d, 1), GetHarmonicPhasePair(&Record(live), 2, d, 1)) << d;
    EXPECT_FLOAT_EQ(LayerFrequency(prepared, 2, 1, d), LayerFrequency(Record(live), 2, 1, d)) << d;
  }
}

// --- Inside a note edit scope ------------------------------------------------------

TEST_F(SliceMixingTest, InsideAScopeReadsTheSnapshotAndBuildsInTheMixCopy)
{
  SetRipList({{kRipKey, 0, u"", {}}}, 0);
  AddSteadyNote(1000.0f);
  AddSteadyNote(400.0f);
  ASSERT_TRUE(StartNoteEdits(0, 0));
  // An edit of the script before the mix: reads must not see it.
  for (int32_t d = 0; d < kFrames; ++d) StoreLayerAmplitude(Record(0), 0, 0, d, 0.0);

  // With the pitch component the levels stand side by side in two layers, 1000 and 400, so each
  // can be traced to its note.
  const uint8_t pitchAndLevels = kSliceHarmonics | kSlicePitch | kSliceVolume;
  ASSERT_EQ(Mix({.first = 2, .end = 4, .components = pitchAndLevels}), kMixDone);
  // A second mix in the same scope has to continue in the same copy: the layer count stays 2
  // instead of growing to 3, and frames 2 and 3 of the first mix remain.
  ASSERT_EQ(Mix({.first = 6, .end = 8, .components = pitchAndLevels}), kMixDone);

  const NoteEditScope& scope = noteEditScope();
  ASSERT_NE(scope.mixCopy, nullptr);
  const HarmonicRecord& mixCopy = *scope.mixCopy;
  ASSERT_EQ(mixCopy.layerCounts[0], 2);
  ASSERT_EQ(Record(0).layerCounts[0], 2);
  for (const int32_t d : {2, 3, 6, 7}) {
    EXPECT_EQ(LayerAmplitude(mixCopy, 0, 0, d), 1000) << d;  // the snapshot's level, not the edit's
    EXPECT_EQ(LayerAmplitude(mixCopy, 0, 1, d), 400) << d;
    EXPECT_EQ(Amplitude(0, 0, d, 0), 1000) << d;
    EXPECT_EQ(Amplitude(0, 0, d, 1), 400) << d;
  }
  // Frame 5 lies between the two mixes, so the note keeps the script's 0 there while the snapshot
  // keeps the level from before the edit.
  EXPECT_EQ(Amplitude(0, 0, 5), 0);
  EXPECT_EQ(LayerAmplitude(*scope.snapshot, 0, 0, 5), 1000);
  // One span covers both mixes, from the first frame of the earlier to the end of the later,
  // including the untouched frames 4 and 5.
  EXPECT_EQ(scope.touchedFirstFrame, 2);
  EXPECT_EQ(scope.touchedEndFrame, 8);

  // The size before the mix grew the note was recorded, with merging.
  const PendingNoteChange& pending = RecordPendingNoteChange(kRipKey, Record(0), kPendingHarmonicCount, false);
  // The call above asks for the harmonic count alone; the layer counts are in the result because
  // the mix had recorded them.
  EXPECT_EQ(pending.recorded, kPendingHarmonicCount | kPendingLayerCounts);
  EXPECT_EQ(pending.mergeLayers, 1);
  // The count from before the mix, although the record now has two layers.
  EXPECT_EQ(pending.layerCounts[0], 1);
  EXPECT_EQ(pending.harmonicCount, 2);
}

// --- Effects ---------------------------------------------------------------------------

TEST_F(SliceMixingTest, EffectSeesEachSourceSliceAndItsChangesAreMixed)
{
  AddSteadyNote(1000.0f, 1);
  AddSteadyNote(2000.0f, 1);
  // Halves 2000 to 1000 in the slice handed over, so the destination gets 1000 + 1000 = 2000.
  fakeEffect().change = [](SliceValues& values) { values.harmonics[0].amplitude /= 2.0f; };

  ASSERT_EQ(Mix({.first = 4, .end = 8, .sourceFirst = 2, .components = kAddLevels, .withEffect = true}), kMixDone);

  // The destination range of four slices sets the number of calls, although the source range would
  // offer 18.
  ASSERT_EQ(fakeEffect().times.size(), 4u);
  // The time belongs to the source slice: it starts at source frame 2, 0.02 s, not at destination
  // frame 4.
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(fakeEffect().times[i], 0.02 + 0.01 * static_cast<double>(i), 1e-6);
  for (int32_t d = 4; d < 8; ++d) EXPECT_EQ(Amplitude(0, 0, d), 2000) << d;
}

class FailedMixTest : public SliceMixingTest {
 protected:
  void SetUp() override
  {
    SliceMixingTest::SetUp();
    AddSteadyNote(1000.0f);
    // Three harmonics against two in the destination and one in the remove-to note, so the mix has
    // to widen records before it can add anything.
    AddLevelNote(Steady(kFrames, 3000.0f), 3);
    AddSteadyNote(100.0f, 1);
    for (uint32_t note = 0; note < 3; ++note) before_.push_back(CopyOf(note));
  }

  // Every record of a note that still exists as it was before the mix.
  void ExpectRecordsAsBefore(const std::vector<uint32_t>& notes, const std::vector<uint32_t>& was)
  {
    // The lists run in parallel: notes holds the present indices and was the indices in SetUp,
    // which differ once a note is deleted.
    for (size_t i = 0; i < notes.size(); ++i) ExpectSameRecord(*before_[was[i]], Record(notes[i]));
  }

  // Widens, scales and appends layers before the effect runs.
  static MixArgs ChangingMix()
  {
    return {.thisVolume = 6.0f, .components = kAllSliceComponents, .withEffect = true, .removeTo = 2};
  }

  // Indexed by the note's position in SetUp, not by its present index.
  std::vector<std::unique_ptr<HarmonicRecord>> before_;
};

TEST_F(FailedMixTest, EffectFailingAtTheFifthSliceLeavesEveryRecord)
{
  fakeEffect().failAt = 5;
  EXPECT_EQ(Mix(ChangingMix()), kMixEffectFailed);
  // No further slice may be offered to the effect after the failure. Four had gone through by
  // then, and their work must not be left in the records.
  EXPECT_EQ(fakeEffect().calls, 5);
  EXPECT_TRUE(fakeEffect().raised.empty());  // the effect's own exception stands
  ExpectRecordsAsBefore({0, 1, 2}, {0, 1, 2});
}

TEST_F(FailedMixTest, EffectDeletingTheDestinationEndsTheMixWithAnError)
{
  fakeEffect().change = [](SliceValues&) {
    // The effect still reports success here, so the mix itself has to notice after the call that
    // the notes have changed.
    if (fakeEffect().calls == 3) DeleteNote(0, 0, kNoRipKey, true);
  };
  EXPECT_EQ(Mix(ChangingMix()), kMixEffectFailed);
  EXPECT_EQ(fakeEffect().calls, 3);
  EXPECT_EQ(fakeEffect().raised, std::vector<std::string>{kEffectChangedNotesMessage});
  // With note 0 gone the others move down by one: the former notes 1 and 2 are now 0 and 1.
  ExpectRecordsAsBefore({0, 1}, {1, 2});
}

TEST_F(FailedMixTest, EffectReshapingTheSourceEndsTheMixWithAnError)
{
  fakeEffect().change = [](SliceValues&) {
    // Gives the source an additional layer during the second call, so its shape no longer matches
    // what the mix started with.
    if (fakeEffect().calls == 2) AddHarmonicLayer(Record(1), 0, kFrameSeconds);
  };
  EXPECT_EQ(Mix(ChangingMix()), kMixEffectFailed);
  EXPECT_EQ(fakeEffect().raised, std::vector<std::string>{kEffectChangedNotesMessage});
  // Note 1 is left out because the effect's own layer stays in it; the destination and the
  // remove-to note must be as before.
  ExpectRecordsAsBefore({0, 2}, {0, 2});
}

TEST_F(FailedMixTest, EffectInsideAScopeEndingTheScopeLeavesTheNote)
{
  SetRipList({{kRipKey, 0, u"", {}}}, 0);
  ASSERT_TRUE(StartNoteEdits(0, 0));
  // Ends the scope at the very first slice, while the mix is building in that scope's copy.
  fakeEffect().change = [](SliceValues&) { EndNoteEdits(-1, -1); };
  EXPECT_EQ(Mix(ChangingMix()), kMixEffectFailed);
  EXPECT_EQ(fakeEffect().raised, std::vector<std::string>{kEffectChangedNotesMessage});
  ExpectRecordsAsBefore({0, 1, 2}, {0, 1, 2});
}

}  // namespace
