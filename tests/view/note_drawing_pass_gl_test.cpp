#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <iterator>
#include <utility>
#include <vector>

#include "note_pass_fixture.h"
#include "notes/track_instruments.h"
#include "view/particles.h"
#include "view/note_pictures.h"
#include "view_gl_fixture.h"

class NotePassGlTest : public NotePassTest, public OffscreenView {
 protected:
  void SetUp() override
  {
    NotePassTest::SetUp();
    ASSERT_TRUE(OpenView(1000, 700, 1.0f));
    ASSERT_TRUE(CreateVertexBuffers());
  }
  void TearDown() override
  {
    DeleteVertexBuffers();
    CloseView();
    NotePassTest::TearDown();
  }

  bool LitAt(int x, float y) const
  {
    const Rgba pixel = PixelAt(x, static_cast<int>(y));
    return pixel[0] != 0 || pixel[1] != 0 || pixel[2] != 0;
  }
};

TEST_F(NotePassGlTest, TwoNotesLandWhereTheAxesPutThem)
{
  TrackAt(0)->instruments[0].colour = MakeRGBColor(40, 200, 40);
  Add(Steady(0.5f, 1.0f, 440.0f));
  Add(Steady(1.25f, 1.75f, 220.0f));
  const int32_t count = DrawFrame();
  ASSERT_TRUE(UploadQuadBatch(count));
  DrawQuadBatch(count);
  glFinish();

  const int a = (FirstColumn(0.5f) + FirstColumn(1.0f)) / 2;
  const int b = (FirstColumn(1.25f) + FirstColumn(1.75f)) / 2;
  EXPECT_TRUE(LitAt(a, AxisYOf(440.0f)));
  EXPECT_TRUE(LitAt(b, AxisYOf(220.0f)));
  EXPECT_FALSE(LitAt(a, AxisYOf(220.0f)));
  EXPECT_FALSE(LitAt(b, AxisYOf(440.0f)));
  EXPECT_FALSE(LitAt(FirstColumn(1.1f), AxisYOf(440.0f))) << "nothing between the notes";
}

TEST_F(NotePassGlTest, OneColumnPerPixelLooksLikeTheFullImageScaledDown)
{
  // Every eighth frame is loud. At eight frames to a pixel each pixel stands
  // for one loud frame, as the full image drawn at two pixels to a frame,
  // scaled down to its brightest pixels, shows; a pixel that picked one of
  // its frames would mostly pick a quiet one.
  constexpr int kFrames = 96;
  std::vector<float> levels(kFrames);
  for (int f = 0; f < kFrames; ++f) levels[static_cast<size_t>(f)] = f % 8 == 4 ? 3000.0f : 150.0f;
  const auto start = 10.0f;
  const auto end = static_cast<float>(start + kFrames * SecondsPerFrame());
  TrackAt(0)->instruments[0].colour = MakeRGBColor(60, 200, 240);
  Add(SyntheticNote{}.Times(start, end).Pitch(std::vector<float>(kFrames, 440.0f)).Levels(levels));
  geometry.firstTime = 0.0f;  // the note lies in the middle third: its peak counts whole
  geometry.lastTime = 30.0f;
  const auto drawAt = [this, start](double pixelsPerSecond) {
    geometry.pixelsPerSecond = static_cast<float>(pixelsPerSecond);
    geometry.timeOriginX = static_cast<float>(100.0 - start * pixelsPerSecond);
    glClear(GL_COLOR_BUFFER_BIT);
    const int32_t count = DrawFrame();
    EXPECT_TRUE(UploadQuadBatch(count));
    DrawQuadBatch(count);
    glFinish();
    return Pixels();
  };
  const double full = 2.0 / SecondsPerFrame();
  const double reduced = 0.125 / SecondsPerFrame();
  const std::vector<Rgba> fullPixels = drawAt(full);

  const float fullOrigin = geometry.timeOriginX;
  const std::vector<Rgba> reducedPixels = drawAt(reduced);
  const float reducedOrigin = geometry.timeOriginX;


  const auto brightness = [](const Rgba& p) { return p[0] + p[1] + p[2]; };
  const int centre = static_cast<int>(AxisYOf(440.0f));
  const int first = FirstColumn(start) + 1;  // the end columns hold parts of a group
  const int last = FirstColumn(end) - 2;
  ASSERT_GE(last - first, 8);
  for (int x = first; x <= last; ++x) {
    const double from = (x - reducedOrigin) / reduced;
    const double to = (x + 1 - reducedOrigin) / reduced;
    const auto fullFirst = static_cast<int>(std::ceil(fullOrigin + from * full));
    const auto fullEnd = static_cast<int>(std::ceil(fullOrigin + to * full));
    for (int y = centre - 8; y <= centre + 8; ++y) {
      Rgba brightest{};
      for (int fx = fullFirst; fx < fullEnd; ++fx) {
        const Rgba& p = fullPixels[static_cast<size_t>(y) * Width() + fx];
        if (brightness(p) > brightness(brightest)) brightest = p;
      }
      const Rgba& shown = reducedPixels[static_cast<size_t>(y) * Width() + x];
      for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(shown[channel], brightest[channel], 8) << "x " << x << ", y " << y << ", channel " << channel;
      }
    }
  }
}

// --- Pictures ----------------------------------------------------------------------------

// The notes drawn as the view draws them: from their pictures where they can
// be, between the batch's quads.
class NotePictureGlTest : public NotePassGlTest {
 protected:
  void TearDown() override
  {
    DeleteNotePictures();
    NotePassGlTest::TearDown();
  }

  // A frame drawn as the scene draws it, and its pixels.
  std::vector<Rgba> Draw(bool playing = false)
  {
    glClear(GL_COLOR_BUFFER_BIT);
    const int32_t count = DrawFrame(playing);
    EXPECT_TRUE(UploadQuadBatch(count));
    DrawQuadBatchWithNotePictures(count);
    glFinish();
    return Pixels();
  }

  // The pixels of the frame drawn as strokes, then from pictures, which
  // must have been made.
  std::pair<std::vector<Rgba>, std::vector<Rgba>> DrawAsStrokesThenPictures()
  {
    const std::vector<Rgba> strokes = Draw();
    EXPECT_TRUE(CreateNotePictures());
    const uint64_t made = NotePicturesMade();
    const std::vector<Rgba> pictures = Draw();
    EXPECT_GT(NotePicturesMade(), made);
    return {strokes, pictures};
  }

  // Whether every channel of every pixel but the outliers allowed is the
  // same within the tolerance; the first few pixels beyond it named.
  static ::testing::AssertionResult SamePixels(const std::vector<Rgba>& a, const std::vector<Rgba>& b, int width,
                                               int tolerance = 0, int outliers = 0)
  {
    int differ = 0;
    std::string first;
    for (size_t i = 0; i < a.size(); ++i) {
      int most = 0;
      for (size_t c = 0; c < 4; ++c) most = std::max(most, std::abs(a[i][c] - b[i][c]));
      if (most <= tolerance) continue;
      if (++differ <= 3) {
        first += " (" + std::to_string(i % static_cast<size_t>(width)) + ", " +
                 std::to_string(i / static_cast<size_t>(width)) + ")";
      }
    }
    if (differ <= outliers) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differ << " pixels differ by more than " << tolerance << ", first at"
                                         << first;
  }

  static int LitPixels(const std::vector<Rgba>& pixels)
  {
    return static_cast<int>(
        std::count_if(pixels.begin(), pixels.end(), [](const Rgba& p) { return p[0] + p[1] + p[2] > 0; }));
  }
};

struct PictureScene {
  const char* name;
  void (*setUp)(NotePassTest& test);
};

class NotePictureSceneTest : public NotePictureGlTest, public ::testing::WithParamInterface<PictureScene> {};

// At a zoom where every frame has a pixel of its own, a picture shows the
// pixels of the strokes it was made of, on its own and among notes drawn as
// strokes (a selected note's pulse is), in the order the pass drew them. The
// software GL rounds a stroke drawn into a texture, at another place than on
// the view, a little differently: a channel may be one level off, and, very
// rarely, a pixel whose centre lies on a stroke's end falls on the other
// side of it.
TEST_P(NotePictureSceneTest, PicturesAreThePixelsOfTheStrokes)
{
  GetParam().setUp(*this);
  const auto [strokes, pictures] = DrawAsStrokesThenPictures();
  const int lit = LitPixels(strokes);
  EXPECT_GT(lit, 100);
  EXPECT_TRUE(SamePixels(strokes, pictures, Width(), 1, lit / 10000));
}

const PictureScene kPictureScenes[] = {
    {"PitchesLevelsAndPans",
     [](NotePassTest& test) {
       TrackAt(0)->instruments[0].colour = MakeRGBColor(230, 130, 60);
       for (int t = 0; t < 12; ++t) {
         for (int p = 0; p < 10; ++p) {
           const float start = 0.1f + 0.55f * static_cast<float>(t);
           std::vector<float> pitch(40);
           for (size_t f = 0; f < pitch.size(); ++f) {
             pitch[f] = 110.0f * std::exp2(static_cast<float>(p) / 3.0f) * (1.0f + 0.01f * std::sin(0.7f * static_cast<float>(f)));
           }
           const auto pan = static_cast<int16_t>(-32767 + 6553 * ((t + p) % 11));
           test.Add(SyntheticNote{}
                        .Times(start, start + 0.4f + 0.03f * static_cast<float>(p))
                        .Pitch(pitch)
                        .Levels(std::vector<float>(40, 300.0f + 90.0f * static_cast<float>(t)))
                        .Pan(std::vector<int16_t>(40, pan)));
         }
       }
     }},
    {"CoincidingNotesAreMarked",
     [](NotePassTest& test) {
       TrackAt(0)->instruments[0].size = 20;  // bands that overlap by more than the margins
       for (int k = 0; k < 3; ++k) {
         test.Add(test.Steady(0.5f, 1.5f, 440.0f, 400.0f));
         test.Add(test.Steady(1.0f, 2.0f, 445.0f, 600.0f));
       }
       test.Add(test.Steady(3.0f, 3.5f, 880.0f));
     }},
    {"EchoesAndPercussionRows",
     [](NotePassTest& test) {
       test.Add(test.Steady(0.5f, 1.5f, 330.0f).Flags(0x8a));
       test.Add(test.Steady(0.5f, 1.0f, 60.0f).Harmonics(4).Percussion());
       test.Add(test.Steady(1.5f, 2.5f, 400.0f).Harmonics(3).Percussion());
       test.Add(test.Steady(2.0f, 3.0f, 220.0f).Harmonics(3));
     }},
    {"HoveredGroupFlatInstrumentAndASelectedNote",
     [](NotePassTest& test) {
       test.AddInstrument(0, 3, InstrumentLocked);
       const uint32_t hovered = test.Add(test.Steady(0.5f, 1.0f, 440.0f));
       test.Add(test.Steady(0.7f, 1.7f, 300.0f).Instrument(3));
       const uint32_t selected = test.Add(test.Steady(0.8f, 1.3f, 445.0f));
       test.Add(test.Steady(1.0f, 2.0f, 450.0f));
       ASSERT_TRUE(SelectNote(selected, false, nullptr, nullptr));
       NoteSelection().start = NoteSelection().end = -1.0f;
       static uint32_t pointed = 0;
       pointed = hovered;
       view::interactionHooks().PointerHit = [] { return view::ViewPointerHit{static_cast<int32_t>(pointed), 1}; };
     }},
};

INSTANTIATE_TEST_SUITE_P(Scenes, NotePictureSceneTest, ::testing::ValuesIn(kPictureScenes),
                         [](const ::testing::TestParamInfo<PictureScene>& info) { return info.param.name; });

TEST_F(NotePictureGlTest, AFrameWithNothingChangedMakesNoImageAndNoPicture)
{
  for (int t = 0; t < 20; ++t) Add(Steady(0.2f + 0.3f * static_cast<float>(t), 0.6f + 0.3f * static_cast<float>(t), 220.0f + 20.0f * t));
  Add(Steady(1.0f, 2.0f, 90.0f).Harmonics(4).Percussion());
  ASSERT_TRUE(CreateNotePictures());
  const std::vector<Rgba> first = Draw();
  const uint64_t images = NoteImagesMade();
  const uint64_t pictures = NotePicturesMade();
  const std::vector<Rgba> again = Draw();
  EXPECT_EQ(NoteImagesMade(), images);
  EXPECT_EQ(NotePicturesMade(), pictures);
  EXPECT_TRUE(SamePixels(first, again, Width()));
}

// A note drawn as strokes (a selected one pulses) finds the columns of a
// picture drawn before it in the sweep that its band covers, as it finds
// strokes: both frames mark the same columns.
TEST_F(NotePictureGlTest, ANoteDrawnAsStrokesIsMarkedWhereItCoversAPictureDrawnBeforeIt)
{
  TrackAt(0)->instruments[0].size = 20;  // bands that overlap by more than the margins
  Add(Steady(0.5f, 1.5f, 440.0f, 400.0f));
  const uint32_t selected = Add(Steady(1.0f, 2.0f, 445.0f, 600.0f));
  ASSERT_TRUE(SelectNote(selected, false, nullptr, nullptr));
  NoteSelection().start = NoteSelection().end = -1.0f;
  ASSERT_TRUE(CreateNotePictures());
  const std::vector<Rgba> pictured = Draw();
  DeleteNotePictures();
  ClearNoteImageCache(-1);  // the marks made again, against strokes
  const std::vector<Rgba> strokes = Draw();
  EXPECT_GT(LitPixels(strokes), 100);
  EXPECT_TRUE(SamePixels(strokes, pictured, Width(), 1, LitPixels(strokes) / 10000));
}

// Pictures stacked at the same x, made one after another (by start) in
// either order of pitch: a later note is marked where it coincides with any
// one of them, and not where it lies apart from them all.
TEST_F(NotePictureGlTest, ANoteIsMarkedWhereItCoincidesWithAnyOfManyPicturesAtItsX)
{
  TrackAt(0)->instruments[0].size = 20;  // bands that overlap by more than the margins
  const std::vector<float> stacked{262.0f, 330.0f, 392.0f, 494.0f, 587.0f, 698.0f};
  std::vector<uint32_t> coinciding;
  std::vector<uint32_t> apart;
  for (const float start : {0.5f, 2.5f}) {  // rising, then falling
    for (size_t i = 0; i < stacked.size(); ++i) {
      const float at = start + 0.02f * static_cast<float>(i);
      Add(Steady(at, at + 1.0f, stacked[start < 1.0f ? i : stacked.size() - 1 - i]));
    }
    for (const float hz : {stacked.front(), stacked[2], stacked.back()}) {
      coinciding.push_back(Add(Steady(start + 0.2f, start + 0.9f, hz)));
    }
    apart.push_back(Add(Steady(start + 0.2f, start + 0.9f, 1400.0f)));
  }
  ASSERT_TRUE(CreateNotePictures());
  Draw();
  ASSERT_GT(NotePicturesMade(), 2 * stacked.size());
  const auto marked = [](uint32_t note) {
    return std::ranges::count(FindNoteImage(NoteAt(note), 0)->overlapMarks, int8_t{1});
  };
  for (const uint32_t note : coinciding) EXPECT_GT(marked(note), 0) << "note " << note;
  for (const uint32_t note : apart) EXPECT_EQ(marked(note), 0) << "note " << note;
}

// Columns of pictures are looked up by ranges of x: a note laid over a long
// picture drawn before it, across many ranges, is marked at every column
// exactly as over the same note drawn as strokes.
TEST_F(NotePictureGlTest, MarksOverAPictureAreTheMarksOverItsStrokesAtEveryColumn)
{
  TrackAt(0)->instruments[0].size = 20;  // bands that overlap by more than the margins
  Add(Steady(0.1f, 3.9f, 440.0f, 400.0f));
  const uint32_t later = Add(Steady(0.2f, 3.8f, 445.0f, 600.0f));
  const auto marks = [later] { return FindNoteImage(NoteAt(later), 0)->overlapMarks; };
  ASSERT_TRUE(CreateNotePictures());
  const uint64_t pictures = NotePicturesMade();
  Draw();
  ASSERT_EQ(NotePicturesMade() - pictures, 2u);
  const std::vector<int8_t> overPicture = marks();
  DeleteNotePictures();
  ClearNoteImageCache(-1);  // the marks made again, against strokes
  Draw();
  const std::vector<int8_t> overStrokes = marks();
  EXPECT_GT(std::ranges::count(overStrokes, int8_t{1}), 100);
  EXPECT_EQ(overPicture, overStrokes);
}

TEST_F(NotePictureGlTest, AScrollMovesThePicturesAndAZoomMakesThemAgain)
{
  for (int t = 0; t < 20; ++t) Add(Steady(0.2f + 0.3f * static_cast<float>(t), 0.6f + 0.3f * static_cast<float>(t), 220.0f + 20.0f * t));
  ASSERT_TRUE(CreateNotePictures());
  const std::vector<Rgba> before = Draw();
  const uint64_t images = NoteImagesMade();
  const uint64_t pictures = NotePicturesMade();

  constexpr int kShift = 37;
  geometry.timeOriginX -= static_cast<float>(kShift);
  const std::vector<Rgba> scrolled = Draw();
  EXPECT_EQ(NoteImagesMade(), images);
  EXPECT_EQ(NotePicturesMade(), pictures);
  int compared = 0;
  for (int y = 0; y < Height(); ++y) {
    for (int x = geometry.noteArea.left; x + kShift < Width(); ++x) {
      const size_t at = static_cast<size_t>(y) * Width() + static_cast<size_t>(x);
      ASSERT_EQ(scrolled[at], before[at + kShift]) << x << ", " << y;
      ++compared;
    }
  }
  EXPECT_GT(LitPixels(before), 200);

  geometry.pixelsPerSecond *= 0.25f;  // a frame to a pixel and a little more
  Draw();
  EXPECT_GT(NoteImagesMade(), images) << "pixel columns for the new zoom";
  EXPECT_GE(NotePicturesMade(), pictures + 20);
}

// The atlas's GL work done here, or aside on a thread of its own that
// holds the context until the strokes end.
class NotePictureWorkTest : public NotePictureGlTest, public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override
  {
    NotePictureWorkAside = true;
    NotePictureGlTest::TearDown();
  }
};

// Slots on two pages (the second grows the atlas), one on the first page
// freed and placed again twice while the second page is drawn into: every
// slot shows the picture drawn into it last.
TEST_P(NotePictureWorkTest, EachSlotShowsTheLastPictureDrawnIntoIt)
{
  ASSERT_TRUE(CreateNotePictures());
  NotePictureWorkAside = GetParam();
  const uint64_t asides = NotePictureWorksAside();
  MakeNotePicturesAside();
  EXPECT_EQ(NotePictureWorksAside(), asides + (GetParam() ? 1 : 0));
  constexpr int32_t kSide = 16;
  const auto drawSolid = [](const NotePictureSlot& slot, int32_t left, Rgba c) {
    const auto x0 = static_cast<float>(left);
    const float x1 = x0 + kSide;
    const float y1 = static_cast<float>(kSide);
    BatchVertex* strokes = NotePictureStrokes() + kNotePictureStrokesStart;
    strokes[0] = {x0, 0.0f, 0.0f, 1.0f, c[0], c[1], c[2], c[3]};
    strokes[1] = {x0, y1, 0.0f, 1.0f, c[0], c[1], c[2], c[3]};
    strokes[2] = {x1, y1, 0.0f, 1.0f, c[0], c[1], c[2], c[3]};
    strokes[3] = {x1, 0.0f, 0.0f, 1.0f, c[0], c[1], c[2], c[3]};
    DrawNotePictureStrokes(slot, left, 0, kNotePictureStrokesStart + 4);
  };
  NotePictureSlot wholePage;
  ASSERT_TRUE(PlaceNotePicture(kNotePicturePageSize, kNotePicturePageSize, wholePage));
  NotePictureSlot second;
  ASSERT_TRUE(PlaceNotePicture(kSide, kSide, second));
  ASSERT_EQ(second.page, 1);
  const Rgba red{255, 0, 0, 255};
  const Rgba green{0, 255, 0, 255};
  const Rgba blue{0, 0, 255, 255};
  drawSolid(second, 100, red);
  FreeNotePictureSlot(wholePage);
  NotePictureSlot first;
  for (const Rgba& colour : {green, blue}) {
    FreeNotePictureSlot(first);
    ASSERT_TRUE(PlaceNotePicture(kSide, kSide, first));
    ASSERT_EQ(first.page, 0);
    drawSolid(first, 10, colour);
  }
  EndNotePictureStrokes();

  glClear(GL_COLOR_BUFFER_BIT);
  BeginNotePictureFrame();
  AddNotePictureQuad(0, NotePictureQuadOf(first, 0, 0, kSide, kSide, 10, 10));
  AddNotePictureQuad(0, NotePictureQuadOf(second, 0, 0, kSide, kSide, 100, 10));
  ASSERT_TRUE(UploadQuadBatch(0));
  DrawQuadBatchWithNotePictures(0);
  glFinish();
  EXPECT_EQ(PixelAt(18, 18), blue);
  EXPECT_EQ(PixelAt(108, 18), red);
}

// A first frame of hundreds of pictures, with pages enough for them given
// at once, draws the same pixels whether the atlas's GL work is done aside
// or here.
TEST_P(NotePictureWorkTest, AFirstFrameOfManyPicturesDrawsTheSamePixels)
{
  TrackAt(0)->instruments[0].colour = MakeRGBColor(230, 130, 60);
  for (int t = 0; t < 30; ++t) {
    for (int p = 0; p < 12; ++p) {
      const float start = 0.05f + 0.2f * static_cast<float>(t);
      const float hz = 110.0f * std::exp2(static_cast<float>(p) / 3.0f) * (1.0f + 0.002f * static_cast<float>(t));
      Add(Steady(start, start + 0.15f + 0.01f * static_cast<float>(p), hz, 300.0f + 40.0f * static_cast<float>(t)));
    }
  }
  const auto firstFrame = [this](bool aside) {
    NotePictureWorkAside = aside;
    ClearNoteImageCache(-1);
    EXPECT_TRUE(CreateNotePictures());
    const uint64_t made = NotePicturesMade();
    const uint64_t asides = NotePictureWorksAside();
    std::vector<Rgba> pixels = Draw();
    EXPECT_GE(NotePicturesMade(), made + 300);
    EXPECT_EQ(NotePictureWorksAside(), asides + (aside ? 1 : 0));
    return pixels;
  };
  const std::vector<Rgba> here = firstFrame(false);
  const std::vector<Rgba> drawn = firstFrame(GetParam());
  EXPECT_GT(LitPixels(here), 5000);
  EXPECT_TRUE(SamePixels(here, drawn, Width()));
  EXPECT_TRUE(SamePixels(drawn, Draw(), Width())) << "the next frame draws the pictures made";
}

INSTANTIATE_TEST_SUITE_P(Work, NotePictureWorkTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Aside" : "Here"; });

// A scroll frees the slots of the notes leaving the view here and there in
// full shelves, and the notes entering take that room (joined where freed
// slots lie side by side) rather than new pages: no two slots in use ever
// overlap.
TEST_F(NotePictureGlTest, FreedSlotsAreTakenAgainBeforeANewPage)
{
  ASSERT_TRUE(CreateNotePictures());
  constexpr int32_t kHeight = 16;
  constexpr int32_t kWidth = 100;
  std::vector<NotePictureSlot> slots;
  for (;;) {
    NotePictureSlot slot;
    ASSERT_TRUE(PlaceNotePicture(kWidth, kHeight, slot));
    if (slot.page > 0) {
      FreeNotePictureSlot(slot);
      break;
    }
    slots.push_back(slot);
  }
  const auto overlap = [](const NotePictureSlot& a, const NotePictureSlot& b) {
    return a.page == b.page && a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
  };
  const auto expectPlacedOnTheFirstPage = [&](int32_t width) {
    NotePictureSlot slot;
    ASSERT_TRUE(PlaceNotePicture(width, kHeight, slot));
    EXPECT_EQ(slot.page, 0) << "width " << width;
    for (const NotePictureSlot& other : slots) ASSERT_FALSE(overlap(slot, other)) << "width " << width;
    slots.push_back(slot);
  };
  // Every third slot leaves; narrower ones take their room, then the rest
  // of it is taken by the narrowest.
  std::vector<NotePictureSlot> kept;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (i % 3 == 0) {
      FreeNotePictureSlot(slots[i]);
    } else {
      kept.push_back(slots[i]);
    }
  }
  const size_t freed = slots.size() - kept.size();
  slots = kept;
  for (size_t i = 0; i < freed; ++i) expectPlacedOnTheFirstPage(kWidth - 40);
  for (size_t i = 0; i < freed; ++i) expectPlacedOnTheFirstPage(40);
  // Two slots side by side leave room for one twice as wide.
  FreeNotePictureSlot(slots[0]);
  FreeNotePictureSlot(slots[1]);
  slots.erase(slots.begin(), slots.begin() + 2);
  expectPlacedOnTheFirstPage(2 * kWidth);
  EXPECT_EQ(NotePicturePagesInUse(), 1);
}

TEST_F(NotePictureGlTest, EveryNoteInViewIsDrawnHoweverMany)
{
  // 6,000 short notes on a grid of 100 times by 60 semitones, more than the
  // 4,096 images a fixed cache held: each one's pixels are lit.
  constexpr int kTimes = 100;
  constexpr int kPitches = 60;
  TrackAt(0)->instruments[0].colour = MakeRGBColor(230, 230, 60);
  std::vector<SyntheticNote> notes;
  for (int t = 0; t < kTimes; ++t) {
    for (int p = 0; p < kPitches; ++p) {
      const float start = 0.05f + 0.07f * static_cast<float>(t);
      notes.push_back(Steady(start, start + 0.03f, 110.0f * std::exp2(static_cast<float>(p) / 12.0f)));
    }
  }
  for (const SyntheticNote& note : notes) Add(note);
  ASSERT_TRUE(CreateNotePictures());
  const std::vector<Rgba> pixels = Draw();
  EXPECT_EQ(NoteImageCount(), kTimes * kPitches);
  int missing = 0;
  for (const SyntheticNote& note : notes) {
    const int x = FirstColumn(note.start) + 1;
    const int y = static_cast<int>(AxisYOf(note.pitch[0]));
    ASSERT_TRUE(x >= 0 && x < Width() && y >= 0 && y < Height()) << x << ", " << y;
    const Rgba& pixel = pixels[static_cast<size_t>(y) * Width() + x];
    if (pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0) ++missing;
  }
  EXPECT_EQ(missing, 0) << "of " << notes.size() << " notes";
}

// Notes the image cache has no room for are drawn from images made for the
// call alone, which go when the note is drawn: each note still shows its
// own pixels, not those of a later note drawn where its picture was.
TEST_F(NotePictureGlTest, NotesBeyondTheMemoryBoundShowTheirOwnPixels)
{
  Add(Steady(0.5f, 1.0f, 440.0f, 1000.0f));
  Add(Steady(1.25f, 1.5f, 220.0f, 300.0f));
  NoteImageMemoryBound = 0;
  const std::vector<Rgba> strokes = Draw();
  ASSERT_EQ(NoteImageCount(), 0);
  ASSERT_TRUE(CreateNotePictures());
  const std::vector<Rgba> pictured = Draw();
  EXPECT_GT(LitPixels(strokes), 100);
  EXPECT_TRUE(SamePixels(strokes, pictured, Width(), 1));
}

// The atlas is given the pages of the pictures that a frame's notes will
// make before the sweeps make them; the pictures made anew after a zoom are
// not foreseen, and those the atlas grows for as ever.
class NotePictureAtlasTest : public NotePictureGlTest {
 protected:
  static constexpr int kPercussion = 12;
  static constexpr int kGliding = 8;

  // Notes wider than the view, all in view from its left edge on, whose
  // pictures take several pages once the zoom makes them 1,600 pixels wide:
  // percussion (its harmonic rows reach down to the area's bottom) and
  // pitched notes gliding over a band of their own (no overlap narrows a
  // column).
  void AddWideNotes()
  {
    for (int k = 0; k < kPercussion; ++k) {
      Add(Steady(0.0f, 1.6f, 60.0f + 4.0f * static_cast<float>(k)).Harmonics(4).Percussion());
    }
    for (int k = 0; k < kGliding; ++k) {
      std::vector<float> pitch(160);
      for (size_t f = 0; f < pitch.size(); ++f) {
        pitch[f] = 110.0f * std::exp2(0.5f * static_cast<float>(k) + 0.25f * static_cast<float>(f) / 160.0f);
      }
      Add(SyntheticNote{}.Times(0.0f, 1.6f).Pitch(pitch).Levels(std::vector<float>(pitch.size(), 1000.0f)));
    }
  }

  void Zoom(float pixelsPerSecond)
  {
    geometry.pixelsPerSecond = pixelsPerSecond;
    geometry.timeOriginX = static_cast<float>(geometry.noteArea.left);
    geometry.lastTime = static_cast<float>(geometry.noteArea.right - geometry.noteArea.left) / pixelsPerSecond;
  }
};

TEST_F(NotePictureAtlasTest, TheFirstFrameGivesTheAtlasThePagesItsPicturesTakeAtOnce)
{
  AddWideNotes();
  Zoom(1000.0f);
  ASSERT_TRUE(CreateNotePictures());
  const uint64_t copies = NotePictureAtlasCopies();
  const uint64_t made = NotePicturesMade();
  Draw();
  EXPECT_EQ(NotePicturesMade(), made + 2 * kPercussion + kGliding);
  EXPECT_EQ(NotePictureAtlasCopies(), copies) << "no picture copied by a growth";
  EXPECT_GE(NotePicturePagesInUse(), 3);
  EXPECT_EQ(NotePictureLayers(), NotePicturePagesInUse());
}

// A picture that needs one more page while the atlas is full (a scroll's
// first new one) adds that page, not a copy of every page in use, and the
// pictures copied over show as they did.
TEST_F(NotePictureAtlasTest, APageMoreGrowsTheAtlasByThatPageKeepingItsPictures)
{
  AddWideNotes();
  Zoom(1000.0f);
  ASSERT_TRUE(CreateNotePictures());
  const std::vector<Rgba> before = Draw();
  const int32_t pages = NotePicturePagesInUse();
  ASSERT_EQ(NotePictureLayers(), pages);
  ASSERT_LT(pages, 8) << "a quarter more would be more than one page";
  const uint64_t copies = NotePictureAtlasCopies();
  const uint64_t made = NotePicturesMade();
  const NotePictureSize wholePage{kNotePicturePageSize, kNotePicturePageSize, kNotePicturePageSize};
  ReserveNotePictures(std::span(&wholePage, 1));
  EXPECT_EQ(NotePictureLayers(), pages + 1);
  EXPECT_EQ(NotePictureAtlasCopies(), copies + 1);
  const std::vector<Rgba> after = Draw();
  EXPECT_EQ(NotePicturesMade(), made) << "the pictures are drawn from their copies";
  EXPECT_GT(LitPixels(after), 10000);
  EXPECT_TRUE(SamePixels(before, after, Width(), 0));
}

// Where the frame draws its notes as strokes, no page is given for them.
TEST_F(NotePictureAtlasTest, NotesDrawnAsStrokesAreGivenNoPages)
{
  const struct {
    const char* name;
    void (*setUp)();
  } kCases[] = {
      {"a script's spotlight",
       [] {
         view::scriptingHooks().ViewControlScript = [] { return int32_t{3}; };
         ViewSpotlight.duration = 1.0f;
       }},
      {"a backing scale that is not whole",
       [] {
         BackingScaleX = 1.5f;
         BackingScaleY = 1.5f;
       }},
  };
  AddWideNotes();
  Zoom(1000.0f);
  for (const auto& c : kCases) {
    view::scriptingHooks() = {};
    ViewSpotlight = {};
    BackingScaleX = BackingScaleY = 1.0f;
    ClearNoteImageCache(-1);
    ASSERT_TRUE(CreateNotePictures());
    c.setUp();
    const uint64_t made = NotePicturesMade();
    Draw();
    EXPECT_EQ(NotePicturesMade(), made) << c.name;
    EXPECT_EQ(NotePictureLayers(), 1) << c.name;
  }
}

TEST_F(NotePictureAtlasTest, AZoomThatNeedsMorePagesGrowsTheAtlasAndDrawsEveryNote)
{
  AddWideNotes();
  Zoom(250.0f);
  ASSERT_TRUE(CreateNotePictures());
  Draw();
  ASSERT_EQ(NotePictureLayers(), 1);
  const uint64_t copies = NotePictureAtlasCopies();
  Zoom(1000.0f);
  const std::vector<Rgba> pictures = Draw();
  EXPECT_GT(NotePictureAtlasCopies(), copies) << "grown with pictures in it";
  EXPECT_GE(NotePicturePagesInUse(), 3);
  DeleteNotePictures();
  ClearNoteImageCache(-1);
  const std::vector<Rgba> strokes = Draw();
  EXPECT_GT(LitPixels(strokes), 10000);
  EXPECT_TRUE(SamePixels(strokes, pictures, Width(), 1, LitPixels(strokes) / 10000));
}

// A glowing picture is stretched and sampled between texel rows, half a row
// beyond its own: a picture on the shelf above or below it in the atlas,
// opaque red there, must not show through, whatever the frame draws again.
TEST_F(NotePictureGlTest, AStretchedPictureShowsNothingOfThePicturesAboveAndBelowIt)
{
  constexpr int kRows = 8;
  constexpr float kLeft = 100.0f;
  constexpr float kTop = 100.0f;
  ASSERT_TRUE(CreateNotePictures());
  const auto fill = [&](NotePictureSlot& slot, uint8_t red, uint8_t green) {
    ASSERT_TRUE(PlaceNotePicture(kNotePicturePageSize, kRows, slot));  // a shelf each
    BatchVertex* strokes = NotePictureStrokes() + kNotePictureStrokesStart;
    const float right = kLeft + static_cast<float>(kNotePicturePageSize);
    const float bottom = kTop + static_cast<float>(kRows);
    const float corners[4][2] = {{kLeft, kTop}, {kLeft, bottom}, {right, bottom}, {right, kTop}};
    for (int k = 0; k < 4; ++k) strokes[k] = {corners[k][0], corners[k][1], 0.0f, 1.0f, red, green, 0, 255};
    DrawNotePictureStrokes(slot, static_cast<int32_t>(kLeft), static_cast<int32_t>(kTop),
                           kNotePictureStrokesStart + static_cast<int32_t>(std::size(corners)));
  };
  NotePictureSlot above;
  NotePictureSlot glowing;
  NotePictureSlot below;
  fill(above, 255, 0);
  fill(glowing, 0, 255);
  fill(below, 255, 0);
  EndNotePictureStrokes();
  ASSERT_EQ(above.page, below.page);

  // Its rows and the half rows beyond them, ten times as tall.
  NotePictureQuad quad = NotePictureQuadOf(glowing, 0.0f, -0.5f, 4.0f, kRows + 0.5f, kLeft, kTop);
  quad.top = 2 * kTop;
  quad.bottom = quad.top + 10.0f * (kRows + 1);
  quad.stretched = true;
  glClear(GL_COLOR_BUFFER_BIT);
  BeginNotePictureFrame();
  AddNotePictureQuad(0, quad);
  ASSERT_TRUE(UploadQuadBatch(0));
  DrawQuadBatchWithNotePictures(0);
  glFinish();

  const std::vector<Rgba> pixels = Pixels();
  int red = 0;
  int green = 0;
  for (int y = static_cast<int>(quad.top); y < static_cast<int>(quad.bottom); ++y) {
    for (int x = static_cast<int>(kLeft); x < static_cast<int>(kLeft) + 4; ++x) {
      const Rgba& pixel = pixels[static_cast<size_t>(y) * Width() + x];
      red += pixel[0] > 0 ? 1 : 0;
      green += pixel[1] > 0 ? 1 : 0;
    }
  }
  EXPECT_EQ(red, 0);
  EXPECT_GE(green, 4 * 10 * kRows) << "the picture itself shows";
}

// During playback the glow is laid over the pictures, none made again as
// the play position moves: wider and whiter just behind the play position,
// about as the strokes have it, and sparks where a sparkling instrument
// sounds.
TEST_F(NotePictureGlTest, PlaybackGlowsOverThePicturesWithoutMakingThemAgain)
{
  ASSERT_TRUE(CreateParticleTable());
  TrackAt(0)->instruments[0].colour = MakeRGBColor(0, 0, 200);
  TrackAt(0)->instruments[0].flags = kParticleEffectFlag;
  Add(Steady(0.5f, 3.0f, 440.0f));
  PlayAt(100);
  const int behind = FirstColumn(1.0f) - 2;
  const int rest = FirstColumn(2.1f);
  // The lit height of a column and its reddest pixel.
  const auto band = [this](const std::vector<Rgba>& pixels, int x) {
    int lit = 0;
    int red = 0;
    for (int y = 0; y < Height(); ++y) {
      const Rgba& p = pixels[static_cast<size_t>(y) * Width() + x];
      if (p[0] + p[1] + p[2] == 0) continue;
      ++lit;
      red = std::max<int>(red, p[0]);
    }
    return std::pair{lit, red};
  };
  const auto [strokeHeight, strokeRed] = band(Draw(true), behind);

  ASSERT_TRUE(CreateNotePictures());
  Draw(true);
  const uint64_t made = NotePicturesMade();
  CreateParticleTable();  // the sparks of the strokes go
  PlayAt(101);
  const std::vector<Rgba> pixels = Draw(true);
  EXPECT_EQ(NotePicturesMade(), made) << "the play position moved, the note did not";
  const auto [height, red] = band(pixels, behind);
  const auto [restHeight, restRed] = band(pixels, rest);
  EXPECT_GT(height, restHeight + 2);
  EXPECT_GT(red, restRed + 100) << "pulled toward white, warm";
  EXPECT_NEAR(height, strokeHeight, strokeHeight / 8);
  EXPECT_NEAR(red, strokeRed, 20);
  EXPECT_GE(LiveParticles(), 1);
}

// Far behind the play position the glow fades too slowly to show from one
// frame to the next: there what a frame draws (the strokes, or the picture
// quads) stays the same as the play position moves on by a frame, so that a
// kept frame need not draw it again, while near the play position it
// changes every frame; over seconds the far glow still fades.
TEST_F(NotePictureGlTest, FarBehindThePlayPositionTheGlowChangesOnlyNowAndThen)
{
  geometry.firstTime = 0.0f;
  geometry.lastTime = 24.0f;
  geometry.pixelsPerSecond = static_cast<float>(geometry.noteArea.right - geometry.noteArea.left - 20) / 24.0f;
  geometry.timeOriginX = static_cast<float>(geometry.noteArea.left + 10);
  Add(Steady(0.5f, 22.0f, 440.0f));
  int32_t count = 0;
  // The bytes of what the frame draws between two times.
  const auto drawnBetween = [this, &count](bool pictures, float from, float to) {
    const float x0 = geometry.timeOriginX + from * geometry.pixelsPerSecond;
    const float x1 = geometry.timeOriginX + to * geometry.pixelsPerSecond;
    std::vector<std::byte> bytes;
    const auto add = [&](const std::byte* vertex, size_t size) {
      float x = 0.0f;
      std::memcpy(&x, vertex, sizeof x);
      if (x >= x0 && x < x1) bytes.insert(bytes.end(), vertex, vertex + size);
    };
    if (pictures) {
      const std::span<const std::byte> quads = NotePictureFrameQuads();
      for (size_t at = 0; at < quads.size(); at += kNotePictureVertexBytes) add(quads.data() + at, kNotePictureVertexBytes);
    } else {
      for (int32_t v = 0; v < count; ++v) add(reinterpret_cast<const std::byte*>(QuadBatch + v), sizeof(BatchVertex));
    }
    return bytes;
  };
  for (const bool pictures : {false, true}) {
    if (pictures) {
      ASSERT_TRUE(CreateNotePictures());
    }
    constexpr int kFrames = 30;
    int farChanges = 0;
    int nearChanges = 0;
    std::vector<std::byte> far;
    std::vector<std::byte> near;
    std::vector<std::byte> firstFar;
    for (int frame = 0; frame <= kFrames; ++frame) {
      PlayAt(2250 + 2 * frame);  // a frame at 50 frames a second
      count = DrawFrame(true);
      const std::vector<std::byte> farNow = drawnBetween(pictures, 1.0f, 12.0f);
      const std::vector<std::byte> nearNow = drawnBetween(pictures, 21.6f, 22.0f);
      ASSERT_FALSE(farNow.empty());
      if (frame == 0) firstFar = farNow;
      farChanges += frame > 0 && farNow != far ? 1 : 0;
      nearChanges += frame > 0 && nearNow != near ? 1 : 0;
      far = farNow;
      near = nearNow;
    }
    EXPECT_EQ(nearChanges, kFrames) << (pictures ? "pictures" : "strokes");
    EXPECT_LE(farChanges, kFrames / 6) << (pictures ? "pictures" : "strokes");
    PlayAt(2550);
    count = DrawFrame(true);
    EXPECT_NE(drawnBetween(pictures, 1.0f, 12.0f), firstFar) << "three seconds on, the far glow has faded on";
  }
}

// While the track plays, the quads that need no sampling between texels are
// drawn with the exact program where they come in long stretches: the same
// pixels as when the whole frame samples both ways.
TEST_F(NotePictureGlTest, PlaybackDrawsThePlainQuadsWithTheSameTexelsAsTheGlowingOnes)
{
  for (int i = 0; i < 4; ++i) Add(Steady(0.2f + 0.1f * static_cast<float>(i), 1.3f, 220.0f * std::exp2(i / 2.0f)));
  for (int i = 0; i < 120; ++i) {
    const float start = 2.2f + 0.02f * static_cast<float>(i);
    Add(Steady(start, start + 0.3f, 110.0f * std::exp2(static_cast<float>(i % 30) / 8.0f), 300.0f + 5.0f * i));
  }
  Add(Steady(0.6f, 1.1f, 600.0f));  // glowing again after the plain stretch
  ASSERT_TRUE(CreateNotePictures());
  PlayAt(100);
  Draw(true);
  const std::vector<Rgba> stretches = Draw(true);
  ExactPictureStretches = false;
  const std::vector<Rgba> oneProgram = Draw(true);
  ExactPictureStretches = true;
  EXPECT_GT(LitPixels(stretches), 1000);
  EXPECT_TRUE(SamePixels(stretches, oneProgram, Width()));
}

// When the visible peak moves, the pictures made with the old one are shown
// as they were and made again a few hundred a frame, until all of them show
// what the strokes show.
TEST_F(NotePictureGlTest, PicturesOfAnOldPeakAreMadeAgainOverAFewFrames)
{
  constexpr int kNotes = 200;
  for (int i = 0; i < kNotes; ++i) {
    const float start = 0.1f + 0.8f * static_cast<float>(i % 10);
    Add(Steady(start, start + 0.78f, 110.0f * std::exp2(static_cast<float>(i / 10) / 6.0f), 500.0f));
  }
  ASSERT_TRUE(CreateNotePictures());
  Draw();
  Add(Steady(2.0f, 2.2f, 2000.0f, 2000.0f));  // louder: the peak rises
  uint64_t made = NotePicturesMade();
  Draw();
  EXPECT_GT(NotePicturesMade() - made, 0u);
  EXPECT_LT(NotePicturesMade() - made, static_cast<uint64_t>(kNotes)) << "a few hundred strokes' worth a frame";
  std::vector<Rgba> pictures;
  for (int frame = 0; frame < 4 && NotePicturesMade() != made; ++frame) {
    made = NotePicturesMade();
    pictures = Draw();
  }
  EXPECT_EQ(NotePicturesMade(), made) << "all made again within a few frames";
  DeleteNotePictures();
  const std::vector<Rgba> strokes = Draw();
  EXPECT_TRUE(SamePixels(strokes, pictures, Width(), 1, LitPixels(strokes) / 10000));
}
