// The editor's selection: what selecting, deselecting, toggling, clearing
// and selecting all do to the list, its range and the view (recording
// fakes), with the Option key from a scripted key state; the cross-track
// queries; and the steps to the next and previous shown note.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "document/editing_hooks.h"
#include "document/interaction_hooks.h"
#include "document/note_accessors.h"
#include "document/note_selection.h"
#include "document/undo_modes.h"
#include "document/view_hooks.h"
#include "../support/note_track_fixture.h"
#include "platform/key_state.h"

namespace {

// These ids are arbitrary labels. What makes a note muted or locked is the flag SetUp gives each
// instrument's entry, 0x2 for the first and 0x4 for the second.
constexpr uint16_t kMutedInstrument = 1;
constexpr uint16_t kLockedInstrument = 2;

// The recording lambdas capture nothing, so they reach the log through this function. It outlives
// each test, which is why InstallRecorders empties it first.
std::vector<std::string>& Events()
{
  static std::vector<std::string> events;
  return events;
}

// Track 0 holds twelve notes, note i from i to i + 0.5 s: 0 and 11 of a
// muted instrument, 4 of a locked one, 5 percussion; group 1 holds 6, 7 and
// the nested group 2, which holds 8 and the locked 4.
class NoteSelectionTest : public NoteTrackTest {
 protected:
  void SetUp() override
  {
    NoteTrackTest::SetUp();
    AddInstrument(0, kMutedInstrument, 0x2);
    AddInstrument(0, kLockedInstrument, 0x4);
    for (uint32_t i = 0; i < 12; ++i) {
      const uint16_t instrument = i == 0 || i == 11 ? kMutedInstrument : i == 4 ? kLockedInstrument : 0;
      AddNote(0, static_cast<float>(i), static_cast<float>(i) + 0.5f, instrument);
    }
    // A note counts as percussion through its analysis record, not its instrument. The count of 1
    // gives note 5 a single row, row 0, which the row entry test looks up by the record's address.
    Note(0, 5).analysis = std::make_unique<HarmonicRecord>();
    Note(0, 5).analysis->flags = kHarmonicPercussion;
    Note(0, 5).analysisCount = 1;
    // A nested group is stored among the note indexes as its id with the kNestedGroupItem bit set.
    // Group 2 also names group 1 as its parent in the next call, so the link can be followed from
    // either end: up from note 8 to the outer group, and down again to 6 and 7.
    MakeGroup(0, 1, {6, 7, 2 | kNestedGroupItem});
    MakeGroup(0, 2, {8, 4}, 1);
    InstallRecorders();
    SetKeyStateSource(&keys_);
    selectionModes() = {};
  }

  // keys_ is a member of the fixture and the key state source is a plain pointer to it, so the
  // source must be dropped before the fixture is destroyed. The modes and the mark on track 1 are
  // global and would otherwise carry over into the next test.
  void TearDown() override
  {
    SetKeyStateSource(nullptr);
    selectionModes() = {};
    trackStore().marks[1] = 0;
    NoteTrackTest::TearDown();
  }

  // Subtracting addresses gives an index only for a record inside track 0's note array; a note of
  // another track must not be passed.
  static int32_t IndexOf(const NoteRecord& note) { return static_cast<int32_t>(&note - &Note(0, 0)); }

  static void InstallRecorders()
  {
    Events().clear();
    document::ViewHooks& view = document::viewHooks();
    // The text is note index, slash, row: "mark 7/0 off" means that row 0 of note 7 lost its
    // selected image.
    view.MarkNoteImageSelected = [](const NoteRecord& note, int32_t row, bool selected) {
      Events().push_back("mark " + std::to_string(IndexOf(note)) + "/" + std::to_string(row) +
                         (selected ? " on" : " off"));
    };
    view.RemoveChordAnimations = [] { Events().push_back("chords"); };
    view.RemoveMarkerAnimations = [] { Events().push_back("markers"); };
    InstallViewMode(kDefaultViewMode);
    // The index is logged as passed, so -1 shows up as "harmonic -1" when the overlay is told to
    // show no note.
    document::interactionHooks().LoadHarmonicEditNote = [](int32_t note, bool) {
      Events().push_back("harmonic " + std::to_string(note));
    };
    document::editingHooks().LeaveTransferMode = [](bool undoPreview) {
      Events().push_back(undoPreview ? "transfer undone" : "transfer ended");
    };
  }

  KeyMapState keys_;
};

// One row of the table: a starting state, one action, and everything the action may change. A
// start and end of -1 stand for a selection without a range.
struct SelectionCase {
  std::string name;
  std::function<void(KeyMapState&)> before;  // runs before the events are recorded
  // The returned value is compared with result. Actions around functions that return nothing give
  // back true, or a check of their own such as the state of the time-range flag.
  std::function<bool(KeyMapState&)> action;
  bool result;
  std::vector<uint32_t> items;
  float start, end;
  std::vector<std::string> events;
};

TEST_F(NoteSelectionTest, SelectionChangesFollowTheirRules)
{
  const auto none = [](KeyMapState&) {};
  const auto option = [](KeyMapState& keys) { keys.SetVirtualKeyDown(kKeyOption, true); };
  // The returned callable serves as an action and also as a preparation step, where
  // std::function<void> discards its bool.
  const auto select = [](uint32_t note) {
    return [note](KeyMapState&) { return SelectNote(note, false, nullptr, nullptr); };
  };
  // Rows share one fixture, so each relies on the resets in the loop below and not on the row
  // before it. Events are compared in order, which also fixes the sequence of the hook calls:
  // images first, then the end of a transfer, then chords and markers.
  const std::vector<SelectionCase> cases = {
      {"a marked select marks the image and drops the animations", none,
       [](KeyMapState&) { return SelectNote(1, true, nullptr, nullptr); }, true, {1}, 1.0f, 1.5f,
       {"mark 1/0 on", "chords", "markers"}},
      {"selecting a selected note changes nothing", [](KeyMapState&) { SelectNote(1, false, nullptr, nullptr); },
       [](KeyMapState&) { return SelectNote(1, true, nullptr, nullptr); }, false, {1}, 1.0f, 1.5f, {}},
      {"a muted note is refused", none, select(0), false, {}, -1.0f, -1.0f, {}},
      {"a locked note is refused", none, select(4), false, {}, -1.0f, -1.0f, {}},
      {"a grouped note brings its outer group but the locked note", none, select(8), true, {6, 7, 8}, 6.0f, 8.5f,
       {}},
      {"with Option a grouped note comes alone", option, select(8), true, {8}, 8.0f, 8.5f, {}},
      {"the group skips notes already selected",
       [](KeyMapState& keys) {
         // Option is held only for this call, so that note 7 enters alone. With the key up again,
         // selecting 8 brings in 6 and must not list 7 twice.
         keys.SetVirtualKeyDown(kKeyOption, true);
         SelectNote(7, false, nullptr, nullptr);
         keys.SetVirtualKeyDown(kKeyOption, false);
       },
       select(8), true, {6, 7, 8}, 6.0f, 8.5f, {}},
      {"items stay ascending", [](KeyMapState&) { SelectNote(9, false, nullptr, nullptr); }, select(2), true, {2, 9},
       2.0f, 9.5f, {}},
      {"a caller's range widens instead of the selection's", none,
       [](KeyMapState&) {
         // Note 2 runs from 2.0 to 2.5. The start moves from 3.0 down to 2.0, while the end stays
         // at 3.2 because 2.5 lies inside it. The selection's own range stays at -1.
         float start = 3.0f;
         float end = 3.2f;
         const bool selected = SelectNote(2, false, &start, &end);
         return selected && start == 2.0f && end == 3.2f;
       },
       true, {2}, -1.0f, -1.0f, {}},
      {"deselecting the last note clears the range", [](KeyMapState&) { SelectNote(1, false, nullptr, nullptr); },
       [](KeyMapState&) { return DeselectNote(1, false); }, true, {}, -1.0f, -1.0f, {"mark 1/0 off"}},
      {"deselecting a grouped note takes its group", select(8),
       [](KeyMapState&) { return DeselectNote(7, false); }, true, {}, -1.0f, -1.0f, {"mark 7/0 off"}},
      {"with Option a grouped note goes alone",
       [](KeyMapState& keys) {
         // Without Option this selects 6, 7 and 8. Taking 7 out alone afterwards leaves the range
         // at 6.0 to 8.5, since 6 and 8 still span it.
         SelectNote(8, false, nullptr, nullptr);
         keys.SetVirtualKeyDown(kKeyOption, true);
       },
       [](KeyMapState&) { return DeselectNote(7, false); }, true, {6, 8}, 6.0f, 8.5f, {"mark 7/0 off"}},
      {"toggling a selected note drops the animations", [](KeyMapState&) { SelectNote(1, false, nullptr, nullptr); },
       [](KeyMapState&) {
         ToggleNoteSelection(1);
         return true;
       },
       true, {}, -1.0f, -1.0f, {"mark 1/0 off", "chords", "markers"}},
      {"toggling an unselected note leaves the animations", none,
       [](KeyMapState&) {
         ToggleNoteSelection(1);
         return true;
       },
       true, {1}, 1.0f, 1.5f, {}},
      {"clearing unmarks every image and ends a transfer",
       [](KeyMapState&) {
         SelectNote(1, false, nullptr, nullptr);
         SelectNote(2, false, nullptr, nullptr);
         selectionModes().timeRange = 1;
       },
       [](KeyMapState&) {
         ClearSelection(true);
         return selectionModes().timeRange == 0;
       },
       true, {}, -1.0f, -1.0f, {"mark 1/0 off", "mark 2/0 off", "transfer ended", "chords", "markers"}},
      {"clearing without the range keeps it and the time-range flag",
       [](KeyMapState&) {
         SelectNote(1, false, nullptr, nullptr);
         selectionModes().timeRange = 1;
       },
       [](KeyMapState&) {
         ClearSelection(false);
         return selectionModes().timeRange == 1;
       },
       true, {}, 1.0f, 1.5f, {"mark 1/0 off", "transfer ended", "chords", "markers"}},
      {"the harmonic edit overlay follows a single selected note",
       [](KeyMapState&) { viewMode() = kViewModeHarmonicEdit; }, select(1), true, {1}, 1.0f, 1.5f, {"harmonic 1"}},
      {"the harmonic edit overlay empties for a second note",
       [](KeyMapState&) {
         // With note 1 already in the list, the action makes two selected notes, and the overlay,
         // which shows one note at most, is sent -1.
         SelectNote(1, false, nullptr, nullptr);
         viewMode() = kViewModeHarmonicEdit;
       },
       select(2), true, {1, 2}, 1.0f, 2.5f, {"harmonic -1"}},
      {"select all takes every note that is neither muted nor locked", none,
       [](KeyMapState&) {
         SelectAllNotes(false, false);
         return true;
       },
       true, {1, 2, 3, 5, 6, 7, 8, 9, 10}, 1.0f, 10.5f, {"transfer ended", "chords", "markers"}},
      {"select all harmonic notes leaves the percussion out", none,
       [](KeyMapState&) {
         SelectAllNotes(true, false);
         return true;
       },
       true, {1, 2, 3, 6, 7, 8, 9, 10}, 1.0f, 10.5f, {"transfer ended", "chords", "markers"}},
      {"select all percussion notes", none,
       [](KeyMapState&) {
         SelectAllNotes(false, true);
         return true;
       },
       true, {5}, 5.0f, 5.5f, {"transfer ended", "chords", "markers"}},
      {"select all percussion notes without any", [](KeyMapState&) { Note(0, 5).analysis->flags = 0; },
       [](KeyMapState&) {
         SelectAllNotes(false, true);
         return true;
       },
       true, {}, -1.0f, -1.0f, {"transfer ended", "chords", "markers"}},
      {"select all percussion notes brings the rest of their groups",
       [](KeyMapState&) { MakeGroup(0, 3, {5, 9}); },
       [](KeyMapState&) {
         // Note 9 is not percussion, yet it comes along as a member of note 5's group: the filter
         // picks the notes to start from, not what their groups add.
         SelectAllNotes(false, true);
         return true;
       },
       true, {5, 9}, 5.0f, 9.5f, {"transfer ended", "chords", "markers"}},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Copying from a null list empties the selection and sets its range back to -1, without the
    // view calls that ClearSelection makes.
    CopyNoteListInto(NoteSelection(), nullptr, false);
    keys_.ReleaseAllKeys();
    viewMode() = kDefaultViewMode;
    c.before(keys_);
    // Only the hook calls of the action itself are compared, so those caused by the preparation
    // are dropped here.
    Events().clear();
    EXPECT_EQ(c.action(keys_), c.result);
    EXPECT_EQ(Items(NoteSelection()), c.items);
    // Exact comparison works because whole and half seconds are stored in a float without
    // rounding.
    EXPECT_EQ(NoteSelection().start, c.start);
    EXPECT_EQ(NoteSelection().end, c.end);
    EXPECT_EQ(Events(), c.events);
    // Undoes what single rows do to the shared track: the extra group 3 of the last row, and the
    // flag cleared in the row without percussion.
    DeleteGroupById(*TrackAt(0), 3);
    if (Note(0, 5).analysis) Note(0, 5).analysis->flags = kHarmonicPercussion;
  }
}

// Selecting all in one pass gives what selecting each note in turn gives,
// whatever the groups, instruments, filters, Option key and modes.
TEST_F(NoteSelectionTest, SelectAllMatchesSelectingEachNoteInTurn)
{
  // The fixed seed repeats the same rounds on every run, so the round number in the trace is
  // enough to find a failing one again.
  std::mt19937 random(7);
  const auto draw = [&](int32_t below) { return std::uniform_int_distribution<int32_t>(0, below - 1)(random); };
  for (int32_t round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Groups hold note indexes, so they are freed along with the notes; left in place, they would
    // refer to the new round's notes.
    WVSetNumNotes(0, 0, 0);
    WVFreeNoteGroups(*TrackAt(0));
    const uint16_t instruments[] = {0, kMutedInstrument, kLockedInstrument, 7};  // 7 has no entry
    for (int32_t i = 0; i < 60; ++i) {
      // Sixty notes share thirty possible starts, from 0 to 14.5 s, so equal times occur in every
      // round.
      const float start = static_cast<float>(draw(30)) * 0.5f;
      const uint32_t note = AddNote(0, start, start + 1.0f, instruments[draw(4)]);
      if (draw(5) == 0) {
        Note(0, note).analysis = std::make_unique<HarmonicRecord>();
        Note(0, note).analysis->flags = kHarmonicPercussion;
        Note(0, note).analysisCount = 1;
      }
    }
    for (int32_t g = 1; g <= 6; ++g) {
      std::vector<uint32_t> members;
      for (int32_t m = draw(3) + 1; m > 0; --m) {
        const auto note = static_cast<uint32_t>(draw(60));
        // A note that already belongs to an earlier group is passed over, so a group can end up
        // with fewer members than drawn, or with none.
        if (Note(0, note).groupId == 0) members.push_back(note);
      }
      // A group can only nest the one numbered just below it. Chains such as 1 in 2 in 3 can form,
      // but never a cycle.
      if (g > 1 && draw(2) == 0) members.push_back(static_cast<uint32_t>(g - 1) | kNestedGroupItem);
      MakeGroup(0, g, members);
      // The nested item is pushed last, so looking at the back is enough to tell whether there is
      // one. The emptiness check must come first, as back() on an empty vector is undefined. The
      // inner group was made before its parent, so its parent link is filled in here.
      if (g > 1 && !members.empty() && (members.back() & kNestedGroupItem) != 0) {
        FindGroup(*TrackAt(0), g - 1)->parent = g;
      }
    }
    keys_.SetVirtualKeyDown(kKeyOption, draw(3) == 0);
    selectionModes().crossTrack = static_cast<uint8_t>(draw(4) == 0);
    const bool onlyHarmonic = draw(3) == 0;
    // The two filters are never both on: about a third of the rounds take harmonic notes only, two
    // ninths percussion only, and the rest every note.
    const bool onlyPercussion = !onlyHarmonic && draw(3) == 0;

    SelectAllNotes(onlyHarmonic, onlyPercussion);
    // The result is copied out because the second pass builds its own in the same selection.
    const std::vector<uint32_t> items = Items(NoteSelection());
    const float start = NoteSelection().start;
    const float end = NoteSelection().end;
    ClearSelection(true);
    for (uint32_t note = 0; note < 60; ++note) {
      // With the percussion filter this skips notes that are not percussion; with the harmonic
      // filter onlyPercussion is false, so it skips those that are. Notes skipped here may still
      // enter through the group of another note.
      if ((onlyHarmonic || onlyPercussion) && IsPercussionNote(Note(0, note)) != onlyPercussion) continue;
      SelectNote(note, false, nullptr, nullptr);
    }
    EXPECT_EQ(items, Items(NoteSelection()));
    EXPECT_EQ(start, NoteSelection().start);
    EXPECT_EQ(end, NoteSelection().end);
  }
}

TEST_F(NoteSelectionTest, ChangesWithoutACurrentTrackOrNoteAreRefused)
{
  // The track holds notes 0 to 11, so 12 is the first index out of range.
  EXPECT_FALSE(SelectNote(12, true, nullptr, nullptr));
  EXPECT_FALSE(DeselectNote(12, true));
  trackStore().current = -1;
  EXPECT_FALSE(SelectNote(1, true, nullptr, nullptr));
  EXPECT_TRUE(Events().empty());
  // The entry is written directly, since SelectNote refuses to add one while no track is current.
  NoteSelection().items[0] = 3;
  NoteSelection().count = 1;
  ClearSelection(true);  // a reset leaves no stale index behind
  EXPECT_EQ(NoteSelection().count, 0);
}

TEST_F(NoteSelectionTest, CrossTrackModeSelectsByTheRangeAndTheMarkedTracks)
{
  struct Case {
    std::string name;
    float rangeStart, rangeEnd;
    uint8_t markTrack1;
    int32_t track;
    int32_t note;
    bool selected;
  };
  // Note 2 moves to just before the range used below, to show that a start slightly early still
  // counts. The note added to track 1 starts at 2.5, well inside that range.
  Note(0, 2).start = 1.99995f;
  AddNote(1, 2.5f, 3.0f);
  const Case cases[] = {
      {"a start 0.00005 s before the range counts", 2.0f, 4.0f, 0, 0, 2, true},
      {"a start at the range end does not", 2.0f, 4.0f, 0, 0, 4, false},
      {"an empty range selects nothing", 3.0f, 3.0f, 0, 0, 3, false},
      {"any track takes part when none is marked", 2.0f, 4.0f, 0, 1, 0, true},
      {"only marked tracks take part when one is", 2.0f, 4.0f, 1, 0, 3, false},
      {"a marked track takes part", 2.0f, 4.0f, 1, 1, 0, true},
      {"a note past the track's last does not", 2.0f, 4.0f, 0, 1, 1, false},
  };
  selectionModes().crossTrack = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In this mode the range is compared with each note's start, so it is set by hand and no note
    // is put in the list. Note 3 on track 0 starts inside 2.0 to 4.0 and is still left out once
    // track 1 alone is marked.
    NoteSelection().start = c.rangeStart;
    NoteSelection().end = c.rangeEnd;
    trackStore().marks[1] = c.markTrack1;
    EXPECT_EQ(IsTrackNoteSelected(c.track, c.note, nullptr), c.selected);
  }
  // Outside the mode only the current track's listed notes are selected.
  selectionModes().crossTrack = 0;
  trackStore().marks[1] = 0;
  SelectNote(3, false, nullptr, nullptr);
  EXPECT_TRUE(IsTrackNoteSelected(0, 3, nullptr));
  EXPECT_FALSE(IsTrackNoteSelected(0, 2, nullptr));
  EXPECT_FALSE(IsTrackNoteSelected(1, 0, nullptr));
  // Note 3 is selected, but row -1 names no row of it.
  EXPECT_FALSE(IsNoteRowSelected(3, -1, nullptr));
  uint32_t position = 0;
  // The position is the place in the selection's list, not the note index: note 3 is the only
  // item, hence 0.
  EXPECT_TRUE(IsNoteSelected(3, &position));
  EXPECT_EQ(position, 0u);
  EXPECT_FALSE(IsNoteRowEntrySelected(0, nullptr, nullptr));
}

TEST_F(NoteSelectionTest, NoteRowEntriesAreFoundByTheirRecord)
{
  EXPECT_EQ(FindNoteRowEntry(0, Note(0, 5).analysis.get()).note, 5);
  EXPECT_EQ(FindNoteRowEntry(0, Note(0, 5).analysis.get()).row, 0);
  // This record belongs to no note, and the lookup goes by address, so the answer is note -1.
  const HarmonicRecord stranger;
  EXPECT_EQ(FindNoteRowEntry(0, &stranger).note, -1);
  SelectNote(5, false, nullptr, nullptr);
  EXPECT_TRUE(IsNoteRowEntrySelected(0, Note(0, 5).analysis.get(), nullptr));
}

TEST_F(NoteSelectionTest, SteppingSkipsMutedNotes)
{
  struct Case {
    // Both searches begin at the index itself, so a shown note is its own next and previous. An
    // index outside the track is accepted: 40 gives 12, the note count, going forward and 10 going
    // back.
    int32_t index;
    int32_t next, previous;
  };
  const Case cases[] = {
      {0, 1, -1},    // the first note is muted: nothing before it
      {4, 4, 4},     // a locked note is shown
      {11, 12, 10},  // past the last shown note: the note count
      {-3, 1, -1},
      {40, 12, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextShownNote(c.index), c.next) << c.index;
    EXPECT_EQ(PreviousShownNote(c.index), c.previous) << c.index;
  }
  // Going forward, "none" is the note count, which is 0 here; going back it is -1.
  EXPECT_EQ(NextShownTrackNote(1, 0), 0);  // an empty track
  EXPECT_EQ(PreviousShownTrackNote(7, 3), -1);
}

}  // namespace
