/*
 * Checks how a track's bar grid is cut at a bar and extended again, and that the installed hooks
 * rebuild and clear the score. The first test runs a table of cases through WVRebuildBarsFrom and
 * compares the reported shifts, the track's bar count and the score's bar count. The second calls
 * the rebuild hooks and then resets the document. Both work on global state, so what one case
 * leaves must be cleared before the next.
 */
#include "audio/theory_hooks.h"
#include "document/document_reset.h"
#include "document/rip_list.h"
#include "notes/theory_hooks.h"
#include "score_fixture.h"
#include "theory/bar_grid_rebuild.h"
#include "theory/hook_installation.h"
#include "theory/score_layout.h"

namespace {

class BarGridRebuildTest : public ScoreTest {
 protected:
  void TearDown() override
  {
    // The hook tables are global: left filled by InstallTheoryHooks, they would still be called in
    // later tests.
    notes::theoryHooks() = {};
    audio::theoryHooks() = {};
    ScoreTest::TearDown();
  }
};

// Bars of 2 s; the notes end at lastNoteEnd. kNewCount stands for the bar
// count after the extension.
constexpr int32_t kNewCount = 1000;

TEST_F(BarGridRebuildTest, CutsTheGridAfterTheBarAndReportsTheChange)
{
  struct Case {
    const char* name;
    int32_t bars;
    float lastNoteEnd;
    int32_t bar;
    uint32_t flags;
    std::vector<std::pair<int32_t, int32_t>> reports;  // bar, count
    int32_t barsAfter;
  };
  // The reported shifts add up to the change in count: "complete after the cut" goes 4 - 3 + 1 = 2
  // bars, which end at 4 s, past the last note at 3 s.
  const Case cases[] = {
      {"does nothing", 4, 3.0f, 1, kRebuildNothing, {}, 4},
      {"no bars", 0, 3.0f, 0, 0, {}, 0},
      {"last bar", 4, 3.0f, 3, 0, {{3, -1}, {3, 1}}, 4},
      {"complete after the cut", 4, 3.0f, 1, 0, {{1, -3}, {1, 1}}, 2},
      {"from the last bar", 4, 3.0f, 0, kRebuildFromLastBar, {{3, -1}, {3, 1}}, 4},
      {"beyond the grid", 4, 3.0f, 9, 0, {{3, -1}, {3, 1}}, 4},
      {"regular bars", 4, 7.5f, 0, kRebuildExtendRegularly, {{0, -4}, {0, kNewCount}}, kNewCount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the score check at the end of the case could read the model of the case before.
    DestroyScoreModel();
    shifts().clear();
    SetRegularBars(0, c.bars, 2.0f);
    if (TrackAt(0)->noteArrays[0].count == 0) AddVoiceNote(0, 0, 0.0f, 1.0f, {0});
    Note(0, 0).firstEnd = Note(0, 0).end = c.lastNoteEnd;

    EXPECT_EQ(WVRebuildBarsFrom(c.bar, c.flags, nullptr, 1), -1);
    const int32_t count = TrackAt(0)->barCount;
    std::vector<BarShift> expected;
    for (const auto& [bar, shift] : c.reports) {
      // The extension's size is not fixed in advance, so its expected shift comes from the
      // resulting count: all bars from the cut onwards.
      expected.emplace_back(TrackRipKey(0), bar, shift == kNewCount ? count - bar : shift);
    }
    EXPECT_EQ(shifts(), expected);
    if (c.barsAfter == kNewCount) {
      EXPECT_GE(BarTime(static_cast<uint32_t>(count - 1)), c.lastNoteEnd);
    } else {
      EXPECT_EQ(count, c.barsAfter);
    }
    // The score is rebuilt first, except when the call does nothing.
    EXPECT_EQ(GetScoreModel().BarCount(), c.flags == kRebuildNothing ? 0u : static_cast<uint32_t>(c.bars));
  }
  // An empty grid gives index 0, not -1.
  TrackAt(0)->barCount = 0;
  EXPECT_EQ(WVGetLastBarIndex(), 0);
}

TEST_F(BarGridRebuildTest, InstalledHooksRebuildAndDestroyTheScore)
{
  InstallTheoryHooks();
  SetRegularBars(0, 3, 2.0f);
  TrackAt(0)->timeSignatureNumerator = 4;
  TrackAt(0)->timeSignatureDenominator = 4;
  AddVoiceNote(0, 0, 0.0f, 1.0f, {0});
  EXPECT_EQ(notes::theoryHooks().RebuildFromBars(), 3);
  EXPECT_EQ(audio::theoryHooks().RebuildScoreFromBars(), 3);
  EXPECT_EQ(GetScoreModel().BarCount(), 3u);

  // One bar from the notes, in the track's signature.
  GetScoreModel().TruncateBars(0);
  EXPECT_EQ(notes::theoryHooks().RebuildBar(0), 0);
  ASSERT_EQ(GetScoreModel().BarCount(), 1u);
  EXPECT_TRUE(GetScoreModel().Bar(0).HasNotes());
  EXPECT_GT(GetScoreLayout().StepsPerBar(), 0u);

  // A nonzero hold makes its clearing by the reset visible.
  GetBarGridChecker().hold = 1;
  WVResetDocument(true, true, 0, 0);
  EXPECT_EQ(GetBarGridChecker().hold, 0u);
  EXPECT_EQ(GetScoreLayout().StepsPerBar(), 0u);
  EXPECT_EQ(GetScoreModel().BarCount(), 0u);
}

}  // namespace
