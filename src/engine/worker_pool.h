#pragma once
// The pool of analysis workers: one task per worker slot, each analysing
// one block at a time in its own context and writing its output in block
// order within its section; the posting of blocks from the wave reader to
// idle workers; and the pool's start, idle wait and shut-down.
//
// Threads: the wave-data task starts the pool, posts blocks and waits for
// it; each worker runs AnalysisWorkerMain on a joinable task. The slots and
// WorkerCount are guarded by WorkerSlotLock (taken before SectionLock).
// Every wait sleeps 30 ms between checks and looks at AnalysisStopFlag and,
// in a worker, at its slot's stop request; no lock is held while sleeping.
//
// Shut-down frees nothing a worker uses until every started worker has
// reached state 5 and has been joined.

#include <cstdint>

#include "engine/analysis_context.h"
#include "platform/tasks.h"

// Worker slot states.
inline constexpr int32_t kWorkerNotStarted = 0;
inline constexpr int32_t kWorkerIdle = 1;
inline constexpr int32_t kWorkerJobPosted = 2;
inline constexpr int32_t kWorkerRunning = 3;
inline constexpr int32_t kWorkerStopRequested = 4;
inline constexpr int32_t kWorkerStopped = 5;

struct WorkerSlot {
  JoinableTask task;  // taskId 0 when the task could not be started
  int32_t state = kWorkerNotStarted;
  AnalysisJob job;  // owned by the slot from posting until the worker takes it
};

// Slots of the running pool; 0 while no pool runs.
extern int32_t WorkerCount;

// How the pool starts a worker's task: StartJoinableTask, replaced in tests
// to make a start fail.
using WorkerTaskStarter = bool (*)(JoinableTask* task, TaskEntry entry, void* parameter, uint32_t weight);
extern WorkerTaskStarter StartWorkerTask;

// Binds the current track and derives the engine parameters and the band
// table; with parametersOnly that is all. Otherwise starts the pool: two
// blocks in flight per section (one when sectioned with several sections),
// min(processors, blocks in flight x sections) workers (sections 1 when not
// sectioned, when the sequential output turn also restarts). In sectioned
// mode PlanSections comes first. False, with nothing changed, while a pool
// runs; false when the track cannot be analysed, the channel buffers hold
// samples other than 8- or 16-bit, or no worker task could be started.
bool StartAnalysisWorkers(bool sectioned, bool parametersOnly);

// Posts block `block` of a section once the reader has loaded it into the
// ChannelSampleBuffers. False for a section that does not exist.
bool PostSectionBlock(uint32_t section, int32_t block);

// Converts the block in the ChannelSampleBuffers to floats (8-bit v as
// (v - 128) x 256) and hands it to an idle worker. A block no worker will
// analyse (no pool, the stop flag, every worker stopping) is dropped and
// marked abandoned. False only for a section index that does not exist.
bool PostSampleBlock(int32_t startFrame, int32_t sectionStartBlock, int32_t blockIndex, bool last,
                     int32_t sectionIndex);

// Hands a converted block to the first idle slot, waiting in 30 ms steps
// for one; drops and marks it abandoned when no pool runs, every slot is
// stopping or stopped, or the stop flag is set. Always true.
bool PostWorkerJob(ChannelBlockSamples samples, const BlockPosition& position);

// The start routine of a worker task; its parameter is its WorkerSlot.
void AnalysisWorkerMain(void* slot);

// True when no slot holds a posted or running job (also when no pool runs).
bool AnalysisWorkersIdle();

// Unless the stop flag is set, waits until no slot holds a posted or running
// job; then stops the workers, frees the pool and deletes every hand-over
// node.
void WaitAnalysisIdle();

// Asks every worker to stop, waits until each has reached state 5 and joins
// every started worker task.
void StopAnalysisWorkers();

// Whether the worker of the slot has been asked to stop (false for null).
bool WorkerStopAsked(const WorkerSlot* slot);
