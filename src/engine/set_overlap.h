#pragma once
// Where two notes sound together, a harmonic of the lower one often falls on
// a harmonic of the higher one, and track building gives the whole partial
// to whichever set measured it. These measures decide, frame by frame, how
// much of a partial's amplitude a set holds beyond what its harmonic model
// explains, which other sets overlap that partial in pitch and how much of
// the surplus each could own; the moves carry layers of amplitude from one
// set's point into another's. The refinement passes (harmonic_refinement.h)
// drive them.
//
// Everything works on the context's FrameSlotTable as ListFrameSlots left it
// (pitched tracks, sorted by fundamental, set id and harmonic number, so a
// set's slots are consecutive at every frame) and on the NoteTrack records.
// Sides: 1 in mono (side 0 only), 2 in stereo.
//
// A point's eight work values hold, per side s (-1 = not computed):
//   work[0 + s]  model level: what the set's model allows this harmonic;
//   work[2 + s]  own share: the part of the surplus no other set explains;
//   work[4 + s]  model excess: the model's reference minus the level (>= 0);
//   work[6 + s]  overlap level: what overlapping sets' partials could give.
//
// Runs on the worker that owns the context; no lock.

#include <array>
#include <cstdint>

#include "engine/engine_records.h"
#include "engine/note_tracks.h"

struct AnalysisContext;

inline constexpr int32_t kWorkModelLevel = 0;
inline constexpr int32_t kWorkOwnShare = 2;
inline constexpr int32_t kWorkModelExcess = 4;
inline constexpr int32_t kWorkOverlapLevel = 6;
inline constexpr float kNotComputed = -1.0f;

// MoveLayerShare's answer when it takes nothing.
inline constexpr int32_t kMoveRefused = 255;

// The slots of one frame of the table.
struct FrameSlots {
  NoteTrack* const* tracks = nullptr;
  NoteTrackPoint* const* points = nullptr;
  int32_t count = 0;
  // Where they come from, for the pitch ranges the table keeps.
  const FrameSlotTable* table = nullptr;
  int32_t frame = -1;
};

FrameSlots SlotsAt(const FrameSlotTable& table, int32_t frame);

// While one lives, the table keeps each slot's pitch range once worked out
// (PartialPitchRange of the slot's track at its frame), its set's slots,
// the sets found overlapping its partial and each frame's reference
// pitches, for the overlap searches of one pass. Only for passes
// that leave the slots and the points' fundamentals as they are, but for
// PrependPoint, which forgets everything kept.
class PitchRangeKeeping {
 public:
  explicit PitchRangeKeeping(FrameSlotTable& table);
  ~PitchRangeKeeping();
  PitchRangeKeeping(const PitchRangeKeeping&) = delete;
  PitchRangeKeeping& operator=(const PitchRangeKeeping&) = delete;

 private:
  FrameSlotTable& table_;
};

// While one lives, the table lists for each frame first .. end - 1 and side
// the slots whose overlap level gets computed, and ClearOverlapsNear looks
// at those alone: every other slot's is not computed anyway. Made right
// after ClearWorkValues over those frames, so that none is computed yet;
// only the overlap searches of the window frames compute one. It also
// keeps, per track and per set, the window frames whose model levels and
// own shares SetHarmonicExcess found computed, until a move or a prepended
// point makes them stale.
class OverlapListing {
 public:
  OverlapListing(FrameSlotTable& table, int32_t first, int32_t end);
  ~OverlapListing();
  OverlapListing(const OverlapListing&) = delete;
  OverlapListing& operator=(const OverlapListing&) = delete;

 private:
  FrameSlotTable& table_;
  int32_t first_;
  int32_t end_;
};

// First and last slot of a set at one frame.
struct SlotRange {
  int32_t first = 0;
  int32_t last = 0;
};

// Per side, one value per harmonic number - 1.
using SetHarmonicArrays = std::array<std::array<double, kSetHarmonics>, 2>;

// 1 in mono, 2 in stereo.
int32_t SideCount();

// The set of the slot: extends while the neighbour has the same set id.
// Kept by the table while a PitchRangeKeeping lives.
SlotRange SetSlotRange(const FrameSlots& slots, int32_t slot);
// Moves the cursor to the last slot of the set it points into.
void SkipSet(int32_t& cursor, const FrameSlots& slots);

// The track's partial frequency for the fundamental, by its mode.
float TrackPartialFrequency(const NoteTrack& track, float fundamental);

// The track's lowest and highest partial frequency over its points within
// 0.15 s of the frame.
PitchRange PartialPitchRange(int32_t frame, const NoteTrack& track);

// PartialPitchRange of the slot's track at the frame, kept by the table
// while a PitchRangeKeeping lives.
PitchRange SlotPitchRange(const FrameSlots& slots, int32_t frame, int32_t slot);

// How far the set's fundamental wanders over the same window, against a
// width that grows below 110 Hz: 0 (steady) .. 1.
double PitchSpread(int32_t frame, const NoteTrack& track);

// PitchSpread of the slot's track at the frame, kept by the table while a
// PitchRangeKeeping lives.
double SlotPitchSpread(const FrameSlots& slots, int32_t frame, int32_t slot);

// A set above the track's whose partial overlaps the track's pitch range
// [low, high] (semitones), and the share of the overlap.
struct OverlapHit {
  bool found = false;
  double share = 0.0;
};

// Searches the frame's slots after the cursor for a partial of another,
// higher set with a harmonic number not above the track's whose pitch range
// meets or nearly meets [low, high]: a gap below d semitones (wider for low
// partials) shares linearly. The search ends at sets 48.5 times the track's
// or more. The cursor is left on the slot found, so the next call goes on
// after it.
OverlapHit FindOverlappingSet(const FrameSlots& slots, int32_t frame, const NoteTrack& track, int32_t& cursor,
                              double low, double high);

// Calls visit(slot, share) for every set FindOverlappingSet finds, one after
// another, for the track's partial within `range` from the cursor on.
template <typename Visit>
void SearchOverlappingSets(const FrameSlots& slots, int32_t frame, const NoteTrack& track, const PitchRange& range,
                           int32_t cursor, Visit visit) {
  if (!(range.highHertz > 0.0f)) return;
  for (;;) {
    const OverlapHit hit = FindOverlappingSet(slots, frame, track, cursor, range.lowSemitones, range.highSemitones);
    if (!hit.found) return;
    visit(cursor, hit.share);
  }
}

// Where the table's overlaps hold a slot's kept finds; count < 0 when
// nothing is kept.
struct KeptOverlapSpan {
  int32_t first = 0;
  int32_t count = -1;
  uint32_t stamp = 0;
};

// The finds of SearchOverlappingSets for the slot's partial within `range`
// (its SlotPitchRange) from `from` (the last slot of the slot's set, or -1),
// searched now unless the table keeps them under its stamp.
KeptOverlapSpan KeptOverlaps(const FrameSlots& slots, int32_t frame, int32_t slot, int32_t from,
                             const PitchRange& range);

// SearchOverlappingSets for the slot's partial within its SlotPitchRange
// from `from` (the last slot of the slot's set, or -1), its finds kept by
// the table while a PitchRangeKeeping lives: the fundamentals and slots
// that decide them stay put. Should a visit make them stale (PrependPoint),
// the search goes on afresh after the slot visited.
template <typename Visit>
void ForEachOverlappingSet(const FrameSlots& slots, int32_t frame, int32_t slot, int32_t from, Visit visit) {
  const PitchRange range = SlotPitchRange(slots, frame, slot);
  if (!(range.highHertz > 0.0f)) return;
  const KeptOverlapSpan kept = KeptOverlaps(slots, frame, slot, from, range);
  if (kept.count < 0) {
    SearchOverlappingSets(slots, frame, *slots.tracks[slot], range, from, visit);
    return;
  }
  for (int32_t i = 0; i < kept.count; ++i) {
    const KeptOverlap found = slots.table->overlaps[static_cast<size_t>(kept.first + i)];
    visit(found.slot, found.share);
    if (slots.table->pitchStamp != kept.stamp) {
      SearchOverlappingSets(slots, frame, *slots.tracks[slot], range, found.slot, visit);
      return;
    }
  }
}

// The side's layer amplitudes of the set's points (slots `set` of the
// frame), summed by harmonic number.
std::array<double, kSetHarmonics> SetSideLevels(const FrameSlots& slots, SlotRange set, int32_t side);

// The model of a set's levels (FitHarmonicLevels over all 48 harmonics):
// what each harmonic may hold, and with `reference` each one's support.
void FitSetModel(const std::array<double, kSetHarmonics>& levels, float fundamental, double* model,
                 double* reference = nullptr);

// Per side, the sum of the point's layer amplitudes.
std::array<double, 2> SideLevelSums(const NoteTrackPoint& point);

// A layer of the point not yet marked in `used` (bit per layer): the weakest
// whose side amplitude is at least the amount, else the strongest below it,
// the first on ties. Marks it; -1 when none is left.
int32_t PickLayer(const NoteTrackPoint& point, int32_t side, uint16_t& used, double amount);

// Stores the model level and model excess of the side for every point of
// the slot's set at that frame.
void SetModelLevels(const FrameSlots& slots, int32_t slot, int32_t side);

// The mean model excess of the slot's track over its points within `half`
// frames of the frame, weighted by their side levels (the plain sum when
// the weights are 0). Points not yet computed are computed first, at their
// own frame.
double OverlapLevel(const FrameSlotTable& table, int32_t frame, int32_t slot, int32_t side, int32_t half);

// What ShareTerms answers: the point's share of the level that it and its
// overlapping sets hold together above its floor.
struct ShareTerms {
  double share = 0.0;
  double floor = 0.0;
  double total = 0.0;
};

// The share terms of the slot's point at the frame. x >= 0 is the point's
// surplus (the floor is the level less it, at least the model level, scaled
// down below 125 Hz); x < 0 takes the model level as the floor.
ShareTerms PointShareTerms(const FrameSlotTable& table, int32_t frame, int32_t slot, int32_t side, int32_t half,
                           double x);

// Fills the set's levels per side and harmonic at the frame and its surplus:
// the level above the own-share-weighted mean model level over +-W frames
// (short window), or the own-share-weighted mean level itself (long
// window). Computes the model levels, overlap levels and own shares of the
// window's points that lack them. Answers the set's last slot.
int32_t SetHarmonicExcess(const AnalysisContext& context, int32_t frame, int32_t slot, SetHarmonicArrays& levels,
                          SetHarmonicArrays& surplus, int32_t halfWindow, bool longWindow);

// A move's result: the receiving layer and its new amplitude, or
// kMoveRefused.
struct LayerMove {
  int32_t layer = kMoveRefused;
  float amplitude = 0.0f;
};

// Adds `amount` of the giver's layer (side) to the receiving point: into its
// first weak or phase-continuous layer, else into a new layer while room
// lasts (6 layers in the short-window pass, 9 otherwise; the last free
// places ask for larger amounts). Clears the receiving set's work values
// that the move makes stale (slots `set` at the frame `slots`). The caller
// takes the amount from the giver.
LayerMove MoveLayerShare(NoteTrackPoint& receiver, int32_t side, const NoteTrackPoint& giver, int32_t layer,
                         const FrameSlots& slots, int32_t receivingSlot, double amount, double minimum,
                         SlotRange set, bool shortWindow);

// A set that starts one frame late takes the onset that its neighbour below
// holds at the frame before: the amount by which the giving layer at frame
// - 1 exceeds it at frame (and frame - 2). The receiving set is prepended
// one point (marked inserted) when it starts at the frame, or its inserted
// point receives the amount.
void ExtendSetBackward(AnalysisContext& context, int32_t frame, int32_t givingSlot, int32_t receivingSlot,
                       int32_t side, int32_t layer, double amount, double minimum);

// The overlap levels (side) of the frame's slots 0 .. end - 1 whose side
// frequency lies within a partial's width of the frequency are stale.
void ClearOverlapsNear(const FrameSlots& slots, int32_t end, int32_t side, float frequency);

// Stereo: every layer of the pitched points at frames first .. end - 1 takes
// its frequency as its side-1 frequency, so the sides can move apart.
void CopySideFrequencies(AnalysisContext& context, int32_t first, int32_t end);
// Joins the sides again: mono copies side 0 to side 1; stereo merges the
// two frequencies weighted by the side amplitudes.
void MergeSides(AnalysisContext& context, int32_t first, int32_t end);

// Marks every work value of the pitched points at frames first .. end - 1
// not computed.
void ClearWorkValues(AnalysisContext& context, int32_t first, int32_t end);
