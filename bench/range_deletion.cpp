// Deleting the first half of tracks of 10,000 and 100,000 notes as a time
// span: the view's span delete (the notes of the span go and the gap
// closes), and the quiet time-range delete of the recording. Prints how
// long each took.
#include <chrono>
#include <cstdio>
#include <functional>

#include "bench_track.h"
#include "document/note_list.h"
#include "document/track_store.h"
#include "editing/note_list_edits.h"
#include "editing/time_range_edits.h"

namespace {

constexpr float kSpacing = 0.1f;

void Measure(const char* what, int32_t notes, const std::function<bool(float)>& deleteHalf)
{
  if (!bench::MakeTrackOfSmallNotes(notes, kSpacing, kSpacing / 2.0f)) return;
  const float half = static_cast<float>(notes) * kSpacing / 2.0f;
  const auto start = std::chrono::steady_clock::now();
  const bool done = deleteHalf(half);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s, half of %d notes (%s): %.1f ms (%d left)\n", what, notes, done ? "done" : "refused", ms,
              TrackAt(0)->noteArrays[0].count);
  WVRemoveAllTracks(0, 0);
}

}  // namespace

int main()
{
  for (const int32_t notes : {10000, 100000}) {
    Measure("span delete", notes, [](float half) {
      NoteList& selection = NoteSelection();
      selection.start = 0.0f;
      selection.end = half;
      return DeleteNoteListRange(static_cast<int32_t>(selection.key), false);
    });
    Measure("time-range delete", notes, [](float half) { return DeleteNotesInRange(true, 0.0f, half); });
  }
  return 0;
}
