#include "engine/peak_structure.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <queue>
#include <vector>

#include "document/level_helpers.h"
#include "engine/analysis_context.h"
#include "engine/engine_params.h"
#include "engine/hand_over.h"
#include "engine/spectral_frames.h"

namespace {

constexpr int32_t kCoarseTable = 0;  // resolution 1
constexpr int32_t kFineTable = 1;    // resolution 2
constexpr double kHalfRoot2 = 0.7071067812;
// Low regions are candidates up to this centroid, Hz.
constexpr double kCandidateCeiling = 250.0;

int32_t Whole(double x) { return static_cast<int32_t>(std::trunc(x)); }

double FineBinWidth() { return static_cast<double>(SampleRate) / (4.0 * FftBaseSize); }
double CoarseBinWidth() { return static_cast<double>(SampleRate) / (2.0 * FftBaseSize); }
double FineBinFrequency(int32_t bin) { return (bin + 1) * FineBinWidth(); }

SpectralBin* FineRow(AnalysisContext& context, int32_t channel, int32_t frame) {
  return context.spectra[static_cast<size_t>(channel)].TableRow(kFineTable, SpectralRowOfFrame(context, frame));
}

// One channel's scratch rows from the predecessor.
struct PredecessorRows {
  std::vector<SpectralBin> coarse;
  std::vector<SpectralBin> fine;
};

// Step 1: the predecessor's rows arrive in the scratch rows, then this
// block's leave for the successor. The fine row is the last own frame, which
// the successor's table also holds; the coarse row is the frame before the
// successor's first table frame, the one its first rise is judged against.
std::vector<PredecessorRows> ExchangeLastFrames(AnalysisContext& context) {
  std::vector<PredecessorRows> scratch(kMaxChannelBuffers);
  SpectralRowPointers taken{};
  SpectralRowPointers posted{};
  const int32_t lastOwnRow = SpectralRowOfFrame(context, context.job.endFrame - 1);
  for (int32_t channel = 0; channel < ChannelBufferCount; ++channel) {
    if (!IsAnalysedChannel(channel)) continue;
    PredecessorRows& rows = scratch[static_cast<size_t>(channel)];
    rows.coarse.assign(static_cast<size_t>(SpectralRowBins()), SpectralBin{});
    rows.fine.assign(static_cast<size_t>(SpectralRowBins()), SpectralBin{});
    taken[static_cast<size_t>(channel)] = {rows.coarse.data(), rows.fine.data()};
    const ChannelSpectra& spectra = context.spectra[static_cast<size_t>(channel)];
    posted[static_cast<size_t>(channel)] = {spectra.TableRow(kCoarseTable, lastOwnRow - ShortMargin),
                                            spectra.TableRow(kFineTable, lastOwnRow)};
  }
  TakeSpectralTables(context, taken);
  PostSpectralTables(context, posted);
  return scratch;
}

// Whether a predecessor posted the row: a frame that is not silent has
// magnitudes in every bin, the row's first ones among them.
bool HoldsMagnitudes(const std::vector<SpectralBin>& row) {
  return std::any_of(row.begin(), row.end(), [](const SpectralBin& entry) { return entry.magnitude != 0.0f; });
}

// Whether a bin can still hold a magnitude when its turn as a region's peak
// comes: a bin beside a louder one never does, since the louder one comes
// first and either heads a region whose walk takes the bin, or was taken by
// a walk that goes on into the bin (or came through it).
bool CanHeadRegion(const SpectralBin* row, int32_t bin) {
  const float m = row[bin].magnitude;
  if (m == 0.0f) return false;
  return !(bin > 0 && row[bin - 1].magnitude > m) && !(bin + 1 < PeakBinCount && row[bin + 1].magnitude > m);
}

// Step 2.2 - 2.5 on one row of the finer table: regions around the local
// maxima, loudest first, and the candidate marks of the low ones.
void BuildRegions(SpectralBin* row, std::vector<uint16_t>& order) {
  order.clear();
  for (int32_t bin = 0; bin < PeakBinCount; ++bin) {
    row[bin].regionLevel = 0.0f;
    row[bin].regionFirstBin = 0;
    row[bin].regionLastBin = 0;
    if (CanHeadRegion(row, bin)) order.push_back(static_cast<uint16_t>(bin));
  }
  // Loudest first, equal magnitudes in bin order: the order a stable sort
  // of the ascending bins gives, without its scratch buffer per row.
  std::sort(order.begin(), order.end(), [row](uint16_t a, uint16_t b) {
    return row[a].magnitude > row[b].magnitude || (row[a].magnitude == row[b].magnitude && a < b);
  });
  const double edgeFactor = DbToFactor(-10);
  for (const uint16_t peak : order) {
    const double v = row[peak].magnitude;
    if (v == 0.0) continue;
    const double edge = edgeFactor * v;
    double sum = v;
    double weighted = v * FineBinFrequency(peak);
    int32_t first = peak;
    int32_t last = peak;
    // A walked bin joins the region at once: each walk reads only the bins
    // ahead of it, on its own side of the peak.
    const auto walk = [&](int32_t step) {
      double previous = v;
      for (int32_t bin = peak + step; bin >= 0 && bin < PeakBinCount; bin += step) {
        const double m = row[bin].magnitude;
        if (m == 0.0 || m > previous) break;
        sum += m;
        weighted += m * FineBinFrequency(bin);
        if (m > edge) {
          first = std::min(first, bin);
          last = std::max(last, bin);
        }
        row[bin].magnitude = 0.0f;
        row[bin].regionFirstBin = 0;
        row[bin].regionLastBin = 0;
        previous = m;
      }
    };
    walk(+1);
    walk(-1);
    SpectralBin& head = row[peak];
    head.magnitude = static_cast<float>(sum);
    head.regionFirstBin = static_cast<uint16_t>(first);
    head.regionLastBin = static_cast<uint16_t>(last);
    head.centroid = static_cast<float>(weighted / sum);
    for (int32_t bin = first; bin <= last; ++bin) row[bin].regionLevel = static_cast<float>(sum);
  }
  for (int32_t bin = 0; bin < PeakBinCount; ++bin)
    row[bin].mark = row[bin].centroid <= kCandidateCeiling ? kMarkCandidate : kMarkNone;
}

// An entry of the candidate loop, ordered loudest first, then in the scan
// order of frames and bins.
struct Candidate {
  float magnitude;
  int32_t frame;
  int32_t bin;
};
struct QuieterCandidate {
  bool operator()(const Candidate& a, const Candidate& b) const {
    if (a.magnitude != b.magnitude) return a.magnitude < b.magnitude;
    if (a.frame != b.frame) return a.frame > b.frame;
    return a.bin > b.bin;
  }
};

// An entry of the finer table that a chain marked.
struct ChainEntry {
  int32_t frame;
  int32_t bin;
};

// FollowPeakInTime, adding each entry it marks to the list when one is
// given.
void FollowChain(AnalysisContext& context, int32_t channel, int32_t frame, int32_t bin, int32_t direction,
                 double threshold, std::vector<ChainEntry>* marked) {
  const int32_t firstFrame = StructureFirstFrame(context);
  const int32_t lastFrame = StructureLastFrame(context);
  for (int32_t next = frame + direction; next >= firstFrame && next <= lastFrame; next += direction) {
    const SpectralBin& current = FineRow(context, channel, frame)[bin];
    const int32_t first = current.regionFirstBin;
    const int32_t last = current.regionLastBin;
    if (last < first) return;
    SpectralBin* row = FineRow(context, channel, next);
    int32_t chosen = -1;
    double nearest = 0.0;
    for (int32_t k = first; k <= std::min(last, PeakBinCount - 1); ++k) {
      const SpectralBin& entry = row[k];
      if (entry.magnitude < threshold || entry.regionLastBin < first || entry.regionFirstBin > last) continue;
      const double distance = std::fabs(entry.centroid - current.centroid);
      if (chosen < 0 || distance < nearest) {
        chosen = k;
        nearest = distance;
      }
    }
    if (chosen < 0) return;
    row[chosen].mark = row[chosen].mark != kMarkNone ? kMarkFollowedMarked : kMarkFollowedUnmarked;
    if (marked != nullptr) marked->push_back({next, chosen});
    frame = next;
    bin = chosen;
  }
}

bool IsFollowed(uint8_t mark) { return mark == kMarkFollowedMarked || mark == kMarkFollowedUnmarked; }

// Step 4 after a candidate's chain was followed: a chain that stays loud
// for fewer than five of its periods (0.05 s to 1 s) is a transient, a
// lasting one a steady partial. The pending entries are every entry that
// carries a working mark (the chains followed since the last settling);
// they are settled and the list emptied.
void SettleFollowedChain(AnalysisContext& context, int32_t channel, double centroid, double loud,
                         std::vector<ChainEntry>& pending) {
  std::sort(pending.begin(), pending.end(),
            [](const ChainEntry& a, const ChainEntry& b) { return a.frame != b.frame ? a.frame < b.frame : a.bin < b.bin; });
  int32_t run = 0;
  int32_t longest = 0;
  int32_t runFrame = INT32_MIN;
  for (const ChainEntry& held : pending) {
    const SpectralBin& entry = FineRow(context, channel, held.frame)[held.bin];
    if (!IsFollowed(entry.mark) || entry.magnitude <= loud || held.frame == runFrame) continue;
    run = held.frame == runFrame + 1 ? run + 1 : 1;
    runFrame = held.frame;
    longest = std::max(longest, run);
  }
  const double seconds = std::max(std::min(1.0, 5.0 / centroid), 0.05);
  const int32_t needed = std::max(1, Whole(seconds / SecondsPerFrame + 0.5));
  const uint8_t settled = longest < needed ? kMarkTransient : kMarkNone;
  for (const ChainEntry& held : pending) {
    SpectralBin& entry = FineRow(context, channel, held.frame)[held.bin];
    if (entry.mark == kMarkFollowedMarked) entry.mark = settled;
    else if (entry.mark == kMarkFollowedUnmarked) entry.mark = kMarkNone;
  }
  pending.clear();
}

// Steps 3 and 4 on one channel.
void MarkLowRegions(AnalysisContext& context, int32_t channel) {
  const double scale = PeakScale();
  const int32_t firstFrame = StructureFirstFrame(context);
  const int32_t lastFrame = StructureLastFrame(context);
  const int32_t before = context.job.firstFrame - 1;
  std::vector<ChainEntry> pending;
  if (before >= firstFrame) {
    const SpectralBin* row = FineRow(context, channel, before);
    for (int32_t bin = 0; bin < PeakBinCount; ++bin) {
      const SpectralBin& entry = row[bin];
      if (entry.centroid == 0.0f || entry.mark != kMarkNone) continue;
      const double follow = PeakThresholds(entry.centroid, scale).follow;
      if (entry.magnitude > follow) FollowChain(context, channel, before, bin, +1, follow, &pending);
    }
  }
  std::priority_queue<Candidate, std::vector<Candidate>, QuieterCandidate> candidates;
  const double floor = 48.0 * scale;
  for (int32_t frame = firstFrame; frame <= lastFrame; ++frame) {
    const SpectralBin* row = FineRow(context, channel, frame);
    for (int32_t bin = 0; bin < PeakBinCount; ++bin)
      if (row[bin].mark == kMarkCandidate && row[bin].magnitude > floor) candidates.push({row[bin].magnitude, frame, bin});
  }
  while (!candidates.empty()) {
    const Candidate top = candidates.top();
    candidates.pop();
    SpectralBin& entry = FineRow(context, channel, top.frame)[top.bin];
    if (entry.mark != kMarkCandidate) continue;  // taken into an earlier chain
    const PeakThresholdPair thresholds = PeakThresholds(entry.centroid, scale);
    entry.mark = kMarkFollowedMarked;
    pending.push_back({top.frame, top.bin});
    FollowChain(context, channel, top.frame, top.bin, -1, thresholds.follow, &pending);
    FollowChain(context, channel, top.frame, top.bin, +1, thresholds.follow, &pending);
    SettleFollowedChain(context, channel, entry.centroid, thresholds.loud, pending);
  }
  // Chains followed from the predecessor's frame that no candidate's chain
  // settled continue a region that was never a candidate: not transients.
  for (const ChainEntry& held : pending) {
    SpectralBin& entry = FineRow(context, channel, held.frame)[held.bin];
    if (IsFollowed(entry.mark)) entry.mark = kMarkNone;
  }
}

int32_t BinsOf(double hertz, double binWidth) { return Whole(hertz / binWidth + 0.5001); }

// Step 5: marked values, wide low regions and wide merged regions marked,
// unmarked entries emptied.
void FinishFineTable(AnalysisContext& context, int32_t channel) {
  const int32_t bins55 = BinsOf(55.0, FineBinWidth());
  const int32_t bins90 = BinsOf(90.0, FineBinWidth());
  for (int32_t frame = StructureFirstFrame(context); frame <= StructureLastFrame(context); ++frame) {
    SpectralBin* row = FineRow(context, channel, frame);
    for (int32_t bin = 0; bin < PeakBinCount; ++bin) {
      SpectralBin& entry = row[bin];
      if (entry.magnitude == 0.0f) continue;
      const bool marked = entry.mark != kMarkNone;
      entry.markedRegionLevel = marked ? entry.regionLevel : 0.0f;
      entry.markedMagnitude = marked ? entry.magnitude : 0.0f;
    }
    for (int32_t bin = 0; bin < PeakBinCount; ++bin) {
      SpectralBin& entry = row[bin];
      if (entry.mark == kMarkNone && entry.magnitude != 0.0f && entry.centroid < 100.0f &&
          entry.regionLastBin - entry.regionFirstBin + 1 >= bins55)
        entry.mark = kMarkTransient;
    }
    int32_t bin = 0;
    while (bin < PeakBinCount) {
      if (row[bin].centroid <= 0.0f) {
        ++bin;
        continue;
      }
      const int32_t first = row[bin].regionFirstBin;
      int32_t last = row[bin].regionLastBin;
      int32_t next = bin + 1;
      for (; next < PeakBinCount; ++next) {
        if (row[next].centroid <= 0.0f) continue;
        if (row[next].regionFirstBin > last + 1) break;
        last = std::max<int32_t>(last, row[next].regionLastBin);
      }
      if (last - first + 1 >= bins90)
        for (int32_t k = first; k <= std::min(last, PeakBinCount - 1); ++k) row[k].mark = kMarkTransient;
      bin = next + 1;
    }
    for (int32_t k = 0; k < PeakBinCount; ++k) {
      SpectralBin& entry = row[k];
      if (entry.magnitude != 0.0f && entry.mark == kMarkNone) {
        entry.regionLevel = 0.0f;
        entry.magnitude = 0.0f;
      }
    }
  }
}

// Step 6: the mix channel of a stereo read carries the mean of both sides.
void MergeFineTables(AnalysisContext& context) {
  for (int32_t frame = StructureFirstFrame(context); frame <= StructureLastFrame(context); ++frame) {
    SpectralBin* mix = FineRow(context, 0, frame);
    const SpectralBin* left = FineRow(context, 1, frame);
    const SpectralBin* right = FineRow(context, 2, frame);
    for (int32_t bin = 0; bin < PeakBinCount; ++bin) {
      mix[bin].regionLevel = 0.5f * (left[bin].regionLevel + right[bin].regionLevel);
      mix[bin].centroid = 0.5f * (left[bin].centroid + right[bin].centroid);
    }
  }
}

// The grid of the broadband rise detector on the coarser table.
struct RiseGrid {
  int32_t window = 0;        // G: bins of a window (1000 Hz)
  int32_t windowStep = 0;    // G / 8
  int32_t windowLimit = 0;   // windows start below this bin
  int32_t half = 0;          // h: half a sub-window (125 Hz)
  int32_t subStep = 0;       // Q / 8
  int32_t lobe = 0;          // bins of a steady tone's main lobe
  double threshold = 0.0;    // I
  double rise = 0.0;         // a bin's rise: 10 dB
};

// A Hann window's main lobe holds half its power across 1.44 bins of the
// window's own length; the coarse table's transform is longer than its
// window (twice), so there the lobe spans that many times more bins.
int32_t MainLobeBins() {
  constexpr double kHalfPowerWidth = 1.44;
  int32_t n = 0;
  int32_t windowLength = 0;
  int32_t fftSize = 0;
  int32_t hop = 0;
  double binWidth = 0.0;
  ResolutionParameters(1, n, windowLength, fftSize, hop, binWidth);
  return static_cast<int32_t>(std::ceil(kHalfPowerWidth * fftSize / std::max(1, windowLength)));
}

RiseGrid MakeRiseGrid() {
  const double bw = CoarseBinWidth();
  RiseGrid grid;
  const int32_t q = Whole(250.0 / bw + 0.5);
  grid.half = q / 2;
  grid.subStep = std::max(1, q / 8);
  grid.window = Whole(1000.0 / bw + 0.5);
  grid.windowStep = std::max(1, grid.window / 8);
  grid.windowLimit = std::min(PeakBinCount, Whole(930.0 / bw + 1.5 + grid.window)) - grid.window;
  grid.lobe = MainLobeBins();
  grid.threshold = FftBaseSize * 2.0 * kHalfRoot2 * 8.0;
  grid.rise = DbToFactor(10);
  return grid;
}

// Raises marked magnitudes of bins first .. end - 1 of a row to their
// magnitudes above the threshold.
void MarkLoudBins(SpectralBin* row, int32_t first, int32_t end, double threshold) {
  for (int32_t bin = first; bin < end; ++bin)
    if (row[bin].magnitude > threshold) row[bin].markedMagnitude = std::max(row[bin].markedMagnitude, row[bin].magnitude);
}

// Step 7.3 (a): fills the first gap of the window between bins whose
// region level reaches the threshold, up to the farthest bin less than
// 250 Hz on.
void FillRiseGap(SpectralBin* row, int32_t start, int32_t end, double threshold) {
  const double bw = CoarseBinWidth();
  for (int32_t n = start; n + 1 < end; ++n) {
    if (!(row[n].regionLevel >= threshold && row[n + 1].regionLevel < threshold)) continue;
    for (int32_t p = n + 2; p < end; ++p) {
      if (row[p].regionLevel < threshold || (p - n - 1) * bw >= 250.0) continue;
      for (int32_t k = n + 1; k < p; ++k) row[k].regionLevel = row[k].magnitude;
    }
    return;
  }
}

// Whether a bin rose by 10 dB, to above the threshold, since the frame before.
bool BinRose(const SpectralBin& now, const SpectralBin& before, const RiseGrid& grid) {
  return now.magnitude >= std::max(grid.rise * before.magnitude, grid.threshold);
}

// Whether the sub-window about centre, of which `risen` bins rose, rises:
// half its bins rose, or a tone's main lobe of them rose and holds half its
// magnitude. The second judges the rise where the new energy is: a tone
// entering beside a held one fills only a few bins, and the held tone's
// steady bins must not hide it.
bool SubWindowRises(const SpectralBin* row, const SpectralBin* previous, int32_t centre, int32_t risen,
                    const RiseGrid& grid) {
  // Most sub-windows are settled by the count alone.
  if (risen >= grid.half) return true;
  if (risen < grid.lobe) return false;
  double gained = 0.0;
  double total = 0.0;
  for (int32_t bin = centre - grid.half; bin < centre + grid.half; ++bin) {
    total += row[bin].magnitude;
    if (BinRose(row[bin], previous[bin], grid)) gained += row[bin].magnitude;
  }
  return gained >= 0.5 * total;
}

// The sub-window verdicts of one frame against the frame before it. The
// windows overlap, so each sub-window is judged once, and each bin's rise
// is counted once into running counts that give any sub-window's count:
// both read only magnitudes, which the marking leaves as they are.
class FrameRises {
 public:
  explicit FrameRises(const RiseGrid& grid)
      : grid_(grid),
        risenBefore_(static_cast<size_t>(std::max(0, grid.windowLimit + grid.window)) + 1),
        verdicts_(static_cast<size_t>(SpectralRowBins())) {}

  // Starts the verdicts of a frame (row) against the one before it.
  void Begin(const SpectralBin* row, const SpectralBin* previous) {
    row_ = row;
    previous_ = previous;
    std::fill(verdicts_.begin(), verdicts_.end(), kUnjudged);
    for (size_t bin = 0; bin + 1 < risenBefore_.size(); ++bin)
      risenBefore_[bin + 1] = risenBefore_[bin] + (BinRose(row[bin], previous[bin], grid_) ? 1 : 0);
  }

  bool At(int32_t centre) {
    int8_t& verdict = verdicts_[static_cast<size_t>(centre)];
    if (verdict == kUnjudged) verdict = SubWindowRises(row_, previous_, centre, RisenAbout(centre), grid_) ? 1 : 0;
    return verdict == 1;
  }

 private:
  static constexpr int8_t kUnjudged = -1;

  int32_t RisenAbout(int32_t centre) const {
    return risenBefore_[static_cast<size_t>(centre + grid_.half)] - risenBefore_[static_cast<size_t>(centre - grid_.half)];
  }

  const RiseGrid& grid_;
  const SpectralBin* row_ = nullptr;
  const SpectralBin* previous_ = nullptr;
  // risenBefore_[b]: the bins below b that rose; every sub-window lies
  // below the last window's end.
  std::vector<int32_t> risenBefore_;
  std::vector<int8_t> verdicts_;
};

// One window of step 7 at frame j (row) against the frame before it.
void DetectRiseInWindow(AnalysisContext& context, int32_t channel, int32_t frame, int32_t start, FrameRises& rises,
                        const RiseGrid& grid, std::vector<int32_t>& rising) {
  const ChannelSpectra& spectra = context.spectra[static_cast<size_t>(channel)];
  SpectralBin* row = spectra.TableRow(kCoarseTable, SpectralRowOfFrame(context, frame));
  const int32_t end = start + grid.window;
  for (int32_t bin = start; bin < end; ++bin) row[bin].regionLevel = 0.0f;
  rising.clear();
  int32_t subWindows = 0;
  for (int32_t centre = start + grid.half; centre < end - grid.half; centre += grid.subStep) {
    ++subWindows;
    if (!rises.At(centre)) continue;
    rising.push_back(centre);
    row[centre].regionLevel = row[centre].magnitude;
  }
  if (static_cast<int32_t>(rising.size()) < subWindows / 6) return;
  FillRiseGap(row, start, end, grid.threshold);
  for (int32_t bin = start; bin < end; ++bin)
    if (row[bin].regionLevel > grid.threshold)
      row[bin].markedMagnitude = std::max(row[bin].markedMagnitude, row[bin].regionLevel);
  for (int32_t later = frame + 1; later <= std::min(frame + 2, StructureLastFrame(context)); ++later) {
    SpectralBin* next = spectra.TableRow(kCoarseTable, SpectralRowOfFrame(context, later));
    const SpectralBin* before = spectra.TableRow(kCoarseTable, SpectralRowOfFrame(context, later - 1));
    for (const int32_t centre : rising) {
      double energy = 0.0;
      double markedBefore = 0.0;
      for (int32_t bin = centre - grid.half; bin < centre + grid.half; ++bin) {
        energy += next[bin].magnitude;
        markedBefore += before[bin].markedMagnitude;
      }
      if (energy > DecibelsToFactor5(-2) * markedBefore)
        MarkLoudBins(next, centre - grid.half, centre + grid.half, grid.threshold);
    }
  }
}

// The coarser row the first frame's rises are judged against: the
// predecessor's, or without one (a section's first block) the block's own
// spectrum of the frame before, where its table holds it. A section that
// starts inside the music would otherwise see every sound rise from
// silence there and mark its first frames as a broadband attack.
const SpectralBin* RowBeforeFirstFrame(AnalysisContext& context, int32_t channel, const PredecessorRows& scratch) {
  const int32_t row = SpectralRowOfFrame(context, StructureFirstFrame(context) - 1);
  if (HoldsMagnitudes(scratch.coarse) || row < 0) return scratch.coarse.data();
  return context.spectra[static_cast<size_t>(channel)].TableRow(kCoarseTable, row);
}

// Step 7 on one channel: broadband rises of 10 dB on the coarser table
// become its marked magnitudes, which then replace its magnitudes.
void MarkBroadbandRises(AnalysisContext& context, int32_t channel, const PredecessorRows& scratch) {
  const ChannelSpectra& spectra = context.spectra[static_cast<size_t>(channel)];
  const RiseGrid grid = MakeRiseGrid();
  const int32_t firstFrame = StructureFirstFrame(context);
  const int32_t lastFrame = StructureLastFrame(context);
  const SpectralBin* beforeFirst = RowBeforeFirstFrame(context, channel, scratch);
  // A rise marks the two frames after it as well: the rises of the two
  // frames before the first, judged on the table's own spectra, reach into
  // the first frames as they would with no block border before them.
  const int32_t earliest = std::max(firstFrame - 2, context.job.firstFrame - SpectrumMargin + 1);
  std::vector<int32_t> rising;
  FrameRises rises(grid);
  for (int32_t frame = lastFrame; frame >= earliest; --frame) {
    const SpectralBin* previous = frame == firstFrame
                                      ? beforeFirst
                                      : spectra.TableRow(kCoarseTable, SpectralRowOfFrame(context, frame - 1));
    rises.Begin(spectra.TableRow(kCoarseTable, SpectralRowOfFrame(context, frame)), previous);
    for (int32_t start = 0; start < grid.windowLimit; start += grid.windowStep)
      DetectRiseInWindow(context, channel, frame, start, rises, grid, rising);
  }
  for (int32_t frame = firstFrame; frame <= lastFrame; ++frame) {
    SpectralBin* row = spectra.TableRow(kCoarseTable, SpectralRowOfFrame(context, frame));
    for (int32_t bin = 0; bin < SpectralRowBins(); ++bin) {
      row[bin].magnitude = row[bin].markedMagnitude;
      row[bin].regionFirstBin = static_cast<uint16_t>(bin);
      row[bin].regionLastBin = static_cast<uint16_t>(bin);
    }
  }
}

// Step 8: nothing in either table is cached any more.
void ResetLevelCaches(AnalysisContext& context, int32_t channel) {
  const ChannelSpectra& spectra = context.spectra[static_cast<size_t>(channel)];
  for (int32_t table = 0; table < kSpectralTables; ++table)
    for (int32_t row = 0; row < SpectralTableRows(); ++row) {
      SpectralBin* entries = spectra.TableRow(table, row);
      for (int32_t bin = 0; bin < SpectralRowBins(); ++bin)
        std::fill_n(entries[bin].levelCache, kLevelCacheModes, kLevelNotComputed);
    }
}

}  // namespace

int32_t StructureFirstFrame(const AnalysisContext& context) { return context.job.firstFrame - ShortMargin; }

int32_t StructureLastFrame(const AnalysisContext& context) {
  return SpectralLookAhead + context.job.endFrame + ShortMargin - 1;
}

int32_t SpectralRowOfFrame(const AnalysisContext& context, int32_t frame) {
  return frame - context.job.firstFrame + SpectrumMargin;
}

double PeakScale() { return FftBaseSize * 2.0 * kHalfRoot2 * 2.0; }

PeakThresholdPair PeakThresholds(double centroid, double scale) {
  const double a = std::clamp((centroid - 100.0) / -150.0 * 202.0 + 128.0, 48.0, 128.0);
  return {a * scale, std::max(DecibelsToFactor10(-30) * a, 4.0) * scale};
}

void FollowPeakInTime(AnalysisContext& context, int32_t channel, int32_t frame, int32_t bin, int32_t direction,
                      double threshold) {
  FollowChain(context, channel, frame, bin, direction, threshold, nullptr);
}

void BuildPeakStructure(AnalysisContext& context) {
  const std::vector<PredecessorRows> scratch = ExchangeLastFrames(context);
  std::vector<uint16_t> order;
  order.reserve(static_cast<size_t>(SpectralRowBins()));
  for (int32_t channel = 0; channel < ChannelBufferCount; ++channel) {
    if (!IsAnalysedChannel(channel)) continue;
    // The predecessor's own view of frame t - 1 stands for it, so that a
    // region it saw is continued from the same values.
    const std::vector<SpectralBin>& before = scratch[static_cast<size_t>(channel)].fine;
    if (HoldsMagnitudes(before)) std::copy(before.begin(), before.end(), FineRow(context, channel, context.job.firstFrame - 1));
    for (int32_t frame = StructureFirstFrame(context); frame <= StructureLastFrame(context); ++frame)
      BuildRegions(FineRow(context, channel, frame), order);
    MarkLowRegions(context, channel);
    FinishFineTable(context, channel);
  }
  if (ChannelBufferCount == 3) MergeFineTables(context);
  for (int32_t channel = 0; channel < ChannelBufferCount; ++channel) {
    if (!IsAnalysedChannel(channel)) continue;
    MarkBroadbandRises(context, channel, scratch[static_cast<size_t>(channel)]);
  }
  for (int32_t channel = 0; channel < ChannelBufferCount; ++channel) ResetLevelCaches(context, channel);
}
