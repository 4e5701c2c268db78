#pragma once
// Band sets: the noise-like energy of a frame that no pitched set explains,
// one set per band of the band table with one slot per band bin. The second
// pass of a block removes the pitched tracks' partials from the samples,
// measures the band bins of what remains, builds each own frame's band sets
// and follows them from frame to frame as band tracks, split where a new
// attack begins.
//
// Everything runs on a worker over its own context.

#include <cstdint>

#include "engine/engine_records.h"

struct AnalysisContext;

// Appends one set per band of the band table to a frame's sets (stopping
// at kMaxFrameSets): strength the sum of the band's entries of amplitude at
// least 0.5 (at most 48, in entry order), fundamental the band's first bin
// frequency, pan the first such entry's, mode the band id; every bin's slot
// has the bin frequency, and the slot of each entry's bin takes the entry's
// amplitude, frequency, pan and a first measurement (its packed phase pair
// in the value, its frequency, 0, its amplitude).
void BuildBandSets(const BandEntry* entries, int32_t entryCount, FrameHarmonicSet* sets, int32_t& setCount);

// The band level at a frequency at a frame: over the frame's band entries
// (w an entry's band bin width), the smallest amplitude of the entries from
// 1.5 w below to 0.75 w above the frequency, and the smallest of those from
// 0.75 w below to 1.5 w above it; the larger of the two, -1 when no entry
// covers the frequency. 0 for a frame outside the main pass's frames or
// without entries.
float BandLevelAt(AnalysisContext& context, int32_t frame, float frequency);

// Follows the band sets of every own frame: a set continues an open set
// whose track of its strongest bin (started before the frame, shorter than
// FramesPerBlock points, reaching the frame) last had exactly that bin's
// frequency, otherwise it opens a new set. After each frame the band tracks
// that ended before the frame before are finished when silent or moved to
// short buffers.
void BandSetPass(AnalysisContext& context);

// The second pass: every layer of the pitched tracks' points at frames
// firstFrame - 1 .. endFrame subtracted from the raw samples, the band bins
// of what remains measured and cleared where the pitched partials, the
// partials of sets the main pass followed and dropped, or the residue's
// constant level account for them, each own frame's band sets built and
// followed, the band sets split at onsets and given their pans. The value
// is not read.
void SecondAnalysisPass(AnalysisContext& context, int32_t value);
