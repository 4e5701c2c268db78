#include <cmath>

#include "document/bar_grid.h"
#include "document/document_state.h"
#include "dormant/bar_estimate.h"
#include "dormant/bar_tracker.h"
#include "dormant/onset_list.h"
#include "tempo_fixture.h"

namespace {

using namespace dormant;

class TempoFinderEndToEndTest : public TempoTest {
 protected:

  // Clicks (notes of 0.05 s) every `step` seconds for `count` clicks from
  // `from`; answers the time after the last.
  static double Clicks(double from, double step, int32_t count)
  {
    for (int32_t i = 0; i < count; ++i) {
      const float t = static_cast<float>(from + step * i);
      AddPitched(t, t + 0.05f, 60.0f);
    }
    return from + step * count;
  }

  // Measures `bars` bars from the grid origin, storing each; the search
  // starts from the tracker's own tempo unless one is given.
  static std::vector<double> Track(int32_t bars, double tempo = 0.0)
  {
    FillOnsetList();
    OnsetBarMeasurer measurer;
    BarTracker tracker(measurer);
    if (tempo > 0.0) tracker.SetTempo(tempo);
    uint32_t bar = 0;
    tracker.Start(bar, true);
    std::vector<double> lengths{tracker.CurrentBar().length};
    for (int32_t b = 1; b < bars; ++b) {
      tracker.Continue(tracker.CurrentBar(), static_cast<uint32_t>(b));
      SetBarTime(static_cast<uint32_t>(b), static_cast<float>(tracker.CurrentBar().end));
      lengths.push_back(tracker.CurrentBar().length);
    }
    return lengths;
  }
};

TEST_F(TempoFinderEndToEndTest, EighthClicksAcrossATempoChange)
{
  SetBars(0, 0.0f, {});
  const double change = Clicks(0.0, 0.25, 64);
  Clicks(change, 60.0 / 110.0 / 2.0, 64 + 24);
  const std::vector<double> lengths = Track(15);
  for (int32_t b = 1; b < 8; ++b) EXPECT_NEAR(lengths[b], 2.0, 0.02) << "bar " << b;
  const double slower = 4 * 60.0 / 110.0;
  for (size_t b = 10; b < lengths.size(); ++b) EXPECT_NEAR(lengths[b], slower, slower * 0.02) << "bar " << b;
}

TEST_F(TempoFinderEndToEndTest, JumpOutsideTheBarWindowIsNotFollowed)
{
  SetBars(0, 0.0f, {});
  const double change = Clicks(0.0, 0.25, 64);
  Clicks(change, 60.0 / 90.0 / 2.0, 80);
  for (const double length : Track(12)) {
    EXPECT_GE(length, 1.7);
    EXPECT_LE(length, 2.3);
  }
}

TEST_F(TempoFinderEndToEndTest, ThreeFourAtOneHundred)
{
  SetTimeSignature(3, 4);
  documentState().fileValues.tempo = 100;
  SetBars(0, 0.0f, {});
  Clicks(0.0, 0.3, 80);
  const std::vector<double> lengths = Track(8);
  for (size_t b = 1; b < lengths.size(); ++b) EXPECT_NEAR(lengths[b], 1.8, 0.018) << "bar " << b;
}

// The default tempo of 90 BPM puts a 120 BPM beat on the edge of its beat
// window, where rounding alone decides whether the beat is tried; seeded at
// the piece's tempo the first bar is measured too.
TEST_F(TempoFinderEndToEndTest, SeededAtThePiecesTempoTheFirstBarIsMeasured)
{
  SetBars(0, 0.24f, {});
  Clicks(0.24, 0.25, 32);
  const std::vector<double> lengths = Track(3, 120.0);
  for (size_t b = 0; b < lengths.size(); ++b) EXPECT_NEAR(lengths[b], 2.0, 0.02) << "bar " << b;
}

TEST_F(TempoFinderEndToEndTest, QuarterClicksAloneMeasureTwoBarsAsOne)
{
  SetBars(0, 0.0f, {});
  Clicks(0.0, 0.5, 64);
  const std::vector<double> lengths = Track(4);
  for (size_t b = 1; b < lengths.size(); ++b) EXPECT_NEAR(lengths[b], 4.0, 0.04) << "bar " << b;
}

}  // namespace
