/*
 * Groups the current track's notes into chord slots and works out how each recognised chord sits
 * among its neighbours and in its key. SlotBuilder fills the shared ChordTable() from seed notes;
 * after recognition, unrecognised slots may borrow a neighbour's chord. AnalyzeChordSlots then
 * links each chord to nearby ones, measures the links against the key and looks for known
 * progressions. The steps pass their results on through fields of the slots, so
 * AnalyzeChordsAndLines has to keep their order. Slots refer to each other by table index, while
 * the order lists hold those indices sorted by start time.
 */
#include "theory/chord_analysis.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

#include "notes/timbre_tools.h"
#include "platform/engine_locks.h"
#include "theory/analysis_notes.h"
#include "theory/key_detection.h"
#include "theory/melodic_lines.h"
#include "theory/pitch_classes.h"

namespace {

constexpr float kShortestSeed = 0.2f;        // seconds
constexpr float kShortestCounted = 0.4f;     // notes and windows count as lasting this long at least
constexpr float kOverlapShare = 0.66f;
constexpr float kWindowDurationShare = 0.75f;
constexpr float kWindowSharedSeconds = 0.1f;
constexpr uint32_t kCollectionLookBack = 32;  // notes before the seed where collecting starts
constexpr float kContextReach = 15.0f;       // seconds around a slot
constexpr int32_t kCentrePlace = 4;
constexpr int32_t kLastPlace = kChordContextLinkCount - 1;

// A sort key that orders a NaN (from a damaged file) as the smallest value,
// so that the sort keeps a strict order.
float SortKey(float value) { return std::isnan(value) ? -std::numeric_limits<float>::infinity() : value; }

bool Recognised(const ChordSlot& slot) { return slot.kind != kChordNone; }

// An index outside the table gives null, so KindOfSlot and RoleFlagsOfSlot answer "no chord" and
// "no flags" for it instead of reading past the table.
const ChordSlot* SlotAt(int32_t index)
{
  const std::vector<ChordSlot>& table = ChordTable();
  return index >= 0 && static_cast<size_t>(index) < table.size() ? &table[static_cast<size_t>(index)] : nullptr;
}

uint8_t KindOfSlot(int32_t index)
{
  const ChordSlot* slot = SlotAt(index);
  return slot != nullptr ? slot->kind : kChordNone;
}

uint8_t RoleFlagsOfSlot(int32_t index)
{
  const ChordSlot* slot = SlotAt(index);
  return slot != nullptr ? slot->roleFlags : 0;
}

uint16_t PitchClassBit(const AnalysisNote& note) { return static_cast<uint16_t>(1u << PitchClassOf(note.pitch)); }

// --- Chord slots ---------------------------------------------------------------

class SlotBuilder {
 public:
  SlotBuilder() : notes_(ReadAnalysisNotes()), marks_(FreshAnalysisMarks(notes_)) {}

  // Tries the seed's whole length, then halves, quarters and so on down to sixteenths, each with
  // extra windows shifted by half a window. A seed of 1 s gives 1 window of 1 s, 2 + 1 of 0.5 s
  // and 4 + 3 of 0.25 s; it stops there because 0.25 is already below kShortestCounted.
  void BuildWindowSlots(uint32_t seed)
  {
    if (!IsSeed(seed) || notes_[seed].Duration() < kShortestSeed) return;
    const AnalysisNote& note = notes_[seed];
    const size_t firstOfSeed = ChordTable().size();
    for (int32_t d = 1; d <= 16; d *= 2) {
      const float a = note.Duration() / static_cast<float>(d);
      if (a < kShortestSeed) break;
      for (int32_t f = 0; f < d; ++f) AddWindowSlot(seed, note.start + static_cast<float>(f) * a, a, firstOfSeed);
      for (int32_t f = 0; f + 1 < d; ++f) {
        AddWindowSlot(seed, note.start + static_cast<float>(f) * a + a / 2.0f, a, firstOfSeed);
      }
      if (a < kShortestCounted) break;
    }
    // Marked after the last window, so that windows of one seed may share notes while later seeds
    // may not take them. The seed is a member of its slots and gets marked too, which keeps
    // BuildWholeNoteSlot from using it again; a seed without a kept slot stays free for that pass.
    for (size_t i = firstOfSeed; i < ChordTable().size(); ++i) {
      for (const uint32_t member : ChordTable()[i].Notes()) marks_[member] |= kMarkUsed;
    }
  }

  // Gives a seed that is still free one slot over its full length, even when no other note joins
  // it. Members are marked at once, so a note ends up in at most one slot of this kind.
  void BuildWholeNoteSlot(uint32_t seed)
  {
    if (!IsSeed(seed)) return;
    const AnalysisNote& note = notes_[seed];
    ChordSlot slot = SlotOfSeed(seed, note.start, note.end);
    const float seedEnd = note.start + std::max(note.Duration(), kShortestCounted);
    // Short notes are stretched to 0.4 s on both sides of the comparison. A seed from 0 to 0.1 s
    // needs 0.264 s; a note from 0.05 to 0.15 s counts up to 0.45 s, overlaps the stretched seed
    // by 0.35 s and joins.
    const float needed = kOverlapShare * std::max(kShortestCounted, note.Duration());
    for (uint32_t w = LookBackStart(seed); w < notes_.size() && slot.noteCount < kChordSlotNoteCapacity; ++w) {
      const AnalysisNote& other = notes_[w];
      if (other.end < note.start || w == seed || !Free(w)) continue;
      // Ending the scan here takes index order to be start order; a later note that began earlier
      // would be missed.
      if (other.start >= note.end) break;
      if (!SharesSeedTraits(w, seed)) continue;
      const float otherEnd = other.start + std::max(other.Duration(), kShortestCounted);
      if (std::min(seedEnd, otherEnd) - std::max(note.start, other.start) < needed) continue;
      slot.notes[slot.noteCount++] = w;
    }
    for (const uint32_t member : slot.Notes()) marks_[member] |= kMarkUsed;
    ChordTable().push_back(slot);
  }

 private:
  // A mark of either kind, percussion or already used, rules the note out.
  bool Free(uint32_t note) const { return notes_[note].takesPart && marks_[note] == 0; }
  bool IsSeed(uint32_t note) const { return note < notes_.size() && Free(note) && notes_[note].count != 0; }

  // The comparison keeps the unsigned subtraction from wrapping: seed 40 starts at 8, seed 10 at
  // 0.
  static uint32_t LookBackStart(uint32_t seed) { return seed > kCollectionLookBack ? seed - kCollectionLookBack : 0; }

  // Has a count of at least a quarter of the seed's and the seed's instrument.
  bool SharesSeedTraits(uint32_t note, uint32_t seed) const
  {
    // Widened to 64 bits so that the multiplication by 4 cannot wrap; a seed count of 100 asks for
    // at least 25.
    const uint64_t count = notes_[note].count;
    return count != 0 && 4 * count >= notes_[seed].count &&
           InstrumentsEqual(static_cast<int32_t>(note), static_cast<int32_t>(seed));
  }

  static ChordSlot SlotOfSeed(uint32_t seed, float start, float end)
  {
    ChordSlot slot;
    slot.notes[0] = seed;
    slot.noteCount = 1;
    slot.start = start;
    slot.end = end;
    return slot;
  }

  // The slot of the window [h, h + a] of the seed, kept when it holds 3 or
  // 4 pitch classes and is no repeat of an earlier slot of the same seed.
  void AddWindowSlot(uint32_t seed, float h, float a, size_t firstOfSeed)
  {
    const float g = h + a;
    ChordSlot slot = SlotOfSeed(seed, h, g);
    const float u = a < kShortestCounted ? h + kShortestCounted : g;
    const float needed = kOverlapShare * std::max(kShortestCounted, a);
    for (uint32_t w = LookBackStart(seed); w < notes_.size() && slot.noteCount < kChordSlotNoteCapacity; ++w) {
      const AnalysisNote& other = notes_[w];
      if (other.end < h || w == seed || !Free(w)) continue;
      if (other.start >= g) break;
      if (!SharesSeedTraits(w, seed)) continue;
      const float e = other.Duration() < kShortestCounted ? other.start + kShortestCounted : other.end;
      // Three tests decide: stretched overlap, the note's own length, and real time shared with
      // the window. For a window from 1.0 to 1.25 s, a note from 1.1 to 1.6 s passes with 0.3 of
      // 0.264 s, 0.5 of 0.1875 s and 0.15 of 0.1 s; one starting at 1.2 s fails the first test
      // with 0.2 s.
      const float from = std::max(h, other.start);
      if (std::min(u, e) - from < needed || other.Duration() < kWindowDurationShare * a ||
          std::min(g, other.end) - from < kWindowSharedSeconds) {
        continue;
      }
      slot.notes[slot.noteCount++] = w;
    }
    if (slot.noteCount < 3) return;
    // Counts classes, not notes, so a triad with a doubled octave still has 3 and is kept.
    const int32_t classes = std::popcount(PitchClassMask(slot));
    if (classes != 3 && classes != 4) return;
    KeepWindowSlot(slot, firstOfSeed);
  }

  uint16_t PitchClassMask(const ChordSlot& slot) const
  {
    uint16_t mask = 0;
    for (const uint32_t member : slot.Notes()) mask |= PitchClassBit(notes_[member]);
    return mask;
  }

  // An earlier slot of the seed with no more notes, whose notes after the
  // seed the new slot repeats in the same places, is replaced by a longer
  // slot; a slot of as many notes is a duplicate and dropped.
  static void KeepWindowSlot(const ChordSlot& slot, size_t firstOfSeed)
  {
    std::vector<ChordSlot>& table = ChordTable();
    for (size_t i = firstOfSeed; i < table.size(); ++i) {
      ChordSlot& earlier = table[i];
      // This test also guarantees that the new slot has enough notes for the comparison below to
      // stay within them.
      if (earlier.noteCount > slot.noteCount) continue;
      if (!std::equal(earlier.notes + 1, earlier.notes + earlier.noteCount, slot.notes + 1)) continue;
      // With {7, 3, 5} in the table, {7, 3, 5, 9} takes its place, a second {7, 3, 5} is dropped,
      // and {7, 3, 9} is added as a slot of its own.
      if (slot.noteCount > earlier.noteCount) earlier = slot;
      return;
    }
    table.push_back(slot);
  }

  // Must stay declared before marks_, whose initialiser reads it; members are initialised in
  // declaration order.
  std::vector<AnalysisNote> notes_;
  AnalysisMarks marks_;
};

// --- Filling from neighbours ---------------------------------------------------

// Two pitch classes clash at 1, 2, 6, 10 or 11 semitones apart.
bool Clash(int32_t a, int32_t b)
{
  // The absolute difference is enough because the list is symmetric: 1 pairs with 11, 2 with 10,
  // and 6 with itself.
  const int32_t distance = std::abs(a - b);
  return distance == 1 || distance == 2 || distance == 6 || distance == 10 || distance == 11;
}

struct ClashMasks {
  uint16_t free = 0;     // no clash
  uint16_t passing = 0;  // exactly one clash
  uint16_t foreign = 0;  // two or more
};

// Sorts each class of the mask by how many of the others it clashes with. For 0, 4, 7, 11 the one
// clash is between 0 and 11, so 4 and 7 are free, 0 and 11 passing, and none is foreign.
ClashMasks ClassifyClashes(uint16_t mask)
{
  std::array<uint8_t, 12> classes{};
  const int32_t count = PitchClassesOfMask(mask, classes);
  ClashMasks result;
  for (int32_t i = 0; i < count; ++i) {
    int32_t clashes = 0;
    for (int32_t j = 0; j < count; ++j) clashes += j != i && Clash(classes[i], classes[j]) ? 1 : 0;
    const uint16_t bit = static_cast<uint16_t>(1u << classes[i]);
    (clashes == 0 ? result.free : clashes == 1 ? result.passing : result.foreign) |= bit;
  }
  return result;
}

// A clash is mutual, so a foreign class brings at least two other clashing classes with it. What
// gets through is therefore a set without clashes or one with a single clashing pair.
bool MayTakeNeighbourChord(const ClashMasks& clashes)
{
  const int32_t passing = std::popcount(clashes.passing);
  const int32_t foreign = std::popcount(clashes.foreign);
  return (passing == 0 || passing == 2) && foreign <= 1 && !(passing == 2 && foreign == 1);
}

// The neighbour must contain each free class and, of a clashing pair, exactly one. The set 0, 4,
// 7, 11 fits a neighbour of 0, 4, 7 or of 4, 7, 11, but not one holding all four, since that would
// leave the clash undecided.
bool FitsNeighbour(const ClashMasks& clashes, const ChordSlot* neighbour)
{
  if (neighbour == nullptr || !Recognised(*neighbour)) return false;
  if ((clashes.free & ~neighbour->pitchClasses) != 0) return false;
  const int32_t passingIn = std::popcount(static_cast<uint16_t>(clashes.passing & neighbour->pitchClasses));
  return passingIn <= 1 && (std::popcount(clashes.passing) != 2 || passingIn == 1);
}

// --- Context -------------------------------------------------------------------

bool SameChord(const ChordSlot& a, const ChordSlot& b) { return a.kind == b.kind && a.root == b.root; }

// Interval 255 stands for "not computed yet". A chord without a root gets -1, which
// CountKeyMisfits passes over, so its interval stays 255 and AnalyzeChordSlots leaves it out of
// the progression search.
ChordContextLink LinkTo(int32_t index)
{
  const ChordSlot& slot = ChordTable()[static_cast<size_t>(index)];
  return {slot.root == kNoChordRoot ? int8_t{-1} : static_cast<int8_t>(slot.root), 255, index};
}

// One side of a context being built: the slots it looks at go from the
// centre's position outwards by step.
struct ContextSide {
  int32_t step = 1;
  int32_t next = 0;  // position in the order of the next slot to look at
  // Table indices, nearest to the centre first.
  std::vector<int32_t> taken;
  bool open = true;
};

bool TooFar(const ChordSlot& slot, const ChordSlot& centre, int32_t step)
{
  // Measured between the facing ends: for a centre from 30 to 32 s the right side stops at a slot
  // starting after 47 s, the left side at one ending before 15 s.
  return step > 0 ? slot.start > centre.end + kContextReach : slot.end < centre.start - kContextReach;
}

// Takes the side's next link (passing over unrecognised slots and repeats
// of the last chord taken); false when the side ends: out of slots, beyond
// the time reach (after its nearest link), or at its limit of links.
bool TakeNextLink(ContextSide& side, std::span<const int32_t> order, int32_t centreIndex, size_t limit)
{
  const std::vector<ChordSlot>& table = ChordTable();
  const ChordSlot& centre = table[static_cast<size_t>(centreIndex)];
  if (side.taken.size() >= limit) return false;
  while (side.next >= 0 && static_cast<size_t>(side.next) < order.size()) {
    const int32_t index = order[static_cast<size_t>(side.next)];
    side.next += side.step;
    const ChordSlot& slot = table[static_cast<size_t>(index)];
    // The nearest link is exempt from the time limit, so a chord followed by a long rest still
    // gets a neighbour.
    if (!side.taken.empty() && TooFar(slot, centre, side.step)) return false;
    const ChordSlot& last = side.taken.empty() ? centre : table[static_cast<size_t>(side.taken.back())];
    if (!Recognised(slot) || SameChord(slot, last)) continue;
    side.taken.push_back(index);
    return side.taken.size() < limit;
  }
  return false;
}

// --- Key fit -------------------------------------------------------------------

// A chord fits when its kind has any of the bits, or, negated, none of them.
struct KeyFit {
  uint8_t anyOf;
  bool negated;

  // With no bits the first test is false for whatever kind, so negated alone decides: {0, false}
  // never fits and {0, true} always does.
  bool Fits(uint8_t kind) const { return ((kind & anyOf) != 0) != negated; }
};

constexpr KeyFit kNever{0, false};
constexpr KeyFit kAlways{0, true};
constexpr KeyFit kMajorChord{kChordMajorTriadBit, false};
constexpr KeyFit kMinorChord{kChordMinorTriadBit, false};
constexpr KeyFit kDiminishedChord{kChordDiminishedBit, false};
constexpr KeyFit kNotMajorChord{kChordMajorTriadBit, true};

// By the interval of the chord's root above the tonic.
constexpr KeyFit kMajorKeyFits[12] = {kMajorChord, kNever, kMinorChord, kNever, kMinorChord, kMajorChord,
                                      kNever,      kMajorChord, kNever, kMinorChord, kNever, kDiminishedChord};
constexpr KeyFit kMinorKeyFits[12] = {kAlways,
                                      kNever,
                                      {kChordMinorTriadBit | kChordDiminishedBit, false},
                                      {kChordMajorTriadBit | kChordAugmentedBit, false},
                                      kNever,
                                      {kChordMajorTriadBit | kChordMinorTriadBit, false},
                                      kNever,
                                      {kChordMajorTriadBit | kChordMinorTriadBit, false},
                                      kNotMajorChord,
                                      kDiminishedChord,
                                      kNotMajorChord,
                                      kDiminishedChord};

const ChordContextLink* CentreLink(const ChordSlot& slot)
{
  return slot.centre < kChordContextLinkCount ? &slot.context[slot.centre] : nullptr;
}

// --- Progressions --------------------------------------------------------------

using IntervalSequence = std::vector<uint8_t>;

// Semitones of the chord roots above the tonic, so {0, 5, 7} is I-IV-V. The first match wins,
// which is why a sequence stands before a shorter one that it begins with, as {0, 5, 7, 5} before
// {0, 5, 7}.
const std::vector<IntervalSequence> kAnyKeyProgressions = {{0, 5, 7, 5}, {0, 5, 0, 7}, {0, 5, 7}, {0, 7, 5}};
const std::vector<IntervalSequence> kMajorKeyProgressions = {
    {0, 5, 2, 7, 0}, {4, 9, 2, 7, 0}, {0, 9, 5, 7, 0}, {0, 9, 5, 7}, {0, 5, 9, 7},
    {0, 7, 9, 5},    {0, 9, 2, 7},    {0, 4, 5, 0},    {0, 2, 7},    {0, 11, 5}};
const std::vector<IntervalSequence> kMinorKeyProgressions = {{0, 8, 5, 10, 0}, {0, 10, 8, 7}};
const IntervalSequence kFifthToTonic = {7, 0};

bool FindFirstProgression(const ChordSlot& slot, int32_t& start, int32_t& end)
{
  for (const auto* list : {&kAnyKeyProgressions, slot.keyMode != 0 ? &kMajorKeyProgressions : &kMinorKeyProgressions}) {
    for (const IntervalSequence& sequence : *list) {
      if (FindIntervalSequence(slot.context, slot.centre, start, end, sequence)) return true;
    }
  }
  return false;
}

bool SeventhWithoutMajorSeventh(uint8_t kind)
{
  return (kind & kChordSeventhBit) != 0 && (kind & kChordMajorSeventhBit) == 0;
}

uint8_t StretchFlags(const ChordSlot& slot, int32_t start, int32_t end)
{
  uint8_t flags = 0;
  int32_t first = 0;
  int32_t last = 0;
  // Searched around the centre on its own, not within start to end, so the fifth or the tonic
  // after it may lie outside the matched stretch.
  if (FindIntervalSequence(slot.context, slot.centre, first, last, kFifthToTonic)) {
    const int32_t fifth = slot.context[first].slot;
    if (SeventhWithoutMajorSeventh(KindOfSlot(fifth)) && (RoleFlagsOfSlot(fifth) & kChordOutsideKey) == 0) {
      flags |= kProgressionDominantSeventh;
    }
  }
  int32_t sevenths = 0;
  for (int32_t i = start; i < end; ++i) {
    const ChordSlot* linked = SlotAt(slot.context[i].slot);
    if (linked == nullptr) continue;
    if ((linked->kind & kChordSeventhBit) != 0) ++sevenths;
    const ChordSlot* following = i + 1 < end ? SlotAt(slot.context[i + 1].slot) : nullptr;
    // Two neighbouring diminished chords count as a pair when their pitch classes differ; the same
    // notes under another root do not.
    if (following != nullptr && (linked->kind & kChordDiminishedBit) != 0 &&
        (following->kind & kChordDiminishedBit) != 0 && linked->pitchClasses != following->pitchClasses) {
      flags |= kProgressionDiminishedPair;
    }
  }
  if (sevenths >= 2) flags |= kProgressionSevenths;
  return flags;
}

}  // namespace

std::vector<int32_t> ChordSlotsByStart()
{
  const std::vector<ChordSlot>& table = ChordTable();
  std::vector<int32_t> order(table.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&table](int32_t a, int32_t b) {
    return SortKey(table[static_cast<size_t>(a)].start) < SortKey(table[static_cast<size_t>(b)].start);
  });
  return order;
}

std::vector<uint32_t> NotesByDuration()
{
  const std::vector<AnalysisNote> notes = ReadAnalysisNotes();
  std::vector<uint32_t> order(notes.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(),
            [&notes](uint32_t a, uint32_t b) { return SortKey(notes[a].Duration()) > SortKey(notes[b].Duration()); });
  return order;
}

// One builder serves both passes, so they share the marks: the windows of the whole list come
// first, and the second pass gets the notes they left. Earlier seeds choose first, which with
// NotesByDuration means the longest notes.
void BuildChordSlots(std::span<const uint32_t> noteOrder)
{
  SlotBuilder builder;
  for (const uint32_t seed : noteOrder) builder.BuildWindowSlots(seed);
  for (const uint32_t seed : noteOrder) builder.BuildWholeNoteSlot(seed);
}

void FillChordsFromNeighbours(std::span<const int32_t> slotOrder)
{
  std::vector<ChordSlot>& table = ChordTable();
  for (size_t p = 0; p < slotOrder.size(); ++p) {
    ChordSlot& slot = table[static_cast<size_t>(slotOrder[p])];
    if (Recognised(slot)) continue;
    const ChordSlot* following = p + 1 < slotOrder.size() ? &table[static_cast<size_t>(slotOrder[p + 1])] : nullptr;
    const ChordSlot* preceding = p > 0 ? &table[static_cast<size_t>(slotOrder[p - 1])] : nullptr;
    const bool besideChord =
        (following != nullptr && Recognised(*following)) || (preceding != nullptr && Recognised(*preceding));
    if (!besideChord || std::popcount(slot.pitchClasses) <= 3) continue;
    const ClashMasks clashes = ClassifyClashes(slot.pitchClasses);
    if (!MayTakeNeighbourChord(clashes)) continue;
    // The following chord is preferred. A slot filled here counts as recognised when the next
    // position looks back at it, so a chord can spread forwards through several slots.
    for (const ChordSlot* neighbour : {following, preceding}) {
      if (!FitsNeighbour(clashes, neighbour)) continue;
      // The root is not copied; AnalyzeChordsAndLines calls ChordSlotRoots again after this step
      // to set it.
      slot.kind = neighbour->kind;
      slot.rotation = neighbour->rotation;
      slot.pitchClasses = neighbour->pitchClasses;
      break;
    }
  }
}

void BuildChordContext(std::span<const int32_t> slotOrder, int32_t position)
{
  const int32_t centreIndex = slotOrder[static_cast<size_t>(position)];
  ContextSide right{1, position + 1, {}, true};
  ContextSide left{-1, position - 1, {}, true};
  // Until one side ends, each may fill its half; after that the links are
  // shifted towards the ended side and the other may use the freed places.
  const ContextSide* firstEnded = nullptr;
  while (right.open || left.open) {
    for (ContextSide* side : {&right, &left}) {
      if (!side->open) continue;
      const ContextSide& other = side == &right ? left : right;
      // While both sides are open each stops at kCentrePlace links. Once one has ended, the other
      // may fill what remains of the row beside the centre.
      const size_t limit =
          other.open ? static_cast<size_t>(kCentrePlace) : static_cast<size_t>(kLastPlace) - other.taken.size();
      side->open = TakeNextLink(*side, slotOrder, centreIndex, limit);
      if (!side->open && other.open) firstEnded = side;
    }
  }
  // The side that ended first is pushed against its end of the row. If the left ends with 1 link,
  // the centre moves to place 1 and the right may use the places up to kLastPlace; if the right
  // ends first, its last link sits at kLastPlace and the centre just before its links.
  const int32_t centre = firstEnded == &left ? static_cast<int32_t>(left.taken.size())
                                             : kLastPlace - static_cast<int32_t>(right.taken.size());
  ChordSlot& slot = ChordTable()[static_cast<size_t>(centreIndex)];
  std::fill(std::begin(slot.context), std::end(slot.context), ChordContextLink{});
  slot.context[centre] = LinkTo(centreIndex);
  for (size_t i = 0; i < left.taken.size(); ++i) slot.context[centre - 1 - static_cast<int32_t>(i)] = LinkTo(left.taken[i]);
  for (size_t i = 0; i < right.taken.size(); ++i) slot.context[centre + 1 + static_cast<int32_t>(i)] = LinkTo(right.taken[i]);
  slot.centre = static_cast<uint8_t>(centre);
}

uint8_t KeyAroundChordSlot(int32_t slot, uint8_t& keyMode)
{
  const ChordSlot& chord = ChordTable()[static_cast<size_t>(slot)];
  bool major = true;
  const uint8_t tonic = KeyAtTime(major, std::max(0.0f, chord.start - kContextReach), chord.end + kContextReach);
  keyMode = major ? 1 : 0;
  return tonic;
}

KeyMisfits CountKeyMisfits(ChordContext links, int32_t centre, uint8_t tonic)
{
  KeyMisfits misfits;
  for (int32_t i = 0; i < kChordContextLinkCount; ++i) {
    ChordContextLink& link = links[static_cast<size_t>(i)];
    if (link.root < 0) continue;
    // Root 0 in a key with tonic 7 gives -7, which wraps to 5. FindIntervalSequence and
    // SetChordRoleFlags read the interval stored here.
    link.interval = static_cast<uint8_t>(Mod12(int64_t{link.root} - tonic));
    const uint8_t kind = KindOfSlot(link.slot);
    if (!kMajorKeyFits[link.interval].Fits(kind)) {
      ++misfits.major;
      misfits.centreMajor = misfits.centreMajor || i == centre;
    }
    if (!kMinorKeyFits[link.interval].Fits(kind)) {
      ++misfits.minor;
      misfits.centreMinor = misfits.centreMinor || i == centre;
    }
  }
  return misfits;
}

void SetChordRoleFlags(int32_t slot)
{
  ChordSlot& chord = ChordTable()[static_cast<size_t>(slot)];
  if (chord.keyMode == 0) chord.roleFlags |= kChordInMinorKey;
  const bool minorMajorSeventh =
      (chord.kind & kChordMinorTriadBit) != 0 && (chord.kind & kChordMajorSeventhBit) != 0;
  if ((chord.kind & (kChordDiminishedBit | kChordAugmentedBit)) != 0 || minorMajorSeventh) {
    chord.roleFlags |= kChordAlteredKind;
  }
  const ChordContextLink* centre = CentreLink(chord);
  // With tonic 0, a seventh chord on 7 stays unflagged and one on 2 is flagged, as is one whose
  // interval was not computed.
  if ((chord.kind & kChordSeventhBit) != 0 && (centre == nullptr || centre->interval != 7)) {
    chord.roleFlags |= kChordSeventhOffDominant;
  }
}

// Tries the places from which the sequence still covers the centre: with the centre at 4 and three
// intervals, starts 2, 3 and 4. Chords outside the key break a match. The end is one past the last
// place, and both outputs stay untouched when nothing matches, which MatchProgressions relies on.
bool FindIntervalSequence(ConstChordContext links, int32_t centre, int32_t& start, int32_t& end,
                          std::span<const uint8_t> intervals)
{
  const int32_t n = static_cast<int32_t>(intervals.size());
  for (int32_t i = std::max(0, centre - n + 1); i <= centre; ++i) {
    bool matches = true;
    for (int32_t k = 0; k < n && matches; ++k) {
      const int32_t place = i + k;
      if (place >= kChordContextLinkCount) {
        matches = false;
        break;
      }
      const ChordContextLink& link = links[static_cast<size_t>(place)];
      matches = link.root >= 0 && link.interval == intervals[static_cast<size_t>(k)] &&
                (RoleFlagsOfSlot(link.slot) & kChordOutsideKey) == 0;
    }
    if (matches) {
      start = i;
      end = i + n;
      return true;
    }
  }
  return false;
}

void MatchProgressions(int32_t slot)
{
  ChordSlot& chord = ChordTable()[static_cast<size_t>(slot)];
  int32_t start = 0;
  int32_t end = 0;
  if (FindFirstProgression(chord, start, end)) {
    // StretchFlags has to run before the links outside the stretch are emptied below, since it may
    // look at the chord just before or after it.
    chord.progressionFlags |= kProgressionMatched | StretchFlags(chord, start, end);
  }
  // Without a match start and end are both 0, so the whole context is emptied.
  for (int32_t i = 0; i < kChordContextLinkCount; ++i) {
    if (i < start || i >= end) chord.context[i] = ChordContextLink{};
  }
}

void AnalyzeChordSlots(std::span<const int32_t> slotOrder)
{
  std::vector<ChordSlot>& table = ChordTable();
  for (size_t p = 0; p < slotOrder.size(); ++p) {
    const int32_t index = slotOrder[p];
    ChordSlot& slot = table[static_cast<size_t>(index)];
    if (!Recognised(slot)) continue;
    BuildChordContext(slotOrder, static_cast<int32_t>(p));
    const uint8_t tonic = KeyAroundChordSlot(index, slot.keyMode);
    const KeyMisfits misfits = CountKeyMisfits(slot.context, slot.centre, tonic);
    if (slot.keyMode != 0 ? misfits.centreMajor : misfits.centreMinor) slot.roleFlags |= kChordOutsideKey;
    SetChordRoleFlags(index);
  }
  // A second pass, because matching reads the kChordOutsideKey flag of the linked slots, and that
  // is known for later chords only when the first pass is through.
  for (const int32_t index : slotOrder) {
    const ChordSlot& slot = table[static_cast<size_t>(index)];
    const ChordContextLink* centre = CentreLink(slot);
    if (Recognised(slot) && centre != nullptr && centre->interval != 255) MatchProgressions(index);
  }
}

// Looks for the root that the others surround: one with chords both 5 and 7 away beats one with
// just either. For roots 0, 5, 7, 0 the choice is 0, since 5 and 7 each lack a chord on one of the
// two distances. Diminished and augmented chords are left out, and -1 means no choice.
int32_t ChooseContextRoot(ConstChordContext links)
{
  std::vector<int32_t> roots;  // the counted roots in link order
  for (const ChordContextLink& link : links) {
    if (link.root < 0 || (KindOfSlot(link.slot) & (kChordDiminishedBit | kChordAugmentedBit)) != 0) continue;
    roots.push_back(link.root);
  }
  int32_t choice = -1;
  bool fourthAndFifth = false;  // the choice has chords both 5 and 7 semitones away
  int32_t choiceSupport = 0;
  int32_t choiceSeconds = 0;
  int32_t recordedSupport = 0;
  std::vector<int32_t> seen;
  for (const int32_t t : roots) {
    // Each distinct root once: a second look at the same root would find
    // its own support equal and clear the choice.
    if (std::find(seen.begin(), seen.end(), t) != seen.end()) continue;
    seen.push_back(t);
    std::array<int32_t, 12> tally{};
    int32_t support = 0;
    for (const int32_t r : roots) {
      if (r == t) {
        ++support;
      } else {
        ++tally[static_cast<size_t>(std::min(std::abs(r - t), 11))];
      }
    }
    const int32_t seconds = tally[2] + tally[10];
    if (tally[5] != 0 && tally[7] != 0) {
      // Among such roots the more frequent wins, then the one with fewer roots 2 or 10 away; on a
      // full tie the earlier stays.
      if (!fourthAndFifth || support > choiceSupport || (support == choiceSupport && seconds < choiceSeconds)) {
        choice = t;
        choiceSupport = support;
        choiceSeconds = seconds;
      }
      fourthAndFifth = true;
    } else if (!fourthAndFifth && (tally[5] != 0 || tally[7] != 0)) {
      if (choice == -1 || support > recordedSupport) {
        choice = t;
        recordedSupport = support;
      } else if (support == recordedSupport) {
        // Equal support leaves the matter open: roots 0, 5 give -1, while 0, 0, 5 give 0 with a
        // support of 2 against 1.
        choice = -1;
      }
    }
  }
  return choice;
}

void AnalyzeChordsAndLines()
{
  MutexHold imageHold(&NoteImageLock);
  // Slots are appended to the table and their flags are added bit by bit, so a run has to start
  // from empty tables.
  ClearChordTables();
  BuildChordSlots(NotesByDuration());
  RecognizeChords();
  ChordSlotRoots();
  FillChordsFromNeighbours(ChordSlotsByStart());
  ChordSlotRoots();  // the slots that took a neighbour's chord get its root
  AnalyzeChordSlots(ChordSlotsByStart());
  BuildHarmonyGroups();
  ClassifyAllHarmonyGroups();
  ReconcileGroupsWithChords();
}
