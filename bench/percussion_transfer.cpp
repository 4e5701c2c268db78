// Moves one two-second note of a 44.1 kHz stereo Rip out of the percussion
// buffer (TransferPercussion(-255): one new layer per harmonic measured at
// every frame, then the span's percussion notes derived again) and prints
// how long it took.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "bench_track.h"
#include "document/harmonic_record.h"
#include "document/interaction_hooks.h"
#include "document/note_list.h"
#include "document/sine_table.h"
#include "document/track_timing.h"
#include "editing/percussion_buffer.h"

namespace {

constexpr float kSeconds = 2.0f;
constexpr float kFundamental = 220.0f;
constexpr int32_t kHarmonics = 10;

}  // namespace

int main()
{
  BuildSineTable();
  TrackRecord& track = bench::MakeCurrentTrack(1);
  track.waveFormat.sampleRate = 44100;
  track.waveFormat.channels = 2;
  // The sample rate is set before this call and secondsPerFrame is read only after it, because the
  // frame count below is derived from that value.
  SetAnalysisFrameTiming(0);
  const auto frames = static_cast<int32_t>(kSeconds / track.secondsPerFrame);
  track.frameCount = frames + 200;

  if (!WVAddNote(0, 0)) return 1;
  NoteRecord& note = track.noteArrays[0].notes[0];
  note.start = note.firstStart = 0.5f;
  // The end comes from the whole number of frames, not from kSeconds, so the note's length agrees
  // with the arrays allocated for it; truncation can leave it up to one frame short of 2.5 s.
  note.end = note.firstEnd = 0.5f + static_cast<float>(frames * track.secondsPerFrame);
  note.frequency = kFundamental;
  note.analysisCount = 1;
  note.analysis = std::make_unique<HarmonicRecord>();
  HarmonicRecord& record = *note.analysis;
  // This has to succeed before the loops below, which write frames values into each of the
  // kHarmonics layers.
  if (!AllocateNoteArrays(record, frames, kHarmonics, nullptr)) return 1;
  record.harmonicCount = kHarmonics;
  record.endFrame = frames;
  for (auto& value : record.fundamental) value = kFundamental;
  for (int32_t h = 0; h < kHarmonics; ++h) {
    record.harmonics[h]->multiple = static_cast<uint8_t>(h + 1);
    for (int32_t i = 0; i < frames; ++i) {
      // Integer division makes the levels fall as 4000, 2000, 1333 and so on down to 400 for the
      // tenth harmonic, whose frequency is 2200 Hz.
      record.harmonics[h]->amplitudes[i] = static_cast<uint16_t>(4000 / (h + 1));
      record.harmonics[h]->frequencies[i] = kFundamental * static_cast<float>(h + 1);
    }
  }
  NoteList& selection = NoteSelection();
  selection.items.resize(1);
  selection.items[0] = 0;
  selection.count = 1;
  // The span is read from the track store on each call, since a lambda without captures can't hold
  // the local note reference.
  document::interactionHooks().GetSelectionSpan = [](float& start, float& end, const NoteList*) -> int32_t {
    const NoteRecord& selected = TrackAt(0)->noteArrays[0].notes[0];
    start = selected.start;
    end = selected.end;
    return 2;
  };

  // The clock starts after all setup, so building the note isn't counted.
  const auto start = std::chrono::steady_clock::now();
  TransferPercussion(-kAllPercussionLayers, nullptr);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

  std::printf("TransferPercussion(-255) of one %.1f s note (%d frames, %d harmonics): %.1f ms, %d notes after\n",
              kSeconds, frames, kHarmonics, ms, TrackAt(0)->noteArrays[0].count);
  WVRemoveAllTracks(0, 0);
  return 0;
}
