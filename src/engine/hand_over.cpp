#include "engine/hand_over.h"

#include <algorithm>
#include <new>
#include <utility>

#include "engine/analysis_sections.h"
#include "engine/band_table.h"
#include "engine/engine_params.h"
#include "engine/engine_polling.h"
#include "engine/spectral_frames.h"
#include "engine/worker_pool.h"

namespace {

// The newest node first; guarded by HandOverListLock.
HandOverNode* listHead = nullptr;

bool IsSectionStart(const BlockPosition& job) { return job.blockIndex == job.sectionStartBlock; }

bool IsWarmUp(const BlockPosition& job) { return job.sectionIndex == kWarmUpSection; }

// Where a block's predecessor node is: block and section index.
struct NodeKey {
  int32_t blockNumber = 0;
  int32_t sectionIndex = 0;
};

// False when the block has no predecessor.
bool PredecessorKey(const BlockPosition& job, NodeKey& key) {
  if (!IsSectionStart(job)) {
    key = {job.blockIndex - 1, job.sectionIndex};
    return true;
  }
  if (!StartsLaterSection(job)) return false;
  key = {job.blockIndex, kWarmUpSection};
  return true;
}

// Under the lock.
HandOverNode* FindNode(int32_t blockNumber, int32_t sectionIndex) {
  for (HandOverNode* node = listHead; node != nullptr; node = node->next) {
    if (node->blockNumber == blockNumber && node->sectionIndex == sectionIndex) return node;
  }
  return nullptr;
}

// Under the lock.
void LinkNode(HandOverNode* node) {
  node->previous = nullptr;
  node->next = listHead;
  if (listHead != nullptr) listHead->previous = node;
  listHead = node;
}

// Under the lock.
void UnlinkNode(HandOverNode* node) {
  if (node->previous != nullptr) node->previous->next = node->next;
  if (node->next != nullptr) node->next->previous = node->previous;
  if (listHead == node) listHead = node->next;
  node->previous = nullptr;
  node->next = nullptr;
}

// The point arrays its open tracks still own.
void FreeOpenTrackPoints(HandOverNode& node) {
  for (uint32_t i = 0; i < node.openTrackCount; ++i) FreeHandedOverPoints(node.openTracks[i]);
  node.openTrackCount = 0;
}

// An unlinked node with everything it owns.
void FreeNode(HandOverNode* node) {
  FreeOpenTrackPoints(*node);
  delete node;
}

// Under the lock.
void DeleteNode(HandOverNode* node) {
  UnlinkNode(node);
  FreeNode(node);
}

// An unlinked node made ready for another block: the point arrays of its
// open tracks freed, every count and stage as a new node's, the history
// records it posted empty again, its lists emptied with their storage kept.
void ResetNode(HandOverNode& node, int32_t blockNumber, int32_t sectionIndex) {
  FreeOpenTrackPoints(node);
  for (uint32_t i = 0; i < node.frameRecordCount; ++i) node.frameRecords[i].entryCount = 0;
  node.frameRecordCount = 0;
  node.blockNumber = blockNumber;
  node.sectionIndex = sectionIndex;
  node.stage = kHandOverCreated;
  node.spectralPosted = false;
  node.peakCount = 0;
  node.refinements.clear();
  for (std::vector<float>& samples : node.sharedSamples) samples.clear();
  node.lateRefinements.clear();
  node.lateRefinementsPosted = false;
  node.spectraPosted = false;
}

// A spare node of the context, reset for its job, or a new one; null when
// memory runs out.
HandOverNode* NodeForJob(AnalysisContext& context) {
  std::vector<HandOverNode*>& spares = context.spareNodes.nodes;
  HandOverNode* node = nullptr;
  if (!spares.empty()) {
    node = spares.back();
    spares.pop_back();
  } else {
    node = new (std::nothrow) HandOverNode;
    if (node == nullptr) return nullptr;
  }
  ResetNode(*node, context.job.blockIndex, context.job.sectionIndex);
  return node;
}

bool HasStageRooms(const HandOverNode& node) { return node.peaks && node.frameRecords && node.openTracks; }

// Room for every stage; false when memory runs out.
bool AllocateStageRooms(HandOverNode& node) {
  const auto bins = static_cast<size_t>(SpectralRowBins());
  for (int32_t channel = 0; channel < kMaxChannelBuffers; ++channel) {
    if (!IsAnalysedChannel(channel)) continue;
    for (auto& table : node.spectral[channel]) {
      table.reset(new (std::nothrow) SpectralBin[bins]());
      if (!table) return false;
    }
  }
  node.peaks = ZeroedPages<SpectralPeak>(kMaxFramePeaks);
  node.frameRecords = ZeroedPages<FrameHistoryRecord>(static_cast<size_t>(FrameHistoryCapacity()));
  node.openTracks = ZeroedPages<NoteTrack>(kMaxNoteTracks);
  return HasStageRooms(node);
}

// A history record's entries in use and their count: the rest of a record
// is never read, and copying all of it would touch megabytes per block.
void CopyUsedEntries(const FrameHistoryRecord& from, FrameHistoryRecord& to) {
  to.entryCount = from.entryCount;
  std::copy_n(from.entries, std::clamp<int32_t>(from.entryCount, 0, kMaxFrameSets), to.entries);
}

// Under the lock.
void RaiseStage(HandOverNode& node, int32_t stage) {
  node.stage = std::max(node.stage, stage);
  WakeEnginePolls();
}

// The successor's copy of a track: its frames renumbered by the shift (the
// successor's buffer starts that much later), the points before the
// successor's frame 0 dropped, the rest in a point array of its own. False
// when nothing is left or memory runs out.
bool RebaseTrack(const NoteTrack& track, int32_t shift, NoteTrack& copy) {
  const int32_t dropped = std::max(0, shift - track.firstFrame);
  const int32_t remaining = track.pointCount - dropped;
  if (remaining <= 0) return false;
  auto* points = new (std::nothrow) NoteTrackPoint[static_cast<size_t>(remaining)];
  if (points == nullptr) return false;
  std::copy_n(track.points + dropped, remaining, points);
  copy = track;
  copy.points = points;
  copy.pointCount = static_cast<uint16_t>(remaining);
  copy.firstFrame = static_cast<int16_t>(std::max(0, track.firstFrame - shift));
  return true;
}

// Whether the track's set still sounded when the main pass ended, so that
// its pruning never judged it: the tracks of a pitched set all end with the
// set's longest by then.
bool SetStillSoundsAtTheEnd(const AnalysisContext& context, const NoteTrack& track) {
  return track.firstFrame + track.pointCount >= context.job.endFrame + MainPassLookahead - 1 - LookAheadFrames;
}

// Whether the successor needs the track: not yet output, judged clean over
// its smoothing length (or its set not judged yet: one that began in the
// last own frames has had no time to be, and the successor goes on with it
// as an uncut analysis would), started before the end of the own frames and
// still sounding half a block before it.
bool TrackStaysOpen(const AnalysisContext& context, const NoteTrack& track) {
  if ((track.flags & kTrackDone) != 0 || track.points == nullptr) return false;
  if (!TrackHasCleanPoints(track, TrackJudgingFrames(track)) &&
      !SetStillSoundsAtTheEnd(context, track)) {
    return false;
  }
  if (track.firstFrame >= context.job.endFrame) return false;
  return track.firstFrame + track.pointCount >= context.job.endFrame - FramesPerBlock / 2;
}

}  // namespace

bool StartsLaterSection(const BlockPosition& job) {
  return IsSectionStart(job) && job.sectionIndex > 0 && !IsWarmUp(job);
}

BlockPosition WarmUpPosition(const BlockPosition& job) {
  BlockPosition warmUp = job;
  warmUp.firstFrame = SpectrumMargin;
  warmUp.endFrame = job.firstFrame;
  warmUp.startFrame = job.startFrame - (job.firstFrame - SpectrumMargin);
  warmUp.sectionIndex = kWarmUpSection;
  warmUp.last = false;
  return warmUp;
}

bool IsAnalysedChannel(int32_t channel) {
  if (ChannelBufferCount >= 3) return channel == 1 || channel == 2;
  return channel == 0;
}

SpareHandOverNodes::~SpareHandOverNodes() {
  for (HandOverNode* node : nodes) FreeNode(node);
}

void CreateHandOverNode(AnalysisContext& context) {
  HandOverNode* node = NodeForJob(context);
  if (node == nullptr) {
    context.handOverLost = true;
    return;
  }
  // A node without its rooms posts every stage empty.
  if (!HasStageRooms(*node) && !AllocateStageRooms(*node)) context.handOverLost = true;
  MutexHold hold(&HandOverListLock);
  LinkNode(node);
}

HeldNode FindOwnNode(const AnalysisContext& context) {
  LockMutexTimed(&HandOverListLock, kWaitForever);
  HandOverNode* node = FindNode(context.job.blockIndex, context.job.sectionIndex);
  if (node == nullptr) {
    UnlockMutex(&HandOverListLock);
    return {};
  }
  return HeldNode(node);
}

HeldNode WaitPredecessorStage(AnalysisContext& context, int32_t stage) {
  NodeKey key;
  if (!PredecessorKey(context.job, key)) return {};
  // The warm-up ran before on this worker: it has posted or never will.
  if (key.sectionIndex == kWarmUpSection) {
    LockMutexTimed(&HandOverListLock, kWaitForever);
    HandOverNode* node = FindNode(key.blockNumber, key.sectionIndex);
    if (node != nullptr && node->stage >= stage) return HeldNode(node);
    UnlockMutex(&HandOverListLock);
    return {};
  }
  HandOverNode* ready = nullptr;
  PollUntil([&] {
    LockMutexTimed(&HandOverListLock, kWaitForever);
    HandOverNode* node = FindNode(key.blockNumber, key.sectionIndex);
    if (node != nullptr && node->stage >= stage) {
      ready = node;  // handed out with the lock held
      return true;
    }
    UnlockMutex(&HandOverListLock);
    // The predecessor never posts when it (or a block before it) was
    // abandoned; its output would be skipped then anyway.
    if (BlockOutputAbandoned(context.job) || WorkerStopAsked(context.slot)) {
      context.handOverLost = true;
      return true;
    }
    return false;
  });
  return ready != nullptr ? HeldNode(ready) : HeldNode();
}

void PostSpectralTables(AnalysisContext& context, const SpectralRowPointers& rows) {
  HeldNode node = FindOwnNode(context);
  if (!node) return;
  for (int32_t channel = 0; channel < kMaxChannelBuffers; ++channel) {
    for (int32_t table = 0; table < kHandOverSpectralTablesPerChannel; ++table) {
      SpectralBin* room = node->spectral[channel][table].get();
      const SpectralBin* row = rows[channel][table];
      if (room != nullptr && row != nullptr) std::copy_n(row, SpectralRowBins(), room);
    }
  }
  node->spectralPosted = true;
  RaiseStage(*node, kHandOverSpectralTables);
}

void TakeSpectralTables(AnalysisContext& context, const SpectralRowPointers& rows) {
  for (int32_t channel = 0; channel < kMaxChannelBuffers; ++channel) {
    if (!IsAnalysedChannel(channel)) continue;
    for (SpectralBin* row : rows[channel]) {
      if (row != nullptr) std::fill_n(row, SpectralRowBins(), SpectralBin{});
    }
  }
  HeldNode node = WaitPredecessorStage(context, kHandOverSpectralTables);
  if (!node || !node->spectralPosted) return;
  for (int32_t channel = 0; channel < kMaxChannelBuffers; ++channel) {
    if (!IsAnalysedChannel(channel)) continue;
    for (int32_t table = 0; table < kHandOverSpectralTablesPerChannel; ++table) {
      const SpectralBin* posted = node->spectral[channel][table].get();
      SpectralBin* row = rows[channel][table];
      if (posted != nullptr && row != nullptr) std::copy_n(posted, SpectralRowBins(), row);
    }
  }
}

void PostPeakList(AnalysisContext& context, const SpectralPeak* peaks, int32_t count) {
  SamplesForSuccessor(context);
  HeldNode node = FindOwnNode(context);
  if (!node) return;
  node->peakCount = 0;
  if (node->peaks && peaks != nullptr) {
    const int32_t kept = std::clamp(count, 0, kMaxFramePeaks);
    std::copy_n(peaks, kept, node->peaks.get());
    node->peakCount = static_cast<uint16_t>(kept);
  }
  RefinementReuse& reuse = context.refinementReuse;
  node->refinements.swap(reuse.kept);
  reuse.kept.clear();
  node->sharedSamples.swap(reuse.outgoing);
  RaiseStage(*node, kHandOverPeakList);
}

HandedOver<SpectralPeak> TakePeakList(AnalysisContext& context) {
  HeldNode node = WaitPredecessorStage(context, kHandOverPeakList);
  if (!node) return {};
  RefinementReuse& reuse = context.refinementReuse;
  reuse.taken.swap(node->refinements);
  node->refinements.clear();
  reuse.predecessorSamples.swap(node->sharedSamples);
  for (std::vector<float>& samples : node->sharedSamples) samples.clear();
  if (node->peakCount == 0) return {};
  return {node->peaks.get(), node->peakCount};
}

void PostLateRefinements(AnalysisContext& context) {
  HeldNode node = FindOwnNode(context);
  if (!node) return;
  node->lateRefinements.swap(context.refinementReuse.kept);
  context.refinementReuse.kept.clear();
  node->lateRefinementsPosted = true;
}

void TakeLateRefinements(AnalysisContext& context) {
  NodeKey key;
  if (!context.refinementReuse.taking || !PredecessorKey(context.job, key)) return;
  MutexHold hold(&HandOverListLock);
  const HandOverNode* node = FindNode(key.blockNumber, key.sectionIndex);
  if (node == nullptr || !node->lateRefinementsPosted) return;
  std::vector<KeptRefinement>& taken = context.refinementReuse.taken;
  taken.insert(taken.end(), node->lateRefinements.begin(), node->lateRefinements.end());
}

void PostSuccessorSpectra(AnalysisContext& context) {
  HeldNode node = FindOwnNode(context);
  if (!node) return;
  std::swap(node->spectra, context.outgoingSpectra);
  node->spectraPosted = true;
}

void TakePredecessorSpectra(AnalysisContext& context) {
  context.takenSpectra.frames = 0;
  NodeKey key;
  if (!PredecessorKey(context.job, key)) return;
  MutexHold hold(&HandOverListLock);
  HandOverNode* node = FindNode(key.blockNumber, key.sectionIndex);
  if (node == nullptr || !node->spectraPosted) return;
  std::swap(node->spectra, context.takenSpectra);
  node->spectraPosted = false;
}

void PostFrameRecords(AnalysisContext& context, FrameHistoryRecord* records, uint32_t count) {
  HeldNode node = FindOwnNode(context);
  if (!node) return;
  node->frameRecordCount = 0;
  if (records != nullptr) {
    const auto dropped = static_cast<uint32_t>(std::max(0, MainPassLookahead));
    for (uint32_t i = 0; i < count && dropped > 0; ++i) {
      if (i + dropped < count) {
        CopyUsedEntries(records[i + dropped], records[i]);
      } else {
        records[i].entryCount = 0;
      }
    }
    // The node's records past the history read as empty: a new node's are
    // zero (their pages untouched), a reused one's were emptied when it was
    // reset.
    const auto kept = static_cast<uint32_t>(std::min<size_t>(count, node->frameRecords.size()));
    for (uint32_t i = 0; i < kept; ++i) CopyUsedEntries(records[i], node->frameRecords[i]);
    node->frameRecordCount = kept;
  }
  RaiseStage(*node, kHandOverFrameRecords);
}

HandedOver<FrameHistoryRecord> TakeFrameRecords(AnalysisContext& context) {
  HeldNode node = WaitPredecessorStage(context, kHandOverFrameRecords);
  if (!node || node->frameRecordCount == 0) return {};
  return {node->frameRecords.get(), node->frameRecordCount};
}

void PostOpenTracks(AnalysisContext& context) {
  HeldNode node = FindOwnNode(context);
  if (!node) return;
  node->openTrackCount = 0;
  const int32_t shift = IsWarmUp(context.job) ? 0 : FramesPerBlock;
  if (node->openTracks) {
    for (int32_t i = 0; i < context.noteTrackCount && node->openTrackCount < kMaxNoteTracks; ++i) {
      const NoteTrack& track = context.noteTracks[i];
      if (TrackStaysOpen(context, track) && RebaseTrack(track, shift, node->openTracks[node->openTrackCount])) {
        ++node->openTrackCount;
      }
    }
  }
  RaiseStage(*node, kHandOverOpenTracks);
}

HandedOver<NoteTrack> TakeOpenTracks(AnalysisContext& context) {
  HeldNode node = WaitPredecessorStage(context, kHandOverOpenTracks);
  if (!node || node->openTrackCount == 0) return {};
  return {node->openTracks.get(), node->openTrackCount};
}

void FreeHandedOverPoints(NoteTrack& track) {
  delete[] track.points;
  track.points = nullptr;
}

void PostAbandonedBlock(int32_t sectionIndex, int32_t blockNumber) {
  MutexHold hold(&HandOverListLock);
  HandOverNode* node = FindNode(blockNumber, sectionIndex);
  if (node == nullptr) {
    node = new (std::nothrow) HandOverNode;
    if (node == nullptr) return;
    node->blockNumber = blockNumber;
    node->sectionIndex = sectionIndex;
    LinkNode(node);
  }
  if (node->stage < kHandOverPeakList) node->peakCount = 0;
  if (node->stage < kHandOverFrameRecords) node->frameRecordCount = 0;
  if (node->stage < kHandOverOpenTracks) node->openTrackCount = 0;
  RaiseStage(*node, kHandOverOpenTracks);
}

void DeletePredecessorNode(AnalysisContext& context) {
  NodeKey key;
  if (!PredecessorKey(context.job, key)) return;
  std::vector<HandOverNode*>& spares = context.spareNodes.nodes;
  MutexHold hold(&HandOverListLock);
  while (HandOverNode* node = FindNode(key.blockNumber, key.sectionIndex)) {
    UnlinkNode(node);
    if (spares.size() < kMaxSpareHandOverNodes) {
      spares.push_back(node);
    } else {
      FreeNode(node);
    }
  }
}

void DeleteAllHandOverNodes() {
  MutexHold hold(&HandOverListLock);
  while (listHead != nullptr) DeleteNode(listHead);
}

int32_t HandOverNodeCount() {
  MutexHold hold(&HandOverListLock);
  int32_t count = 0;
  for (const HandOverNode* node = listHead; node != nullptr; node = node->next) ++count;
  return count;
}
