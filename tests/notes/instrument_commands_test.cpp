// The instrument commands: assignment, the layer-menu and pane commands with
// their refusals, and the note colours. The prompt, the confirmation box,
// the colour panel, the view's delete key and the time-range copy are
// scripted fakes.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "../support/harmonic_record_builder.h"
#include "document/note_list.h"
#include "document/note_record.h"
#include "document/note_selection.h"
#include "document/note_table.h"
#include "document/panes_hooks.h"
#include "engine/engine_params.h"
#include "timbre_fixture.h"
#include "notes/editing_hooks.h"
#include "notes/instrument_commands.h"
#include "notes/interaction_hooks.h"
#include "notes/shell_hooks.h"
#include "notes/timbre_training.h"
#include "notes/track_instruments.h"

namespace {

// What the fakes saw.
struct Fakes {
  // An empty optional stands for Cancel. When the queue runs out, the prompt also answers Cancel.
  std::deque<std::optional<std::u16string>> answers;  // the prompt's answers, in order
  std::vector<std::u16string> prompts;                // "prompt|default" of every question
  std::vector<std::vector<uint32_t>> deleteKeySelections;  // the selection at each delete key
  bool deleteRefused = false;  // the delete key changes nothing (its undo step could not be stored)
  std::vector<std::pair<uint16_t, RGBColor>> colourPanels;
  int rowRebuilds = 0;
};

// The hooks are lambdas without captures and a plain function, so they reach the shared record
// through this static. SetUp replaces its contents for each test.
Fakes& fakes()
{
  static Fakes state;
  return state;
}

std::vector<uint32_t> SelectedNotes()
{
  const NoteList& selection = NoteSelection();
  // The list's count, not the size of its items, says how many entries are valid. The copy stays
  // as it is when a later command changes the selection.
  return std::vector<uint32_t>(selection.items.begin(), selection.items.begin() + selection.count);
}

TrackRecord& Track() { return *TrackAt(0); }
NoteRecord& NoteAt(int32_t index) { return Track().noteArrays[0].notes[index]; }
// The first candidate of the analysis is what counts as the note's instrument, so the note must
// have an analysis.
uint16_t InstrumentOf(int32_t index) { return NoteAt(index).analysis->candidates[0].instrument; }

// Copies the selected notes into their track as new notes and answers a list
// holding the copies, as the time-range copy does.
int32_t CopySelectedNotes(int32_t, int32_t, bool, float)
{
  // Taken before any note is added, so the loop runs over a fixed set of indexes.
  const std::vector<uint32_t> selected = SelectedNotes();
  NoteList* copies = AppendNewNoteList(0, kNoteListStep, 0);
  for (const uint32_t note : selected) {
    EXPECT_TRUE(WVAddNote(0, 0));
    // Fetched after the add and addressed by index, so nothing from before the add is relied on.
    // The new note is the last one in the array.
    NoteArray& notes = Track().noteArrays[0];
    EXPECT_TRUE(CopyNoteRecord(notes.notes[note], notes.notes[notes.count - 1], true));
    copies->items[static_cast<size_t>(copies->count++)] = static_cast<uint32_t>(notes.count - 1);
  }
  // The caller gets the list's key rather than a pointer and finds the copies through it.
  return static_cast<int32_t>(copies->key);
}

// Two tracks, track 0 current listing the built-in instruments, with the
// fakes installed.
class InstrumentCommandsTest : public InstrumentTest {
 protected:
  // The base fixture comes first, then the tracks, then the list of built-in instruments. The
  // record is emptied after that, so a test starts with no prompts, panels or row rebuilds
  // counted.
  void SetUp() override
  {
    InstrumentTest::SetUp();
    AppendTracks(2);
    trackStore().current = 0;
    Track().secondsPerFrame = 512.0 / 44100.0;
    AddBuiltinInstrumentsToTrack(0);
    fakes() = {};
    // Notes the question before looking for an answer, so a cancelled prompt is recorded too.
    // Answering Cancel on an empty queue also ends commands that would otherwise keep asking.
    notes::interactionHooks().PromptForText = [](std::u16string_view prompt, std::u16string_view answer) {
      fakes().prompts.push_back(std::u16string(prompt) + u"|" + std::u16string(answer));
      if (fakes().answers.empty()) return std::optional<std::u16string>();
      std::optional<std::u16string> next = fakes().answers.front();
      fakes().answers.pop_front();
      return next;
    };
    // The view's delete: the selected notes go, unless it is refused.
    notes::interactionHooks().HandleViewKey = [](int32_t code, bool) {
      if (code != 127) return;
      const std::vector<uint32_t> selected = SelectedNotes();
      fakes().deleteKeySelections.push_back(selected);
      if (!fakes().deleteRefused) DeleteNotes(-1, selected, kNoRipKey);
    };
    // Records the request and chooses no colour. A test applies one itself through
    // SetInstrumentColour.
    notes::shellHooks().OpenInstrumentColourPanel = [](uint16_t instrument, RGBColor colour) {
      fakes().colourPanels.emplace_back(instrument, colour);
    };
    notes::editingHooks().MoveCopyTimeRange = CopySelectedNotes;
    document::panesHooks().BuildInstrumentRowTable = [] { ++fakes().rowRebuilds; };
  }

  void TearDown() override
  {
    notes::interactionHooks() = {};
    notes::shellHooks() = {};
    notes::editingHooks() = {};
    // The timbre store and the training undo are global and outlive the fixture, so groups left
    // here would affect the matching in later tests.
    GlobalTimbreStore().groups.clear();
    GlobalTimbreStore().descriptions.clear();
    ClearTrainingUndo();
    InstrumentTest::TearDown();
  }

  static void Answer(std::initializer_list<std::optional<std::u16string>> answers)
  {
    // Replaces the whole queue, so answers left from an earlier command are dropped.
    fakes().answers.assign(answers.begin(), answers.end());
  }

  // Appends a note of the current track with a one-harmonic record and
  // this instrument; an instrument above 511 is left off the track's list.
  static void AddNote(uint16_t instrument, float start, float end)
  {
    // A failed ASSERT in a helper leaves the helper alone; the calling test goes on.
    ASSERT_TRUE(WVAddNote(0, 0));
    NoteArray& notes = Track().noteArrays[0];
    // The added note sits at the end of the array, so the order of the AddNote calls gives the
    // indexes the tests use.
    NoteRecord& note = notes.notes[notes.count - 1];
    note.start = start;
    note.end = end;
    note.analysis = BuildHarmonicRecord(RecordCurves(Steady(8, 220.0f)));
    note.analysisCount = 1;
    // The score of 0.4 lets a test see whether an assignment, which stores 1.0, reached the note.
    note.analysis->candidates[0] = {instrument, 2, 0.4f};
  }

  // A user instrument in the lowest free slot, listed by track 0.
  static uint16_t UserInstrument(const char16_t* name)
  {
    // After the 30 built-in types the first user instrument gets slot 30, the next 31 and so on. A
    // name that already exists would answer its present slot instead.
    const uint16_t slot = FindOrAddCatalogueInstrument(name, MakeRGBColor(10, 20, 30), 4, 0);
    EXPECT_TRUE(AddTrackInstrument(slot, false, 0, -1));
    return slot;
  }

  // The instrument numbers in list order, for tests that check where an entry was put.
  static std::vector<uint16_t> Listed()
  {
    std::vector<uint16_t> list;
    for (uint16_t i = 0; i < Track().instrumentCount; ++i) list.push_back(Track().instruments[i].instrument);
    return list;
  }
};

TEST_F(InstrumentCommandsTest, AssignmentSetsTheFirstCandidateAndListsTheInstrument)
{
  // Enters the catalogue but not the track's list, so that the assignment itself has to list it.
  const uint16_t mine = FindOrAddCatalogueInstrument(u"Theremin", MakeRGBColor(1, 2, 3), 5, 0);
  AddNote(3, 0.0f, 1.0f);
  AddNote(3, 1.0f, 2.0f);
  AddNote(3, 2.0f, 3.0f);
  // Notes 0 and 2 are selected. Note 1 between them shows that an assignment leaves unselected
  // notes alone.
  SelectNote(0, false, nullptr, nullptr);
  SelectNote(2, false, nullptr, nullptr);
  ASSERT_FALSE(FindTrackInstrument(mine, 0));

  WVAssignInstrumentToSelection(mine, -1);

  EXPECT_EQ(InstrumentOf(0), mine);
  EXPECT_EQ(NoteAt(0).analysis->candidates[0].score, 1.0f);
  EXPECT_EQ(InstrumentOf(1), 3);
  EXPECT_EQ(NoteAt(1).analysis->candidates[0].score, 0.4f);
  EXPECT_EQ(InstrumentOf(2), mine);
  EXPECT_NE(FindTrackInstrument(mine, 0), nullptr);
  EXPECT_EQ(LastAssignedInstrument(), mine);
  EXPECT_TRUE(HasLastInstrument());
  // The assignment must mark the document as changed.
  EXPECT_FALSE(DocumentSavedFlag);

  // Unset stores none and keeps the last instrument; the last one comes
  // back on the key command.
  UnsetSelectionInstrument();
  EXPECT_EQ(InstrumentOf(0), kNoInstrument);
  EXPECT_EQ(InstrumentOf(2), kNoInstrument);
  // Unset is not remembered as the last instrument; otherwise the key command below would assign
  // it again.
  EXPECT_EQ(LastAssignedInstrument(), mine);
  AssignLastInstrument();
  EXPECT_EQ(InstrumentOf(0), mine);
  EXPECT_EQ(InstrumentOf(1), 3);
}

TEST_F(InstrumentCommandsTest, LockedInstrumentsRefuseEveryChange)
{
  const uint16_t mine = UserInstrument(u"Harp II");
  // The lock is a state of the track's entry, not of the catalogue slot.
  FindTrackInstrument(mine, 0)->state = InstrumentLocked;
  const int32_t sizeBefore = CatalogueSlot(mine)->size;
  // The five commands share one signature, so a single loop can run them all and compare the
  // messages.
  struct Case {
    void (*command)(uint32_t);
    const char16_t* message;
  };
  const Case cases[] = {
      {ChangeInstrumentColour, u"This instrument is locked and cannot be changed."},
      {ChangeInstrumentSize, u"This instrument is locked and cannot be changed."},
      {ToggleInstrumentVisuals, u"This instrument is locked and cannot be changed."},
      {RenameInstrument, u"This instrument is locked and cannot be renamed."},
      {RemoveInstrumentFromTrack, u"This instrument is locked and cannot be removed."},
  };
  for (const Case& c : cases) {
    c.command(mine);
    // Messages pile up over the loop, so the newest one belongs to the command just run.
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back(), c.message);
  }
  // The refusal has to come before the prompt or the panel opens, not after the user has answered.
  EXPECT_TRUE(fakes().prompts.empty());
  EXPECT_TRUE(fakes().colourPanels.empty());
  EXPECT_EQ(CatalogueSlot(mine)->size, sizeBefore);
  EXPECT_EQ(CatalogueSlot(mine)->flags, 0);
  EXPECT_NE(FindTrackInstrument(mine, 0), nullptr);
}

TEST_F(InstrumentCommandsTest, ColourWidthAndVisualsReachTheCatalogueAndTheTrack)
{
  const uint16_t mine = UserInstrument(u"Harp II");
  ChangeInstrumentColour(mine);
  ASSERT_EQ(fakes().colourPanels.size(), 1u);
  // The panel opens with the colour the instrument has now.
  EXPECT_EQ(fakes().colourPanels[0].first, mine);
  EXPECT_EQ(fakes().colourPanels[0].second, MakeRGBColor(10, 20, 30));

  SetInstrumentColour(mine, MakeRGBColor(200, 100, 50), true);
  // A colour is kept twice, in the catalogue and in the track's own entry, and both must change
  // together.
  EXPECT_EQ(CatalogueSlot(mine)->colour, MakeRGBColor(200, 100, 50));
  EXPECT_EQ(FindTrackInstrument(mine, 0)->colour, MakeRGBColor(200, 100, 50));

  // Listed: the track's entry toggles and the catalogue follows it.
  FindTrackInstrument(mine, 0)->flags = 0;
  CatalogueSlot(mine)->flags = 1;
  ToggleInstrumentVisuals(mine);
  EXPECT_EQ(FindTrackInstrument(mine, 0)->flags, 1);
  EXPECT_EQ(CatalogueSlot(mine)->flags, 1);
  // Not listed: the catalogue toggles.
  RemoveTrackInstrument(mine, false, 0);
  ToggleInstrumentVisuals(mine);
  EXPECT_EQ(CatalogueSlot(mine)->flags, 0);

  // Free slots and numbers without a slot do nothing.
  ChangeInstrumentColour(kNoInstrument);
  ChangeInstrumentColour(400);
  EXPECT_EQ(fakes().colourPanels.size(), 1u);
}

TEST_F(InstrumentCommandsTest, SizeAnswersOutsideOneToHundredAskAgain)
{
  const uint16_t mine = UserInstrument(u"Harp II");
  // Thirty digits cannot be a valid size whatever their value, so the command must ask again
  // instead of converting them.
  const std::u16string tooLong(30, u'9');
  // Five refused answers, then the upper limit, which is allowed. "5a" must not pass as 5.
  Answer({u"0", u"101", u"5a", tooLong, u"", u"100"});
  ChangeInstrumentSize(mine);
  EXPECT_EQ(fakes().prompts.size(), 6u);
  // The proposed answer is the present size, 4 from UserInstrument.
  EXPECT_EQ(fakes().prompts[0], u"Enter a size between 1 and 100:|4");
  EXPECT_EQ(Messages(), std::vector<std::u16string>(5, u"Please enter a value between 1 and 100"));
  EXPECT_EQ(CatalogueSlot(mine)->size, 100);
  EXPECT_EQ(FindTrackInstrument(mine, 0)->size, 100);

  // Cancel ends the command without change.
  Answer({u"7a", std::nullopt});
  ChangeInstrumentSize(mine);
  EXPECT_EQ(CatalogueSlot(mine)->size, 100);
}

// One naming command with its scripted answers and the exact prompts and messages it must produce.
// An empty prompt list means it is refused before asking.
struct NameCase {
  const char* name;
  std::vector<const char16_t*> existing;  // user instruments made first
  void (*command)();
  std::vector<std::optional<std::u16string>> answers;
  std::vector<std::u16string> prompts;
  std::vector<std::u16string> messages;
};

TEST_F(InstrumentCommandsTest, NamesAreProposedCheckedAndRefused)
{
  // With "New Instrument" and "New Instrument (2)" taken, the proposal counts on to (3). In the
  // second case three refused names and a Cancel make four prompts, each with the same proposal.
  const NameCase cases[] = {
      {"a new instrument takes the first free numbered name", {u"New Instrument", u"New Instrument (2)"},
       [] { NewInstrument(); }, {std::nullopt}, {u"Enter name for new instrument:|New Instrument (3)"}, {}},
      {"empty, too long and taken names ask again", {u"Oboe II"}, [] { NewInstrument(); },
       {u"", std::u16string(128, u'x'), u"Oboe II", std::nullopt},
       std::vector<std::u16string>(4, u"Enter name for new instrument:|New Instrument"),
       {u"Please enter a name between 1 and 127 characters long",
        u"Please enter a name between 1 and 127 characters long", u"That instrument already exists."}},
      {"Piano cannot be renamed", {}, [] { RenameInstrument(3); }, {}, {},
       {u"This instrument is used by the Sonabelle Ripper and cannot be renamed."}},
      {"an unset instrument cannot be renamed", {}, [] { RenameInstrument(kNoInstrument); }, {}, {},
       {u"This instrument is used by the Sonabelle Ripper and cannot be renamed."}},
      {"renaming slot 30 to its own name changes nothing", {u"Viol"}, [] { RenameInstrument(30); }, {u"Viol"},
       {u"Enter new name for instrument:|Viol"}, {}},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts every case with a fresh catalogue, so the first user instrument is slot 30, as the
    // last case relies on. TearDown comes first because the test framework has already run SetUp,
    // and it runs the final TearDown itself.
    TearDown();
    SetUp();
    for (const char16_t* name : c.existing) UserInstrument(name);
    // Counted after the existing instruments are made, so what making them caused is not blamed on
    // the command.
    const int rebuilds = fakes().rowRebuilds;
    const size_t shown = Messages().size();
    fakes().answers.assign(c.answers.begin(), c.answers.end());
    c.command();
    EXPECT_EQ(fakes().prompts, c.prompts);
    const std::vector<std::u16string> messages = Messages();
    // Compares just the messages shown since the command began.
    EXPECT_EQ(std::vector<std::u16string>(messages.begin() + static_cast<ptrdiff_t>(shown), messages.end()),
              c.messages);
    // Every case ends in a refusal, a Cancel or an unchanged name, so the row table has no reason
    // to be rebuilt.
    EXPECT_EQ(fakes().rowRebuilds, rebuilds);
  }
}

TEST_F(InstrumentCommandsTest, NewAndRenamedInstrumentsReachTheCatalogue)
{
  Answer({u"Kazoo"});
  NewInstrument();
  EXPECT_EQ(CatalogueName(30), u"Kazoo");
  EXPECT_EQ(CatalogueSlot(30)->size, kNewInstrumentSize);
  // A new instrument goes to the end of the current track's list.
  EXPECT_EQ(Listed().back(), 30);
  EXPECT_GT(fakes().rowRebuilds, 0);

  Answer({u"Kazoo Deluxe"});
  RenameInstrument(30);
  // The renamed instrument keeps its slot, so notes that refer to number 30 stay with it.
  EXPECT_EQ(CatalogueName(30), u"Kazoo Deluxe");
}

TEST_F(InstrumentCommandsTest, CatalogueDeletionRefusesBuiltInAndListedInstruments)
{
  // Three user instruments in different situations: listed by the current track, listed by no
  // loaded track, and listed by another track.
  const uint16_t listed = UserInstrument(u"Harp II");
  // Used only by a Rip that is closed: no loaded track lists it.
  const uint16_t closed = FindOrAddCatalogueInstrument(u"Old Harp", MakeRGBColor(9, 9, 9), 3, 0);
  // Listed by the second track only.
  const uint16_t elsewhere = FindOrAddCatalogueInstrument(u"Lute", MakeRGBColor(9, 9, 9), 3, 0);
  ASSERT_TRUE(AddTrackInstrument(elsewhere, false, 1, -1));

  // 29 is the last built-in slot, so this tests the edge of the range that may not be deleted.
  DeleteCatalogueInstrument(29);
  DeleteCatalogueInstrument(kNoInstrument);
  DeleteCatalogueInstrument(listed);
  // The check has to go through every loaded track. Looking at the current one alone would delete
  // an instrument that track 1 still lists.
  DeleteCatalogueInstrument(elsewhere);
  EXPECT_EQ(Messages(), (std::vector<std::u16string>{
                            u"This instrument is used by the Sonabelle Ripper and cannot be deleted.",
                            u"This instrument is used by the Sonabelle Ripper and cannot be deleted.",
                            u"This instrument is currently being used and cannot be deleted.",
                            u"This instrument is currently being used and cannot be deleted."}));
  EXPECT_TRUE(IsCatalogueSlotInUse(listed));
  EXPECT_TRUE(IsCatalogueSlotInUse(elsewhere));

  DeleteCatalogueInstrument(closed);
  EXPECT_FALSE(IsCatalogueSlotInUse(closed));
  // The slot is emptied, not just its name, so a later instrument finds no old colour there.
  EXPECT_EQ(CatalogueSlot(closed)->colour, RGBColor{});
  // Still the four refusals: the deletion that succeeds shows no message.
  EXPECT_EQ(Messages().size(), 4u);
}

TEST_F(InstrumentCommandsTest, RemovalAsksBeforeDeletingTheInstrumentsNotes)
{
  const uint16_t mine = UserInstrument(u"Harp II");
  AddNote(mine, 0.0f, 1.0f);
  AddNote(5, 1.0f, 2.0f);
  AddNote(mine, 2.0f, 3.0f);
  // The selected note belongs to another instrument, so the test can see whether the command
  // touches the selection.
  SelectNote(1, false, nullptr, nullptr);

  // Answered No: nothing changes.
  alerts_.ScriptAnswer(1);
  RemoveInstrumentFromTrack(mine);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find(u"Harp II"), std::u16string::npos);
  EXPECT_TRUE(fakes().deleteKeySelections.empty());
  EXPECT_NE(FindTrackInstrument(mine, 0), nullptr);
  // No must leave the user's selection as it was.
  EXPECT_EQ(SelectedNotes(), std::vector<uint32_t>{1});

  // Answered Yes, but the delete refused: the instrument stays with its
  // notes.
  fakes().deleteRefused = true;
  alerts_.ScriptAnswer(0);
  RemoveInstrumentFromTrack(mine);
  // The command has to look at what the delete key did. Removing the entry regardless would leave
  // notes whose instrument the track no longer lists.
  EXPECT_NE(FindTrackInstrument(mine, 0), nullptr);
  fakes().deleteRefused = false;
  // Drops the refused attempt, so the count below covers the next removal alone.
  fakes().deleteKeySelections.clear();

  // Answered Yes: exactly the instrument's notes are selected for the delete
  // key, and the instrument leaves the list.
  alerts_.ScriptAnswer(0);
  RemoveInstrumentFromTrack(mine);
  ASSERT_EQ(fakes().deleteKeySelections.size(), 1u);
  // Note 1, selected by the user before, must be out of the selection by now or it would be
  // deleted as well.
  EXPECT_EQ(fakes().deleteKeySelections[0], (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(FindTrackInstrument(mine, 0), nullptr);

  // Without notes it asks nothing.
  const uint16_t empty = UserInstrument(u"Lute");
  RemoveInstrumentFromTrack(empty);
  // These are the three confirmations from above; removing an instrument without notes adds none.
  EXPECT_EQ(Messages().size(), 3u);
  EXPECT_EQ(FindTrackInstrument(empty, 0), nullptr);
}

TEST_F(InstrumentCommandsTest, DuplicateIsListedAfterTheOriginalWithCopiesOfItsNotes)
{
  // Drops the built-in entries so that the list holds the five instruments made here and their
  // order is easy to compare.
  Track().instrumentCount = 0;
  const uint16_t a = UserInstrument(u"A");
  const uint16_t b = UserInstrument(u"B");
  const uint16_t x = UserInstrument(u"X");
  const uint16_t d = UserInstrument(u"D");
  const uint16_t e = UserInstrument(u"E");
  AddNote(x, 0.0f, 1.0f);
  AddNote(a, 0.5f, 1.5f);
  AddNote(x, 2.0f, 3.0f);
  // Gives one note of X a pitch curve of its own, so a copy made from the wrong note, or from
  // fresh data, does not match.
  NoteAt(2).analysis->fundamental[3] = 233.0f;

  Answer({u"X copy"});
  DuplicateInstrument(x);

  EXPECT_EQ(fakes().prompts, std::vector<std::u16string>{u"Enter name for duplicate instrument:|X (2)"});
  // E took the last used slot, so the duplicate gets the one after it.
  const uint16_t y = static_cast<uint16_t>(e + 1);
  EXPECT_EQ(CatalogueName(y), u"X copy");
  // The slot number is the highest, yet the entry stands right behind X and moves D and E down by
  // one.
  EXPECT_EQ(Listed(), (std::vector<uint16_t>{a, b, x, y, d, e}));
  // Five notes in time order; each of x's notes has a copy of instrument y
  // beside it (same times, same harmonic data, a new note id).
  const NoteArray& notes = Track().noteArrays[0];
  ASSERT_EQ(notes.count, 5);
  std::vector<std::pair<float, uint16_t>> order;
  for (int32_t i = 0; i < notes.count; ++i) order.emplace_back(NoteAt(i).start, InstrumentOf(i));
  // The copies are appended first and have to be sorted in afterwards. Copy and original start at
  // the same time, so either may come first.
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end(), [](auto p, auto q) { return p.first < q.first; }));
  int32_t copies = 0;
  for (int32_t i = 0; i < notes.count; ++i) {
    if (InstrumentOf(i) != y) continue;
    ++copies;
    for (int32_t j = 0; j < notes.count; ++j) {
      // Notes of X start at 0 and 2 seconds, so equal start times pair each copy with exactly one
      // original.
      if (InstrumentOf(j) != x || NoteAt(j).start != NoteAt(i).start) continue;
      EXPECT_EQ(NoteAt(j).end, NoteAt(i).end);
      EXPECT_EQ(NoteAt(j).analysis->fundamental, NoteAt(i).analysis->fundamental);
      // Two notes with one id could not be told apart by code that looks them up by id.
      EXPECT_NE(NoteAt(j).analysis->noteId, NoteAt(i).analysis->noteId);
    }
  }
  EXPECT_EQ(copies, 2);
  // The selection holds the copies.
  std::vector<uint16_t> selected;
  // Sorting moves the notes, so the selection must follow the copies to their new indexes.
  for (const uint32_t note : SelectedNotes()) selected.push_back(InstrumentOf(static_cast<int32_t>(note)));
  EXPECT_EQ(selected, (std::vector<uint16_t>{y, y}));
}

TEST_F(InstrumentCommandsTest, DuplicateRefusesAFullListAndCancelledNames)
{
  const uint16_t x = UserInstrument(u"X");
  Answer({std::nullopt});
  DuplicateInstrument(x);
  // Cancel must come before the new slot is taken; otherwise an unused instrument would stay in
  // the catalogue.
  EXPECT_FALSE(IsCatalogueSlotInUse(x + 1));
  ASSERT_EQ(fakes().prompts.size(), 1u);

  // Setting the count is enough to make the list full. The prompt count stays at 1, so the limit
  // is checked before a name is asked for.
  Track().instrumentCount = kMaxTrackInstruments;
  DuplicateInstrument(x);
  EXPECT_EQ(Messages(), std::vector<std::u16string>{u"There are already the maximum number of instruments."});
  EXPECT_EQ(fakes().prompts.size(), 1u);
}

// Teaching through the assignment, over the timbre fixture's track.
class InstrumentTeachingTest : public TimbreTest {};

TEST_F(InstrumentTeachingTest, AssignmentWithATeachingLevelTeachesAndMatchesAgain)
{
  const auto level = Steady(Frames(0.4), 2500.0f);
  // Two notes alike in level and length and close in pitch, so what is taught from the first
  // should match the second.
  for (const float hertz : {440.0f, 445.0f}) {
    ASSERT_TRUE(WVAddNote(0, 0));
    NoteArray& notes = TrackAt(0)->noteArrays[0];
    NoteRecord& note = notes.notes[notes.count - 1];
    // The count already includes the new note, so the first starts at 0 and the second at 1
    // second.
    note.start = note.firstStart = notes.count == 1 ? 0.0f : 1.0f;
    note.end = note.firstEnd = note.start + 0.4f;
    note.analysis = Note(Steady(level.size(), hertz), level, Falling);
    // Both start with an instrument other than the flute, which makes a change on either visible.
    note.analysis->candidates[0].instrument = 13;
    note.analysisCount = 1;
  }
  // Note 1 is not selected, so it can become a flute only through the matching that follows the
  // teaching.
  SelectNote(0, false, nullptr, nullptr);
  const uint16_t maxNotesOption = MaxNotesRipOption;  // the training's matching raises it

  // The second argument is the teaching level. The tests above pass -1 for an assignment by
  // itself.
  WVAssignInstrumentToSelection(kFlute, 5);

  ASSERT_EQ(GlobalTimbreStore().groups.size(), 1u);
  EXPECT_EQ(GlobalTimbreStore().groups[0]->instrument, kFlute);
  EXPECT_EQ(GlobalTimbreStore().groups[0]->level, 5);
  const NoteArray& notes = TrackAt(0)->noteArrays[0];
  EXPECT_EQ(notes.notes[1].analysis->candidates[0].instrument, kFlute) << "matching ran again";
  // The option is global, so its old value goes back for the tests that follow.
  MaxNotesRipOption = maxNotesOption;
  ClearTrainingUndo();
}

// --- Note colours -------------------------------------------------------------

// The tilt of a set of (frequency, level) pairs over 40 triangular mel bands.
double ReferenceTilt(const std::vector<std::pair<double, double>>& harmonics)
{
  double tilt = 0.0;
  for (int l = 1; l <= 40; ++l) {
    const double low = MelBandEdge(l - 1);
    const double centre = MelBandEdge(l);
    const double high = MelBandEdge(l + 1);
    double energy = 0.0;
    for (const auto& [f, level] : harmonics) {
      // The weight rises from 0 at the low edge to 1 at the centre and falls back to 0 at the high
      // edge. A frequency exactly at the centre counts once, in the rising half.
      if (f > low && f <= centre) energy += level * (f - low) / (centre - low);
      if (f > centre && f < high) energy += level * (high - f) / (high - centre);
    }
    // Adding 1 makes an empty band contribute 0 instead of the logarithm of zero. The cosine runs
    // through one full period: bands 1 to 10 and 31 to 40 count as positive, 11 to 30 as negative.
    tilt += std::log10(energy + 1.0) * std::cos((l - 0.5) * 2.0 * std::numbers::pi / 40.0);
  }
  return tilt;
}

// A tilt of -35 gives 255 and a tilt of 25 gives 0; a tilt of 0 gives 106.25, cut to 106. The
// clamp comes before the cast because values outside a byte would not convert.
uint8_t Red(double tilt) { return static_cast<uint8_t>(std::clamp(255.0 - (35.0 + tilt) / 60.0 * 255.0, 0.0, 255.0)); }

// A note of 12 harmonics at a steady pitch whose harmonic levels are these
// (by harmonic number; missing ones silent).
std::unique_ptr<HarmonicRecord> Spectrum(float hertz, const std::vector<std::pair<int, uint16_t>>& levels)
{
  auto note = BuildHarmonicRecord(RecordCurves(Steady(4, hertz)).Harmonics(12));
  // Silences all twelve harmonics in all four frames first, so that the levels listed by the
  // caller are the only energy.
  for (int32_t h = 0; h < 12; ++h) std::fill_n(note->harmonics[h]->amplitudes, 4, uint16_t{0});
  // Harmonic numbers count from 1 and the array from 0. A number has to lie between 1 and 12.
  for (const auto& [number, level] : levels) std::fill_n(note->harmonics[number - 1]->amplitudes, 4, level);
  return note;
}

struct ColourCase {
  const char* name;
  float hertz;
  std::vector<std::pair<int, uint16_t>> levels;
  // The harmonics that should enter the tilt, listed apart from the levels so that a case can
  // leave some out.
  std::vector<std::pair<double, double>> counted;  // what the tilt takes
  uint8_t green;
  uint8_t blue;
};

TEST(NoteColourTest, TimbreColourFollowsTiltSpreadAndMidShare)
{
  // Eight equal harmonics have the variance (64 - 1) / 12 = 5.25, so green is 66.9, cut to 66, and
  // blue is 95.6, cut to 95. Harmonics 1 and 12 lie 5.5 from their mean, and 5.5 squared is 30.25,
  // above the 20 that already gives full green.
  const ColourCase cases[] = {
      {"energy only in the first harmonic", 440.0f, {{1, 3000}}, {{440.0, 3000.0}}, 0, 0},
      // Eight equal harmonics: mid share 3/8, spread the variance of 1..8.
      {"a bright spectrum",
       220.0f,
       {{1, 1000}, {2, 1000}, {3, 1000}, {4, 1000}, {5, 1000}, {6, 1000}, {7, 1000}, {8, 1000}},
       {{220.0, 1000.0}, {440.0, 1000.0}, {660.0, 1000.0}, {880.0, 1000.0}, {1100.0, 1000.0}, {1320.0, 1000.0},
        {1540.0, 1000.0}, {1760.0, 1000.0}},
       static_cast<uint8_t>(5.25 / 20.0 * 255.0),
       static_cast<uint8_t>(3.0 / 8.0 * 255.0)},
      // Harmonics 1 and 12 apart: a spread of 30.25 saturates green.
      {"a spread harmonic series", 100.0f, {{1, 2000}, {12, 2000}}, {{100.0, 2000.0}, {1200.0, 2000.0}}, 255, 0},
      // Harmonic 6 lies above 4000 Hz and does not count.
      {"high harmonics from the fifth on are left out", 800.0f, {{1, 2000}, {6, 5000}}, {{800.0, 2000.0}}, 0, 0},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto note = Spectrum(c.hertz, c.levels);
    // The spectrum is the same in all four frames, so frame 2 stands for any of them.
    EXPECT_EQ(NoteDisplayColour(note.get(), 2), MakeRGBColor(Red(ReferenceTilt(c.counted)), c.green, c.blue));
  }
}

TEST(NoteColourTest, WhiteOutsideTheNoteBlackWithoutTone)
{
  const RGBColor white = MakeRGBColor(255, 255, 255);
  const auto tone = Spectrum(440.0f, {{1, 3000}, {2, 1000}});
  EXPECT_EQ(NoteDisplayColour(tone.get(), -1), white);
  // The note has frames 0 to 3, so 4 is the first one past its end.
  EXPECT_EQ(NoteDisplayColour(tone.get(), 4), white);
  EXPECT_EQ(NoteDisplayColour(Spectrum(440.0f, {}).get(), 1), RGBColor{}) << "no level";
  // Without a fundamental the answer is white, as outside the note, although the first harmonic
  // has a level.
  EXPECT_EQ(NoteDisplayColour(Spectrum(0.0f, {{1, 3000}}).get(), 1), white) << "no fundamental";
  const auto drum = BuildHarmonicRecord(RecordCurves(Steady(4, 200.0f)).Harmonics(3).Percussion());
  EXPECT_EQ(NoteDisplayColour(drum.get(), 1), RGBColor{});
  // A missing record gets the colour of a note without tone, while the instrument colour below
  // falls back to the unset grey.
  EXPECT_EQ(NoteDisplayColour(nullptr, 0), RGBColor{});
  EXPECT_EQ(NoteInstrumentColour(nullptr), MakeRGBColor(96, 96, 96));
}

TEST(NoteColourTest, MelBandEdges)
{
  EXPECT_EQ(MelBandEdge(0), 0.0);
  // The edges are evenly spaced on the mel scale: edge l is 700 * (11.6^(l / 41) - 1), which gives
  // 43.12 for 1 and 7420 for 41.
  EXPECT_NEAR(MelBandEdge(1), 43.1225326, 1e-6);
  EXPECT_NEAR(MelBandEdge(20), 1613.9066789, 1e-6);
  EXPECT_NEAR(MelBandEdge(41), 7420.0, 1e-6);
}

}  // namespace
