#pragma once
// The spectral front end: the first pass a worker runs over a block. It
// turns the block's samples into each frame's measured peaks (frequency,
// pitch, amplitude, strength, phase and stereo pan) for the harmonic-set
// search: it computes the spectral frames and their peak structure, checks
// and re-bins the bin peaks against the transient marks, merges left and
// right into one peak table with a pan, carries the previous frame's peaks
// forward, measures the strongest bins with the partial estimator along
// their tracks, bridges one-frame gaps, measures every peak again along its
// track, and removes duplicates and a steady mains hum. The last own
// frame's peaks go to the successor block, the predecessor's last frame
// comes in front of the first own frame.
//
// Frames are buffer frames; t and w are the block's own frames
// (context.job.firstFrame, endFrame). The peaks land in
// context.framePeaks.
//
// Runs on a worker over its own context; its only waits are the hand-over
// takes of the predecessor's spectral tables (inside BuildPeakStructure)
// and its peak list.

#include <cstdint>

struct AnalysisContext;

// Runs the whole front end for the context's block; true when at least one
// peak was measured from the bins.
bool WVSpectralFrontEnd(AnalysisContext& context);

// The steps, in the order the front end runs them; each over the frames
// the front end gives it.

// Keeps the bin peaks of the analysed channels at the frame as they are
// before the transient marks clear them.
void KeepUnclearedPeaks(AnalysisContext& context, int32_t frame);
// Checks each bin peak of the analysed channels at the frame against the
// marked level near its bin: a peak no louder than that loses its level;
// any other moves to the bin its frequency belongs to when that bin is
// free or quieter.
void ValidateBinPeaks(AnalysisContext& context, int32_t frame);
// Three channel buffers: the mix's peak-table row of the frame becomes the
// merge of the left and right rows. Peaks within 1 Hz on both sides merge
// with a pan from their levels; otherwise the louder side (the right on
// equality) is taken with pan 0.
void StereoPeakMerge(AnalysisContext& context, int32_t frame);
// Prepares the mix's peak-table row of the frame for measuring: look-ahead
// frames keep only bins near a peak of the last two own frames (or near a
// partial that a transient mark cleared there), the
// previous frame's peaks are carried into free bins, transient levels are
// subtracted, and the bins are ordered by level into context.binOrder.
void PreparePeakRow(AnalysisContext& context, int32_t frame);
// Appends the frame's measured peaks, the strongest bins first, up to the
// frame's limit; true when it appended any.
bool MeasureFramePeaks(AnalysisContext& context, int32_t frame);
// One pass of gap bridging in the direction (-1 backward, +1 forward): a
// peak with a partner two frames away gets its missing middle frame filled.
void BridgePeakGaps(AnalysisContext& context, int32_t direction);
// Measures every peak of the frame again along its track and subtracts the
// marked transient level near it (removing it when nothing is left).
void CheckFramePeaks(AnalysisContext& context, int32_t frame);
// Orders the frame's peaks by strength and removes every peak less than
// 7.5 Hz from a stronger one.
void RemoveNearbyPeaks(AnalysisContext& context, int32_t frame);
// Subtracts a mains hum spread evenly over the own frames from the peaks
// within 5 Hz of 50 or 60 Hz.
void RemoveMainsHum(AnalysisContext& context);

// The peak limit of a frame's measured peaks: 272 when MaxNotesRipOption is
// 12 or more, else 96.
int32_t MeasuredPeakLimit();

// The largest level a bin peak had before the clearing at the frame, in the
// frequency's bin or a neighbour, on any analysed channel; 0 when none and
// outside the frames the front end checks (the own frames and the spectral
// look-ahead).
float UnclearedPartialLevel(const AnalysisContext& context, int32_t frame, float frequency);
// Whether a transient is marked near the frequency at the frame on an
// analysed channel, where the validation of the bin peaks reads the marks.
bool MarkedOnAnalysedChannel(AnalysisContext& context, int32_t frame, float frequency);
