// The time-range edits of the current Rip and the note clipboard: deleting
// and inserting time, copying and pasting notes and time ranges, the
// refusals, the track slot reset and the hooks that other layers call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <functional>
#include <ostream>
#include <set>
#include <vector>

#include "audio/bounce.h"
#include "audio/current_wave_format.h"
#include "audio/editing_hooks.h"
#include "audio/engine_activity.h"
#include "audio/wave_riff_reader.h"
#include "document/editing_hooks.h"
#include "document/note_list.h"
#include "document/note_selection.h"
#include "document/sine_table.h"
#include "document/track_files.h"
#include "document/track_timing.h"
#include "editing/install_editing_hooks.h"
#include "editing/note_clipboard.h"
#include "editing/time_range_edits.h"
#include "editing/track_audio_reset.h"
#include "notes/instrument_catalogue.h"
#include "platform/file_ops.h"
#include "platform/folders.h"
#include "notes/editing_hooks.h"
#include "time_range_fixture.h"

namespace {

// Track 0 is a Rip of 10 s (1000 frames of 0.01 s) with bars every second.
class ClipboardTest : public TimeRangeTest {
 protected:
  void SetUp() override
  {
    TimeRangeTest::SetUp();
    // The clipboard is global and keeps its notes, kind and source between tests, so it is emptied
    // here and in TearDown.
    NoteClipboard() = {};
    TrackAt(0)->frameCount = 1000;
    // The bars end at 1, 2, ... 10 s, so the last one ends with the Rip's 1000 frames.
    SetRegularBars(0, 10, 1.0f);
  }

  void TearDown() override
  {
    NoteClipboard() = {};
    TimeRangeTest::TearDown();
  }

  static std::vector<float> Starts()
  {
    std::vector<float> starts;
    for (const NoteSpan& span : Spans(0)) starts.push_back(span.first);
    return starts;
  }

  static void CopyTimeRange(float start, float length)
  {
    // The kind is set before the copy. Tests that want the copied notes pasted without opening a
    // gap change it to kClipboardNotes afterwards.
    NoteClipboard().kind = kClipboardTimeRange;
    ASSERT_TRUE(CopyRangeToClipboard(true, start, length));
  }
};

// One deletion with its set-up and checks. Both are callables so that they run inside the test
// body, when the fixture's track exists, and not while the table of cases is built.
struct DeleteCase {
  const char* name;
  std::function<void()> arrange;
  float start;
  float length;
  std::function<void()> check;
};

// GoogleTest finds this overload by argument type and prints the case name for a failing
// parameter, in place of the raw bytes of the struct.
void PrintTo(const DeleteCase& deleteCase, std::ostream* out) { *out << deleteCase.name; }

class DeleteRangeTest : public ClipboardTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteRangeTest, DeletesAndClosesTheGap)
{
  GetParam().arrange();
  ASSERT_TRUE(DeleteNotesInRange(false, GetParam().start, GetParam().length));
  GetParam().check();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteRangeTest,
    ::testing::Values(
        DeleteCase{"WholeRipKeepsOneFrame", [] { TimeRangeTest::AddNote(0, 1.0f, 2.0f); }, 0.0f, 10.0f,
                   [] {
                     // All 1000 frames lie in the range, yet one stays, so the Rip never ends up
                     // with a length of zero. The notes and bars have no such remainder.
                     EXPECT_EQ(TrackAt(0)->frameCount, 1);
                     EXPECT_TRUE(TimeRangeTest::Spans(0).empty());
                     EXPECT_TRUE(TimeRangeTest::BarEnds(0).empty());
                   }},
        DeleteCase{"NotesOneAndTwoFramesOutside",
                   [] {
                     // With frames of 0.01 s and a range from 2 to 3 s, a note reaching one frame
                     // beyond either side still counts as inside and is deleted whole.
                     TimeRangeTest::AddNote(0, 1.99f, 3.01f);  // one frame either side: inside
                     TimeRangeTest::AddNote(0, 1.98f, 2.5f);   // two frames before, ends inside
                     TimeRangeTest::AddNote(0, 4.0f, 5.0f);    // after the range
                   },
                   2.0f, 1.0f,
                   [] {
                     // The note from 1.98 s starts too early to count as inside, so it is cut off
                     // at 2 s. The note from 4 to 5 s moves back by the deleted second, and 100 of
                     // the 1000 frames go.
                     ExpectSpans(TimeRangeTest::Spans(0), {{1.98f, 2.0f}, {3.0f, 4.0f}});
                     EXPECT_EQ(TrackAt(0)->frameCount, 900);
                   }},
        DeleteCase{"BarLinesAtAndAfterTheRangeEnd",
                   [] { TimeRangeTest::SetBars(0, 0.0f, {1.0f, 2.0f, 3.00005f, 3.001f, 5.0f}); }, 1.0f, 2.0f,
                   [] {
                     // The range runs from 1 to 3 s. The lines at 3.001 and 5 s lie after it and
                     // move back 2 s, to 1.001 and 3 s. Five lines become three, and the two
                     // recorded calls match the two that went.
                     ExpectTimes(TimeRangeTest::BarEnds(0), {1.0f, 1.001f, 3.0f});
                     EXPECT_EQ(timeRangeCalls().shifted, (std::vector<BarObjectCall>{{1, -1, 0}, {1, -1, 0}}));
                   }},
        // A range from -0.5 s deletes [0, 0.5]: no time becomes negative.
        DeleteCase{"RangeBeforeTheStart",
                   [] {
                     TimeRangeTest::AddNote(0, 0.2f, 0.3f);
                     TimeRangeTest::AddNote(0, 2.0f, 3.0f);
                   },
                   -0.5f, 1.0f,
                   [] {
                     // Half a second is deleted, not the full length of 1 s: the later note moves
                     // from 2 to 1.5 s and 50 frames go.
                     ExpectSpans(TimeRangeTest::Spans(0), {{1.5f, 2.5f}});
                     EXPECT_EQ(TrackAt(0)->frameCount, 950);
                   }},
        // A range past the Rip's end removes only the frames the Rip has.
        DeleteCase{"RangePastTheEnd", [] { TimeRangeTest::AddNote(0, 1.0f, 2.0f); }, 8.0f, 5.0f,
                   [] {
                     // The range asks for 8 to 13 s but the Rip ends at 10 s, so 200 frames go and
                     // not 500.
                     EXPECT_EQ(TrackAt(0)->frameCount, 800);
                     ExpectSpans(TimeRangeTest::Spans(0), {{1.0f, 2.0f}});
                   }}));

TEST_F(ClipboardTest, RangesThatEndBeforeTheirStartOrBeforeZeroAreRefused)
{
  int32_t first = 0;
  int32_t count = 0;
  // A negative length puts the end before the start. The next call ends at -1 s, before the Rip
  // begins, and is refused as well.
  EXPECT_FALSE(TimeRangeToFrames(2.0f, -1.0f, first, count));
  EXPECT_FALSE(TimeRangeToFrames(-2.0f, 1.0f, first, count));
  // The part before zero is cut off: the range from -0.5 to 0.5 s becomes frames 0 to 49, a count
  // of 50.
  ASSERT_TRUE(TimeRangeToFrames(-0.5f, 1.0f, first, count));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(count, 50);
  // A length of zero is a valid range with no frames, not a refusal.
  ASSERT_TRUE(TimeRangeToFrames(3.0f, 0.0f, first, count));
  EXPECT_EQ(count, 0);
  AddNote(0, 1.0f, 2.0f);
  EXPECT_FALSE(DeleteNotesInRange(false, 3.0f, -1.0f));
  EXPECT_EQ(TrackAt(0)->frameCount, 1000);
}

TEST_F(ClipboardTest, TimeRangePasteOpensAGapAndSelectsIt)
{
  AddToneNote(0, 1.0f, 1.5f);
  AddToneNote(0, 4.0f, 4.5f);
  CopyTimeRange(1.0f, 1.0f);
  ASSERT_TRUE(PasteFromClipboard(false, 3.0f, 0.0f, 0.0f));
  // The copied second holds the note from 1 to 1.5 s, which lands at 3 s. The note at 4 s lies
  // after the paste point and moves by the full length of the range, to 5 s, not just by the
  // length of the pasted note.
  ExpectSpans(Spans(0), {{1.0f, 1.5f}, {3.0f, 3.5f}, {5.0f, 5.5f}});
  // Lines at or after the paste point move by 1 s, so the bar that ended at 3 s now ends at 4 s.
  // No bar is added; the Rip still has ten.
  ExpectTimes(BarEnds(0), {1.0f, 2.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 11.0f});
  EXPECT_EQ(TrackAt(0)->frameCount, 1100);  // the Rip takes the range's frames
  EXPECT_FLOAT_EQ(NoteSelection().start, 3.0f);
  EXPECT_FLOAT_EQ(NoteSelection().end, 4.0f);
  EXPECT_EQ(selectionModes().timeRange, 1);
}

// The samples of a bounced 16-bit mono wave file.
std::vector<int16_t> BouncedSamples(const Text16* path)
{
  WaveRiffReader reader;
  // ASSERT macros need a void function, so a wrong format is reported with ADD_FAILURE and an
  // empty result; the caller's size check then stops the test.
  if (OpenWaveRiff(&reader, path, 0) != 0 || reader.format.channels != 1 || reader.format.bitsPerSample != 16) {
    ADD_FAILURE() << "no 16-bit mono bounce";
    return {};
  }
  const uint32_t offset = reader.dataOffset;
  const uint32_t size = reader.dataSize;
  CloseWaveRiff(&reader);
  std::ifstream in(Text16ToUtf8(path), std::ios::binary);
  in.seekg(offset);
  // Each 16-bit mono sample takes two bytes, so the sample count is half the size of the data
  // chunk.
  std::vector<int16_t> samples(size / 2);
  in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
  return samples;
}

// A time range pasted in the middle takes its own frames: the notes after
// it, moved later, stay inside the Rip, and a bounce of the whole Rip
// reaches its last note.
TEST_F(ClipboardTest, ATimeRangePastedInTheMiddleLengthensTheRipAndItsBounce)
{
  constexpr int32_t kRate = 8000;
  AddToneNote(0, 1.5f, 2.0f);
  AddToneNote(0, 9.0f, 9.6f);
  CopyTimeRange(1.0f, 4.0f);
  ASSERT_TRUE(PasteFromClipboard(false, 2.0f, 0.0f, 0.0f));
  // The copied range from 1 to 5 s holds its note 0.5 s after the start, which puts the copy at
  // 2.5 s. The last note moves 4 s, from 9 to 13 s, past the Rip's old end at 10 s, so the 400
  // added frames are needed to contain it.
  ExpectSpans(Spans(0), {{1.5f, 2.0f}, {2.5f, 3.0f}, {13.0f, 13.6f}});
  EXPECT_EQ(TrackAt(0)->frameCount, 1400);

  // The paste leaves its time range selected; this clears it so that the bounce is not made with
  // that selection in place.
  ClearSelection(true);
  BuildSineTable();
  Text16 path[kPathCapacity];
  SharedFolderPath(path, u"whole.wav");
  const bool bounced = BounceTrack(path, kRate, 1, 16, 0);
  // Freed before the assertion, because a failed ASSERT returns at once and would leave the table
  // allocated.
  FreeSineTable();
  ASSERT_TRUE(bounced);
  const std::vector<int16_t> samples = BouncedSamples(path);
  // 13.6 s at 8000 Hz are 108800 samples. This also guards the iterators below, which would run
  // past the end of a shorter bounce.
  ASSERT_GE(samples.size(), static_cast<size_t>(13.6f * kRate));
  // The window from 13.1 to 13.5 s lies inside the last note and keeps clear of its edges.
  // Comparing magnitudes lets a negative peak count as well.
  const auto loudest = std::max_element(samples.begin() + static_cast<std::ptrdiff_t>(13.1f * kRate),
                                        samples.begin() + static_cast<std::ptrdiff_t>(13.5f * kRate),
                                        [](int16_t a, int16_t b) { return std::abs(a) < std::abs(b); });
  EXPECT_GT(std::abs(*loudest), 100) << "the last note sounds in the bounce";
}

TEST_F(ClipboardTest, NotePasteGoesAfterANoteStartingThereAndSelectsThePastedNotes)
{
  AddToneNote(0, 1.0f, 1.2f);
  AddToneNote(0, 3.0f, 3.5f);
  // Selects note 0 by hand. The copy is made with false as its first argument, and the paste that
  // follows brings in this one note.
  NoteSelection().items.assign(1, 0);
  NoteSelection().count = 1;
  NoteSelection().start = 1.0f;
  NoteSelection().end = 1.5f;
  NoteClipboard().kind = kClipboardNotes;
  ASSERT_TRUE(CopyRangeToClipboard(false, 1.0f, 0.5f));
  ASSERT_TRUE(PasteFromClipboard(false, 3.0f, 0.0f, 0.0f));
  const NoteArray& notes = TrackAt(0)->noteArrays[0];
  ASSERT_EQ(notes.count, 3);
  EXPECT_FLOAT_EQ(notes.notes[1].end, 3.5f);  // the note that started at 3 s stays first
  // The pasted note keeps its length of 0.2 s and ends at 3.2 s. It sorts behind the note with the
  // same start, so its index is 2, the one the selection must hold.
  EXPECT_FLOAT_EQ(notes.notes[2].end, 3.2f);
  EXPECT_EQ(Items(NoteSelection()), (std::vector<uint32_t>{2}));
  ExpectTimes(BarEnds(0), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});  // notes only: no gap
}

TEST_F(ClipboardTest, InsertTimeThroughThePasteLeavesTheClipboardAsItWas)
{
  AddToneNote(0, 1.0f, 1.5f);
  AddToneNote(0, 4.0f, 4.5f);
  NoteClipboard().kind = kClipboardNotes;
  // Puts one note on the clipboard before the insertion. InsertTime goes through the paste, so
  // without a restore the kind and the notes checked below would be lost.
  ASSERT_TRUE(CopyRangeToClipboard(true, 0.0f, 2.0f));
  EXPECT_EQ(InsertTime(true, 2.0f, 1.0f), 1);
  ExpectSpans(Spans(0), {{1.0f, 1.5f}, {5.0f, 5.5f}});
  EXPECT_EQ(TrackAt(0)->frameCount, 1100);
  EXPECT_EQ(NoteClipboard().kind, kClipboardNotes);
  EXPECT_EQ(NoteClipboard().notes.size(), 1u);
  // 0.004 s is 0.4 of a frame and rounds to none. The call still returns 1, so that value does not
  // prove that the Rip grew.
  EXPECT_EQ(InsertTime(true, 2.0f, 0.004f), 1);  // under half a frame: nothing
  EXPECT_EQ(TrackAt(0)->frameCount, 1100);
  // The 0 does not mean that nothing happened: the Rip grows from 1100 to 1200 frames. A busy
  // engine also gives 0, so a caller has to look at the frame count to tell the two apart.
  EXPECT_EQ(InsertTime(false, 2.0f, 1.0f), 0);  // appended at the end
  EXPECT_EQ(TrackAt(0)->frameCount, 1200);
}

TEST_F(ClipboardTest, PasteFromAClosedSourceRipTakesInstrumentsFromTheCatalogue)
{
  const uint16_t instrument = FindOrAddCatalogueInstrument(u"Kazoo", RGBColor{}, 9, 1);
  ASSERT_NE(instrument, kNoInstrument);
  // The instrument is put on track 1 alone, so finding it on track 0 at the end shows that the
  // paste added it there.
  AddInstrument(1, instrument, 0);
  AddToneNote(1, 0.0f, 0.5f, instrument);
  // The copy reads the current Rip, so track 1 is made current for it and track 0 again before the
  // paste.
  trackStore().current = 1;
  TrackAt(1)->frameCount = 100;
  CopyTimeRange(0.0f, 1.0f);
  NoteClipboard().sourceRipKey = 0x7ffffff0u;  // a Rip that is not loaded
  trackStore().current = 0;
  // The range was copied as time; changing the kind makes the paste insert notes without opening a
  // gap.
  NoteClipboard().kind = kClipboardNotes;
  ASSERT_TRUE(PasteFromClipboard(true, 2.0f, 0.0f, 0.0f));
  ASSERT_EQ(TrackAt(0)->noteArrays[0].count, 1);
  // The source Rip cannot be looked up, so the pasted note has to keep its catalogue number and
  // not an index into the source's own instruments.
  EXPECT_EQ(Note(0, 0).analysis->candidates[0].instrument, instrument);
  EXPECT_NE(FindInstrumentInTrack(instrument, 0), nullptr);
}

TEST_F(ClipboardTest, PastesIntoAFullTrackAreRefusedUnchanged)
{
  NoteClipboard().notes.resize(20);
  NoteClipboard().kind = kClipboardNotes;
  // Leaves room for 10 notes while the clipboard holds 20. The refusal is all or nothing: the
  // count must not rise by the 10 that would fit.
  ASSERT_TRUE(WVSetNumNotes(0, 0, kMaxNotesPerArray - 10));
  EXPECT_FALSE(PasteFromClipboard(true, 1.0f, 0.0f, 0.0f));
  EXPECT_FALSE(InsertNotesFromArray(true, nullptr, false, 1.0f, 1.0f));
  EXPECT_EQ(TrackAt(0)->noteArrays[0].count, kMaxNotesPerArray - 10);
}

TEST_F(ClipboardTest, EveryPastedNoteTakesANewNoteId)
{
  AddToneNote(0, 1.0f, 1.5f);
  CopyTimeRange(0.0f, 2.0f);
  NoteClipboard().kind = kClipboardNotes;
  // Pasting the same clipboard twice is the critical part: ids handed out at copy time would pass
  // for the first paste and repeat in the second.
  ASSERT_TRUE(PasteFromClipboard(true, 3.0f, 0.0f, 0.0f));
  ASSERT_TRUE(PasteFromClipboard(true, 5.0f, 0.0f, 0.0f));
  std::set<uint32_t> ids;
  const NoteArray& notes = TrackAt(0)->noteArrays[0];
  // A set drops duplicates, so three ids from three notes means that all of them differ.
  for (int32_t n = 0; n < notes.count; ++n) ids.insert(notes.notes[n].analysis->noteId);
  EXPECT_EQ(notes.count, 3);
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_NE(NoteClipboard().notes[0].analysis->noteId, 0u);
}

TEST_F(ClipboardTest, CopiesAreClampedToTheRangeAndRelativeToItsStart)
{
  AddToneNote(0, 0.5f, 2.0f);
  AddToneNote(0, 1.2f, 1.505f);
  std::vector<uint32_t> indices;
  NoteArrayCopy array;
  ASSERT_TRUE(CopyNotesInRange(true, &array, false, &indices, nullptr, 1.0f, 0.5f));
  ASSERT_EQ(array.size(), 2u);
  EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1}));
  // The first note covers the whole range from 1 to 1.5 s, so it is cut at both ends and becomes 0
  // to 0.5 s.
  EXPECT_FLOAT_EQ(array[0].start, 0.0f);
  EXPECT_FLOAT_EQ(array[0].end, 0.5f);
  EXPECT_FLOAT_EQ(array[0].unstretchedStart, 0.5f);  // the original pair stays
  EXPECT_NEAR(array[1].start, 0.2f, 1e-6);
  // The second note ends at 1.505 s, half a frame past the range, and is not cut: its end stays
  // 0.505 s after the range start.
  EXPECT_NEAR(array[1].end, 0.505f, 1e-6);  // within a frame of the range end
  // The later note moves down into index 0. One note is left, so dropping index 1 is out of range
  // and refused.
  EXPECT_TRUE(DropTransferNote(0, &array));
  EXPECT_FALSE(DropTransferNote(1, &array));
  EXPECT_NEAR(array[0].start, 0.2f, 1e-6);
}

TEST_F(ClipboardTest, TranspositionMovesTheMeanAndLeavesAnEmptyClipboard)
{
  // With no notes there is no mean pitch to work from, and the call must leave the list empty.
  TransposeClipboardNotes(60);
  EXPECT_TRUE(NoteClipboard().notes.empty());
  NoteClipboard().notes.resize(2);
  NoteClipboard().notes[0].pitch = 57.0f;
  NoteClipboard().notes[1].pitch = 59.0f;
  NoteClipboard().notes[0].frequency = 220.0f;
  TransposeClipboardNotes(60);
  // The mean of 57 and 59 is 58, so reaching 60 takes a shift of 2. Both notes move by it and keep
  // their distance.
  EXPECT_FLOAT_EQ(NoteClipboard().notes[0].pitch, 59.0f);
  EXPECT_FLOAT_EQ(NoteClipboard().notes[1].pitch, 61.0f);
  // The frequency follows the pitch by the equal-tempered ratio: two semitones multiply it by 2 to
  // the power 2/12, from 220 to about 246.9 Hz.
  EXPECT_NEAR(NoteClipboard().notes[0].frequency, 220.0f * std::exp2(2.0f / 12.0f), 1e-3);
}

TEST_F(ClipboardTest, EditsRefuseWhileTheEngineReadsOrRecords)
{
  AddToneNote(0, 1.0f, 1.5f);
  NoteClipboard().kind = kClipboardTimeRange;
  // Set after the note was added, so the edits below are what the flag stops. InsertTime reports
  // its refusal as 0, the others as false.
  WaveLoadActive = 1;
  EXPECT_FALSE(PasteFromClipboard(false, 1.0f, 0.0f, 0.0f));
  EXPECT_EQ(InsertTime(true, 1.0f, 1.0f), 0);
  EXPECT_FALSE(DeleteNotesInRange(false, 0.0f, 2.0f));
  EXPECT_FALSE(CopyRangeToClipboard(true, 0.0f, 2.0f));
  EXPECT_FALSE(ResetTrackAudio(0));
  // Cleared before the checks, so the busy flag does not stay set if one of them fails; the frame
  // and note counts then show that no refused edit had started its work.
  WaveLoadActive = 0;
  EXPECT_EQ(TrackAt(0)->frameCount, 1000);
  EXPECT_EQ(TrackAt(0)->noteArrays[0].count, 1);
}

TEST_F(ClipboardTest, TrackSlotResetGivesTheBuiltInFormat)
{
  ASSERT_TRUE(ResetTrackAudio(1));
  const TrackRecord& track = *TrackAt(1);
  const PcmWaveFormat& shared = *CurrentWaveFormat();
  EXPECT_EQ(shared.sampleRate, 48000u);
  EXPECT_EQ(shared.channels, 1);
  EXPECT_EQ(shared.blockAlign, 2);
  // One channel of 16 bits makes 2 bytes per sample frame, and 48000 of those per second make
  // 96000 bytes.
  EXPECT_EQ(shared.byteRate, 96000u);
  EXPECT_EQ(track.waveFormat.formatTag, 1);
  EXPECT_EQ(track.waveFormat.bitsPerSample, 16);
  EXPECT_EQ(track.waveFormat.byteRate, 96000u);
  // The frame duration has to be worked out again from the new sample rate; with the old value,
  // times and frames on this track would no longer agree.
  EXPECT_NEAR(track.secondsPerFrame, track.frameLength / 48000.0, 1e-7);  // timed for 48000 Hz
  // The current format is shared by the whole program, so it is put back for the tests that
  // follow.
  ResetCurrentWaveFormat();
}

// Follows the steps of recording into the middle of a Rip: the tail from 5 s is copied and
// deleted, new audio is added at the end, and the tail is pasted behind it.
TEST_F(ClipboardTest, TheRecordingsInsertRoundTripsATailThroughTheAudioHooks)
{
  InstallEditingHooks();
  AddToneNote(0, 1.0f, 1.5f);
  AddToneNote(0, 6.0f, 6.5f);
  NoteClipboard().kind = kClipboardTimeRange;
  audio::EditingHooks& hooks = audio::editingHooks();
  hooks.CopyRangeToClipboard(5.0f, 5.0f);
  hooks.DeleteNotesInRange(5.0f, 5.0f);
  ExpectSpans(Spans(0), {{1.0f, 1.5f}});
  // The deletion left 500 frames; 200 more make 700, which is the 7 s where the tail is pasted.
  TrackAt(0)->frameCount += 200;  // two seconds recorded at the end
  hooks.PasteFromClipboard(7.0f);
  // The tail's note started 1 s into the copied range, so it comes back at 8 s. The two recorded
  // seconds have moved it from 6 s.
  ExpectSpans(Spans(0), {{1.0f, 1.5f}, {8.0f, 8.5f}});
  uint32_t count = 0;
  EXPECT_NE(notes::editingHooks().NoteClipboardNotes(count), nullptr);
  EXPECT_EQ(count, 1u);
  document::editingHooks().ResetNoteClipboardKind();
  EXPECT_EQ(NoteClipboard().kind, kClipboardEmpty);
  // InstallEditingHooks filled tables that outlive the fixture, so they are emptied here.
  audio::editingHooks() = {};
  document::editingHooks() = {};
  notes::editingHooks() = {};
}

}  // namespace

namespace {

// Track 0's raw audio file: the recording's 60-byte header, then 16-bit
// samples 0, 1, 2, ... at one sample per frame; dataSize can claim more
// than the file holds.
class AudioRangeTest : public ClipboardTest {
 protected:
  void SetUp() override
  {
    ClipboardTest::SetUp();
    // The track is its own Rip, so DeleteAudioRange finds audio to cut here; the last test points
    // it at another track to show the opposite.
    TrackAt(0)->ripTrack = 0;
    // At 100 Hz a frame of 0.01 s is exactly one sample of 2 bytes, so frame numbers, sample
    // numbers and sample values are the same.
    TrackAt(0)->waveFormat.sampleRate = 100;
    TrackAt(0)->waveFormat.blockAlign = 2;
    SharedFilePath(path_, WVTrackTempFileName(0, u"fw", 0).text);
  }

  void TearDown() override
  {
    DeleteFile(path_);
    ClipboardTest::TearDown();
  }

  // The number of samples sets what is really written, while dataSize goes into the header
  // unchecked. The two agree when dataSize is twice the number of samples.
  void WriteWave(int16_t samples, uint32_t dataSize)
  {
    // The layout adds up to 60 bytes: the RIFF header takes 12, the format chunk 8 plus 20, the
    // fact chunk 8 plus 4 and the data chunk header 8. The first sample follows at byte 60.
    std::vector<uint8_t> bytes(60, 0);
    const auto put32 = [&](size_t at, uint32_t value) {
      for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    std::memcpy(bytes.data(), "RIFF", 4);
    std::memcpy(bytes.data() + 8, "WAVEfmt ", 8);
    put32(16, 20);
    std::memcpy(bytes.data() + 40, "fact", 4);
    put32(44, 4);
    std::memcpy(bytes.data() + 52, "data", 4);
    put32(56, dataSize);
    for (int16_t s = 0; s < samples; ++s) {
      bytes.push_back(static_cast<uint8_t>(s));
      bytes.push_back(static_cast<uint8_t>(s >> 8));
    }
    // The RIFF size leaves out its own 8-byte chunk header. It is filled in last because it needs
    // the final length, and it stays true to the file even when dataSize is not.
    put32(4, static_cast<uint32_t>(bytes.size() - 8));
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // the code under test opens the file.
    std::ofstream(ToPosixPath(path_), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                             static_cast<std::streamsize>(bytes.size()));
  }

  std::vector<uint8_t> ReadWave() const
  {
    std::ifstream in(ToPosixPath(path_), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  Text16 path_[kPathCapacity] = {};
};

uint32_t Little32(const std::vector<uint8_t>& bytes, size_t at)
{
  uint32_t value = 0;
  // Assembles the value from its lowest byte upwards, so the result does not depend on the byte
  // order of the machine.
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
  return value;
}

TEST_F(AudioRangeTest, CutsExactlyTheSamplesOfTheFrames)
{
  WriteWave(100, 200);
  ASSERT_TRUE(DeleteAudioRange(10, 20));
  const std::vector<uint8_t> wave = ReadWave();
  // Twenty of the 100 samples go, which leaves 80 samples or 160 bytes behind the 60-byte header.
  // Both size fields in the header have to follow.
  ASSERT_EQ(wave.size(), 60u + 160u);
  EXPECT_EQ(Little32(wave, 4), wave.size() - 8);
  EXPECT_EQ(Little32(wave, 56), 160u);
  std::vector<int16_t> samples;
  for (size_t at = 60; at < wave.size(); at += 2) samples.push_back(static_cast<int16_t>(wave[at] | wave[at + 1] << 8));
  EXPECT_EQ(samples[9], 9);
  // Samples 10 to 29 are gone, so the value 30 directly follows 9. A cut that is off by one sample
  // would show here.
  EXPECT_EQ(samples[10], 30);
  EXPECT_EQ(samples.back(), 99);
}

TEST_F(AudioRangeTest, AFailedRewriteLeavesTheFileAsItWas)
{
  WriteWave(100, 400);  // the data chunk claims samples the file lacks
  const std::vector<uint8_t> before = ReadWave();
  // The header claims 200 samples, so frames 150 to 169 look valid, but the file ends after 100.
  // The failure shows up while the data is being handled, and the file must still be byte for byte
  // the same.
  EXPECT_FALSE(DeleteAudioRange(150, 20));
  EXPECT_EQ(ReadWave(), before);
  TrackAt(0)->ripTrack = 1;  // another track's audio: nothing to cut
  // Having nothing to cut counts as success, so a caller can go on with its edit of the notes.
  EXPECT_TRUE(DeleteAudioRange(10, 20));
  EXPECT_EQ(ReadWave(), before);
}

}  // namespace
