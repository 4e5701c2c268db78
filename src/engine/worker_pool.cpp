#include "engine/worker_pool.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "audio/channel_reading.h"
#include "audio/current_wave_format.h"
#include "audio/reading_state.h"
#include "engine/analysis_passes.h"
#include "engine/analysis_sections.h"
#include "engine/band_cascade.h"
#include "engine/engine_counters.h"
#include "engine/engine_params.h"
#include "engine/engine_polling.h"
#include "engine/fft.h"
#include "engine/hand_over.h"
#include "engine/kernels.h"
#include "engine/spectral_frames.h"
#include "platform/engine_locks.h"

int32_t WorkerCount = 0;
WorkerTaskStarter StartWorkerTask = StartJoinableTask;

AnalysisPassTable& analysisPasses() {
  static AnalysisPassTable passes;
  return passes;
}

namespace {

// The slots of the running pool, WorkerCount of them; guarded by
// WorkerSlotLock. Freed only after every worker has been joined.
std::unique_ptr<WorkerSlot[]> workerSlots;

// Sample buffers of jobs already copied into a worker's context, for the
// next blocks' conversion: a buffer made afresh costs a page fault every
// 4 KB. Guarded by WorkerSlotLock; emptied when a pool starts and ends (the
// buffer length follows the engine parameters).
std::vector<std::unique_ptr<float[]>> spareSampleBuffers;

// Under WorkerSlotLock: a spare buffer of ChannelBufferSamples floats, or a
// new one (null when memory runs out).
std::unique_ptr<float[]> SampleBuffer() {
  if (spareSampleBuffers.empty()) {
    return std::unique_ptr<float[]>(new (std::nothrow) float[static_cast<size_t>(ChannelBufferSamples)]);
  }
  std::unique_ptr<float[]> buffer = std::move(spareSampleBuffers.back());
  spareSampleBuffers.pop_back();
  return buffer;
}

// Keeps a loaded job's buffers for the next conversions: as many as the
// blocks in flight can hold, the rest are freed.
void KeepSampleBuffers(ChannelBlockSamples& samples) {
  MutexHold hold(&WorkerSlotLock);
  const auto most = static_cast<size_t>(WorkerCount + 1) * kMaxChannelBuffers;
  for (std::unique_ptr<float[]>& buffer : samples) {
    if (buffer && spareSampleBuffers.size() < most) spareSampleBuffers.push_back(std::move(buffer));
    buffer.reset();
  }
}

bool StopRequested() { return AnalysisStopFlag != 0; }

bool IsStopping(int32_t state) { return state == kWorkerStopRequested || state == kWorkerStopped; }

// A block that was handed out but will never be analysed: its section's
// output ends before it and, while a pool runs, its hand-over node posts
// every stage empty so that a successor already running does not wait for
// it. Called without WorkerSlotLock, before the worker (if any) ends.
void AbandonBlock(const BlockPosition& position) {
  MarkBlockAbandoned(position.sectionIndex, position.blockIndex);
  bool poolRuns = false;
  {
    MutexHold hold(&WorkerSlotLock);
    poolRuns = WorkerCount > 0;
  }
  if (poolRuns) PostAbandonedBlock(position.sectionIndex, position.blockIndex);
  WakeEnginePolls();
}

// --- Starting -----------------------------------------------------------------------

// The reader fills the channel buffers with 8-bit or 16-bit samples only;
// any other width would reach the workers as silence.
bool ChannelSamplesCanBeAnalysed() {
  const uint16_t bits = CurrentWaveFormat()->bitsPerSample;
  return bits == 8 || bits == 16;
}

int32_t PlanWorkers(bool sectioned) {
  MutexHold hold(&SectionLock);
  const int32_t sections = sectioned ? AnalysisSectionCount : 1;
  SectionBlocksInFlight = sectioned && AnalysisSectionCount > 1 ? 1 : 2;
  if (!sectioned) {
    SingleRunOutputCounter = 0;
    SingleRunFirstAbandonedBlock = kNoAbandonedBlock;
  }
  return std::min(EngineProcessorCount(), SectionBlocksInFlight * sections);
}

// Under WorkerSlotLock: makes the slots and starts one task each; a slot
// whose task cannot start is stopped at once, so that nothing waits for it.
// Answers the tasks started.
int32_t StartWorkers(int32_t count) {
  workerSlots.reset(new (std::nothrow) WorkerSlot[static_cast<size_t>(count)]);
  if (!workerSlots) return 0;
  WorkerCount = count;
  int32_t started = 0;
  for (int32_t i = 0; i < count; ++i) {
    WorkerSlot& slot = workerSlots[i];
    if (StartWorkerTask(&slot.task, AnalysisWorkerMain, &slot, kDefaultTaskWeight)) {
      ++started;
    } else {
      slot.task.taskId = 0;
      slot.state = kWorkerStopped;
    }
  }
  if (started == 0) {
    workerSlots.reset();
    WorkerCount = 0;
  }
  return started;
}

// --- Posting ------------------------------------------------------------------------

// The block's samples as floats, one buffer per channel buffer in use,
// without the constant offset that cheap recorders and converters leave (it
// would become band notes and low pitched notes); false when memory runs
// out.
bool ConvertBlockSamples(ChannelBlockSamples& samples) {
  const auto length = static_cast<size_t>(ChannelBufferSamples);
  for (int32_t channel = 0; channel < ChannelBufferCount; ++channel) {
    samples[channel] = SampleBuffer();
    float* out = samples[channel].get();
    if (out == nullptr) return false;
    const uint8_t* bytes = ChannelSampleBuffers.samples8[channel];
    const int16_t* words = ChannelSampleBuffers.samples16[channel];
    if (ChannelSampleBits == 8 && bytes != nullptr) {
      for (size_t i = 0; i < length; ++i) out[i] = static_cast<float>((bytes[i] - 128) * 256);
    } else if (ChannelSampleBits == 16 && words != nullptr) {
      for (size_t i = 0; i < length; ++i) out[i] = words[i];
    } else {
      std::fill_n(out, length, 0.0f);
    }
    RemoveConstantOffset(out, static_cast<int64_t>(length), static_cast<int64_t>(FramesPerBlock) * FrameLength);
  }
  return true;
}

enum class Posting { Posted, Wait, Drop };

// Under WorkerSlotLock: gives the job to the first idle slot.
Posting TryPostJob(AnalysisJob& job) {
  if (WorkerCount == 0) return Posting::Drop;
  bool allStopping = true;
  for (int32_t i = 0; i < WorkerCount; ++i) {
    WorkerSlot& slot = workerSlots[i];
    if (slot.state == kWorkerIdle) {
      slot.job = std::move(job);
      slot.state = kWorkerJobPosted;
      return Posting::Posted;
    }
    allStopping = allStopping && IsStopping(slot.state);
  }
  return allStopping ? Posting::Drop : Posting::Wait;
}

// --- The worker ---------------------------------------------------------------------

// Waits for a job in 30 ms steps and takes it; false when the worker should
// end (a stop request, or the stop flag). A job taken after the stop flag
// was set is abandoned.
bool TakeJob(WorkerSlot& slot, AnalysisJob& job) {
  int32_t state = kWorkerStopped;
  const bool settled = PollUntil(
      [&] {
        MutexHold hold(&WorkerSlotLock);
        state = slot.state;
        if (state == kWorkerJobPosted) {
          job = std::move(slot.job);
          slot.state = kWorkerRunning;
        }
        return state != kWorkerIdle && state != kWorkerRunning;
      },
      StopRequested);
  if (!settled || state != kWorkerJobPosted) return false;
  if (!StopRequested()) return true;
  AbandonBlock(job.position);
  return false;
}

void RunBlockPasses(AnalysisContext& context) {
  const AnalysisPassTable& passes = analysisPasses();
  if (MaxNotesRipOption != 0) passes.SpectralFrontEnd(context);
  passes.MainAnalysisPass(context);
  passes.BuildNoteTracks(context);
  passes.RefineHarmonicTables(context, context.job.firstFrame, context.job.endFrame);
  if (SecondPassEnabled) passes.SecondAnalysisPass(context, 0);
  passes.PostOpenTracks(context);
}

OutputTurn WaitForOutputTurn(const WorkerSlot& slot, const BlockPosition& block) {
  OutputTurn turn = OutputTurn::Wait;
  PollUntil([&] {
    MutexHold hold(&WorkerSlotLock);
    const bool stopping = StopRequested() || slot.state == kWorkerStopRequested;
    turn = BlockOutputTurn(block, stopping);
    return turn != OutputTurn::Wait;
  });
  return turn;
}

void WriteBlockOutput(AnalysisContext& context) {
  const AnalysisPassTable& passes = analysisPasses();
  const FrameSpan frames = BlockOutputFrames(context.job);
  passes.CollectFrameHarmonics(context, frames.first, frames.end);
  {
    MutexHold hold(&NoteBuildLock);
    passes.GroupFrameNotes(context, frames.first, frames.end);
  }
  passes.DeletePredecessorNode(context);
}

// A later section's first block: its warm-up block's passes, which post
// what the block then takes as its predecessor's. They work on a copy of the
// samples: the second pass removes the pitched partials from them.
void RunWarmUp(AnalysisContext& context, const AnalysisJob& job) {
  CopyJobSamples(context, job);
  StartBlock(context, WarmUpPosition(job.position));
  RunBlockPasses(context);
}

// Analyses one job and writes its output in turn; false when the worker
// should end.
bool RunJob(WorkerSlot& slot, AnalysisContext& context, AnalysisJob& job) {
  if (StartsLaterSection(job.position)) RunWarmUp(context, job);
  LoadAnalysisJob(context, job);
  KeepSampleBuffers(job.samples);
  RunBlockPasses(context);
  // A block whose hand-over failed is incomplete: its section's output ends
  // before it.
  if (context.handOverLost) AbandonBlock(context.job);
  const bool write = !context.handOverLost && WaitForOutputTurn(slot, context.job) == OutputTurn::Write;
  if (write) WriteBlockOutput(context);
  MutexHold hold(&WorkerSlotLock);
  FinishSectionBlock(context.job, write);
  if (slot.state == kWorkerRunning) slot.state = kWorkerIdle;
  WakeEnginePolls();
  return !IsStopping(slot.state);
}

// Everything the worker holds lives in this scope and is freed when it
// returns.
void RunWorker(WorkerSlot& slot) {
  const std::unique_ptr<AnalysisContext> context = NewAnalysisContext();
  {
    MutexHold hold(&WorkerSlotLock);
    if (!context) return;
    if (!IsStopping(slot.state)) slot.state = kWorkerIdle;
  }
  WakeEnginePolls();
  context->slot = &slot;
  AnalysisJob job;
  while (TakeJob(slot, job) && RunJob(slot, *context, job)) {
  }
  AddWorkerCounts(context->search.seedCapStops);
}

// A job still posted in the slot is abandoned (the slot takes no new one
// meanwhile); then the slot is stopped.
void EndWorker(WorkerSlot& slot) {
  AnalysisJob job;
  bool abandoned = false;
  {
    MutexHold hold(&WorkerSlotLock);
    abandoned = slot.state == kWorkerJobPosted;
    if (abandoned) job = std::move(slot.job);
    slot.state = kWorkerStopRequested;
  }
  if (abandoned) AbandonBlock(job.position);
  MutexHold hold(&WorkerSlotLock);
  slot.state = kWorkerStopped;
  WakeEnginePolls();
}

bool AllSlots(bool (*test)(int32_t state)) {
  MutexHold hold(&WorkerSlotLock);
  for (int32_t i = 0; i < WorkerCount; ++i) {
    if (!test(workerSlots[i].state)) return false;
  }
  return true;
}

}  // namespace

bool StartAnalysisWorkers(bool sectioned, bool parametersOnly) {
  MutexHold hold(&WorkerSlotLock);
  if (WorkerCount > 0) return false;
  if (!parametersOnly) BindSectionsToTrack(-1);
  if (!parametersOnly && !ChannelSamplesCanBeAnalysed()) return false;
  if (!DeriveEngineParameters(-1)) return false;
  // The process-wide spectral set-up, written only here, before any worker
  // exists, and read by the workers.
  SpectrumCacheGeometry();
  DesignBandStages();
  ComputeSpectralFrame(nullptr, 0, 0);
  if (parametersOnly) return true;
  spareSampleBuffers.clear();
  ChannelSampleBits = CurrentWaveFormat()->bitsPerSample;
  PrepareFftPlans(FftBaseSize);
  const int32_t workers = PlanWorkers(sectioned);
  if (workers <= 0 || StartWorkers(workers) == 0) return false;
  BindSectionsToTrack(sectioned ? BoundTrack : -1);
  return true;
}

bool PostSectionBlock(uint32_t section, int32_t block) {
  int32_t startBlock = 0;
  bool last = false;
  if (!SectionBlockPosition(section, block, &startBlock, &last)) return false;
  return PostSampleBlock(block * FramesPerBlock, startBlock, block, last, static_cast<int32_t>(section));
}

bool PostSampleBlock(int32_t startFrame, int32_t sectionStartBlock, int32_t blockIndex, bool last,
                     int32_t sectionIndex) {
  {
    MutexHold hold(&SectionLock);
    if (sectionIndex < -1 || sectionIndex >= AnalysisSectionCount) return false;
  }
  BlockPosition position{FramesPerBlock, 2 * FramesPerBlock, startFrame, blockIndex,
                         sectionStartBlock, sectionIndex, last};
  ChannelBlockSamples samples;
  bool converted = false;
  {
    MutexHold hold(&WorkerSlotLock);
    converted = WorkerCount > 0 && ConvertBlockSamples(samples);
  }
  if (!converted) {
    AbandonBlock(position);
    return true;
  }
  return PostWorkerJob(std::move(samples), position);
}

bool PostWorkerJob(ChannelBlockSamples samples, const BlockPosition& position) {
  AnalysisJob job{position, std::move(samples)};
  Posting posting = Posting::Drop;
  const bool settled = PollUntil(
      [&] {
        MutexHold hold(&WorkerSlotLock);
        posting = TryPostJob(job);
        return posting != Posting::Wait;
      },
      StopRequested);
  if (settled && posting == Posting::Posted) {
    WakeEnginePolls();
    return true;
  }
  AbandonBlock(position);
  return true;
}

void AnalysisWorkerMain(void* slot) {
  auto& workerSlot = *static_cast<WorkerSlot*>(slot);
  RunWorker(workerSlot);
  EndWorker(workerSlot);
}

bool AnalysisWorkersIdle() {
  return AllSlots([](int32_t state) { return state != kWorkerJobPosted && state != kWorkerRunning; });
}

void WaitAnalysisIdle() {
  {
    MutexHold hold(&WorkerSlotLock);
    if (WorkerCount == 0) return;
  }
  PollUntil([] { return StopRequested() || AnalysisWorkersIdle(); });
  StopAnalysisWorkers();
  {
    MutexHold hold(&WorkerSlotLock);
    workerSlots.reset();
    WorkerCount = 0;
    spareSampleBuffers.clear();
  }
  // Every worker has been joined: no successor reads a node any more, and
  // no worker reads the stage design.
  DeleteAllHandOverNodes();
  ReleaseBandStages();
}

bool WorkerStopAsked(const WorkerSlot* slot) {
  if (slot == nullptr) return false;
  MutexHold hold(&WorkerSlotLock);
  return IsStopping(slot->state);
}

void StopAnalysisWorkers() {
  {
    MutexHold hold(&WorkerSlotLock);
    for (int32_t i = 0; i < WorkerCount; ++i) {
      if (!IsStopping(workerSlots[i].state)) workerSlots[i].state = kWorkerStopRequested;
    }
  }
  WakeEnginePolls();
  PollUntil([] { return AllSlots([](int32_t state) { return state == kWorkerStopped; }); });
  // The slots stay until WaitAnalysisIdle frees them: only this task changes
  // the array, so it can be walked without the lock while the workers end.
  for (int32_t i = 0; i < WorkerCount; ++i) JoinTask(&workerSlots[i].task);
}
