/*
 * Checks how the mix picks its next Rip and lays it out on the timeline, from the key arithmetic
 * up to whole play calls. The key tests call the path and mask functions directly, while the play
 * tests go through Play, which calls NextRipToPlay with TimelineLock held. PlayOrderTest replaces
 * the calls that lock, load and save with hooks that record into one static log, so a test can
 * compare what was loaded with the blocks that ended up in the lanes. That log is reset only in
 * SetUp, so loads, saves and lock violations add up over the calls of one test.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "document/rip_entry_loading.h"
#include "panes/play_order.h"
#include "panes/riplist_selection.h"
#include "panes_fixture.h"
#include "platform/engine_locks.h"

namespace {

// Positions run from -6 to 5 along the circle of fifths, so Major(-6) is bit 0 and Major(5) is bit
// 11.
uint32_t Major(int32_t position) { return 1u << (position + 6); }
// Minor keys use the same positions 16 bits higher: Minor(0) is bit 22.
uint32_t Minor(int32_t position) { return 1u << (position + 6 + 16); }

// --- Keys ---------------------------------------------------------------------

TEST(KeyTransitionTest, PitchClassSetsOfKeys)
{
  // Bit n stands for the pitch class n semitones above C, so 0x0AB5 has bits 0, 2, 4, 5, 7, 9 and
  // 11.
  EXPECT_EQ(KeyPitchClassSet(0, false), 0x0AB5);  // C D E F G A B
  // The minor set joins the natural, harmonic and melodic forms: the C major bits plus 6 and 8,
  // nine in all.
  EXPECT_EQ(KeyPitchClassSet(0, true), 0x0BF5);   // A minor: also F sharp and G sharp
  EXPECT_EQ(KeyPitchClassSet(-6, false), 0x0D6A); // G flat
}

// The odd kinds 1, 5 and 11 pair with the next even number for the incoming Rip; the other kinds
// tried here, the incoming ones 2 and 12 among them, give 0.
TEST(KeyTransitionTest, IncomingKindsOfOutgoingKinds)
{
  const std::array<std::pair<uint8_t, uint8_t>, 7> kinds{{{1, 2}, {5, 6}, {11, 12}, {0, 0}, {2, 0}, {12, 0}, {13, 0}}};
  for (const auto& [kind, incoming] : kinds) EXPECT_EQ(IncomingTransitionKind(kind), incoming) << int{kind};
}

// Both masks may hold several candidate keys, from which the closest pair is chosen. The answer is
// 0 when that pair is at most one step apart, although both sets are still written; from three
// sets up it is their number.
struct KeyPathCase {
  const char* name;
  uint32_t from;
  uint32_t to;
  uint8_t answer;
  std::vector<uint16_t> sets;  // the sets written, also when the answer is 0
};

// Positions 6 and -6 are the same key, so a path may cross the edge of the circle there: 5 to -3
// goes 5, 6, -5, -4, -3, which is five sets rather than the nine of the way through 0.
TEST(KeyTransitionTest, PathsBetweenKeys)
{
  const auto set = [](int32_t position, bool minor = false) { return KeyPitchClassSet(position, minor); };
  const std::vector<KeyPathCase> cases{
      {"neighbours need no path", Major(0), Major(1), 0, {set(0), set(1)}},
      {"C to A along the circle", Major(0), Major(3), 4, {set(0), set(1), set(2), set(3)}},
      {"B to D flat stops at the circle's edge", Major(5), Major(-5), 3, {set(5), set(6), set(-5)}},
      {"B to E flat wraps from seven sharps", Major(5), Major(-3), 5,
       {set(5), set(6), set(-5), set(-4), set(-3)}},
      {"D flat to A wraps from seven flats", Major(-5), Major(3), 5, {set(-5), set(-6), set(5), set(4), set(3)}},
      {"major to minor changes mode first", Major(0), Minor(1), 3, {set(0), set(0, true), set(1, true)}},
      {"the from key's minor candidate is closer", Major(0) | Minor(0), Minor(1), 0,
       {set(0, true), set(1, true)}},
      {"a tie goes to the pair nearer the top", Major(5), Major(-6) | Major(4), 0, {set(5), set(4)}},
      {"an exact tie keeps the first found", Major(-1) | Major(1), Major(-2) | Major(2), 0, {set(-1), set(-2)}},
  };
  for (const KeyPathCase& c : cases) {
    std::array<uint16_t, kMaxKeyPathSets> sets{};
    EXPECT_EQ(KeyTransitionPath(c.from, c.to, sets.data()), c.answer) << c.name;
    EXPECT_EQ(std::vector<uint16_t>(sets.begin(), sets.begin() + static_cast<std::ptrdiff_t>(c.sets.size())), c.sets)
        << c.name;
    // The array starts zeroed, so a nonzero value right behind the expected sets means that one
    // set too many was written.
    EXPECT_EQ(sets[c.sets.size()], 0) << c.name << ": written past the path";
  }
  // A mask without any key has no path, and the null output shows that nothing may be written
  // before that is found out.
  EXPECT_EQ(KeyTransitionPath(0, Major(0), nullptr), kNoKeyPath);
  EXPECT_EQ(KeyTransitionPath(Minor(2), 0, nullptr), kNoKeyPath);
}

// Bar j of n gets the factor (j + 1) / (n + 1), here 0.2 to 0.8 for four bars. In the first half
// the outgoing Rip keeps all twelve pitch classes and the incoming one is limited to the first two
// keys of the path; in the second half the outgoing Rip is limited to the last two and the
// incoming one is free.
TEST(KeyTransitionTest, TransitionMasksFollowThePath)
{
  // C, G, D, A: exactly four sets, so a read past the path shows under the
  // address sanitizer.
  std::array<uint16_t, 4> path{};
  // This has to stop the test on failure, because the masks below are read from the path it fills.
  ASSERT_EQ(KeyTransitionPath(Major(0), Major(3), path.data()), 4);
  const uint16_t g = KeyPitchClassSet(1, false);
  const uint16_t d = KeyPitchClassSet(2, false);
  const uint16_t a = KeyPitchClassSet(3, false);
  const uint16_t c = KeyPitchClassSet(0, false);
  struct Bar {
    int32_t j;
    float factor;
    uint16_t outgoing;
    uint16_t incoming;
  };
  for (const Bar& bar : {Bar{0, 0.2f, 0x0FFF, static_cast<uint16_t>(g | c)},
                         Bar{1, 0.4f, 0x0FFF, static_cast<uint16_t>(g | c)},
                         Bar{2, 0.6f, static_cast<uint16_t>(d | a), 0x0FFF},
                         Bar{3, 0.8f, static_cast<uint16_t>(d | a), 0x0FFF}}) {
    TimelineEffect out;
    TimelineEffect in;
    TransitionEffect(out, bar.j, 4, 1, path.data(), 4);
    TransitionEffect(in, bar.j, 4, 2, path.data(), 4);
    EXPECT_FLOAT_EQ(out.factor, bar.factor) << bar.j;
    EXPECT_EQ(out.kind, 1);
    EXPECT_EQ(in.kind, 2);
    EXPECT_EQ(out.pitchClassMask, bar.outgoing) << bar.j;
    EXPECT_EQ(in.pitchClassMask, bar.incoming) << bar.j;
  }
  TimelineEffect last;
  // Bar 9 of 4 would give 10 / 5 = 2, so the factor has to be capped at 1.
  TransitionEffect(last, 9, 4, 1, path.data(), 4);
  EXPECT_FLOAT_EQ(last.factor, 1.0f);
  EXPECT_EQ(last.pitchClassMask, a) << "the last set has no neighbour beyond it";
  TransitionEffect(last, 0, 4, 1, path.data(), 3);
  EXPECT_EQ(last.pitchClassMask, 0x0FFF) << "three sets or fewer bend nothing";
}

// --- The play order -----------------------------------------------------------

// What the play order did beyond the timeline, seen through its calls.
struct PlayOrderLog {
  int32_t timelineHolds = 1;  // the caller's
  int32_t documentHolds = 0;
  bool documentWaitedUnderTimeline = false;
  bool loadedUnderLock = false;
  bool savedUnderLock = false;
  bool loadResult = true;
  std::vector<int32_t> loads;
  int32_t saves = 0;
  // Runs inside the loader, where no lock is held, so a test can change the timeline at the moment
  // another thread could.
  void (*duringLoad)(const TimelineBlock* keepBlock) = nullptr;
};

// The hooks capture nothing and reach the test's state through the static log, which is why log
// and the helpers around it are static.
class PlayOrderTest : public PanesTest {
 protected:
  void SetUp() override
  {
    PanesTest::SetUp();
    savedCalls_ = playOrderCalls();
    // The log outlives each test, so counts and flags of the previous one must be dropped here.
    log() = {};
    MixRepeat = true;
    MixShuffle = false;
    // A fixed seed makes the shuffled choices the same on every run.
    SeedMixRandom(7);
    playOrderCalls().Lock = [](MutexHandle* handle) {
      // Tested before the wait, because the order of the locks is broken by waiting for
      // DocumentLock under TimelineLock, even when the lock happens to be free.
      if (handle == &DocumentLock && log().timelineHolds > 0) log().documentWaitedUnderTimeline = true;
      LockMutexTimed(handle, kWaitForever);
      // Counted only after the lock is obtained, so the counters never claim a hold that is still
      // being waited for.
      ++HoldsOf(handle);
    };
    playOrderCalls().Unlock = [](MutexHandle* handle) {
      UnlockMutex(handle);
      --HoldsOf(handle);
    };
    playOrderCalls().LoadEntry = [](int32_t entry, const TimelineBlock* keepBlock) {
      log().loadedUnderLock |= AnyLockHeld();
      log().loads.push_back(entry);
      if (log().duringLoad != nullptr) log().duringLoad(keepBlock);
      // With loadResult false the real loader is not called at all; otherwise it runs, so the
      // layout works on a loaded track.
      return log().loadResult && EnsureRipListEntryLoaded(entry, keepBlock);
    };
    // Only counts the call and reports success, so no Rip is written by a start.
    playOrderCalls().SaveAllRips = [] {
      log().savedUnderLock |= AnyLockHeld();
      ++log().saves;
      return true;
    };
  }

  void TearDown() override
  {
    // Put back before the base teardown, which runs posted work and clears the timeline without
    // these hooks.
    playOrderCalls() = savedCalls_;
    PanesTest::TearDown();
  }

  static PlayOrderLog& log()
  {
    static PlayOrderLog made;
    return made;
  }

  static int32_t& HoldsOf(MutexHandle* handle)
  {
    // Any handle other than DocumentLock is counted as TimelineLock.
    return handle == &DocumentLock ? log().documentHolds : log().timelineHolds;
  }

  static bool AnyLockHeld() { return log().timelineHolds != 0 || log().documentHolds != 0; }

  // One call as the polling task or the play button makes it: holding
  // TimelineLock, which it must hold again afterwards, and not the
  // DocumentLock, whatever the answer.
  static bool Play(bool restart, TimelineBlock* block = nullptr, int32_t outgoing = -1)
  {
    MutexHold hold(&TimelineLock);
    // The hold above is taken directly and not through the hook, so it has to be entered in the
    // log by hand.
    log().timelineHolds = 1;
    log().documentHolds = 0;
    const bool answer = NextRipToPlay(restart, block, outgoing);
    EXPECT_EQ(log().timelineHolds, 1) << "TimelineLock is held again on return";
    EXPECT_EQ(log().documentHolds, 0) << "the DocumentLock is given back";
    EXPECT_FALSE(log().documentWaitedUnderTimeline) << "the DocumentLock was waited for under TimelineLock";
    EXPECT_FALSE(log().loadedUnderLock);
    EXPECT_FALSE(log().savedUnderLock);
    return answer;
  }

  static const std::vector<TimelineLane>& Lanes() { return mixTimeline().lanes; }

  // Keeps the first `count` entries of the RipList.
  static void KeepEntries(size_t count) { ripList().entries.resize(count); }

  PlayOrderCalls savedCalls_{};
};

// One record as a test expects it.
struct RecordWanted {
  int32_t entry;
  float start;
  float end;
  uint8_t kind;
  float factor;
  // All twelve pitch classes, the mask of a record that no key path limits.
  uint16_t mask = 0x0FFF;
};

struct BlockWanted {
  float duration;
  std::vector<RecordWanted> records;
};

// The ASSERTs leave only this function, so a caller goes on after a mismatch. They guard the
// indexing below: block and record counts must agree before the elements are compared.
void ExpectLane(const TimelineLane& lane, const std::vector<BlockWanted>& wanted)
{
  ASSERT_EQ(lane.blocks.size(), wanted.size());
  for (size_t b = 0; b < wanted.size(); ++b) {
    const TimelineBlock& block = lane.blocks[b];
    EXPECT_NEAR(block.barDuration, wanted[b].duration, 1e-4) << "block " << b;
    ASSERT_EQ(block.recordCount, wanted[b].records.size()) << "block " << b;
    for (size_t r = 0; r < wanted[b].records.size(); ++r) {
      const TimelineRecord& record = block.records[r];
      const RecordWanted& expected = wanted[b].records[r];
      const std::string where = "block " + std::to_string(b) + " record " + std::to_string(r);
      EXPECT_EQ(record.entry, expected.entry) << where;
      EXPECT_EQ(record.ripCut, 0) << where;
      EXPECT_FLOAT_EQ(record.start, expected.start) << where;
      EXPECT_FLOAT_EQ(record.end, expected.end) << where;
      EXPECT_EQ(record.effect.kind, expected.kind) << where;
      EXPECT_NEAR(record.effect.factor, expected.factor, 1e-5) << where;
      EXPECT_EQ(record.effect.pitchClassMask, expected.mask) << where;
    }
  }
}

// A plain bar of a Rip alone.
RecordWanted Alone(int32_t entry, int32_t bar) { return {entry, float(bar), float(bar + 1), 0, 1.0f}; }

// One row gives the list, the modes and the entry that must be loaded. State 100 is the one a
// sequential choice accepts; a shuffle also takes 101, while 254 is passed over by both.
struct NextChoiceCase {
  const char* name;
  std::vector<uint8_t> states;
  uint16_t played;  // entries already played in this shuffle cycle, one bit each
  int32_t current;
  bool shuffle;
  bool repeat;
  bool running;  // a mix plays: the call extends it; otherwise it starts one
  int32_t next;  // -1 none
};

// The rows share one RipList that KeepEntries cuts to size, so rows with fewer entries must come
// last: growing the list again would add blank entries without a track.
TEST_F(PlayOrderTest, ChoosesTheNextEntry)
{
  const std::vector<NextChoiceCase> cases{
      {"sequential without Repeat ends at the last entry", {100, 100, 100}, 0, 2, false, false, true, -1},
      {"sequential skips entries not exactly ripped", {100, 101, 100}, 0, 0, false, false, true, 2},
      {"sequential with Repeat wraps round", {101, 100, 100}, 0, 2, false, true, true, 1},
      {"Repeat with nothing else ripped plays the current one again", {100, 101, 254}, 0, 0, false, true, true, 0},
      {"a shuffle may choose an entry in state 101", {100, 101, 254}, 0, 0, true, true, false, 1},
      {"a shuffle without Repeat ends with its cycle", {100, 100, 100}, 0b110, 0, true, false, true, -1},
      // The list only shrinks from here.
      {"a lone ripped entry follows itself when shuffled", {100}, 0, 0, true, true, false, 0},
      {"and again while it plays", {100}, 0, 0, true, true, true, 0},
  };
  for (const NextChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    KeepEntries(c.states.size());
    for (size_t i = 0; i < c.states.size(); ++i) {
      RipListEntry& entry = ripList().entries[i];
      entry.state = c.states[i];
      // Overwrites all flags, so marks left by the previous row's shuffle cannot influence this
      // one.
      entry.flags = (c.played >> i) & 1u ? kRipEntryPlayedInShuffle : 0;
    }
    ripList().current = c.current;
    MixShuffle = c.shuffle;
    MixRepeat = c.repeat;
    ClearTimeline();
    if (c.running) BuildTimeline({{0, 2.0f, {{c.current}}}});
    log().loads.clear();

    // The answer is true even when nothing follows: the end of the list is not a failure. It shows
    // only in the empty load log and the unextended lane.
    EXPECT_TRUE(Play(!c.running, nullptr, c.running ? c.current : -1));
    EXPECT_EQ(log().loads, c.next < 0 ? std::vector<int32_t>{} : std::vector<int32_t>{c.next});
    if (c.next < 0 && c.running) {
      ASSERT_EQ(Lanes().size(), 1u) << "the running mix is not extended";
      EXPECT_EQ(Lanes()[0].blocks.size(), 1u);
    }
  }
}

// With three entries the first two calls use up the cycle: the start marks entry 0 and its
// successor, the extension marks the remaining one. The third call finds all marked, clears the
// marks except that of the playing entry and chooses again.
TEST_F(PlayOrderTest, AShuffleCycleMarksEachEntryOnceAndRepeatStartsAnother)
{
  MixShuffle = true;
  const auto played = [] {
    uint16_t bits = 0;
    for (int32_t i = 0; i < ripList().Count(); ++i) {
      if ((ripList().entries[static_cast<size_t>(i)].flags & kRipEntryPlayedInShuffle) != 0) bits |= 1u << i;
    }
    return bits;
  };
  ASSERT_TRUE(Play(true));
  ASSERT_EQ(log().loads.size(), 1u);
  const int32_t first = log().loads.back();
  EXPECT_NE(first, 0);
  EXPECT_EQ(played(), 1u | (1u << first));

  ASSERT_TRUE(Play(false, nullptr, first));
  const int32_t second = log().loads.back();
  // The indices 0, 1 and 2 add up to 3 and entry 0 is already marked, so after 1 only 2 is left,
  // and after 2 only 1.
  EXPECT_EQ(second, 3 - first) << "the one entry not yet played";
  EXPECT_EQ(played(), 0b111);

  ASSERT_TRUE(Play(false, nullptr, second));
  const int32_t third = log().loads.back();
  EXPECT_NE(third, second);
  EXPECT_EQ(played(), (1u << second) | (1u << third)) << "a new cycle from the entry that plays";
  EXPECT_EQ(log().saves, 1) << "only the start saves";
}

TEST_F(PlayOrderTest, AStartLaysOutTheOutgoingRipTheTransitionAndTheNextRip)
{
  // A: 4 bars of 2 s in C major; B: 4 bars of 3 s in A major. Ratio 2/3
  // keeps the tempo step 1; a transition of v = u = 2 bars from A's bar 2.
  SetRegularBars(RipTrack(1), 4, 3.0f);
  // C to A gives a path of four sets, long enough for the transition to limit pitch classes.
  ripList().entries[0].endKey = Major(0);
  ripList().entries[1].startKey = Major(3);
  BuildTimeline({{0, 5.0f, {{2}}}});
  ASSERT_TRUE(Play(true));

  EXPECT_EQ(log().saves, 1);
  EXPECT_EQ(log().loads, std::vector<int32_t>{1});
  const uint16_t c = KeyPitchClassSet(0, false);
  const uint16_t g = KeyPitchClassSet(1, false);
  const uint16_t d = KeyPitchClassSet(2, false);
  const uint16_t a = KeyPitchClassSet(3, false);
  ASSERT_EQ(Lanes().size(), 1u) << "the old timeline was cleared";
  // Each transition block mixes the two bar lengths by its factor f, as 2(1 - f) + 3f seconds.
  // With f = 1/3 that is 2.333 and with f = 2/3 it is 2.667, so the lane lasts 2 + 2 + 2.333 +
  // 2.667 + 3 + 3 = 15 seconds.
  ExpectLane(Lanes()[0], {
                             {2.0f, {Alone(0, 0)}},
                             {2.0f, {Alone(0, 1)}},
                             {2.0f * 2 / 3 + 3.0f / 3,
                              {{0, 2, 3, 1, 1.0f / 3, 0x0FFF}, {1, 0, 1, 2, 1.0f / 3, uint16_t(g | c)}}},
                             {2.0f / 3 + 3.0f * 2 / 3,
                              {{0, 3, 4, 1, 2.0f / 3, uint16_t(d | a)}, {1, 1, 2, 2, 2.0f / 3, 0x0FFF}}},
                             {3.0f, {Alone(1, 2)}},
                             {3.0f, {Alone(1, 3)}},
                         });
  EXPECT_EQ(mixTimeline().totalBlocks, 6u);
  EXPECT_NEAR(GetTimelineDuration(), 15.0f, 1e-4);
}

TEST_F(PlayOrderTest, ANextRipOfSlowerBarsHalvesTheTempoStep)
{
  // B's first bar is 2.5 times A's last: ratio 0.4 gives w = 0.5, so one
  // transition bar of B carries two bars of A (v = 1, u = 2).
  SetRegularBars(RipTrack(1), 4, 5.0f);
  ASSERT_TRUE(Play(true));
  // The single transition bar has the factor 1 / (1 + 1) = 0.5 and weighs two bars of A, 4
  // seconds, against one of B, 5 seconds: 4.5 seconds. Its outgoing record therefore spans bars 2
  // to 4 while the incoming one spans 0 to 1.
  ExpectLane(Lanes()[0], {
                             {2.0f, {Alone(0, 0)}},
                             {2.0f, {Alone(0, 1)}},
                             {4.0f * 0.5f + 5.0f * 0.5f, {{0, 2, 4, 1, 0.5f}, {1, 0, 1, 2, 0.5f}}},
                             {5.0f, {Alone(1, 1)}},
                             {5.0f, {Alone(1, 2)}},
                             {5.0f, {Alone(1, 3)}},
                         });
}

TEST_F(PlayOrderTest, LongRipsLeaveTheirLastBarsOut)
{
  // The last entry without Repeat has no next one: a start lays out its
  // own bars alone.
  MixRepeat = false;
  // Entry 2 is the last of the three, so a sequential choice finds no successor.
  ripList().current = 2;
  for (const auto& [bars, used] : std::vector<std::pair<int32_t, size_t>>{{10, 10}, {12, 11}, {24, 22}, {40, 37}}) {
    SetRegularBars(RipTrack(2), bars, 1.0f);
    ASSERT_TRUE(Play(true));
    ASSERT_EQ(Lanes().size(), 1u);
    EXPECT_EQ(Lanes()[0].blocks.size(), used) << bars << " bars";
    EXPECT_EQ(Lanes()[0].blocks.back().records[0].entry, 2);
    // Bars are dropped from the end only: of 12 bars 11 are used and the last block starts at bar
    // 10.
    EXPECT_FLOAT_EQ(Lanes()[0].blocks.back().records[0].start, float(used - 1));
  }
  EXPECT_TRUE(log().loads.empty());
}

TEST_F(PlayOrderTest, AnExtensionTrimsThePlayingLaneAndContinuesIt)
{
  // Entry 1 has 16 bars (15 used). The start builds 0 -> 1 in lane 0; the
  // polling task's call, while bar 1 of entry 1 plays in the transition,
  // replaces lane 0's last u = 2 blocks with the transition 1 -> 2 and puts
  // entry 2's remaining bars in a new lane.
  SetRegularBars(RipTrack(1), 16, 2.0f);
  ASSERT_TRUE(Play(true));
  ASSERT_EQ(Lanes().size(), 1u);
  // Two bars of entry 0, two transition blocks and bars 2 to 14 of entry 1 make 2 + 2 + 13 = 17.
  // From block 4 on, block b holds bar b - 2 of entry 1.
  ASSERT_EQ(Lanes()[0].blocks.size(), 17u);

  TimelineBlock* playing = &mixTimeline().lanes[0].blocks[3];
  ASSERT_EQ(playing->records[1].entry, 1);
  ASSERT_TRUE(Play(false, playing, 1));

  EXPECT_EQ(log().loads, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(log().saves, 1);
  ASSERT_EQ(Lanes().size(), 2u);
  // Bound only after the call, since adding a lane can move the lane objects and leave an earlier
  // reference dangling.
  const std::vector<TimelineBlock>& lane0 = Lanes()[0].blocks;
  ASSERT_EQ(lane0.size(), 17u);
  for (size_t b = 4; b < 15; ++b) EXPECT_EQ(lane0[b].recordCount, 1) << b;
  // Blocks 15 and 16 held bars 13 and 14 of entry 1 alone. They are now shared with bars 0 and 1
  // of entry 2, so lane 0 keeps its 17 blocks.
  ExpectLane(TimelineLane{{lane0[15], lane0[16]}},
             {{2.0f, {{1, 13, 14, 1, 1.0f / 3}, {2, 0, 1, 2, 1.0f / 3}}},
              {2.0f, {{1, 14, 15, 1, 2.0f / 3}, {2, 1, 2, 2, 2.0f / 3}}}});
  ExpectLane(Lanes()[1], {{2.0f, {Alone(2, 2)}}, {2.0f, {Alone(2, 3)}}});
  // Every bar lasts 2 seconds, and mixing equal lengths changes nothing: 17 blocks and 2 more give
  // 38 seconds.
  EXPECT_NEAR(GetTimelineDuration(), 38.0f, 1e-4);
}

TEST_F(PlayOrderTest, AStartWithoutACurrentEntryTakesThePaneSelection)
{
  struct Case {
    StoredPaneSelection selected;
    int32_t current;
  };
  // A selection within the list is taken as it is; entry 7 lies beyond the three entries, so the
  // start falls back to entry 0.
  for (const Case& c : {Case{{1, 0}, 1}, Case{{7, 0}, 0}}) {
    ripList().current = -1;
    storedPaneSelection() = c.selected;
    ASSERT_TRUE(Play(true));
    EXPECT_EQ(ripList().current, c.current);
    EXPECT_EQ(trackStore().current, RipTrack(c.current)) << "the pane selected it";
    EXPECT_EQ(Lanes()[0].blocks.front().records[0].entry, c.current);
  }
}

// Failures differ in what they leave behind: a start has already cleared the old timeline when
// loading fails, while an extension that gets no lane leaves the playing one as it was.
TEST_F(PlayOrderTest, FailuresAnswerFalseWithTheLocksAsTheCallerHadThem)
{
  // The lock checks of Play run on every path.
  ripList().current = 5;
  EXPECT_FALSE(Play(true)) << "a current entry beyond the list";

  ripList().current = 0;
  log().loadResult = false;
  BuildTimeline({{0, 2.0f, {{0}}}});
  EXPECT_FALSE(Play(true)) << "the next Rip cannot be loaded";
  EXPECT_FALSE(IsTimelineActive()) << "a start cleared the timeline before loading";
  log().loadResult = true;

  BuildTimeline({{0, 2.0f, {{0}}}});
  // AddTimelineLane answers a negative value once the limit is reached, which ends the loop with
  // every lane in use.
  while (AddTimelineLane(0) >= 0) {
  }
  ASSERT_EQ(Lanes().size(), size_t(kMaxTimelineLanes));
  EXPECT_FALSE(Play(false, nullptr, 0)) << "no room for the 1025th lane";
  EXPECT_EQ(Lanes().size(), size_t(kMaxTimelineLanes));
  EXPECT_EQ(Lanes()[0].blocks.size(), 1u);

  ClearTimeline();
  ripList().entries[0].track = -1;
  EXPECT_FALSE(Play(true)) << "the outgoing Rip is not loaded";
  ripList().entries[0].track = RipTrack(0);
}

// Without a usable bar length there is no ratio to derive a tempo step from. The missing length
// then counts as zero and the step stays 1, so the second case still has two transition bars: 2 *
// 2/3 + 0 = 1.333 seconds, then 2/3 + 2 * 2/3 = 2.
TEST_F(PlayOrderTest, RipsWithoutTempoKeepTheOutgoingPace)
{
  struct Case {
    const char* name;
    int32_t track;
    float origin;
    std::vector<float> bars;
    std::vector<BlockWanted> lane;
  };
  const std::vector<Case> cases{
      {"an outgoing Rip without bars: only the next Rip's bars",
       RipTrack(0),
       0.0f,
       {},
       {{2.0f, {Alone(1, 0)}}, {2.0f, {Alone(1, 1)}}, {2.0f, {Alone(1, 2)}}, {2.0f, {Alone(1, 3)}}}},
      {"a next Rip whose first bar has no length",
       RipTrack(1),
       0.0f,
       {0.0f, 2.0f, 4.0f, 6.0f},
       {{2.0f, {Alone(0, 0)}},
        {2.0f, {Alone(0, 1)}},
        {2.0f * 2 / 3, {{0, 2, 3, 1, 1.0f / 3}, {1, 0, 1, 2, 1.0f / 3}}},
        {2.0f / 3 + 2.0f * 2 / 3, {{0, 3, 4, 1, 2.0f / 3}, {1, 1, 2, 2, 2.0f / 3}}},
        {2.0f, {Alone(1, 2)}},
        {2.0f, {Alone(1, 3)}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both tracks are reset for each case, because SetBars below replaces the bars of one of them.
    SetRegularBars(RipTrack(0), 4, 2.0f);
    SetRegularBars(RipTrack(1), 4, 2.0f);
    SetBars(c.track, c.origin, c.bars);
    ASSERT_TRUE(Play(true));
    ASSERT_EQ(Lanes().size(), 1u);
    ExpectLane(Lanes()[0], c.lane);
  }
}

TEST_F(PlayOrderTest, LanesClearedWhileTheNextRipLoadsLeaveTheCopiedBlockIntact)
{
  // The loader runs without TimelineLock: another thread (here the loader
  // itself) may clear the lanes, and the block must not be read from them.
  BuildTimeline({{0, 2.0f, {{0}}}, {0, 2.0f, {{0, 0, 1.0f, 2.0f}}}});
  // The start of 1.0 belongs to the second block alone, so it shows that the right block was
  // copied before the lock was released. The copy also has to keep entry 0 loaded now that no lane
  // refers to it.
  log().duringLoad = [](const TimelineBlock* keepBlock) {
    ClearTimeline();
    ASSERT_NE(keepBlock, nullptr);
    EXPECT_EQ(keepBlock->recordCount, 1);
    EXPECT_FLOAT_EQ(keepBlock->records[0].start, 1.0f);
    EXPECT_TRUE(MustStayLoaded(0, keepBlock));
  };
  // The pointer leads into a lane that the loader clears, so it must not be followed after the
  // load; the call has to notice that the mix is gone and build nothing.
  EXPECT_FALSE(Play(false, &mixTimeline().lanes[0].blocks[1], 0)) << "the mix it would extend is gone";
  EXPECT_EQ(log().loads, std::vector<int32_t>{1});
  EXPECT_FALSE(IsTimelineActive());
}

}  // namespace
