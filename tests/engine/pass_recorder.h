// Recording passes for the worker pool tests: in place of the engine's
// passes they record what each job received and what each block's output
// step wrote, so that a test can check the samples every block was given,
// the order in which blocks wrote, which absolute frames each block wrote,
// and where the sections were joined.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "../support/engine_driver.h"
#include "engine/analysis_context.h"
#include "engine/kernels.h"
#include "engine/analysis_passes.h"
#include "engine/engine_params.h"
#include "engine/notes_hooks.h"

namespace enginetest {

struct JobRecord {
  BlockPosition job;
  int64_t sampleMismatches = 0;  // samples that differ from what the reader loaded
  std::vector<std::string> passes;
};

struct OutputRecord {
  int32_t section = 0;
  int32_t block = 0;
  int32_t firstFrame = 0;  // absolute frames written, first .. end - 1
  int32_t endFrame = 0;
  int32_t boundTrack = -1;
  bool collectedSameFrames = false;
  int32_t sequence = 0;  // when it was written, counted with the joins
};

class PassRecorder {
 public:
  // Installs the recording passes for the input the driver posts.
  explicit PassRecorder(const EngineInput& input) : input_(input)
  {
    Current() = this;
    AnalysisPassTable& passes = analysisPasses();
    passes.SpectralFrontEnd = [](AnalysisContext& c) {
      Current()->Pass(c, "front end");
      return true;
    };
    passes.MainAnalysisPass = [](AnalysisContext& c) { Current()->MainPass(c); };
    passes.BuildNoteTracks = [](AnalysisContext& c) { Current()->Pass(c, "tracks"); };
    passes.RefineHarmonicTables = [](AnalysisContext& c, int32_t, int32_t) { Current()->Pass(c, "refine"); };
    passes.SecondAnalysisPass = [](AnalysisContext& c, int32_t) { Current()->Pass(c, "second"); };
    passes.PostOpenTracks = [](AnalysisContext& c) { Current()->Pass(c, "hand over"); };
    passes.CollectFrameHarmonics = [](AnalysisContext& c, int32_t first, int32_t end) {
      Current()->Collect(c, first, end);
    };
    passes.GroupFrameNotes = [](AnalysisContext& c, int32_t first, int32_t end) { Current()->Group(c, first, end); };
    engine::notesHooks().JoinNotesAtFrame = [](int32_t track, int32_t frame, int32_t* noteIndex) {
      Current()->Join(track, frame, noteIndex);
    };
  }

  ~PassRecorder()
  {
    analysisPasses() = {};
    engine::notesHooks() = {};
    Current() = nullptr;
  }

  PassRecorder(const PassRecorder&) = delete;
  PassRecorder& operator=(const PassRecorder&) = delete;

  // Called inside the main pass of every block (a test sleeps or stops
  // there).
  std::function<void(const BlockPosition&)> duringMainPass;

  // After this, any pass call is a fault: the pool has been shut down.
  void Close() { closed_ = true; }

  std::vector<JobRecord> Jobs() const
  {
    std::lock_guard lock(mutex_);
    return jobs_;
  }
  std::vector<OutputRecord> Outputs() const
  {
    std::lock_guard lock(mutex_);
    return outputs_;
  }
  std::vector<int32_t> JoinFrames() const
  {
    std::lock_guard lock(mutex_);
    return joins_;
  }
  std::vector<int32_t> JoinTracks() const
  {
    std::lock_guard lock(mutex_);
    return joinTracks_;
  }
  // What each absolute frame's output held: a weighted sum of the frame's
  // samples per channel buffer. A frame written twice must hold the same.
  std::map<int32_t, std::vector<double>> FrameContents() const
  {
    std::lock_guard lock(mutex_);
    return contents_;
  }
  // True when no output step ran after the first join.
  bool JoinsFollowEveryOutput() const
  {
    std::lock_guard lock(mutex_);
    for (const OutputRecord& output : outputs_) {
      if (firstJoinSequence_ >= 0 && output.sequence > firstJoinSequence_) return false;
    }
    return true;
  }
  int32_t ContentConflicts() const { return conflicts_; }
  int32_t CallsAfterClose() const { return callsAfterClose_; }
  // Output steps that ran while another one was running.
  int32_t OverlappingOutputs() const { return overlappingOutputs_; }

 private:
  static PassRecorder*& Current()
  {
    static PassRecorder* recorder = nullptr;
    return recorder;
  }

  void Pass(const AnalysisContext& context, const char* name)
  {
    if (closed_) ++callsAfterClose_;
    std::lock_guard lock(mutex_);
    JobOf(context).passes.emplace_back(name);
  }

  void MainPass(const AnalysisContext& context)
  {
    Pass(context, "main");
    const int64_t mismatches = CountMismatches(context);
    {
      std::lock_guard lock(mutex_);
      JobOf(context).sampleMismatches = mismatches;
    }
    if (duringMainPass) duringMainPass(context.job);
  }

  int64_t CountMismatches(const AnalysisContext& context) const
  {
    // The bound track's block, never the current track's: another track
    // may be made current while the pool runs.
    const int64_t blockSamples = static_cast<int64_t>(FramesPerBlock) * FrameLength;
    const int64_t first = (context.job.blockIndex - 1) * blockSamples;
    int64_t mismatches = 0;
    std::vector<float> expected(static_cast<size_t>(ChannelBufferSamples));
    for (int32_t slot = 0; slot < ChannelBufferCount; ++slot) {
      const float* samples = context.samples[slot].get();
      // The loaded samples, less their constant offset, as the poster hands
      // them on.
      for (int32_t i = 0; i < ChannelBufferSamples; ++i) {
        expected[static_cast<size_t>(i)] = AnalysedValue(input_, input_.SlotSample(slot, first + i));
      }
      RemoveConstantOffset(expected.data(), ChannelBufferSamples, blockSamples);
      for (int32_t i = 0; i < ChannelBufferSamples; ++i) {
        if (samples[i] != expected[static_cast<size_t>(i)]) ++mismatches;
      }
    }
    return mismatches;
  }

  void Collect(const AnalysisContext& context, int32_t first, int32_t end)
  {
    if (closed_) ++callsAfterClose_;
    std::lock_guard lock(mutex_);
    collected_[{context.job.sectionIndex, context.job.blockIndex}] = {first, end};
  }

  void Group(const AnalysisContext& context, int32_t first, int32_t end)
  {
    if (closed_) ++callsAfterClose_;
    // The caller holds NoteBuildLock: no other output step may run now.
    if (insideOutput_.exchange(true)) ++overlappingOutputs_;
    std::lock_guard lock(mutex_);
    const BlockPosition& job = context.job;
    const int32_t offset = job.startFrame - job.firstFrame;
    const auto collected = collected_.find({job.sectionIndex, job.blockIndex});
    const bool same = collected != collected_.end() && collected->second == std::pair{first, end};
    outputs_.push_back({job.sectionIndex, job.blockIndex, first + offset, end + offset, BoundTrack, same, sequence_++});
    for (int32_t frame = first; frame < end; ++frame) {
      std::vector<double> content = FrameContent(context, frame);
      const auto [entry, added] = contents_.emplace(frame + offset, content);
      if (!added && entry->second != content) ++conflicts_;
    }
    insideOutput_ = false;
  }

  static std::vector<double> FrameContent(const AnalysisContext& context, int32_t frame)
  {
    std::vector<double> content;
    for (int32_t slot = 0; slot < ChannelBufferCount; ++slot) {
      double sum = 0.0;
      const float* samples = context.samples[slot].get() + static_cast<int64_t>(frame) * FrameLength;
      for (int32_t i = 0; i < FrameLength; ++i) sum += samples[i] * (i + 1);
      content.push_back(sum);
    }
    return content;
  }

  void Join(int32_t track, int32_t frame, int32_t* noteIndex)
  {
    std::lock_guard lock(mutex_);
    joins_.push_back(frame);
    joinTracks_.push_back(track);
    if (firstJoinSequence_ < 0) firstJoinSequence_ = sequence_;
    ++sequence_;
    EXPECT_EQ(*noteIndex, 0) << "one state variable, starting at 0, passed to every call";
  }

  JobRecord& JobOf(const AnalysisContext& context)
  {
    for (JobRecord& record : jobs_) {
      if (record.job.blockIndex == context.job.blockIndex && record.job.sectionIndex == context.job.sectionIndex) {
        return record;
      }
    }
    jobs_.push_back({context.job, 0, {}});
    return jobs_.back();
  }

  const EngineInput& input_;
  mutable std::mutex mutex_;
  std::vector<JobRecord> jobs_;
  std::vector<OutputRecord> outputs_;
  std::map<std::pair<int32_t, int32_t>, std::pair<int32_t, int32_t>> collected_;  // (section, block): frames
  std::map<int32_t, std::vector<double>> contents_;
  std::vector<int32_t> joins_;
  std::vector<int32_t> joinTracks_;
  int32_t sequence_ = 0;
  int32_t firstJoinSequence_ = -1;
  std::atomic<bool> closed_{false};
  std::atomic<int32_t> callsAfterClose_{0};
  std::atomic<int32_t> conflicts_{0};
  std::atomic<bool> insideOutput_{false};
  std::atomic<int32_t> overlappingOutputs_{0};
};

}  // namespace enginetest
