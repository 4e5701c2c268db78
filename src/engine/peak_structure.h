#pragma once
// Peak structure and transient marks: turns the raw magnitudes of a block's
// two spectral tables into peak regions and marks. On the finer table every
// local maximum and its falling skirt become a region with a level and a
// centroid; strong low regions are followed through time and marked when
// they do not last long enough to be notes. On the coarser table frames
// where the energy rises broadly by 10 dB are marked. The marks let the
// spectral level see transients (drum hits, onsets, low thumps), so that
// measurement windows stop at them, while steady partials stay unmarked.
//
// Runs on a worker over its own tables; the only wait is the hand-over of
// the predecessor's last frame.

#include <cstdint>

#include "engine/engine_records.h"

struct AnalysisContext;

// Marks of a spectral-table entry.
inline constexpr uint8_t kMarkNone = 0;
inline constexpr uint8_t kMarkTransient = 100;
inline constexpr uint8_t kMarkFollowedUnmarked = 253;  // followed; carried no mark before
inline constexpr uint8_t kMarkFollowedMarked = 254;    // followed; carried a mark before
inline constexpr uint8_t kMarkCandidate = 255;         // low region not yet examined

// The first and last buffer frame the peak structure covers: t - ShortMargin
// .. SpectralLookAhead + w + ShortMargin - 1.
int32_t StructureFirstFrame(const AnalysisContext& context);
int32_t StructureLastFrame(const AnalysisContext& context);

// The row of a channel's spectral tables that holds a buffer frame.
int32_t SpectralRowOfFrame(const AnalysisContext& context, int32_t frame);

// Scale of the finer table's magnitudes: N0 x 2 x 0.7071067812 x 2.
double PeakScale();

// The two thresholds of a low region with the centroid: t1 (loud enough to
// count as lasting) and t2 (loud enough to be followed).
struct PeakThresholdPair {
  double loud = 0.0;    // t1
  double follow = 0.0;  // t2
};
PeakThresholdPair PeakThresholds(double centroid, double scale);

// Marks the chain of regions that continue the region of entry (frame,
// bin) of the channel's finer table through the following (direction +1)
// or preceding (-1) frames: in each next frame, among the entries of bins
// first .. last of the current region with a magnitude of at least the
// threshold and an overlapping region, the one whose centroid is nearest
// (the first on ties) is marked 254 when it carried a mark, else 253.
void FollowPeakInTime(AnalysisContext& context, int32_t channel, int32_t frame, int32_t bin, int32_t direction,
                      double threshold);

// Builds the regions and marks of both tables of every analysed channel of
// the block, posts the block's last own frame for the successor and sets
// every level-cache slot to "not computed".
void BuildPeakStructure(AnalysisContext& context);
