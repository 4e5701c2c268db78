/*
 * Fits the notes of the current Rip to its key, either by rewriting the doubling bits in a note's
 * analysis or by dragging its pitch to a scale degree. Both paths take the key from CurrentKey and
 * work on the first note array of the current track. The harmony path decodes a level, steps it
 * and encodes it again, note by note. The scale path needs two passes, because choosing between a
 * note's two moves depends on the pending moves of later notes.
 */
#include "theory/harmony_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "document/harmonic_record.h"
#include "document/interaction_hooks.h"
#include "document/note_accessors.h"
#include "document/note_list.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "editing/interaction_hooks.h"
#include "theory/key_detection.h"
#include "theory/pitch_classes.h"

namespace {

constexpr int32_t kLowestLevel = -2;
constexpr int32_t kHighestLevel = 3;
// Degrees of the key (bit d) whose minor third above is not in the key:
// they take the major third.
constexpr uint16_t kMajorThirdDegreesMajor = 0x54A;
// Both masks are tested with the degree of the minor third, three semitones above the note. For
// the tonic of a major key that is 3, set in 0x54A, so the third becomes major; for degree 2 it is
// 5, which is clear, so it stays minor.
constexpr uint16_t kMajorThirdDegreesMinor = 0x452;

struct Scale {
  int32_t count;
  int32_t degrees[8];
};

// Ascending degrees of scale types 0..19 (types 0 and 11 in absolute pitch
// classes).
constexpr Scale kScales[] = {
    {5, {1, 3, 6, 8, 10}},             {7, {0, 2, 4, 5, 7, 9, 11}}, {7, {0, 2, 3, 5, 7, 8, 11}},
    {5, {0, 3, 6, 7, 10}},             {5, {0, 3, 4, 7, 9}},        {7, {0, 1, 4, 5, 7, 8, 11}},
    {7, {0, 2, 3, 6, 7, 8, 10}},       {7, {0, 1, 4, 5, 7, 8, 10}}, {6, {0, 2, 4, 6, 8, 10}},
    {6, {1, 3, 5, 7, 9, 11}},          {8, {0, 2, 3, 5, 6, 8, 9, 11}}, {7, {0, 2, 4, 5, 7, 9, 11}},
    {7, {0, 1, 4, 5, 7, 8, 11}},       {5, {0, 2, 4, 7, 9}},        {8, {0, 1, 3, 4, 6, 7, 9, 10}},
    {6, {2, 3, 5, 7, 9, 10}},          {6, {1, 3, 5, 7, 8, 10}},    {6, {2, 4, 6, 7, 9, 11}},
    {6, {2, 4, 5, 7, 9, 10}},          {6, {1, 3, 5, 6, 8, 10}},
};
constexpr int32_t kScaleCount = static_cast<int32_t>(sizeof(kScales) / sizeof(kScales[0]));

// Types 1 and 2 move only the notes whose degree is in the key's own set.
constexpr uint16_t kMajorKeyDegrees = 0xAB5;  // 0, 2, 4, 5, 7, 9, 11
constexpr uint16_t kMinorKeyDegrees = 0xFAD;  // 0, 2, 3, 5, 7, 8, 9, 10, 11

// Detuning in semitones by the note's degree before the move.
constexpr float kDetuneType12[12] = {0.0f,  -0.098f, 0.0f, 0.0f, -0.137f, -0.02f,
                                     0.0f,  0.02f,   0.137f, 0.0f, 0.0f,  -0.117f};
// Detuning also reaches notes already on the scale: degree 1 of type 5 has no move, yet is dragged
// down by 0.5.
constexpr float kDetuneType5[12] = {0.0f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, -0.5f};

// Moves that clash with a sounding note: a semitone, a tone or a tritone
// apart.
bool Clashes(int32_t distance)
{
  // Distances are not folded into one octave, so 13 semitones is no clash although 1 is.
  const int32_t d = std::abs(distance);
  return d == 1 || d == 2 || d == 6;
}

// Earlier notes may still be sounding when a note starts, so the search begins this many indices
// before it; held notes further back are not counted.
constexpr int32_t kClashLookBack = 256;

// Type 11 has the same degrees as type 1 but counts them from C, so the key does not shift it.
bool AbsoluteScale(int32_t type) { return type == 0 || type == 11; }

// The tonic and mode of the current Rip's first 120 seconds.
uint8_t CurrentKey(bool& major) { return KeyAtTime(major, 0.0f, static_cast<float>(RipDurationSeconds(-1))); }

// Needs a note with analysis, which BuildHarmonyFlags checks first. A step past either end of the
// ladder stays at that end, and the kind of third is worked out afresh whenever the result is
// level 1.
void StepNote(NoteRecord& note, int32_t step, int32_t tonic, bool major)
{
  HarmonicRecord& record = *NoteAnalysis(note);
  const int32_t level = std::clamp(DoublingLevel(record.flags) + step, kLowestLevel, kHighestLevel);
  bool majorThird = false;
  if (level == 1) {
    const int32_t degree = Mod12(NoteNumberByte(note.pitch) + 3 - tonic);  // of the minor third above
    const uint16_t degrees = major ? kMajorThirdDegreesMajor : kMajorThirdDegreesMinor;
    majorThird = degree <= 10 && (degrees & (1u << degree)) != 0;
  }
  record.flags = static_cast<uint16_t>((record.flags & ~kHarmonyBits) | DoublingCode(level, majorThird));
}

// One note of a scale change: its two candidate moves and whether the
// change takes it at all.
struct ScaleMove {
  int32_t degree = 0;  // before the move
  int32_t first = 0;
  int32_t second = 0;
  bool visited = false;
};

// The time the note overlaps notes a semitone, a tone or a tritone away
// from where each of its two moves would take it. Notes not yet moved count
// where their first move would take them.
void MeasureClashes(NoteArray& notes, int32_t i, const std::vector<ScaleMove>& moves, int32_t pitch, float& clashFirst,
                    float& clashSecond)
{
  const NoteRecord& note = notes.notes[i];
  const ScaleMove& move = moves[static_cast<size_t>(i)];
  clashFirst = 0.0f;
  clashSecond = 0.0f;
  for (int32_t j = std::max(0, i - kClashLookBack); j < notes.count; ++j) {
    if (j == i) continue;
    NoteRecord& other = notes.notes[j];
    // Ending the search here relies on the notes being in order of start time.
    if (other.firstStart >= note.firstEnd) break;
    if (other.firstEnd <= note.firstStart || !IsNoteInstrumentEnabled(other, -1)) continue;
    const float overlap = std::min(note.firstEnd, other.firstEnd) - std::max(note.firstStart, other.firstStart);
    if (!(overlap > 0.0f)) continue;
    const ScaleMove& pending = moves[static_cast<size_t>(j)];
    const int32_t otherPitch = NoteNumberByte(other.pitch) + (j > i && pending.visited ? pending.first : 0);
    // With pitch 61 and moves +1 and -1, a neighbour at 60 is 2 from the first target and 0 from
    // the second, so only clashFirst grows. Overlaps of several neighbours add up and can exceed
    // the note's own length.
    if (Clashes(pitch + move.first - otherPitch)) clashFirst += overlap;
    if (Clashes(pitch + move.second - otherPitch)) clashSecond += overlap;
  }
}

float DetuningOf(int32_t type, int32_t degree)
{
  if (type == 12) return kDetuneType12[degree];
  if (type == 5) return kDetuneType5[degree];
  return 0.0f;
}

bool TakesPart(NoteRecord& note) { return IsNoteInstrumentEnabled(note, -1) && !IsPercussionNote(note); }

}  // namespace

// Bits 8 and 9 pick the case and bit 0 splits it: 0x100 and 0x200 both read as level 1, but 0x101
// as -1 and 0x201 as -2.
int32_t DoublingLevel(uint16_t flags)
{
  const int32_t high = (flags >> 8) & 3;
  const bool low = (flags & 1) != 0;
  switch (high) {
    case 0: return low ? 3 : 0;
    case 1: return low ? -1 : 1;
    case 2: return low ? -2 : 1;
    default: return low ? 0 : 2;
  }
}

// DoublingLevel turns each of these codes back into its level; majorThird matters at level 1
// alone.
uint16_t DoublingCode(int32_t level, bool majorThird)
{
  switch (level) {
    case -2: return 0x201;
    case -1: return 0x101;
    case 1: return majorThird ? 0x100 : 0x200;
    case 2: return 0x300;
    case 3: return 0x001;
    default: return 0;
  }
}

void CreateHarmony(int32_t step)
{
  const bool allNotes = NoteSelection().count == 0;
  editing::InteractionHooks& frame = editing::interactionHooks();
  if (!frame.BeginNoteOperation("MGS_creatingharmony", allNotes, true, true)) return;
  BuildHarmonyFlags(allNotes, step);
  frame.EndNoteOperation(allNotes);
}

void BuildHarmonyFlags(bool allNotes, int32_t step)
{
  bool major = true;
  const int32_t tonic = CurrentKey(major);
  TrackRecord* track = TrackAt(-1);
  if (track == nullptr) return;
  NoteArray& notes = track->noteArrays[0];
  const NoteList& selection = NoteSelection();
  const int32_t visits = allNotes ? notes.count : selection.count;
  for (int32_t k = 0; k < visits; ++k) {
    const uint32_t index = allNotes ? static_cast<uint32_t>(k) : selection.items[static_cast<size_t>(k)];
    // A selected index at or beyond the note count is skipped before it can read outside the
    // array.
    if (index >= static_cast<uint32_t>(notes.count)) continue;
    NoteRecord& note = notes.notes[index];
    if (!IsNoteInstrumentEnabled(note, -1) || NoteAnalysis(note) == nullptr) continue;
    StepNote(note, step, tonic, major);
  }
}

int32_t StandardRandomDraw() { return std::rand(); }

double NearestScaleDegrees(int32_t type, bool major, int32_t degree, int32_t& first, int32_t& second, double x,
                           RandomDraw draw)
{
  first = 0;
  second = 0;
  if (type == 1 || type == 2) {
    const uint16_t keyDegrees = major ? kMajorKeyDegrees : kMinorKeyDegrees;
    // For types 1 and 2 a negative degree also ends here, before a random one is drawn.
    if (degree < 0 || degree > 11 || (keyDegrees & (1u << degree)) == 0) return x;
  }
  if (degree < 0) {
    // A draw of 0 gives 0.5 and so degree 0; a draw of 2^30 gives 6.5 and so degree 6.
    x = static_cast<double>(draw()) * 12.0 / 2147483648.0 + 0.5;
    degree = static_cast<int32_t>(x);
  }
  if (type < 0 || type >= kScaleCount) return x;
  const Scale& scale = kScales[type];
  const int32_t* end = scale.degrees + scale.count;
  const int32_t* above = std::find_if(scale.degrees, end, [&](int32_t q) { return q >= degree; });
  if (above != end && *above == degree) return x;
  // The two moves are not sorted by size here: degree 11 on type 13, which ends at 9, gives -2 and
  // then +1.
  if (above == end) {
    first = scale.degrees[scale.count - 1] - degree;
    second = scale.degrees[0] + 12 - degree;
    return x;
  }
  first = *above - degree;
  // Below the first degree, the lower neighbour is the last degree an octave down: degree 0 on
  // type 0 gives +1 and 10 - 12 = -2.
  second = (above != scale.degrees ? above[-1] : scale.degrees[scale.count - 1] - 12) - degree;
  // The strict comparison keeps the upward move first on a tie. Degree 9 on type 2 lies between 8
  // and 11, so +2 and -1 are swapped.
  if (std::abs(second) < std::abs(first)) std::swap(first, second);
  return x;
}

void ChangeScale(int32_t type)
{
  editing::InteractionHooks& frame = editing::interactionHooks();
  if (!frame.BeginNoteOperation("MGS_changingscale", true, false, true)) return;
  bool major = true;
  const int32_t tonic = CurrentKey(major);
  TrackRecord* track = TrackAt(-1);
  if (track == nullptr) {
    // The operation has already begun, so it has to be ended on this path too.
    frame.EndNoteOperation(true);
    return;
  }
  NoteArray& notes = track->noteArrays[0];
  const auto degreeOf = [&](const NoteRecord& note) {
    const int32_t pitchClass = PitchClassOf(note.pitch);
    return AbsoluteScale(type) ? pitchClass : Mod12(pitchClass - tonic);
  };

  std::vector<ScaleMove> moves(static_cast<size_t>(notes.count));
  for (int32_t i = 0; i < notes.count; ++i) {
    ScaleMove& move = moves[static_cast<size_t>(i)];
    move.visited = TakesPart(notes.notes[i]);
    if (!move.visited) continue;
    move.degree = degreeOf(notes.notes[i]);
    NearestScaleDegrees(type, major, move.degree, move.first, move.second, 0.0);
  }

  document::InteractionHooks& interaction = document::interactionHooks();
  for (int32_t i = 0; i < notes.count; ++i) {
    const ScaleMove& move = moves[static_cast<size_t>(i)];
    if (!move.visited) continue;
    const NoteRecord& note = notes.notes[i];
    int32_t chosen = move.first;
    if (move.first != move.second) {
      float clashFirst = 0.0f;
      float clashSecond = 0.0f;
      MeasureClashes(notes, i, moves, NoteNumberByte(note.pitch), clashFirst, clashSecond);
      const double duration = static_cast<double>(note.firstEnd) - note.firstStart;
      // The share of the note that must clash before the second move is taken falls from 0.95 for
      // short notes to 0.67 for long ones. A note of 0.5 s needs 0.8 of its length, which is 0.4
      // s.
      const double limit = std::min(0.95, std::max(0.67, 1.3 - duration));
      if (clashFirst > clashSecond && clashFirst >= duration * limit) chosen = move.second;
    }
    const float semitones = static_cast<float>(chosen) + DetuningOf(type, move.degree);
    if (semitones != 0.0f) {
      interaction.DragNotePitch(-1, static_cast<uint32_t>(i), true, true, false, false, semitones, false, false, false,
                                -1, -1, false, false);
    }
    interaction.ProgressUpdate((100 * i + 100) / notes.count);
  }
  frame.EndNoteOperation(true);
}
