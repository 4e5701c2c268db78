// The mixes pane's drawing on a 1200 x 800 view: the fill pass's quads,
// the image records and the text records, read without GL.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "batch_quads.h"
#include "document/interaction_hooks.h"
#include "document/loop_markers.h"
#include "document/rip_list.h"
#include "document/ripper_queue_file.h"
#include "interaction/popup_menus.h"
#include "panes/mixes_pane_drawing.h"
#include "panes/mixes_pane_layout.h"
#include "panes/mixes_pane_pointer.h"
#include "panes/mixes_pane_texts.h"
#include "panes/riplist_selection.h"
#include "panes_fixture.h"
#include "platform/locks.h"
#include "view/interface_textures.h"
#include "view/quad_batch.h"

namespace {

// The quads of the row whose top is y.
std::vector<Quad> RowQuads(int32_t count, int32_t y)
{
  std::vector<Quad> quads;
  for (int32_t i = 0; i + 3 < count; i += 4) {
    const Quad q = QuadAt(i);
    if (q.y == static_cast<float>(y) && q.height == static_cast<float>(kMixesRowHeight)) quads.push_back(q);
  }
  return quads;
}

const PaneTextRecord* FindText(const std::vector<PaneTextRecord>& texts, const std::u16string& text)
{
  for (const PaneTextRecord& record : texts) {
    if (record.text == text) return &record;
  }
  return nullptr;
}

int32_t CountImages(const std::vector<PaneImageRecord>& images, int32_t image)
{
  int32_t n = 0;
  for (const PaneImageRecord& record : images) n += record.image == image ? 1 : 0;
  return n;
}

class MixesDrawingTest : public PanesTest {
 protected:
  void SetUp() override
  {
    PanesTest::SetUp();
    ASSERT_TRUE(AllocateQuadBatch());
    savedMeasure_ = PaneTextWidth;
    PaneTextWidth = [](FTTextureFont*, const Text16* text) { return static_cast<int32_t>(Text16Length(text)) * 7; };
    SidePaneWidth = 420;
    MixesPaneHeight = 272;
    MixesPaneOpen = true;
    MixesPaneSlideStart = -1;
    MixesScrollOffset = 0;
    PopupState = {};
    ResetMixesPaneMouse();
    for (int32_t i = 0; i < kRipCount; ++i) {
      Text16CopyView(Entry(i).name, kRipNameCapacity, u"Rip " + std::u16string(1, static_cast<char16_t>(u'0' + i)));
    }
    LayoutMixesPane();
  }
  void TearDown() override
  {
    PopupState = {};
    PreviousRipListEntry = -1;
    PreviousRipCut = 0;
    ResetMixesPaneMouse();
    PaneTextWidth = savedMeasure_;
    FreeQuadBatch();
    PanesTest::TearDown();
  }

  static int32_t RowTop(int32_t entry) { return MixesRects.list.top + entry * kMixesRowHeight; }
  static RipListEntry& Entry(int32_t entry) { return ripList().entries[static_cast<size_t>(entry)]; }

  static int32_t Fill()
  {
    int32_t count = 0;
    EXPECT_TRUE(BatchMixesPanePanel(count, 255));
    return count;
  }

 private:
  PaneTextMeasurer savedMeasure_ = nullptr;
};

TEST_F(MixesDrawingTest, RowFillsFollowTheRipState)
{
  ripList().current = 0;
  Entry(1).state = 50;
  Entry(2).state = kRipStatePending;
  const int32_t count = Fill();
  const LongRect& p = MixesRects.open;

  const std::vector<Quad> current = RowQuads(count, RowTop(0));
  ASSERT_EQ(current.size(), 1u);
  EXPECT_EQ(current[0].argb, 0xff000000u | kMixesRowFill);
  EXPECT_EQ(current[0].x, static_cast<float>(MixesRowRectsAt(RowTop(0)).row.left));

  const std::vector<Quad> ripping = RowQuads(count, RowTop(1));
  ASSERT_EQ(ripping.size(), 1u);
  EXPECT_EQ(ripping[0].x, static_cast<float>(p.left + 68));
  EXPECT_EQ(ripping[0].width, static_cast<float>((p.right - 16 - (p.left + 68)) / 2));
  EXPECT_EQ(ripping[0].argb, (uint32_t{255 / 4} << 24) | kRippingProgressFill);

  EXPECT_TRUE(RowQuads(count, RowTop(2)).empty());
  Entry(2).state = kRipStateFailed;
  EXPECT_TRUE(RowQuads(Fill(), RowTop(2)).empty());
}

TEST_F(MixesDrawingTest, PointedAndPreviousRowsFillAtPartAlpha)
{
  ripList().current = -1;
  PreviousRipListEntry = 2;
  MixesPointer.entry = 1;
  const int32_t count = Fill();
  EXPECT_TRUE(RowQuads(count, RowTop(0)).empty());
  for (int32_t entry : {1, 2}) {
    const std::vector<Quad> quads = RowQuads(count, RowTop(entry));
    ASSERT_EQ(quads.size(), 1u) << entry;
    EXPECT_EQ(quads[0].argb, (uint32_t{127} << 24) | kMixesRowFill) << entry;
  }
}

TEST_F(MixesDrawingTest, RipCutRowsFillByCurrentAndPointed)
{
  ripList().current = 0;
  Entry(0).ripCuts.resize(3);
  Entry(0).flags |= kRipEntryRipCutsShown;
  Entry(0).currentRipCut = 1;
  MixesPointer.entry = 0;
  MixesPointer.ripCut = 1;
  const int32_t count = Fill();
  const LongRect& p = MixesRects.open;
  struct Case {
    int32_t row;
    uint32_t alpha;
  };
  for (const Case& c : std::vector<Case>{{1, 255}, {2, 127}}) {
    const std::vector<Quad> quads = RowQuads(count, RowTop(c.row));
    ASSERT_EQ(quads.size(), 1u) << c.row;
    EXPECT_EQ(quads[0].argb, (c.alpha << 24) | kMixesRowFill) << c.row;
    EXPECT_EQ(quads[0].x, static_cast<float>(p.left + 68));
    EXPECT_EQ(quads[0].width, static_cast<float>(p.right - 16 - (p.left + 68)));
  }
  EXPECT_TRUE(RowQuads(count, RowTop(3)).empty());
  // The whole Rip is not current while a RipCut is.
  EXPECT_TRUE(RowQuads(count, RowTop(0)).empty());
}

TEST_F(MixesDrawingTest, PreviousRipCutFillsWhenNoEntryIsCurrent)
{
  ripList().current = -1;
  Entry(0).ripCuts.resize(2);
  Entry(0).flags |= kRipEntryRipCutsShown;
  PreviousRipListEntry = 0;
  PreviousRipCut = 2;
  const int32_t count = Fill();
  EXPECT_TRUE(RowQuads(count, RowTop(1)).empty());
  const std::vector<Quad> quads = RowQuads(count, RowTop(2));
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(quads[0].argb, (uint32_t{102} << 24) | kMixesRowFill);
}

TEST_F(MixesDrawingTest, BarReferencesFillYellowAndCyanInBarEditMode)
{
  const auto savedMode = document::interactionHooks().ViewMode;
  document::interactionHooks().ViewMode = [] { return kBarEditViewMode; };
  ripList().current = 0;
  ASSERT_TRUE(SetLoopReference(1, 0));
  ASSERT_TRUE(SetLoopReference(2, 1));
  const int32_t count = Fill();
  document::interactionHooks().ViewMode = savedMode;
  struct Case {
    int32_t entry;
    uint32_t rgb;
  };
  for (const Case& c : std::vector<Case>{{1, kBarReferenceAFill}, {2, kBarReferenceBFill}}) {
    const std::vector<Quad> quads = RowQuads(count, RowTop(c.entry));
    ASSERT_EQ(quads.size(), 1u) << c.entry;
    EXPECT_EQ(quads[0].argb, (uint32_t{153} << 24) | c.rgb) << c.entry;
  }
}

TEST_F(MixesDrawingTest, UnrippedRowsShowTheCancelButtonAndDimmedName)
{
  ripList().current = 0;
  Entry(1).state = 50;
  Entry(2).state = kRipStatePending;
  const std::vector<PaneImageRecord> images = MixesPaneImages(255);
  EXPECT_EQ(CountImages(images, kMixesPaneCancelRipButtonImage), 2);
  EXPECT_EQ(CountImages(images, kMixesPaneImage), 1);

  const std::vector<PaneTextRecord> texts = MixesPaneTexts(255);
  const PaneTextRecord* queued = FindText(texts, std::u16string(Text16View(Entry(2).name)));
  ASSERT_NE(queued, nullptr);
  EXPECT_EQ(queued->argb >> 24, static_cast<uint32_t>(255 * 0.7) / 2);
  // Even pointed and selected, a Rip being ripped has no tick box.
  MixesPointer.entry = 1;
  Entry(1).flags |= kRipEntryTransientMark;
  for (const PaneTextRecord& t : MixesPaneTexts(255)) {
    EXPECT_TRUE(t.text != std::u16string(1, kTickedGlyph) && t.text != std::u16string(1, kUntickedGlyph));
  }
}

TEST_F(MixesDrawingTest, PopupMenuDimsTheTextsUnderIt)
{
  PopupState.menu = kRipPopupMenu;
  PopupState.rect = {RowTop(0), MixesRects.open.left, RowTop(1), MixesRects.open.right};
  const std::vector<PaneTextRecord> texts = MixesPaneTexts(255);
  const PaneTextRecord* under = FindText(texts, std::u16string(Text16View(Entry(0).name)));
  const PaneTextRecord* beside = FindText(texts, std::u16string(Text16View(Entry(1).name)));
  ASSERT_NE(under, nullptr);
  ASSERT_NE(beside, nullptr);
  EXPECT_EQ(under->argb >> 24, 0x30u);
  EXPECT_NE(beside->argb >> 24, 0x30u);
}

TEST_F(MixesDrawingTest, PointedRippedRowHasNoKeyColumn)
{
  MixesPointer.entry = 1;
  Entry(1).keyTextWidth = 40;
  const std::vector<PaneTextRecord> texts = MixesPaneTexts(255);
  EXPECT_EQ(Entry(1).keyTextWidth, 0);
  const PaneTextRecord* name = FindText(texts, std::u16string(Text16View(Entry(1).name)));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->rect.right, MixesRowRectsAt(RowTop(1)).duration.left);
}

TEST_F(MixesDrawingTest, ClosedPaneDrawsNoText)
{
  MixesPaneOpen = false;
  EXPECT_TRUE(MixesPaneTexts(255).empty());
  const std::vector<PaneImageRecord> images = MixesPaneImages(255);
  ASSERT_FALSE(images.empty());
  const int32_t dx = MixesRects.closed.left - MixesRects.open.left;
  EXPECT_EQ(images[0].rect.left, MixesRects.tabImage.left + dx);
  // The mix-controls bar has no height: none of its images shows.
  EXPECT_EQ(CountImages(images, kToolbarActiveImage) + CountImages(images, kDedIdoImage), 0);
}

using MixesDrawingThreadTest = MixesDrawingTest;

TEST_F(MixesDrawingThreadTest, BusyLockSkipsTheFrame)
{
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    LockMutexTimed(&RipListLock, kWaitForever);
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    UnlockMutex(&RipListLock);
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto start = std::chrono::steady_clock::now();
  int32_t count = 0;
  EXPECT_FALSE(BatchMixesPanePanel(count, 255));
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(MixesPaneTexts(255).empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  release = true;
  holder.join();
}

}  // namespace
