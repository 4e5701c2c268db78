#pragma once
// The sections of a file: its blocks divided into up to 128 runs that
// workers analyse at the same time, each section starting one block before
// the previous one ends so that the notes at the borders can be joined; the
// order in which the wave reader picks blocks; the turn in which each block
// writes its output; and the memory check that limits the section count.
//
// Threads: the wave-data task plans, picks, posts and joins; workers take
// their output turns; progress displays read SectionProgress. The table, its
// count and the single-run output counter are guarded by SectionLock; a
// caller that needs WorkerSlotLock too takes it first.
//
// A stop makes no wait hang and keeps each section's output a prefix in
// block order: a block that is handed out but never analysed is marked
// abandoned, the section's output ends before it, and the blocks after it
// skip their output.

#include <cstdint>

#include "engine/analysis_context.h"
#include "engine/analysis_windows.h"

struct AnalysisSection {
  int32_t startBlock = 0;          // first block (inclusive)
  int32_t endBlock = 0;            // one past the last block
  int32_t nextBlockToRead = 0;     // the next block PickNextSection hands out
  int32_t nextBlockToOutput = 0;   // the block whose output may be written next
  int32_t blocksInFlight = 0;      // handed out and not yet output
  int32_t firstAbandonedBlock = 0; // the section's output ends before it; kNoAbandonedBlock
};

inline constexpr int32_t kMaxAnalysisSections = 128;
inline constexpr int32_t kNoAbandonedBlock = 0x7fffffff;

extern AnalysisSection AnalysisSections[kMaxAnalysisSections];
extern int32_t AnalysisSectionCount;
// The output turn of a sequential read (section index -1), restarted with
// every sequential pool, and where its output ends.
extern int32_t SingleRunOutputCounter;
extern int32_t SingleRunFirstAbandonedBlock;
// Blocks a section may have in flight: 1 when a file is analysed in several
// sections, else 2. Set by StartAnalysisWorkers. A section may have a second
// in flight also while a worker would otherwise idle, never more.
extern int32_t SectionBlocksInFlight;
inline constexpr int32_t kMaxSectionBlocksInFlight = 2;

// The most sections a file is divided into: 128 unless the memory check
// lowered it.
extern int32_t SectionLimit;
// In the Ripper, whether the entry being ripped asks for one section (0 or
// 1); -1 in the main application, where holding the Command key asks for it.
extern int8_t RipperSingleSection;

// Lowers the section limit when the physical memory (EnginePhysicalMemoryMB)
// cannot hold 460 MB (320 with smallModel) per processor plus 2048 MB, with
// a 10 % allowance; with showMessage it says so ("MGS_WVcoreramreq").
void CheckAnalysisMemory(bool showMessage, bool smallModel);

// The memory check for the length of the audio to be read: whether the
// physical memory (with the 10 % allowance) holds 2048 MB, one section's
// memory (as the last CheckAnalysisMemory chose it) and what the Rip of
// that much audio grows to (about 2.6 MB per second at 44.1 kHz, 3.8 at 8,
// 16 and 32 kHz). When it does not, it says so ("ER_WVaudiotoolong": the
// minutes, the memory needed and the memory present, in GB) and answers
// false: the read is refused before it starts. True while the physical
// memory is not known (0).
bool AnalysisMemoryHolds(double seconds, uint32_t sampleRate);

// Plans the sections of a read of sampleCount samples per channel, in
// blocks of FramesPerBlock x FrameLength samples of the current track: at
// most as many as there are processors, as the section limit allows, and
// as the physical memory holds beside the Rip of that much audio (at least
// one).
void PlanSections(uint32_t sampleCount);

// The section whose next block should be read, that block in *block; -1
// once every block has been handed out, when no pool runs or once the stop
// flag is set. Waits in 30 ms steps while every section with blocks left
// has its blocks in flight. Takes WorkerSlotLock, then SectionLock.
int32_t PickNextSection(int32_t* block);

// The section's start block and whether block is its last (or the stop flag
// is set); false for a section that does not exist.
bool SectionBlockPosition(uint32_t section, int32_t block, int32_t* startBlock, bool* last);

// The fraction 0..1 of the planned blocks handed out (each section's first
// block not counted).
float SectionProgress();

// Where a block stands in its section's output order.
enum class OutputTurn {
  Wait,   // blocks before it have still to write
  Write,  // its turn: the blocks before it have written
  Skip,   // its section's output ended before it: it writes nothing
};

// The block's turn; with stopping set (the stop flag or the worker's stop
// request), a block after an abandoned one skips at once instead of waiting
// until the blocks before the abandoned one have written.
OutputTurn BlockOutputTurn(const BlockPosition& block, bool stopping);

// The block is done: after writing, its section's (or the sequential
// read's) next block to output moves on; its section has one block less in
// flight.
void FinishSectionBlock(const BlockPosition& block, bool wrote);

// The block was handed out but will never be analysed: its section's output
// ends before it.
void MarkBlockAbandoned(int32_t sectionIndex, int32_t blockIndex);

// Whether a block before this one in its section (or sequential read) was
// abandoned, so that this block's output will not be written.
bool BlockOutputAbandoned(const BlockPosition& block);

// Starts the output of a sequential read afresh.
void RestartSingleRunOutput();

// The track whose notes the sections' pool builds (the bound track of a
// sectioned pool), or -1: no sectioned pool has started since the last join.
void BindSectionsToTrack(int32_t track);

// Joins the notes of the sections' track at every section border once all
// blocks are done: waits (30 ms steps) until no worker holds a job, then,
// under NoteBuildLock and NoteImageLock, sorts the notes and lets note
// building join at each border frame, and drops the note images. Nothing
// with fewer than two sections or when no sectioned pool ran.
void JoinSections();

// The buffer frames a block writes, so that consecutive blocks write
// consecutive frames: block b the absolute frames b x F - F/2 .. b x F + F/2
// - 1, the first block of the file from frame 0, a last block up to its
// end; a section's first block (other than section 0's) overlaps the
// previous section and writes nothing, and the last block of a section
// other than the last writes one frame more, so that both sections write
// the border frame e x F - F/2 (e the earlier section's end block).
FrameSpan BlockOutputFrames(const BlockPosition& block);

// Whether the block's output ends with a border frame, which the next
// section writes again: the last block of a section other than the last.
bool OutputEndsAtSectionBorder(const BlockPosition& block);
