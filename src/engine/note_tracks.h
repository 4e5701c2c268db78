#pragma once
// Note tracks: the partials of a block's harmonic sets, one track per
// harmonic of a set over consecutive frames, one point per frame with up to
// nine measured sinusoids. The main pass creates them, track building and
// refinement measure them, the hand-over passes the open ones to the next
// block and the frame output reads them.
//
// Also here: the per-frame index of the tracks alive at each frame, the
// level and pan of a point, one pan per set and frame, and the pools of
// point buffers the tracks' points live in.
//
// Frames are block frames: frame 0 is the first frame of the block's buffer,
// the own frames are job.firstFrame .. job.endFrame - 1, and the passes
// visit MainPassLookahead frames past them.
//
// Everything here belongs to one AnalysisContext and runs on its worker; no
// lock.

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/zeroed_pages.h"

struct AnalysisContext;

// Tracks a context holds.
inline constexpr int32_t kMaxNoteTracks = 12288;
// Layers of a point: the partial itself and up to eight close sinusoids.
inline constexpr int32_t kMaxPointLayers = 9;
// Tracks a frame of the slot table lists.
inline constexpr int32_t kFrameSlots = 1152;
// Buffers of the two point pools, and the points of a short buffer.
inline constexpr int32_t kLongPointBuffers = 4608;
inline constexpr int32_t kShortPointBuffers = 7680;
inline constexpr int32_t kShortBufferPoints = 32;

// Track flags.
inline constexpr uint8_t kTrackDone = 0x01;      // finished (output): the record is free for reuse
inline constexpr uint8_t kTrackExtended = 0x02;  // extended at the end of the main pass

// Point flags.
inline constexpr uint8_t kPointMeasured = 0x01;   // layer 0 measured; also AssignSetPans' mark
inline constexpr uint8_t kPointGap = 0x02;        // bridges a gap
inline constexpr uint8_t kPointLevelPeak = 0x04;
inline constexpr uint8_t kPointMaskedGap = 0x08;  // gap point below the masking level
inline constexpr uint8_t kPointClosed = 0x10;     // no further layer is measured here
inline constexpr uint8_t kPointInserted = 0x20;   // inserted by refinement
inline constexpr uint8_t kPointBuilt = 0x40;      // the layers are final
inline constexpr uint8_t kPointNewSet = 0x80;     // the set was under two frames old
// Points with either flag do not count as clean.
inline constexpr uint8_t kPointNotClean = kPointGap | kPointNewSet;

// The harmonic mode of a pitched set's track; band sets carry their band id.
inline constexpr uint8_t kPitchedMode = 1;

// One sinusoid of a point, per stereo side (both sides equal in mono).
struct NoteTrackLayer {
  float phase[2];      // radians
  float amplitude[2];  // 16-bit amplitude scale
  float frequency;     // Hz (side 0, or both merged)
  float sideFrequency; // Hz of side 1 while the sides are measured apart
};

// One track at one frame.
struct NoteTrackPoint {
  NoteTrackLayer layers[kMaxPointLayers];
  uint8_t flags;           // kPoint... ; also layer 0's measured flag
  uint8_t layerFlags[8];   // layers 1..8: bit 0 measured
  uint8_t layerCount;      // 0..9
  int16_t pan;             // the set's pan at this frame
  float fundamental;       // the set's fundamental at this frame, Hz
  float work[8];           // the passes' working values
  float matchScore;        // the main pass's score of the continuation that made it
  // Where the main pass measured the point: the set's inharmonicity value
  // there and the point's level, which weighs it.
  float setInharmonicity;
  float measuredLevel;
};

// One harmonic of a set over consecutive frames.
struct NoteTrack {
  NoteTrackPoint* points;  // a buffer of the context's point pools
  uint16_t pointCount;
  int16_t firstFrame;      // block frame of point 0
  uint32_t trackId;
  uint8_t flags;           // kTrackDone, kTrackExtended
  int32_t setId;           // tracks of one set share it
  float inharmonicity;     // the set's coefficient as the last block settled it
  uint8_t mode;            // kPitchedMode or a band id
  uint8_t harmonicNumber;  // 1..48
};

// A point of a set that the main pass dropped after following it for as
// long as its tracks are judged over (WVSmoothingFrames): the track's id,
// the frame, the partial's frequency, and its amplitude on the residue
// (measured by the second pass).
struct DroppedPartialPoint {
  uint32_t trackId;
  int32_t frame;
  float frequency;
  float amplitude;
};

// The lowest and highest frequency of a partial over a window, each with its
// note number against 440 Hz.
struct PitchRange {
  float lowSemitones = 0.0f;
  float lowHertz = 0.0f;
  float highSemitones = 0.0f;
  float highHertz = 0.0f;
};

// The first and last slot of a slot's set at its frame.
struct KeptSetSlots {
  int32_t first;
  int32_t last;
};

// A slot's pitch range as the overlap search last worked it out, its set's
// pitch spread as the moves last asked it, the sets found overlapping its
// partial per search start (after its own set, or from the frame's first
// slot) and its set's slots: each with the stamp it was worked out under.
struct KeptPitchRange {
  PitchRange range;
  uint32_t stamp;
  uint32_t spreadStamp;
  double spread;
  uint32_t overlapStamp[2];
  int32_t firstOverlap[2];  // into FrameSlotTable::overlaps
  int32_t overlapCount[2];
  KeptSetSlots set;
  uint32_t setStamp;
};

// A slot's TrackReferenceFrequency at its frame, and the highest of those
// of the frame's slots up to it.
struct KeptReference {
  float pitch;
  float highest;
};

// A set found overlapping a partial: its slot and the share of the overlap.
struct KeptOverlap {
  int32_t slot;
  double share;
};

// The frames first .. end - 1 at which a track's points hold their model
// level and own share on one side (set_overlap.h), recorded under a stamp.
struct ComputedFrames {
  uint32_t stamp;
  int32_t first;
  int32_t end;
};

// The frames at which every track of a set, as one frame lists it
// (members), holds its model level and own share on one side.
struct SetComputedFrames {
  ComputedFrames frames;
  std::vector<const NoteTrack*> members;
};

// The tracks alive at each frame: up to kFrameSlots per frame, each the
// track and its point at that frame.
struct FrameSlotTable {
  int32_t frames = 0;
  // frames x kFrameSlots; a frame uses only its first counts[frame] slots,
  // so most pages of these two are never touched.
  ZeroedPages<NoteTrack*> tracks;
  ZeroedPages<NoteTrackPoint*> points;
  std::unique_ptr<int32_t[]> counts;          // per frame
  // The refinement passes ask for the same slots' pitch ranges over and
  // over while the points' fundamentals stay put; a range is kept while its
  // stamp is the table's (0: nothing is kept). See PitchRangeKeeping.
  ZeroedPages<KeptPitchRange> pitchRanges;  // frames x kFrameSlots
  uint32_t pitchStamp = 0;
  uint32_t lastPitchStamp = 0;
  // The kept overlapping sets of the current stamp; emptied with each new
  // stamp. Only a cache of the searches, so const searches add to it.
  mutable std::vector<KeptOverlap> overlaps;
  // Per frame, each slot's KeptReference, kept while the frame's stamp is
  // the table's: a search for sets above a pitch passes over every slot
  // before the first above it.
  ZeroedPages<KeptReference> references;  // frames x kFrameSlots
  ZeroedPages<uint32_t> referenceStamps;  // per frame
  // Per frame and side (frame x 2 + side), the slots whose overlap level is
  // computed, for the frames an OverlapListing covers (overlapsListed).
  mutable std::vector<std::vector<int16_t>> computedOverlaps;
  std::vector<uint8_t> overlapsListed;  // per frame
  // The tracks listed (the context's), and per track and side (track x 2 +
  // side) the frames whose model levels and own shares are computed, kept
  // while an OverlapListing lives (computedStamp != 0): a window frame the
  // records cover needs no look at its points.
  const NoteTrack* listedTracks = nullptr;
  mutable std::vector<ComputedFrames> computedFrames;
  // Per set id and side (set id x 2 + side), the same for the set's tracks
  // at once: a set met again with the same tracks needs no look at each
  // track's record. Emptied by each OverlapListing.
  mutable std::unordered_map<int64_t, SetComputedFrames> setComputedFrames;
  uint32_t computedStamp = 0;
  uint32_t lastComputedStamp = 0;

  NoteTrack** TracksAt(int32_t frame) const { return tracks.get() + static_cast<size_t>(frame) * kFrameSlots; }
  NoteTrackPoint** PointsAt(int32_t frame) const {
    return points.get() + static_cast<size_t>(frame) * kFrameSlots;
  }
};

// A pool of equal point buffers with an in-use byte each.
struct PointPool {
  ZeroedPages<NoteTrackPoint> storage;
  std::unique_ptr<uint8_t[]> inUse;
  int32_t buffers = 0;
  int32_t capacity = 0;  // points per buffer
  int32_t freeCount = 0;
};

// The frames a block's tracks can reach: its margin, its own frames and
// the frames past them that the passes visit; the long buffers' capacity and
// the rows of the slot table.
int32_t BlockTrackFrames();

// A slot table with a row for each of BlockTrackFrames(); null when memory
// runs out. It lives as long as its context.
std::unique_ptr<FrameSlotTable> NewFrameSlotTable();

// Makes the context's two point pools; false when memory runs out.
bool NewPointPools(AnalysisContext& context);
// Marks every buffer of both pools free (a new block).
void FreeAllPointBuffers(AnalysisContext& context);

// Lists, for every frame 0 .. job.endFrame + MainPassLookahead - 1, the
// tracks that are not done and have a point at that frame: the pitched
// tracks (otherModes false), sorted by the point's fundamental, then set
// id, then harmonic number, equal keys in table order; or the band tracks
// (otherModes true) in table order. A frame keeps the first kFrameSlots
// tracks in table order.
void ListFrameSlots(AnalysisContext& context, bool otherModes);

// The level of a layer: its side-0 amplitude in mono, the mean of the two
// sides in stereo.
float PointLevel(const NoteTrackPoint& point, int32_t layer);

// The set's fundamental at a point (Hz) in the first of four lanes, the
// others 0.
std::array<float, 4> PointFundamentalPair(const NoteTrack& track, int32_t point);

// The pan of a layer from its two side amplitudes (0 in mono).
int16_t PointPan(const NoteTrackPoint& point, int32_t layer);

// The pan of a point from the magnitudes of its layers' phasor sum (up to
// four layers) per side; 0 unless the analysis has three channel buffers.
int16_t LayerSetMagnitude(const NoteTrackPoint& point);

// Gives every set one pan per frame first .. end - 1, on the slot table as
// last listed: the level-weighted mean of its points' LayerSetMagnitude
// pans, rounded half away from zero and limited to +-32767. Marks the
// points it set with kPointMeasured, which it first clears on every point.
void AssignSetPans(AnalysisContext& context, int32_t first, int32_t end);

// Replaces the pan of every point at frames first .. end - 1 of the pitched
// tracks (otherModes false) or the band tracks by the level-weighted mean of
// the track's pans within 0.05 s of it.
void SmoothPanRange(AnalysisContext& context, int32_t first, int32_t end, bool otherModes);

// Whether the track has at least n points that are neither gap points nor
// points of a new set.
bool TrackHasCleanPoints(const NoteTrack& track, int32_t n);

// The pitch a track's set is judged by at a frame (Hz, 0 without points):
// the set's fundamental at the track's point half a block before the frame,
// or at its first or last point when that frame lies outside it. Half a
// block back it is still the tone's own pitch where a fading set glides
// toward another, and it lies in the frames a later section's warm-up
// analyses; a value kept from where the track began would not, and the
// judgements would depend on where the sections start.
float TrackReferenceFrequency(const NoteTrack& track, int32_t frame);

// The clean points a track must hold to count as followed: the smoothing
// length at its reference pitch at its end.
int32_t TrackJudgingFrames(const NoteTrack& track);

// A free buffer for a track of `points` points: a short one for 1..32, a
// long one otherwise; the first free one in order. Null when none is free.
NoteTrackPoint* TakePointBuffer(AnalysisContext& context, int32_t points);

// Whether at least n long buffers are free.
bool HasFreePointBuffers(const AnalysisContext& context, int32_t n);

bool IsLongPointBuffer(const AnalysisContext& context, const NoteTrackPoint* points);
bool IsShortPointBuffer(const AnalysisContext& context, const NoteTrackPoint* points);

// The points a buffer holds: kShortBufferPoints for a short buffer, else
// BlockTrackFrames().
int32_t PointBufferCapacity(const AnalysisContext& context, const NoteTrackPoint* points);

// Returns the buffer to its pool; nothing for null or memory of no pool.
void ReleasePointBuffer(AnalysisContext& context, const NoteTrackPoint* points);

// Makes sure the track's points lie in a long buffer, moving them from a
// short one; false when no long buffer is free.
bool MoveToLongBuffer(AnalysisContext& context, NoteTrack& track);

// Moves a track of at most kShortBufferPoints points out of its long buffer
// into a short one; false when it stays where it is.
bool MoveToShortBuffer(AnalysisContext& context, NoteTrack& track);
