// Ripping speed and memory of the whole analysis: audio in, notes out.
//
//   engine_rip                 a seeded 3-minute 44.1 kHz stereo signal (a
//                              melody with vibrato, three-note chords, a bass
//                              line, short broadband clicks and a little
//                              noise) ripped in sections for 1, 2, 4, ... up
//                              to the logical processors, each count in a
//                              child process of its own so that each peak
//                              memory is its own
//   engine_rip --input FILE.wav --output FILE.rip [--workers N]
//              [--notes FILE.txt]
//                              rips a WAVE as the Ripper does (the read,
//                              note building's end, the whole-Rip passes,
//                              instrument matching and bar finding) and
//                              saves the Rip as the Ripper saves it; with
//                              --notes also lists the Rip's duration and
//                              its notes (start and end in seconds,
//                              frequency in Hz, by start), to compare two
//                              builds' Rips line by line
//
// Each run prints one line: sections, workers, wall time, real-time factor
// (audio seconds per wall second), CPU time, peak resident memory against
// the memory check's 460 MB per section and what the notes' arrays held when
// the analysis ended, notes found, estimator calls, and
// how often the harmonic-set seeding stopped at its cap (expected: never);
// then the wall time of each step, and the threads' time on a processor,
// time runnable but waiting for one (from the scheduler's per-thread
// counters, sampled while the rip runs) and time asleep (the rest of the
// time the thread was seen alive). Best run from a Release build.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../tests/support/signal_generator.h"
#include "audio/channel_reading.h"
#include "audio/current_wave_format.h"
#include "audio/engine_activity.h"
#include "audio/reading_state.h"
#include "audio/wave_data_task.h"
#include "audio/wave_open.h"
#include "document/harmonic_record.h"
#include "document/rip_file.h"
#include "document/sine_table.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "engine/analysis_sections.h"
#include "engine/engine_counters.h"
#include "engine/engine_params.h"
#include "engine/worker_pool.h"
#include "notes/note_building.h"
#include "platform/folders.h"
#include "platform/memory.h"
#include "platform/system_info.h"
#include "platform/tasks.h"
#include "platform/text16.h"
#include "ripper/rip_steps.h"

namespace {

constexpr double kRate = 44100.0;
constexpr double kSeconds = 180.0;
constexpr int32_t kMegabytesPerSection = 460;

using Clock = std::chrono::steady_clock;

// --- The generated signal -----------------------------------------------------------------

testsignal::Tone HarmonicTone(double fundamental, int32_t harmonics, double amplitude, double start, double duration)
{
  return testsignal::HarmonicTone(fundamental, harmonics, amplitude, start, duration, 0.05, 0.1);
}

double Pitch(std::mt19937& random, int32_t lowest, int32_t span)
{
  const int32_t note = lowest + static_cast<int32_t>(random() % static_cast<uint32_t>(span));
  return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

testsignal::Signal GeneratedSong()
{
  std::mt19937 random(20261213);
  testsignal::Signal signal = testsignal::MakeSignal(kRate, kSeconds, 2);
  for (double t = 0.2; t < kSeconds - 1.0;) {
    const double duration = 0.2 + 0.1 * static_cast<double>(random() % 6);
    testsignal::Tone melody = HarmonicTone(Pitch(random, 67, 17), 10, 4000.0, t, duration * 0.95);
    melody.vibratoRate = 5.5;
    melody.vibratoDepth = 0.2;
    melody.leftLevel = 0.7;
    testsignal::AddTone(signal, melody);
    t += duration;
  }
  for (double t = 0.0; t < kSeconds - 2.0; t += 2.0) {
    const double root = Pitch(random, 55, 8);
    for (const double interval : {1.0, 1.26, 1.5}) {
      testsignal::Tone chord = HarmonicTone(root * interval, 8, 1500.0, t, 1.9);
      chord.rightLevel = 0.6;
      chord.decayDbPerSecond = 6.0;
      testsignal::AddTone(signal, chord);
    }
  }
  for (double t = 0.0; t < kSeconds - 0.5; t += 0.5) {
    testsignal::AddTone(signal, HarmonicTone(Pitch(random, 36, 12), 6, 3000.0, t, 0.45));
  }
  for (double t = 0.25; t < kSeconds; t += 1.0) testsignal::AddNoiseBurst(signal, t, 0.01, 3000.0, random());
  testsignal::AddNoise(signal, 30.0, random());
  return signal;
}

// --- One rip ---------------------------------------------------------------------------------

struct RipResult {
  int32_t sections = 0;
  int32_t workers = 0;
  double wallSeconds = 0.0;
  double cpuSeconds = 0.0;
  double audioSeconds = 0.0;
  int32_t notes = 0;
  double noteMegabytes = 0.0;  // the notes' arrays when the analysis ended: most of a long rip's peak
  std::vector<std::pair<const char*, double>> steps;  // name, wall seconds
};

// What the arrays of the current track's notes hold, in MB.
double NoteArrayMegabytes()
{
  size_t bytes = 0;
  const NoteArray& notes = TrackAt(-1)->noteArrays[0];
  for (int32_t i = 0; i < notes.count; ++i) {
    const HarmonicRecord* record = notes.notes[i].analysis.get();
    if (record == nullptr) continue;
    bytes += (record->fundamental.capacity() + record->referenceFundamental.capacity()) * sizeof(float) +
             record->pan.capacity() * sizeof(int16_t) + record->harmonicBlock.capacity() * sizeof(HarmonicLayers) +
             record->frequencyBlock.capacity() * sizeof(float) + record->amplitudeBlock.capacity() * sizeof(uint16_t) +
             record->phaseBlock.capacity() * sizeof(uint32_t);
  }
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

rusage Usage()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage;
}

double Seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec * 1e-6; }

double CpuSeconds()
{
  const rusage usage = Usage();
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// Per thread, the scheduler's running totals in nanoseconds: time on a
// processor and time runnable but waiting for one; and when the thread was
// first and last seen, so that the rest of its time counts as asleep (a
// thread is first seen up to one sampling interval after it starts). A
// thread's last sample stands for it once it has ended.
class ThreadTimes {
 public:
  ThreadTimes() = default;
  ThreadTimes(const ThreadTimes&) = delete;
  ThreadTimes& operator=(const ThreadTimes&) = delete;
  // A run that ends early (a file that cannot be read) leaves the sampler
  // running until the program's end.
  ~ThreadTimes()
  {
    running_ = false;
    if (sampler_.joinable()) sampler_.join();
  }

  void Start()
  {
    running_ = true;
    sampler_ = std::thread([this] {
      while (running_) {
        Sample();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }

  void Stop()
  {
    running_ = false;
    if (sampler_.joinable()) sampler_.join();
    Sample();
  }

  void Print() const
  {
    double cpu = 0.0;
    double waiting = 0.0;
    double asleep = 0.0;
    for (const auto& [thread, times] : totals_) {
      cpu += times.onProcessor * 1e-9;
      waiting += times.waiting * 1e-9;
      asleep += times.Asleep();
    }
    std::printf("  threads %zu: on a processor %.2f s, runnable but waiting for one %.2f s, asleep %.2f s\n",
                totals_.size(), cpu, waiting, asleep);
    for (const auto& [thread, times] : totals_) {
      if (times.onProcessor < 50'000'000) continue;  // the sampler and short helpers
      std::printf("    thread %d: on a processor %.2f s, waiting for one %.2f s, asleep %.2f s\n", thread,
                  times.onProcessor * 1e-9, times.waiting * 1e-9, times.Asleep());
    }
  }

 private:
  struct Times {
    long long onProcessor = 0;
    long long waiting = 0;
    Clock::time_point firstSeen;
    Clock::time_point lastSeen;
    double Asleep() const
    {
      const double alive = std::chrono::duration<double>(lastSeen - firstSeen).count();
      return std::max(0.0, alive - (onProcessor + waiting) * 1e-9);
    }
  };

  void Sample()
  {
    std::error_code error;
    const auto now = Clock::now();
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
      std::ifstream file(entry.path() / "schedstat");
      long long onProcessor = 0;
      long long waiting = 0;
      if (!(file >> onProcessor >> waiting)) continue;
      const auto [it, added] = totals_.try_emplace(std::atoi(entry.path().filename().c_str()));
      Times& times = it->second;
      if (added) times.firstSeen = now;
      times.lastSeen = now;
      times.onProcessor = onProcessor;
      times.waiting = waiting;
    }
  }

  std::atomic<bool> running_{false};
  std::thread sampler_;
  std::map<int, Times> totals_;
};

ThreadTimes threadTimes;

void PrintResult(const RipResult& result)
{
  const long peak = Usage().ru_maxrss / 1024;
  std::printf("sections %3d  workers %3d  wall %8.2f s  real-time x%6.2f  cpu %8.2f s  peak %6ld MB (%d MB allowed; "
              "notes' arrays %.0f MB)  notes %6d  estimator calls %12lld  seed cap stops %lld\n",
              result.sections, result.workers, result.wallSeconds, result.audioSeconds / result.wallSeconds,
              result.cpuSeconds, peak, kMegabytesPerSection * std::max(1, result.sections), result.noteMegabytes,
              result.notes,
              static_cast<long long>(EstimatorCallCount.load()), static_cast<long long>(SeedCapStopCount.load()));
  std::printf("  steps:");
  for (const auto& [name, seconds] : result.steps) std::printf("  %s %.2f s", name, seconds);
  std::printf("\n");
  threadTimes.Print();
  std::fflush(stdout);
}

// Times what runs between two calls, as one named step.
class StepClock {
 public:
  explicit StepClock(RipResult& result) : result_(result) {}
  void Lap(const char* name)
  {
    const auto now = Clock::now();
    result_.steps.emplace_back(name, std::chrono::duration<double>(now - last_).count());
    last_ = now;
  }

 private:
  RipResult& result_;
  Clock::time_point last_ = Clock::now();
};

void StartEngine()
{
  StartAnalysisEngine();
  MaxNotesRipOption = 8;
}

// Loads block `block` of the interleaved 16-bit samples into the channel
// buffers as the section reader does: mix, left, right, with a step of margin
// before the block and silence beyond the ends.
void LoadBlock(const std::vector<int16_t>& samples, int32_t block)
{
  const int64_t step = AnalysisStepSamples();
  const int64_t length = 2 * step + AnalysisBlockSamples();
  const int64_t first = static_cast<int64_t>(block) * AnalysisBlockSamples() - step;
  const int64_t frames = static_cast<int64_t>(samples.size()) / 2;
  for (int32_t slot = 0; slot < 3; ++slot) {
    auto*& buffer = ChannelSampleBuffers.samples16[slot];
    buffer = static_cast<int16_t*>(MemResize(MemGetDefaultZone(), 0, buffer, static_cast<size_t>(length) * 2));
    for (int64_t i = 0; i < length; ++i) {
      const int64_t frame = first + i;
      int32_t value = 0;
      if (frame >= 0 && frame < frames) {
        const int32_t left = samples[static_cast<size_t>(frame * 2)];
        const int32_t right = samples[static_cast<size_t>(frame * 2 + 1)];
        const int32_t sum = left + right;
        value = slot == 0 ? (sum + (sum >= 0 ? 1 : -1)) / 2 : slot == 1 ? left : right;
      }
      buffer[i] = static_cast<int16_t>(value);
    }
  }
}

// A track for 44.1 kHz stereo 16-bit audio, current.
void AddSongTrack()
{
  const int32_t track = trackStore().count;
  WVAddTrack(static_cast<uint32_t>(track), 1, 0, 1, 1, 0);
  trackStore().current = track;
  TrackAt(track)->waveFormat.sampleRate = static_cast<uint32_t>(kRate);
  SetAnalysisFrameTiming(track);
  PcmWaveFormat format;
  format.formatTag = 1;
  format.channels = 2;
  format.sampleRate = static_cast<uint32_t>(kRate);
  format.bitsPerSample = 16;
  format.blockAlign = 4;
  format.byteRate = format.sampleRate * 4;
  HoldCurrentWaveFormatCopy(format);
  ChannelSampleBuffers.channelBufferCount = 3;
}

RipResult RipGeneratedSong(int32_t processors)
{
  // Only the 16-bit samples stay while the rip runs, as a read file's
  // blocks would: the generated song in doubles (127 MB) would count in the
  // rip's peak memory.
  const std::vector<int16_t> samples = testsignal::ToPcm16(GeneratedSong());
  StartEngine();
  LogicalProcessorCount = processors;
  AddSongTrack();
  AllocatePartialFrames();

  const auto start = Clock::now();
  const double cpuStart = CpuSeconds();
  threadTimes.Start();
  RipResult result;
  StepClock steps(result);
  PlanSections(static_cast<uint32_t>(samples.size() / 2));
  result.sections = AnalysisSectionCount;
  if (!StartAnalysisWorkers(true, false)) return result;
  result.workers = WorkerCount;
  int32_t block = 0;
  for (int32_t section; (section = PickNextSection(&block)) >= 0;) {
    LoadBlock(samples, block);
    PostSectionBlock(static_cast<uint32_t>(section), block);
  }
  while (!AnalysisWorkersIdle()) SleepMilliseconds(5);
  steps.Lap("analysis");
  JoinSections();
  steps.Lap("section joins");
  WaitAnalysisIdle();
  result.noteMegabytes = NoteArrayMegabytes();
  CheckpointLiveNoteBuild(true, false);
  FreePartialFrames();
  steps.Lap("checkpoint");
  threadTimes.Stop();
  result.cpuSeconds = CpuSeconds() - cpuStart;
  result.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.audioSeconds = kSeconds;
  result.notes = TrackAt(-1)->noteArrays[0].count;
  return result;
}

// --- A given file ----------------------------------------------------------------------------

std::atomic<bool> readDone{false};
std::atomic<bool> readSucceeded{false};
RipResult fileResult;

// The Ripper's rip steps, each timed as a step of its own.
RipSteps ripperSteps;
StepClock* stepClock = nullptr;

RipSteps TimedRipSteps()
{
  ripperSteps = AnalysisRipSteps();
  RipSteps timed;
  timed.Read = [] {
    const bool read = ripperSteps.Read();
    stepClock->Lap("read and analysis");
    fileResult.noteMegabytes = NoteArrayMegabytes();
    return read;
  };
  timed.Checkpoint = [] {
    ripperSteps.Checkpoint();
    stepClock->Lap("checkpoint");
  };
  timed.RefreshNotes = [] {
    const bool refreshed = ripperSteps.RefreshNotes();
    stepClock->Lap("whole-Rip passes");
    return refreshed;
  };
  timed.MatchInstruments = [](bool match) {
    ripperSteps.MatchInstruments(match);
    stepClock->Lap("instruments");
  };
  timed.FindBars = [] {
    ripperSteps.FindBars();
    stepClock->Lap("bars");
  };
  timed.RebuildScore = [] {
    ripperSteps.RebuildScore();
    stepClock->Lap("score");
  };
  return timed;
}

// The rip task: the Ripper's rip steps.
void RipTask(void*)
{
  WaitOnSemaphore(WaveDataSemaphore.get(), kWaitForever);
  fileResult.sections = 0;
  const auto start = Clock::now();
  const double cpuStart = CpuSeconds();
  StepClock steps(fileResult);
  stepClock = &steps;
  readSucceeded = RunRipSequence(TimedRipSteps(), true, nullptr);
  stepClock = nullptr;
  fileResult.cpuSeconds = CpuSeconds() - cpuStart;
  fileResult.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  fileResult.sections = AnalysisSectionCount;
  WaveLoadActive = 0;
  EngineState = kEngineIdle;
  EndWaveDataTask();
  readDone = true;
}

// The Rip's duration, then one line per note: start, end, frequency.
bool ListNotes(const char* path)
{
  std::FILE* file = std::fopen(path, "w");
  if (file == nullptr) return false;
  const NoteArray& notes = TrackAt(-1)->noteArrays[0];
  std::vector<const NoteRecord*> sorted;
  for (int32_t i = 0; i < notes.count; ++i) sorted.push_back(&notes.notes[i]);
  std::stable_sort(sorted.begin(), sorted.end(), [](const NoteRecord* a, const NoteRecord* b) {
    return a->start != b->start ? a->start < b->start : a->frequency < b->frequency;
  });
  std::fprintf(file, "duration %.3f s, %zu notes\n", RipDurationSeconds(-1), sorted.size());
  for (const NoteRecord* note : sorted) {
    std::fprintf(file, "%8.3f %8.3f %9.2f\n", note->start, note->end, note->frequency);
  }
  return std::fclose(file) == 0;
}

int RipFile(const char* input, const char* output, int32_t workers, const char* noteList)
{
  StartEngine();
  if (workers > 0) LogicalProcessorCount = workers;
  Text16 inputPath[kPathCapacity];
  Text16 outputPath[kPathCapacity];
  Text16FromFileName(inputPath, kPathCapacity, std::filesystem::absolute(input).string());
  Text16FromFileName(outputPath, kPathCapacity, std::filesystem::absolute(output).string());
  threadTimes.Start();
  if (!WVOpenWaveFileInNewTrack(inputPath, false, RipTask)) return 1;
  while (!readDone) SleepMilliseconds(50);
  threadTimes.Stop();
  if (!readSucceeded) {
    std::fprintf(stderr, "%s could not be read\n", input);
    return 1;
  }
  // The pool's size: one worker per section, two for a single section.
  const int32_t sections = std::max(1, fileResult.sections);
  fileResult.workers = std::min(EngineProcessorCount(), sections > 1 ? sections : 2);
  fileResult.audioSeconds = RipDurationSeconds(-1);
  fileResult.notes = TrackAt(-1)->noteArrays[0].count;
  PrintResult(fileResult);
  if (noteList != nullptr && !ListNotes(noteList)) {
    std::fprintf(stderr, "%s could not be written\n", noteList);
    return 1;
  }
  return SaveRipperRipFile(outputPath, -1) ? 0 : 1;
}

// --- The worker counts ------------------------------------------------------------------------

std::vector<int32_t> ProcessorCounts()
{
  ReadCpuInfo();
  const int32_t logical = EngineProcessorCount();
  std::vector<int32_t> counts;
  for (int32_t count = 1; count < logical; count *= 2) counts.push_back(count);
  counts.push_back(logical);
  return counts;
}

int RipInChildren()
{
  std::printf("%.0f s of generated 44.1 kHz stereo audio, ripped in sections\n", kSeconds);
  std::fflush(stdout);
  for (const int32_t processors : ProcessorCounts()) {
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
      PrintResult(RipGeneratedSong(processors));
      // _Exit skips stdio's flush, and a redirected stdout is fully buffered.
      std::fflush(stdout);
      std::_Exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  const char* input = nullptr;
  const char* output = nullptr;
  const char* noteList = nullptr;
  int32_t workers = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--input" && i + 1 < argc) {
      input = argv[++i];
    } else if (argument == "--output" && i + 1 < argc) {
      output = argv[++i];
    } else if (argument == "--workers" && i + 1 < argc) {
      workers = std::atoi(argv[++i]);
    } else if (argument == "--notes" && i + 1 < argc) {
      noteList = argv[++i];
    } else {
      std::fprintf(stderr, "usage: engine_rip [--input FILE.wav --output FILE.rip [--workers N] [--notes FILE.txt]]\n");
      return 2;
    }
  }
  if (input == nullptr) return RipInChildren();
  if (output == nullptr) {
    std::fprintf(stderr, "engine_rip: --input needs --output\n");
    return 2;
  }
  return RipFile(input, output, workers, noteList);
}
