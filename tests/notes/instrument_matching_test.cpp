// Instrument matching: the worker ranges and the scoring workers, the twin
// merge, the pruning of the track's list, the neighbour revision and the
// majority check, each on notes whose candidates the test sets, and a whole
// match against a small training store of two spectral shapes.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "audio/reading_state.h"
#include "audio/view_hooks.h"
#include "document/view_hooks.h"
#include "engine/engine_params.h"
#include "notes/engine_progress.h"
#include "notes/instrument_catalogue.h"
#include "notes/instrument_matching.h"
#include "notes/theory_hooks.h"
#include "platform/system_info.h"
#include "timbre_fixture.h"

namespace {

// Row numbers of the built-in model table. 4 and 5 are also each other's twin, which the twin
// merge test needs for its percussion note.
constexpr uint16_t kPiano = 3;
constexpr uint16_t kGuitar = 4;
constexpr uint16_t kElectricGuitar = 5;
constexpr uint16_t kNoRow = 100;  // an instrument number without a model row

// Fills the candidate slots a test leaves out, so a short list ends in kNoInstrument without level
// or score.
constexpr InstrumentCandidate kNone{kNoInstrument, 0, 0.0f};

// A function-local static and not a fixture member, because the recording hooks are lambdas
// without captures and must still reach it. SetUp empties it, so a test sees just its own events.
std::vector<std::string>& Events()
{
  static std::vector<std::string> events;
  return events;
}

class InstrumentMatchingTest : public TimbreTest {
 protected:
  void SetUp() override
  {
    TimbreTest::SetUp();
    // Both are process-wide settings that tests below overwrite, so they are kept here and put
    // back in TearDown.
    savedOption_ = MaxNotesRipOption;
    savedProcessors_ = PhysicalProcessorCount;
    Events().clear();
  }

  void TearDown() override
  {
    MaxNotesRipOption = savedOption_;
    PhysicalProcessorCount = savedProcessors_;
    // A match moves the engine state and the progress figure; resetting them keeps one test's run
    // from showing in the next.
    EngineState = kEngineIdle;
    EngineProgressPercent = 0;
    audio::viewHooks() = {};
    document::viewHooks() = {};
    notes::theoryHooks() = {};
    TimbreTest::TearDown();
  }

  static NoteArray& Notes() { return TrackAt(0)->noteArrays[0]; }
  // Dereferences the analysis without a check, so a caller must know that the note has one. The
  // worker test skips its bare note for this reason.
  static HarmonicRecord& Analysis(int32_t note) { return *Notes().notes[note].analysis; }
  static InstrumentCandidate* Candidates(int32_t note) { return Analysis(note).candidates; }

  // Appends a note of four frames at the pitch whose analysis holds the
  // candidates (level 3 unless given), every frame at `level`.
  static int32_t AddNote(float start, float end, float pitch, std::initializer_list<InstrumentCandidate> candidates,
                         float level = 1000.0f)
  {
    // Equal temperament with pitch 69 at 440 Hz, twelve steps to the octave: pitch 57 gives 220
    // Hz, pitch 60 about 261.6 Hz.
    const auto hertz = static_cast<float>(440.0 * std::pow(2.0, (pitch - 69.0) / 12.0));
    auto analysis = BuildHarmonicRecord(RecordCurves(Steady(4, hertz)).Levels(Steady(4, level)));
    return AddAnalysedNote(start, end, pitch, std::move(analysis), candidates);
  }

  // Appends the note to the first array of track 0 and takes over the analysis. The returned index
  // stays usable until the test empties the array with WVSetNumNotes.
  static int32_t AddAnalysedNote(float start, float end, float pitch, std::unique_ptr<HarmonicRecord> analysis,
                                 std::initializer_list<InstrumentCandidate> candidates = {})
  {
    EXPECT_TRUE(WVAddNote(0, 0));
    const int32_t index = Notes().count - 1;
    NoteRecord& note = Notes().notes[index];
    note.start = note.firstStart = start;
    note.end = note.firstEnd = end;
    note.pitch = pitch;
    // All slots are blanked first, then the given candidates are copied over the front. The copy
    // has no bound of its own, so a list must not be longer than kInstrumentCandidateCount.
    std::fill(analysis->candidates, analysis->candidates + kInstrumentCandidateCount, kNone);
    std::copy(candidates.begin(), candidates.end(), analysis->candidates);
    note.analysis = std::move(analysis);
    note.analysisCount = 1;
    return index;
  }

  // Gives the instruments in the order the track stores them; tests that don't care about the
  // order sort the result.
  static std::vector<uint16_t> TrackList()
  {
    const TrackRecord& track = *TrackAt(0);
    std::vector<uint16_t> list;
    for (uint16_t i = 0; i < track.instrumentCount; ++i) list.push_back(track.instruments[i].instrument);
    return list;
  }

  static std::vector<uint16_t> FirstInstruments(int32_t note, int32_t count)
  {
    std::vector<uint16_t> instruments;
    for (int32_t c = 0; c < count; ++c) instruments.push_back(Candidates(note)[c].instrument);
    return instruments;
  }

  void InstallRecordingHooks() const
  {
    document::InteractionHooks& interaction = document::interactionHooks();
    interaction.BeginBusy = [] { Events().push_back("begin busy"); };
    // Records the engine state at the moment of the call, so the event text also proves that the
    // state was set before the busy display ended.
    interaction.EndBusy = [] { Events().push_back("end busy, state " + std::to_string(EngineState.load())); };
    interaction.ProgressEnd = [] { Events().push_back("progress end"); };
    document::viewHooks().ClearNoteImageCache = [](int32_t key) { Events().push_back("clear images " + std::to_string(key)); };
    notes::theoryHooks().ChordSlotsNotesChanged = [] { Events().push_back("notes changed"); };
  }

  uint16_t savedOption_ = 0;
  int32_t savedProcessors_ = 1;
};

// --- Scoring on workers -----------------------------------------------------------

TEST(TimbreWorkRanges, WorkersShareTheNotesInConsecutiveRanges)
{
  // The expected plans fit one worker for each full 16 notes and at least one: 15 notes give one
  // range, 40 give two. With a single processor, 100 notes are held to two. Range borders are i *
  // notes / workers rounded down, so 50 notes on three workers split at 16 and 33.
  const struct {
    int32_t notes;
    int32_t processors;
    std::vector<std::pair<int32_t, int32_t>> ranges;
  } cases[] = {
      {0, 8, {}},
      {15, 8, {{0, 15}}},
      {40, 8, {{0, 20}, {20, 40}}},
      {100, 1, {{0, 50}, {50, 100}}},
      {50, 2, {{0, 16}, {16, 33}, {33, 50}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<int32_t, int32_t>> ranges;
    for (const TimbreWorkRange& range : PlanTimbreWorkRanges(c.notes, c.processors)) {
      // Checked before the range is appended, when the size of the list still equals the index of
      // this range.
      EXPECT_EQ(range.slot, static_cast<int32_t>(ranges.size()));
      ranges.emplace_back(range.firstNote, range.endNote);
    }
    EXPECT_EQ(ranges, c.ranges) << c.notes << " notes, " << c.processors << " processors";
  }
  // Never more than 16 workers, and together they cover every note.
  const std::vector<TimbreWorkRange> many = PlanTimbreWorkRanges(100000, 64);
  ASSERT_EQ(many.size(), 16u);
  EXPECT_EQ(many.front().firstNote, 0);
  EXPECT_EQ(many.back().endNote, 100000);
  // With the first range starting at 0 and the last ending at 100000, touching neighbours prove
  // that no note is skipped or scored twice.
  for (size_t i = 1; i < many.size(); ++i) EXPECT_EQ(many[i].firstNote, many[i - 1].endNote);
}

TEST_F(InstrumentMatchingTest, WorkersScoreEveryNoteAsOneTaskWould)
{
  TeachTwoShapes();
  // 256 notes, enough for 16 workers; two shapes around 440 Hz, some
  // percussion and one note without analysis.
  for (int32_t n = 0; n < 256; ++n) {
    const auto frames = Frames(0.1);
    // Runs from 430 to 450 Hz in steps of 1 Hz, so the notes differ and a result written to the
    // wrong note is likely to show.
    const float hertz = 430.0f + static_cast<float>(n % 21);
    const auto start = static_cast<float>(n) * 0.1f;
    if (n == 100) {
      EXPECT_TRUE(WVAddNote(0, 0));
      continue;
    }
    // Notes 0, 17, 34 and so on are percussion; of the others, even ones get the falling shape and
    // odd ones the steep shape.
    std::unique_ptr<HarmonicRecord> analysis =
        n % 17 == 0 ? BuildHarmonicRecord(RecordCurves(Steady(frames, 4000.0f)).Percussion())
                    : Note(Steady(frames, hertz), Steady(frames, 2500.0f), n % 2 == 0 ? Falling : Steep);
    AddAnalysedNote(start, start + 0.1f, 69.0f, std::move(analysis));
  }
  // The reference: each note is scored directly on this thread, without workers. The entry of the
  // note without analysis stays empty, and the loops below skip it.
  std::vector<std::vector<InstrumentCandidate>> expected(256);
  for (int32_t n = 0; n < 256; ++n) {
    if (!Notes().notes[n].analysis) continue;
    ComputeNoteTimbre(Analysis(n), -1);
    expected[n].assign(Candidates(n), Candidates(n) + kInstrumentCandidateCount);
  }
  // Makes sure that the reference holds three different answers; if all notes scored alike,
  // mixed-up results would pass unseen.
  EXPECT_EQ(Candidates(2)[0].instrument, kFlute);
  EXPECT_EQ(Candidates(1)[0].instrument, kTrumpet);
  EXPECT_EQ(Candidates(0)[0].instrument, kInstrumentPercussion);
  ASSERT_EQ(PlanTimbreWorkRanges(256, 16).size(), 16u);

  for (const int32_t processors : {1, 4, 16}) {
    PhysicalProcessorCount = processors;
    for (int32_t n = 0; n < 256; ++n) {
      // Overwrites the results of the previous pass with values no scoring gave. Otherwise a note
      // that the workers missed would still hold the right candidates and the test would pass.
      if (Notes().notes[n].analysis) std::fill(Candidates(n), Candidates(n) + kInstrumentCandidateCount, InstrumentCandidate{7, 9, 0.3f});
    }
    ScoreTrackNotes();
    for (int32_t n = 0; n < 256; ++n) {
      if (!Notes().notes[n].analysis) continue;
      for (int32_t c = 0; c < kInstrumentCandidateCount; ++c) {
        const InstrumentCandidate& got = Candidates(n)[c];
        // The comparisons are exact, also for the float score: the split into workers must not
        // change a note's arithmetic. ASSERT stops at the first difference instead of reporting
        // thousands.
        ASSERT_EQ(got.instrument, expected[n][c].instrument) << processors << " processors, note " << n << ", " << c;
        ASSERT_EQ(got.level, expected[n][c].level) << processors << " processors, note " << n << ", " << c;
        ASSERT_EQ(got.score, expected[n][c].score) << processors << " processors, note " << n << ", " << c;
      }
    }
  }
}

TEST_F(InstrumentMatchingTest, MutedInstrumentsNotesAreClearedButNotScored)
{
  TeachTwoShapes();
  const auto frames = Frames(0.2);
  // The note starts with a flute candidate, so the empty list after the first scoring shows that
  // the muted note was cleared and not just passed over.
  const int32_t note = AddAnalysedNote(0.0f, 0.2f, 69.0f, Note(Steady(frames, 440.0f), Steady(frames, 2500.0f), Falling),
                                       {{kFlute, 5, 0.9f}});
  MuteTrackInstrument(0, false);  // a cleared note counts as instrument 0
  ScoreTrackNotes();
  EXPECT_EQ(Candidates(note)[0].instrument, kNoInstrument);
  // The same call on the same note now finds the flute, which proves that muting alone held the
  // scoring back.
  UnmuteTrackInstrument(0, false);
  ScoreTrackNotes();
  EXPECT_EQ(Candidates(note)[0].instrument, kFlute);
}

// --- Twin merge ----------------------------------------------------------------------

TEST_F(InstrumentMatchingTest, TwinMergeKeepsTheTwinWithTheLargerTrackTotal)
{
  // The notes are equally long and loud, so the scores decide. In the first case the voice has 0.6
  // against 0.5 for the female voice; in the second the other note lifts the female voice to 0.5 +
  // 0.9 = 1.4.
  const struct {
    const char* what;
    std::initializer_list<InstrumentCandidate> elsewhere;  // another note's candidates
    std::vector<uint16_t> first3;
  } cases[] = {
      {"the voice leads the track", {{kPiano, 3, 0.9f}}, {kVoice, kPiano, kNoInstrument}},
      {"the female voice leads the track", {{kFemaleVoice, 3, 0.9f}}, {kFemaleVoice, kPiano, kNoInstrument}},
  };
  for (const auto& c : cases) {
    WVSetNumNotes(0, 0, 0);
    const int32_t note = AddNote(0, 1, 69, {{kVoice, 3, 0.6f}, {kFemaleVoice, 3, 0.5f}, {kPiano, 2, 0.4f}});
    AddNote(2, 3, 69, c.elsewhere);
    // Guitar and electric guitar are twins too and would be merged on an ordinary note; the
    // percussion flag set below must prevent that.
    const int32_t drums = AddNote(0, 1, 69, {{kGuitar, 5, 1.0f}, {kElectricGuitar, 5, 0.9f}});
    Analysis(drums).flags |= kHarmonicPercussion;
    MergeTwinCandidates();
    EXPECT_EQ(FirstInstruments(note, 3), c.first3) << c.what;
    // The surviving twin takes the better score of the pair: the female voice ends with 0.6
    // although its own score was 0.5. The piano then moves up into the second slot.
    EXPECT_FLOAT_EQ(Candidates(note)[0].score, 0.6f) << c.what;
    EXPECT_FLOAT_EQ(Candidates(note)[1].score, 0.4f) << c.what;
    EXPECT_EQ(FirstInstruments(drums, 2), (std::vector<uint16_t>{kGuitar, kElectricGuitar})) << "percussion untouched";
  }
}

// --- Pruning ----------------------------------------------------------------------------

TEST_F(InstrumentMatchingTest, PruningKeepsTheLoudestPitchedInstrumentsAndTheUnpitched)
{
  // A catalogue instrument, which has no model row.
  const uint16_t noRow = FindOrAddCatalogueInstrument(u"Theremin", RGBColor{}, 0, 0);
  ASSERT_GE(noRow, kBuiltInInstrumentModels);
  // Thirteen pitched instruments of nearly equal levels, the louder the
  // later they come here; quiet drums and a loud row-less instrument.
  const uint16_t pitched[] = {14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 1};
  for (size_t i = 0; i < std::size(pitched); ++i) {
    AddNote(0, 1, 60, {{pitched[i], 3, 0.8f}}, 1000.0f + 10.0f * static_cast<float>(i));
  }
  // Drums at level 50 must stay although their share is tiny, while the row-less instrument must
  // go although it is the loudest of all.
  AddNote(0, 1, 60, {{kInstrumentDrums, 5, 1.0f}}, 50.0f);
  AddNote(0, 1, 60, {{noRow, 3, 0.8f}}, 2000.0f);

  const struct {
    uint16_t option;
    std::vector<uint16_t> kept;
  } cases[] = {
      {1, {0, 1, kInstrumentDrums, kInstrumentPercussion}},
      {8, {0, 1, kInstrumentDrums, kInstrumentPercussion}},
      {12, {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 1, kInstrumentDrums, kInstrumentPercussion}},
  };
  for (const auto& c : cases) {
    // Pruning shortens the list, so each option starts from a full one. The row-less instrument is
    // added by hand, since its removal would otherwise prove nothing.
    WVClearTrackInstruments(*TrackAt(0));
    AddBuiltinInstrumentsToTrack(0);
    ASSERT_TRUE(AddTrackInstrument(noRow, false, 0, -1));
    PruneTrackInstruments(c.option);
    std::vector<uint16_t> kept = TrackList();
    std::vector<uint16_t> wanted = c.kept;
    std::sort(kept.begin(), kept.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(kept, wanted) << "option " << c.option;
  }
}

TEST_F(InstrumentMatchingTest, PruningRemovesAShareBelowFivePercent)
{
  AddNote(0, 1, 60, {{kPiano, 3, 0.8f}}, 10000.0f);
  AddNote(0, 1, 60, {{kGuitar, 3, 0.8f}}, 600.0f);  // 5.7 % of the total
  AddNote(0, 1, 60, {{kVoice, 3, 0.8f}}, 400.0f);   // 3.6 %
  // Twelve leaves room for all three pitched instruments, so what disappears does so because of
  // its share. The guitar stays above five percent whether the voice is counted in the total (600
  // of 11000) or not (600 of 10600).
  PruneTrackInstruments(12);
  EXPECT_EQ(TrackList(), (std::vector<uint16_t>{0, kPiano, kGuitar, kInstrumentDrums, kInstrumentPercussion}));
}

// --- Neighbour revision ------------------------------------------------------------------

TEST_F(InstrumentMatchingTest, AClearNoteIsLeftAloneByBothNeighbourSteps)
{
  // The lead of 0.95 over 0.7 makes the note clear. The piano is its second candidate, so the
  // piano neighbours would have something to promote if the note were revised.
  const int32_t note = AddNote(1.0f, 1.5f, 60, {{kFlute, 3, 0.95f}, {kPiano, 3, 0.7f}});
  for (const float start : {0.5f, 1.5f, 2.0f}) AddNote(start, start + 0.5f, 61, {{kPiano, 3, 0.95f}});
  ASSERT_TRUE(AreCandidatesClear(Candidates(note)));
  for (const int32_t mode : {0, 1}) {
    ReviseCandidatesByNeighbours(mode);
    EXPECT_EQ(FirstInstruments(note, 2), (std::vector<uint16_t>{kFlute, kPiano})) << "mode " << mode;
    EXPECT_FLOAT_EQ(Candidates(note)[0].score, 0.95f);
  }
}

TEST_F(InstrumentMatchingTest, AnUncertainNoteFollowsItsNeighbours)
{
  // The note lasts from 1.0 to 1.5 s at pitch 60.2. Neighbours at 62 are 1.8 steps away and vote,
  // those at 65 are 4.8 away and don't; neighbours starting at 2.6 s come 1.1 s after its end,
  // which is too late.
  const struct {
    const char* what;
    uint16_t neighbours;    // the neighbours' instrument
    float neighbourStart;   // of the first of three neighbours, 0.5 s apart
    // Used as the step from one neighbour's start to the next; each neighbour lasts 0.5 s whatever
    // it says. With 0 all three start together at 1.0 s, on top of the note.
    float neighbourLength;
    float pitch;            // of the neighbours
    uint16_t first;         // the note's first instrument afterwards
  } cases[] = {
      {"clear piano neighbours", kPiano, 0.5f, 0.5f, 62.0f, kPiano},
      {"piano neighbours too far in pitch", kPiano, 0.5f, 0.5f, 65.0f, kFlute},
      {"piano neighbours too far in time", kPiano, 2.6f, 0.5f, 62.0f, kFlute},
      // The trumpet plays one note at a time: notes it plays with this one
      // do not vote for it, notes before and after do.
      {"overlapping trumpet neighbours", kTrumpet, 1.0f, 0.0f, 61.0f, kFlute},
      {"sequential trumpet neighbours", kTrumpet, 0.5f, 0.5f, 61.0f, kTrumpet},
  };
  for (const auto& c : cases) {
    // The notes are built anew for each mode, because a revision rewrites the candidates and mode
    // 1 would otherwise start from the result of mode 0.
    for (const int32_t mode : {0, 1}) {
      WVSetNumNotes(0, 0, 0);
      const int32_t note = AddNote(1.0f, 1.5f, 60.2f, {{kFlute, 3, 0.5f}, {c.neighbours, 3, 0.45f}});
      for (int32_t i = 0; i < 3; ++i) {
        const float start = c.neighbourStart + static_cast<float>(i) * c.neighbourLength;
        AddNote(start, start + 0.5f, c.pitch, {{c.neighbours, 3, 0.95f}});
      }
      ReviseCandidatesByNeighbours(mode);
      EXPECT_EQ(Candidates(note)[0].instrument, c.first) << c.what << ", mode " << mode;
    }
  }
}

TEST_F(InstrumentMatchingTest, ModeZeroVotesWithEveryClearCandidateModeOneWithTheFirst)
{
  // The neighbours' second candidate is within 0.15 of their first and
  // above 0.9: only mode 0 counts it.
  for (const int32_t mode : {0, 1}) {
    WVSetNumNotes(0, 0, 0);
    // The piano starts ahead of the guitar, 0.45 to 0.4. When both get votes it comes first; when
    // only the guitar does, the guitar must climb from the last place.
    const int32_t note = AddNote(1.0f, 1.5f, 60, {{kFlute, 3, 0.5f}, {kPiano, 3, 0.45f}, {kGuitar, 3, 0.4f}});
    for (const float start : {0.5f, 1.5f}) AddNote(start, start + 0.5f, 60, {{kGuitar, 3, 0.99f}, {kPiano, 3, 0.95f}});
    ReviseCandidatesByNeighbours(mode);
    EXPECT_EQ(Candidates(note)[0].instrument, mode == 0 ? kPiano : kGuitar) << "mode " << mode;
  }
}

TEST_F(InstrumentMatchingTest, NeighbourStepsSurviveOddNotes)
{
  // A row-less neighbour instrument, a neighbour without a pan array and a
  // note of no length among neighbours of no length.
  const int32_t rowless = AddNote(1.0f, 1.5f, 60, {{kFlute, 3, 0.5f}, {kNoRow, 3, 0.45f}});
  for (const float start : {0.5f, 1.5f}) AddNote(start, start + 0.5f, 60, {{kNoRow, 3, 0.99f}});
  const int32_t panless = AddNote(0.5f, 1.0f, 60, {{kPiano, 3, 0.95f}});
  Analysis(panless).pan.clear();
  const int32_t instant = AddNote(10.0f, 10.0f, 60, {{kGuitar, 3, 0.5f}, {kPiano, 3, 0.45f}});
  AddNote(10.0f, 10.0f, 60, {{kPiano, 3, 0.99f}});
  // All three steps run in turn over the same notes, and the checks come after the last, so none
  // of them may stumble over or change these notes.
  for (const int32_t mode : {0, 1}) ReviseCandidatesByNeighbours(mode);
  RunMajorityCheck();

  EXPECT_EQ(Candidates(rowless)[0].instrument, kFlute) << "a row-less instrument gets no vote";
  EXPECT_EQ(FirstInstruments(instant, 2), (std::vector<uint16_t>{kGuitar, kPiano}));
  // Zero divided by the zero length would give NaN, which equals nothing and fails this
  // comparison.
  EXPECT_FLOAT_EQ(Candidates(instant)[0].score, 0.5f) << "a note of no length keeps its scores";
}

// --- Majority check ------------------------------------------------------------------------

TEST_F(InstrumentMatchingTest, MajorityCheckSwapsInTheInstrumentOfTheNearbyNotes)
{
  // The note itself lasts 0.5 s. Three piano neighbours make 1.5 s, three times as much, and win;
  // two make 1.0 s and don't. In the third case nine pianos also hold three times the 1.5 s of its
  // own instrument, so it is the count of three notes that blocks the swap.
  const struct {
    const char* what;
    uint16_t first;
    int32_t pianoNeighbours;  // each 0.5 s
    int32_t ownNeighbours;    // neighbours of the note's own instrument
    bool swapped;
  } cases[] = {
      {"piano held three times as long", kFlute, 3, 0, true},
      {"piano held only twice as long", kFlute, 2, 0, false},
      {"three notes share its instrument", kFlute, 9, 2, false},
      {"its first instrument is 0", 0, 3, 0, false},
  };
  for (const auto& c : cases) {
    WVSetNumNotes(0, 0, 0);
    const int32_t note = AddNote(3.0f, 3.5f, 60, {{c.first, 3, 0.6f}, {kGuitar, 3, 0.55f}, {kPiano, 3, 0.5f}});
    float start = 2.0f;
    for (int32_t i = 0; i < c.pianoNeighbours; ++i, start += 0.25f) AddNote(start, start + 0.5f, 62, {{kPiano, 3, 0.9f}});
    for (int32_t i = 0; i < c.ownNeighbours; ++i) AddNote(3.2f, 3.7f, 58, {{c.first, 3, 0.9f}});
    // If this note did count, the case with two piano neighbours would reach 1.5 s and swap, so
    // that case also tests the pitch limit.
    AddNote(3.0f, 3.5f, 70, {{kPiano, 3, 0.9f}});  // too high to count
    RunMajorityCheck();
    // A swap exchanges two places and shifts nothing: piano and the first instrument trade slots,
    // and the guitar stays in the middle.
    const std::vector<uint16_t> expected =
        c.swapped ? std::vector<uint16_t>{kPiano, kGuitar, c.first} : std::vector<uint16_t>{c.first, kGuitar, kPiano};
    EXPECT_EQ(FirstInstruments(note, 3), expected) << c.what;
  }
}

// --- The whole match -------------------------------------------------------------------------

TEST_F(InstrumentMatchingTest, AWholeMatchFindsThePlayedInstrumentsAndPrunesTheRest)
{
  TeachTwoShapes();
  const auto frames = Frames(0.3);
  for (int32_t n = 0; n < 20; ++n) {
    const float start = static_cast<float>(n) * 0.3f;
    AddAnalysedNote(start, start + 0.3f, 69.0f,
                    Note(Steady(frames, 440.0f), Steady(frames, 2500.0f), n < 10 ? Falling : Steep));
  }
  // Matching adds the built-in instruments itself; scoring looks only at
  // the instruments the track lists.
  WVClearTrackInstruments(*TrackAt(0));
  AddTrackInstrument(0, false, 0, -1);
  // An option that keeps several pitched instruments; with 1 or 8, as the pruning test shows, only
  // one of flute and trumpet would be left.
  MaxNotesRipOption = 12;
  PhysicalProcessorCount = 2;
  InstallRecordingHooks();
  MatchTrackInstruments(true, true);

  for (int32_t n = 0; n < 20; ++n) EXPECT_EQ(Candidates(n)[0].instrument, n < 10 ? kFlute : kTrumpet) << n;
  std::vector<uint16_t> list = TrackList();
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (std::vector<uint16_t>{0, kFlute, kTrumpet, kInstrumentDrums, kInstrumentPercussion}));
  // The order matters: the busy state and the progress end first, and only then are the images
  // dropped and the change of notes announced.
  EXPECT_EQ(Events(), (std::vector<std::string>{"begin busy", "end busy, state 8", "progress end", "clear images -1",
                                                "notes changed"}));
  EXPECT_EQ(EngineProgressPercent.load(), 70);

  // Without the neighbour steps the match stops after scoring.
  Events().clear();
  // Without those steps no candidates are revised or pruned afterwards, and neither the image
  // cache nor the notes hook is called.
  MatchTrackInstruments(false, false);
  EXPECT_EQ(Events(), (std::vector<std::string>{"begin busy", "end busy, state 8", "progress end"}));
  EXPECT_EQ(EngineProgressPercent.load(), 30);
}

}  // namespace
