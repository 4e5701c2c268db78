#include "theory/melodic_lines.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "notes/timbre_tools.h"
#include "theory/chord_tables.h"
#include "theory/pitch_classes.h"

namespace {

constexpr float kShortestLineNote = 0.1f;  // seconds
constexpr float kLinkReach = 1.0f;         // from a note's end to its successor's start
constexpr int32_t kLinkSemitones = 9;
constexpr uint32_t kBetterJoinLookBack = 256;
constexpr float kNearStart = 0.1f;
constexpr float kClearlyLaterEnd = 0.1f;
constexpr float kLongGap = 0.4f;
constexpr int32_t kMinimumStrongLine = 8;  // members

// The rounded distance of two notes in semitones.
int64_t Semitones(const AnalysisNote& a, const AnalysisNote& b) { return std::llabs(int64_t{a.rounded} - b.rounded); }

float PitchDistance(const AnalysisNote& a, const AnalysisNote& b) { return std::fabs(a.pitch - b.pitch); }

// How far a note may start before the end of the note it follows: a
// quarter of either note's length, at most 0.05 s, or 0.15 s between notes
// of 0.2 s or more.
float JoinTolerance(const AnalysisNote& a, const AnalysisNote& b)
{
  if (a.Duration() >= 0.2f && b.Duration() >= 0.2f) return 0.15f;
  return std::min({0.05f, a.Duration() / 4.0f, b.Duration() / 4.0f});
}

// A step between two pitches rounded to the nearest semitone, halves away
// from zero. Pitches from a file may be anything: the step is kept within
// a range no line can exceed, and NaN reads 0.
int32_t RoundedStep(float from, float to)
{
  const double step = std::round(static_cast<double>(to) - static_cast<double>(from));
  if (std::isnan(step)) return 0;
  return static_cast<int32_t>(std::clamp(step, -1000.0, 1000.0));
}

std::vector<AnalysisNote> MembersOf(const HarmonyGroup& group)
{
  std::vector<AnalysisNote> members;
  for (const uint32_t note : group.Notes()) members.push_back(ReadAnalysisNote(note));
  return members;
}

std::vector<int32_t> StepsOf(const std::vector<AnalysisNote>& members)
{
  std::vector<int32_t> steps;
  for (size_t i = 1; i < members.size(); ++i) steps.push_back(RoundedStep(members[i - 1].pitch, members[i].pitch));
  return steps;
}

// A group's span: its first member's start to its members' latest end.
void UpdateGroupSpan(HarmonyGroup& group)
{
  const std::vector<AnalysisNote> members = MembersOf(group);
  if (members.empty()) return;
  group.start = members.front().start;
  group.end = members.front().end;
  for (const AnalysisNote& member : members) group.end = std::max(group.end, member.end);
}

int32_t LongGapsOf(const HarmonyGroup& group)
{
  const std::vector<AnalysisNote> members = MembersOf(group);
  int32_t gaps = 0;
  for (size_t i = 1; i < members.size(); ++i) gaps += members[i].start - members[i - 1].end > kLongGap ? 1 : 0;
  return gaps;
}

class LineBuilder {
 public:
  LineBuilder() : notes_(ReadAnalysisNotes())
  {
    links_.predecessor.assign(notes_.size(), -1);
    links_.successor.assign(notes_.size(), -1);
    links_.marks = FreshAnalysisMarks(notes_);
  }

  void Build()
  {
    for (uint32_t j = 0; j < notes_.size(); ++j) LinkSuccessor(j);
    MarkSteps(1, 2, 0, kMarkSteps12);
    MarkSteps(3, 4, kMarkSteps12, kMarkSteps34);
    MarkSteps(5, 9, kMarkSteps12 | kMarkSteps34, kMarkSteps59);
    for (uint32_t i = 0; i < notes_.size(); ++i) {
      if ((links_.marks[i] & kLineMarks) != 0) CollectGroup(i);
    }
  }

 private:
  bool LineNote(uint32_t i) const
  {
    const AnalysisNote& note = notes_[i];
    return note.takesPart && !note.percussion && note.count != 0 && note.Duration() >= kShortestLineNote;
  }

  bool SameInstrument(uint32_t a, uint32_t b) const
  {
    return InstrumentsEqual(static_cast<int32_t>(a), static_cast<int32_t>(b));
  }

  // The best following note of j becomes its successor.
  void LinkSuccessor(uint32_t j)
  {
    if (!LineNote(j)) return;
    const AnalysisNote& from = notes_[j];
    int32_t winner = -1;
    for (uint32_t l = j + 1; l < notes_.size(); ++l) {
      const AnalysisNote& candidate = notes_[l];
      if (candidate.start >= from.end + kLinkReach) break;
      if (!LineNote(l) || !SameInstrument(l, j)) continue;
      if (candidate.start < from.end - JoinTolerance(from, candidate)) continue;
      if (Semitones(from, candidate) > kLinkSemitones || links_.predecessor[l] != -1) continue;
      if (JoinsBetterFromEarlier(j, l)) continue;
      if (winner < 0) {
        winner = static_cast<int32_t>(l);
      } else {
        const AnalysisNote& best = notes_[static_cast<size_t>(winner)];
        if (std::fabs(candidate.start - best.start) <= kNearStart &&
            PitchDistance(candidate, from) < PitchDistance(best, from)) {
          winner = static_cast<int32_t>(l);
        }
      }
    }
    if (winner < 0) return;
    links_.successor[j] = winner;
    links_.predecessor[static_cast<size_t>(winner)] = static_cast<int32_t>(j);
  }

  // Whether an earlier note without a successor, ending later than j,
  // would join the candidate l better than j does.
  bool JoinsBetterFromEarlier(uint32_t j, uint32_t l) const
  {
    const AnalysisNote& from = notes_[j];
    const AnalysisNote& candidate = notes_[l];
    for (uint32_t c = l > kBetterJoinLookBack ? l - kBetterJoinLookBack : 0; c < l; ++c) {
      if (c == j || !LineNote(c) || !SameInstrument(c, j) || links_.successor[c] != -1) continue;
      const AnalysisNote& other = notes_[c];
      if (std::fabs(candidate.start - other.end) > JoinTolerance(other, candidate)) continue;
      if (Semitones(other, candidate) > kLinkSemitones || other.end <= from.end) continue;
      if (other.end >= from.end + kClearlyLaterEnd || PitchDistance(other, candidate) < PitchDistance(from, candidate)) {
        return true;
      }
    }
    return false;
  }

  void MarkSteps(int32_t min, int32_t max, uint8_t requiredMark, uint8_t mark)
  {
    for (uint32_t i = 0; i < notes_.size(); ++i) {
      if (notes_[i].count == 0 || links_.marks[i] != 0) continue;  // percussion notes carry their mark
      if (LinkStepTest(links_, notes_, i, min, max, requiredMark)) links_.marks[i] |= mark;
    }
  }

  bool BothMarked(uint32_t a, uint32_t b, uint8_t mark) const
  {
    return (links_.marks[a] & mark) != 0 && (links_.marks[b] & mark) != 0;
  }

  // Follows the successors of a marked note while they are marked, up to
  // the line's first stop.
  void CollectGroup(uint32_t first)
  {
    HarmonyGroup group;
    group.notes[group.noteCount++] = first;
    uint32_t current = first;
    int32_t repeats = 0;  // how often the current pitch repeated in a row
    while (group.noteCount < kHarmonyGroupNoteCapacity) {
      const int32_t next = links_.successor[current];
      if (next < 0 || (links_.marks[static_cast<size_t>(next)] & kLineMarks) == 0) break;
      const uint32_t following = static_cast<uint32_t>(next);
      const bool repeated = notes_[following].rounded == notes_[current].rounded;
      const bool leap = Semitones(notes_[current], notes_[following]) > kLinkSemitones;
      if ((leap && (BothMarked(current, following, kMarkSteps12) || BothMarked(current, following, kMarkSteps34))) ||
          (repeated && repeats == 2) || BothMarked(current, following, kMarkSteps59)) {
        break;
      }
      repeats = repeated ? repeats + 1 : 0;
      group.notes[group.noteCount++] = following;
      current = following;
    }
    UpdateGroupSpan(group);
    for (const uint32_t member : group.Notes()) links_.marks[member] &= static_cast<uint8_t>(~kLineMarks);
    if (ValidateHarmonyGroup(group)) HarmonyGroupTable().push_back(group);
  }

  std::vector<AnalysisNote> notes_;
  MelodicLinks links_;
};

// A turning point of a line: where the stretch before it starts, where it
// turns (the first falling step, or the run's last step) and the step that
// ends the turn.
struct LineTurn {
  int32_t start = 0;
  int32_t pivot = 0;
  int32_t end = 0;
};

bool TwoZeros(const std::vector<int32_t>& steps, size_t k, size_t from)
{
  return k > from && steps[k] == 0 && steps[k - 1] == 0;
}

// At least 3 steps that do not fall from b, then at least 4 falling ones.
bool FindFallingTurn(const std::vector<int32_t>& steps, int32_t members, LineTurn& turn)
{
  const size_t count = steps.size();
  for (int32_t b = 0; b < members - 6; ++b) {
    const size_t from = static_cast<size_t>(b);
    size_t firstFall = from;
    bool broken = false;
    for (; firstFall < count && steps[firstFall] >= 0; ++firstFall) {
      if (TwoZeros(steps, firstFall, from)) {
        broken = true;
        break;
      }
    }
    if (broken || firstFall == count || firstFall < from + 3) continue;
    size_t fallEnd = firstFall + 1;
    while (fallEnd < count && steps[fallEnd] <= 0 && !TwoZeros(steps, fallEnd, firstFall)) ++fallEnd;
    if (fallEnd - firstFall < 4) continue;
    turn = {b, static_cast<int32_t>(firstFall), static_cast<int32_t>(fallEnd)};
    return true;
  }
  return false;
}

// More than 4 steps from b that do not fall.
bool FindRisingRun(const std::vector<int32_t>& steps, int32_t members, LineTurn& turn)
{
  for (int32_t b = 0; b < members - 4; ++b) {
    const size_t from = static_cast<size_t>(b);
    size_t runEnd = from;
    while (runEnd < steps.size() && steps[runEnd] >= 0 && !TwoZeros(steps, runEnd, from)) ++runEnd;
    if (runEnd - from <= 4) continue;
    turn = {b, static_cast<int32_t>(runEnd) - 1, static_cast<int32_t>(runEnd)};
    return true;
  }
  return false;
}

// The flags of the line's range and speed, and its kind by its steps.
void ClassifyShape(HarmonyGroup& group)
{
  const std::vector<AnalysisNote> members = MembersOf(group);
  if (members.empty()) return;
  const auto [lowest, highest] = std::minmax_element(
      members.begin(), members.end(), [](const AnalysisNote& a, const AnalysisNote& b) { return a.rounded < b.rounded; });
  const int64_t range = int64_t{highest->rounded} - lowest->rounded;
  const float span = group.end - group.start;
  // At least 110 notes a minute, written without dividing by the span.
  if (range >= 13 && static_cast<float>(members.size()) * 60.0f >= 110.0f * span) group.flags |= kLineFast;
  if (range <= 2) group.flags |= kLineNarrow;

  const std::vector<int32_t> steps = StepsOf(members);
  const int64_t s = static_cast<int64_t>(steps.size());
  auto countSteps = [&steps](auto test) { return std::count_if(steps.begin(), steps.end(), test); };
  const int64_t semitones = countSteps([](int32_t step) { return std::abs(step) == 1; });
  const int64_t leaps = countSteps([](int32_t step) { return std::abs(step) > 2; });
  const int64_t small = countSteps([](int32_t step) { return std::abs(step) <= 2; });
  if (semitones > 3 * s / 4) {
    group.kind = kLineSemitones;
  } else if (leaps > 8 * s / 10) {
    group.kind = kLineLeaps;
  } else if (small > 8 * s / 10) {
    group.kind = kLineSteps;
  }
}

bool NarrowOrSteps(const HarmonyGroup& group) { return group.flags == kLineNarrow || group.kind == kLineSteps; }

bool IsWeakLine(const HarmonyGroup& group)
{
  return NarrowOrSteps(group) || LongGapsOf(group) > 1 || group.noteCount < kMinimumStrongLine;
}

// Whether a note of the slot belongs to another line that holds its notes
// more firmly: not narrow alone, at most one long gap, not mostly steps.
bool HeldByFirmerLine(const ChordSlot& slot, int32_t group)
{
  const std::vector<HarmonyGroup>& table = HarmonyGroupTable();
  for (const uint32_t note : slot.Notes()) {
    int32_t other = 0;
    if (!FindHarmonyGroupOfNote(note, other) || other == group) continue;
    const HarmonyGroup& line = table[static_cast<size_t>(other)];
    if (line.flags != kLineNarrow && LongGapsOf(line) <= 1 && line.kind != kLineSteps) return true;
  }
  return false;
}

// The line is cut after the member, which it drops; both parts are
// classified again without cutting.
void GiveWay(int32_t group, int32_t member)
{
  SplitHarmonyGroup(group, member + 1);
  ClassifyHarmonyGroup(group + 1, false);
  HarmonyGroup& line = HarmonyGroupTable()[static_cast<size_t>(group)];
  line.noteCount = member;
  UpdateGroupSpan(line);
  ClassifyHarmonyGroup(group, false);
}

// Walks the line's members against their chords, until the line gives way
// (the walk then goes on with the cut-off remainder, the next group).
void ReconcileLine(int32_t group)
{
  std::vector<ChordSlot>& chords = ChordTable();
  for (int32_t m = 0; m < HarmonyGroupTable()[static_cast<size_t>(group)].noteCount; ++m) {
    const HarmonyGroup& line = HarmonyGroupTable()[static_cast<size_t>(group)];
    ChordSlotIndices slots;
    const int32_t count = FindChordSlotsOfNote(line.notes[m], slots);
    // Every chord goes through the line checks: the test that would spare
    // short chords without neighbours counts the chord itself among its
    // neighbours, so it never spares one.
    for (int32_t k = 0; k < count; ++k) {
      const ChordSlot& slot = chords[slots[static_cast<size_t>(k)]];
      if (slot.kind == kChordNone) continue;
      if (NarrowOrSteps(line) && HeldByFirmerLine(slot, group)) continue;
      if (IsWeakLine(line)) {
        GiveWay(group, m);
        return;
      }
      for (int32_t i = 0; i < count; ++i) chords[slots[static_cast<size_t>(i)]].kind = kChordNone;
      break;
    }
  }
}

}  // namespace

bool LinkStepTest(const MelodicLinks& links, const std::vector<AnalysisNote>& notes, uint32_t note, int32_t min,
                  int32_t max, uint8_t requiredMark)
{
  for (const std::vector<int32_t>* direction : {&links.predecessor, &links.successor}) {
    int32_t neighbour = (*direction)[note];
    for (int32_t looks = 0; looks < 2 && neighbour >= 0 && notes[static_cast<size_t>(neighbour)].rounded == notes[note].rounded;
         ++looks) {
      neighbour = (*direction)[static_cast<size_t>(neighbour)];
    }
    if (neighbour < 0) continue;
    const int64_t distance = Semitones(notes[note], notes[static_cast<size_t>(neighbour)]);
    const bool marked = requiredMark == 0 || (links.marks[static_cast<size_t>(neighbour)] & requiredMark) != 0;
    if (distance >= min && distance <= max && marked) return true;
  }
  return false;
}

void BuildHarmonyGroups() { LineBuilder().Build(); }

bool ValidateHarmonyGroup(const HarmonyGroup& group)
{
  const std::vector<AnalysisNote> members = MembersOf(group);
  if (members.size() < 5) return false;
  const int32_t first = members.front().rounded;
  const auto differing =
      std::count_if(members.begin(), members.end(), [first](const AnalysisNote& m) { return m.rounded != first; });
  uint16_t classes = 0;
  for (const AnalysisNote& member : members) classes |= static_cast<uint16_t>(1u << PitchClassOf(member.pitch));
  return differing >= 4 && std::popcount(classes) >= 3;
}

int32_t ClassifyHarmonyGroup(int32_t group, bool split)
{
  std::vector<HarmonyGroup>& table = HarmonyGroupTable();
  HarmonyGroup* line = &table[static_cast<size_t>(group)];
  if (!ValidateHarmonyGroup(*line)) {
    line->kind = kRejectedHarmonyGroup;
    return 0;
  }
  line->kind = kLineUnclassified;
  line->flags = 0;
  line->pivot = -1;
  if (split) {
    const std::vector<int32_t> steps = StepsOf(MembersOf(*line));
    LineTurn turn;
    const bool falling = FindFallingTurn(steps, line->noteCount, turn);
    if (falling || FindRisingRun(steps, line->noteCount, turn)) {
      if (turn.start > 0) {
        SplitHarmonyGroup(group, turn.start);
        return 1;
      }
      SplitHarmonyGroup(group, turn.end);
      line = &table[static_cast<size_t>(group)];
      line->pivot = turn.pivot;
      line->flags |= falling ? kLineFallingTurn : kLineRisingRun;
    }
  }
  ClassifyShape(*line);
  return 0;
}

void SplitHarmonyGroup(int32_t group, int32_t at)
{
  std::vector<HarmonyGroup>& table = HarmonyGroupTable();
  HarmonyGroup& line = table[static_cast<size_t>(group)];
  const int32_t count = static_cast<int32_t>(line.Notes().size());
  at = std::clamp(at, 0, count);
  HarmonyGroup rest = line;
  rest.noteCount = count - at;
  std::copy(line.notes + at, line.notes + count, rest.notes);
  line.noteCount = at;
  UpdateGroupSpan(line);
  UpdateGroupSpan(rest);
  table.insert(table.begin() + group + 1, rest);
}

void ClassifyAllHarmonyGroups()
{
  for (size_t g = 0; g < HarmonyGroupTable().size();) {
    if (ClassifyHarmonyGroup(static_cast<int32_t>(g), true) == 0) ++g;
  }
}

void ReconcileGroupsWithChords()
{
  for (size_t g = 0; g < HarmonyGroupTable().size(); ++g) {
    if (HarmonyGroupTable()[g].kind != kRejectedHarmonyGroup) ReconcileLine(static_cast<int32_t>(g));
  }
}
