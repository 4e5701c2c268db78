// The main view's sweeps of notes split over threads: a frame drawn so
// holds what one thread draws, vertex for vertex and in the same order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <vector>

#include "note_pass_fixture.h"
#include "view/note_animations.h"
#include "view/kept_frame.h"
#include "view/note_pictures.h"
#include "view_gl_fixture.h"

namespace {

// What a frame of the note pass adds to the frame besides the pixels.
struct PassOutput {
  std::vector<BatchVertex> batch;
  std::vector<std::byte> pictureQuads;
  std::vector<std::byte> pictureRows;  // what a kept frame reads of where each quad covers
  std::vector<NotePictureQuadFacts> pictureFacts;  // and what its plan reads of each quad
  std::vector<int32_t> pictureRuns;
  std::vector<float> levelSums;
  std::vector<uint8_t> litKeys;
  std::vector<std::tuple<float, float, uint32_t>> sparks;  // where each slot's spark began, its colour
};

bool SameBytes(const std::vector<BatchVertex>& a, const std::vector<BatchVertex>& b)
{
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(BatchVertex)) == 0;
}

class NoteSweepSplitTest : public NotePassTest, public OffscreenView {
 protected:
  void SetUp() override
  {
    // The software GL renders on this thread: its own threads synchronise
    // in ways the thread sanitizer cannot follow, and the sweep's threads
    // are what is checked here.
    setenv("LP_NUM_THREADS", "0", 1);
    NotePassTest::SetUp();
    ASSERT_TRUE(OpenView(1000, 700, 1.0f));
    ASSERT_TRUE(CreateVertexBuffers());
    ASSERT_TRUE(CreateNotePictures());
    ASSERT_TRUE(CreateParticleTable());
    DescribeAKeptFrame();
  }
  void TearDown() override
  {
    NoteSweepThreads = 0;
    ForgetKeptFrameBase();
    DeleteNotePictures();
    DeleteVertexBuffers();
    CloseView();
    NotePassTest::TearDown();
  }

  // 1,200 short notes of three instruments, two of them sparkling, over 6
  // seconds and five octaves; one of them selected, which pulses and is
  // drawn as strokes amid the pictures, over a note of the instrument drawn
  // first. With drums, every fourth is percussion, whose harmonic rows have
  // a sweep of their own.
  void AddNotes(bool drums = false)
  {
    AddInstrument(0, 1, 0);
    AddInstrument(0, 2, 0);
    TrackAt(0)->instruments[0].flags = kParticleEffectFlag;
    TrackAt(0)->instruments[1].flags = kParticleEffectFlag;
    TrackAt(0)->instruments[0].colour = MakeRGBColor(90, 200, 255);
    TrackAt(0)->instruments[1].colour = MakeRGBColor(250, 120, 40);
    TrackAt(0)->instruments[2].colour = MakeRGBColor(60, 220, 90);
    for (int n = 0; n < 1200; ++n) {
      const float start = 0.005f * static_cast<float>(n);
      const float hz = 110.0f * std::exp2(static_cast<float>((n * 7) % 60) / 12.0f);
      SyntheticNote note =
          Steady(start, start + 0.25f + 0.001f * static_cast<float>(n % 50), hz, 400.0f + static_cast<float>(n % 9) * 150.0f)
              .Instrument(static_cast<uint16_t>(n % 3));
      if (drums && n % 4 == 0) note.Harmonics(3).Percussion();
      Add(note);
    }
    Add(Steady(3.0f, 3.25f, 110.0f).Instrument(2));
    for (const int entry : {0, 2}) TrackAt(0)->instruments[entry].size = 20;  // bands that overlap by more than the margins
    ASSERT_TRUE(SelectNote(600, false, nullptr, nullptr));
    NoteSelection().start = NoteSelection().end = -1.0f;
  }

  // A kept frame drawn in the view as it is, so that the facts of the
  // picture quads of the frames after are found under its mapping.
  static void DescribeAKeptFrame()
  {
    if (!RestoreKeptFrameBase(CurrentFrameBaseKey({}), 0, true)) KeepFrameBase();
  }

  // Each image's columns tested for overlap afresh, as on the first frame
  // that draws them.
  static void ForgetOverlaps()
  {
    for (int32_t i = 0; i < NoteImageCount(); ++i) {
      NoteImage& image = NoteImageAt(i);
      std::fill(image.overlapMarks.begin(), image.overlapMarks.end(), int8_t{0});
      std::fill(image.pixelColumns.overlapMarks.begin(), image.pixelColumns.overlapMarks.end(), int8_t{0});
    }
  }

  PassOutput Draw(int32_t threads, bool playing)
  {
    NoteSweepThreads = threads;
    ForgetOverlaps();
    CreateParticleTable();  // no spark of an earlier frame in the way
    const int32_t count = DrawFrame(playing);
    PassOutput output;
    output.batch.assign(QuadBatch, QuadBatch + count);
    const std::span<const std::byte> quads = NotePictureFrameQuads();
    output.pictureQuads.assign(quads.begin(), quads.end());
    const std::span<const std::byte> rows = std::as_bytes(NotePictureFrameRows());
    output.pictureRows.assign(rows.begin(), rows.end());
    const std::span<const NotePictureQuadFacts> facts = NotePictureFrameFacts();
    output.pictureFacts.assign(facts.begin(), facts.end());
    ReadNotePictureFrameRuns(output.pictureRuns);
    const std::span<float> sums = NoteLevelSums();
    output.levelSums.assign(sums.begin(), sums.end());
    output.litKeys.assign(std::begin(keys), std::end(keys));
    for (int32_t i = 0; i < kParticleTableSize; ++i) {
      const Particle& spark = ParticleTable[i];
      if (spark.startTime != kFreeParticle) output.sparks.emplace_back(spark.startX, spark.startY, spark.colour);
    }
    return output;
  }

  // Shows the two seconds from the time given, scrolled from where the
  // fixture's view began (origin, its x of time 0).
  void ShowFrom(float origin, float seconds)
  {
    geometry.timeOriginX = origin - std::round(seconds * geometry.pixelsPerSecond);
    geometry.firstTime = seconds;
    geometry.lastTime = seconds + 2.0f;
    geometry.noteArea.right = static_cast<int32_t>(geometry.timeOriginX + geometry.lastTime * geometry.pixelsPerSecond);
  }

  static void ExpectSame(const PassOutput& split, const PassOutput& single)
  {
    EXPECT_TRUE(SameBytes(split.batch, single.batch)) << split.batch.size() << " and " << single.batch.size() << " vertices";
    EXPECT_EQ(split.pictureQuads, single.pictureQuads);
    EXPECT_EQ(split.pictureRows, single.pictureRows);
    EXPECT_TRUE(split.pictureFacts == single.pictureFacts);
    EXPECT_EQ(split.pictureRuns, single.pictureRuns);
    EXPECT_EQ(split.levelSums, single.levelSums);
    EXPECT_EQ(split.litKeys, single.litKeys);
    EXPECT_EQ(split.sparks, single.sparks);
  }

  // Idle and playing, a frame whose sweeps are split over threads (as many
  // of them as given) adds what one thread adds.
  void ExpectSplitFramesLikeOneThread(uint64_t sweepsSplit)
  {
    for (const bool playing : {false, true}) {
      SCOPED_TRACE(playing ? "playing" : "idle");
      PlayAt(300);
      for (int frame = 0; frame < 3; ++frame) Draw(1, playing);  // images and pictures made
      const PassOutput single = Draw(1, playing);
      const uint64_t split = SplitNoteSweeps();
      const PassOutput threaded = Draw(4, playing);
      EXPECT_EQ(SplitNoteSweeps(), split + sweepsSplit);
      ExpectSame(threaded, single);
      EXPECT_GT(single.pictureQuads.size(), 1000 * kNotePictureQuadBytes);
      ASSERT_EQ(single.pictureFacts.size() * kNotePictureQuadBytes, single.pictureQuads.size());
      EXPECT_TRUE(std::ranges::all_of(single.pictureFacts, [](const NotePictureQuadFacts& facts) {
        return facts.mapping != 0 && facts.bounds[2] > facts.bounds[0];
      })) << "found under the kept frame's mapping";
      EXPECT_GT(single.batch.size(), 8u) << "the selected note's strokes";
      if (playing) {
        EXPECT_FALSE(single.sparks.empty());
        EXPECT_GT(std::count(single.litKeys.begin(), single.litKeys.end(), 1), 0);
      }
    }
  }
};

// Idle and playing (the glow in parts, sparks, lit keys), the selected note
// drawn as strokes between pictures and tested for overlap against them.
TEST_F(NoteSweepSplitTest, ASplitSweepAddsWhatOneThreadAdds)
{
  AddNotes();
  ExpectSplitFramesLikeOneThread(1);
}

// Percussion's harmonic rows are drawn in a sweep of their own before the
// fundamentals, split too.
TEST_F(NoteSweepSplitTest, SplitHarmonicRowsAddWhatOneThreadAdds)
{
  AddNotes(true);
  ExpectSplitFramesLikeOneThread(2);
}

// A zoom needs the notes' pixel columns and pictures made again, which only
// the main thread may do: that sweep is drawn whole on the main thread, and
// shows what the split sweeps after it show.
TEST_F(NoteSweepSplitTest, ASweepThatMakesPicturesIsNotSplit)
{
  AddNotes();
  PlayAt(300);
  for (int frame = 0; frame < 3; ++frame) Draw(4, true);
  geometry.pixelsPerSecond *= 0.5f;
  const uint64_t split = SplitNoteSweeps();
  const uint64_t pictures = NotePicturesMade();
  const PassOutput zoomed = Draw(4, true);
  EXPECT_EQ(SplitNoteSweeps(), split);
  EXPECT_GT(NotePicturesMade(), pictures);
  Draw(4, true);
  const PassOutput later = Draw(4, true);
  EXPECT_GT(SplitNoteSweeps(), split);
  ExpectSame(later, zoomed);
}

// A scroll brings a few notes into view each frame, whose pictures only the
// main thread may make: the sweep is split all the same, frame after frame,
// the main thread making them where they come, and shows what one thread
// shows there.
TEST_F(NoteSweepSplitTest, AScrollThatBringsNotesIntoViewIsSplit)
{
  AddNotes();
  const float origin = geometry.timeOriginX;
  ShowFrom(origin, 1.0f);
  for (int frame = 0; frame < 2; ++frame) Draw(1, false);
  PassOutput threaded;
  for (const float seconds : {1.05f, 1.1f, 1.15f}) {
    ShowFrom(origin, seconds);
    const uint64_t split = SplitNoteSweeps();
    const uint64_t pictures = NotePicturesMade();
    threaded = Draw(4, false);
    EXPECT_EQ(SplitNoteSweeps(), split + 1) << seconds;
    EXPECT_GT(NotePicturesMade(), pictures) << seconds;
  }
  ExpectSame(threaded, Draw(1, false));
}

// A scroll sorts the notes in view afresh each frame, in shares over the
// threads: from the same start, each frame adds what one thread's adds.
TEST_F(NoteSweepSplitTest, AScrollSortsTheNotesInViewAsOneThreadDoes)
{
  AddNotes();
  const float origin = geometry.timeOriginX;
  const auto scroll = [&](int32_t threads) {
    ClearNoteImageCache(-1);
    DeleteNotePictures();
    EXPECT_TRUE(CreateNotePictures());
    std::vector<PassOutput> frames;
    for (const float seconds : {1.0f, 1.05f, 1.1f}) {
      ShowFrom(origin, seconds);
      frames.push_back(Draw(threads, false));
    }
    return frames;
  };
  const std::vector<PassOutput> threaded = scroll(4);
  const std::vector<PassOutput> single = scroll(1);
  for (size_t frame = 0; frame < threaded.size(); ++frame) {
    SCOPED_TRACE(frame);
    ExpectSame(threaded[frame], single[frame]);
  }
}

// A note whose fade-out ends in the frame is drawn as strokes, and its
// image leaves the list as it is drawn, moving the images of the notes
// after it: early in the sweep, with the helpers logging the chunks after
// it, it is drawn once they have ended, and shows what one thread shows.
TEST_F(NoteSweepSplitTest, ANoteWhoseFadeOutEndsAddsWhatOneThreadAdds)
{
  AddNotes();
  const NoteRecord& note = TrackAt(0)->noteArrays[0].notes[200];  // of the instrument drawn first
  const auto drawAsItsFadeOutEnds = [&](int32_t threads) {
    for (int frame = 0; frame < 3; ++frame) Draw(1, false);  // its image made (again)
    EXPECT_TRUE(AddFadeOut(note, 0, 0, false));
    FakeViewClock::AdvanceCs(200);
    const PassOutput output = Draw(threads, false);
    EXPECT_EQ(FindNoteImage(note, 0), nullptr) << "gone with its fade-out";
    return output;
  };
  const uint64_t split = SplitNoteSweeps();
  const PassOutput threaded = drawAsItsFadeOutEnds(4);
  EXPECT_EQ(SplitNoteSweeps(), split + 1);
  ExpectSame(threaded, drawAsItsFadeOutEnds(1));
}

}  // namespace
