// The mixes pane's drawing on a 1200 x 800 view: the fill pass's quads,
// the image records and the text records, read without GL.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/playback_commands.h"
#include "audio/playback_format.h"
#include "audio/wave_playback.h"
#include "../view/view_gl_fixture.h"
#include "batch_quads.h"
#include "document/interaction_hooks.h"
#include "document/loop_markers.h"
#include "document/rip_list.h"
#include "document/ripper_queue_file.h"
#include "document/rip_cuts.h"
#include "interaction/popup_menus.h"
#include "os/audio_output_devices.h"
#include "os/memory_sink.h"
#include "panes/mixes_pane_drawing.h"
#include "panes/mixes_pane_layout.h"
#include "panes/mixes_pane_pointer.h"
#include "panes/mixes_pane_texts.h"
#include "panes/riplist_selection.h"
#include "panes_fixture.h"
#include "platform/engine_locks.h"
#include "solid_texture.h"
#include "platform/locks.h"
#include "view/texture_fonts.h"
#include "view/interface_textures.h"
#include "view/png_texture.h"
#include "view/quad_batch.h"

namespace {

// The quads of the row whose top is y.
std::vector<Quad> RowQuads(int32_t count, int32_t y)
{
  std::vector<Quad> quads;
  // Four vertices make a quad, and a trailing group of fewer than four is ignored. Only quads of
  // exactly the row's top and height count, which leaves out the pane's body and other shapes.
  // Whole pixel positions make the exact float comparison sound.
  for (int32_t i = 0; i + 3 < count; i += 4) {
    const Quad q = QuadAt(i);
    if (q.y == static_cast<float>(y) && q.height == static_cast<float>(kMixesRowHeight)) quads.push_back(q);
  }
  return quads;
}

// The quads of the row in one colour.
std::vector<Quad> RowQuadsIn(int32_t count, int32_t y, uint32_t rgb)
{
  std::vector<Quad> quads = RowQuads(count, y);
  // The alpha byte is masked off, so a fill is found by colour whatever its opacity.
  std::erase_if(quads, [rgb](const Quad& q) { return (q.argb & 0xffffff) != rgb; });
  return quads;
}

// Gives the first record with exactly this text, or null. The pointer leads into the caller's
// vector, so the tests keep that vector in a local for as long as they use the result.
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
  // Counts by image index alone, wherever the record is placed.
  for (const PaneImageRecord& record : images) n += record.image == image ? 1 : 0;
  return n;
}

// Gives each test an open pane of known size with short Rip names, so rows can be found by
// position and texts by name. The pane's state lives in globals, which is why set-up and tear-down
// write so many of them.
class MixesDrawingTest : public PanesTest {
 protected:
  void SetUp() override
  {
    PanesTest::SetUp();
    ASSERT_TRUE(AllocateQuadBatch());
    savedMeasure_ = PaneTextWidth;
    // Seven pixels for each character replaces the font's measure, so text widths do not depend on
    // a loaded font.
    PaneTextWidth = [](FTTextureFont*, const Text16* text) { return static_cast<int32_t>(Text16Length(text)) * 7; };
    SidePaneWidth = 420;
    MixesPaneHeight = 272;
    MixesPaneOpen = true;
    MixesPaneSlideStart = -1;
    MixesScrollOffset = 0;
    PopupState = {};
    ResetMixesPaneMouse();
    for (int32_t i = 0; i < kRipCount; ++i) {
      // The name's last character is a single digit added to '0', which holds for up to ten Rips.
      Text16CopyView(Entry(i).name, kRipNameCapacity, u"Rip " + std::u16string(1, static_cast<char16_t>(u'0' + i)));
    }
    // The layout runs after the measurer, sizes and open flag are set, because the rectangles the
    // tests read come from it.
    LayoutMixesPane();
  }
  void TearDown() override
  {
    PopupState = {};
    // Set-up does not touch the previous entry and RipCut, so they are put back here for the next
    // test.
    PreviousRipListEntry = -1;
    PreviousRipCut = 0;
    ResetMixesPaneMouse();
    PaneTextWidth = savedMeasure_;
    FreeQuadBatch();
    PanesTest::TearDown();
  }

  // The argument is really a row on screen. It equals the entry only while no RipCuts are shown
  // above it; with entry 0 opened, row 1 is its first RipCut.
  static int32_t RowTop(int32_t entry) { return MixesRects.list.top + entry * kMixesRowHeight; }
  static RipListEntry& Entry(int32_t entry) { return ripList().entries[static_cast<size_t>(entry)]; }

  // Starts the batch over from no vertices and returns how many were written. The quads are read
  // from the shared batch, so they must be copied out before the next call, as RowQuads does.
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
  // The three rows show the three outcomes: the current Rip gets a full fill, one being ripped
  // gets a progress bar, and a pending one gets nothing.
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
  // State 50 is a percentage here: the bar covers half of the span from 68 pixels inside the left
  // edge to 16 inside the right.
  EXPECT_EQ(ripping[0].width, static_cast<float>((p.right - 16 - (p.left + 68)) / 2));
  // The progress fill uses a quarter of the pane's alpha, 255 / 4 = 63 in whole numbers.
  EXPECT_EQ(ripping[0].argb, (uint32_t{255 / 4} << 24) | kRippingProgressFill);

  EXPECT_TRUE(RowQuads(count, RowTop(2)).empty());
  Entry(2).state = kRipStateFailed;
  EXPECT_TRUE(RowQuads(Fill(), RowTop(2)).empty());
}

TEST_F(MixesDrawingTest, PointedAndPreviousRowsFillAtPartAlpha)
{
  // With no current entry, no row can get the full fill that would hide the weaker ones.
  ripList().current = -1;
  PreviousRipListEntry = 2;
  MixesPointer.entry = 1;
  const int32_t count = Fill();
  EXPECT_TRUE(RowQuads(count, RowTop(0)).empty());
  for (int32_t entry : {1, 2}) {
    const std::vector<Quad> quads = RowQuads(count, RowTop(entry));
    ASSERT_EQ(quads.size(), 1u) << entry;
    // Half of 255, cut to 127, serves both the pointed and the previous row.
    EXPECT_EQ(quads[0].argb, (uint32_t{127} << 24) | kMixesRowFill) << entry;
  }
}

TEST_F(MixesDrawingTest, RipCutRowsFillByCurrentAndPointed)
{
  ripList().current = 0;
  Entry(0).ripCuts.resize(3);
  Entry(0).flags |= kRipEntryRipCutsShown;
  // The current RipCut counts from 1, while the pointer's RipCut below counts from 0. The same
  // value 1 therefore means the first RipCut, on row 1, here and the second, on row 2, there.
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
  // Counts from 1 like the current RipCut, so 2 is the second RipCut, on row 2.
  PreviousRipCut = 2;
  const int32_t count = Fill();
  EXPECT_TRUE(RowQuads(count, RowTop(1)).empty());
  const std::vector<Quad> quads = RowQuads(count, RowTop(2));
  ASSERT_EQ(quads.size(), 1u);
  // A previous RipCut fills at 0.4 of the alpha, 255 * 0.4 = 102, weaker than the 127 of a
  // previous whole Rip.
  EXPECT_EQ(quads[0].argb, (uint32_t{102} << 24) | kMixesRowFill);
}

TEST_F(MixesDrawingTest, BarReferencesFillYellowAndCyanInBarEditMode)
{
  const auto savedMode = document::interactionHooks().ViewMode;
  document::interactionHooks().ViewMode = [] { return kBarEditViewMode; };
  ripList().current = 0;
  // The second argument picks the reference: 0 makes entry 1 the A bar's source and 1 makes entry
  // 2 the B bar's.
  ASSERT_TRUE(SetLoopReference(1, 0));
  ASSERT_TRUE(SetLoopReference(2, 1));
  const int32_t count = Fill();
  // The hook is global, so it goes back before the checks below, where a failed ASSERT would leave
  // the test at once.
  document::interactionHooks().ViewMode = savedMode;
  struct Case {
    int32_t entry;
    uint32_t rgb;
  };
  for (const Case& c : std::vector<Case>{{1, kBarReferenceAFill}, {2, kBarReferenceBFill}}) {
    const std::vector<Quad> quads = RowQuads(count, RowTop(c.entry));
    ASSERT_EQ(quads.size(), 1u) << c.entry;
    // Reference fills use 0.6 of the alpha: 255 * 0.6 = 153.
    EXPECT_EQ(quads[0].argb, (uint32_t{153} << 24) | c.rgb) << c.entry;
  }
}

TEST_F(MixesDrawingTest, UnrippedRowsShowTheCancelButtonAndDimmedName)
{
  ripList().current = 0;
  Entry(1).state = 50;
  Entry(2).state = kRipStatePending;
  const std::vector<PaneImageRecord> images = MixesPaneImages(255);
  // One button for the Rip in progress and one for the pending Rip; the finished row has none.
  EXPECT_EQ(CountImages(images, kMixesPaneCancelRipButtonImage), 2);
  EXPECT_EQ(CountImages(images, kMixesPaneImage), 1);

  const std::vector<PaneTextRecord> texts = MixesPaneTexts(255);
  const PaneTextRecord* queued = FindText(texts, std::u16string(Text16View(Entry(2).name)));
  ASSERT_NE(queued, nullptr);
  // The name's usual 0.7 is cut to a whole number first and then halved: 178.5 becomes 178, then
  // 89. Halving before the cut could round differently for other alphas.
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
  // Rectangles list top, left, bottom, right. This one covers row 0 alone, since its bottom is the
  // top of row 1 and that row must stay undimmed.
  PopupState.rect = {RowTop(0), MixesRects.open.left, RowTop(1), MixesRects.open.right};
  const std::vector<PaneTextRecord> texts = MixesPaneTexts(255);
  const PaneTextRecord* under = FindText(texts, std::u16string(Text16View(Entry(0).name)));
  const PaneTextRecord* beside = FindText(texts, std::u16string(Text16View(Entry(1).name)));
  ASSERT_NE(under, nullptr);
  ASSERT_NE(beside, nullptr);
  // Text under the menu gets the fixed alpha 0x30, so it shows only faintly.
  EXPECT_EQ(under->argb >> 24, 0x30u);
  EXPECT_NE(beside->argb >> 24, 0x30u);
}

TEST_F(MixesDrawingTest, PointedRippedRowHasNoKeyColumn)
{
  MixesPointer.entry = 1;
  // A leftover width from an earlier frame. Building the texts must reset it to 0, otherwise the
  // name would still leave room for a key that is not drawn.
  Entry(1).keyTextWidth = 40;
  const std::vector<PaneTextRecord> texts = MixesPaneTexts(255);
  EXPECT_EQ(Entry(1).keyTextWidth, 0);
  const PaneTextRecord* name = FindText(texts, std::u16string(Text16View(Entry(1).name)));
  ASSERT_NE(name, nullptr);
  // With the key column gone, the name may run right up to the duration column.
  EXPECT_EQ(name->rect.right, MixesRowRectsAt(RowTop(1)).duration.left);
}

TEST_F(MixesDrawingTest, ClosedPaneDrawsNoText)
{
  MixesPaneOpen = false;
  EXPECT_TRUE(MixesPaneTexts(255).empty());
  const std::vector<PaneImageRecord> images = MixesPaneImages(255);
  ASSERT_FALSE(images.empty());
  // The layout is not run again after closing: it holds both the open and the closed rectangle,
  // and the drawing shifts the tab by the distance between their left edges.
  const int32_t dx = MixesRects.closed.left - MixesRects.open.left;
  EXPECT_EQ(images[0].rect.left, MixesRects.tabImage.left + dx);
  // The mix-controls bar has no height: none of its images shows.
  EXPECT_EQ(CountImages(images, kToolbarActiveImage) + CountImages(images, kDedIdoImage), 0);
}

TEST_F(MixesDrawingTest, MixRowsFillAndTurnBlackByTheirPartInThePlayingMix)
{
  // Blocks of 1 s: entry 0 alone, entries 0 and 1 in a transition, entry 1 alone.
  BuildTimeline({{0, 1.0f, {{0}}}, {0, 1.0f, {{0, 0, 0, 1, {0.5f, 1}}, {1, 0, 0, 1, {0.5f, 2}}}}, {0, 1.0f, {{1}}}});
  // Rows take their mix look only while the mix plays; the position then decides which block they
  // are compared with.
  playback().active = true;
  struct Case {
    int32_t positionCs;
    int32_t entry;
    uint32_t alpha;  // of the fill; 0 none
  };
  // The alphas are shares of 255 cut to whole numbers: 0.86 gives 219, 0.5 gives 127 and 0.25
  // gives 63. At 1.5 s entry 0 is fading out and keeps the strong fill, while entry 1 is fading in
  // and gets half.
  const Case cases[] = {
      {50, 0, 219},   // the playing block's only record: 0.86
      {50, 1, 63},    // in a later block: 0.25
      {50, 2, 0},     // not in the mix
      {150, 0, 219},  // beside another record, fading out: 0.86
      {150, 1, 127},  // beside another record: 0.5
  };
  for (const Case& c : cases) {
    playback().positionCs = c.positionCs;
    const std::vector<Quad> quads = RowQuads(Fill(), RowTop(c.entry));
    const std::vector<PaneTextRecord> texts = MixesPaneTexts(255);
    const PaneTextRecord* name = FindText(texts, std::u16string(Text16View(Entry(c.entry).name)));
    ASSERT_NE(name, nullptr);
    // An entry outside the mix gets no fill, so its name must stay white; black is for names on a
    // filled mix row.
    if (c.alpha == 0) {
      EXPECT_TRUE(quads.empty()) << c.entry << " at " << c.positionCs;
      EXPECT_EQ(name->argb & 0xffffff, 0xffffffu) << c.entry << " at " << c.positionCs;
      continue;
    }
    ASSERT_EQ(quads.size(), 1u) << c.entry << " at " << c.positionCs;
    EXPECT_EQ(quads[0].argb, (c.alpha << 24) | kMixesRowFill) << c.entry << " at " << c.positionCs;
    EXPECT_EQ(name->argb & 0xffffff, 0u) << "a mix row's name is black: " << c.entry << " at " << c.positionCs;
  }
}

// Entry 0's track (the current one) played into a memory sink nobody pulls:
// the object stays playing while the test reads the pane.
class MixesPlayMarkerTest : public MixesDrawingTest {
 protected:
  void SetUp() override
  {
    MixesDrawingTest::SetUp();
    TrackRecord& track = *TrackAt(RipTrack(0));
    track.waveFormat.sampleRate = 8000;
    track.waveFormat.channels = 2;
    track.waveFormat.bitsPerSample = 16;
    // The duration is the frame count times the frame length, which lets the marker test work in
    // shares of 200 hundredths.
    track.frameCount = 200;  // 2 s of 0.01 s frames
    savedFormat_ = PlaybackFormat;
    // The playback format matches the track's and is set before Open, which is handed its address.
    SetPlaybackFormat(8000, 2, 16);
    // The factory is in place before the object is opened, so the output goes to the memory sink
    // and not to a real device. It captures this fixture, so tear-down has to remove it.
    SetOutputDeviceFactory([this](const AudioStreamFormat&) { return sink_->MakeDevice(); });
    auto* object = new CWavePlayback;
    {
      // The object is published under the playback lock, as readers may look at it from other
      // threads. From here on it belongs to the global, and DestroyWavePlayback ends it.
      MutexHold hold(&PlaybackLock);
      PlaybackObject = object;
    }
    ASSERT_TRUE(object->Open(0, &PlaybackFormat, nullptr, 1, -1.0f, -1.0f));
    ASSERT_TRUE(object->Prime());
    ASSERT_TRUE(object->Start(true));
    // Confirms the precondition of the marker tests: without a playing track, the row would have
    // no marker to look for.
    ASSERT_EQ(PlayingTrackIndex(), RipTrack(0));
  }
  void TearDown() override
  {
    // Playback ends first and its posted work runs next, while the sink, the format and the
    // factory are still in place; the base fixture goes last.
    DestroyWavePlayback();
    RunPostedWork();
    SetOutputDeviceFactory(nullptr);
    PlaybackFormat = savedFormat_;
    PlaybackPosition = {};
    MixesDrawingTest::TearDown();
  }

 private:
  std::shared_ptr<MemorySink> sink_ = std::make_shared<MemorySink>(2);
  PcmWaveFormat savedFormat_{};
};

TEST_F(MixesPlayMarkerTest, MarksThePositionsShareOfThePlayingRow)
{
  const LongRect& p = MixesRects.open;
  // The marker travels between these two edges, which stop short of the duration column, so it
  // covers less than the row's own fill.
  const int32_t x0 = p.left + 72;
  const int32_t x1 = p.right - MixesRects.durationWidth - 92;
  struct Case {
    int32_t positionCs;
    double share;
  };
  // A position past the track's end stays at the end of the span.
  for (const Case& c : {Case{50, 0.25}, Case{100, 0.5}, Case{1000, 1.0}}) {
    PlaybackPosition.current = c.positionCs;
    const int32_t count = Fill();
    // The playing row is also the current one and has its own fill of the same height, so the
    // marker is picked out by colour.
    const std::vector<Quad> marker = RowQuadsIn(count, RowTop(0), kPlayPositionFill);
    ASSERT_EQ(marker.size(), 1u) << c.positionCs;
    // Adding 0.5 before the cut rounds to the nearest pixel. The marker is two pixels wide and
    // ends at x, so its left edge is x - 2.
    const auto x = static_cast<int32_t>((x1 - x0) * c.share + x0 + 0.5);
    EXPECT_EQ(marker[0].x, static_cast<float>(x - 2)) << c.positionCs;
    EXPECT_EQ(marker[0].width, 2.0f) << c.positionCs;
    EXPECT_EQ(marker[0].argb, 0xff000000u | kPlayPositionFill);
    EXPECT_TRUE(RowQuadsIn(count, RowTop(1), kPlayPositionFill).empty()) << "only the playing track's row";
  }
}

TEST_F(MixesPlayMarkerTest, NoMarkerForAPlayingTrackWithoutDuration)
{
  // No frames means a duration of 0, from which no share can be worked out, so the marker is left
  // out rather than drawn at a meaningless place.
  TrackAt(RipTrack(0))->frameCount = 0;
  PlaybackPosition.current = 50;
  const int32_t count = Fill();
  EXPECT_TRUE(RowQuadsIn(count, RowTop(0), kPlayPositionFill).empty());
  EXPECT_EQ(RowQuads(count, RowTop(0)).size(), 1u) << "the current row keeps its fill";
}

TEST_F(MixesDrawingTest, RipCutRowsShowTheirLabelsAndThePointedLength)
{
  RipListEntry& e = Entry(0);
  e.ripCuts.resize(2);
  e.flags |= kRipEntryRipCutsShown;
  e.currentRipCut = 1;
  Text16CopyView(e.ripCuts[0].name, kRipNameCapacity, u"Verse");
  // Bits 0 and 2 are set, which gives this label its bracketed suffix with one comma; Chorus is
  // given no tags and shows its bare name.
  e.ripCuts[0].tagMask = 0b101;
  e.ripCuts[0].length = 30.0f;
  Text16CopyView(e.ripCuts[1].name, kRipNameCapacity, u"Chorus");
  e.ripCuts[1].length = 75.5f;
  MixesPointer.entry = 0;
  MixesPointer.ripCut = 1;
  const LongRect& p = MixesRects.open;
  const std::vector<PaneTextRecord> texts = MixesPaneTexts(255);
  // The prefix tells whether the RipCuts are shown: a minus when they are, a plus once collapsed,
  // as at the end of the test.
  EXPECT_NE(FindText(texts, u"[-] Rip 0"), nullptr);

  const PaneTextRecord* current = FindText(texts, u"Verse [,]");
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->argb, 0xffffffffu);
  // A RipCut that is not pointed at may use the row up to the right margin, because no length is
  // drawn beside it.
  EXPECT_EQ(current->rect, (LongRect{RowTop(1), p.left + 72, RowTop(1) + kMixesRowHeight, p.right - 16}));
  const PaneTextRecord* pointed = FindText(texts, u"Chorus");
  ASSERT_NE(pointed, nullptr);
  EXPECT_EQ(pointed->argb, 0xb2ffffffu) << "0.7 of the alpha";
  // The pointed label ends earlier, to leave room for the length at its right.
  EXPECT_EQ(pointed->rect.right, p.right - MixesRects.durationWidth - 76);

  // Only the pointed RipCut shows its length, in the duration rectangle.
  EXPECT_EQ(FindText(texts, FormatRowSeconds(30.0)), nullptr);
  const PaneTextRecord* length = FindText(texts, FormatRowSeconds(75.5));
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length->rect, MixesRowRectsAt(RowTop(2)).duration);
  EXPECT_EQ(length->argb, 0xb2ffffffu);
  EXPECT_NE(length->flags & kTextRightAligned, 0);

  // A palette entry's labels are light blue; collapsed, its RipCuts go.
  Text16CopyView(e.name, kRipNameCapacity, u"#Pads#");
  const std::vector<PaneTextRecord> paletteTexts = MixesPaneTexts(255);
  const PaneTextRecord* palette = FindText(paletteTexts, u"Verse [,]");
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(palette->argb, 0xff8ac2f2u);
  // The complement is computed as an int, so the cast brings it back to the width of the flags
  // before the mask is applied.
  e.flags &= static_cast<uint16_t>(~kRipEntryRipCutsShown);
  const std::vector<PaneTextRecord> collapsed = MixesPaneTexts(255);
  EXPECT_NE(FindText(collapsed, u"[+] [Palette] #Pads#"), nullptr);
  EXPECT_EQ(FindText(collapsed, u"Verse [,]"), nullptr);
}

TEST_F(MixesDrawingTest, TickGlyphsShowOnPointedOrSelectedRipRows)
{
  struct Case {
    bool pointed;
    bool boxPointed;
    bool selected;
    char16_t glyph;  // 0 none
    uint32_t alpha;
  };
  // A pointed row shows an empty box at half alpha, a selected one a ticked box at three quarters
  // (191), and pointing at the box itself raises either to 255.
  const Case cases[] = {
      {false, false, false, 0, 0},
      {true, false, false, kUntickedGlyph, 127},
      {true, true, false, kUntickedGlyph, 255},
      {false, false, true, kTickedGlyph, 191},
      {true, true, true, kTickedGlyph, 255},
  };
  for (const Case& c : cases) {
    // The pointer state outlasts a case, so it is cleared first; otherwise a box pointed at
    // earlier could affect the next row of the table.
    ResetMixesPaneMouse();
    MixesPointer.entry = c.pointed ? 1 : -1;
    MixesPointer.rowParts[kRowTickBox] = c.boxPointed;
    Entry(1).flags = c.selected ? kRipEntryTransientMark : 0;
    std::vector<const PaneTextRecord*> glyphs;
    const std::vector<PaneTextRecord> texts = MixesPaneTexts(255);
    for (const PaneTextRecord& t : texts) {
      // The addresses stay valid because the texts vector is not changed after this loop and lives
      // until the end of the case.
      if (t.text == std::u16string(1, kTickedGlyph) || t.text == std::u16string(1, kUntickedGlyph)) glyphs.push_back(&t);
    }
    // Three digits for pointed, box pointed and selected: 110 is a pointed box on a row that is
    // not selected.
    const std::string name = std::to_string(c.pointed) + std::to_string(c.boxPointed) + std::to_string(c.selected);
    if (c.glyph == 0) {
      EXPECT_TRUE(glyphs.empty()) << name;
      continue;
    }
    ASSERT_EQ(glyphs.size(), 1u) << name;
    EXPECT_EQ(glyphs[0]->text[0], c.glyph) << name;
    EXPECT_EQ(glyphs[0]->argb, (c.alpha << 24) | 0xffffff) << name;
    EXPECT_EQ(glyphs[0]->rect, MixesRowRectsAt(RowTop(1)).tickBox) << name;
  }
}

TEST_F(MixesDrawingTest, BarEditModeLettersReplaceTheTickGlyph)
{
  const auto savedMode = document::interactionHooks().ViewMode;
  document::interactionHooks().ViewMode = [] { return kBarEditViewMode; };
  MixesPointer.entry = 1;
  // Pointing at the A letter alone shows that the two letters are lit separately: A takes the
  // whole alpha and B stays at 0.7, which is 0xb2.
  MixesPointer.rowParts[kRowBarReferenceA] = true;
  const std::vector<PaneTextRecord> texts = MixesPaneTexts(255);
  document::interactionHooks().ViewMode = savedMode;
  const MixesRowRects rects = MixesRowRectsAt(RowTop(1));
  const PaneTextRecord* a = FindText(texts, u"A");
  const PaneTextRecord* b = FindText(texts, u"B");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->rect, rects.barReferenceA);
  EXPECT_EQ(a->argb, 0xff000000u | kBarReferenceAFill) << "pointed: the whole alpha";
  EXPECT_EQ(b->rect, rects.barReferenceB);
  EXPECT_EQ(b->argb, 0xb2000000u | kBarReferenceBFill);
  // The row is pointed at and would show an empty tick box in the other view, so its absence shows
  // that the letters take its place.
  EXPECT_EQ(FindText(texts, std::u16string(1, kUntickedGlyph)), nullptr);
}

using MixesDrawingThreadTest = MixesDrawingTest;

TEST_F(MixesDrawingThreadTest, BusyLockSkipsTheFrame)
{
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  // A second thread holds the rip list's lock for the whole check, so both drawing calls find it
  // taken.
  std::thread holder([&] {
    LockMutexTimed(&RipListLock, kWaitForever);
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    UnlockMutex(&RipListLock);
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto start = std::chrono::steady_clock::now();
  int32_t count = 0;
  // A frame without the lock is skipped: the call reports false and adds no vertices, and the
  // texts come back empty.
  EXPECT_FALSE(BatchMixesPanePanel(count, 255));
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(MixesPaneTexts(255).empty());
  // The limit catches a drawing call that waits a long while for the lock before giving up; two
  // seconds leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  release = true;
  holder.join();
}

// --- Offscreen ------------------------------------------------------------------------

class MixesDrawingGlTest : public MixesDrawingTest, public OffscreenView {
 protected:
  void SetUp() override
  {
    MixesDrawingTest::SetUp();
    // The buffers and the texture need a current GL context, so the view is opened before them; a
    // failed ASSERT ends the set-up there.
    ASSERT_TRUE(OpenView(1200, 800, 1.0f));
    ASSERT_TRUE(CreateVertexBuffers());
    // A plain magenta image for the tab.
    MakeSolidTexture(InterfaceTextures[kMixesPaneImage], 255, 0, 255);
  }
  void TearDown() override
  {
    // GL objects are deleted while their context still exists, so closing the view comes after
    // them.
    DeleteTexture(InterfaceTextures[kMixesPaneImage]);
    DeleteVertexBuffers();
    CloseView();
    MixesDrawingTest::TearDown();
  }
};

TEST_F(MixesDrawingGlTest, TheTabAndTheFillsLandOnTheirRectangles)
{
  ripList().current = 0;
  Entry(1).state = 50;
  int32_t count = 0;
  // Pass 0 puts the fills into the batch and sets the count, which must be uploaded and drawn
  // before pass 1 puts the images on top.
  DrawMixesPanePanels(0, count, 255, true, true);
  ASSERT_TRUE(UploadQuadBatch(count));
  DrawQuadBatch(count);
  DrawMixesPanePanels(1, count, 255, true, true);
  // Waits until the drawing is complete, so the pixels read below are the finished picture.
  glFinish();

  const LongRect& tab = MixesRects.tabImage;
  EXPECT_EQ(PixelAt((tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2), (Rgba{255, 0, 255, 255}));
  const LongRect current = MixesRowRectsAt(RowTop(0)).row;
  // Sampled close to the right edge and one pixel below the top, inside the full fill; at full
  // alpha the pixel is the fill's own colour.
  const Rgba fill = PixelAt(current.right - 4, current.top + 1);
  EXPECT_EQ(fill[0], 0x45);
  EXPECT_EQ(fill[1], 0x61);
  EXPECT_EQ(fill[2], 0x79);
  // The progress fill at a quarter of the alpha over the black body, over
  // the first half of its span only.
  const LongRect& p = MixesRects.open;
  // The progress bar's end is worked out as for a state of 50, and the samples lie four pixels to
  // either side of it.
  const int32_t half = p.left + 68 + (p.right - 16 - (p.left + 68)) / 2;
  const Rgba progress = PixelAt(half - 4, RowTop(1) + 1);
  // Over black, a channel keeps 63/255 of its value: 0x5b, or 91, becomes about 22. The tolerance
  // of 2 allows for rounding in the blend.
  EXPECT_NEAR(progress[0], 0x5b * 63 / 255, 2);
  EXPECT_NEAR(progress[2], 0x99 * 63 / 255, 2);
  EXPECT_EQ(PixelAt(half + 4, RowTop(1) + 1), (Rgba{0, 0, 0, 255}));
}

}  // namespace
