// Moving the selected notes into a new RipCut track or into another track:
// the new track's place, name, length and bar lines, the copies and what
// happens to the source notes, the selection and the marks afterwards, and
// the refusals at the track limit and with a full target, which leave every
// track, toggle and note as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "document/note_selection.h"
#include "document/track_timing.h"
#include "editing/interaction_hooks.h"
#include "editing/selection_to_ripcut.h"
#include "editing/track_commands.h"
#include "notes/instrument_catalogue.h"
#include "platform/colours.h"
#include "platform/engine_locks.h"
#include "platform/locks.h"
#include "platform/text16.h"
#include "time_range_fixture.h"

namespace {

constexpr uint32_t kMovingMark = 0x02;

// Track 0 is a Rip of 5 s with bars every second and notes at 0.5, 1.5 and
// 2.5 s; track 1 is empty.
class SelectionToRipCutTest : public TimeRangeTest {
 protected:
  void SetUp() override
  {
    TimeRangeTest::SetUp();
    editing::interactionHooks().SwitchToRip = [](int32_t track, bool) {
      trackStore().current = track;
      return true;
    };
    // The notes' instrument is in the catalogue, so the copies list it in a
    // new track.
    ASSERT_EQ(FindOrAddCatalogueInstrument(u"Tone", MakeRGBColor(0, 0, 0), 6, 0), 0);
    TrackAt(0)->frameCount = 500;
    SetBars(0, 0.25f, {1.0f, 2.0f, 3.0f, 4.0f, 5.0f});
    for (const float start : {0.5f, 1.5f, 2.5f}) AddToneNote(0, start, start + 0.3f);
    Text16 name[kTrackNameCapacity];
    NameNewTrack(name);  // the running number continues from here
    runningName_ = Text16ToUtf8(name);
  }

  void TearDown() override
  {
    editing::interactionHooks() = {};
    TimeRangeTest::TearDown();
  }

  static void Select(const std::vector<uint32_t>& notes)
  {
    ClearSelection(true);
    for (const uint32_t note : notes) ToggleNoteSelection(note);
  }

  static std::vector<uint32_t> Marked(int32_t track)
  {
    std::vector<uint32_t> marked;
    const NoteArray& notes = TrackAt(track)->noteArrays[0];
    for (int32_t n = 0; n < notes.count; ++n) {
      if ((notes.notes[n].flags & kMovingMark) != 0) marked.push_back(static_cast<uint32_t>(n));
    }
    return marked;
  }

  // The name the next new track gets: the one after the number taken in
  // SetUp.
  std::string NextName() const
  {
    const std::string number = runningName_.substr(runningName_.find_last_not_of("0123456789") + 1);
    return runningName_.substr(0, runningName_.size() - number.size()) + std::to_string(std::stoi(number) + 1);
  }

  std::string runningName_;

 public:
  // Tracks up to the store's limit.
  static void FillTrackStore() { AppendTracks(kMaxTracks - trackStore().count); }
};

struct CutCase {
  const char* name;
  bool copyOnly;
  std::vector<NoteSpan> sourceAfter;
};

void PrintTo(const CutCase& cutCase, std::ostream* out) { *out << cutCase.name; }

class NewRipCutTest : public SelectionToRipCutTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(NewRipCutTest, MakesARipCutAfterTheSource)
{
  trackStore().marks[1] = 1;
  Select({1, 2});
  const uint32_t sourceId = Note(0, 1).analysis->noteId;
  const std::string expectedName = NextName();
  ASSERT_TRUE(CutSelectionToRipCut(0, GetParam().copyOnly, true));

  ASSERT_EQ(trackStore().count, 3);
  EXPECT_EQ(trackStore().current, 1) << "the new track right after the source is current";
  const TrackRecord& cut = *TrackAt(1);
  EXPECT_EQ(Text16ToUtf8(cut.name), expectedName);
  EXPECT_EQ(cut.ripTrack, 0) << "a RipCut of the source";
  EXPECT_EQ(cut.frameCount, 500);
  EXPECT_EQ(cut.gridOrigin, 0.25f);
  ExpectTimes(BarEnds(1), {1.0f, 2.0f, 3.0f, 4.0f, 5.0f});
  ExpectSpans(Spans(1), {{1.5f, 1.8f}, {2.5f, 2.8f}});
  ASSERT_TRUE(Note(1, 0).analysis);
  EXPECT_NE(Note(1, 0).analysis->noteId, sourceId) << "a copy has an id of its own";
  EXPECT_EQ(Items(NoteSelection()), (std::vector<uint32_t>{0, 1})) << "the copies are selected";
  ExpectSpans(Spans(0), GetParam().sourceAfter);
  EXPECT_TRUE(Marked(0).empty());
  EXPECT_TRUE(Marked(1).empty());
  EXPECT_EQ(std::vector<uint8_t>(trackStore().marks, trackStore().marks + 3), (std::vector<uint8_t>{0, 0, 1}))
      << "the toggles are back, the old track 1 moved up";
}

INSTANTIATE_TEST_SUITE_P(SelectionToRipCut, NewRipCutTest,
                         ::testing::Values(CutCase{"Cut", false, {{0.5f, 0.8f}}},
                                           CutCase{"CopyOnly", true, {{0.5f, 0.8f}, {1.5f, 1.8f}, {2.5f, 2.8f}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelectionToRipCutTest, MovingEveryNoteRemovesTheEmptySource)
{
  Select({0, 1, 2});
  ASSERT_TRUE(CutSelectionToRipCut(1, false, true));
  ASSERT_EQ(trackStore().count, 1);
  EXPECT_EQ(trackStore().current, 0) << "the target moved down into the source's place";
  ExpectSpans(Spans(0), {{0.5f, 0.8f}, {1.5f, 1.8f}, {2.5f, 2.8f}});
  EXPECT_EQ(TrackAt(0)->frameCount, 500) << "padded to the source's length";
  ExpectTimes(BarEnds(0), {1.0f, 2.0f, 3.0f, 4.0f, 5.0f});
  EXPECT_EQ(NoteSelection().count, 3);
}

struct RefusalCase {
  const char* name;
  void (*arrange)();
  int32_t target;
  bool message;
};

void PrintTo(const RefusalCase& refusal, std::ostream* out) { *out << refusal.name; }

class SelectionToRipCutRefusalTest : public SelectionToRipCutTest, public ::testing::WithParamInterface<RefusalCase> {};

// Another thread can take the document lock (so it was not left held).
bool DocumentLockFree()
{
  bool free = false;
  std::thread([&] {
    free = LockMutexTimed(&DocumentLock, 0) == 0;
    if (free) UnlockMutex(&DocumentLock);
  }).join();
  return free;
}

TEST_P(SelectionToRipCutRefusalTest, LeavesEverythingAsItWas)
{
  GetParam().arrange();
  const int32_t tracks = trackStore().count;
  const int32_t targetNotes = TrackAt(1)->noteArrays[0].count;
  trackStore().marks[tracks - 1] = 1;
  Select({1, 2});
  EXPECT_FALSE(CutSelectionToRipCut(GetParam().target, false, true));
  EXPECT_EQ(trackStore().count, tracks);
  EXPECT_EQ(trackStore().current, 0);
  EXPECT_EQ(trackStore().marks[tracks - 1], 1);
  EXPECT_EQ(std::count(trackStore().marks, trackStore().marks + tracks, 1), 1);
  ExpectSpans(Spans(0), {{0.5f, 0.8f}, {1.5f, 1.8f}, {2.5f, 2.8f}});
  EXPECT_EQ(TrackAt(1)->noteArrays[0].count, targetNotes);
  EXPECT_TRUE(Marked(0).empty());
  EXPECT_EQ(Items(NoteSelection()), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(Messages().size(), GetParam().message ? 1u : 0u);
  EXPECT_TRUE(DocumentLockFree());
}

INSTANTIATE_TEST_SUITE_P(
    SelectionToRipCut, SelectionToRipCutRefusalTest,
    ::testing::Values(RefusalCase{"TrackLimit", [] { SelectionToRipCutTest::FillTrackStore(); }, 0, true},
                      RefusalCase{"FullTarget", [] { WVSetNumNotes(1, 0, kMaxNotesPerArray - 1); }, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
