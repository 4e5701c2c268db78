// Deletes 10,000 selected notes, spread evenly, of a 100,000-note track with
// the editor's deletion command and prints how long it took. Each deletion
// moves the later notes and renumbers the references, so the run shows what
// deleting many notes one by one costs.
#include <chrono>
#include <cstdio>

#include "document/note_list.h"
#include "document/track_store.h"
#include "editing/track_commands.h"

namespace {

constexpr int32_t kNotes = 100000;
constexpr int32_t kDeleted = 10000;

}  // namespace

int main()
{
  if (WVAddTrack(0, 1, 0, 1, 0, 0) != 0) return 1;
  trackStore().current = 0;
  for (int32_t i = 0; i < kNotes; ++i) {
    if (!WVAddNote(0, 0)) return 1;
    NoteRecord& note = TrackAt(0)->noteArrays[0].notes[i];
    note.start = note.firstStart = 0.01f * static_cast<float>(i);
    note.end = note.firstEnd = note.start + 0.005f;
  }
  NoteList& selection = NoteSelection();
  selection.items.resize(kDeleted);
  for (int32_t k = 0; k < kDeleted; ++k) selection.items[k] = static_cast<uint32_t>(k * (kNotes / kDeleted));
  selection.count = kDeleted;

  const auto start = std::chrono::steady_clock::now();
  DeleteSelectedNotes(nullptr);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

  std::printf("%d of %d notes deleted: %.1f ms (%d left)\n", kDeleted, kNotes, ms, TrackAt(0)->noteArrays[0].count);
  WVRemoveAllTracks(0, 0);
  return 0;
}
