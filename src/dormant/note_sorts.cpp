/*
 * Sorts part of the current track's notes while the others keep their places. SortNotesByStart and
 * SortNotesByStep each supply a test for taking part and a comparison; SortAmongOwnSlots turns
 * them into a permutation of the whole list, and ApplyTranscriptionOrder moves the records and
 * whatever refers to them by index. What can run out of memory here is done before the records
 * move.
 */
#include "dormant/note_sorts.h"

#include <algorithm>
#include <new>

#include "document/note_accessors.h"
#include "document/note_table.h"
#include "document/track_store.h"
#include "dormant/chord_set.h"
#include "dormant/transcription_notes.h"

namespace dormant {

namespace {

// The stable order of the taking part notes by key, each within the slots
// the taking part notes hold.
template <typename TakesPart, typename Less>
bool SortAmongOwnSlots(EndSteps* endSteps, TakesPart takesPart, Less less)
{
  NoteArray* notes = TranscriptionNotes();
  if (notes == nullptr) return false;
  const uint32_t count = static_cast<uint32_t>(std::max(notes->count, 0));
  std::vector<uint32_t> order;
  try {
    std::vector<uint32_t> slots;
    for (uint32_t i = 0; i < count; ++i) {
      if (takesPart(notes->notes[i])) slots.push_back(i);
    }
    std::vector<uint32_t> sorted = slots;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](uint32_t a, uint32_t b) { return less(notes->notes[a], notes->notes[b]); });
    if (sorted == slots) return true;
    order.resize(count);
    for (uint32_t i = 0; i < count; ++i) order[i] = i;
    // Slots of notes left out keep their own index. If notes 0 and 2 take part and 2 starts first,
    // slots are 0, 2, sorted is 2, 0 and the order becomes 2, 1, 0.
    for (size_t i = 0; i < slots.size(); ++i) order[slots[i]] = sorted[i];
  } catch (const std::bad_alloc&) {
    return false;
  }
  return ApplyTranscriptionOrder(order, endSteps);
}

}  // namespace

bool ApplyTranscriptionOrder(const std::vector<uint32_t>& order, EndSteps* endSteps)
{
  NoteArray* notes = TranscriptionNotes();
  if (notes == nullptr) return false;
  const uint32_t count = static_cast<uint32_t>(order.size());
  std::vector<uint32_t> newIndex;
  EndSteps movedSteps;
  try {
    newIndex.assign(count, 0);
    // The inverse of order, from old index to new: an order of 2, 0, 1 gives 1, 2, 0.
    for (uint32_t i = 0; i < count; ++i) newIndex[order[i]] = i;
    if (endSteps != nullptr) {
      movedSteps.assign(count, kNoEndStep);
      for (uint32_t i = 0; i < count && order[i] < endSteps->size(); ++i) movedSteps[i] = (*endSteps)[order[i]];
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!ApplyNoteOrder(trackStore().current, order.data(), count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    NoteRecord& note = notes->notes[i];
    const int32_t head = ChordHead(note);
    // Chord heads are note indices and would name the wrong notes after the move. Negative heads
    // and heads beyond the list are left as they are.
    if (head >= 0 && static_cast<uint32_t>(head) < count) SetChordHead(note, static_cast<int32_t>(newIndex[head]));
  }
  if (endSteps != nullptr) endSteps->swap(movedSteps);
  return true;
}

bool SortNotesByStart(EndSteps* endSteps)
{
  return SortAmongOwnSlots(
      endSteps, [](NoteRecord& note) { return IsNoteInstrumentEnabled(note, -1); },
      [](const NoteRecord& a, const NoteRecord& b) { return TimeLess(a.firstStart, b.firstStart); });
}

bool SortNotesByStep(EndSteps* endSteps)
{
  return SortAmongOwnSlots(
      endSteps, [](NoteRecord& note) { return note.stepPosition != -1 && IsNoteInstrumentEnabled(note, -1); },
      [](const NoteRecord& a, const NoteRecord& b) { return a.stepPosition < b.stepPosition; });
}

}  // namespace dormant
