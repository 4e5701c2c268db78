// The note view's commands: deleting the selected notes under progress and
// Escape, removing tracks, detecting the rhythm again with the scripts' Bar
// objects told, and starting the pane drags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/note_track_fixture.h"
#include "audio/editing_hooks.h"
#include "audio/engine_activity.h"
#include "document/editing_hooks.h"
#include "document/interaction_hooks.h"
#include "document/note_list.h"
#include "document/rip_list.h"
#include "document/scripting_hooks.h"
#include "document/view_hooks.h"
#include "editing/install_editing_hooks.h"
#include "editing/interaction_hooks.h"
#include "editing/pane_drags.h"
#include "editing/track_commands.h"
#include "notes/bar_finding.h"
#include "platform/input.h"
#include "platform/key_state.h"
#include "platform/text16.h"
#include "platform/view_state.h"

namespace {

// What the view and the scripts were told, in order.
std::vector<std::string>& events()
{
  // The list lives for the whole run, so the hook lambdas can append to it without capturing
  // anything. SetUp empties it before each test.
  static std::vector<std::string> list;
  return list;
}

// Holds Escape down once the current track has lost escapeAfter notes.
// Escape down from the given poll of it on.
class EscapeFromPoll : public KeyStateSource {
 public:
  explicit EscapeFromPoll(int32_t poll) : poll_(poll) {}
  // Only queries for Escape are counted, because && stops before the increment for other keys.
  // With poll_ at 2 the first query answers false, and the second and later ones answer true.
  bool IsVirtualKeyDown(int32_t key) const override { return key == kKeyEscape && ++polls_ >= poll_; }
  bool IsFrontProcess() const override { return true; }

 private:
  int32_t poll_;
  // Mutable because the query is const but has to count itself.
  mutable int32_t polls_ = 0;
};

// Replaces the progress, cache and Bar object hooks with ones that only append a line to events(),
// so a test can compare both what was called and in which order.
class TrackCommandsTest : public NoteTrackTest {
 protected:
  void SetUp() override
  {
    NoteTrackTest::SetUp();
    events().clear();
    document::InteractionHooks& view = document::interactionHooks();
    view.ProgressBegin = [](const Text16* text) { events().push_back("begin " + Text16ToUtf8(text)); };
    view.ProgressUpdate = [](int32_t percent) { events().push_back("update " + std::to_string(percent)); };
    view.ProgressEnd = [] { events().push_back("end"); };
    document::viewHooks().ClearNoteImageCache = [](int32_t key) {
      events().push_back("clear cache " + std::to_string(key));
    };
    document::scriptingHooks().ShiftBarObjects = [](uint32_t, int32_t bar, int32_t count) {
      events().push_back("shift bars " + std::to_string(bar) + " " + std::to_string(count));
    };
  }

  void TearDown() override
  {
    // A test's key source is a local of its body, so the pointer to it must not stay installed for
    // the next test.
    SetKeyStateSource(nullptr);
    RecordingActive = 0;
    editing::interactionHooks() = {};
    audio::editingHooks() = {};
    NoteTrackTest::TearDown();
  }

  // count notes 0.1 s apart, every one selected.
  static void AddSelectedNotes(int32_t count)
  {
    NoteList& selection = NoteSelection();
    // Only ever grows items, so the list may be longer than the selection. count says how many
    // entries are valid.
    selection.items.resize(std::max<size_t>(selection.items.size(), static_cast<size_t>(count)));
    // Note k starts at 0.1 * k and ends 0.05 s before the next one starts, so its start time still
    // tells which note it was after others are deleted.
    for (int32_t k = 0; k < count; ++k) selection.items[k] = AddNote(0, 0.1f * k, 0.1f * k + 0.05f);
    selection.count = count;
  }

  static std::vector<std::string> EventsStartingWith(const std::string& prefix)
  {
    std::vector<std::string> found;
    for (const std::string& event : events()) {
      // Searching backwards from position 0 can only match at the very start, which makes this a
      // prefix test.
      if (event.rfind(prefix, 0) == 0) found.push_back(event);
    }
    return found;
  }
};

TEST_F(TrackCommandsTest, DeletingTwentyNotesReportsProgressAfterTheSeventhAndFifteenth)
{
  AddNote(0, 9.0f, 9.5f);  // not selected: stays
  AddSelectedNotes(20);
  // Neither an index nor the -1 reported when nothing is deleted, so the check below proves that
  // the value was written.
  int32_t last = -2;
  DeleteSelectedNotes(&last);
  EXPECT_EQ(NoteSelection().count, 0);
  ASSERT_EQ(TrackAt(0)->noteArrays[0].count, 1);
  EXPECT_FLOAT_EQ(Note(0, 0).start, 9.0f);
  EXPECT_EQ(last, 1);  // every deletion takes the first selected note, which sits at index 1
  // The percentages are whole numbers of the original twenty: 7 * 100 / 20 is 35 and 15 * 100 / 20
  // is 75. The cache is cleared once, after the progress has ended.
  EXPECT_EQ(events(), (std::vector<std::string>{"begin Deleting Notes", "update 35", "update 75", "end",
                                                "clear cache -1"}));
}

TEST_F(TrackCommandsTest, EscapeStopsTheDeletionWithTheRestSelected)
{
  AddSelectedNotes(20);
  // Escape is tested with the progress, after the 7th and the 15th note.
  const EscapeFromPoll escape(2);
  SetKeyStateSource(&escape);
  DeleteSelectedNotes(nullptr);
  // The second poll comes after the 15th deletion, so 20 - 15 = 5 notes remain.
  EXPECT_EQ(TrackAt(0)->noteArrays[0].count, 5);
  ASSERT_EQ(NoteSelection().count, 5);
  // The notes are looked up through the selection, so its indices must have followed the
  // deletions. The survivors are the last five, starting at 1.5 to 1.9 s.
  for (int32_t k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(Note(0, NoteSelection().items[k]).start, 0.1f * (k + 15)) << k;
}

TEST_F(TrackCommandsTest, DeletingNothingReportsNoLastIndex)
{
  int32_t last = 7;
  DeleteSelectedNotes(&last);
  EXPECT_EQ(last, -1);
}

TEST_F(TrackCommandsTest, RemoveTrackRefusesIndicesThatAreNotTracks)
{
  // The store holds tracks 0 and 1: one index lies just below the range, one just above it and one
  // far outside.
  for (const int32_t track : {-1, 2, 400}) {
    EXPECT_FALSE(RemoveTrack(track, false, 1, true)) << track;
    EXPECT_EQ(trackStore().count, 2) << track;
  }
  // Marks the second track, as the first has no notes. Finding this note in track 0 afterwards
  // shows which record survived.
  AddNote(1, 1.0f, 2.0f);
  EXPECT_TRUE(RemoveTrack(0, false, 1, true));
  ASSERT_EQ(trackStore().count, 1);
  EXPECT_EQ(TrackAt(0)->noteArrays[0].count, 1);  // the later track moved down
}

TEST_F(TrackCommandsTest, DetectRhythmRunsTheFullSearchFromOriginZeroAndTellsTheBarObjects)
{
  TrackRecord& record = *TrackAt(0);
  // 1200 frames of 0.01 s make 12 s, enough for the sixteen beats, the last of which ends at 7.6
  // s.
  record.secondsPerFrame = 0.01;
  record.frameCount = 1200;
  for (int32_t beat = 0; beat < 16; ++beat) AddNote(0, 0.5f * beat, 0.5f * beat + 0.1f);
  SetRegularBars(0, 3, 1.5f);
  record.gridOrigin = 0.7f;

  // What the search alone finds from the same state.
  record.gridOrigin = 0.0f;
  WVFindBarsAndBeats(0, 0, 0, false);
  // Copied, because the bars are replaced below before the command runs.
  const std::vector<float> expected(record.barEnds.get(), record.barEnds.get() + record.barCount);
  ASSERT_GT(record.barCount, 0);
  // Puts back three bars and a nonzero origin, so the command has to reset the origin itself to
  // reach the same result.
  SetRegularBars(0, 3, 1.5f);
  record.gridOrigin = 0.7f;
  events().clear();

  DetectRhythm(false);
  EXPECT_EQ(std::vector<float>(record.barEnds.get(), record.barEnds.get() + record.barCount), expected);
  // The three old bars are withdrawn first, then as many as were found are added, both at bar 0.
  EXPECT_EQ(EventsStartingWith("shift"),
            (std::vector<std::string>{"shift bars 0 -3", "shift bars 0 " + std::to_string(expected.size())}));
  EXPECT_TRUE(EventsStartingWith("begin").empty());

  events().clear();
  // During recording the Bar objects are not told of the new bars, while the progress asked for by
  // true still begins once.
  RecordingActive = 1;
  DetectRhythm(true);
  EXPECT_TRUE(EventsStartingWith("shift").empty());
  EXPECT_EQ(EventsStartingWith("begin").size(), 1u);
}

TEST_F(TrackCommandsTest, DetectRhythmWithoutNotesOnlyResetsTheOrigin)
{
  SetBars(0, 0.7f, {1.0f, 2.0f});
  DetectRhythm(true);
  EXPECT_EQ(TrackAt(0)->gridOrigin, 0.0f);
  EXPECT_EQ(TrackAt(0)->barCount, 2);
  // Although true asks for progress, none begins without notes, and the Bar objects hear nothing
  // because the bars stay.
  EXPECT_TRUE(events().empty());
}

TEST_F(TrackCommandsTest, ApplyTimeSignatureStoresTheSignatureAndOptionByte)
{
  TrackAt(0)->secondsPerFrame = 0.01;
  TrackAt(0)->frameCount = 800;
  for (int32_t beat = 0; beat < 12; ++beat) AddNote(0, 0.5f * beat, 0.5f * beat + 0.1f);
  // Three different values, so storing one in another's field would fail.
  ApplyTimeSignature(3, 4, 2);
  EXPECT_EQ(TrackAt(0)->timeSignatureNumerator, 3);
  EXPECT_EQ(TrackAt(0)->timeSignatureDenominator, 4);
  EXPECT_EQ(TrackAt(0)->timeSignatureType, 2);
  EXPECT_GT(TrackAt(0)->barCount, 0);
}

struct DragCall {
  // Equals the table's mark for no drag, so a case in which the hook is never called compares as
  // expected.
  int32_t mode = -1;
  int32_t x = 0, y = 0;
  bool recordX = false, recordY = false;
};

DragCall& lastDrag()
{
  static DragCall call;
  return call;
}

// Empty because only their addresses matter: the test checks that they reach the mouse tracker.
void DragStep() {}
void DragEnd() {}

TEST_F(TrackCommandsTest, StartMouseToolSetsTheDragOfEachKind)
{
  struct Case {
    int32_t kind;
    int32_t mode;  // -1: nothing happens
    bool recordX, recordY, redraw;
  };
  // Kinds 0 to 11 give mode kind + 10, but 12, 13 and 14 give 23, 24 and 22, so the mode cannot be
  // had by adding ten throughout. Kinds -1 and 15 lie just outside the range.
  const std::vector<Case> cases = {
      {-1, -1, false, false, false}, {0, 10, false, false, true}, {1, 11, false, false, true},
      {2, 12, true, false, false},   {3, 13, true, false, false}, {4, 14, true, true, false},
      {5, 15, true, false, false},   {6, 16, false, true, false}, {7, 17, false, true, false},
      {8, 18, true, false, false},   {9, 19, false, true, false}, {10, 20, true, true, false},
      {11, 21, false, true, false},  {12, 23, false, true, false}, {13, 24, true, false, false},
      {14, 22, false, true, false},  {15, -1, false, false, false},
  };
  editing::InteractionHooks& hooks = editing::interactionHooks();
  hooks.SetDragState = [](int32_t mode, int32_t x, int32_t y, bool recordX, bool recordY) {
    lastDrag() = {mode, x, y, recordX, recordY};
  };
  hooks.DragTrackCallback = DragStep;
  hooks.EndNoteDrag = DragEnd;
  document::viewHooks().RequestRedraw = [] { events().push_back("redraw"); };
  SetScrollOrigin({40, 30});  // v, h: the origin reads {30, -40}
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Log, drag and callbacks are all reset for each case. Otherwise kind 15, which does nothing,
    // would still show mode 22 from kind 14.
    lastDrag() = {};
    events().clear();
    SetMouseTrackCallbacks(nullptr, nullptr);
    StartMouseTool(c.kind);
    EXPECT_EQ(lastDrag().mode, c.mode);
    EXPECT_EQ(lastDrag().recordX, c.recordX);
    EXPECT_EQ(lastDrag().recordY, c.recordY);
    // A recorded axis starts from the scroll origin. Kind 10 records both and must deliver 30 and
    // -40; for kind 4 only the flags are checked, not the position.
    if (c.recordX && c.kind != 4) {
      EXPECT_EQ(lastDrag().x, 30);
    }
    if (c.recordY && c.kind != 4) {
      EXPECT_EQ(lastDrag().y, -40);
    }
    EXPECT_EQ(!events().empty(), c.redraw);
    const MouseTrackingState& state = MainMouseTracker().State();
    // A refused kind must leave the null callbacks set before the call.
    EXPECT_EQ(state.drag, c.mode < 0 ? nullptr : &DragStep);
    EXPECT_EQ(state.release, c.mode < 0 ? nullptr : &DragEnd);
  }
}

TEST_F(TrackCommandsTest, InstalledHooksReachTheTrackCommands)
{
  InstallEditingHooks();
  // There are no notes, so the origin going from 0.7 to zero is the visible sign that the hook
  // reached DetectRhythm.
  SetBars(0, 0.7f, {1.0f});
  audio::editingHooks().DetectRhythm(false);
  EXPECT_EQ(TrackAt(0)->gridOrigin, 0.0f);
  EXPECT_TRUE(document::editingHooks().RemoveTrack(1, false, 1, true));
  EXPECT_EQ(trackStore().count, 1);
}

}  // namespace
