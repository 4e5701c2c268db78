#pragma once
// Writes one bar of the current track from the notes themselves: every
// start and end of a note inside the bar is walked into a window of its
// staff and voice (the whole bar, or a one-beat tuplet window for notes
// marked as tuplet notes), turned into grid steps and paired into notes,
// gaps become rests, and notes that run past the bar's end are carried on.
// Lives for the building of one bar (ScoreModel::RebuildBar).
//
// Only staves 0 and 1 have slots: notes of higher staves are ignored.
// Concurrency: the callers hold the DocumentLock.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "document/time_signature_value.h"
#include "theory/notation_cursor.h"
#include "theory/notation_element_set.h"
#include "theory/score_model.h"

class VoiceLayout {
 public:
  static constexpr uint32_t kSlots = 8;  // staff x 4 + voice

  // The last event of a staff and voice: its note and whether it was the
  // note's start.
  struct LastEvent {
    uint32_t note = 0;
    bool isStart = false;
  };
  using LastEvents = std::map<std::pair<uint8_t, uint8_t>, LastEvent>;

  VoiceLayout(const BarReference& reference, const TimeSignatureValue& signature, uint32_t stepsPerWhole);

  // One start or end of note n.
  void Enter(uint32_t note, bool isStart);
  // Closes every voice of lastEvents at the bar's end.
  void FinishVoices(const LastEvents& lastEvents);
  // Hands the finished items to the bar, in order.
  void MoveItemsTo(ScoreBar& bar);

  double Start() const { return start_; }
  double End() const { return end_; }
  uint32_t BarIndex() const { return reference_.index; }
  uint32_t StepsPerWhole() const { return stepsPerWhole_; }
  uint32_t StepsPerBar() const { return stepsPerBar_; }
  double StepDuration() const { return stepDuration_; }
  bool HasItems() const { return !items_.empty(); }
  NotationSpan CurrentWindowPosition(uint32_t slot) const { return slots_[slot].current.Position(); }
  NotationCursor CurrentWindow(uint32_t slot) const { return slots_[slot].current; }

 private:
  struct Slot {
    NotationCursor previous;
    NotationCursor current;
    VoiceSlot voice;
  };

  NotationCursor TupletWindowFor(uint32_t note) const;
  void HandleTransition(Slot& slot, uint32_t note, bool isStart, float time);
  // A note over span of the bar that continues at both ends.
  void AppendContinuedNote(uint32_t note, NotationSpan start, NotationSpan end, float time);
  uint32_t ToSteps(double seconds) const;

  TimeSignatureValue signature_;
  BarReference reference_;
  double start_ = 0.0;
  double end_ = 0.0;
  uint32_t stepsPerWhole_ = 0;
  uint32_t stepsPerBar_ = 0;
  double stepDuration_ = 0.0;
  std::vector<Slot> slots_;
  NotationList items_;
};
