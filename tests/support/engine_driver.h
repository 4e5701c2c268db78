// The engine's test driver: runs the analysis engine on samples generated in
// the test, filling the ChannelSampleBuffers block by block as the wave
// reader's section reader does (silence beyond the file's ends) and calling
// the engine in the reader's two sequences: sectioned (PlanSections,
// StartAnalysisWorkers(true, false), PickNextSection and PostSectionBlock
// until every block is handed out, JoinSections, WaitAnalysisIdle) and
// sequential (StartAnalysisWorkers(false, false), PostSampleBlock with
// section -1 for each block, WaitAnalysisIdle).
//
// EngineTest is the document tests' fixture (a temporary home, the store,
// timing and hook resets, the recorded messages) that also resets what the
// engine and the audio layer keep between tests (pass table, engine hooks,
// wave format, channel buffers, stop flag, processor count, key state, the
// engine's settings and sections, hand-over nodes, the frame table and the
// read's start), and ends a pool a failed test left running.
//
// Include it by relative path ("../support/engine_driver.h").
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/channel_reading.h"
#include "audio/current_wave_format.h"
#include "audio/engine_hooks.h"
#include "audio/notes_hooks.h"
#include "audio/reading_state.h"
#include "document/shell_hooks.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "document/view_hooks.h"
#include "engine/analysis_passes.h"
#include "engine/analysis_sections.h"
#include "engine/band_cascade.h"
#include "engine/engine_params.h"
#include "engine/frame_output.h"
#include "engine/hand_over.h"
#include "engine/notes_hooks.h"
#include "engine/spectral_frames.h"
#include "engine/worker_pool.h"
#include "platform/key_state.h"
#include "platform/memory.h"
#include "platform/system_info.h"
#include "document_fixture.h"
#include "signal_generator.h"

namespace enginetest {

// Audio as the wave reader delivers it: interleaved 8-bit unsigned or
// 16-bit signed samples of one or two channels, and what the reader makes
// of them for each channel buffer: slot 0 the mix (sums of exactly two
// 16-bit channels moved 1 away from zero, then divided by the channel
// count, truncated), slot 1 the first channel, slot 2 the second (the only
// one of a mono file).
struct EngineInput {
  uint32_t rate = 44100;
  int32_t channels = 1;
  int32_t bits = 16;
  std::vector<int32_t> samples;              // interleaved, as stored (8-bit unsigned)
  std::vector<std::vector<int32_t>> slots;  // per channel buffer, as stored

  int64_t frames() const { return static_cast<int64_t>(samples.size()) / channels; }
  int32_t silence() const { return bits == 8 ? 128 : 0; }

  // The stored sample of a channel buffer at a sample frame; silence
  // outside the file.
  int32_t SlotSample(int32_t slot, int64_t frame) const
  {
    return frame >= 0 && frame < frames() ? slots[static_cast<size_t>(slot)][static_cast<size_t>(frame)] : silence();
  }

  // Fills the slots from the samples.
  void MakeSlots()
  {
    slots.assign(3, std::vector<int32_t>(static_cast<size_t>(frames())));
    for (size_t frame = 0; frame < slots[0].size(); ++frame) {
      const auto at = [&](int32_t channel) { return samples[frame * static_cast<size_t>(channels) + static_cast<size_t>(channel)]; };
      int32_t sum = 0;
      for (int32_t channel = 0; channel < channels; ++channel) sum += at(channel);
      if (bits == 16 && channels == 2) sum += sum >= 0 ? 1 : -1;
      slots[0][frame] = sum / channels;
      slots[1][frame] = at(0);
      slots[2][frame] = at(std::min(1, channels - 1));
    }
  }
};

inline EngineInput InputFromSignal(const testsignal::Signal& signal, int32_t bits)
{
  EngineInput input;
  input.rate = static_cast<uint32_t>(signal.rate);
  input.channels = static_cast<int32_t>(signal.channels.size());
  input.bits = bits;
  if (bits == 8) {
    for (const uint8_t v : testsignal::ToPcm8(signal)) input.samples.push_back(v);
  } else {
    for (const int16_t v : testsignal::ToPcm16(signal)) input.samples.push_back(v);
  }
  input.MakeSlots();
  return input;
}

// The value a worker should receive for a stored sample.
inline float AnalysedValue(const EngineInput& input, int32_t stored)
{
  return static_cast<float>(input.bits == 8 ? (stored - 128) * 256 : stored);
}

// Samples per channel of a block buffer and of a block of the current
// track, as the reader computes them.
inline int64_t BufferSamples() { return 2 * AnalysisStepSamples() + AnalysisBlockSamples(); }

// The absolute sample frame at which the buffer of block b starts: one step
// of margin before the block's own samples.
inline int64_t BlockBufferStart(int32_t block)
{
  return static_cast<int64_t>(block) * AnalysisBlockSamples() - AnalysisStepSamples();
}

// Loads the buffer of block b into every channel buffer in use.
inline void FillBlockBuffers(const EngineInput& input, int32_t block)
{
  const int64_t first = BlockBufferStart(block);
  const auto length = static_cast<size_t>(BufferSamples());
  const int32_t slots = static_cast<int32_t>(ChannelSampleBuffers.channelBufferCount);
  for (int32_t slot = 0; slot < slots; ++slot) {
    if (input.bits == 8) {
      auto*& buffer = ChannelSampleBuffers.samples8[slot];
      buffer = static_cast<uint8_t*>(MemResize(MemGetDefaultZone(), 0, buffer, length));
      for (size_t i = 0; i < length; ++i) {
        buffer[i] = static_cast<uint8_t>(input.SlotSample(slot, first + static_cast<int64_t>(i)));
      }
    } else {
      auto*& buffer = ChannelSampleBuffers.samples16[slot];
      buffer = static_cast<int16_t*>(MemResize(MemGetDefaultZone(), 0, buffer, length * 2));
      for (size_t i = 0; i < length; ++i) {
        buffer[i] = static_cast<int16_t>(input.SlotSample(slot, first + static_cast<int64_t>(i)));
      }
    }
  }
}

// A 44-byte-header PCM wave file of the input.
inline void WriteWaveFile(const std::filesystem::path& path, const EngineInput& input)
{
  std::ofstream out(path, std::ios::binary);
  const auto put = [&out](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(value >> (8 * i) & 0xff));
  };
  const auto sampleBytes = static_cast<uint32_t>(input.bits / 8);
  const auto frameBytes = static_cast<uint32_t>(input.channels) * sampleBytes;
  const auto dataBytes = static_cast<uint32_t>(input.samples.size()) * sampleBytes;
  out << "RIFF";
  put(36 + dataBytes, 4);
  out << "WAVEfmt ";
  put(16, 4);
  put(1, 2);
  put(static_cast<uint32_t>(input.channels), 2);
  put(input.rate, 4);
  put(input.rate * frameBytes, 4);
  put(frameBytes, 2);
  put(static_cast<uint32_t>(input.bits), 2);
  out << "data";
  put(dataBytes, 4);
  for (const int32_t sample : input.samples) put(static_cast<uint32_t>(sample), static_cast<int>(sampleBytes));
}

// Blocks of a read of the whole input.
inline int32_t BlockCount(const EngineInput& input)
{
  const int64_t block = AnalysisBlockSamples();
  return static_cast<int32_t>((input.frames() + block - 1) / block);
}

// The sectioned sequence over the whole input. beforePost runs on the
// calling thread before each block is posted (a test sets the stop flag
// there). Answers StartAnalysisWorkers' answer.
inline bool RunSectioned(const EngineInput& input,
                         const std::function<void(int32_t section, int32_t block)>& beforePost = {})
{
  PlanSections(static_cast<uint32_t>(input.frames()));
  const bool started = StartAnalysisWorkers(true, false);
  int32_t block = 0;
  for (int32_t section; (section = PickNextSection(&block)) >= 0;) {
    FillBlockBuffers(input, block);
    if (beforePost) beforePost(section, block);
    PostSectionBlock(static_cast<uint32_t>(section), block);
  }
  JoinSections();
  WaitAnalysisIdle();
  return started;
}

// The sequential sequence over the whole input: block b is posted at frame
// b x F with section -1, the last one marked last.
inline bool RunSequential(const EngineInput& input, const std::function<void(int32_t block)>& beforePost = {})
{
  const bool started = StartAnalysisWorkers(false, false);
  const int32_t blocks = BlockCount(input);
  for (int32_t block = 0; block < blocks; ++block) {
    FillBlockBuffers(input, block);
    if (beforePost) beforePost(block);
    PostSampleBlock(block * AnalysisTiming.blockFactor, 0, block, block + 1 == blocks, -1);
  }
  WaitAnalysisIdle();
  return started;
}

// Runs body; if it has not returned after `seconds`, the test program
// reports the hang and aborts, so that a hanging engine fails the test run
// instead of stalling it.
inline void WithWatchdog(double seconds, const std::function<void()>& body)
{
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!done.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return finished; })) {
      std::fprintf(stderr, "The engine did not return within %.0f s: it hangs.\n", seconds);
      std::abort();
    }
  });
  body();
  {
    std::lock_guard lock(mutex);
    finished = true;
  }
  done.notify_one();
  watchdog.join();
}

class EngineTest : public DocumentTest {
 protected:
  void SetUp() override
  {
    DocumentTest::SetUp();
    ResetEngine();
  }

  void TearDown() override
  {
    ResetEngine();
    DocumentTest::TearDown();
  }

  // A current track at the rate with its analysis timing, and the wave
  // format and channel buffers of the input's shape. Answers the track.
  int32_t AddAnalysisTrack(uint32_t rate, int32_t channels = 1, int32_t bits = 16)
  {
    const int32_t track = trackStore().count;
    EXPECT_EQ(WVAddTrack(static_cast<uint32_t>(track), 1, 0, 1, 1, 0), track);
    trackStore().current = track;
    TrackAt(track)->waveFormat.sampleRate = rate;
    SetAnalysisFrameTiming(track);
    PcmWaveFormat format;
    format.formatTag = 1;
    format.channels = static_cast<uint16_t>(channels);
    format.sampleRate = rate;
    format.bitsPerSample = static_cast<uint16_t>(bits);
    format.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    format.byteRate = rate * format.blockAlign;
    HoldCurrentWaveFormatCopy(format);
    ChannelSampleBuffers.channelBufferCount = channels == 2 ? 3 : 1;
    return track;
  }

  int32_t AddAnalysisTrack(const EngineInput& input)
  {
    return AddAnalysisTrack(input.rate, input.channels, input.bits);
  }

 private:
  // Ends a pool a failed test left running, then puts back what the engine
  // and the layers below it keep beyond the document.
  static void ResetEngine()
  {
    AnalysisStopFlag = 1;
    WaitAnalysisIdle();
    AnalysisStopFlag = 0;
    ResetDocument();
    document::shellHooks() = {};
    document::viewHooks() = {};
    audio::engineHooks() = {};
    audio::notesHooks() = {};
    engine::notesHooks() = {};
    analysisPasses() = {};
    StartWorkerTask = StartJoinableTask;
    ReleaseChannelSampleBuffers();
    ChannelSampleBuffers = {};
    ResetCurrentWaveFormat();
    ReadCpuInfo();
    SetKeyStateSource(nullptr);
    DeleteAllHandOverNodes();
    ReleaseBandStages();
    SpectrumCacheCount = 0;
    FreeHarmonicFrames();
    ReadStartPosition = 0;
    MaxNotesRipOption = 1;
    EngineLayerCounts[0] = 3;
    EngineLayerCounts[1] = 6;
    SecondPassEnabled = true;
    EnginePhysicalMemoryMB = 0;
    SectionLimit = kMaxAnalysisSections;
    RipperSingleSection = -1;
    AnalysisSectionCount = 0;
  }
};

}  // namespace enginetest
