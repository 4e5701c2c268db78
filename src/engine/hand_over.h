#pragma once
// The hand-over between consecutive blocks of a section. Blocks of a
// section run at the same time on different workers, and several passes of
// a block need what the block before it (its predecessor) found at its end:
// the spectral tables and the peaks of its last own frame, the history of
// recent frames' sets and the note tracks still open. Each block owns one
// node of a list; it posts what it found stage by stage, and its successor
// waits for each stage it needs.
//
// Stages: 1 spectral tables, 2 peak list, 3 frame records, 4 open tracks.
// A node's stage only rises; a wait for stage k is met by any stage >= k.
// Without the front end (MaxNotesRipOption 0) stages 1 and 2 are skipped.
//
// Threads: HandOverListLock guards the list and the posting; it is held
// alone (never with another engine lock, never while sleeping). Each wait
// sleeps 30 ms between searches with the lock released. A take hands out
// the predecessor's buffers after releasing the lock: that is safe because
// the predecessor no longer touches them once posted, and only its
// successor deletes its node, after writing its own output; the pool
// deletes the remaining nodes only after every worker has ended.
//
// A wait never lasts for ever: it gives up when the predecessor will never
// post (it was abandoned, or an earlier block of the section was) or the
// worker is asked to stop. Then the take answers nothing and the block is
// marked lost (AnalysisContext::handOverLost): its output is not written. A
// block that is abandoned before it runs posts all four stages empty.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/analysis_context.h"
#include "engine/analysis_sections.h"
#include "engine/engine_records.h"
#include "engine/note_tracks.h"
#include "engine/zeroed_pages.h"
#include "platform/engine_locks.h"
#include "platform/locks.h"

inline constexpr int32_t kHandOverCreated = 0;
inline constexpr int32_t kHandOverSpectralTables = 1;
inline constexpr int32_t kHandOverPeakList = 2;
inline constexpr int32_t kHandOverFrameRecords = 3;
inline constexpr int32_t kHandOverOpenTracks = 4;

// A worker keeps at most this many spare nodes (AnalysisContext::spareNodes):
// each block makes one node and deletes at most one, so one covers the
// turnover.
inline constexpr size_t kMaxSpareHandOverNodes = 1;

// The two spectral tables (resolutions 1 and 2) a node carries per channel
// buffer.
inline constexpr int32_t kHandOverSpectralTablesPerChannel = 2;

struct HandOverNode {
  int32_t blockNumber = 0;
  int32_t sectionIndex = 0;  // -1 for a sequential read
  int32_t stage = kHandOverCreated;
  // The last own frame's row of both spectral tables (SpectralRowBins()
  // entries each), for the analysed channel buffers only.
  std::unique_ptr<SpectralBin[]> spectral[kMaxChannelBuffers][kHandOverSpectralTablesPerChannel];
  bool spectralPosted = false;  // the rows hold the block's (a reused node's hold another's)
  ZeroedPages<SpectralPeak> peaks;  // kMaxFramePeaks
  uint16_t peakCount = 0;
  std::vector<KeptRefinement> refinements;
  SharedSamples sharedSamples;
  std::vector<KeptRefinement> lateRefinements;
  bool lateRefinementsPosted = false;
  SharedSpectra spectra;
  bool spectraPosted = false;
  ZeroedPages<FrameHistoryRecord> frameRecords;  // FrameHistoryCapacity()
  uint32_t frameRecordCount = 0;
  ZeroedPages<NoteTrack> openTracks;  // kMaxNoteTracks; each posted track owns its point array
  uint32_t openTrackCount = 0;
  HandOverNode* previous = nullptr;
  HandOverNode* next = nullptr;
};

// A node found under HandOverListLock, which the hold keeps until it ends.
class HeldNode {
 public:
  HeldNode() = default;
  explicit HeldNode(HandOverNode* node) : node_(node) {}  // the caller holds the lock
  ~HeldNode() {
    if (node_ != nullptr) UnlockMutex(&HandOverListLock);
  }
  HeldNode(HeldNode&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
  HeldNode& operator=(HeldNode&&) = delete;
  HeldNode(const HeldNode&) = delete;
  HeldNode& operator=(const HeldNode&) = delete;

  HandOverNode* operator->() const { return node_; }
  HandOverNode& operator*() const { return *node_; }
  explicit operator bool() const { return node_ != nullptr; }

 private:
  HandOverNode* node_ = nullptr;
};

// What a take hands out: the predecessor's buffer and its count, null and 0
// when there is none (the first block of a section, an abandoned
// predecessor, or a wait that gave up).
template <typename T>
struct HandedOver {
  T* items = nullptr;
  uint32_t count = 0;
};

// Per channel buffer, one row of each spectral table ([c][0] resolution 1,
// [c][1] resolution 2), SpectralRowBins() entries each; null for the channel
// buffers that are not analysed.
using SpectralRowPointers = std::array<std::array<SpectralBin*, kHandOverSpectralTablesPerChannel>, kMaxChannelBuffers>;

// The channel buffers whose spectra are analysed and handed over: buffer 0
// with one channel buffer, buffers 1 and 2 with three.
bool IsAnalysedChannel(int32_t channel);

// A later section's first block has no predecessor in its section, yet
// what the frames before it leave (the peaks of frame t - 1, the sets still
// sounding and their tracks, built over the look-ahead) decides how its
// first frames are read. So before its own passes it analyses the frames its
// buffer holds before its own as a warm-up block, which runs every pass a
// predecessor runs and posts to a node of this section index; the block then
// takes that hand-over as from a predecessor. The warm-up's own frames lie
// in the block's buffer, SpectrumMargin .. t - 1, so nothing is renumbered.
inline constexpr int32_t kWarmUpSection = kMaxAnalysisSections;

// Whether the block is a later section's first block, which warms up.
bool StartsLaterSection(const BlockPosition& job);
// The warm-up block of such a block.
BlockPosition WarmUpPosition(const BlockPosition& job);

// Creates the job's node at stage 0 (with room for every stage), reusing
// one of the context's spare nodes when it has one. When memory runs out
// the node posts empty stages and the block is lost.
void CreateHandOverNode(AnalysisContext& context);

// The job's own node with the lock held; empty when it does not exist.
HeldNode FindOwnNode(const AnalysisContext& context);

// Waits until the predecessor's node has reached the stage and answers it
// with the lock held. Empty at once for the first block of a section (a
// later section's: unless its warm-up posted the stage); empty, with the
// block marked lost, when the wait gives up.
HeldNode WaitPredecessorStage(AnalysisContext& context, int32_t stage);

// Stage 1: copies, for each analysed channel buffer, the last own frame's
// row of both spectral tables into the node.
void PostSpectralTables(AnalysisContext& context, const SpectralRowPointers& rows);
// Zero-fills the caller's rows of each analysed channel buffer, then copies
// the predecessor's stage-1 rows into them.
void TakeSpectralTables(AnalysisContext& context, const SpectralRowPointers& rows);

// Stage 2: the last own frame's peaks (at most kMaxFramePeaks), with the
// refinements the block kept for its successor so far and the samples the
// successor compares before taking them (from the context's
// RefinementReuse into the node's lists, and by the take into the
// successor's: each swapped, never copied, the side left behind emptied).
void PostPeakList(AnalysisContext& context, const SpectralPeak* peaks, int32_t count);
HandedOver<SpectralPeak> TakePeakList(AnalysisContext& context);

// Outside the stages: the refinements the block kept after posting its
// peak list (its look-ahead frames' checks). The successor adds them to
// its taken ones if they are posted by the time it asks, and goes without
// them otherwise: they only spare it measurements, so nobody waits.
void PostLateRefinements(AnalysisContext& context);
void TakeLateRefinements(AnalysisContext& context);

// Outside the stages: the spectral rows the successor computes again
// (SharedSpectra), posted as soon as the block has computed them. The
// successor takes them if they are posted by the time it computes its own
// and computes them itself otherwise: they only spare it transforms, so
// nobody waits. Both swap the context's buffers with the node's, so that
// each keeps its storage. Without a posted predecessor, the taken rows are
// left with no frames.
void PostSuccessorSpectra(AnalysisContext& context);
void TakePredecessorSpectra(AnalysisContext& context);

// Stage 3: the frame history, newest first, of count records, posted once
// the set search has run over every frame of the main pass. Drops the
// newest MainPassLookahead records in place (the successor analyses those
// frames again; the others move up, empty records fill the end), then copies
// the history into the node. Only each record's entries in use move.
void PostFrameRecords(AnalysisContext& context, FrameHistoryRecord* records, uint32_t count);
// The predecessor's history room: the main pass works in it in place.
HandedOver<FrameHistoryRecord> TakeFrameRecords(AnalysisContext& context);

// Stage 4: every track of the context's table that is not done, holds at
// least WVSmoothingFrames clean points or belongs to a set that still
// sounded when the main pass ended, starts before the end of the own
// frames and ends no earlier than half a block before it, renumbered for
// the successor (its frames start FramesPerBlock later, a warm-up's
// successor's none; the points before its frame 0 are dropped) with a
// point array of its own; at most kMaxNoteTracks.
void PostOpenTracks(AnalysisContext& context);
// The predecessor's open tracks. The caller copies them into its own table
// and storage and frees each array it took with FreeHandedOverPoints.
HandedOver<NoteTrack> TakeOpenTracks(AnalysisContext& context);
// Frees the point array a posted track owns and clears the pointer.
void FreeHandedOverPoints(NoteTrack& track);

// A block that will never run (handed out but abandoned): its node (found
// or made) posts every stage empty, so that a running successor reads
// nothing stale and never waits for it.
void PostAbandonedBlock(int32_t sectionIndex, int32_t blockNumber);

// Deletes the predecessor's node (after this block's output is written), a
// later section's first block its warm-up's: the context keeps it as a spare
// when it has room for one.
void DeletePredecessorNode(AnalysisContext& context);

// Deletes every node. Only once no worker runs.
void DeleteAllHandOverNodes();

// The number of nodes in the list (for tests and checks).
int32_t HandOverNodeCount();
