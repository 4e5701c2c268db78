// Appends 100,000 notes to one note array one at a time, then removes them
// one at a time, and prints how long each run took. Appending and removing
// a note must cost amortised constant time, so both runs stay well under a
// second even in a Debug build.
#include <chrono>
#include <cstdio>

#include "document/track_store.h"

namespace {

constexpr int32_t kNotes = kMaxNotesPerArray;

double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main()
{
  if (WVAddTrack(0, 1, 0, 1, 0, 0) != 0) return 1;

  const auto appendStart = std::chrono::steady_clock::now();
  for (int32_t i = 0; i < kNotes; ++i) {
    if (!WVAddNote(0, 0)) return 1;
  }
  const double appendMs = MillisecondsSince(appendStart);

  const auto removeStart = std::chrono::steady_clock::now();
  for (int32_t i = 0; i < kNotes; ++i) {
    if (!WVRemoveNote(0, 0)) return 1;
  }
  const double removeMs = MillisecondsSince(removeStart);

  std::printf("%d appends: %.1f ms\n%d removals: %.1f ms\n", kNotes, appendMs, kNotes, removeMs);
  WVRemoveAllTracks(0, 0);
  return 0;
}
