// The frame output of whole runs on generated audio: a stand-in main pass
// writes one note track per harmonic of a generated tone straight from the
// tone's values, continuing the tracks its predecessor handed over; the
// frames that reach note building must hold those values at every frame,
// in block order, with one set id per section.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "../support/engine_driver.h"
#include "../support/signal_generator.h"
#include "document/harmonic_record.h"
#include "document/track_store.h"
#include "engine/analysis_passes.h"
#include "engine/analysis_sections.h"
#include "engine/engine_params.h"
#include "engine/frame_output.h"
#include "engine/hand_over.h"
#include "engine/notes_hooks.h"
#include "platform/system_info.h"

namespace {

using enginetest::EngineInput;

constexpr int32_t kHarmonics = 12;
constexpr double kFundamental = 220.0;
constexpr int32_t kOutputFrameLength = 512;
constexpr int32_t kBlock = 64;

testsignal::Tone TestTone() {
  testsignal::Tone tone;
  tone.fundamental = kFundamental;
  tone.duration = 4.0;
  for (int32_t n = 1; n <= kHarmonics; ++n) tone.harmonics.push_back({4000.0 / n, 0.1 * n});
  return tone;
}

// The tone's harmonic n at an absolute frame: its level and its phase at
// the frame's first sample.
float HarmonicLevel(int32_t n) { return static_cast<float>(TestTone().harmonics[static_cast<size_t>(n - 1)].amplitude); }

float HarmonicPhase(int32_t n, int32_t frame) {
  const double seconds = static_cast<double>(frame) * kOutputFrameLength / 44100.0;
  return static_cast<float>(std::fmod(0.1 * n + testsignal::kTwoPi * kFundamental * n * seconds, testsignal::kTwoPi));
}

std::atomic<int32_t> nextSetId{1};

// The stand-in main pass: the predecessor's open tracks are taken over
// (or, at a section's first block, new ones made with a new set id) and
// written from the tone's values up to the last frame the passes visit.
void WriteToneTracks(AnalysisContext& context) {
  const HandedOver<NoteTrack> handed = TakeOpenTracks(context);
  for (uint32_t i = 0; i < handed.count; ++i) {
    NoteTrack& track = context.noteTracks[context.noteTrackCount++];
    track = handed.items[i];
    track.points = TakePointBuffer(context, 0);
    std::copy_n(handed.items[i].points, track.pointCount, track.points);
    FreeHandedOverPoints(handed.items[i]);
  }
  if (context.noteTrackCount == 0) {
    const int32_t setId = nextSetId++;
    for (int32_t n = 1; n <= kHarmonics; ++n) {
      NoteTrack& track = context.noteTracks[context.noteTrackCount++];
      track = NoteTrack{};
      track.points = TakePointBuffer(context, 0);
      track.firstFrame = static_cast<int16_t>(context.job.firstFrame);
      track.setId = setId;
      track.trackId = static_cast<uint32_t>(setId * 100 + n);
      track.mode = kPitchedMode;
      track.harmonicNumber = static_cast<uint8_t>(n);
    }
  }
  const int32_t end = context.job.endFrame + MainPassLookahead;
  for (int32_t t = 0; t < context.noteTrackCount; ++t) {
    NoteTrack& track = context.noteTracks[t];
    track.pointCount = static_cast<uint16_t>(end - track.firstFrame);
    for (int32_t j = 0; j < track.pointCount; ++j) {
      const int32_t frame = context.job.startFrame + track.firstFrame + j - context.job.firstFrame;
      const int32_t n = track.harmonicNumber;
      const float phase = HarmonicPhase(n, frame);
      NoteTrackPoint& point = track.points[j];
      point = NoteTrackPoint{};
      point.layers[0] = {{phase, phase}, {HarmonicLevel(n), HarmonicLevel(n)}, static_cast<float>(kFundamental * n), 0.0f};
      point.layerCount = 1;
      point.flags = kPointMeasured;
      point.fundamental = static_cast<float>(kFundamental);
    }
  }
}

// What note building received: per absolute frame, the set id of each time
// the frame arrived, the frames whose content differs from the tone, and
// the last frames of the builds said to end at a border frame.
struct Deliveries {
  std::mutex mutex;
  std::map<int32_t, std::vector<int32_t>> setIds;
  std::vector<std::string> faults;
  std::vector<int32_t> borderEnds;
};

Deliveries* deliveries = nullptr;

std::string CheckFrame(const HarmonicFrame& frame, int32_t absolute) {
  if (frame.usedSlots != 1) return "slots " + std::to_string(frame.usedSlots);
  const HarmonicSlot& slot = frame.slots[0];
  if (slot.frequency != kFundamental || slot.flags != 0 || slot.storedHarmonics != kOutputHarmonics) return "slot";
  for (int32_t h = 0; h < kOutputHarmonics; ++h) {
    const HarmonicEntry& harmonic = slot.harmonics[h];
    if (harmonic.valueCount != 1 || harmonic.harmonicNumber != h + 1) return "harmonic " + std::to_string(h + 1);
    HarmonicMeasurement expected{};
    if (h < kHarmonics) {
      const float phase = HarmonicPhase(h + 1, absolute);
      PackPhasePair(expected.phasePair, phase, phase);
      expected.frequency = static_cast<float>(kFundamental * (h + 1));
      expected.level = HarmonicLevel(h + 1);
    }
    const HarmonicMeasurement& value = harmonic.values[0];
    if (value.frequency != expected.frequency || value.level != expected.level ||
        value.phasePair != expected.phasePair) {
      return "values of harmonic " + std::to_string(h + 1);
    }
  }
  return {};
}

bool RecordBuild(bool, bool endsAtBorder) {
  const TrackRecord* track = TrackAt(BoundTrack);
  std::lock_guard lock(deliveries->mutex);
  if (endsAtBorder) deliveries->borderEnds.push_back(track->frameTableOffset - 1);
  for (int32_t i = 0; i < track->frameTableOffset - track->frameTableBase; ++i) {
    const int32_t absolute = track->frameTableBase + i;
    const HarmonicFrame& frame = HarmonicFrames[i];
    deliveries->setIds[absolute].push_back(frame.usedSlots > 0 ? frame.slots[0].setId : -1);
    const std::string fault = CheckFrame(frame, absolute);
    if (!fault.empty()) deliveries->faults.push_back("frame " + std::to_string(absolute) + ": " + fault);
  }
  return true;
}

class FrameOutputRunTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    deliveries = &deliveries_;
    // The tracks are written by hand and reach the output as written: no
    // peaks are needed and nothing measures them again.
    analysisPasses().SpectralFrontEnd = [](AnalysisContext&) { return false; };
    analysisPasses().MainAnalysisPass = WriteToneTracks;
    analysisPasses().BuildNoteTracks = [](AnalysisContext&) {};
    analysisPasses().SecondAnalysisPass = [](AnalysisContext&, int32_t) {};
    engine::notesHooks().WVBuildNotesFromPartials = RecordBuild;
    testsignal::Signal signal = testsignal::MakeSignal(44100, 4.0);
    testsignal::AddTone(signal, TestTone());
    input_ = enginetest::InputFromSignal(signal, 16);
    AddAnalysisTrack(input_);
    TrackAt(-1)->frameCount = 0;  // a reused track record keeps its last count
    ASSERT_TRUE(AllocateHarmonicFrames());
  }

  void TearDown() override {
    EngineTest::TearDown();
    deliveries = nullptr;
  }

  // Every frame of the file arrived once, a border frame twice (once from
  // each section, the earlier one's output ending there and saying so);
  // every frame held the tone; the set id is one per section and changes
  // exactly at the borders.
  void ExpectTheToneInEveryFrame(const std::vector<int32_t>& borders) {
    std::vector<int32_t> borderEnds = deliveries_.borderEnds;
    std::sort(borderEnds.begin(), borderEnds.end());
    EXPECT_EQ(borderEnds, borders);
    EXPECT_TRUE(deliveries_.faults.empty()) << deliveries_.faults.size() << " faults, first: "
                                            << (deliveries_.faults.empty() ? "" : deliveries_.faults[0]);
    const int32_t frames = enginetest::BlockCount(input_) * kBlock;
    ASSERT_EQ(deliveries_.setIds.size(), static_cast<size_t>(frames));
    std::vector<int32_t> sectionIds;
    std::vector<std::vector<int32_t>> borderIds;
    for (const auto& [frame, ids] : deliveries_.setIds) {
      if (std::find(borders.begin(), borders.end(), frame) != borders.end()) {
        ASSERT_EQ(ids.size(), 2u) << "border frame " << frame;
        borderIds.push_back(ids);
        continue;
      }
      ASSERT_EQ(ids.size(), 1u) << "frame " << frame;
      if (sectionIds.empty() || sectionIds.back() != ids[0]) sectionIds.push_back(ids[0]);
    }
    ASSERT_EQ(sectionIds.size(), borders.size() + 1);
    EXPECT_EQ(std::set<int32_t>(sectionIds.begin(), sectionIds.end()).size(), sectionIds.size());
    for (size_t k = 0; k < borderIds.size(); ++k) {
      EXPECT_EQ(std::set<int32_t>(borderIds[k].begin(), borderIds[k].end()),
                (std::set<int32_t>{sectionIds[k], sectionIds[k + 1]}))
          << "border " << k;
    }
    EXPECT_EQ(HandOverNodeCount(), 0);
  }

  static std::vector<int32_t> Borders() {
    std::vector<int32_t> borders;
    for (int32_t i = 0; i + 1 < AnalysisSectionCount; ++i) borders.push_back(AnalysisSections[i].endBlock * kBlock - kBlock / 2);
    return borders;
  }

  Deliveries deliveries_;
  EngineInput input_;
};

TEST_F(FrameOutputRunTest, OneSectionCarriesItsSetAcrossEveryBlock) {
  RipperSingleSection = 1;  // one section, two blocks in flight at once
  enginetest::WithWatchdog(120, [&] { ASSERT_TRUE(enginetest::RunSectioned(input_)); });
  ASSERT_EQ(AnalysisSectionCount, 1);
  ExpectTheToneInEveryFrame({});
}

TEST_F(FrameOutputRunTest, ThreeSectionsStartANewSetEachAndMeetAtTheirBorders) {
  LogicalProcessorCount = 3;
  enginetest::WithWatchdog(120, [&] { ASSERT_TRUE(enginetest::RunSectioned(input_)); });
  ASSERT_EQ(AnalysisSectionCount, 3);
  ExpectTheToneInEveryFrame(Borders());
}

TEST_F(FrameOutputRunTest, ASequentialReadCarriesItsSetAndFreesTheTableAtTheEnd) {
  static int32_t frees = 0;
  frees = 0;
  engine::notesHooks().FreePartialFrames = [] { ++frees; };
  enginetest::WithWatchdog(120, [&] { ASSERT_TRUE(enginetest::RunSequential(input_)); });
  ExpectTheToneInEveryFrame({});
  EXPECT_EQ(frees, 1);
  EXPECT_EQ(TrackAt(BoundTrack)->frameCount, enginetest::BlockCount(input_) * kBlock);
}

TEST_F(FrameOutputRunTest, ABlockThatLostItsHandOverEndsItsSectionsOutput) {
  RipperSingleSection = 1;
  analysisPasses().MainAnalysisPass = [](AnalysisContext& context) {
    WriteToneTracks(context);
    if (context.job.blockIndex == 2) context.handOverLost = true;
  };
  enginetest::WithWatchdog(120, [&] { ASSERT_TRUE(enginetest::RunSectioned(input_)); });
  EXPECT_TRUE(deliveries_.faults.empty());
  ASSERT_FALSE(deliveries_.setIds.empty());
  EXPECT_EQ(deliveries_.setIds.begin()->first, 0);
  EXPECT_EQ(deliveries_.setIds.rbegin()->first, 2 * kBlock - kBlock / 2 - 1) << "blocks 0 and 1 only";
  EXPECT_EQ(HandOverNodeCount(), 0);
}

}  // namespace
