// Peak memory and time of bouncing a 30-minute Rip of 300 notes: at 48 kHz
// stereo 16-bit and at 192 kHz stereo 24-bit. Each bounce runs in a child
// process of its own, so that its peak resident size is its own; the
// children's Rip is made before the bounce, and its size is printed too.
//
//   bounce_memory [minutes]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench_track.h"

#include "audio/bounce.h"
#include "audio/notes_hooks.h"
#include "document/sine_table.h"
#include "platform/folders.h"
#include "platform/file_ops.h"

namespace {

constexpr int32_t kNotes = 300;
constexpr float kSecondsPerFrame = 0.01f;
constexpr int32_t kHarmonics = 6;

std::vector<uint32_t> InArrayOrder(int32_t track)
{
  std::vector<uint32_t> order(static_cast<size_t>(TrackAt(track)->noteArrays[0].count));
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  return order;
}

// The peak resident size of this process so far, in MB.
double PeakMegabytes()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Track 0 as a Rip of `minutes` with kNotes notes spread evenly, each lasting
// half its spacing: kHarmonics harmonics over a fundamental of 110 to 880 Hz.
void MakeLongRip(double minutes)
{
  BuildSineTable();
  TrackRecord& track = bench::MakeCurrentTrack(1);
  CreateSharedFolders(false);
  track.secondsPerFrame = kSecondsPerFrame;
  track.waveFormat.sampleRate = 44100;
  const double seconds = minutes * 60.0;
  track.frameCount = static_cast<int32_t>(seconds / kSecondsPerFrame);
  audio::notesHooks().SortNoteIndicesByTime = InArrayOrder;

  const double spacing = seconds / kNotes;
  const auto frames = static_cast<int32_t>(spacing / 2 / kSecondsPerFrame);
  WVSetNumNotes(0, 0, kNotes);
  uint8_t layers[kMaxHarmonics] = {};
  for (int32_t h = 0; h < kHarmonics; ++h) layers[h] = 1;
  for (int32_t i = 0; i < kNotes; ++i) {
    NoteRecord& note = track.noteArrays[0].notes[i];
    note.start = static_cast<float>(spacing * i);
    note.end = note.start + static_cast<float>(frames) * kSecondsPerFrame;
    auto record = std::make_unique<HarmonicRecord>();
    record->endFrame = frames;
    AllocateNoteArrays(*record, frames, kHarmonics, layers);
    record->harmonicCount = kHarmonics;
    const float fundamental = 110.0f * std::pow(2.0f, static_cast<float>(i % 37) / 12.0f);
    note.frequency = fundamental;
    for (int32_t h = 0; h < kHarmonics; ++h) {
      HarmonicLayers& harmonic = *record->harmonics[h];
      harmonic.multiple = static_cast<uint8_t>(h + 1);
      for (int32_t v = 0; v < frames; ++v) {
        harmonic.amplitudes[v] = static_cast<uint16_t>(4000 / (h + 1));
        harmonic.frequencies[v] = fundamental * static_cast<float>(h + 1);
      }
    }
    RebuildHarmonicPhases(record.get(), 0, false, kSecondsPerFrame);
    note.analysis = std::move(record);
    note.analysisCount = 1;
  }
}

// In a child: makes the Rip, bounces it once and prints the figures.
void BounceInChild(double minutes, int32_t rate, int32_t bits)
{
  MakeLongRip(minutes);
  const double beforeMegabytes = PeakMegabytes();
  Text16 path[kPathCapacity];
  SharedFilePath(path, u"bounce_memory.wav");
  const auto start = std::chrono::steady_clock::now();
  const bool bounced = BounceTrack(path, rate, 2, bits, 0);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("%6d Hz %2d-bit stereo, %.0f min: %s in %7.2f s, peak %8.1f MB (%.1f MB before the bounce)\n",
              rate, bits, minutes, bounced ? "bounced" : "FAILED", elapsed.count(), PeakMegabytes(),
              beforeMegabytes);
  DeleteFile(path);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
  const double minutes = argc > 1 ? std::atof(argv[1]) : 30.0;
  const struct {
    int32_t rate;
    int32_t bits;
  } formats[] = {{48000, 16}, {192000, 24}};
  for (const auto& format : formats) {
    const pid_t child = fork();
    if (child == 0) {
      BounceInChild(minutes, format.rate, format.bits);
      std::fflush(stdout);
      std::_Exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
  }
  return 0;
}
