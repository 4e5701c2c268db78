// Select All and Delete on tracks of 10,000 and 100,000 notes: the editor's
// deletion command over every note of the track, and how long it took.
// Every note has a small harmonic record, so that freeing counts too.
#include <chrono>
#include <cstdio>

#include "bench_track.h"
#include "document/note_list.h"
#include "document/note_selection.h"
#include "document/track_store.h"
#include "editing/track_commands.h"

int main()
{
  for (const int32_t notes : {10000, 100000}) {
    if (!bench::MakeTrackOfSmallNotes(notes, 0.05f, 0.08f)) return 1;
    SelectAllNotes(false, false);
    const auto start = std::chrono::steady_clock::now();
    DeleteSelectedNotes(nullptr);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("Select All and Delete of %d notes: %.1f ms (%d left)\n", notes, ms, TrackAt(0)->noteArrays[0].count);
    ClearSelection(true);
    WVRemoveAllTracks(0, 0);
  }
  return 0;
}
