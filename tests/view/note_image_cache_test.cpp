// The note-image cache on small hand-built notes: what an image holds, when
// images replace one another or stand aside, the visible peaks, and the
// sound handling of loud gains, long working copies, damaged timing and
// notes with several images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "document/harmonic_record.h"
#include "document/note_harmonics.h"
#include "document/note_selection.h"
#include "document/rip_list.h"
#include "note_image_fixture.h"

namespace {

constexpr double kFrameRateOffset = 44100.0 / (2.0 * 1024.0);  // half the frame rate, Hz

// --- Rows -------------------------------------------------------------------

struct RowCountCase {
  std::string name;
  SyntheticNote note;
  int32_t rows;
};

class RowCountTest : public NoteImageTest, public ::testing::WithParamInterface<RowCountCase> {};

TEST_P(RowCountTest, ImageShowsTheHarmonicRowsItCanDraw)
{
  NoteImage* image = Render(Add(GetParam().note));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->rowCount, GetParam().rows);
  AddImageRows(*image);
  EXPECT_EQ(image->harmonicLevels.size(), static_cast<size_t>(image->rowCount * image->columnCount));
}

INSTANTIATE_TEST_SUITE_P(
    Notes, RowCountTest,
    ::testing::Values(
        RowCountCase{"OneHarmonic", SyntheticNote{}, 1},
        RowCountCase{"OneHarmonicPercussion", SyntheticNote{}.Pitch(Steady(16, 200.0f)).Percussion(), 2},
        RowCountCase{"PercussionAbove3000HzHasNone", SyntheticNote{}.Pitch(Steady(16, 3500.0f)).Percussion(), 0},
        // The top harmonics stay too quiet (below 64) and are not shown.
        RowCountCase{"QuietTopHarmonics", SyntheticNote{}.Harmonics(4, {1.0f, 0.5f, 0.05f, 0.05f}), 2},
        RowCountCase{"AllHarmonicsBelowTheBand", SyntheticNote{}.Pitch(Steady(16, 500.0f)).Harmonics(5), 5}),
    [](const auto& info) { return info.param.name; });

TEST_F(NoteImageTest, RowsEndBelowTheFirstHarmonicThatLeavesTheBand)
{
  // Harmonic 3 is at 3000 Hz, but at 4500 Hz at frame 2, above the band's
  // 4434 Hz: only harmonics 1 and 2 are rows.
  std::vector<float> pitch = Steady(8, 1000.0f);
  pitch[2] = 1500.0f;
  std::vector<int16_t> pan = {-300, 511, -32767, 32767, 0, 255, -256, 1000};
  TrackAt(0)->instruments[0].colour = MakeRGBColor(10, 20, 30);
  const uint32_t note = Add(SyntheticNote{}.Times(0.5f, 0.7f).Pitch(pitch).Harmonics(3).Pan(pan).Instrument(0));
  NoteImage* image = Render(note);
  ASSERT_NE(image, nullptr);

  const int32_t start = SecondsToFrame(-1, 0.5);
  EXPECT_EQ(image->firstFrame, start);
  EXPECT_EQ(image->endFrame, start + 8);
  ASSERT_EQ(image->columnCount, 9);
  EXPECT_EQ(image->rowCount, 2);
  EXPECT_EQ(image->frameStep, 1);
  EXPECT_EQ(image->instrument, 0);
  // An ordinary note's rows are filled once drawn, and counted then.
  EXPECT_TRUE(image->harmonicLevels.empty());
  const size_t bytes = image->bytes;
  const size_t listed = NoteImageBytes();
  AddImageRows(*image);
  EXPECT_GT(image->bytes, bytes);
  EXPECT_EQ(NoteImageBytes() - listed, image->bytes - bytes);
  const float level = 1000.0f + 500.0f + 333.0f;
  const std::vector<int8_t> pans = {-1, 1, -127, 127, 0, 0, -1, 3, 3};
  for (int32_t c = 0; c < image->columnCount; ++c) {
    const float f0 = pitch[static_cast<size_t>(std::min(c, 7))];
    SCOPED_TRACE(c);
    EXPECT_FLOAT_EQ(image->levels[c], level);
    EXPECT_DOUBLE_EQ(image->pitchLog[c], std::log(static_cast<double>(f0)));
    EXPECT_EQ(image->pans[c], pans[static_cast<size_t>(c)]);
    EXPECT_EQ(image->colours[c], MakeRGBColor(10, 20, 30));
    EXPECT_EQ(image->overlapMarks[c], 0);
    EXPECT_DOUBLE_EQ(image->harmonicPitchLog[image->columnCount + c], std::log(2.0 * f0));
    EXPECT_FLOAT_EQ(image->harmonicLevels[image->columnCount + c], 500.0f);
  }
}

TEST_F(NoteImageTest, PercussionRowsStayFlatWithAnExtraRowAboveTheTop)
{
  const uint32_t note = Add(SyntheticNote{}.Pitch(Steady(6, 200.0f)).Harmonics(2).Percussion().Levels(
      {1000, 2000, 3000, 4000, 5000, 6000}));
  NoteImage* image = Render(note);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->rowCount, 3);
  EXPECT_NE(image->flags & kImagePercussion, 0);
  const int32_t columns = image->columnCount;
  for (int32_t c = 0; c < columns; ++c) {
    SCOPED_TRACE(c);
    EXPECT_DOUBLE_EQ(image->harmonicPitchLog[c], std::log(200.0));
    EXPECT_DOUBLE_EQ(image->harmonicPitchLog[columns + c], std::log(400.0));
    EXPECT_NEAR(image->harmonicPitchLog[2 * columns + c], std::log(400.0 + kFrameRateOffset), 1e-9);
    EXPECT_FLOAT_EQ(image->harmonicLevels[2 * columns + c], 0.0f);
    // Levels still follow the frames.
    EXPECT_FLOAT_EQ(image->harmonicLevels[c], 1000.0f * static_cast<float>(std::min(c, 5) + 1));
  }
  // Percussion is drawn at its display frequency, white while the engine is
  // busy.
  EXPECT_DOUBLE_EQ(image->pitchLog[0], std::log(200.0 / 640.0 + 31.0));
  WaveLoadActive = 1;
  EXPECT_EQ(Render(note, {.key = 7})->colours[0], MakeRGBColor(255, 255, 255));
}

struct DisplayFrequencyCase {
  std::string name;
  float frequency;
  uint16_t flags;
  double expected;
};

class PercussionDisplayFrequencyTest : public NoteImageTest,
                                       public ::testing::WithParamInterface<DisplayFrequencyCase> {};

TEST_P(PercussionDisplayFrequencyTest, LowSoundsSitAtTheBottomHighOnesNearTheTop)
{
  std::unique_ptr<HarmonicRecord> record =
      BuildSyntheticRecord(SyntheticNote{}.Pitch({GetParam().frequency}).Percussion().Flags(GetParam().flags));
  EXPECT_DOUBLE_EQ(PercussionDisplayFrequency(record.get(), 0), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Frequencies, PercussionDisplayFrequencyTest,
    ::testing::Values(DisplayFrequencyCase{"OwnFrequencyMark", 5000.0f, 0x2000, 5000.0},
                      DisplayFrequencyCase{"Below3000", 2999.0f, 0, 2999.0 / 640.0 + 31.0},
                      DisplayFrequencyCase{"At3000", 3000.0f, 0, 4434.0 - 17000.0 * 0.125},
                      DisplayFrequencyCase{"At10000", 10000.0f, 0, 4434.0 - 10000.0 * 0.125}),
    [](const auto& info) { return info.param.name; });

// --- The working copy ----------------------------------------------------------

std::vector<int32_t>& RecordedModes()
{
  static std::vector<int32_t> modes;
  return modes;
}

bool RecordingCopyMaker(HarmonicRecord* source, std::unique_ptr<HarmonicRecord>& copy, const NoteCopyWork& work,
                        float secondsPerFrame)
{
  RecordedModes().push_back(work.mode);
  return PrepareNoteImageCopy(source, copy, work, secondsPerFrame);
}

TEST_F(NoteImageTest, RipCutsOfHighlightedEntriesDrawWithTheirOwnCopyMode)
{
  struct Case {
    const char* name;
    uint16_t entryFlags;
    uint8_t currentRipCut;
    int32_t mode;
  };
  const Case cases[] = {
      {"RipCutOfHighlightedEntry", 0x10, 1, kCopyForRipCutImage},
      {"RipOfHighlightedEntry", 0x10, 0, kCopyForNoteImage},
      {"RipCutOfPlainEntry", 0x08, 1, kCopyForNoteImage},
  };
  MakeNoteImageCopy = RecordingCopyMaker;
  const uint32_t note = Add(SyntheticNote{});
  RecordedModes().clear();
  Render(note);
  EXPECT_EQ(RecordedModes(), std::vector<int32_t>{kCopyForNoteImage}) << "without a current entry";
  for (const Case& c : cases) {
    ripList().entries.clear();
    ripList().entries.emplace_back();
    ripList().entries[0].flags = c.entryFlags;
    ripList().entries[0].ripCuts.resize(1);
    ripList().entries[0].currentRipCut = c.currentRipCut;
    ripList().current = 0;
    RecordedModes().clear();
    Render(note);
    EXPECT_EQ(RecordedModes(), std::vector<int32_t>{c.mode}) << c.name;
  }
}

// A working copy three times as long as its record, as a stretched copy is.
bool StretchingCopyMaker(HarmonicRecord* source, std::unique_ptr<HarmonicRecord>& copy, const NoteCopyWork&, float)
{
  copy = DuplicateNote(source, false, false);
  const int32_t frames = HarmonicFrameCount(*copy) * 3;
  if (!ResizeNote(*copy, frames, 255, nullptr, 0.0)) return false;
  copy->fundamental.resize(static_cast<size_t>(frames), copy->fundamental.back());
  copy->endFrame = copy->firstFrame + frames;
  return true;
}

TEST_F(NoteImageTest, CopyLongerThanItsRecordReadsRowsOnlyInsideTheRecord)
{
  MakeNoteImageCopy = StretchingCopyMaker;
  const uint32_t note = Add(SyntheticNote{}.Pitch({100, 110, 120, 130}).Harmonics(2).Levels({100, 200, 300, 400}));
  NoteImage* image = Render(note);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->columnCount, 13);
  ASSERT_EQ(image->rowCount, 2);
  AddImageRows(*image);
  for (int32_t c = 4; c < 13; ++c) {
    SCOPED_TRACE(c);
    EXPECT_DOUBLE_EQ(image->harmonicPitchLog[13 + c], std::log(260.0));
    EXPECT_FLOAT_EQ(image->harmonicLevels[13 + c], 200.0f);
  }
}

TEST_F(NoteImageTest, LargeGainSaturatesAtTheLargestAmplitude)
{
  const uint32_t note = Add(SyntheticNote{}.Layers(2).Levels(Steady(16, 30000.0f)));
  NoteImage* image = Render(note, {.gainDb = 127});
  ASSERT_NE(image, nullptr);
  EXPECT_FLOAT_EQ(image->levels[0], 65535.0f);
  // Without a gain the layers stay; with one they sum into layer 0.
  EXPECT_FLOAT_EQ(Render(note, {.key = 1})->levels[0], 45000.0f);
  EXPECT_NEAR(Render(note, {.gainDb = -6, .key = 2})->levels[0], 45000.0f * 0.501187f, 1.0f);
}

TEST_F(NoteImageTest, RipWithoutFrameLengthPutsTheExtraRowOnTheRowBelow)
{
  SetSyntheticTiming(0, 44100, 0, 0.02);
  NoteImage* image = Render(Add(SyntheticNote{}.Pitch(Steady(4, 200.0f)).Percussion()));
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->rowCount, 2);
  EXPECT_DOUBLE_EQ(image->harmonicPitchLog[image->columnCount], std::log(200.0));
}

// --- Making images together ------------------------------------------------------

// What an image shows and where it stands in the list; serials counted from
// the first made in the run.
struct ImageShot {
  const HarmonicRecord* record = nullptr;
  int32_t key = 0;
  uint64_t serial = 0;
  uint8_t flags = 0;
  bool used = false;
  int8_t audibility = 0;
  int32_t firstFrame = 0;
  int32_t endFrame = 0;
  int32_t columnCount = 0;
  int32_t instrument = 0;
  uint8_t rowCount = 0;
  float levelPeak = 0.0f;
  float harmonicLevelPeak = 0.0f;
  size_t bytes = 0;
  std::vector<double> pitchLog;
  std::vector<double> harmonicPitchLog;
  std::vector<RGBColor> colours;
  std::vector<float> levels;
  std::vector<float> harmonicLevels;
  std::vector<float> rowPeaks;
  std::vector<int8_t> pans;

  bool operator==(const ImageShot&) const = default;
};

std::vector<ImageShot> ShootImageList(uint64_t firstSerial)
{
  std::vector<ImageShot> shots;
  for (int32_t i = 0; i < NoteImageCount(); ++i) {
    const NoteImage& image = NoteImageAt(i);
    shots.push_back({image.record, image.key, image.serial - firstSerial, image.flags, IsNoteImageUsed(image), image.audibility, image.firstFrame,
            image.endFrame, image.columnCount, image.instrument, image.rowCount, image.levelPeak,
            image.harmonicLevelPeak, image.bytes, image.pitchLog, image.harmonicPitchLog, image.colours, image.levels,
            image.harmonicLevels, image.rowPeaks, image.pans});
  }
  return shots;
}

// The listed image an order asks for, marked drawn in the frame as the
// preparing walk marks those it finds; none when it is missing.
NoteImage* FindOrdered(const NoteImageOrder& order)
{
  const int32_t key = order.request.key == -1 ? order.record->analysisSetId : order.request.key;
  const int32_t listed = KeyedNoteImageIndex(order.record, key, order.request.temporary);
  if (listed < 0) return nullptr;
  MarkNoteImageUsed(NoteImageAt(listed));
  return &NoteImageAt(listed);
}

// As a walk makes images one at a time: each order finds its image or
// makes it.
void RenderOneByOne(std::span<const NoteImageOrder> orders)
{
  for (const NoteImageOrder& order : orders) {
    if (FindOrdered(order) != nullptr) continue;
    if (NoteImage* made = RenderNoteImage(order.record, order.startFrame, order.request)) MarkNoteImageUsed(*made);
  }
}

// As the preparing walk makes them: the orders whose images are missing,
// made together after it.
void RenderMissingTogether(std::span<const NoteImageOrder> orders, int32_t threads)
{
  std::vector<NoteImageOrder> missing;
  for (const NoteImageOrder& order : orders) {
    if (FindOrdered(order) == nullptr) missing.push_back(order);
  }
  RenderNoteImagesTogether(missing, threads);
}

class NoteImagesTogetherTest : public NoteImageTest {};

TEST_F(NoteImagesTogetherTest, ImagesMadeOnSeveralThreadsEqualThoseMadeOneByOne)
{
  // Pitched notes of several lengths, harmonics, pans and instruments, and
  // percussion low and high; some ordered again, with a gain, as temporary
  // images, or as quiet notes while the timeline plays (placeholders).
  document::panesHooks().IsTimelineActive = [] { return true; };
  constexpr int32_t kNotes = 150;  // several batches of orders on one thread
  std::vector<NoteImageOrder> orders;
  const auto secondsPerFrame = static_cast<float>(TrackAt(0)->secondsPerFrame);
  for (int32_t n = 0; n < kNotes; ++n) {
    const auto frames = static_cast<size_t>(8 + n % 23);
    std::vector<float> pitch(frames);
    std::vector<float> levels(frames);
    std::vector<int16_t> pans(frames);
    for (size_t f = 0; f < frames; ++f) {
      pitch[f] = (n % 7 == 6 ? 4000.0f : 110.0f * static_cast<float>(1 + n % 9)) * (1.0f + 0.01f * static_cast<float>(f % 3));
      levels[f] = (n % 11 == 0 ? 200.0f : 3000.0f) * static_cast<float>(frames - f);
      pans[f] = static_cast<int16_t>(256 * (static_cast<int32_t>(f) - n % 5));
    }
    SyntheticNote note = SyntheticNote{}.Times(0.1f * static_cast<float>(n), 0.1f * static_cast<float>(n) + 0.5f);
    note.Pitch(pitch).Levels(levels).Pan(pans).Harmonics(1 + n % 6).Layers(1 + n % 2).Instrument(static_cast<uint16_t>(n % 4));
    if (n % 5 == 4) note.Percussion();
    const uint32_t index = Add(note);
    HarmonicRecord* record = NoteAt(index).analysis.get();
    const int32_t start = SecondsToFrame(-1, NoteAt(index).start);
    orders.push_back({record, start, {.secondsPerFrame = secondsPerFrame}});
    if (n % 3 == 0) orders.push_back({record, start, {.secondsPerFrame = secondsPerFrame}});
    if (n % 8 == 1) orders.push_back({record, start, {.gainDb = 6, .key = 1000 + n, .secondsPerFrame = secondsPerFrame}});
    if (n % 9 == 2) orders.push_back({record, start, {.temporary = true, .secondsPerFrame = secondsPerFrame}});
    if (n % 11 == 0) orders.push_back({record, start, {.playing = true, .key = 2000 + n, .secondsPerFrame = secondsPerFrame}});
  }
  NotePeakLevel = 1.0e7f;

  // The images listed after a frame's walk whose images are made one by one
  // (no threads) or together: four orders' images listed by an earlier
  // frame; with a bound, room for 40 more.
  const auto imagesAfterWalk = [&orders](int32_t threads, bool bounded) {
    ClearNoteImageCache(-1);
    NoteImageMemoryBound = kNoteImageMemoryBound;
    RenderOneByOne(std::span(orders).first(4));
    ClearNoteImageUseMarks();
    if (bounded) NoteImageMemoryBound = NoteImageBytes() + 40 * NoteImageAt(0).bytes;
    const uint64_t first = NoteImagesMade();
    if (threads == 0) {
      RenderOneByOne(orders);
    } else {
      RenderMissingTogether(orders, threads);
    }
    return ShootImageList(first);
  };
  const auto expectSameImages = [](const std::vector<ImageShot>& made, const std::vector<ImageShot>& expected) {
    EXPECT_EQ(made.size(), expected.size());
    for (size_t i = 0; i < std::min(made.size(), expected.size()); ++i) {
      EXPECT_TRUE(made[i] == expected[i]) << "image " << i << " of " << expected.size();
    }
  };
  const std::vector<ImageShot> oneByOne = imagesAfterWalk(0, false);
  ASSERT_GT(oneByOne.size(), static_cast<size_t>(kNotes));
  for (const int32_t threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    expectSameImages(imagesAfterWalk(threads, false), oneByOne);
  }
  // At the bound the images found in view are all spared while the missing
  // ones are made (one by one, only those found so far): what is listed
  // then does not depend on the threads either.
  const std::vector<ImageShot> boundedOnOne = imagesAfterWalk(1, true);
  EXPECT_LT(boundedOnOne.size(), oneByOne.size());
  SCOPED_TRACE("bounded, 8 threads");
  expectSameImages(imagesAfterWalk(8, true), boundedOnOne);
}

// --- Replacing and removing ------------------------------------------------------

TEST_F(NoteImageTest, ReRenderReplacesTheImageOfItsOwnKindAndKeepsItsItems)
{
  const uint32_t note = Add(SyntheticNote{}.Times(1.0f, 1.3f).Tag(5));
  ASSERT_TRUE(AddFadeIn(NoteAt(note), 0, 0, true));
  ASSERT_EQ(NoteImageCount(), 1);
  EXPECT_EQ(NoteImageAt(0).key, 5);

  ASSERT_TRUE(RenderNoteRowImage(NoteAt(note), 0, true));
  ASSERT_EQ(NoteImageCount(), 1);
  ASSERT_EQ(NoteImageAt(0).animationCount, 1);
  EXPECT_EQ(NoteImageAt(0).animations[0]->kind, kAnimationFadeIn);

  // A temporary image of the same note and key stands beside it.
  NoteImage* temporary = Render(note, {.temporary = true, .key = 5});
  ASSERT_NE(temporary, nullptr);
  EXPECT_EQ(NoteImageCount(), 2);
  EXPECT_EQ(temporary->firstFrame, 0);
  NoteImage* found = FindNoteImage(NoteAt(note), 0);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->flags & kImageTemporary, 0);
  EXPECT_EQ(found->animationCount, 1);
  DropTemporaryNoteImages(true);
  EXPECT_EQ(NoteImageCount(), 1);
}

TEST_F(NoteImageTest, QuietNoteDuringTimelinePlaybackGetsAPlaceholder)
{
  document::panesHooks().IsTimelineActive = [] { return true; };
  const uint32_t quiet = Add(SyntheticNote{}.Levels(Steady(16, 1000.0f)));
  const uint32_t loud = Add(SyntheticNote{}.Levels(Steady(16, 5000.0f)));
  ASSERT_NE(Render(quiet), nullptr);
  NotePeakLevel = 100000.0f;

  NoteImage* placeholder = Render(quiet, {.playing = true});
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->audibility, kPlaceholder);
  EXPECT_TRUE(placeholder->levels.empty());
  EXPECT_EQ(NoteImageCount(), 1) << "the older image of the note went";
  // A loud note, a selection playback and a temporary image get images.
  EXPECT_EQ(Render(loud, {.playing = true})->audibility, kAudibilityUnjudged);
  EXPECT_EQ(Render(quiet, {.playing = true, .selectionOnly = true, .key = 9})->audibility, kAudibilityUnjudged);
  EXPECT_EQ(Render(quiet, {.playing = true, .temporary = true})->audibility, kAudibilityUnjudged);
}

TEST_F(NoteImageTest, ListIsBoundedByMemoryNotByCount)
{
  const uint32_t note = Add(SyntheticNote{}.Pitch(Steady(2, 300.0f)));
  constexpr int32_t kImages = 5000;  // more than the 4096 a fixed list once held
  for (int32_t key = 0; key < kImages; ++key) ASSERT_NE(Render(note, {.key = key}), nullptr) << key;
  ASSERT_EQ(NoteImageCount(), kImages);
  const size_t imageBytes = NoteImageAt(0).bytes;
  EXPECT_EQ(NoteImageBytes(), imageBytes * kImages);

  // At the bound, a new image makes room by the images this frame did not
  // draw, oldest first, and spares those it drew.
  NoteImageMemoryBound = NoteImageBytes();
  for (int32_t i = kImages / 2; i < kImages; ++i) MarkNoteImageUsed(NoteImageAt(i));
  ASSERT_NE(Render(note, {.key = kImages}), nullptr);
  EXPECT_EQ(NoteImageCount(), kImages);
  EXPECT_EQ(NoteImageAt(0).key, 1) << "the oldest undrawn image went";
  EXPECT_LE(NoteImageBytes(), NoteImageMemoryBound);

  // With every image drawn in this frame there is no room: none is made,
  // and nothing drawn goes.
  for (int32_t i = 0; i < NoteImageCount(); ++i) MarkNoteImageUsed(NoteImageAt(i));
  EXPECT_EQ(Render(note, {.key = kImages + 1}), nullptr);
  EXPECT_EQ(NoteImageCount(), kImages);
  EXPECT_NE(MakeNoteImage(NoteAt(note).analysis.get(), 0, {.secondsPerFrame = 0.02f}), nullptr)
      << "an image of its own can still be made";
}

TEST_F(NoteImageTest, ClearingANoteRemovesEveryImageOfItAndNoOther)
{
  const uint32_t note = Add(SyntheticNote{}.Tag(3));
  const uint32_t other = Add(SyntheticNote{}.Tag(3));
  Render(note);
  Render(note, {.key = 0x100000 + 3});
  Render(note, {.temporary = true});
  Render(other);
  ASSERT_EQ(NoteImageCount(), 4);

  ClearNoteImageCache(static_cast<int32_t>(NoteAt(note).analysis->noteId));
  ASSERT_EQ(NoteImageCount(), 1);
  EXPECT_EQ(NoteImageAt(0).record, NoteAt(other).analysis.get());
  ClearNoteImageCache(-1);
  EXPECT_EQ(NoteImageCount(), 0);
}

TEST_F(NoteImageTest, ImagesAreFoundAtTheirPlaceThroughRemovalsAndReplacements)
{
  std::vector<const HarmonicRecord*> records;
  for (int32_t tag = 10; tag < 14; ++tag) {
    const uint32_t note = Add(SyntheticNote{}.Tag(tag));
    records.push_back(NoteAt(note).analysis.get());
    ASSERT_NE(Render(note), nullptr);
  }
  ASSERT_NE(Render(2, {.temporary = true, .key = 12}), nullptr);
  RemoveNoteImageAt(1);
  ASSERT_TRUE(RenderNoteRowImage(NoteAt(0), 0, true));  // replaced: moves to the end

  const std::vector<std::pair<const HarmonicRecord*, bool>> order = {
      {records[2], false}, {records[3], false}, {records[2], true}, {records[0], false}};
  ASSERT_EQ(NoteImageCount(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    const auto [record, temporary] = order[static_cast<size_t>(i)];
    EXPECT_EQ(NoteImageAt(i).record, record) << i;
    EXPECT_EQ(NoteImageIndex(NoteImageAt(i)), i);
    EXPECT_EQ(KeyedNoteImageIndex(record, record->analysisSetId, temporary), i);
  }
  EXPECT_EQ(FindNoteImage(NoteAt(1), 0), nullptr);

  DropTemporaryNoteImages(true);
  EXPECT_EQ(KeyedNoteImageIndex(records[2], 12, true), -1);
  EXPECT_EQ(KeyedNoteImageIndex(records[0], 10, false), 2);
  ClearNoteImageCache(-1);
  EXPECT_EQ(FindNoteImage(NoteAt(3), 0), nullptr);
  ASSERT_NE(Render(3), nullptr);
  EXPECT_EQ(KeyedNoteImageIndex(records[3], 13, false), 0);
}

TEST_F(NoteImageTest, RenderingAgainTouchesOnlyNotesThatHaveImages)
{
  const uint32_t first = Add(SyntheticNote{});
  Add(SyntheticNote{});
  Render(first)->audibility = kAudible;  // a mark the new image lacks
  RenderNoteImages(true);
  ASSERT_EQ(NoteImageCount(), 1);
  EXPECT_EQ(NoteImageAt(0).audibility, kAudibilityUnjudged);

  NoteImageAt(0).audibility = kAudible;
  RenderSelectedNoteImages(true);
  EXPECT_EQ(NoteImageAt(0).audibility, kAudible) << "not selected";
  ASSERT_TRUE(SelectNoteRow(first, 0, false, nullptr, nullptr));
  RefreshSelectedNoteImages();
  ASSERT_EQ(NoteImageCount(), 1);
  EXPECT_EQ(NoteImageAt(0).audibility, kAudibilityUnjudged);
}

TEST_F(NoteImageTest, UnusedImagesWithItemsSurviveTheFrameUnlessTheWholeTrackPlays)
{
  struct Case {
    bool playing;
    bool selectionOnly;
    int32_t left;
  };
  const uint32_t used = Add(SyntheticNote{});
  const uint32_t animated = Add(SyntheticNote{});
  const uint32_t plain = Add(SyntheticNote{});
  for (const Case c : {Case{false, false, 2}, Case{true, true, 2}, Case{true, false, 1}}) {
    ClearNoteImageCache(-1);
    Render(used);
    AddFadeIn(NoteAt(animated), 0, 0, true);
    Render(plain);
    MarkNoteImageUsed(*FindNoteImage(NoteAt(plain), 0));  // drawn in the frame before
    ClearNoteImageUseMarks();
    MarkNoteImageUsed(*FindNoteImage(NoteAt(used), 0));
    DropUnusedNoteImages(c.playing, c.selectionOnly);
    EXPECT_EQ(NoteImageCount(), c.left) << c.playing << c.selectionOnly;
    EXPECT_NE(FindNoteImage(NoteAt(used), 0), nullptr);
  }
}

// --- Peaks ----------------------------------------------------------------------

// Marks every image used, as the preparing pass does.
void MarkAllUsed()
{
  for (int32_t i = 0; i < NoteImageCount(); ++i) MarkNoteImageUsed(NoteImageAt(i));
}

TEST_F(NoteImageTest, NotesAtTheEdgeOfTheViewCountLess)
{
  // Frames 0..15 of the view: the note in the middle counts whole, the one
  // starting at the view's first frame only by its distance from it.
  const uint32_t middle = Add(SyntheticNote{}.Pitch(Steady(2, 300.0f)).Times(0.17f, 0.2f));
  Render(middle);
  MarkAllUsed();
  MeasureVisibleNoteLevels(0, 15);
  EXPECT_FLOAT_EQ(NotePeakLevel, 1000.0f);
  EXPECT_FLOAT_EQ(HarmonicPeakLevel, 1000.0f);

  ClearNoteImageCache(-1);
  Render(Add(SyntheticNote{}.Pitch(Steady(2, 300.0f)).Times(0.0f, 0.03f)));
  MarkAllUsed();
  MeasureVisibleNoteLevels(0, 15);
  EXPECT_FLOAT_EQ(NotePeakLevel, 1000.0f * 2.0f / 5.0f);  // frame 2, a third of 15 being 5
}

// The harmonic peak is that of the loudest row, whether or not the rows are
// filled: in the middle of the view and, weighed, at its edge.
TEST_F(NoteImageTest, TheHarmonicPeakIsTheLoudestRowsWithRowsFilledOrNot)
{
  const auto note = [](float start) {
    return SyntheticNote{}.Pitch(Steady(2, 300.0f)).Harmonics(3, {0.2f, 1.0f, 0.5f}).Times(start, start + 0.03f);
  };
  for (const bool filled : {false, true}) {
    SCOPED_TRACE(filled);
    for (const auto& [start, peak] : {std::pair{0.17f, 1000.0f}, std::pair{0.0f, 1000.0f * 2.0f / 5.0f}}) {
      ClearNoteImageCache(-1);
      NoteImage* image = Render(Add(note(start)));
      ASSERT_NE(image, nullptr);
      ASSERT_EQ(image->rowCount, 3);
      if (filled) AddImageRows(*image);
      MarkAllUsed();
      MeasureVisibleNoteLevels(0, 15);
      EXPECT_FLOAT_EQ(HarmonicPeakLevel, peak) << start;
    }
  }
}

TEST_F(NoteImageTest, ALoudNoteAtTheEdgeOutweighsAQuieterOneInTheMiddle)
{
  // Whatever the order of the images, an edge note counts by its weighted
  // frames, at either edge: louder than the middle one once weighed (frame
  // 2 weighs 2 / 5, frame 12 3 / 5), or not.
  struct Case {
    float edgeLevel;
    bool edgeFirst;
    float start;
    float peak;
  };
  const Case cases[] = {
      {5000.0f, true, 0.0f, 2000.0f},  {5000.0f, false, 0.0f, 2000.0f}, {2000.0f, true, 0.0f, 1000.0f},
      {2000.0f, false, 0.0f, 1000.0f}, {5000.0f, true, 0.3f, 3000.0f},  {1500.0f, false, 0.3f, 1000.0f},
  };
  for (const Case& c : cases) {
    ClearNoteImageCache(-1);
    const auto edge = [&c] {
      Render(Add(SyntheticNote{}.Pitch(Steady(2, 300.0f)).Levels(Steady(2, c.edgeLevel)).Times(c.start, c.start + 0.03f)));
    };
    if (c.edgeFirst) edge();
    Render(Add(SyntheticNote{}.Pitch(Steady(2, 300.0f)).Times(0.17f, 0.2f)));
    if (!c.edgeFirst) edge();
    MarkAllUsed();
    MeasureVisibleNoteLevels(0, 15);
    EXPECT_FLOAT_EQ(NotePeakLevel, c.peak) << c.edgeLevel << " " << c.edgeFirst << " " << c.start;
  }
}

TEST_F(NoteImageTest, PeaksIgnoreUnusedImagesAndPlaceholdersAndLiftPercussion)
{
  Render(Add(SyntheticNote{}.Times(0.2f, 0.5f).Levels(Steady(16, 2000.0f))));
  MarkAllUsed();
  Render(Add(SyntheticNote{}.Times(0.2f, 0.5f).Levels(Steady(16, 9000.0f))));  // not used
  document::panesHooks().IsTimelineActive = [] { return true; };
  NotePeakLevel = 1e9f;
  MarkNoteImageUsed(*Render(Add(SyntheticNote{}.Times(0.2f, 0.5f).Levels(Steady(16, 8000.0f))), {.playing = true}));

  MeasureVisibleNoteLevels(0, 63);
  EXPECT_FLOAT_EQ(NotePeakLevel, 2000.0f);
  EXPECT_FLOAT_EQ(PercussionPeakLevel, 2000.0f);
  EXPECT_NEAR(PercussionHarmonicPeakLevel, 2000.0f * std::pow(10.0, -0.5), 1e-3);

  // A louder percussion note keeps its own peaks.
  MarkNoteImageUsed(
      *Render(Add(SyntheticNote{}.Times(0.2f, 0.5f).Pitch(Steady(16, 200.0f)).Percussion().Levels(Steady(16, 6000.0f)))));
  MeasureVisibleNoteLevels(0, 63);
  EXPECT_FLOAT_EQ(PercussionPeakLevel, 6000.0f);
  EXPECT_FLOAT_EQ(PercussionHarmonicPeakLevel, 6000.0f);
}

}  // namespace
