// The density table over the wave being read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/engine_driver.h"
#include "audio/reading_state.h"
#include "document/shell_hooks.h"
#include "engine/engine_params.h"
#include "engine/harmonic_density.h"
#include "platform/text16.h"

namespace {

class HarmonicDensityTest : public enginetest::EngineTest {
 protected:
  void SetUp() override
  {
    EngineTest::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "sonabelle-density-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    AddAnalysisTrack(44100);
    ASSERT_TRUE(StartAnalysisWorkers(false, true));  // N0 2048: windows of 4096, 8 per entry
  }

  void TearDown() override
  {
    WaveDataPath[0] = 0;
    std::filesystem::remove_all(folder_);
    EngineTest::TearDown();
  }

  void UseWave(const enginetest::EngineInput& input)
  {
    const std::filesystem::path path = folder_ / "density.wav";
    enginetest::WriteWaveFile(path, input);
    Text16FromUtf8(WaveDataPath, kPathCapacity, path.string());
  }

  std::filesystem::path folder_;
};

// Silence gives each window the floor 4 in each of the 2045 bins 2 .. 2046:
// so the table shows exactly which windows were taken.
TEST_F(HarmonicDensityTest, EverySecondWindowIsTakenAndGroupedByEntry)
{
  enginetest::EngineInput silence;
  silence.samples.assign(88200, 0);  // 2 s: windows start at 0, 8192, .. 81920 samples
  UseWave(silence);
  constexpr float kWindow = 4.0f * 2045;
  float total = -1.0f;
  const std::unique_ptr<float[]> table = WVCreateHarmonicDensityTable(3, &total);
  ASSERT_NE(table, nullptr);
  EXPECT_FLOAT_EQ(table[0], 8 * kWindow);
  EXPECT_FLOAT_EQ(table[1], 3 * kWindow);
  EXPECT_EQ(table[2], 0.0f);
  EXPECT_FLOAT_EQ(total, 11 * kWindow);

  const std::unique_ptr<float[]> one = WVCreateHarmonicDensityTable(1, &total);
  EXPECT_FLOAT_EQ(one[0], 8 * kWindow);
  EXPECT_FLOAT_EQ(total, 8 * kWindow) << "stops after count x f windows";
}

TEST_F(HarmonicDensityTest, ATone)
{
  testsignal::Signal signal = testsignal::MakeSignal(44100, 1.0);
  testsignal::Tone tone;
  tone.fundamental = 440.0;
  tone.harmonics = testsignal::Harmonics({10000});
  testsignal::AddTone(signal, tone);
  UseWave(enginetest::InputFromSignal(signal, 16));
  float total = 0.0f;
  const std::unique_ptr<float[]> table = WVCreateHarmonicDensityTable(1, &total);
  ASSERT_NE(table, nullptr);
  EXPECT_GT(table[0], 5 * 4.0f * 2045);  // five windows, each above the floor
  EXPECT_FLOAT_EQ(total, table[0]);
}

// With fewer block samples than a window no entry can be filled: a table of
// zeros instead of a division by zero.
TEST_F(HarmonicDensityTest, NoWindowPerEntryGivesZeros)
{
  enginetest::EngineInput silence;
  silence.samples.assign(44100, 0);
  UseWave(silence);
  FramesPerBlock = 4;  // 4 x 512 samples: no whole window of 4096
  float total = -1.0f;
  const std::unique_ptr<float[]> table = WVCreateHarmonicDensityTable(2, &total);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[0], 0.0f);
  EXPECT_EQ(table[1], 0.0f);
  EXPECT_EQ(total, 0.0f);
}

TEST_F(HarmonicDensityTest, AWaveThatCannotBeOpenedGivesNothingAndSaysSo)
{
  static std::vector<std::u16string> shown;
  shown.clear();
  document::shellHooks().ShowMessageLater = [](const Text16* text) { shown.emplace_back(Text16View(text)); };
  Text16FromUtf8(WaveDataPath, kPathCapacity, (folder_ / "missing.wav").string());
  float total = -1.0f;
  EXPECT_EQ(WVCreateHarmonicDensityTable(2, &total), nullptr);
  EXPECT_EQ(total, 0.0f);
  EXPECT_EQ(shown, std::vector<std::u16string>{
                       u"Input Wave file could not be opened by WVCreateHarmonicDensityTable (1)"});
}

}  // namespace
