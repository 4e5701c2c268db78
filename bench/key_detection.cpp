// Detecting the start and end keys of a five-minute Rip of 5,000 analysed
// notes, as every save of the Rip does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "bench_track.h"

#include "document/harmonic_record.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "theory/key_detection.h"

namespace {

constexpr int32_t kNotes = 5000;
constexpr double kSeconds = 300.0;
constexpr int32_t kHarmonics = 16;
constexpr int32_t kScale[7] = {0, 2, 4, 5, 7, 9, 11};

// A note of the C major scale with a slight vibrato and falling levels.
std::unique_ptr<HarmonicRecord> MakeRecord(int32_t firstFrame, int32_t frames, float pitch)
{
  auto record = std::make_unique<HarmonicRecord>();
  record->firstFrame = firstFrame;
  record->endFrame = firstFrame + frames;
  AllocateNoteArrays(*record, frames, kHarmonics, nullptr);
  record->harmonicCount = kHarmonics;
  record->flags = NoteBuildFlagAnalysed;
  const float hertz = 440.0f * std::pow(2.0f, (pitch - 69.0f) / 12.0f);
  for (int32_t i = 0; i < frames; ++i) {
    record->fundamental[static_cast<size_t>(i)] = hertz * (1.0f + 0.003f * std::sin(0.7f * static_cast<float>(i)));
  }
  for (int32_t h = 0; h < kHarmonics; ++h) {
    HarmonicLayers& harmonic = *record->harmonics[h];
    harmonic.multiple = static_cast<uint8_t>(h + 1);
    for (int32_t i = 0; i < frames; ++i) harmonic.amplitudes[i] = static_cast<uint16_t>(8000 / (h + 1));
  }
  return record;
}

// One current, new track of five minutes at 44.1 kHz whose notes follow
// one another, 0.1 to 0.6 s long, two or three sounding at a time.
void MakeRip()
{
  TrackRecord& track = bench::MakeCurrentTrack(1);
  track.waveFormat.sampleRate = 44100;
  SetAnalysisFrameTiming(0);
  track.frameCount = static_cast<int32_t>(kSeconds / track.secondsPerFrame);

  std::mt19937 random(1);
  std::uniform_real_distribution<float> length(0.1f, 0.6f);
  std::uniform_int_distribution<int32_t> degree(0, 20);
  WVSetNumNotes(0, 0, kNotes);
  for (int32_t i = 0; i < kNotes; ++i) {
    NoteRecord& note = track.noteArrays[0].notes[i];
    const float start = static_cast<float>(kSeconds * i / kNotes);
    const int32_t d = degree(random);
    note.start = note.firstStart = start;
    note.end = note.firstEnd = start + length(random);
    note.pitch = static_cast<float>(48 + 12 * (d / 7) + kScale[d % 7]);
    const int32_t firstFrame = static_cast<int32_t>(start / track.secondsPerFrame);
    const int32_t frames = std::max(1, static_cast<int32_t>((note.end - start) / track.secondsPerFrame));
    note.analysis = MakeRecord(firstFrame, frames, note.pitch);
    note.analysisCount = 1;
  }
}

void DetectStartAndEndKeysOfAFiveMinuteRip(benchmark::State& state)
{
  MakeRip();
  KeyValue start;
  KeyValue end;
  for (auto _ : state) {
    DetectStartAndEndKeys(0, start, end);
    benchmark::DoNotOptimize(start);
    benchmark::DoNotOptimize(end);
  }
  WVRemoveAllTracks(1, 0);
}
BENCHMARK(DetectStartAndEndKeysOfAFiveMinuteRip)->Unit(benchmark::kMillisecond);

}  // namespace
