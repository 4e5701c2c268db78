/*
 * Checks the sort of a track's notes by notation start against a simple exchange sort written out
 * here as the reference. Both run on identical seeded tracks, and the note order, the end steps,
 * the selection, a registered list and a group must agree afterwards. Chord links are held to
 * their state before sorting, because the reference can lose one. Two small cases then show such a
 * lost link, and that the sort works under the render lock and changes nothing when memory runs
 * out.
 */
#include <algorithm>
#include <random>
#include <set>

#include "../support/allocation_hook.h"
#include "../support/lock_probe.h"
#include "document/note_accessors.h"
#include "document/note_groups.h"
#include "document/note_list.h"
#include "document/note_table.h"
#include "document/scripting_hooks.h"
#include "dormant/note_sorts.h"
#include "dormant_fixture.h"
#include "platform/engine_locks.h"

namespace {

using namespace dormant;

// The exchange sort by notation start as first written: adjacent enabled
// notes exchanged whole, chords re-linked within 0.1 s of the pair, every
// stored reference renumbered per exchange.
void ExchangeSortByStart(EndSteps& endSteps)
{
  NoteArray& notes = TrackAt(0)->noteArrays[0];
  // Notes of a muted instrument are passed over and keep their index; the others are sorted around
  // them.
  const auto enabled = [&](int32_t i) { return IsNoteInstrumentEnabled(notes.notes[i], 0); };
  // Exchanges the two indices in a link: a note that named v names w and the other way round, as
  // the records are about to trade places.
  const auto relink = [&](int32_t i, int32_t v, int32_t w) {
    if (!enabled(i)) return;
    NoteRecord& note = notes.notes[i];
    if (ChordHead(note) == v) {
      SetChordHead(note, w);
    } else if (ChordHead(note) == w) {
      SetChordHead(note, v);
    }
  };
  for (bool swapped = true; swapped;) {
    swapped = false;
    // The last enabled note seen, or -1 before the first. Pairs are neighbours among the enabled
    // notes, so muted ones may lie between v and i.
    int32_t v = -1;
    for (int32_t i = 0; i < notes.count; ++i) {
      if (!enabled(i)) continue;
      // The comparison is strict, so notes with equal starts are never exchanged and keep their
      // order, which also lets the outer loop end.
      if (v >= 0 && notes.notes[v].firstStart > notes.notes[i].firstStart) {
        const int32_t w = i;
        const float wStart = notes.notes[w].firstStart;
        const float vStart = notes.notes[v].firstStart;
        // The limit is tested after the re-linking, so the first note beyond 0.1 s is still
        // handled before the walk stops.
        for (int32_t k = v - 1; k >= 0; --k) {
          relink(k, v, w);
          if (notes.notes[k].firstStart < wStart - 0.1f) break;
        }
        for (int32_t k = w + 1; k < notes.count; ++k) {
          relink(k, v, w);
          if (notes.notes[k].firstStart > vStart + 0.1f) break;
        }
        // The walks leave out v and w themselves. A head names its own index, so each self-link is
        // set to the index its record is about to move to.
        const bool vHead = ChordHead(notes.notes[v]) == v;
        const bool wHead = ChordHead(notes.notes[w]) == w;
        if (vHead) SetChordHead(notes.notes[v], w);
        if (wHead) SetChordHead(notes.notes[w], v);
        std::swap(notes.notes[v], notes.notes[w]);
        // The end steps run parallel to the notes and have to move with them.
        std::swap(endSteps[static_cast<size_t>(v)], endSteps[static_cast<size_t>(w)]);
        SwapNoteReferences(0, static_cast<uint32_t>(v), static_cast<uint32_t>(w));
        swapped = true;
      }
      // After an exchange index i holds the later note, which is then compared with the next one
      // and so travels on in the same pass.
      v = i;
    }
  }
}

class NoteSortsTest : public DormantTest {
 protected:
  void TearDown() override
  {
    // The hooks and the armed allocation failure are global, so a test that stops early must not
    // leave them to the next one. They are cleared before the base class tears down.
    document::scriptingHooks() = {};
    FailNextAllocationOf(0);
    DormantTest::TearDown();
  }

  // Seeded notes with ids in ripFileInt, a few muted, some in chords, with a
  // selection, a registered list and a group; answers the registered list's key.
  static int32_t MakeRandomTrack(uint32_t seed, EndSteps& endSteps)
  {
    AddInstrument(0, 5, 0x2);
    // The same seed gives the same track again within one build, which lets a test make it twice
    // and sort each in a different way.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> start(0.0f, 10.0f);
    std::uniform_int_distribution<int32_t> kind(0, 9);
    for (int32_t i = 0; i < 300; ++i) {
      const int32_t what = kind(random);
      // About one note in ten joins the chord of the note before it and starts 0.02 s later;
      // another tenth is muted.
      const bool member = i > 0 && what == 0;
      const float from = member ? At(static_cast<uint32_t>(i - 1)).firstStart + 0.02f : start(random);
      const uint32_t note = AddPitched(from, from + 0.5f, 60.0f, member ? i - 1 : -1, what == 1 ? 5 : 0);
      // A note that gains its first member and has no head yet becomes its own head.
      if (member && ChordHead(At(note - 1)) == -1) SetChordHead(At(note - 1), i - 1);
      // The id equals the index before sorting and moves with the record, so it identifies a note
      // afterwards.
      At(note).ripFileInt = i;
      endSteps.push_back(static_cast<uint32_t>(1000 + i));
    }
    for (uint32_t i = 0; i < 300; i += 7) NoteListAddNote(NoteSelection(), 0, i, true, nullptr);
    NoteList* registered = AppendNewNoteList(0, 16, 0);
    for (uint32_t i = 3; i < 300; i += 11) NoteListAddNote(*registered, 0, i, false, nullptr);
    MakeGroup(0, 9, {2, 50, 150});
    return static_cast<int32_t>(registered->key);
  }

  static std::vector<int32_t> Ids()
  {
    std::vector<int32_t> ids;
    const NoteArray& notes = TrackAt(0)->noteArrays[0];
    for (int32_t i = 0; i < notes.count; ++i) ids.push_back(notes.notes[i].ripFileInt);
    return ids;
  }

  static std::vector<int32_t> IdsOf(const std::vector<uint32_t>& items)
  {
    std::vector<int32_t> ids;
    for (const uint32_t item : items) ids.push_back(At(item).ripFileInt);
    // Sorted, so that two lists compare by the notes they hold and not by the order of their
    // items.
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // The id each note's chord head names (-1 none).
  static std::vector<int32_t> HeadIds()
  {
    std::vector<int32_t> heads;
    const NoteArray& notes = TrackAt(0)->noteArrays[0];
    for (int32_t i = 0; i < notes.count; ++i) {
      const int32_t head = ChordHead(notes.notes[i]);
      // Indices change with sorting, so a head is reported by its id. This makes the links of two
      // sorted tracks comparable.
      heads.push_back(head < 0 ? -1 : notes.notes[head].ripFileInt);
    }
    return heads;
  }
};

TEST_F(NoteSortsTest, SortMatchesTheExchangeSortAndKeepsEveryChord)
{
  for (const uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    // Every seed needs an empty track, but the framework has run the set-up just once for the
    // whole test.
    TearDown();
    SetUp();
    EndSteps literalSteps;
    const int32_t key = MakeRandomTrack(seed, literalSteps);
    // Copied before the reference sort reorders the original, so both sorts start from equal
    // steps.
    EndSteps mendedSteps = literalSteps;
    const std::vector<int32_t> headsBefore = [] {
      std::vector<int32_t> heads;
      for (int32_t i = 0; i < TrackAt(0)->noteArrays[0].count; ++i) {
        const int32_t head = ChordHead(At(static_cast<uint32_t>(i)));
        heads.push_back(head < 0 ? -1 : head);  // ids equal indices before sorting
      }
      return heads;
    }();

    // The mended sort on a copy of the track (track 1), the exchange sort on track 0.
    ExchangeSortByStart(literalSteps);
    const std::vector<int32_t> literalIds = Ids();
    const std::vector<int32_t> literalHeads = HeadIds();
    const std::vector<int32_t> literalSelection = IdsOf(Items(NoteSelection()));
    const std::vector<int32_t> literalList = IdsOf(Items(*FindNoteList(key)));
    const std::vector<int32_t> literalGroup = IdsOf(TrackAt(0)->noteGroups->items);

    // The reference has changed track 0, so the fixture is restarted and the same seed builds the
    // unsorted track once more.
    TearDown();
    SetUp();
    EndSteps rebuilt;
    const int32_t mendedKey = MakeRandomTrack(seed, rebuilt);
    ASSERT_TRUE(SortNotesByStart(&mendedSteps));
    EXPECT_EQ(Ids(), literalIds);
    for (size_t i = 0; i < mendedSteps.size(); ++i) EXPECT_EQ(mendedSteps[i], literalSteps[i]) << i;
    EXPECT_EQ(IdsOf(Items(NoteSelection())), literalSelection);
    EXPECT_EQ(IdsOf(Items(*FindNoteList(mendedKey))), literalList);
    EXPECT_EQ(IdsOf(TrackAt(0)->noteGroups->items), literalGroup);
    const std::vector<int32_t> heads = HeadIds();
    const std::vector<int32_t> ids = Ids();
    for (size_t i = 0; i < heads.size(); ++i) {
      const int32_t id = ids[i];
      EXPECT_EQ(heads[i], headsBefore[static_cast<size_t>(id)]) << "note " << id;  // every link kept
      // The reference is asked about a link only where it kept the original one.
      if (literalHeads[i] == headsBefore[static_cast<size_t>(id)]) {
        EXPECT_EQ(heads[i], literalHeads[i]);
      }
    }
  }
}

TEST_F(NoteSortsTest, ChordMemberFarFromTheExchangeKeepsItsHead)
{
  // The head moves past a note 1 s before it; its member starts 0.3 s later,
  // after another note that ends the exchange's re-linking walk.
  const auto addNotes = [] {
    TrackAt(0)->noteArrays[0].count = 0;
    AddPitched(2.0f, 3.0f, 60.0f, 0);
    AddPitched(1.0f, 1.5f, 62.0f);
    AddPitched(2.15f, 2.5f, 67.0f);
    AddPitched(2.3f, 3.0f, 64.0f, 0);
  };
  addNotes();
  // The steps must be as many as the notes, since both sorts index them by note.
  EndSteps steps(4, kNoEndStep);
  ASSERT_TRUE(SortNotesByStart(&steps));
  EXPECT_EQ(At(1).firstStart, 2.0f);
  EXPECT_EQ(At(3).firstStart, 2.3f);
  EXPECT_EQ(ChordHead(At(3)), 1);  // the member names the head's new index
  EXPECT_EQ(ChordHead(At(1)), 1);

  addNotes();
  ExchangeSortByStart(steps);
  // In numbers: the pair starts at 2.0 and 1.0, so the forward walk ends beyond 2.1. The note at
  // 2.15 stops it, and the member at 2.3 still names index 0, which now holds the note from 1.0.
  EXPECT_EQ(ChordHead(At(3)), 0);  // the exchange sort left it naming another note
}

TEST_F(NoteSortsTest, RecordsMoveUnderTheRenderLockAndNotAtAllWithoutMemory)
{
  AddPitched(2.0f, 3.0f, 60.0f);
  AddPitched(1.0f, 1.5f, 62.0f);
  AddPitched(0.5f, 1.0f, 64.0f);
  // Static, so that the lambda below can write to it without a capture.
  static bool lockHeld = false;
  lockHeld = false;
  document::scriptingHooks().ReorderNoteObjects = [](uint32_t, const uint32_t*, uint32_t) {
    lockHeld = !FreeForOthers(&PlaybackRenderLock);
  };
  NoteListAddNote(NoteSelection(), 0, 0, true, nullptr);
  EndSteps steps{10, 11, 12};

  // The inverse order is the first allocation of its size.
  FailNextAllocationOf(3 * sizeof(uint32_t));
  EXPECT_FALSE(SortNotesByStart(&steps));
  FailNextAllocationOf(0);
  EXPECT_EQ(At(0).firstStart, 2.0f);
  // The failure must come before the first move: notes, steps and selection are all as they were.
  EXPECT_EQ(steps, (EndSteps{10, 11, 12}));
  EXPECT_EQ(Items(NoteSelection()), std::vector<uint32_t>{0});

  // The starts 2.0, 1.0, 0.5 are in reverse, so sorting mirrors the indices: the steps turn round
  // and the selected note 0 becomes note 2.
  ASSERT_TRUE(SortNotesByStart(&steps));
  EXPECT_TRUE(lockHeld);
  EXPECT_EQ(At(0).firstStart, 0.5f);
  EXPECT_EQ(steps, (EndSteps{12, 11, 10}));
  EXPECT_EQ(Items(NoteSelection()), std::vector<uint32_t>{2});
}

}  // namespace
