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
