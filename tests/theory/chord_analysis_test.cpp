// The chord analysis over small Rips of hand-made notes: the chord slots
// that windows and whole notes gather, the neighbour filling, the context
// of a slot, the key fit table, the progressions and the whole analysis.
#include "theory/chord_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "analysis_fixture.h"

namespace {

// Semitone numbers with C4 at 60; modulo 12 they give the pitch class the masks and roots use, so
// Bb4 is 70 % 12 = 10.
constexpr float C4 = 60, Eb4 = 63, E4 = 64, F4 = 65, G4 = 67, A4 = 69, Bb4 = 70, B4 = 71, C5 = 72, D5 = 74,
                F5 = 77;

class ChordAnalysisTest : public AnalysisTest {
 protected:
  // For slots whose notes were gathered in an order the test does not fix, such as that of
  // NotesByDuration; only membership is compared.
  static std::vector<uint32_t> SortedMembers(const ChordSlot& slot)
  {
    std::vector<uint32_t> members = Members(slot);
    std::sort(members.begin(), members.end());
    return members;
  }

  // The slots in start order.
  static std::vector<const ChordSlot*> SlotsByStart()
  {
    // The pointers lead into the chord table itself, so they hold only until a slot is added or
    // the table is cleared.
    std::vector<const ChordSlot*> slots;
    for (const int32_t index : ChordSlotsByStart()) slots.push_back(&ChordTable()[static_cast<size_t>(index)]);
    return slots;
  }

  // A slot without notes over [start, start + 1] with a chord.
  static int32_t AddChordSlot(float start, uint8_t kind, uint8_t root, uint16_t mask = 0)
  {
    // The reference is used only up to the return. Callers get the index instead, because adding
    // further slots can move the table's elements.
    ChordSlot& slot = AddSlot({}, kind);
    slot.start = start;
    slot.end = start + 1.0f;
    slot.root = root;
    slot.pitchClasses = mask;
    return static_cast<int32_t>(ChordTable().size() - 1);
  }
};

// Sets bit n for pitch class n: {0, 4, 7} gives 1 + 16 + 128 = 145. A class named twice changes
// nothing.
uint16_t MaskOf(std::initializer_list<int32_t> classes)
{
  uint16_t mask = 0;
  for (const int32_t pitchClass : classes) mask |= static_cast<uint16_t>(1u << pitchClass);
  return mask;
}

// --- Chord slots ---------------------------------------------------------------

TEST_F(ChordAnalysisTest, WindowSlotsReplaceShorterRepeatsAndDropEqualOnes)
{
  // A C major triad held 1.6 s with a B flat over its first half: the whole
  // window has the triad, the first half-window the triad with the B flat
  // (it replaces the triad), the second half the triad again; every shorter
  // window repeats one of these two.
  AddChord(0.0f, 1.6f, {C4, E4, G4});
  AddCounted(0.0f, 0.8f, Bb4);
  // Note indices in the order they were added. Passing the order by hand, longest notes first,
  // fixes the order of the members, so they can be compared unsorted below.
  const std::vector<uint32_t> order = {0, 1, 2, 3};
  BuildChordSlots(order);

  // The four-note slot stands first because it took over the place of the whole window's triad,
  // and its end shrank from 1.6 to 0.8 with it.
  ASSERT_EQ(ChordTable().size(), 2u);
  EXPECT_EQ(Members(ChordTable()[0]), (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_FLOAT_EQ(ChordTable()[0].start, 0.0f);
  EXPECT_FLOAT_EQ(ChordTable()[0].end, 0.8f);
  EXPECT_EQ(Members(ChordTable()[1]), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_FLOAT_EQ(ChordTable()[1].start, 0.8f);
  EXPECT_FLOAT_EQ(ChordTable()[1].end, 1.6f);
  for (const ChordSlot& slot : ChordTable()) {
    // Gathering only collects notes and times; naming the chord, its key and its progression is
    // left to later steps, so these fields must still be blank.
    EXPECT_EQ(slot.kind, kChordNone);
    EXPECT_EQ(slot.keyMode | slot.roleFlags | slot.progressionFlags, 0);
  }
}

TEST_F(ChordAnalysisTest, NotesTooShortForWindowsMakeWholeNoteSlots)
{
  // At 0.15 s and 0.1 s the notes are too short for a window, so each slot takes the extent of
  // whole notes. The D5 starts almost two seconds later and must not join the triad.
  AddChord(0.0f, 0.15f, {C4, E4, G4});
  AddCounted(2.0f, 2.1f, D5);
  BuildChordSlots(NotesByDuration());

  const std::vector<const ChordSlot*> slots = SlotsByStart();
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(SortedMembers(*slots[0]), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_FLOAT_EQ(slots[0]->end - slots[0]->start, 0.15f);
  EXPECT_EQ(Members(*slots[1]), (std::vector<uint32_t>{3}));
}

TEST_F(ChordAnalysisTest, CollectsOnlyNotesOfTheSeedsInstrumentWithEnoughCount)
{
  struct Case {
    std::string name;
    uint16_t instrument;
    uint32_t count;  // the seed's is 100
    bool collected;
  };
  // The limit is inclusive: a quarter of the seed's 100 is 25, which is collected, while 24 is
  // not.
  const std::vector<Case> cases = {
      {"same instrument, same count", 0, 100, true},
      {"exactly a quarter of the seed's count", 0, 25, true},
      {"below a quarter", 0, 24, false},
      {"no count", 0, 0, false},
      {"another instrument", 2, 100, false},
      {"a muted instrument", 3, 100, false},
  };
  // Instruments 2 and 3 differ from the seed's instrument 0; the 0x2 flag is what makes the second
  // one muted.
  AddInstrument(0, 2, 0);
  AddInstrument(0, 3, 0x2);
  float start = 0.0f;  // each case after the last, out of its reach
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t seed = AddCounted(start, start + 1.6f, C4);
    const uint32_t third = AddCounted(start, start + 1.6f, E4, c.count, c.instrument);
    const uint32_t fifth = AddCounted(start, start + 1.6f, G4);
    start += 10.0f;
    // The seed comes first, so the slot it opens has it as notes[0]; the check below relies on
    // that.
    const std::vector<uint32_t> order = {seed, third, fifth};
    BuildChordSlots(order);
    // (A third left out may seed a slot of its own that takes the others.)
    const bool together = std::any_of(ChordTable().begin(), ChordTable().end(), [&](const ChordSlot& slot) {
      return slot.notes[0] == seed && slot.Contains(third);
    });
    EXPECT_EQ(together, c.collected);
    // Only the slots are cleared here. The notes of earlier cases stay in the track, which is why
    // start moves on by 10 s each time.
    ClearChordTables();
  }
}

// --- Filling from neighbours ---------------------------------------------------

TEST_F(ChordAnalysisTest, UnrecognisedSlotTakesAFittingNeighboursChord)
{
  const uint16_t cMajor = MaskOf({0, 4, 7});
  // The same triad with class 11 added. The two neighbours thus differ in one class, so the result
  // shows which of them was copied.
  const uint16_t cMajorSeventh = MaskOf({0, 4, 7, 11});
  struct Case {
    std::string name;
    uint16_t mask;  // of the unrecognised middle slot
    uint8_t expectedKind;
    uint16_t expectedMask;
  };
  // In the first case the slot takes the neighbour's mask as well as its kind: E flat disappears
  // and B comes in, though no note sounds it. The refused cases must keep both kind and mask as
  // they were.
  const std::vector<Case> cases = {
      // E flat and E clash only with each other: two passing tones, one of
      // them in the chord; the following neighbour is tried first.
      {"two passing tones", MaskOf({0, 3, 4, 7}), kChordMajorSeventh, cMajorSeventh},
      // F sharp clashes with E, G and C: a foreign tone with two passing.
      {"a foreign tone", MaskOf({0, 4, 6, 7}), kChordNone, MaskOf({0, 4, 6, 7})},
      {"three pitch classes only", MaskOf({0, 2, 4}), kChordNone, MaskOf({0, 2, 4})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddChordSlot(0.0f, kChordMajor, 0, cMajor);
    // Lies between the C major at 0 s and the C major seventh at 2 s, so both neighbours are
    // candidates in every case.
    const int32_t middle = AddChordSlot(1.0f, kChordNone, kNoChordRoot, c.mask);
    AddChordSlot(2.0f, kChordMajorSeventh, 0, cMajorSeventh);
    FillChordsFromNeighbours(ChordSlotsByStart());
    EXPECT_EQ(ChordTable()[middle].kind, c.expectedKind);
    EXPECT_EQ(ChordTable()[middle].pitchClasses, c.expectedMask);
    ClearChordTables();
  }
}

// --- Context -------------------------------------------------------------------

TEST_F(ChordAnalysisTest, ContextTakesEachChordOnceWithinReachAndUsesPlacesTheOtherSideLeaves)
{
  // It ends at 1 s, 19 s before the centre starts, so it is beyond the reach of 15 s that shuts
  // out the last slot; it is kept for being the nearest on its side.
  const int32_t farLeft = AddChordSlot(0.0f, kChordMajor, 2);  // D, far but the nearest on its side
  const int32_t centre = AddChordSlot(20.0f, kChordMajor, 5);  // F
  const int32_t g = AddChordSlot(21.0f, kChordMajor, 7);
  AddChordSlot(22.0f, kChordMajor, 7);              // G again: one chord counts once
  AddChordSlot(23.0f, kChordNone, kNoChordRoot);    // passed over
  const int32_t a = AddChordSlot(24.0f, kChordMinor, 9);
  const int32_t d = AddChordSlot(25.0f, kChordMinor, 2);
  const int32_t e = AddChordSlot(26.0f, kChordMinor, 4);
  const int32_t c = AddChordSlot(27.0f, kChordMajor, 0);
  AddChordSlot(40.0f, kChordMajor, 2);  // more than 15 s after the centre ends

  const std::vector<int32_t> order = ChordSlotsByStart();
  // The slots were added in start order, so the centre's position in the order and its index in
  // the table are both 1.
  BuildChordContext(order, 1);

  const ChordSlot& slot = ChordTable()[centre];
  // The centre's own place within its context: a single chord precedes it, so it moves down to
  // place 1 and five later chords fit behind it.
  EXPECT_EQ(slot.centre, 1);
  // The second G and the unrecognised slot take up no place, so A follows G directly. Places left
  // over hold -1.
  const std::vector<int32_t> expectedSlots = {farLeft, centre, g, a, d, e, c, -1, -1};
  const std::vector<int32_t> expectedRoots = {2, 5, 7, 9, 2, 4, 0, -1, -1};
  for (int32_t i = 0; i < kChordContextLinkCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(slot.context[i].slot, expectedSlots[i]);
    EXPECT_EQ(slot.context[i].root, expectedRoots[i]);
    // 255 means no interval yet: it is measured from a tonic, and none has been chosen at this
    // stage. CountKeyMisfits writes it.
    EXPECT_EQ(slot.context[i].interval, 255);
  }
}

// --- Key fit -------------------------------------------------------------------

TEST_F(ChordAnalysisTest, KeyMisfitsFollowTheFitTableForEveryIntervalAndKind)
{
  // Which of the kinds M, m, d(iminished), a(ugmented) fit, by the interval
  // of the chord's root above the tonic.
  const std::vector<std::string> majorFits = {"M", "", "m", "", "m", "M", "", "M", "", "m", "", "d"};
  const std::vector<std::string> minorFits = {"Mmda", "", "md", "Ma", "", "Mm", "", "Mm", "mda", "d", "mda", "d"};
  const std::vector<std::pair<char, uint8_t>> kinds = {
      {'M', kChordMajor}, {'m', kChordMinor}, {'d', kChordDiminished}, {'a', kChordAugmented}};
  // With tonic 5, interval 10 gives root 15 % 12 = 3; the plain difference would be -2, so it has
  // to wrap round to 10.
  const uint8_t tonic = 5;  // roots below the tonic take the interval modulo 12
  for (const auto& [letter, kind] : kinds) {
    // The slot's root stays 0 throughout. The interval must therefore come from the link's root,
    // and only the kind from the slot.
    const int32_t linked = AddChordSlot(0.0f, kind, 0);
    for (int32_t interval = 0; interval < 12; ++interval) {
      SCOPED_TRACE(std::string(1, letter) + " at " + std::to_string(interval));
      ChordContextLink links[kChordContextLinkCount];
      // Only the centre's place is filled. A misfit count of 0 or 1 thus also shows that empty
      // links are not counted.
      links[4] = {static_cast<int8_t>((tonic + interval) % 12), 255, linked};
      const KeyMisfits misfits = CountKeyMisfits(links, 4, tonic);
      const bool fitsMajor = majorFits[interval].find(letter) != std::string::npos;
      const bool fitsMinor = minorFits[interval].find(letter) != std::string::npos;
      EXPECT_EQ(links[4].interval, interval);
      EXPECT_EQ(misfits.major, fitsMajor ? 0 : 1);
      EXPECT_EQ(misfits.minor, fitsMinor ? 0 : 1);
      EXPECT_EQ(misfits.centreMajor, !fitsMajor);
      EXPECT_EQ(misfits.centreMinor, !fitsMinor);
    }
  }
}

// --- Progressions --------------------------------------------------------------

TEST_F(ChordAnalysisTest, ProgressionsSetTheirFlagsAndKeepOnlyTheMatchedLinks)
{
  // One chord of the context. The tonic is taken as class 0, so the interval serves as the root
  // too.
  struct LinkRow {
    uint8_t interval;
    uint8_t kind;
    uint16_t mask = 0;
    uint8_t roleFlags = 0;
  };
  struct Case {
    std::string name;
    bool major;
    std::vector<LinkRow> links;  // from place 0
    int32_t centre;
    uint8_t expectedFlags;
    int32_t matchedFrom;  // the kept places [from, to)
    int32_t matchedTo;
  };
  const uint8_t M = kChordMajor, m = kChordMinor, dim = kChordDiminished;
  const uint8_t dom7 = kChordDominantSeventh, min7 = kChordMinorSeventh;
  const std::vector<Case> cases = {
      {"I IV V", true, {{0, M}, {5, M}, {7, M}, {0, M}}, 0, kProgressionMatched, 0, 3},
      {"V7 I inside I IV V7", true, {{0, M}, {5, M}, {7, dom7}, {0, M}}, 2,
       kProgressionMatched | kProgressionDominantSeventh, 0, 3},
      {"ii7 V7 of I ii V", true, {{0, M}, {2, min7}, {7, dom7}}, 2, kProgressionMatched | kProgressionSevenths, 0, 3},
      {"a chord outside the key breaks the sequence", true, {{0, M}, {5, M, 0, kChordOutsideKey}, {7, M}}, 0, 0, 0,
       0},
      {"two different diminished chords in minor", false,
       {{0, m}, {10, dim, MaskOf({0, 3, 6})}, {8, dim, MaskOf({1, 4, 7})}, {7, M}}, 0,
       kProgressionMatched | kProgressionDiminishedPair, 0, 4},
      {"two equal diminished chords", false,
       {{0, m}, {10, dim, MaskOf({0, 3, 6})}, {8, dim, MaskOf({0, 3, 6})}, {7, M}}, 0, kProgressionMatched, 0, 4},
      {"nothing known", true, {{0, M}, {1, M}, {6, M}}, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> linked;
    for (const LinkRow& link : c.links) {
      // All slots start at 0 s, so the order of the chords comes only from their places in the
      // context, not from time.
      const int32_t index = AddChordSlot(0.0f, link.kind, link.interval, link.mask);
      ChordTable()[index].roleFlags = link.roleFlags;
      linked.push_back(index);
    }
    // Taken after the last slot is added, since growing the table would leave an earlier reference
    // dangling.
    ChordSlot& slot = ChordTable()[linked[c.centre]];
    slot.keyMode = c.major ? 1 : 0;
    slot.centre = static_cast<uint8_t>(c.centre);
    for (size_t i = 0; i < linked.size(); ++i) {
      slot.context[i] = {static_cast<int8_t>(c.links[i].interval), c.links[i].interval, linked[i]};
    }
    // Works on the centre's own slot: it sets the flags and rewrites the context in place,
    // clearing the links outside the match.
    MatchProgressions(linked[c.centre]);

    const ChordSlot& result = ChordTable()[linked[c.centre]];
    EXPECT_EQ(result.progressionFlags, c.expectedFlags);
    for (int32_t i = 0; i < kChordContextLinkCount; ++i) {
      SCOPED_TRACE(i);
      const bool kept = i >= c.matchedFrom && i < c.matchedTo;
      EXPECT_EQ(result.context[i].slot, kept ? linked[static_cast<size_t>(i)] : -1);
      if (!kept) {
        EXPECT_EQ(result.context[i].interval, 255);
      }
    }
    ClearChordTables();
  }
}

TEST_F(ChordAnalysisTest, ContextRootPrefersFourthAndFifthAndClearsOnEqualSupport)
{
  struct Case {
    std::string name;
    std::vector<std::pair<int8_t, uint8_t>> links;  // root, kind
    int32_t expected;
  };
  const uint8_t M = kChordMajor, dim = kChordDiminished, aug = kChordAugmented;
  // Roots 5 or 7 semitones apart support each other. C and G alone tie, and a tie gives -1, no
  // root; a second C or a second G decides it. With F, C and G, C wins because it has a neighbour
  // on either side. C and D, 2 apart, lend no support.
  const std::vector<Case> cases = {
      {"a fifth apart, equal support", {{0, M}, {7, M}}, -1},
      {"a fifth apart, more support for C", {{0, M}, {7, M}, {0, M}}, 0},
      {"a fifth apart, more support for G", {{0, M}, {7, M}, {7, M}}, 7},
      {"both a fourth and a fifth away", {{5, M}, {0, M}, {7, M}}, 0},
      {"the diminished F does not count", {{0, M}, {7, M}, {5, dim}}, -1},
      {"the augmented F does not count", {{0, M}, {7, M}, {0, M}, {5, aug}}, 0},
      {"no fourths or fifths", {{0, M}, {2, M}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChordContextLink links[kChordContextLinkCount];
    for (size_t i = 0; i < c.links.size(); ++i) {
      // The link carries the root and the slot the kind, so each link needs a slot of its own;
      // that is how the diminished and augmented chords are recognised and passed over.
      links[i] = {c.links[i].first, 255, AddChordSlot(0.0f, c.links[i].second, static_cast<uint8_t>(c.links[i].first))};
    }
    EXPECT_EQ(ChooseContextRoot(links), c.expected);
    ClearChordTables();
  }
}

// --- The whole analysis --------------------------------------------------------

TEST_F(ChordAnalysisTest, ProgressionInCMajorIsRecognisedPlacedAndMatched)
{
  // E flat, then I IV V7 I in C major, a second each.
  AddChord(0.0f, 1.0f, {Eb4, G4, Bb4});
  // Each chord starts exactly where the one before ends, so the five chords must come out as five
  // slots with no mixed one at the joins.
  AddChord(1.0f, 2.0f, {C4, E4, G4});
  AddChord(2.0f, 3.0f, {F4, A4, C5});
  AddChord(3.0f, 4.0f, {G4, B4, D5, F5});
  AddChord(4.0f, 5.0f, {C4, E4, G4});
  AnalyzeChordsAndLines();

  const std::vector<const ChordSlot*> slots = SlotsByStart();
  ASSERT_EQ(slots.size(), 5u);
  const std::vector<uint8_t> kinds = {kChordMajor, kChordMajor, kChordMajor, kChordDominantSeventh, kChordMajor};
  const std::vector<uint8_t> roots = {3, 0, 5, 7, 0};
  // Only the C, F and G7 of I IV V7 carry the match. The closing C belongs to the same key but not
  // to that sequence, so its flags stay 0.
  const std::vector<uint8_t> progressions = {0, kProgressionMatched, kProgressionMatched,
                                             kProgressionMatched | kProgressionDominantSeventh, 0};
  for (size_t i = 0; i < slots.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(slots[i]->kind, kinds[i]);
    EXPECT_EQ(slots[i]->root, roots[i]);
    // Holds for the E flat chord too: it takes the mode of the key around it and is marked as
    // outside that key, since a major chord 3 semitones above a major tonic does not fit.
    EXPECT_EQ(slots[i]->keyMode, 1);
    EXPECT_EQ(slots[i]->roleFlags & kChordOutsideKey, i == 0 ? kChordOutsideKey : 0);
    EXPECT_EQ(slots[i]->progressionFlags, progressions[i]);
  }
  // The F's context after matching: C, F, G7 in time order, nothing else.
  const std::vector<int32_t> order = ChordSlotsByStart();
  const ChordSlot& f = *slots[2];
  EXPECT_EQ(f.centre, 6);
  for (int32_t i = 0; i < kChordContextLinkCount; ++i) {
    SCOPED_TRACE(i);
    // The F is slot 2 in start order and sits at place 6, so place i holds slot i - 4: places 5, 6
    // and 7 give slots 1, 2 and 3. The E flat, slot 0, and the closing C, slot 4, must be gone.
    const int32_t expected = i >= 5 && i <= 7 ? order[static_cast<size_t>(i - 4)] : -1;
    EXPECT_EQ(f.context[i].slot, expected);
  }
  // Measured from the tonic C, the intervals equal the roots 0, 5 and 7.
  EXPECT_EQ(f.context[5].interval, 0);
  EXPECT_EQ(f.context[6].interval, 5);
  EXPECT_EQ(f.context[7].interval, 7);
}

TEST_F(ChordAnalysisTest, WholeAnalysisLeavesEmptyTablesWithoutNotesAndRepeatsItself)
{
  // With no notes in the track the analysis must still run through and leave both tables empty.
  AnalyzeChordsAndLines();
  EXPECT_TRUE(ChordTable().empty());
  EXPECT_TRUE(HarmonyGroupTable().empty());

  AddChord(0.0f, 1.0f, {C4, E4, G4});
  // Nine notes of 0.3 s run from 1.0 to 3.7 s, so the line exactly fills the gap between the two
  // chords.
  AddLine({C5, D5, 76, D5, 76, F5, 79, 81, 79}, 1.0f);
  AddChord(3.7f, 4.7f, {F4, A4, C5});
  AnalyzeChordsAndLines();
  // Copies, because the second run rewrites the tables they are compared with.
  const std::vector<ChordSlot> chords = ChordTable();
  const std::vector<HarmonyGroup> groups = HarmonyGroupTable();
  EXPECT_FALSE(chords.empty());
  EXPECT_FALSE(groups.empty());

  // The notes are unchanged, so a second run must replace the tables rather than add to them or
  // build on the flags and contexts already there.
  AnalyzeChordsAndLines();
  // Must stop the test on failure, as the loop indexes the new table by the old one's size.
  ASSERT_EQ(ChordTable().size(), chords.size());
  for (size_t i = 0; i < chords.size(); ++i) {
    const ChordSlot& a = chords[i];
    const ChordSlot& b = ChordTable()[i];
    EXPECT_EQ(Members(a), Members(b));
    // Exact comparison, floats included: the same notes through the same steps must give identical
    // values, so no tolerance is needed.
    EXPECT_EQ(std::tie(a.start, a.end, a.kind, a.rotation, a.pitchClasses, a.root, a.keyMode, a.roleFlags,
                       a.progressionFlags, a.centre),
              std::tie(b.start, b.end, b.kind, b.rotation, b.pitchClasses, b.root, b.keyMode, b.roleFlags,
                       b.progressionFlags, b.centre));
    for (int32_t k = 0; k < kChordContextLinkCount; ++k) {
      EXPECT_EQ(std::tie(a.context[k].root, a.context[k].interval, a.context[k].slot),
                std::tie(b.context[k].root, b.context[k].interval, b.context[k].slot));
    }
  }
  ASSERT_EQ(HarmonyGroupTable().size(), groups.size());
  for (size_t i = 0; i < groups.size(); ++i) {
    const HarmonyGroup& a = groups[i];
    const HarmonyGroup& b = HarmonyGroupTable()[i];
    EXPECT_EQ(Members(a), Members(b));
    EXPECT_EQ(std::tie(a.start, a.end, a.kind, a.flags, a.pivot), std::tie(b.start, b.end, b.kind, b.flags, b.pivot));
  }
}

}  // namespace
