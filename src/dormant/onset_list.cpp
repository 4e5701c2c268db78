/*
 * Keeps one shared list of the current track's note indices sorted by start time, which has to be
 * refilled when notes move or change their starts.
 */
#include "dormant/onset_list.h"

#include <algorithm>

#include "document/track_store.h"
#include "dormant/chord_set.h"

namespace dormant {

namespace {

std::vector<uint32_t>& List()
{
  static std::vector<uint32_t> list;
  return list;
}

int32_t CurrentNoteCount()
{
  const TrackRecord* track = TrackAt(-1);
  return track != nullptr && track->noteArrays[0].notes ? track->noteArrays[0].count : 0;
}

}  // namespace

const std::vector<uint32_t>& OnsetList() { return List(); }

void FillOnsetList()
{
  std::vector<uint32_t>& list = List();
  list.clear();
  const int32_t count = CurrentNoteCount();
  for (int32_t i = 0; i < count; ++i) list.push_back(static_cast<uint32_t>(i));
  const NoteRecord* notes = count > 0 ? TrackAt(-1)->noteArrays[0].notes.get() : nullptr;
  // The indices go in ascending, so the stable sort leaves notes with equal starts in index order.
  std::stable_sort(list.begin(), list.end(),
                   [notes](uint32_t a, uint32_t b) { return TimeLess(notes[a].firstStart, notes[b].firstStart); });
}

// Swapping with an empty vector gives the memory back, where clear would keep the capacity.
void ReleaseOnsetList() { std::vector<uint32_t>().swap(List()); }

void DropStaleOnsets()
{
  const uint32_t count = static_cast<uint32_t>(CurrentNoteCount());
  std::erase_if(List(), [count](uint32_t note) { return note >= count; });
}

double OnsetTime(uint32_t note) { return TrackAt(-1)->noteArrays[0].notes[note].firstStart; }

}  // namespace dormant
