#pragma once
// Where a voice (or a tuplet window of it) collects open note starts until
// their ends arrive, turning each start and end pair into an INote, and the
// voice slot that holds one such set for a bar.
//
// Ownership: a set owns the open starts it holds and the finished elements
// it made until MoveElementsTo hands them on. A copy deep-copies the open
// starts and shares the finished elements without owning them: it never
// deletes them and never hands them on, so it is only read while the set
// that made them keeps them.
//
// Concurrency: the score code uses these under the DocumentLock; they read
// the current track's notes.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "theory/notation_span.h"

class INotation;
class NotationCursor;
class NotationEndpoint;

// An owned, ordered list of notation elements.
using NotationList = std::vector<std::unique_ptr<INotation>>;

class NotationElementSet {
 public:
  explicit NotationElementSet(uint32_t steps = 0);
  NotationElementSet(const NotationElementSet& other);
  NotationElementSet& operator=(const NotationElementSet& other);
  NotationElementSet(NotationElementSet&& other) noexcept;
  NotationElementSet& operator=(NotationElementSet&& other) noexcept;
  ~NotationElementSet();

  // A start is kept open under its note (replacing and deleting an earlier
  // open start of that note). An end closes its note's open start into an
  // INote. An end without an open start makes its own start when cursor lies
  // in a tuplet (the piece began in the tuplet window); otherwise it is
  // dropped.
  void AddEndpoint(const NotationEndpoint& endpoint, const NotationCursor& cursor);
  // Ends every open start at position, in ascending note index, each into
  // an INote; no start stays open.
  void CloseOpenNotes(NotationSpan position);
  // Appends a finished element (the cursor's rests).
  void AddFinished(std::unique_ptr<INotation> element);
  // Hands every finished element this set owns on to list, in order, and
  // forgets all finished elements (shared ones stay with their owner).
  void MoveElementsTo(NotationList& list);

  // No finished elements.
  bool IsEmpty() const { return finished_.empty(); }
  bool HasNoOpenNotes() const { return open_.empty(); }
  size_t FinishedCount() const { return finished_.size(); }
  const INotation& Finished(size_t index) const { return *finished_[index].element; }
  const std::map<uint32_t, std::unique_ptr<NotationEndpoint>>& OpenStarts() const { return open_; }
  uint32_t Steps() const { return steps_; }

 private:
  struct FinishedElement {
    INotation* element = nullptr;
    bool owned = false;
  };
  void DeleteOwnedFinished();

  std::vector<FinishedElement> finished_;
  std::map<uint32_t, std::unique_ptr<NotationEndpoint>> open_;
  uint32_t steps_ = 0;
};

// One voice's holder of a bar in the voice layout.
class VoiceSlot {
 public:
  VoiceSlot(uint32_t barIndex, uint32_t steps) : barIndex_(barIndex), steps_(steps), elements_(steps) {}

  // For an end (nothing for a start): ends the note at the bar's last step,
  // as a piece that goes on into the next bar.
  void CloseAtBarEnd(bool isStart, uint32_t note, float time);

  uint32_t BarIndex() const { return barIndex_; }
  uint32_t Steps() const { return steps_; }
  NotationElementSet& Elements() { return elements_; }
  const NotationElementSet& Elements() const { return elements_; }

 private:
  uint32_t barIndex_ = 0;
  uint32_t steps_ = 0;
  NotationElementSet elements_;
};
