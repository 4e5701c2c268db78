#include "engine/analysis_sections.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "audio/reading_state.h"
#include "document/harmonic_record.h"
#include "document/note_table.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "document/view_hooks.h"
#include "engine/engine_params.h"
#include "engine/engine_polling.h"
#include "engine/main_pass.h"
#include "engine/notes_hooks.h"
#include "engine/worker_pool.h"
#include "platform/alerts.h"
#include "platform/engine_locks.h"
#include "platform/key_state.h"

AnalysisSection AnalysisSections[kMaxAnalysisSections];
int32_t AnalysisSectionCount = 0;
int32_t SingleRunOutputCounter = 0;
int32_t SingleRunFirstAbandonedBlock = kNoAbandonedBlock;
int32_t SectionBlocksInFlight = 2;
int32_t SectionLimit = kMaxAnalysisSections;
int8_t RipperSingleSection = -1;

namespace {

int32_t sectionsTrack = -1;

}  // namespace

namespace {

constexpr int32_t kBaseMemoryMB = 2048;
constexpr int64_t kSectionMemoryMB = 460;
constexpr int64_t kSmallSectionMemoryMB = 320;
// What a Rip grows by per analysis frame of its audio while it is made and
// held (the notes' harmonic records, chiefly): the growth of the peak
// memory of engine_rip from 60 to 120 s of dense stereo music at 44.1 kHz,
// about 2.6 MB a second (86 frames).
constexpr double kRipMemoryKBPerFrame = 31.0;

// The memory of one section under the model of the last memory check.
int64_t sectionMemoryMB = kSectionMemoryMB;

// The memory that the Rip of so many analysis frames grows to.
int64_t RipMemoryMB(double frames) { return static_cast<int64_t>(std::ceil(frames * kRipMemoryKBPerFrame / 1024.0)); }

// How many sections the physical memory holds (with a 10 % allowance) beside
// the base and a Rip of so many frames; 0 when not even one,
// kMaxAnalysisSections when the memory is not known.
int32_t SectionsMemoryHolds(double frames) {
  const int64_t memory = EnginePhysicalMemoryMB;
  if (memory == 0) return kMaxAnalysisSections;
  const int64_t left = memory * 110 / 100 - kBaseMemoryMB - RipMemoryMB(frames);
  return static_cast<int32_t>(std::clamp<int64_t>(left / sectionMemoryMB, 0, kMaxAnalysisSections));
}

int64_t CeilingDivide(int64_t a, int64_t b) { return (a + b - 1) / b; }

int32_t Length(const AnalysisSection& section) { return section.endBlock - section.startBlock; }

bool SingleSectionRequested() {
  if (RipperSingleSection >= 0) return RipperSingleSection != 0;
  return IsKeyDown(kKeyCommand);
}

// Samples per channel of one block of the current track.
int64_t CurrentBlockSamples() {
  const TrackRecord* track = TrackAt(-1);
  if (track == nullptr) return 0;
  return static_cast<int64_t>(track->frameLength) * AnalysisTiming.blockFactor;
}

// Fills the table: section 0 ends at firstEnd; each later section starts
// one block before the previous one ends and takes h blocks while more than
// o blocks are left for each section still to come, else o.
void PlanSectionTable(int32_t blocks, int32_t count, int32_t h, int32_t o, int32_t firstEnd) {
  AnalysisSectionCount = count;
  AnalysisSections[0] = {0, firstEnd};
  for (int32_t i = 1; i < count; ++i) {
    const int32_t previousEnd = AnalysisSections[i - 1].endBlock;
    const int32_t size = blocks - previousEnd > o * (count - i) ? h : o;
    AnalysisSections[i] = {std::max(0, previousEnd - 1), previousEnd + size};
  }
  for (int32_t i = 0; i < count; ++i) {
    AnalysisSection& section = AnalysisSections[i];
    section.nextBlockToRead = section.nextBlockToOutput = section.startBlock;
    section.blocksInFlight = 0;
    section.firstAbandonedBlock = kNoAbandonedBlock;
  }
}

// The section a block belongs to; null for a sequential read.
AnalysisSection* SectionOf(int32_t sectionIndex) {
  return sectionIndex >= 0 && sectionIndex < AnalysisSectionCount ? &AnalysisSections[sectionIndex] : nullptr;
}

// Under SectionLock: where the output of a section (or the sequential
// read) ends.
int32_t& FirstAbandonedBlockOf(int32_t sectionIndex) {
  AnalysisSection* section = SectionOf(sectionIndex);
  return section != nullptr ? section->firstAbandonedBlock : SingleRunFirstAbandonedBlock;
}

bool PoolRuns() {
  MutexHold hold(&WorkerSlotLock);
  return WorkerCount > 0;
}

enum class Pick { Taken, Busy, None };

int32_t BlocksLeft(const AnalysisSection& section) { return section.endBlock - section.nextBlockToRead; }

bool HasBlocksToHandOut(const AnalysisSection& section) {
  return section.firstAbandonedBlock == kNoAbandonedBlock && section.nextBlockToRead < section.endBlock;
}

// Under SectionLock: takes the next block. A section with room under
// SectionBlocksInFlight comes first, the longest first. Otherwise, while
// fewer blocks are in flight than workers run (the other sections are done),
// a section with one block in flight takes a second, the one with the most
// blocks left first: the second block measures its spectra and peaks while
// the first finishes, so that a long section at the end keeps an idle
// worker busy. A third would only wait for the hand-over.
Pick TakeNextBlock(int32_t workers, int32_t* section, int32_t* block) {
  int32_t best = -1;
  int32_t second = -1;
  int32_t inFlight = 0;
  bool busy = false;
  for (int32_t i = 0; i < AnalysisSectionCount; ++i) {
    const AnalysisSection& candidate = AnalysisSections[i];
    inFlight += candidate.blocksInFlight;
    if (!HasBlocksToHandOut(candidate)) continue;
    if (candidate.blocksInFlight < SectionBlocksInFlight) {
      if (best < 0 || Length(candidate) > Length(AnalysisSections[best])) best = i;
      continue;
    }
    busy = true;
    if (candidate.blocksInFlight >= kMaxSectionBlocksInFlight) continue;
    if (second < 0 || BlocksLeft(candidate) > BlocksLeft(AnalysisSections[second])) second = i;
  }
  if (best < 0 && inFlight < workers) best = second;
  if (best < 0) return busy ? Pick::Busy : Pick::None;
  AnalysisSection& chosen = AnalysisSections[best];
  ++chosen.blocksInFlight;
  *section = best;
  *block = chosen.nextBlockToRead++;
  return Pick::Taken;
}

}  // namespace

void CheckAnalysisMemory(bool showMessage, bool smallModel) {
  const int64_t processors = EngineProcessorCount();
  const int64_t perSection = smallModel ? kSmallSectionMemoryMB : kSectionMemoryMB;
  sectionMemoryMB = perSection;
  const int64_t need = processors * perSection + kBaseMemoryMB;
  const int64_t memory = EnginePhysicalMemoryMB;
  if (memory * 110 / 100 >= need) return;
  SectionLimit = static_cast<int32_t>(std::max<int64_t>(1, (memory - kBaseMemoryMB) / perSection));
  if (!showMessage) return;
  const auto needGB = static_cast<int32_t>((need / 1024 + 3) & ~int64_t{3});
  const auto memoryGB = static_cast<int32_t>((memory + 1023) / 1024);
  const auto percent = static_cast<int32_t>(
      std::min(100.0, std::trunc(SectionLimit * 100.0 / static_cast<double>(processors) + 0.5)));
  ShowMessageById(0, "MGS_WVcoreramreq", needGB, memoryGB, percent, static_cast<int32_t>(processors));
}

bool AnalysisMemoryHolds(double seconds, uint32_t sampleRate) {
  const int32_t frameLength = AnalysisFrameLength(sampleRate);
  const double frames = seconds * sampleRate / frameLength;
  if (SectionsMemoryHolds(frames) > 0) return true;
  const int64_t need = kBaseMemoryMB + sectionMemoryMB + RipMemoryMB(frames);
  const auto minutes = static_cast<int32_t>(std::ceil(seconds / 60.0));
  const auto needGB = static_cast<int32_t>((need + 1023) / 1024);
  const auto memoryGB = static_cast<int32_t>((int64_t{EnginePhysicalMemoryMB} + 1023) / 1024);
  ShowMessageById(0, "ER_WVaudiotoolong", minutes, needGB, memoryGB);
  return false;
}

void PlanSections(uint32_t sampleCount) {
  const int64_t blockSamples = CurrentBlockSamples();
  const auto blocks = static_cast<int32_t>(blockSamples > 0 ? CeilingDivide(sampleCount, blockSamples) : 0);
  const TrackRecord* track = TrackAt(-1);
  const double frames =
      track != nullptr && track->frameLength > 0 ? static_cast<double>(sampleCount) / track->frameLength : 0.0;
  int32_t d = std::min({EngineProcessorCount(), SectionLimit, std::max(1, SectionsMemoryHolds(frames))});
  if (SingleSectionRequested()) d = std::min(d, 1);

  MutexHold hold(&SectionLock);
  const int32_t g = std::max(1, std::min(blocks, d));
  const auto h = static_cast<int32_t>(CeilingDivide(blocks, g));
  const int32_t o = blocks / g;
  const bool oneFewer = h == 1 && std::min(blocks, d) > 1;
  const int32_t count = oneFewer ? g - 1 : g;
  int32_t firstEnd = 0;
  if (h == 1) {
    firstEnd = std::min(blocks, 2);
  } else {
    firstEnd = o * count < blocks ? h : o;
  }
  PlanSectionTable(blocks, count, h, o, firstEnd);
}

int32_t PickNextSection(int32_t* block) {
  if (!PoolRuns()) return -1;
  int32_t picked = -1;
  PollUntil([&] {
    MutexHold slotHold(&WorkerSlotLock);
    MutexHold hold(&SectionLock);
    if (AnalysisSectionCount == 0 || AnalysisStopFlag != 0) return true;
    int32_t section = -1;
    const Pick pick = TakeNextBlock(WorkerCount, &section, block);
    if (pick == Pick::Taken) picked = section;
    return pick != Pick::Busy;
  });
  return picked;
}

bool SectionBlockPosition(uint32_t section, int32_t block, int32_t* startBlock, bool* last) {
  MutexHold hold(&SectionLock);
  if (section >= static_cast<uint32_t>(AnalysisSectionCount)) return false;
  const AnalysisSection* entry = &AnalysisSections[section];
  *startBlock = entry->startBlock;
  *last = AnalysisStopFlag != 0 || entry->endBlock == block + 1;
  return true;
}

float SectionProgress() {
  MutexHold hold(&SectionLock);
  int64_t handedOut = 0;
  int64_t total = 0;
  for (int32_t i = 0; i < AnalysisSectionCount; ++i) {
    const AnalysisSection& section = AnalysisSections[i];
    handedOut += std::max(0, section.nextBlockToRead - section.startBlock - 1);
    total += Length(section);
  }
  return total > 0 ? static_cast<float>(static_cast<double>(handedOut) / static_cast<double>(total)) : 0.0f;
}

OutputTurn BlockOutputTurn(const BlockPosition& block, bool stopping) {
  MutexHold hold(&SectionLock);
  const AnalysisSection* section = SectionOf(block.sectionIndex);
  const int32_t next = section != nullptr ? section->nextBlockToOutput : SingleRunOutputCounter;
  const int32_t abandoned = FirstAbandonedBlockOf(block.sectionIndex);
  if (abandoned < block.blockIndex) return stopping || next >= abandoned ? OutputTurn::Skip : OutputTurn::Wait;
  return next >= block.blockIndex ? OutputTurn::Write : OutputTurn::Wait;
}

void FinishSectionBlock(const BlockPosition& block, bool wrote) {
  MutexHold hold(&SectionLock);
  AnalysisSection* section = SectionOf(block.sectionIndex);
  if (section == nullptr) {
    if (wrote) ++SingleRunOutputCounter;
    return;
  }
  if (wrote) ++section->nextBlockToOutput;
  if (section->blocksInFlight > 0) --section->blocksInFlight;
}

void MarkBlockAbandoned(int32_t sectionIndex, int32_t blockIndex) {
  MutexHold hold(&SectionLock);
  int32_t& abandoned = FirstAbandonedBlockOf(sectionIndex);
  abandoned = std::min(abandoned, blockIndex);
}

bool BlockOutputAbandoned(const BlockPosition& block) {
  MutexHold hold(&SectionLock);
  return FirstAbandonedBlockOf(block.sectionIndex) < block.blockIndex;
}

FrameSpan BlockOutputFrames(const BlockPosition& block) {
  const int32_t half = (block.endFrame - block.firstFrame) / 2;
  const bool sectionStart = block.blockIndex == block.sectionStartBlock;
  FrameSpan frames;
  frames.first = sectionStart ? block.firstFrame : block.firstFrame - half;
  if (sectionStart && block.sectionIndex > 0) frames.first = block.firstFrame + half;
  frames.end = block.last ? block.endFrame : block.firstFrame + half;
  if (OutputEndsAtSectionBorder(block)) frames.end = block.endFrame - half + 1;
  return frames;
}

bool OutputEndsAtSectionBorder(const BlockPosition& block) {
  MutexHold hold(&SectionLock);
  const AnalysisSection* section = SectionOf(block.sectionIndex);
  const bool innerSection = section != nullptr && block.sectionIndex + 1 < AnalysisSectionCount;
  return innerSection && block.blockIndex + 1 == section->endBlock;
}

void RestartSingleRunOutput() {
  MutexHold hold(&SectionLock);
  SingleRunOutputCounter = 0;
  SingleRunFirstAbandonedBlock = kNoAbandonedBlock;
}

void BindSectionsToTrack(int32_t track) {
  MutexHold hold(&SectionLock);
  sectionsTrack = track;
}

namespace {

// The sections' workers take set ids and record ids as they meet sets and
// build notes, in whatever order they reach them; after the joins both
// follow the notes' order (notes of one set keep sharing its id), so that a
// rip stores the same ids on every run.
void NumberNotesInOrder(NoteArray& notes) {
  std::unordered_map<int32_t, int32_t> setIds;
  for (int32_t n = 0; n < notes.count; ++n) {
    HarmonicRecord* record = notes.notes[n].analysis.get();
    if (record == nullptr) continue;
    record->noteId = TakeNoteId();
    const auto [renamed, first] = setIds.try_emplace(record->analysisSetId, 0);
    if (first) renamed->second = TakeSetId();
    record->analysisSetId = renamed->second;
  }
}

}  // namespace

void JoinSections() {
  int32_t borders[kMaxAnalysisSections];
  int32_t borderCount = 0;
  int32_t track = -1;
  {
    MutexHold hold(&SectionLock);
    track = std::exchange(sectionsTrack, -1);
    for (int32_t i = 0; i + 1 < AnalysisSectionCount; ++i) {
      borders[borderCount++] = AnalysisSections[i].endBlock * FramesPerBlock - FramesPerBlock / 2;
    }
  }
  if (borderCount == 0 || track < 0) return;
  // The last blocks handed out may still be writing the border frames. The
  // wait ends also after a stop: every job left then ends soon.
  PollUntil(AnalysisWorkersIdle);
  MutexHold buildHold(&NoteBuildLock);
  {
    MutexHold imageHold(&NoteImageLock);
    if (TrackRecord* record = TrackAt(track); record != nullptr && record->noteArrays[0].count > 0) {
      NoteArray& notes = record->noteArrays[0];
      SortNotesFast(notes.notes.get(), static_cast<uint32_t>(notes.count), -1);
    }
    int32_t noteIndex = 0;
    for (int32_t i = 0; i < borderCount; ++i) engine::notesHooks().JoinNotesAtFrame(track, borders[i], &noteIndex);
    if (TrackRecord* record = TrackAt(track)) NumberNotesInOrder(record->noteArrays[0]);
  }
  document::viewHooks().ClearNoteImageCache(-1);
}
