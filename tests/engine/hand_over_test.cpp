// The hand-over between consecutive blocks: what each stage carries and how
// it is renumbered, which tracks stay with their block, the spectral rows
// of mono and stereo files, waits that give up instead of hanging, and a
// chain of blocks on their own threads with random delays.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "engine/analysis_sections.h"
#include "engine/band_table.h"
#include "engine/engine_params.h"
#include "engine/hand_over.h"
#include "engine/worker_pool.h"
#include "block_context_fixture.h"

namespace {

using enginetest::kBlockFrames;
using enginetest::TrackSpec;

// Gives each test contexts that play neighbouring blocks of a section. The tests drive both sides
// of the hand-over themselves: create the predecessor's node, post its stages, then take them from
// the successor's context.
class HandOverTest : public enginetest::BlockContextTest {
 protected:
  void TearDown() override {
    RestartSingleRunOutput();
    BlockContextTest::TearDown();
  }

  // A context for block `block` of a section that starts at `sectionStart`.
  static std::unique_ptr<AnalysisContext> BlockContext(int32_t block, int32_t sectionStart, int32_t section = 0) {
    std::unique_ptr<AnalysisContext> context = NewAnalysisContext();
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one; the check below keeps a null context from being dereferenced.
    EXPECT_TRUE(context);
    if (context) SetJob(*context, block, sectionStart, section, false);
    return context;
  }
};

// Rows of both spectral tables for each channel buffer, filled with a value.
struct SpectralRows {
  std::vector<SpectralBin> bins[kMaxChannelBuffers][2];
  // Points into this object's own bins, so a copy would still point at the rows of the original.
  // The tests build each instance in place and pass only the pointers on.
  SpectralRowPointers pointers{};

  explicit SpectralRows(float value) {
    for (int32_t c = 0; c < kMaxChannelBuffers; ++c) {
      for (int32_t r = 0; r < 2; ++r) {
        bins[c][r].assign(static_cast<size_t>(SpectralRowBins()), SpectralBin{});
        // Each bin gets value + 10 * channel + row + bin, so swapped channels or rows show up:
        // with value 100, bin 3 of row 1 in channel 2 holds 124.
        for (int32_t k = 0; k < SpectralRowBins(); ++k)
          bins[c][r][static_cast<size_t>(k)].magnitude = value + 10.0f * c + r + k;
        pointers[c][r] = bins[c][r].data();
      }
    }
  }

  bool Holds(int32_t channel, float value) const {
    for (int32_t r = 0; r < 2; ++r) {
      for (int32_t k = 0; k < SpectralRowBins(); ++k) {
        // A value of 0 stands for rows that are zero throughout, not for the pattern starting at
        // 0. Exact comparison works because the expected value comes from the same sum that filled
        // the bin.
        const float expected = value == 0.0f ? 0.0f : value + 10.0f * channel + r + k;
        if (bins[channel][r][static_cast<size_t>(k)].magnitude != expected) return false;
      }
    }
    return true;
  }
};

TEST_F(HandOverTest, OpenTracksThatReachTheSuccessorAreRenumberedIntoIt) {
  MakeContext();
  // The number of points without a gap or new-set flag that decides about track 7 below, which is
  // given one fewer.
  const int32_t clean = WVSmoothingFrames(kPitchedMode, 220.0f);
  std::unique_ptr<AnalysisContext> predecessor = BlockContext(1, 0);
  std::unique_ptr<AnalysisContext> successor = BlockContext(2, 0);
  CreateHandOverNode(*predecessor);
  CreateHandOverNode(*successor);
  const auto add = [&](const TrackSpec& shape) -> NoteTrack& {
    NoteTrack& track = AddTrack(*predecessor, shape);
    // The pan records each point's original index, so the first pan after the hand-over tells how
    // many leading points were cut off.
    for (int32_t j = 0; j < shape.points; ++j) track.points[j].pan = static_cast<int16_t>(j);
    return track;
  };
  add({.firstFrame = kBlockFrames + 3, .points = 40, .setId = 1});  // starts 3 into the successor
  add({.firstFrame = kBlockFrames - 5, .points = 40, .setId = 2});  // loses its first 5 points
  add({.firstFrame = 20, .points = 75, .setId = 3});  // ends just before the middle of the own frames
  // Frames are renumbered by subtracting kBlockFrames, and ends are exclusive: 20 + 75 = 95 stays
  // with the block, 20 + 76 = 96 crosses with the 96 - kBlockFrames points that lie in the
  // successor.
  add({.firstFrame = 20, .points = 76, .setId = 4});  // ends at the middle
  add({.firstFrame = 2 * kBlockFrames, .points = 10, .setId = 5});  // starts after the own frames
  add({.firstFrame = 100, .points = 20, .setId = 6}).flags |= kTrackDone;
  NoteTrack& gaps = add({.firstFrame = 100, .points = 20, .setId = 7});
  // Leaves exactly clean - 1 points unflagged and alternates the two flags on the rest, so both
  // kinds have to be refused as clean points.
  for (int32_t j = clean - 1; j < 20; ++j) gaps.points[j].flags |= j % 2 == 0 ? kPointGap : kPointNewSet;
  add({.firstFrame = 110, .points = 1, .setId = 8, .mode = kFirstBandId});  // a band track needs one point
  PostOpenTracks(*predecessor);

  struct Handed {
    int32_t firstFrame;
    int32_t points;
    int16_t firstPan;
  };
  std::map<int32_t, Handed> handed;
  const HandedOver<NoteTrack> tracks = TakeOpenTracks(*successor);
  for (uint32_t i = 0; i < tracks.count; ++i) {
    NoteTrack& track = tracks.items[i];
    // Copies what the checks need before the points are freed; the taker owns the points of every
    // track it receives. Keying by setId makes the checks independent of the order in which tracks
    // arrive.
    handed[track.setId] = {track.firstFrame, track.pointCount, track.points[0].pan};
    FreeHandedOverPoints(track);
  }
  // Has to come before the lookups by index, since operator[] would insert an empty entry for a
  // track that was not handed over and so change the size. For the tracks expected to be absent,
  // count() inserts nothing.
  EXPECT_EQ(handed.size(), 4u);
  EXPECT_EQ(handed[1].firstFrame, 3);
  EXPECT_EQ(handed[1].points, 40);
  EXPECT_EQ(handed[1].firstPan, 0);
  EXPECT_EQ(handed[2].firstFrame, 0);
  EXPECT_EQ(handed[2].points, 35);
  EXPECT_EQ(handed[2].firstPan, 5);
  EXPECT_FALSE(handed.count(3));
  EXPECT_EQ(handed[4].firstFrame, 0);
  EXPECT_EQ(handed[4].points, 20 + 76 - kBlockFrames);
  EXPECT_EQ(handed[8].firstFrame, 110 - kBlockFrames);
  EXPECT_FALSE(handed.count(5) || handed.count(6) || handed.count(7));
  EXPECT_FALSE(successor->handOverLost);

  // The successor removes the predecessor's node once it has taken what it needs, so only its own
  // node is left to count.
  DeletePredecessorNode(*successor);
  EXPECT_EQ(HandOverNodeCount(), 1);
  DeleteAllHandOverNodes();
}

// A set that begins in the last own frames cannot show enough clean points
// before the main pass ends, and its pruning has not judged it yet: the
// successor goes on with it, else its note would start again at the
// border. A set that ended before the last judged frame was judged already.
TEST_F(HandOverTest, ASetStillUnjudgedWhenThePassEndsIsHandedOverWithoutCleanPoints) {
  MakeContext();
  std::unique_ptr<AnalysisContext> predecessor = BlockContext(1, 0);
  std::unique_ptr<AnalysisContext> successor = BlockContext(2, 0);
  CreateHandOverNode(*predecessor);
  const int32_t start = predecessor->job.endFrame - 2;
  const int32_t unjudged = predecessor->job.endFrame + MainPassLookahead - 1 - LookAheadFrames;
  // The two tracks differ by one frame only. Ends are exclusive, so track 1 has its last point on
  // unjudged - 1 and crosses, while track 2 stops one frame earlier and stays behind.
  for (const auto& [setId, end] : {std::pair{1, unjudged}, std::pair{2, unjudged - 1}}) {
    AddTrack(*predecessor, {.firstFrame = start, .points = end - start, .setId = setId, .pointFlags = kPointNewSet});
  }
  PostOpenTracks(*predecessor);
  const HandedOver<NoteTrack> tracks = TakeOpenTracks(*successor);
  ASSERT_EQ(tracks.count, 1u);
  EXPECT_EQ(tracks.items[0].setId, 1);
  EXPECT_EQ(tracks.items[0].firstFrame, start - kBlockFrames);
  FreeHandedOverPoints(tracks.items[0]);
  DeleteAllHandOverNodes();
}

TEST_F(HandOverTest, SpectralRowsCrossOnlyForTheAnalysedChannelBuffers) {
  struct ChannelCase {
    int32_t channels;
    std::vector<int32_t> analysed;
    std::vector<int32_t> others;
  };
  // A mono file uses channel buffer 0 alone, a stereo file buffers 1 and 2 but not 0; the unused
  // buffers must get no rows in the node and stay untouched in the taker.
  for (const ChannelCase& c : {ChannelCase{1, {0}, {1, 2}}, ChannelCase{2, {1, 2}, {0}}}) {
    SCOPED_TRACE(c.channels);
    MakeContext(c.channels);
    // Block 4 of a section that starts at block 4 has no predecessor inside the section, which
    // makes it the one that gets zero rows below.
    std::unique_ptr<AnalysisContext> predecessor = BlockContext(4, 4);
    std::unique_ptr<AnalysisContext> successor = BlockContext(5, 4);
    CreateHandOverNode(*predecessor);
    {
      HeldNode node = FindOwnNode(*predecessor);
      ASSERT_TRUE(node);
      for (const int32_t channel : c.analysed) EXPECT_TRUE(node->spectral[channel][0] && node->spectral[channel][1]);
      for (const int32_t channel : c.others) EXPECT_FALSE(node->spectral[channel][0] || node->spectral[channel][1]);
    }
    // The section's first block gets zero rows without waiting.
    SpectralRows first(7.0f);
    // The watchdog bounds the call, so a wait for a block that never posts does not hang the whole
    // test run. The filler 7 tells a buffer that was zeroed from one that was never written.
    enginetest::WithWatchdog(10, [&] { TakeSpectralTables(*predecessor, first.pointers); });
    for (const int32_t channel : c.analysed) EXPECT_TRUE(first.Holds(channel, 0.0f));
    for (const int32_t channel : c.others) EXPECT_TRUE(first.Holds(channel, 7.0f));

    const SpectralRows posted(100.0f);
    PostSpectralTables(*predecessor, posted.pointers);
    SpectralRows taken(7.0f);
    TakeSpectralTables(*successor, taken.pointers);
    for (const int32_t channel : c.analysed) EXPECT_TRUE(taken.Holds(channel, 100.0f));
    for (const int32_t channel : c.others) EXPECT_TRUE(taken.Holds(channel, 7.0f));
    // The next round uses the same block numbers with another channel count, so it has to start
    // without these nodes.
    DeleteAllHandOverNodes();
  }
}

TEST_F(HandOverTest, PeaksAreCappedAndTheNewestRecordsAreDropped) {
  MakeContext();
  MainPassLookahead = 5;  // fewer than the history holds, so that some records cross
  const int32_t capacity = FrameHistoryCapacity();
  ASSERT_EQ(capacity, 17);
  std::unique_ptr<AnalysisContext> predecessor = BlockContext(1, 0);
  std::unique_ptr<AnalysisContext> successor = BlockContext(2, 0);
  CreateHandOverNode(*predecessor);

  std::vector<SpectralPeak> peaks(600, SpectralPeak{});
  // The frequency equals the index, so reading 511 at index 511 shows that the cap keeps the front
  // of the list in order and cuts off the end.
  for (size_t i = 0; i < peaks.size(); ++i) peaks[i].frequency = static_cast<float>(i);
  PostPeakList(*predecessor, peaks.data(), static_cast<int32_t>(peaks.size()));
  const HandedOver<SpectralPeak> takenPeaks = TakePeakList(*successor);
  ASSERT_EQ(takenPeaks.count, static_cast<uint32_t>(kMaxFramePeaks));
  EXPECT_EQ(takenPeaks.items[511].frequency, 511.0f);

  std::vector<FrameHistoryRecord> history(static_cast<size_t>(capacity), FrameHistoryRecord{});
  // Numbers the records from 100. Posting drops the first 5 and moves the rest down: record 0
  // becomes 105, record 11 becomes 116, and records 12 to 16 are zeroed. The count still covers
  // the full capacity of 17.
  for (int32_t i = 0; i < capacity; ++i) history[static_cast<size_t>(i)].entryCount = static_cast<int16_t>(100 + i);
  PostFrameRecords(*predecessor, history.data(), static_cast<uint32_t>(capacity));
  const HandedOver<FrameHistoryRecord> records = TakeFrameRecords(*successor);
  ASSERT_EQ(records.count, static_cast<uint32_t>(capacity));
  for (int32_t i = 0; i < capacity; ++i) {
    const int16_t expected = i + 5 < capacity ? static_cast<int16_t>(105 + i) : 0;
    EXPECT_EQ(records.items[i].entryCount, expected) << "record " << i;
    EXPECT_EQ(history[static_cast<size_t>(i)].entryCount, expected) << "the caller's history moves in place";
  }
}

// A worker keeps the node it is done with for its next block: what the
// node carried for its last block must not reach the next block's
// successor, here through an abandoned block that posts nothing.
TEST_F(HandOverTest, AReusedNodeCarriesNothingOfItsLastBlock) {
  MakeContext(2);
  const int32_t capacity = FrameHistoryCapacity();
  std::unique_ptr<AnalysisContext> predecessor = BlockContext(1, 0);
  std::unique_ptr<AnalysisContext> successor = BlockContext(2, 0);
  CreateHandOverNode(*predecessor);
  // Kept only to compare addresses later; the node it points to is given back in between, so it
  // must not be dereferenced.
  const HandOverNode* first = &*FindOwnNode(*predecessor);

  const SpectralRows posted(100.0f);
  PostSpectralTables(*predecessor, posted.pointers);
  std::vector<SpectralPeak> peaks(20, SpectralPeak{});
  // Three kept refinements travel with the peak list and two more sets of data follow as the late
  // ones, so both paths have something that could leak into the next use of the node.
  predecessor->refinementReuse.kept.resize(3);
  PostPeakList(*predecessor, peaks.data(), static_cast<int32_t>(peaks.size()));
  predecessor->refinementReuse.kept.resize(2);
  PostLateRefinements(*predecessor);
  std::vector<FrameHistoryRecord> history(static_cast<size_t>(capacity), FrameHistoryRecord{});
  for (FrameHistoryRecord& record : history) record.entryCount = 1;
  PostFrameRecords(*predecessor, history.data(), static_cast<uint32_t>(capacity));
  PostOpenTracks(*predecessor);
  ASSERT_EQ(TakePeakList(*successor).count, peaks.size());
  EXPECT_EQ(successor->refinementReuse.taken.size(), 3u);
  DeletePredecessorNode(*successor);
  // The successor has created no node yet, and the one put aside for reuse is not counted.
  EXPECT_EQ(HandOverNodeCount(), 0);

  // The same context now plays block 3 and takes over the spare node, still without posting a
  // stage of its own. Block 4 then reads what block 3 left.
  SetJob(*successor, 3, 0, 0, false);
  CreateHandOverNode(*successor);
  EXPECT_EQ(&*FindOwnNode(*successor), first) << "the spare node is used again";
  PostAbandonedBlock(0, 3);
  std::unique_ptr<AnalysisContext> reader = BlockContext(4, 0);
  SpectralRows taken(7.0f);
  // The rows start at 7, so finding zeros proves that the take wrote them rather than leaving the
  // buffer alone.
  enginetest::WithWatchdog(10, [&] { TakeSpectralTables(*reader, taken.pointers); });
  EXPECT_TRUE(taken.Holds(1, 0.0f) && taken.Holds(2, 0.0f));
  EXPECT_EQ(TakePeakList(*reader).count, 0u);
  reader->refinementReuse.taking = true;
  TakeLateRefinements(*reader);
  EXPECT_TRUE(reader->refinementReuse.taken.empty());
  for (const std::vector<float>& samples : reader->refinementReuse.predecessorSamples) EXPECT_TRUE(samples.empty());
  EXPECT_EQ(TakeFrameRecords(*reader).items, nullptr);
  EXPECT_EQ(TakeOpenTracks(*reader).count, 0u);
  DeleteAllHandOverNodes();
}

TEST_F(HandOverTest, WithoutTheFrontEndTheRecordsStageIsMetWithoutStagesOneAndTwo) {
  MakeContext();
  std::unique_ptr<AnalysisContext> predecessor = BlockContext(1, 0);
  std::unique_ptr<AnalysisContext> successor = BlockContext(2, 0);
  CreateHandOverNode(*predecessor);
  std::vector<FrameHistoryRecord> history(static_cast<size_t>(FrameHistoryCapacity()), FrameHistoryRecord{});
  PostFrameRecords(*predecessor, history.data(), static_cast<uint32_t>(history.size()));
  HandedOver<FrameHistoryRecord> records;
  // Posting the records must be enough by itself: if the take also waited for the spectral rows or
  // the peak list, which are never posted here, the watchdog would end it.
  enginetest::WithWatchdog(10, [&] { records = TakeFrameRecords(*successor); });
  EXPECT_EQ(records.count, history.size());
  EXPECT_FALSE(successor->handOverLost);
}

// A successor waiting for its predecessor's open tracks on another thread,
// and what ends the wait.
class WaitEndTest : public HandOverTest {
 protected:
  // Starts the wait of block 3 of a sequential read run by the slot (none
  // by default); answers once the thread is waiting.
  void StartWaiting(WorkerSlot* slot = nullptr) {
    MakeContext();
    // Section -1 marks the sequential read, and block 3 makes block 2 the direct predecessor; the
    // tests below use the same numbers when they abandon a block.
    successor_ = BlockContext(3, 0, -1);
    successor_->slot = slot;
    waiter_ = std::thread([this] {
      // The result is stored before done_ is set, and the tests read taken_ only after joining the
      // thread, so only done_ needs to be atomic.
      taken_ = TakeOpenTracks(*successor_);
      done_ = true;
    });
    // Gives the thread time to reach the wait. A slow start cannot fail the check below, since the
    // take has nothing to return yet either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done_) << "the predecessor has posted nothing yet";
  }

  void FinishWaiting() {
    // Each test has to come through here: destroying a std::thread that is still joinable
    // terminates the program.
    enginetest::WithWatchdog(10, [this] { waiter_.join(); });
  }

  std::unique_ptr<AnalysisContext> successor_;
  std::thread waiter_;
  std::atomic<bool> done_{false};
  HandedOver<NoteTrack> taken_;
};

TEST_F(WaitEndTest, AnAbandonedPredecessorPostsNothingAndTheSuccessorGoesOn) {
  StartWaiting();
  // Abandoning block 2 answers every stage at once with nothing in it, so the later takes return
  // as well and the successor does not count as having lost its hand-over.
  PostAbandonedBlock(-1, 2);
  FinishWaiting();
  EXPECT_EQ(taken_.count, 0u);
  EXPECT_FALSE(successor_->handOverLost) << "the empty stages are the predecessor's answer";
  EXPECT_EQ(TakePeakList(*successor_).count, 0u);
  EXPECT_EQ(TakeFrameRecords(*successor_).items, nullptr);
  DeleteAllHandOverNodes();
}

TEST_F(WaitEndTest, APredecessorMarkedAbandonedEndsTheWaitAndLosesTheBlock) {
  StartWaiting();
  AnalysisStopFlag = 1;
  // Block 1 is not the one being waited for, yet its mark ends the wait of block 3. Unlike empty
  // stages, this leaves the block with handOverLost set.
  MarkBlockAbandoned(-1, 1);  // an earlier block: the predecessor's own wait gives up too
  FinishWaiting();
  // Cleared only after the join, so the waiting thread sees the flag for as long as it runs, and
  // later tests start without it.
  AnalysisStopFlag = 0;
  EXPECT_EQ(taken_.items, nullptr);
  EXPECT_TRUE(successor_->handOverLost);
}

TEST_F(WaitEndTest, AStopAskedOfTheWorkerEndsTheWait) {
  WorkerSlot slot;
  slot.state = kWorkerRunning;
  StartWaiting(&slot);
  {
    // The state is changed under the slot lock, and the braces release it before the join, so the
    // waiter can take the lock if it needs it. The slot is a local variable and has to outlive the
    // thread.
    MutexHold hold(&WorkerSlotLock);
    slot.state = kWorkerStopRequested;
  }
  FinishWaiting();
  EXPECT_EQ(taken_.items, nullptr);
  EXPECT_TRUE(successor_->handOverLost);
}

// Blocks 0 .. 5 of one section, each on its own thread, each taking its
// predecessor's stages and posting its own with random delays between the
// steps: every take sees exactly what its predecessor posted.
TEST_F(HandOverTest, AChainOfBlocksSeesEachStageOnlyOnceItIsPosted) {
  MakeContext(2);
  MainPassLookahead = 5;
  constexpr int32_t kBlocks = 6;
  const int32_t capacity = FrameHistoryCapacity();
  std::vector<std::unique_ptr<AnalysisContext>> contexts;
  for (int32_t block = 0; block < kBlocks; ++block) contexts.push_back(BlockContext(block, 0));

  const auto runBlock = [&](int32_t block) {
    AnalysisContext& context = *contexts[static_cast<size_t>(block)];
    // Seeding with the block number gives each thread its own sequence of pauses from 0 to 39 ms,
    // the same in every run.
    std::mt19937 random(static_cast<uint32_t>(block) + 1);
    const auto pause = [&random] { std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40)); };
    const bool first = block == 0;
    CreateHandOverNode(context);
    pause();

    SpectralRows rows(1.0f);
    TakeSpectralTables(context, rows.pointers);
    // Block b posts 1000 * (b + 1), so its successor expects 1000 times its own number: block 3
    // must find the 3000 that block 2 posted. Block 0 gets zeros.
    EXPECT_TRUE(rows.Holds(1, first ? 0.0f : 1000.0f * block) && rows.Holds(2, first ? 0.0f : 1000.0f * block));
    const SpectralRows own(1000.0f * (block + 1));
    PostSpectralTables(context, own.pointers);
    pause();

    const HandedOver<SpectralPeak> peaks = TakePeakList(context);
    // Both count and frequency name the sender: block 2 posts three peaks at 300, which is what
    // block 3 expects.
    EXPECT_EQ(peaks.count, first ? 0u : static_cast<uint32_t>(block));
    for (uint32_t i = 0; i < peaks.count; ++i) EXPECT_EQ(peaks.items[i].frequency, 100.0f * block);
    std::vector<SpectralPeak> ownPeaks(static_cast<size_t>(block + 1), SpectralPeak{});
    for (SpectralPeak& peak : ownPeaks) peak.frequency = 100.0f * (block + 1);
    pause();
    PostPeakList(context, ownPeaks.data(), block + 1);

    const HandedOver<FrameHistoryRecord> records = TakeFrameRecords(context);
    const HandedOver<NoteTrack> tracks = TakeOpenTracks(context);
    EXPECT_EQ(records.count, first ? 0u : static_cast<uint32_t>(capacity));
    if (records.count > 0) {
      // The predecessor numbers its records from 10 * block, and the lookahead of 5 drops the
      // first five, so block 3 sees 35 in front.
      EXPECT_EQ(records.items[0].entryCount, 10 * block + 5);
    }
    ASSERT_EQ(tracks.count, first ? 0u : 1u);
    if (!first) {
      EXPECT_EQ(tracks.items[0].setId, block);
      // The track begins 4 frames before the successor's first frame, so points 0 to 3 are cut off
      // and the one with pan 4 leads.
      EXPECT_EQ(tracks.items[0].points[0].pan, 4);
      FreeHandedOverPoints(tracks.items[0]);
    }
    pause();
    std::vector<FrameHistoryRecord> history(static_cast<size_t>(capacity), FrameHistoryRecord{});
    for (int32_t i = 0; i < capacity; ++i) history[static_cast<size_t>(i)].entryCount = static_cast<int16_t>(10 * (block + 1) + i);
    PostFrameRecords(context, history.data(), static_cast<uint32_t>(capacity));
    NoteTrack& track = AddTrack(context, {.firstFrame = kBlockFrames - 4, .points = 80, .setId = block + 1});
    for (int32_t j = 0; j < 80; ++j) track.points[j].pan = static_cast<int16_t>(j);
    pause();
    PostOpenTracks(context);
    // Comes last, after all stages of the predecessor were taken and its track points freed. Each
    // node is thus removed by the block that follows.
    DeletePredecessorNode(context);
  };
  std::vector<std::thread> threads;
  enginetest::WithWatchdog(60, [&] {
    // Starts the last block first, so successors tend to ask for stages before their predecessor
    // has even created its node.
    for (int32_t block = kBlocks - 1; block >= 0; --block) threads.emplace_back(runBlock, block);
    for (std::thread& thread : threads) thread.join();
  });
  EXPECT_EQ(HandOverNodeCount(), 1) << "the last block's node stays until the pool ends";
  DeleteAllHandOverNodes();
  EXPECT_EQ(HandOverNodeCount(), 0);
}

}  // namespace
