// Deletes the time range that holds the first half of a 100,000-note track
// (quiet, as the recording does) and prints how long it took. Every note in
// the range is deleted one by one and every later note moves, so the run
// shows what closing a long gap costs.
#include <chrono>
#include <cstdio>

#include "document/track_store.h"
#include "editing/time_range_edits.h"

namespace {

constexpr int32_t kNotes = 100000;
constexpr float kSpacing = 0.1f;

}  // namespace

int main()
{
  if (WVAddTrack(0, 1, 0, 1, 0, 0) != 0) return 1;
  trackStore().current = 0;
  TrackRecord& track = *TrackAt(0);
  track.secondsPerFrame = 0.01;
  track.frameCount = static_cast<int32_t>(kNotes * kSpacing / 0.01f) + 1;
  for (int32_t i = 0; i < kNotes; ++i) {
    if (!WVAddNote(0, 0)) return 1;
    NoteRecord& note = track.noteArrays[0].notes[i];
    note.start = note.firstStart = kSpacing * static_cast<float>(i);
    note.end = note.firstEnd = note.start + kSpacing / 2.0f;
  }

  const auto start = std::chrono::steady_clock::now();
  const bool done = DeleteNotesInRange(true, 0.0f, kNotes * kSpacing / 2.0f);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

  std::printf("half of %d notes deleted (%s): %.1f ms (%d left)\n", kNotes, done ? "done" : "refused", ms,
              track.noteArrays[0].count);
  WVRemoveAllTracks(0, 0);
  return 0;
}
