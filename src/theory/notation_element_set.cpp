/*
 * Pairs the start and end endpoints of notes into finished notes and holds them until a list takes
 * them. A start waits under its note index until an end for the same note arrives or
 * CloseOpenNotes ends whatever is still waiting. Finished elements are raw pointers with an
 * ownership flag, so copying, moving and handing over must leave each with one owner.
 */
#include "theory/notation_element_set.h"

#include <utility>

#include "theory/notation_cursor.h"
#include "theory/notation_elements.h"
#include "theory/notation_refs.h"

NotationElementSet::NotationElementSet(uint32_t steps) : steps_(steps) {}

NotationElementSet::NotationElementSet(const NotationElementSet& other) : steps_(other.steps_)
{
  finished_.reserve(other.finished_.size());
  // The copy only borrows the finished elements, so these pointers last no longer than the owner
  // keeps them; open starts are duplicated.
  for (const FinishedElement& element : other.finished_) finished_.push_back({element.element, false});
  for (const auto& [note, start] : other.open_) open_.emplace(note, std::make_unique<NotationEndpoint>(*start));
}

NotationElementSet& NotationElementSet::operator=(const NotationElementSet& other)
{
  if (this != &other) *this = NotationElementSet(other);
  return *this;
}

NotationElementSet::NotationElementSet(NotationElementSet&& other) noexcept
    : finished_(std::move(other.finished_)), open_(std::move(other.open_)), steps_(other.steps_)
{
  other.finished_.clear();
}

NotationElementSet& NotationElementSet::operator=(NotationElementSet&& other) noexcept
{
  if (this != &other) {
    // Overwriting the vector would not delete the elements its raw pointers own.
    DeleteOwnedFinished();
    finished_ = std::move(other.finished_);
    other.finished_.clear();
    open_ = std::move(other.open_);
    steps_ = other.steps_;
  }
  return *this;
}

NotationElementSet::~NotationElementSet() { DeleteOwnedFinished(); }

void NotationElementSet::DeleteOwnedFinished()
{
  for (const FinishedElement& element : finished_) {
    if (element.owned) delete element.element;
  }
  finished_.clear();
}

void NotationElementSet::AddFinished(std::unique_ptr<INotation> element)
{
  finished_.push_back({element.release(), true});
}

void NotationElementSet::AddEndpoint(const NotationEndpoint& endpoint, const NotationCursor& cursor)
{
  const uint32_t note = endpoint.NoteIndex();
  if (endpoint.Kind() == kNotationStart) {
    // A second start for the same note replaces the first.
    open_[note] = std::make_unique<NotationEndpoint>(endpoint);
    return;
  }
  if (const auto open = open_.find(note); open != open_.end()) {
    // The note is built before the erase, which destroys the start it is built from.
    AddFinished(std::make_unique<INote>(*open->second, endpoint));
    open_.erase(open);
    return;
  }
  // Outside a tuplet an end without a start is dropped. Inside one the note gets a start at {0,
  // 0}, on a cursor copy because the caller's position may be that of a later piece.
  if (!cursor.IsTuplet()) return;
  NotationCursor startCursor(cursor);
  startCursor.SetTupletPosition(0);
  const NotationEndpoint start(kNotationStart, cursor.BarIndex(), note, {}, startCursor, 1, endpoint.Time());
  AddFinished(std::make_unique<INote>(start, endpoint));
}

void NotationElementSet::CloseOpenNotes(NotationSpan position)
{
  for (const auto& [note, start] : open_) {
    const NotationEndpoint end(kNotationEnd, start->BarIndex(), note, position, start->Cursor(), 1, start->Time());
    AddFinished(std::make_unique<INote>(*start, end));
  }
  open_.clear();
}

void NotationElementSet::MoveElementsTo(NotationList& list)
{
  for (const FinishedElement& element : finished_) {
    // Borrowed elements are skipped, since another set owns them.
    if (element.owned) list.emplace_back(element.element);
  }
  finished_.clear();
}

// --- Voice slot -------------------------------------------------------------------

void VoiceSlot::CloseAtBarEnd(bool isStart, uint32_t note, float time)
{
  if (isStart) return;
  const NotationCursor cursor = NotationCursor::ForBar(barIndex_);
  // The bar cursor is no tuplet, so an end whose note has no open start adds nothing.
  elements_.AddEndpoint(NotationEndpoint(kNotationEnd, barIndex_, note, {steps_, 0}, cursor, 1, time), cursor);
}
