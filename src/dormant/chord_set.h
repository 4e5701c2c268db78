#pragma once
// The transcription's data model: voice and staff codes, chord sets (notes
// of one track notated together as one chord in one voice), the settings of
// a run, the note orderings and the owned collection of chord sets.
//
// Threads: none of its own; the caller holds the DocumentLock for a whole
// run, since chord sets rewrite note records in place.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <set>
#include <utility>
#include <vector>

struct NoteRecord;

namespace dormant {

// Voice codes of a note while the transcription runs: 0-3 the upper
// staff's voices, 4-7 the lower staff's (mapped to staff 1 at the end).
inline constexpr uint8_t kFirstLowerVoice = 4;
inline constexpr uint8_t kLastLowerVoice = 7;
inline constexpr uint8_t kVoiceExcluded = 253;    // not transcribed
inline constexpr uint8_t kVoiceUnvoiced = 254;    // no voice was found for it
inline constexpr uint8_t kVoiceUnassigned = 255;  // not yet assigned

// Staff codes while voices are assigned.
inline constexpr uint8_t kStaffAny = 0;
inline constexpr uint8_t kStaffUpperOnly = 254;  // voices 0-3 only
inline constexpr uint8_t kStaffLowerOnly = 253;  // voices 4-7 only

inline bool IsLowerVoice(uint8_t voice) { return voice >= kFirstLowerVoice && voice <= kLastLowerVoice; }

struct TranscriptionSettings {
  int32_t profile = 0;     // 47: the wide profile
  int32_t staffMode = 1;   // 1 automatic, 2 two staves, 3 one staff
  int32_t chordMode = 0;   // 2 splits chords into pairs from the top
  int32_t passMode = 0;    // 2 multi-pass; else single pass (1: leftovers to voice 0; 0: span check)
  uint32_t skipPatternChecks = 0;

  // The largest pitch span of one staff's voices, in semitones.
  int32_t SpanLimit() const { return profile == 47 ? 16 : 12; }
  // The note number that splits the registers of the two staves.
  int32_t RegisterSplit() const { return profile == 47 ? 60 : 53; }
};

class ChordSet {
 public:
  static std::unique_ptr<ChordSet> Create(uint32_t track);

  // Adds a note, linking the chord: the lowest note index is the head, to
  // which every other member points with a second segment count of -1.
  void AddNote(uint32_t note);
  // Every note's voice (and with resetStaff its staff code 0).
  void SetVoice(uint8_t voice, bool resetStaff);
  void SetStaff(uint8_t staff);
  // Every note's notation end, and the set's end.
  void SetEnd(float time);
  // Staff 0, voice 254 and both segment counts 0 on every note.
  void MarkUnvoiced();
  // The notes with the highest and the lowest rounded pitch (highest, lowest).
  std::pair<uint32_t, uint32_t> OuterPitches() const;
  // "(3,5,9)".
  void Print(std::ostream& stream) const;

  uint32_t Track() const { return track_; }
  float Start() const { return start_; }  // the latest notation start of its notes
  float End() const { return end_; }      // the earliest notation end of its notes
  uint8_t Pitch() const { return pitch_; }
  size_t Size() const { return notes_.size(); }
  bool Empty() const { return notes_.empty(); }
  const std::vector<uint32_t>& Notes() const { return notes_; }  // ascending
  uint32_t FirstNote() const { return notes_.front(); }
  uint8_t Voice() const;     // of the first note
  uint8_t Staff() const;     // of the first note
  int32_t BarIndex() const;  // of the first note's first notation segment

 private:
  explicit ChordSet(uint32_t track) : track_(track) {}
  NoteRecord& NoteAt(uint32_t note) const;
  void Recompute();

  uint32_t track_ = 0;
  float start_ = 0.0f;
  float end_ = 0.0f;
  uint8_t pitch_ = 0;
  std::vector<uint32_t> notes_;
};

// Time orderings that stay strict for times that are not numbers (they sort
// last), so that a Rip file's NaN cannot break an ordered set.
bool TimeLess(float a, float b);

// A time to search an ordered note set for: a note compares below it when
// its time is clearly (beyond the 0.0001 s tolerance) before it.
struct TimeProbe {
  float time = 0.0f;
};

// Note index orderings of the current Rip's first note list, by notation
// start or notation end, ties by index. The list is the one current when
// the ordering is made.
class NoteTimeOrder {
 public:
  using is_transparent = void;
  explicit NoteTimeOrder(bool byEnd);
  bool operator()(uint32_t a, uint32_t b) const;
  // For lower_bound: the note's time is clearly before the probe's.
  bool operator()(uint32_t note, TimeProbe probe) const;

 private:
  float TimeOf(uint32_t note) const;

  const NoteRecord* notes_;
  bool byEnd_;
};

struct StartLess : NoteTimeOrder {
  StartLess() : NoteTimeOrder(false) {}
};
struct EndLess : NoteTimeOrder {
  EndLess() : NoteTimeOrder(true) {}
};
using StartOrder = std::set<uint32_t, StartLess>;
using EndOrder = std::set<uint32_t, EndLess>;

// By start; equal starts by the note lists from the front (a prefix first).
struct ChordSetOrder {
  bool operator()(const ChordSet* a, const ChordSet* b) const;
};
// By end, latest first; equal ends by the note lists from the back, the
// greater index first (a list that runs out first comes first).
struct ChordSetEndOrder {
  bool operator()(const ChordSet* a, const ChordSet* b) const;
};
using ChordSetEndSet = std::set<ChordSet*, ChordSetEndOrder>;

// The chord sets of a run, owned, in ChordSetOrder.
class ChordSetCollection {
 public:
  using Set = std::set<ChordSet*, ChordSetOrder>;
  using iterator = Set::iterator;

  ChordSetCollection() = default;
  ChordSetCollection(const ChordSetCollection&) = delete;
  ChordSetCollection& operator=(const ChordSetCollection&) = delete;
  ~ChordSetCollection();

  // Inserts the chord set; an equal one already present stays and is
  // answered, and the new one is freed.
  std::pair<iterator, bool> Insert(std::unique_ptr<ChordSet> chordSet);
  // Deletes the chord set at the position; answers the next position.
  iterator Erase(iterator position);
  // Erases the chord set equal to this one, when present.
  bool Remove(const ChordSet& chordSet);

  iterator begin() const { return set_.begin(); }
  iterator end() const { return set_.end(); }
  size_t size() const { return set_.size(); }
  bool empty() const { return set_.empty(); }
  const Set& Items() const { return set_; }

 private:
  Set set_;
};

}  // namespace dormant
