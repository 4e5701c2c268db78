// The RipList's entry operations on the panes' fixture of real Rip files:
// selection with on-demand loading and saved positions, RipCut removal,
// naming through a scripted prompt, creation and the lock order of the
// landed callers of the selection.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <thread>

#include "document/document_lock_hold.h"
#include "document/loop_markers.h"
#include "document/rip_cuts.h"
#include "document/rip_entry_loading.h"
#include "document/rip_list_file.h"
#include "document/track_store.h"
#include "interaction/panes_hooks.h"
#include "interaction/shell_hooks.h"
#include "panes/new_rip_track.h"
#include "panes/riplist_naming.h"
#include "panes/riplist_removal.h"
#include "panes/riplist_selection.h"
#include "panes_fixture.h"
#include "platform/folders.h"
#include "platform/locks.h"
#include "view/smooth_scroll_zoom.h"
#include "view/time_axis.h"

namespace {

// The prompt's scripted answers (nothing: the user cancels) and the prompts
// it was shown.
struct ScriptedPrompt {
  // An empty optional cancels one prompt and is used up. An empty string is a real answer, which
  // the naming code has to refuse itself.
  std::deque<std::optional<std::u16string>> answers;
  std::vector<std::u16string> prompts;
  // Runs while the prompt counts as open, after its text was recorded and before an answer is
  // taken, so a test can let other threads work in between.
  void (*onOpen)() = nullptr;
};

ScriptedPrompt& prompt()
{
  static ScriptedPrompt scripted;
  return scripted;
}

// Stands in for playback behind ripListPlaybackCalls(). A stop raises the counter and also clears
// active, so code that asks again after stopping sees playback as ended.
struct PlaybackFake {
  bool active = false;
  int32_t stops = 0;
  // A track index, not an entry index; -1 means that no track plays.
  int32_t playingTrack = -1;
};

PlaybackFake& playing()
{
  static PlaybackFake fake;
  return fake;
}

// Builds names of an exact length, for trying the length limits from both sides.
std::u16string Units(char16_t unit, size_t count) { return std::u16string(count, unit); }

}  // namespace

class RipListOperationsTest : public PanesTest {
 protected:
  void SetUp() override
  {
    PanesTest::SetUp();
    // The prompt and the playback fake are function statics that outlive a test, so leftover
    // answers or stops would otherwise reach the next one.
    prompt() = {};
    playing() = {};
    // Both sets of calls are saved before anything is replaced. Tests may then overwrite them
    // freely, as the failed append does, and TearDown puts them back.
    savedCalls_ = ripListPlaybackCalls();
    savedCreation_ = ripCreationCalls();
    ripListPlaybackCalls() = {[] { return playing().active; },
                              [] {
                                ++playing().stops;
                                playing().active = false;
                              },
                              [] { return playing().playingTrack; }};
    interaction::shellHooks().AskForText = [](const Text16* text, Text16* answer, int32_t capacity) {
      prompt().prompts.emplace_back(Text16View(text));
      if (prompt().onOpen != nullptr) prompt().onOpen();
      // Cancels when the script has run out or when its front is an empty optional. Only the
      // latter is popped, so the next prompt gets the answer after it. Running out also ends the
      // ask-again loops of the naming code instead of leaving them without an answer.
      if (prompt().answers.empty() || !prompt().answers.front()) {
        if (!prompt().answers.empty()) prompt().answers.pop_front();
        return false;
      }
      Text16CopyView(answer, static_cast<size_t>(capacity), *prompt().answers.front());
      prompt().answers.pop_front();
      return true;
    };
    ResetRipListReferences();
    CreateSharedFolders(false);  // the Rips and RipLists folders
    // Gives the entries the names Rip0, Rip1 and so on. The digit is made by adding the index to
    // '0', which works for indexes up to 9.
    for (int32_t i = 0; i < kRipCount; ++i) NameEntry(i, u"Rip" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
  }

  void TearDown() override
  {
    interaction::shellHooks() = {};
    ripListPlaybackCalls() = savedCalls_;
    ripCreationCalls() = savedCreation_;
    ResetRipListReferences();
    ripList().entries.clear();
    ripList().current = -1;
    ripList().path[0] = 0;
    PanesTest::TearDown();
  }

  static void NameEntry(int32_t entry, const std::u16string& name)
  {
    Text16CopyView(ripList().entries[static_cast<size_t>(entry)].name, kRipNameCapacity, name);
  }

  // Appends an unloaded, ripped entry whose Rip file is a copy of entry
  // 1's (or, without copy, a file that is not there).
  int32_t AppendUnloadedEntry(const std::string& file, bool copy = true)
  {
    const std::filesystem::path path = SharedFile(file);
    if (copy) std::filesystem::copy_file(SharedFile("Rip1.rip"), path);
    // Count() below already includes this new entry, so the first one appended to the fixture's
    // three gets the key 1004. The reference is used only until the function returns; a later
    // append could move the entries.
    RipListEntry& entry = ripList().entries.emplace_back();
    // Above the fixture's keys, which did not come from the counter.
    entry.key = 1000 + static_cast<uint32_t>(ripList().Count());
    Text16FromUtf8(entry.path, kRipPathCapacity, path.string());
    Text16FromUtf8(entry.name, kRipNameCapacity, path.stem().string());
    return ripList().Count() - 1;
  }

  // Counts the slots flagged as in use. The store's count alone would not show a slot that was
  // freed, or reused, without the count changing.
  static int32_t TracksInUse()
  {
    int32_t count = 0;
    for (int32_t t = 0; t < trackStore().count; ++t) count += (TrackAt(t)->flags & kTrackInUse) != 0 ? 1 : 0;
    return count;
  }

  static std::u16string EntryName(int32_t entry) { return std::u16string(Text16View(ripList().entries[entry].name)); }
  static std::string EntryPath(int32_t entry) { return Text16ToUtf8(ripList().entries[entry].path); }

  RipListPlaybackCalls savedCalls_{};
  RipCreationCalls savedCreation_{};
};

// --- Selection ---------------------------------------------------------------

TEST_F(RipListOperationsTest, SelectingAFourthRipUnloadsTheOneUsedLongestAgoThatMayGo)
{
  // A smaller value means used longer ago. With 10 against 20, entry 1 has to go before entry 2
  // once entry 0 is ruled out.
  ripList().entries[1].lastUsed = 10;
  ripList().entries[2].lastUsed = 20;
  const int32_t fourth = AppendUnloadedEntry("Fourth.rip");
  const int32_t fifth = AppendUnloadedEntry("Fifth.rip");

  // Entry 0 was used longest ago but holds the current track.
  SelectMixesPaneItem(fourth, 0);
  EXPECT_EQ(ripList().current, fourth);
  ASSERT_TRUE(ripList().entries[fourth].IsLoaded());
  EXPECT_EQ(trackStore().current, ripList().entries[fourth].track);
  EXPECT_FALSE(ripList().entries[1].IsLoaded());
  EXPECT_TRUE(ripList().entries[0].IsLoaded());
  EXPECT_EQ(PreviousRipListEntry, 0);

  // Now entry 0 plays, and the fourth holds the current track.
  playing().playingTrack = ripList().entries[0].track;
  // Three Rips are loaded again, so one must go. Entry 0 plays and the fourth holds the current
  // track, which leaves entry 2 although it was the more recently used of the first two
  // candidates.
  SelectMixesPaneItem(fifth, 0);
  EXPECT_TRUE(ripList().entries[fifth].IsLoaded());
  EXPECT_TRUE(ripList().entries[0].IsLoaded());
  EXPECT_TRUE(ripList().entries[fourth].IsLoaded());
  EXPECT_FALSE(ripList().entries[2].IsLoaded());
  EXPECT_EQ(CountLoadedEntries(), 3);
}

TEST_F(RipListOperationsTest, TimelineBlockPlaybackAndBarReferencesKeepTheirRipsLoaded)
{
  // A block built by hand is enough here, as MustStayLoaded is given the block to look through and
  // needs no timeline for it. Passing nullptr leaves the other reasons, playback and the loop
  // reference, to be checked alone.
  TimelineBlock block;
  block.records[0].entry = 2;
  block.recordCount = 1;
  EXPECT_TRUE(MustStayLoaded(2, &block));
  EXPECT_FALSE(MustStayLoaded(1, &block));
  playing().playingTrack = RipTrack(1);
  EXPECT_TRUE(MustStayLoaded(1, nullptr));

  playing().playingTrack = -1;
  InstallViewMode(1024);
  ASSERT_TRUE(SetLoopReference(2, 1));
  EXPECT_TRUE(MustStayLoaded(2, nullptr));
  EXPECT_FALSE(MustStayLoaded(1, nullptr));
  InstallViewMode(4);
  EXPECT_FALSE(MustStayLoaded(2, nullptr)) << "only in bar-edit mode";
}

TEST_F(RipListOperationsTest, SelectionRestoresEachItemsPositionAndReselectGoesBack)
{
  // Rips of 10 s, long enough for every position below.
  for (int32_t i = 0; i < kRipCount; ++i) TrackAt(RipTrack(i))->frameCount = 1000;
  // Items keep their position in seconds while the axis scrolls in pixels. A scroll of 2 times
  // this factor must therefore be saved as 2.0, and a saved 3.0 must come back as 3 times the
  // factor.
  const float pixelsPerSecond = PixelsPerSecond();
  ripList().entries[1].viewPosition = 3.0f;
  SetTimeAxisScroll(2.0f * pixelsPerSecond);

  SelectMixesPaneItem(1, 0);
  EXPECT_EQ(trackStore().current, RipTrack(1));
  EXPECT_FLOAT_EQ(SavedPositionOfItem(0, 0), 2.0f) << "the old item keeps where the view was";
  EXPECT_FLOAT_EQ(GetTimeAxis().scroll, 3.0f * pixelsPerSecond);

  ResetSmoothScroll();  // the scroll ended
  SetTimeAxisScroll(5.0f * pixelsPerSecond);
  interaction::panesHooks().ReselectPreviousItem();  // as its key command calls it
  EXPECT_EQ(ripList().current, 0);
  EXPECT_EQ(trackStore().current, RipTrack(0));
  // The way back does the same in reverse: entry 1 keeps the 5 s the view had reached, and entry 0
  // gets back the 2 s stored when it was left.
  EXPECT_FLOAT_EQ(SavedPositionOfItem(1, 0), 5.0f);
  EXPECT_FLOAT_EQ(GetTimeAxis().scroll, 2.0f * pixelsPerSecond);
  EXPECT_EQ(PreviousRipListEntry, 1);
}

TEST_F(RipListOperationsTest, SelectionStopsPlaybackOnlyWhenTheItemChanges)
{
  playing().active = true;
  // Entry 0 with RipCut 0 is already selected, so this must not interrupt playback. The next call
  // names another entry and stops it once.
  SelectMixesPaneItem(0, 0);
  EXPECT_EQ(playing().stops, 0);
  SelectMixesPaneItem(1, 0);
  EXPECT_EQ(playing().stops, 1);
}

TEST_F(RipListOperationsTest, RefusedSelectionsChangeNothing)
{
  struct Case {
    const char* name;
    int32_t entry;
    // 0 stands for the Rip itself and k for ripCuts[k - 1], so 1 is already past the end for an
    // entry without RipCuts.
    int32_t ripCut;
    uint8_t state;
  };
  for (const Case& c : {Case{"past the end", 3, 0, kRipStateRipped}, Case{"RipCut past the count", 1, 1, kRipStateRipped},
                        Case{"not fully ripped", 1, 0, 99}}) {
    SCOPED_TRACE(c.name);
    ripList().entries[1].state = c.state;
    SelectMixesPaneItem(c.entry, c.ripCut);
    EXPECT_EQ(ripList().current, 0);
    EXPECT_EQ(trackStore().current, RipTrack(0));
    EXPECT_EQ(PreviousRipListEntry, -1);
    // Put back so that the next case is refused for its own reason and not for this state.
    ripList().entries[1].state = kRipStateRipped;
  }
}

// After the failed load the current entry and the current track belong to different Rips: the
// entry is the broken one, the track is still that of entry 0. Storing the view's position now
// would write one Rip's position into the other, so both calls that store one must leave the two
// entries alone.
TEST_F(RipListOperationsTest, AFailedLoadLeavesTheEntryCurrentAndWritesNoPositionAcross)
{
  WriteSharedFile("Broken.rip", "not a Rip file at all");
  const int32_t broken = AppendUnloadedEntry("Broken.rip", false);
  ripList().entries[0].viewPosition = 1.5f;
  SetTimeAxisScroll(0.0f);  // the view moved, but the move was not stored

  SelectMixesPaneItem(broken, 0);
  ASSERT_EQ(ripList().current, broken);
  EXPECT_FALSE(ripList().entries[broken].IsLoaded());
  EXPECT_EQ(trackStore().current, RipTrack(0)) << "the old track stays shown";
  // Read after the selection, which may store a position for entry 0 on its own, so that only the
  // two calls below are measured.
  const float before = ripList().entries[0].viewPosition;

  SetTimeAxisScroll(4.0f * PixelsPerSecond());
  SaveEntryPosition();
  SetEntryViewPosition(300.0f);
  EXPECT_FLOAT_EQ(ripList().entries[broken].viewPosition, 0.0f);
  EXPECT_FLOAT_EQ(ripList().entries[0].viewPosition, before);
}

TEST_F(RipListOperationsTest, AMissingFileAsksBeforeEntriesAreDropped)
{
  struct Case {
    const char* name;
    int answer;  // button index: 0 "Yes", 1 "No"
    int32_t countAfter;
  };
  for (const Case& c : {Case{"No keeps every entry", 1, 4}, Case{"Yes drops the missing", 0, 3}}) {
    SCOPED_TRACE(c.name);
    const int32_t gone = AppendUnloadedEntry("Gone.rip", false);
    // The answer has to be scripted first, because the alert is shown and answered inside the
    // selection call.
    alerts_.ScriptAnswer(c.answer);
    SelectMixesPaneItem(gone, 0);
    ASSERT_FALSE(alerts_.Requests().empty());
    EXPECT_NE(alerts_.Requests().back().message.find(u"The Rip file of Gone cannot be found."), std::u16string::npos);
    EXPECT_EQ(ripList().Count(), c.countAfter);
    EXPECT_EQ(ripList().current, 0);
    // After "No" the missing entry is still there as the fourth. It is taken out by hand, so that
    // the second case starts from three entries again.
    if (ripList().Count() > 3) ripList().entries.pop_back();
  }
}

// --- RipCut removal ----------------------------------------------------------

class RipCutRemovalTest : public RipListOperationsTest {
 protected:
  // Gives entry 0 the RipCuts A, B and C at indexes 0 to 2. A fatal failure here makes GoogleTest
  // skip the test body, so the tests can index ripCuts without checking.
  void SetUp() override
  {
    RipListOperationsTest::SetUp();
    for (const char16_t* name : {u"A", u"B", u"C"}) ASSERT_GE(NewRipCut(0, name, false), 0);
  }

  // Takes the zero-based index into ripCuts, one less than the number used for selecting. The key
  // stays with a RipCut when a removal shifts the indexes.
  static uint32_t CutKey(int32_t k) { return ripList().entries[0].ripCuts[static_cast<size_t>(k)].key; }
};

TEST_F(RipCutRemovalTest, RemovingAnEarlierRipCutKeepsTheSameOneSelected)
{
  // Selects C, number 3 at index 2. Removing A at index 0 moves C to index 1, so its number must
  // drop to 2, while key and track show that it is still C.
  SelectMixesPaneItem(0, 3);
  const uint32_t selected = CutKey(2);
  RemoveRipListItem(0, 0);
  ASSERT_EQ(ripList().entries[0].RipCutCount(), 2);
  EXPECT_EQ(ripList().entries[0].currentRipCut, 2);
  EXPECT_EQ(CutKey(1), selected);
  EXPECT_EQ(trackStore().current, ripList().entries[0].ripCuts[1].track);
}

TEST_F(RipCutRemovalTest, RemovingTheSelectedRipCutSelectsItsRip)
{
  SelectMixesPaneItem(0, 2);
  // Read before the removal: afterwards index 1 holds C, and the track of B could no longer be
  // looked up here.
  const int32_t cutTrack = ripList().entries[0].ripCuts[1].track;
  RemoveRipListItem(0, 1);
  EXPECT_EQ(ripList().current, 0);
  EXPECT_EQ(ripList().entries[0].currentRipCut, 0);
  EXPECT_EQ(trackStore().current, RipTrack(0));
  // The slot may be gone or merely unused; both count as freed.
  EXPECT_FALSE(TrackAt(cutTrack) != nullptr && (TrackAt(cutTrack)->flags & kTrackInUse) != 0);
}

TEST_F(RipCutRemovalTest, ARemovalStopsAndClearsOnlyATimelineThatNamesTheEntry)
{
  struct Case {
    const char* name;
    int32_t timelineEntry;
    bool cleared;
  };
  for (const Case& c : {Case{"names the Rip", 0, true}, Case{"names another Rip", 1, false}}) {
    SCOPED_TRACE(c.name);
    BuildTimeline({{0, 1.0f, {{c.timelineEntry, 0, 0.0f, 1.0f, {}}}}});
    // Playback is active with no stops counted, and this is set anew for each case. The timeline's
    // record names the Rip itself, not the RipCut being removed, so the entry alone has to decide.
    // The first case removes A and the second B.
    playing() = {true, 0, -1};
    RemoveRipListItem(0, 0);
    EXPECT_EQ(IsTimelineActive(), !c.cleared);
    EXPECT_EQ(playing().stops, c.cleared ? 1 : 0);
  }
}

TEST_F(RipCutRemovalTest, RemovingTheTrackOfARipDeletesItsFileWhenAsked)
{
  const std::filesystem::path file = SharedFile("Rip2.rip");
  // Asks for the file to be deleted here too, although the track belongs to a RipCut. Only the
  // RipCut may go; entry 0 has to stay in the list.
  RemoveTrackFromRipList(ripList().entries[0].ripCuts[0].track, true);
  EXPECT_EQ(ripList().entries[0].RipCutCount(), 2) << "a RipCut goes alone";
  RemoveTrackFromRipList(RipTrack(2), true);
  EXPECT_EQ(ripList().Count(), 2);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(std::filesystem::exists(SharedFile("Rip1.rip")));
}

// --- Naming ------------------------------------------------------------------

TEST_F(RipListOperationsTest, NamePromptsAskAgainUntilTheNameIsFitting)
{
  enum class Op { RenameRip, RenameRipCut };
  struct Case {
    const char* name;
    Op op;
    std::vector<std::optional<std::u16string>> answers;
    bool result;
    // One message is expected for each refused answer, in order: four bad names before "Plain"
    // give four messages, and a cancel gives none.
    std::vector<std::u16string> messages;
    std::u16string finalName;  // empty: unchanged
  };
  const std::u16string shortLength = kShortNameLengthText;
  const std::u16string longLength = kLongNameLengthText;
  const std::u16string badName = kBadFileNameText;
  const std::vector<Case> cases = {
      {"64 units refused, 63 taken", Op::RenameRip, {Units(u'a', 64), Units(u'a', 63)}, true, {shortLength},
       Units(u'a', 63)},
      {"empty refused", Op::RenameRip, {u"", u"Fine"}, true, {shortLength}, u"Fine"},
      {"file-name characters refused", Op::RenameRip, {u"a/b", u"..", u"a\tb", u".hidden", u"Plain"}, true,
       {badName, badName, badName, badName}, u"Plain"},
      {"cancel", Op::RenameRip, {std::nullopt}, false, {}, u""},
      {"RipCut of 128 refused, 127 taken", Op::RenameRipCut, {Units(u'c', 128), Units(u'c', 127)}, true,
       {longLength}, Units(u'c', 127)},
      {"RipCut names may hold '/'", Op::RenameRipCut, {u"verse/chorus"}, true, {}, u"verse/chorus"},
  };
  ASSERT_GE(NewRipCut(1, u"Cut", false), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Alerts pile up over all cases, so only those from this index on belong to the current one.
    const size_t messagesBefore = alerts_.Requests().size();
    const std::u16string before =
        c.op == Op::RenameRip ? EntryName(1) : std::u16string(Text16View(ripList().entries[1].ripCuts[0].name));
    prompt().answers.assign(c.answers.begin(), c.answers.end());
    const bool result = c.op == Op::RenameRip ? RenameRip(1) : RenameRipCut(1, 0);
    EXPECT_EQ(result, c.result);
    std::vector<std::u16string> shown;
    for (size_t i = messagesBefore; i < alerts_.Requests().size(); ++i) shown.push_back(alerts_.Requests()[i].message);
    EXPECT_EQ(shown, c.messages);
    const std::u16string after =
        c.op == Op::RenameRip ? EntryName(1) : std::u16string(Text16View(ripList().entries[1].ripCuts[0].name));
    EXPECT_EQ(after, c.finalName.empty() ? before : c.finalName);
    // A RipCut's name is held twice, in its record and in its track, and a rename has to change
    // both.
    if (c.op == Op::RenameRipCut && c.result) {
      EXPECT_EQ(std::u16string(Text16View(TrackAt(ripList().entries[1].ripCuts[0].track)->name)), after);
    }
  }
  // The prompts also pile up over the cases. The first case renames a Rip and the last a RipCut,
  // so the two ends of the list show both texts.
  EXPECT_EQ(prompt().prompts.front(), u"Name Rip:");
  EXPECT_EQ(prompt().prompts.back(), u"Name RipCut:");
}

TEST_F(RipListOperationsTest, RenamingARipKeepsItsFileInItsOwnFolder)
{
  prompt().answers = {u"Renamed"};
  // Entry path, files on disk and track name are all checked, since a rename has to keep them in
  // step.
  ASSERT_TRUE(RenameRip(1));
  EXPECT_EQ(EntryPath(1), SharedFile("Renamed.rip").string());
  EXPECT_TRUE(std::filesystem::exists(SharedFile("Renamed.rip")));
  EXPECT_FALSE(std::filesystem::exists(SharedFile("Rip1.rip")));
  EXPECT_EQ(std::u16string(Text16View(TrackAt(RipTrack(1))->name)), u"Renamed");

  // A name that another file there has gets the next free one.
  prompt().answers = {u"Rip0"};
  ASSERT_TRUE(RenameRip(1));
  EXPECT_EQ(EntryPath(1), SharedFile("Rip0 2.rip").string());
}

TEST_F(RipListOperationsTest, AFailedFileRenameChangesNothing)
{
  // With its file gone the rename on disk must fail. Name and path then have to stay as they were,
  // or the entry would point to a file that was never made.
  std::filesystem::remove(SharedFile("Rip1.rip"));
  prompt().answers = {u"Elsewhere"};
  EXPECT_FALSE(RenameRip(1));
  EXPECT_EQ(EntryName(1), u"Rip1");
  EXPECT_EQ(EntryPath(1), SharedFile("Rip1.rip").string());
}

TEST_F(RipListOperationsTest, RenamingTheRipListMovesItsFileInItsFolder)
{
  // The list needs a file on disk before a rename can move one.
  ASSERT_TRUE(SaveRipList(nullptr));
  Text16 defaultPath[kPathCapacity];
  DefaultRipListPath(defaultPath);
  prompt().answers = {u"Evening"};
  ASSERT_TRUE(RenameRipList());
  Text16 expected[kPathCapacity];
  RipListsFolderPath(expected, u"Evening.riplist");
  EXPECT_EQ(Text16ToUtf8(ripList().path), Text16ToUtf8(expected));
  EXPECT_TRUE(std::filesystem::exists(Text16ToUtf8(expected)));
  EXPECT_FALSE(std::filesystem::exists(Text16ToUtf8(defaultPath)));
}

TEST_F(RipListOperationsTest, SetCurrentRipNameDropsFormatCharactersAndKeeps127Units)
{
  // The input has 9 units before the 130 x. Dropping '%' and '\' leaves 7, so the cut at 127 keeps
  // 120 x. Cutting first and dropping afterwards would leave only 125 units.
  EXPECT_EQ(SetCurrentRipName((u"50% \\off " + Units(u'x', 130)).c_str()), RipTrack(0));
  const std::u16string expected = u"50 off " + Units(u'x', 120);
  EXPECT_EQ(std::u16string(Text16View(TrackAt(RipTrack(0))->name)), expected);
  EXPECT_EQ(EntryName(0), expected);
}

// --- Creation ----------------------------------------------------------------

TEST_F(RipListOperationsTest, ANewEmptyRipTrackIsReadyForRecording)
{
  const int32_t track = NewEmptyRipTrack();
  ASSERT_GE(track, 0);
  const TrackRecord& record = *TrackAt(track);
  EXPECT_EQ(record.waveFormat.sampleRate, 44100u);
  EXPECT_EQ(record.waveFormat.channels, 2);
  EXPECT_EQ(record.waveFormat.bitsPerSample, 16);
  EXPECT_EQ(record.timeSignatureNumerator, 4);
  EXPECT_EQ(record.timeSignatureDenominator, 4);
  EXPECT_EQ(record.barCount, 1);
}

TEST_F(RipListOperationsTest, CreatedRipsGetUniquePathsInTheRipsFolder)
{
  prompt().answers = {u"Song", u"Song"};
  const int32_t first = CreateRip(nullptr, true, false);
  const int32_t second = CreateRip(nullptr, true, false);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  // One buffer serves both paths, because each is turned into a string before the next call
  // overwrites it.
  Text16 expected[kPathCapacity];
  EXPECT_EQ(EntryPath(first), Text16ToUtf8(RipsFolderPath(expected, u"Song.rip")));
  EXPECT_EQ(EntryPath(second), Text16ToUtf8(RipsFolderPath(expected, u"Song 2.rip")));
  EXPECT_EQ(EntryName(second), u"Song 2");
  EXPECT_TRUE(std::filesystem::exists(EntryPath(second)));
  EXPECT_EQ(ripList().current, second);
  EXPECT_EQ(trackStore().current, ripList().entries[second].track);
  // The list now has five entries, so creating Rips must have unloaded others to keep to the limit
  // of three.
  EXPECT_LE(CountLoadedEntries(), 3);

  // A given path needs no name.
  const size_t prompts = prompt().prompts.size();
  Text16 given[kPathCapacity];
  Text16FromUtf8(given, kPathCapacity, SharedFile("Take.wav").string());
  const int32_t third = CreateRip(given, false, false);
  ASSERT_GE(third, 0);
  EXPECT_EQ(prompt().prompts.size(), prompts);
  // With a given path the entry is named after the whole file name, extension included.
  EXPECT_EQ(EntryName(third), u"Take.wav");
}

TEST_F(RipListOperationsTest, RipNamesThatWouldLeaveTheFolderAreRefused)
{
  // The bad name brings a message and a second prompt. The cancel there ends the creation with -1.
  prompt().answers = {u"../Escape", std::nullopt};
  EXPECT_EQ(CreateRip(nullptr, true, false), -1);
  EXPECT_EQ(ripList().Count(), 3);
  EXPECT_EQ(Messages().back(), std::u16string(kBadFileNameText));
}

TEST_F(RipListOperationsTest, AFailedAppendLeavesTheTrackStoreAsItWas)
{
  // Room for one more Rip, so that nothing is unloaded on the way.
  ASSERT_TRUE(UnloadRipListEntry(2, false));
  ripCreationCalls().AppendEntry = [] { return false; };
  const int32_t tracks = trackStore().count;
  // Both numbers are compared: a new track placed in a free slot and never released would leave
  // the count alone and show only here.
  const int32_t inUse = TracksInUse();
  prompt().answers = {u"Doomed"};
  EXPECT_EQ(CreateRip(nullptr, true, false), -1);
  EXPECT_EQ(trackStore().count, tracks);
  EXPECT_EQ(TracksInUse(), inUse);
  EXPECT_EQ(ripList().Count(), 3);
  EXPECT_EQ(Messages().back(), std::u16string(kRipCreateMemoryText));
}

TEST_F(RipListOperationsTest, CreatingARipListStopsWhenAModifiedRipCannotBeSaved)
{
  ASSERT_TRUE(SaveRipList(nullptr));
  // The folder in this path does not exist, so saving the Rip fails. It is marked as modified
  // next, because that is what makes the new list save it first.
  Text16FromUtf8(ripList().entries[1].path, kRipPathCapacity, SharedFile("no-such-folder/Rip1.rip").string());
  SetRipListEntryModified(1, 1);
  Text16 path[kPathCapacity];
  Text16FromUtf8(path, kPathCapacity, SharedFile("Next.riplist").string());
  EXPECT_FALSE(CreateRipList(path));
  EXPECT_EQ(ripList().Count(), 3);
  // Still loaded, so the failed save must be noticed before the old list is given up.
  EXPECT_TRUE(ripList().entries[1].IsLoaded());
  EXPECT_EQ(Text16ToUtf8(ripList().path).find("Next"), std::string::npos);
}

TEST_F(RipListOperationsTest, CreatingARipListEmptiesTheListAndNamesTheNewFile)
{
  prompt().answers = {u"Fresh"};
  ASSERT_TRUE(CreateRipList(nullptr));
  EXPECT_EQ(ripList().Count(), 0);
  EXPECT_EQ(ripList().current, -1);
  Text16 expected[kPathCapacity];
  RipListsFolderPath(expected, u"Fresh.riplist");
  EXPECT_EQ(Text16ToUtf8(ripList().path), Text16ToUtf8(expected));
  EXPECT_TRUE(std::filesystem::exists(Text16ToUtf8(expected)));
}

// --- Threads -----------------------------------------------------------------

namespace {

std::atomic<int32_t> lockedPolls{0};

// Waits up to 5 s for a poll that takes RipListLock, as the Ripper queue's
// poll does.
void WaitForOnePoll()
{
  // Gives up silently after 500 times 10 ms. The test reports the missing poll by checking the
  // counter afterwards.
  for (int32_t i = 0; i < 500 && lockedPolls.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Aborts the process when the test has not finished within 20 s: a lock
// order that deadlocks then fails instead of hanging the run.
class DeadlockWatchdog {
 public:
  DeadlockWatchdog()
      : thread_([this] {
          // Sleeps in steps of 20 ms, 1000 of them, so that a test that finishes early waits at
          // most about one step for the join.
          for (int32_t i = 0; i < 1000 && !finished_.load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
          if (!finished_.load()) {
            ADD_FAILURE() << "deadlock between the DocumentLock and the RipList locks";
            // Threads stuck on each other's locks can be neither joined nor unwound, so ending the
            // process is the only way on.
            std::abort();
          }
        })
  {
  }
  ~DeadlockWatchdog()
  {
    // Set before the join. Otherwise the thread would run its full 20 s and then abort a test that
    // had passed.
    finished_ = true;
    thread_.join();
  }
  DeadlockWatchdog(const DeadlockWatchdog&) = delete;
  DeadlockWatchdog& operator=(const DeadlockWatchdog&) = delete;

 private:
  // Must stay declared before thread_. Members are initialised in this order, and the thread reads
  // the flag as soon as it starts.
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace

using RipListThreadTest = RipListOperationsTest;

TEST_F(RipListThreadTest, TheQueuePollRunsWhileTheNamePromptIsOpen)
{
  const PollingTaskCalls saved = pollingTaskCalls();
  lockedPolls = 0;
  pollingTaskCalls().PollRipperProgress = [] {
    // Takes the locks for the length of the poll, so a creation that kept them while its prompt
    // was open would hold up the count that the prompt waits for.
    RipListLocksHold hold;
    ++lockedPolls;
    return false;
  };
  prompt().onOpen = WaitForOnePoll;
  prompt().answers = {u"Heartbeat"};
  StartPollingThread();
  EXPECT_GE(CreateRip(nullptr, false, false), 0);
  EXPECT_GE(lockedPolls.load(), 1) << "the poll waited for the prompt";
  EXPECT_TRUE(StopPollingThread(2000));
  QuitFlag.store(0);
  // The thread was stopped above, so nothing polls through the replaced calls while they are put
  // back.
  pollingTaskCalls() = saved;
}

// The other thread holds the document and then asks for the RipList lock. If the new entry were
// selected with the RipList lock still held, this thread would wait for the document while the
// other waits for the list, and neither could go on.
TEST_F(RipListThreadTest, AddingARipFileSelectsItOutsideTheRipListLock)
{
  ripList().entries.clear();
  ripList().current = -1;
  std::atomic<bool> documentHeld{false};
  int32_t index = -1;
  {
    DeadlockWatchdog watchdog;
    std::thread other([&] {
      DocumentLockHold document;
      documentHeld = true;
      // Gives AddRipListEntry time to reach its own locks while the document is held. The flag set
      // before makes sure that it does not start too early.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      RipListLockHold list;
    });
    while (!documentHeld.load()) std::this_thread::yield();
    Text16 path[kPathCapacity];
    Text16FromUtf8(path, kPathCapacity, SharedFile("Rip1.rip").string());
    index = AddRipListEntry(path, false, false, false);
    other.join();
  }
  ASSERT_EQ(index, 0);
  EXPECT_EQ(ripList().current, 0);
}

// Loading the selected Rip may unload another, which takes the RipList state
// lock: the selection waits for it before it takes the DocumentLock, as
// every taker of both does, so a thread that holds the state lock and waits
// for the document lets it through.
TEST_F(RipListThreadTest, SelectingAnUnloadedRipTakesTheStateLockBeforeTheDocument)
{
  // Three Rips are loaded already, so loading this one has to unload another, and that is what
  // brings the state lock into play.
  const int32_t fourth = AppendUnloadedEntry("Fourth.rip");
  std::atomic<bool> stateHeld{false};
  {
    DeadlockWatchdog watchdog;
    std::thread other([&] {
      LockMutexTimed(&RipListStateLock, kWaitForever);
      stateHeld = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      { DocumentLockHold document; }
      UnlockMutex(&RipListStateLock);
    });
    while (!stateHeld.load()) std::this_thread::yield();
    // Starts only once the other thread has the state lock. Taking the document first would leave
    // each thread holding the lock that the other one needs.
    SelectMixesPaneItem(fourth, 0);
    other.join();
  }
  EXPECT_EQ(ripList().current, fourth);
  EXPECT_TRUE(ripList().entries[fourth].IsLoaded());
}
