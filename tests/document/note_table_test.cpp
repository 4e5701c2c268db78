// The note table: every stored reference to a note (the selection, note
// lists of the track, the list being played, the groups, the view's
// remembered notes and the script objects, here a recording fake) keeps
// naming the same note through sorts, swaps, insertions and deletes; large
// sorts in time order; and moving a track slot with its working files.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "document/document_state.h"
#include "document/note_table.h"
#include "document/track_files.h"
#include "../support/note_track_fixture.h"
#include "platform/file_ops.h"

namespace {

// The live script Note objects of a Rip: the note index each object names
// (-1 once its note is gone), renumbered as the scripting hooks say.
std::vector<int32_t>& ScriptObjects()
{
  static std::vector<int32_t> objects;
  return objects;
}

void InstallScriptObjectFake()
{
  document::ScriptingHooks& scripting = document::scriptingHooks();
  scripting.ShiftNoteObjects = [](uint32_t, int32_t index, int32_t count) {
    for (int32_t& note : ScriptObjects()) {
      if (note < index) continue;
      if (count < 0 && note < index - count) {
        note = -1;
      } else {
        note += count;
      }
    }
  };
  scripting.SwapNoteObjects = [](uint32_t, uint32_t a, uint32_t b) {
    for (int32_t& note : ScriptObjects()) {
      if (note == static_cast<int32_t>(a)) {
        note = static_cast<int32_t>(b);
      } else if (note == static_cast<int32_t>(b)) {
        note = static_cast<int32_t>(a);
      }
    }
  };
  scripting.RemapNoteObjects = [](uint32_t, const uint32_t* map, uint32_t count) {
    for (int32_t& note : ScriptObjects()) {
      if (note < 0) continue;
      const uint32_t to = static_cast<uint32_t>(note) < count ? map[note] : kRemovedNote;
      note = to == kRemovedNote ? -1 : static_cast<int32_t>(to);
    }
  };
  scripting.ReorderNoteObjects = [](uint32_t, const uint32_t* order, uint32_t count) {
    std::vector<int32_t> newIndex(count);
    for (uint32_t i = 0; i < count; ++i) newIndex[order[i]] = static_cast<int32_t>(i);
    for (int32_t& note : ScriptObjects()) {
      if (note >= 0) note = newIndex[static_cast<size_t>(note)];
    }
  };
}

class NoteTableTest : public NoteTrackTest {
 protected:
  void SetUp() override
  {
    NoteTrackTest::SetUp();
    ScriptObjects().clear();
    InstallScriptObjectFake();
  }

  void TearDown() override
  {
    documentState().view.pointerNote = -1;
    documentState().view.anchorNote = -1;
    NoteTrackTest::TearDown();
  }

  // A note's identity: ripFileInt, which moves with the record.
  static int32_t IdAt(int32_t track, int32_t note)
  {
    if (note < 0 || note >= TrackAt(track)->noteArrays[0].count) return 0;
    return Note(track, static_cast<uint32_t>(note)).ripFileInt;
  }

  static uint32_t AddNoteWithId(int32_t track, float start, float end, int32_t id)
  {
    const uint32_t note = AddNote(track, start, end);
    Note(track, note).ripFileInt = id;
    return note;
  }
};

// A track of notes with random times, groups (one nested), the selection,
// two more lists of the track, the list being played, one list of track 1,
// remembered notes and script objects; each edit checks that every
// reference still names its note.
class RenumberingTest : public NoteTableTest {
 protected:
  void Build(int32_t noteCount)
  {
    lastId_ = 0;
    listKeys_.clear();
    for (int32_t i = 0; i < noteCount; ++i) AddRandomNote(0, ++lastId_);
    for (int32_t i = 0; i < 4; ++i) AddRandomNote(1, i);
    SortTrackNotes(0, 0, false);
    std::vector<uint32_t> pool = Indices(0);
    std::shuffle(pool.begin(), pool.end(), random_);
    const auto take = [&](size_t n) {
      std::vector<uint32_t> members(pool.end() - static_cast<ptrdiff_t>(n), pool.end());
      pool.resize(pool.size() - n);
      return members;
    };
    MakeGroup(0, 1, take(3));
    std::vector<uint32_t> second = take(2);
    second.push_back(4 | kNestedGroupItem);
    MakeGroup(0, 2, second);
    MakeGroup(0, 3, take(1));
    MakeGroup(0, 4, take(2), 2);
    for (const uint32_t n : RandomSubset()) NoteListAddNote(NoteSelection(), 0, n, true, nullptr);
    for (int32_t l = 0; l < 2; ++l) {
      NoteList* list = AppendNewNoteList(0, 0, 0);
      for (const uint32_t n : RandomSubset()) NoteListAddNote(*list, 0, n, false, nullptr);
      listKeys_.push_back(static_cast<int32_t>(list->key));
    }
    otherList_ = AppendNewNoteList(1, 0, 0);
    for (uint32_t n = 0; n < 4; ++n) NoteListAddNote(*otherList_, 1, n, false, nullptr);
    PlayNoteList(listKeys_[0]);
    for (const uint32_t n : RandomSubset()) ScriptObjects().push_back(static_cast<int32_t>(n));
    documentState().view.pointerNote = RandomNote();
    documentState().view.anchorNote = RandomNote();
  }

  // Every reference as the id of the note it names (0 for none).
  struct ReferenceIds {
    std::vector<std::vector<int32_t>> lists;         // the selection, the track's lists, the playing list
    std::vector<uint32_t> otherTrackList;            // raw items of the list of track 1
    std::map<int32_t, std::vector<int32_t>> groups;  // member ids; nested groups as minus their id
    std::vector<int32_t> scriptObjects;
    int32_t pointer = 0, anchor = 0;

    friend bool operator==(const ReferenceIds&, const ReferenceIds&) = default;
    friend void PrintTo(const ReferenceIds& ids, std::ostream* out)
    {
      const auto print = [out](const auto& values) {
        *out << "[";
        for (const auto value : values) *out << value << " ";
        *out << "] ";
      };
      *out << "lists ";
      for (const auto& list : ids.lists) print(list);
      *out << "other ";
      print(ids.otherTrackList);
      for (const auto& [id, members] : ids.groups) {
        *out << "group " << id << " ";
        print(members);
      }
      *out << "objects ";
      print(ids.scriptObjects);
      *out << "pointer " << ids.pointer << " anchor " << ids.anchor;
    }
  };

  ReferenceIds Ids() const
  {
    ReferenceIds ids;
    const auto idsOf = [](const NoteList& list) {
      std::vector<int32_t> values;
      for (int32_t i = 0; i < list.count; ++i) values.push_back(IdAt(0, static_cast<int32_t>(list.items[i])));
      return values;
    };
    ids.lists.push_back(idsOf(NoteSelection()));
    std::sort(ids.lists.back().begin(), ids.lists.back().end());  // the selection keeps index order, not its own
    for (const int32_t key : listKeys_) ids.lists.push_back(idsOf(*FindNoteList(key)));
    ids.lists.push_back(idsOf(*PlayingNoteList()));
    ids.otherTrackList = Items(*otherList_);
    for (const NoteGroupRecord* g = TrackAt(0)->noteGroups.get(); g != nullptr; g = g->next.get()) {
      for (const uint32_t item : g->items) {
        const bool nested = (item & kNestedGroupItem) != 0;
        ids.groups[g->id].push_back(nested ? -static_cast<int32_t>(item & ~kNestedGroupItem)
                                           : IdAt(0, static_cast<int32_t>(item)));
      }
    }
    for (const int32_t note : ScriptObjects()) ids.scriptObjects.push_back(IdAt(0, note));
    ids.pointer = IdAt(0, documentState().view.pointerNote);
    ids.anchor = IdAt(0, documentState().view.anchorNote);
    return ids;
  }

  void ChangeTimesAndSort()
  {
    for (const uint32_t n : RandomSubset()) {
      Note(0, n).start = RandomTime();
      Note(0, n).end = Note(0, n).start + 0.5f;
    }
    const ReferenceIds before = Ids();
    SortTrackNotes(0, 0, false);
    EXPECT_EQ(Ids(), before);
    const NoteList& selection = NoteSelection();
    EXPECT_TRUE(std::is_sorted(selection.items.begin(), selection.items.begin() + selection.count));
  }

  void SwapTwo()
  {
    const auto a = static_cast<uint32_t>(RandomNote());
    const auto b = static_cast<uint32_t>(RandomNote());
    const ReferenceIds before = Ids();
    std::swap(Note(0, a), Note(0, b));
    SwapNoteReferences(0, a, b);
    EXPECT_EQ(Ids(), before);
  }

  void InsertOne()
  {
    NoteArray& notes = TrackAt(0)->noteArrays[0];
    const auto at = std::uniform_int_distribution<uint32_t>(0, static_cast<uint32_t>(notes.count))(random_);
    const ReferenceIds before = Ids();
    ASSERT_TRUE(WVAddNote(0, 0));
    NoteRecord* records = notes.notes.get();
    std::move_backward(records + at, records + notes.count - 1, records + notes.count);
    ShiftNoteReferences(0, at, 1);
    records[at].ripFileInt = ++lastId_;
    EXPECT_EQ(Ids(), before);
  }

  // The references after the notes are deleted: theirs are gone (a group
  // left empty with them), except a remembered note of one, which names
  // the next note kept, or none past the new last note.
  ReferenceIds IdsWithout(const std::vector<uint32_t>& notes) const
  {
    std::vector<int32_t> ids;
    for (const uint32_t note : notes) ids.push_back(IdAt(0, static_cast<int32_t>(note)));
    const auto deleted = [&](int32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    ReferenceIds expected = Ids();
    for (auto& list : expected.lists) std::erase_if(list, deleted);
    for (auto& [group, members] : expected.groups) std::erase_if(members, deleted);
    // A group left empty goes, and with it its place in its parent.
    const auto firstEmpty = [&] {
      return std::find_if(expected.groups.begin(), expected.groups.end(),
                          [](const auto& entry) { return entry.second.empty(); });
    };
    for (auto emptied = firstEmpty(); emptied != expected.groups.end(); emptied = firstEmpty()) {
      const int32_t nestedItem = -emptied->first;
      expected.groups.erase(emptied);
      for (auto& [group, members] : expected.groups) std::erase(members, nestedItem);
    }
    std::replace_if(expected.scriptObjects.begin(), expected.scriptObjects.end(), deleted, 0);
    for (auto [remembered, index] : {std::pair{&expected.pointer, documentState().view.pointerNote},
                                     std::pair{&expected.anchor, documentState().view.anchorNote}}) {
      if (!deleted(*remembered)) continue;
      int32_t next = index + 1;
      while (next < TrackAt(0)->noteArrays[0].count && deleted(IdAt(0, next))) ++next;
      *remembered = IdAt(0, next);
    }
    return expected;
  }

  void DeleteOne()
  {
    const auto note = static_cast<uint32_t>(RandomNote());
    const ReferenceIds expected = IdsWithout({note});
    ASSERT_TRUE(DeleteNote(note, 0, kNoRipKey, false));
    EXPECT_EQ(Ids(), expected);
  }

  // A third of the notes in one pass: the same as deleting them one by one.
  void DeleteSeveral()
  {
    std::vector<uint32_t> notes = RandomSubset();
    std::sort(notes.begin(), notes.end());
    const ReferenceIds expected = IdsWithout(notes);
    const int32_t before = TrackAt(0)->noteArrays[0].count;
    EXPECT_EQ(DeleteNotes(0, notes, kNoRipKey), static_cast<int32_t>(notes.size()));
    EXPECT_EQ(TrackAt(0)->noteArrays[0].count, before - static_cast<int32_t>(notes.size()));
    EXPECT_EQ(Ids(), expected);
  }

  int32_t RandomNote()
  {
    return std::uniform_int_distribution<int32_t>(0, TrackAt(0)->noteArrays[0].count - 1)(random_);
  }

  std::mt19937 random_{201};

 private:
  static std::vector<uint32_t> Indices(int32_t track)
  {
    std::vector<uint32_t> indices(static_cast<size_t>(TrackAt(track)->noteArrays[0].count));
    for (uint32_t i = 0; i < indices.size(); ++i) indices[i] = i;
    return indices;
  }

  std::vector<uint32_t> RandomSubset()
  {
    std::vector<uint32_t> indices = Indices(0);
    std::shuffle(indices.begin(), indices.end(), random_);
    indices.resize(indices.size() / 3);
    return indices;
  }

  // Quarter seconds, so that equal times are common.
  float RandomTime() { return static_cast<float>(std::uniform_int_distribution<int32_t>(0, 40)(random_)) * 0.25f; }

  void AddRandomNote(int32_t track, int32_t id)
  {
    const float start = RandomTime();
    AddNoteWithId(track, start, start + 0.5f, id);
  }

  int32_t lastId_ = 0;
  std::vector<int32_t> listKeys_;
  NoteList* otherList_ = nullptr;
};

TEST_F(RenumberingTest, EveryReferenceKeepsNamingItsNoteThroughEdits)
{
  for (int32_t round = 0; round < 12 && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Build(40);
    for (int32_t step = 0; step < 12; ++step) {
      switch (std::uniform_int_distribution<int32_t>(0, 4)(random_)) {
        case 0: ChangeTimesAndSort(); break;
        case 1: SwapTwo(); break;
        case 2: InsertOne(); break;
        case 3: DeleteSeveral(); break;
        default: DeleteOne(); break;
      }
    }
    TearDown();
    SetUp();
  }
}

TEST_F(NoteTableTest, DeletingANoteRenumbersOrRemovesItsReferences)
{
  struct Case {
    std::string name;
    uint32_t deleted;
    int32_t pointer, anchor;              // remembered notes before
    int32_t pointerAfter, anchorAfter;
    std::vector<int32_t> groupIds;        // groups left
  };
  const Case cases[] = {
      {"the note under the pointer: it names the next note", 1, 1, 3, 1, 2, {1, 2}},
      {"remembered notes past the new last note become -1", 3, 3, 2, -1, 2, {1, 2}},
      {"the only member of a group: the group goes", 0, -1, -1, -1, -1, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    for (int32_t i = 0; i < 4; ++i) AddNoteWithId(0, static_cast<float>(i), static_cast<float>(i) + 1.0f, i + 1);
    MakeGroup(0, 1, {0});
    MakeGroup(0, 2, {2, 3});
    documentState().view.pointerNote = c.pointer;
    documentState().view.anchorNote = c.anchor;
    // References to the deleted note and to note 2, which stays.
    ScriptObjects() = {static_cast<int32_t>(c.deleted), 2};
    NoteSelection().items[0] = std::min(c.deleted, 2u);
    NoteSelection().items[1] = std::max(c.deleted, 2u);
    NoteSelection().count = 2;
    const uint32_t keptAfter = c.deleted < 2 ? 1 : 2;

    ASSERT_TRUE(DeleteNote(c.deleted, -1, kNoRipKey, false));
    EXPECT_EQ(documentState().view.pointerNote, c.pointerAfter);
    EXPECT_EQ(documentState().view.anchorNote, c.anchorAfter);
    std::vector<int32_t> groups;
    for (const NoteGroupRecord* g = TrackAt(0)->noteGroups.get(); g != nullptr; g = g->next.get()) {
      groups.push_back(g->id);
    }
    EXPECT_EQ(groups, c.groupIds);
    EXPECT_EQ(Items(NoteSelection()), std::vector<uint32_t>{keptAfter});
    EXPECT_EQ(ScriptObjects(), (std::vector<int32_t>{-1, static_cast<int32_t>(keptAfter)}));
    EXPECT_EQ(TrackAt(0)->noteArrays[0].count, 3);
  }
  EXPECT_FALSE(DeleteNote(3, 0, kNoRipKey, false));
  EXPECT_FALSE(DeleteNote(0, 5, kNoRipKey, false));
}

TEST_F(NoteTableTest, ScriptObjectsAreNotToldWhileAWaveIsRead)
{
  for (int32_t i = 0; i < 3; ++i) AddNoteWithId(0, static_cast<float>(2 - i), 3.0f, i + 1);
  ScriptObjects() = {0, 2};
  document::audioHooks().IsWaveLoadActive = [] { return true; };
  SortTrackNotes(0, 0, false);
  DeleteNote(0, 0, kNoRipKey, false);
  EXPECT_EQ(ScriptObjects(), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(IdAt(0, 0), 2);
}

// Tracks of many notes in three orders, with pairs of equal times so that
// ties show: the sort gives (start, end) order with ties in index order.
TEST_F(NoteTableTest, LargeTracksSortIntoTimeOrderWithTiesInIndexOrder)
{
  constexpr uint32_t kNotes = 100000;
  enum class Order { kSorted, kReversed, kOneMovedToTheFront };
  for (const Order order : {Order::kSorted, Order::kReversed, Order::kOneMovedToTheFront}) {
    SCOPED_TRACE(static_cast<int>(order));
    ASSERT_TRUE(WVSetNumNotes(0, 0, kNotes));
    NoteArray& notes = TrackAt(0)->noteArrays[0];
    for (uint32_t i = 0; i < kNotes; ++i) {
      const uint32_t rank = order == Order::kReversed ? kNotes - 1 - i : i;
      NoteRecord& note = notes.notes[i];
      note.start = static_cast<float>(rank / 2) * 0.01f;
      note.end = note.start + (rank % 4 == 0 ? 0.5f : 0.25f);
      note.ripFileInt = static_cast<int32_t>(i);
      note.firstStart = -1.0f;
    }
    if (order == Order::kOneMovedToTheFront) {
      std::rotate(notes.notes.get(), notes.notes.get() + kNotes / 2, notes.notes.get() + kNotes / 2 + 1);
    }
    SortTrackNotes(0, 0, true);
    for (uint32_t i = 0; i + 1 < kNotes; ++i) {
      const NoteRecord& a = notes.notes[i];
      const NoteRecord& b = notes.notes[i + 1];
      ASSERT_TRUE(a.start < b.start || (a.start == b.start && a.end < b.end) ||
                  (a.start == b.start && a.end == b.end && a.ripFileInt < b.ripFileInt))
          << i;
    }
    EXPECT_EQ(notes.notes[0].firstStart, notes.notes[0].start);
    ASSERT_TRUE(WVSetNumNotes(0, 0, 0));
  }
}

TEST_F(NoteTableTest, OrderedTracksAndLeadingNotesAreLeftAlone)
{
  // From 1024 notes an ordered track is left untouched, first time pairs
  // included; below that the first time pairs are rewritten.
  for (const uint32_t count : {1024u, 1023u}) {
    ASSERT_TRUE(WVSetNumNotes(0, 0, count));
    NoteArray& notes = TrackAt(0)->noteArrays[0];
    for (uint32_t i = 0; i < count; ++i) {
      notes.notes[i].start = static_cast<float>(i);
      notes.notes[i].end = notes.notes[i].start + 1.0f;
      notes.notes[i].firstStart = -1.0f;
    }
    SortTrackNotes(0, 0, true);
    EXPECT_EQ(notes.notes[count - 1].firstStart, count == 1024 ? -1.0f : notes.notes[count - 1].start) << count;
    ASSERT_TRUE(WVSetNumNotes(0, 0, 0));
  }
  // Notes before `first` are taken as in place.
  AddNoteWithId(0, 5.0f, 6.0f, 1);
  AddNoteWithId(0, 2.0f, 3.0f, 2);
  AddNoteWithId(0, 1.0f, 2.0f, 3);
  SortTrackNotes(0, 1, false);
  EXPECT_EQ((std::vector<int32_t>{IdAt(0, 0), IdAt(0, 1), IdAt(0, 2)}), (std::vector<int32_t>{1, 3, 2}));
  EXPECT_EQ(Note(0, 0).firstStart, 5.0f);
  EXPECT_EQ(Note(0, 1).firstStart, 1.0f);
}

TEST_F(NoteTableTest, AFastSortWithoutATrackRenumbersNothing)
{
  for (int32_t i = 0; i < 3; ++i) AddNoteWithId(0, static_cast<float>(3 - i), 4.0f, i + 1);
  NoteSelection().items[0] = 0;
  NoteSelection().count = 1;
  NoteArray& notes = TrackAt(0)->noteArrays[0];
  ASSERT_TRUE(SortNotesFast(notes.notes.get(), 3, -1));
  EXPECT_EQ((std::vector<int32_t>{IdAt(0, 0), IdAt(0, 1), IdAt(0, 2)}), (std::vector<int32_t>{3, 2, 1}));
  EXPECT_EQ(Items(NoteSelection()), std::vector<uint32_t>{0});
}

TEST_F(NoteTableTest, InitNotePreparesAFreshSlot)
{
  NoteRecord note;
  note.flags = 0x40;
  note.groupId = 7;
  note.analysis = std::make_unique<HarmonicRecord>();
  InitNote(note, 1);
  EXPECT_EQ(note.level, 100.0f);
  EXPECT_EQ(note.analysisCount, 1);
  EXPECT_EQ(note.analysis, nullptr);
  EXPECT_EQ(note.flags, 0u);
  EXPECT_EQ(note.groupId, 0);
  InitNote(note, 0);
  EXPECT_EQ(note.analysisCount, 0);
}

class MoveTrackSlotTest : public NoteTableTest {
 protected:
  // Four tracks named A-D with marks 1-4, each with its raw audio file
  // holding its name; C also has a third one ("fw2").
  void SetUp() override
  {
    NoteTableTest::SetUp();
    AppendTracks(2);
    for (int32_t t = 0; t < 4; ++t) {
      const std::u16string name(1, static_cast<char16_t>(u'A' + t));
      Text16Copy(TrackAt(t)->name, kTrackNameCapacity, name.c_str());
      trackStore().marks[t] = static_cast<uint8_t>(t + 1);
      WriteSharedFile(FileName(t, "fw"), std::string(1, static_cast<char>('A' + t)));
    }
    WriteSharedFile(FileName(2, "fw2"), "C2");
  }

  void TearDown() override
  {
    TrackFileRenamer() = RenameFile;
    std::fill(std::begin(trackStore().marks), std::end(trackStore().marks), uint8_t{0});
    NoteTableTest::TearDown();
  }

  static std::string FileName(uint32_t track, const std::string& extension)
  {
    return Text16ToUtf8(WVTrackTempFileName(track, u"", 0).text) + extension;
  }

  static std::string NameOf(int32_t track) { return Text16ToUtf8(TrackAt(track)->name); }

  // Per track: its name, its mark and its raw audio files.
  std::vector<std::string> Layout() const
  {
    std::vector<std::string> layout;
    for (uint32_t t = 0; t < 4; ++t) {
      layout.push_back(NameOf(static_cast<int32_t>(t)) + std::to_string(trackStore().marks[t]) +
                       ReadSharedFile(FileName(t, "fw")).value_or("-") + ReadSharedFile(FileName(t, "fw2")).value_or(""));
    }
    return layout;
  }
};

TEST_F(MoveTrackSlotTest, RecordsMarksAndFilesMoveTogether)
{
  struct Case {
    int32_t from, to, current;
    std::vector<std::string> layout;
    int32_t currentAfter;
  };
  const Case cases[] = {
      {0, 2, 0, {"B2B", "C3CC2", "A1A", "D4D"}, 2},
      {3, 1, 2, {"A1A", "D4D", "B2B", "C3CC2"}, 3},
      {1, 1, 1, {"A1A", "B2B", "C3CC2", "D4D"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    TearDown();
    SetUp();
    trackStore().current = c.current;
    TrackAt(3)->ripTrack = 0;  // D is a RipCut of the Rip in A
    EXPECT_TRUE(MoveTrackSlot(c.from, c.to));
    EXPECT_EQ(Layout(), c.layout);
    EXPECT_EQ(trackStore().current, c.currentAfter);
    EXPECT_FALSE(ReadSharedFile(FileName(kParkingTrackId, "fw")).has_value());
    for (int32_t t = 0; t < 4; ++t) {
      if (NameOf(t) == "D") {
        EXPECT_EQ(NameOf(TrackAt(t)->ripTrack), "A");
      }
    }
  }
  EXPECT_FALSE(MoveTrackSlot(0, 4));
}

TEST_F(MoveTrackSlotTest, AFailedRenameLeavesEveryRecordAndFileWhereItWas)
{
  // The third step of moving A to C (C's files to B's names) fails at
  // C's second file, after its first was renamed.
  TrackFileRenamer() = [](const Text16* oldPath, const Text16* newPath) -> FileErrorPtr {
    if (Text16ToUtf8(newPath).ends_with("0001.fw2")) return MakeFileError();
    return RenameFile(oldPath, newPath);
  };
  trackStore().current = 0;
  const std::vector<std::string> before = Layout();
  EXPECT_FALSE(MoveTrackSlot(0, 2));
  EXPECT_EQ(Layout(), before);
  EXPECT_EQ(trackStore().current, 0);
  EXPECT_FALSE(ReadSharedFile(FileName(kParkingTrackId, "fw")).has_value());
}

}  // namespace
