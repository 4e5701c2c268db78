#include <algorithm>

#include "document/bar_grid.h"
#include "document/document_state.h"
#include "dormant/bar_estimate.h"
#include "dormant/bar_tracker.h"
#include "dormant/onset_list.h"
#include "ripped_piece.h"

namespace {

using namespace dormant;

class TempoFinderRippedTest : public RippedPieceTest {
 protected:
  void TearDown() override
  {
    TempoFinderState::Release();
    ReleaseOnsetList();
    RippedPieceTest::TearDown();
  }
};

TEST_F(TempoFinderRippedTest, RippedPieceMeasuresTwoSecondBars)
{
  const std::vector<PieceNote> ripped = RipPiece();
  ASSERT_GT(ripped.size(), 20u);
  double firstOnset = ripped.front().start;
  for (const PieceNote& note : ripped) firstOnset = std::min(firstOnset, note.start);
  TrackOfNotes(ripped, static_cast<float>(firstOnset), 0);
  documentState().fileValues.tempo = 120;
  TempoFinderState::Release();
  FillOnsetList();

  OnsetBarMeasurer measurer;
  BarTracker tracker(measurer);
  // The search starts from the piece's own tempo: at the tracker's default
  // the piece's beat lies on the edge of the beat window.
  tracker.SetTempo(MetronomeTempoValue());
  uint32_t bar = 0;
  tracker.Start(bar, true);
  std::vector<BeatInterval> bars{tracker.CurrentBar()};
  for (uint32_t b = 1; b < 3; ++b) {
    tracker.Continue(tracker.CurrentBar(), b);
    SetBarTime(b, static_cast<float>(tracker.CurrentBar().end));
    bars.push_back(tracker.CurrentBar());
  }
  // The bars whose look-ahead the piece still mostly holds.
  const double pieceEnd = Melody().back().end;
  for (const BeatInterval& measured : bars) {
    if (measured.start + 2 * 2.0 > pieceEnd) break;
    EXPECT_NEAR(measured.length, 2.0, 0.06) << "bar from " << measured.start;
  }
}

}  // namespace
