#pragma once
// The score of the current Rip: one ScoreBar per bar of the current track's
// bar table, each holding the notation elements that fall into that bar,
// sorted by staff and voice through their notes. It is rebuilt from the
// notation segments the notes keep whenever the notes or the bar grid
// change (note building, the end of wave reading, a bar-line drag) and
// deleted by the document reset.
//
// Thread contract: the score has no lock of its own. Every caller holds the
// DocumentLock: the main thread for bar edits, the wave-data task at the end
// of reading.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "theory/notation_element_set.h"
#include "theory/notation_refs.h"

class INotation;
class INote;
struct MetricNode;
class TimeSignatureValue;
class VoiceLayout;

// One bar of the current track's bar table.
struct BarReference {
  double start = 0.0;  // seconds: bar line i
  double end = 0.0;    // seconds: the end of bar i
  uint32_t previousIndex = 0;
  uint32_t index = 0;
  uint32_t indexAgain = 0;

  static BarReference For(uint32_t bar);
  double Duration() const { return end - start; }
};

class ScoreBar {
 public:
  // The bar from the segments its notes store (the live road).
  explicit ScoreBar(const BarReference& reference);
  // The bar from references already collected for it, in their order.
  ScoreBar(const BarReference& reference, const std::vector<NotationSegmentRef>& references);
  // A bar without elements.
  static std::unique_ptr<ScoreBar> Empty(const BarReference& reference);
  // The bar written from the notes themselves through the voice layout.
  static std::unique_ptr<ScoreBar> FromNotes(VoiceLayout& layout, uint32_t barIndex);

  ScoreBar(const ScoreBar&) = delete;
  ScoreBar& operator=(const ScoreBar&) = delete;

  // The bar owns the element from then on.
  void AddElement(std::unique_ptr<INotation> element);
  // A whole-bar rest stored with note.
  void AddWholeBarRest(uint32_t note);

  bool VoiceHasElements(uint8_t staff, uint8_t voice) const;
  bool VoiceIsEmpty(uint8_t staff, uint8_t voice) const { return !VoiceHasElements(staff, voice); }
  bool VoiceHasNotes(uint8_t staff, uint8_t voice) const;
  bool HasNotesInVoice(uint8_t staff, uint8_t voice) const { return VoiceHasNotes(staff, voice); }
  bool HasNotes() const;
  INotation* FirstElementOfVoice(uint8_t staff, uint8_t voice) const;
  INotation* LastElementOfVoice(uint8_t staff, uint8_t voice) const;
  INote* FirstNoteOfVoice(uint8_t staff, uint8_t voice) const;
  INote* LastNoteOfVoice(uint8_t staff, uint8_t voice) const;
  // The voice's first element is a note that continues one of an earlier
  // bar.
  bool VoiceStartsWithContinuation(uint8_t staff, uint8_t voice) const;
  // The voice's last element is a note that goes on into a later bar.
  bool VoiceEndsWithContinuation(uint8_t staff, uint8_t voice) const;
  // The voice's last note is complete (asked only when it holds one).
  bool LastNoteIsComplete(uint8_t staff, uint8_t voice) const;
  void RemoveFirstElementOfVoice(uint8_t staff, uint8_t voice);
  // This bar's last note of the voice takes a whole bar for every bar in
  // between and the later bar's first note of the voice; it is then
  // complete.
  void ContinueVoiceInto(const ScoreBar& later, uint8_t staff, uint8_t voice);
  // Writes every element back into its note; false once one refuses.
  bool WriteSegments(uint64_t limit);
  // The smallest (smallest true) or largest note index of the elements,
  // and whether that element is a note; 0xFFFFFFFF for an empty bar.
  uint32_t NoteIndexBound(bool smallest, bool* isNote = nullptr) const;
  std::string Describe() const;

  uint32_t Index() const { return index_; }
  double Start() const { return start_; }
  double End() const { return end_; }
  uint32_t StepsPerWhole() const { return stepsPerWhole_; }
  uint32_t StepsPerBar() const { return stepsPerBar_; }
  bool SegmentsWritten() const { return segmentsWritten_ != 0; }
  bool IsEmpty() const { return elements_.empty(); }
  const NotationList& Elements() const { return elements_; }

 private:
  ScoreBar(uint32_t index, double start, double end);
  bool InVoice(const INotation& element, uint8_t staff, uint8_t voice) const;

  NotationList elements_;
  uint32_t stepsPerWhole_ = 0;
  uint32_t stepsPerBar_ = 0;
  uint32_t segmentsWritten_ = 1;
  uint32_t index_ = 0;
  double start_ = 0.0;
  double end_ = 0.0;
};

class ScoreModel {
 public:
  // Replaces every bar by one built from the stored segments per bar of the
  // current track (none without a current track); the bar count.
  int32_t RebuildFromBars();
  void Clear();
  // Stores bar at index after the voice carry-over rules: an empty voice
  // gets a whole-bar rest, a voice that starts with a continued note joins
  // the earlier piece. Bars up to index are added empty where missing.
  void PlaceBar(std::unique_ptr<ScoreBar> bar, uint32_t index);
  // Rebuilds one bar from the notes through the voice layout; 0. Builds
  // nothing for a signature the layout does not support or a bar of no
  // length (a 0 numerator or denominator reads as 4).
  int32_t RebuildBar(uint32_t index, const TimeSignatureValue& signature, MetricNode& tree);
  uint32_t BarCount() const { return static_cast<uint32_t>(bars_.size()); }
  ScoreBar& Bar(uint32_t index) const { return *bars_[index]; }
  // The nearest bar before index whose voice holds elements; -1 when none.
  int32_t FindPreviousBarWithVoice(uint32_t index, uint8_t staff, uint8_t voice) const;
  void TruncateBars(uint32_t first);
  double FirstBarStart() const;
  std::string Describe() const;

  // Writes bars firstBar (or the smallest listed index) to lastBar back
  // into the notes, after rebuilding the bars up to where every voice ends
  // with a note; the bars whose write failed are listed on return.
  void WriteBarRange(std::vector<uint32_t>& bars, uint32_t firstBar, int32_t lastBar, bool wholeRange);
  // The first (smallest) or last note the bar's elements belong to.
  uint32_t FindBarBoundaryNote(uint32_t bar, bool smallest) const;

 private:
  struct Placement;
  void PlaceBar(std::unique_ptr<ScoreBar> bar, uint32_t index, const Placement* placement);
  void Store(std::unique_ptr<ScoreBar> bar, uint32_t index);

  std::vector<std::unique_ptr<ScoreBar>> bars_;
};

// The single score, created empty on first use.
ScoreModel& GetScoreModel();
// Deletes the bar-grid checker, the score layout and the score.
void DestroyScoreModel();

// Drops the notation of notes first to last (note indices) in bars
// firstBar to lastBar, and with wholeRange also after lastBar; whole-bar
// rests reaching into the range are cut. A count of -1 stays -1.
void ClearNotationInBars(uint32_t firstNote, uint32_t lastNote, uint32_t firstBar, uint32_t lastBar, bool wholeRange);
