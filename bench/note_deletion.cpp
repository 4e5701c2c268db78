// Select All and Delete on tracks of 10,000 and 100,000 notes: the editor's
// deletion command over every note of the track, and how long it took.
// Every note has a small harmonic record, so that freeing counts too.
#include <chrono>
#include <cstdio>
#include <memory>

#include "document/harmonic_record.h"
#include "document/note_list.h"
#include "document/note_selection.h"
#include "document/track_store.h"
#include "editing/track_commands.h"

namespace {

constexpr int32_t kFrames = 8;
constexpr float kSpacing = 0.05f;

bool FillTrack(int32_t notes)
{
  if (WVAddTrack(0, 1, 0, 1, 0, 0) != 0) return false;
  trackStore().current = 0;
  TrackRecord& track = *TrackAt(0);
  track.secondsPerFrame = 0.01;
  track.frameCount = static_cast<int32_t>(static_cast<float>(notes) * kSpacing / 0.01f) + kFrames;
  if (!WVSetNumNotes(0, 0, static_cast<uint32_t>(notes))) return false;
  for (int32_t i = 0; i < notes; ++i) {
    NoteRecord& note = track.noteArrays[0].notes[i];
    note.start = note.firstStart = kSpacing * static_cast<float>(i);
    note.end = note.firstEnd = note.start + static_cast<float>(kFrames) * 0.01f;
    note.analysis = std::make_unique<HarmonicRecord>();
    note.analysis->endFrame = kFrames;
    note.analysis->fundamental.assign(kFrames, 220.0f);
    note.analysisCount = 1;
  }
  return true;
}

}  // namespace

int main()
{
  for (const int32_t notes : {10000, 100000}) {
    if (!FillTrack(notes)) return 1;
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
