/*
 * Splits the ordered chord sets into windows, each extended as far as the ends of its members
 * reach into later bars.
 */
#include "dormant/chord_set_windows.h"

#include <algorithm>

#include "document/track_store.h"
#include "dormant/grid_lookups.h"
#include "dormant/transcription_notes.h"

namespace dormant {

std::vector<ChordSetWindow> ChordSetWindows(const ChordSetCollection& collection)
{
  std::vector<ChordSetWindow> windows;
  const TrackRecord* track = TranscriptionTrack();
  if (track == nullptr) return windows;
  const float halfFrame = HalfFrame(*track);
  int32_t reach = 0;
  for (ChordSet* chordSet : collection) {
    if (windows.empty() || chordSet->BarIndex() > reach) {
      windows.emplace_back();
      reach = chordSet->BarIndex();
    }
    windows.back().push_back(chordSet);
    // Half a frame is taken off so that an end barely past a bar line doesn't pull in the next
    // bar.
    reach = std::max(reach, FirstBarEndingAtOrAfter(*track, chordSet->End() - halfFrame));
  }
  return windows;
}

}  // namespace dormant
