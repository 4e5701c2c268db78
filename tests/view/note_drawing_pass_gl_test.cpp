#include <GL/gl.h>
#include <gtest/gtest.h>

#include "note_pass_fixture.h"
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

TEST_F(NotePassGlTest, EveryNoteInViewIsDrawnHoweverMany)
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
  const int32_t count = DrawFrame();
  EXPECT_EQ(NoteImageCount(), kTimes * kPitches);
  ASSERT_TRUE(UploadQuadBatch(count));
  DrawQuadBatch(count);
  glFinish();

  const std::vector<Rgba> pixels = Pixels();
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
