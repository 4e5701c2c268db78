// The instrument pane's drawing: the panel quads in the batch, the text
// records of the text pass, and one frame drawn offscreen.

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../view/view_gl_fixture.h"
#include "batch_quads.h"
#include "instrument_pane_fixture.h"
#include "notes/track_instruments.h"
#include "panes/instrument_pane_drawing.h"
#include "solid_texture.h"
#include "view/interface_textures.h"
#include "view/png_texture.h"
#include "view/quad_batch.h"

namespace {

// Draws the instrument pane into the quad batch and looks up single quads and texts by position or
// content. The fixture lays out two Rip rows, one muted and one locked, above the catalogue rows.
// DrawInstrumentRow with pass 0 fills the batch and the pane's place, from which
// InstrumentPaneTexts builds the text records. The offscreen test also uploads that batch, draws
// it, runs pass 1 and reads pixels back.
std::optional<Quad> FindQuad(int32_t count, float x, float y, float height)
{
  for (int32_t i = 0; i + 3 < count; i += 4) {
    const Quad q = QuadAt(i);
    if (q.x == x && q.y == y && q.height == height) return q;
  }
  return std::nullopt;
}

// Returns the first match or null. The pointer leads into the caller's vector, so it must not
// outlive that vector.
const PaneTextRecord* FindPaneText(const std::vector<PaneTextRecord>& texts, const std::u16string& text)
{
  for (const PaneTextRecord& record : texts) {
    if (record.text == text) return &record;
  }
  return nullptr;
}

// Rip rows 0 (instrument 0, muted) and 1 (30, locked); catalogue rows 2
// (1) and 3 ("Add Instrument").
class InstrumentDrawingTest : public InstrumentPaneTest {
 protected:
  void SetUp() override
  {
    InstrumentPaneTest::SetUp();
    ASSERT_TRUE(AllocateQuadBatch());
    // The names come first because SetRipInstruments builds the row table, which leaves a
    // catalogue row for instrument 1, the one named slot not in the Rip's list.
    NameSlots({0, 1, 30});
    SetRipInstruments({{0, InstrumentMuted}, {30, InstrumentLocked}});
  }
  void TearDown() override
  {
    FreeQuadBatch();
    InstrumentPaneTest::TearDown();
  }

  static void Point(int32_t x, int32_t y)
  {
    // Clears the old pointer state and finds what lies under (x, y). Without the mouse-up that
    // Press in the fixture adds, the row is pointed at but its action is not carried out.
    ResetInstrumentPaneMouse();
    InstrumentPaneMouseDown(x, y, false);
  }

  static view::InstrumentRowFrame Frame(int32_t alpha)
  {
    view::InstrumentRowFrame frame;
    frame.alpha = alpha;
    return frame;
  }
};

TEST_F(InstrumentDrawingTest, ALockedRowShowsAThinFaintKnob)
{
  Point(900, RowMiddle(1));  // the locked row's name
  int32_t count = 0;
  BatchInstrumentPanel(count, Frame(200));
  const auto top = static_cast<float>(InstrumentRowTop(1));
  const uint32_t colour = 0x00c864;  // the entry's (0, 200, 100)

  const std::optional<Quad> knob = FindQuad(count, 1067.0f, top + 1, 20.0f);
  ASSERT_TRUE(knob);
  EXPECT_EQ(knob->width, 1.0f);
  // With a pane alpha of 200 the locked knob gets a quarter, 50, its zero mark and line an eighth,
  // 25, and the pointed row half, 100. The line runs 130 pixels from 1002, so the knob at 1067
  // stands in its middle.
  EXPECT_EQ(knob->argb, (50u << 24) | colour);
  const std::optional<Quad> zeroMark = FindQuad(count, 1067.0f, top + 6, 10.0f);
  ASSERT_TRUE(zeroMark);
  EXPECT_EQ(zeroMark->argb, (25u << 24) | colour);
  const std::optional<Quad> line = FindQuad(count, 1002.0f, top + 11, 1.0f);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->width, 130.0f);
  EXPECT_EQ(line->argb, (25u << 24) | colour);
  const std::optional<Quad> pointedRow = FindQuad(count, 819.0f, top, 22.0f);
  ASSERT_TRUE(pointedRow);
  EXPECT_EQ(pointedRow->argb, (100u << 24) | kPointedRowColour);
}

TEST_F(InstrumentDrawingTest, TextsShowTheGlyphsInTheirColours)
{
  Point(870, RowMiddle(1));  // the locked row's lock
  int32_t count = 0;
  view::InstrumentPanePlace place;
  // Must run before the texts are collected, as it fills in the place they are laid out from.
  DrawInstrumentRow(0, count, Frame(200), place);
  ASSERT_TRUE(place.shown);
  EXPECT_EQ(place.rect, InstrumentRects.open);
  const std::vector<PaneTextRecord> texts = InstrumentPaneTexts(place, -1);

  const PaneTextRecord* lock = FindPaneText(texts, std::u16string(1, kLockedGlyph));
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(lock->argb, 0xc800ffffu) << "cyan, full pane alpha";
  EXPECT_EQ(lock->rect, InstrumentRowRectsAt(InstrumentRowTop(1)).lockButton);
  const PaneTextRecord* mute = FindPaneText(texts, std::u16string(1, kMutedGlyph));
  ASSERT_NE(mute, nullptr);
  EXPECT_EQ(mute->argb, 0xc8ff0000u) << "red while muted";
  const PaneTextRecord* catalogue = FindPaneText(texts, u"Inst01");
  ASSERT_NE(catalogue, nullptr);
  EXPECT_EQ(catalogue->argb >> 24, 50u) << "a quarter of the alpha";
  const PaneTextRecord* add = FindPaneText(texts, u"Add Instrument");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->argb & 0xffffffu, 0xffffffu);
  // The second argument is the instrument and not the row: instrument 1 sits in row 2, and its
  // text goes from a quarter of the alpha to 255.
  EXPECT_EQ(FindPaneText(InstrumentPaneTexts(place, 1), u"Inst01")->argb >> 24, 255u) << "emphasised";

  InstrumentPaneOpen = false;
  DrawInstrumentRow(0, count, Frame(200), place);
  EXPECT_FALSE(place.shown);
  EXPECT_TRUE(InstrumentPaneTexts(place, -1).empty());
}

// --- Offscreen ------------------------------------------------------------------------

class InstrumentDrawingGlTest : public InstrumentDrawingTest, public OffscreenView {
 protected:
  // The view is opened before the buffers and the texture are made, since these need a current GL
  // context.
  void SetUp() override
  {
    InstrumentDrawingTest::SetUp();
    ASSERT_TRUE(OpenView(1200, 800, 1.0f));
    ASSERT_TRUE(CreateVertexBuffers());
    LayoutMixesPane();
    // A plain magenta image for the tab.
    MakeSolidTexture(InterfaceTextures[kInstrumentsPaneImage], 255, 0, 255);
  }
  void TearDown() override
  {
    // GL objects are deleted while the context still exists, so CloseView comes after them.
    DeleteTexture(InterfaceTextures[kInstrumentsPaneImage]);
    DeleteVertexBuffers();
    CloseView();
    InstrumentDrawingTest::TearDown();
  }
};

TEST_F(InstrumentDrawingGlTest, TheTabImageAndTheKnobLandOnTheirRectangles)
{
  // Clears the muted state, so the knob is drawn as that of a plain row in the pure green set
  // below.
  TrackAt(-1)->instruments[0].state = 0;
  TrackAt(-1)->instruments[0].colour = MakeRGBColor(0, 255, 0);
  int32_t count = 0;
  view::InstrumentPanePlace place;
  DrawInstrumentRow(0, count, Frame(255), place);
  // The quads must be uploaded and drawn before pass 1, and glFinish waits for the drawing to end
  // before pixels are read.
  ASSERT_TRUE(UploadQuadBatch(count));
  DrawQuadBatch(count);
  DrawInstrumentRow(1, count, Frame(255), place);
  glFinish();

  const Rgba tab = PixelAt(800, 600);
  EXPECT_EQ(tab[0], 255);
  EXPECT_EQ(tab[1], 0);
  EXPECT_EQ(tab[2], 255);
  // Five rows above the middle, which keeps the sample off the horizontal line through the row.
  // The knob covers x 1068 there, while 1071 lies beside it and stays black.
  const int32_t y = RowMiddle(0) - 5;
  const Rgba knob = PixelAt(1068, y);
  EXPECT_EQ(knob[0], 0);
  EXPECT_NEAR(knob[1], 127, 2) << "green at half the alpha over black";
  EXPECT_EQ(knob[2], 0);
  const Rgba beside = PixelAt(1071, y);
  EXPECT_EQ(beside[1], 0);
}

}  // namespace
