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
