#include "engine/harmonic_refinement.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>
#include <vector>

#include "engine/analysis_context.h"
#include "engine/analysis_windows.h"
#include "engine/engine_params.h"
#include "engine/note_tracks.h"
#include "engine/set_overlap.h"

namespace {

// Layers more than 35 dB below the first are dropped (10^(-35/20)).
constexpr float kWeakestKeptLayer = 0.0177827941f;
constexpr int32_t kMostLayersKept = 5;
// Harmonics above this at or above kHighPartial are cut to the model.
constexpr int32_t kHighestUntrimmedHarmonic = 16;
constexpr float kHighPartial = 3000.0f;
// From the third round on, a round moving less ends the short-window pass.
constexpr double kLeastWorthARound = 256.0;

// The frames around the own frames that a window of `reach` frames
// touches.
FrameSpan SpanAround(const AnalysisContext& context, int32_t first, int32_t end, int32_t reach) {
  return {std::max(0, first - reach),
          std::min({end + MainPassLookahead, end + reach, context.frameSlots->frames})};
}

// The own frames, within the slot table.
FrameSpan OwnFrames(const AnalysisContext& context, int32_t first, int32_t end) {
  return {std::max(0, first), std::min(end, context.frameSlots->frames)};
}

// Calls visit(frame, slots, set) for every set at every frame of the span
// that lists more than one slot.
template <typename Visit>
void ForEachSet(const AnalysisContext& context, FrameSpan frames, Visit visit) {
  for (int32_t frame = frames.first; frame < frames.end; ++frame) {
    const FrameSlots slots = SlotsAt(*context.frameSlots, frame);
    if (slots.count < 2) continue;
    for (int32_t slot = 0; slot < slots.count; ++slot) {
      const SlotRange set = SetSlotRange(slots, slot);
      visit(frame, slots, set);
      slot = set.last;
    }
  }
}

size_t Index(int32_t side) { return static_cast<size_t>(side); }
size_t HarmonicAt(const FrameSlots& slots, int32_t slot) {
  return static_cast<size_t>(std::clamp<int32_t>(slots.tracks[slot]->harmonicNumber, 1, kSetHarmonics) - 1);
}

// One move of the common loop: from the giving slot to the receiving slot
// at the frame, on a side.
struct MoveRequest {
  int32_t frame = 0;
  int32_t givingSlot = 0;
  int32_t receivingSlot = 0;
  int32_t side = 0;
  double amount = 0.0;
  double minimum = 1.0;
  bool eachLayerAtLeastMinimum = true;  // a layer whose share is below the minimum is passed over
  bool shortWindow = false;
};

// Moves up to the amount from the giver's layers (PickLayer) into the
// receiving point, taking each moved part from the giver's layer, until
// less than the minimum is left. onMove(layer, part) follows every move.
template <typename OnMove>
void MoveAmount(AnalysisContext& context, const MoveRequest& request, OnMove onMove) {
  const FrameSlots slots = SlotsAt(*context.frameSlots, request.frame);
  const int32_t k = request.side;
  double amount = request.amount;
  uint16_t used = 0;
  for (;;) {
    NoteTrackPoint& giver = *slots.points[request.givingSlot];
    const int32_t layer = PickLayer(giver, k, used, amount);
    if (layer < 0) return;
    const double part = std::min<double>(giver.layers[layer].amplitude[k], amount);
    if (request.eachLayerAtLeastMinimum && part < request.minimum) continue;
    // The receiving point is read again each time: a set grown backward
    // has its points moved.
    const SlotRange set = SetSlotRange(slots, request.receivingSlot);
    const LayerMove move = MoveLayerShare(*slots.points[request.receivingSlot], k, giver, layer, slots,
                                          request.receivingSlot, part, request.minimum, set, request.shortWindow);
    if (move.layer == kMoveRefused) continue;
    giver.layers[layer].amplitude[k] -= static_cast<float>(part);
    amount -= part;
    onMove(layer, part);
    if (amount < request.minimum) return;
  }
}

// The overlap levels below the receiving set that the move made stale.
void ClearOverlapsBelow(const FrameSlots& slots, int32_t receivingSlot, int32_t side) {
  const SlotRange set = SetSlotRange(slots, receivingSlot);
  const NoteTrackLayer& layer = slots.points[receivingSlot]->layers[0];
  ClearOverlapsNear(slots, set.first, side, side == 0 ? layer.frequency : layer.sideFrequency);
}

// Removes the layers above 0, from the top down, whose summed side
// amplitudes are below 1; the layers above move down. Answers whether it
// removed any.
bool RemoveEmptyLayers(NoteTrackPoint& point) {
  const bool stereo = SideCount() == 2;
  const uint8_t before = point.layerCount;
  for (int32_t l = point.layerCount - 1; l >= 1; --l) {
    const NoteTrackLayer& layer = point.layers[l];
    const double level = stereo ? layer.amplitude[0] + layer.amplitude[1] : 2.0 * layer.amplitude[0];
    if (level >= 1.0) continue;
    std::copy(point.layers + l + 1, point.layers + point.layerCount, point.layers + l);
    std::copy(point.layerFlags + l, point.layerFlags + point.layerCount - 1, point.layerFlags + l - 1);
    --point.layerCount;
  }
  return point.layerCount != before;
}

// How far the two shares hold the amount, given the difference of the two
// sets' pitch spreads: a steadier receiver takes more.
double ShareWeight(double giverShare, double receiverShare, double spreadDifference) {
  const double shares = giverShare + receiverShare;
  if (spreadDifference < 0.0) return shares * (spreadDifference + 1.0) * 0.5;
  return 1.0 - (1.0 - shares / 2.0) * (1.0 - spreadDifference);
}

// The giving slot's share terms (PointShareTerms) per side, worked out at
// its first overlap and kept over the next ones until Forget: a move from
// it, or a layer it drops, changes its levels. Working out a receiver's
// terms reads and writes nothing of the giving set. A move on one side
// leaves the other side's levels and work values as they are, unless it
// grows a set backward.
class GivingTerms {
 public:
  GivingTerms(const FrameSlotTable& table, int32_t frame, int32_t slot, int32_t reach)
      : table_(table), frame_(frame), slot_(slot), reach_(reach) {}

  // The terms of the side for the surplus x.
  const ShareTerms& Get(int32_t side, double x) {
    Kept& kept = kept_[static_cast<size_t>(side)];
    if (!kept.valid || kept.x != x) {
      kept.terms = PointShareTerms(table_, frame_, slot_, side, reach_, x);
      kept.x = x;
      kept.valid = true;
    }
    return kept.terms;
  }

  void Forget() { kept_[0].valid = kept_[1].valid = false; }
  void Forget(int32_t side) { kept_[static_cast<size_t>(side)].valid = false; }

 private:
  struct Kept {
    ShareTerms terms;
    double x = 0.0;
    bool valid = false;
  };
  const FrameSlotTable& table_;
  int32_t frame_;
  int32_t slot_;
  int32_t reach_;
  std::array<Kept, 2> kept_{};
};

// The receiving slots' share terms (PointShareTerms against the model
// floor) per side at one frame, kept from the first overlap that asks until
// Forget. A slot's terms read only its own set's points and work values,
// and receivers lie above the giving set: a move changes the terms of the
// receiving set's slots alone (on its side, or on both when it grows the
// set backward), a layer a giver drops none. The frame's sets come in
// order, so a set is done receiving before its own turn to give works out
// its work values. Between those the table changes only by work values
// filled in as they are first asked, which hold what asking again would
// work out.
class ReceivingTerms {
 public:
  ReceivingTerms(const FrameSlotTable& table, int32_t reach) : table_(table), reach_(reach) {}

  // Starts on a set at the frame: a new frame keeps nothing.
  void Start(int32_t frame) {
    if (frame == frame_) return;
    frame_ = frame;
    ++generation_;
  }

  const ShareTerms& Get(int32_t slot, int32_t side) {
    const auto index = static_cast<size_t>(slot) * 2 + static_cast<size_t>(side);
    if (index >= kept_.size()) kept_.resize(index + 1);
    Kept& kept = kept_[index];
    if (kept.generation != generation_) {
      kept.terms = PointShareTerms(table_, frame_, slot, side, reach_, -1.0);
      kept.generation = generation_;
    }
    return kept.terms;
  }

  // After a move into the set on the side.
  void Forget(SlotRange set, int32_t side) {
    for (int32_t slot = set.first; slot <= set.last; ++slot) {
      const auto index = static_cast<size_t>(slot) * 2 + static_cast<size_t>(side);
      if (index < kept_.size()) kept_[index].generation = 0;
    }
  }

 private:
  struct Kept {
    ShareTerms terms;
    uint64_t generation = 0;
  };
  const FrameSlotTable& table_;
  int32_t reach_;
  int32_t frame_ = -1;
  // Of the frame being worked on; 0 marks terms forgotten.
  uint64_t generation_ = 0;
  std::vector<Kept> kept_;
};

// What the receiving slot u can take on side k of what the giving slot
// holds beyond its floor (its terms `giving`), before the overlap's share:
// the receiver's share (its terms `receiving`) of the level it and its
// overlaps hold above its floor, less what it holds already.
double ReceivableLevel(const FrameSlotTable& table, int32_t frame, const ShareTerms& giving,
                       const ShareTerms& receiving, int32_t u, int32_t k, double giverSpread) {
  const FrameSlots slots = SlotsAt(table, frame);
  const double spreadDifference = SlotPitchSpread(slots, frame, u) - giverSpread;
  const double w = ShareWeight(giving.share, receiving.share, spreadDifference);
  const double held = SideLevelSums(*slots.points[u])[static_cast<size_t>(k)];
  return (receiving.total - receiving.floor) * w + receiving.floor - held;
}

double RoundThreshold(int32_t round, bool singleRound) {
  if (singleRound || round >= 3) return 1.0;
  return round == 1 ? 64.0 : 16.0;
}

void ShortWindowRound(AnalysisContext& context, FrameSpan own, int32_t reach, int32_t round, bool singleRound,
                      double& moved, double& smallest) {
  const double v = RoundThreshold(round, singleRound);
  const int32_t sides = SideCount();
  const FrameSlotTable& table = *context.frameSlots;
  ReceivingTerms receiving(table, reach);
  ForEachSet(context, own, [&](int32_t frame, const FrameSlots& slots, SlotRange set) {
    SetHarmonicArrays levels;
    SetHarmonicArrays surplus;
    SetHarmonicExcess(context, frame, set.first, levels, surplus, reach, false);
    const double spread = SlotPitchSpread(slots, frame, set.first);
    receiving.Start(frame);
    for (int32_t j = set.first; j <= set.last; ++j) {
      const size_t h = HarmonicAt(slots, j);
      if (h == 0 || surplus[0][h] + surplus[Index(sides - 1)][h] < v) continue;
      GivingTerms giving(table, frame, j, reach);
      ForEachOverlappingSet(slots, frame, j, set.last, [&](int32_t u, double share) {
        for (int32_t k = 0; k < sides; ++k) {
          const double x = surplus[Index(k)][h];
          const double receivable =
              ReceivableLevel(table, frame, giving.Get(k, x), receiving.Get(u, k), u, k, spread);
          const double amount = std::min(receivable, surplus[Index(k)][h]) * share;
          if (!(amount >= v)) continue;
          MoveRequest request{frame, j, u, k, amount, v, true, true};
          MoveAmount(context, request, [&](int32_t layer, double part) {
            ClearOverlapsBelow(slots, u, k);
            const SlotRange receivingSet = SetSlotRange(slots, u);
            if (round == 1 && !singleRound) {
              // Growing the receiving set backward touches both its sides.
              ExtendSetBackward(context, frame, j, u, k, layer, part, v);
              giving.Forget();
              receiving.Forget(receivingSet, 0);
              receiving.Forget(receivingSet, 1);
            } else {
              giving.Forget(k);
              receiving.Forget(receivingSet, k);
            }
            moved += part;
            smallest = std::min(smallest, part);
          });
        }
        if (RemoveEmptyLayers(*slots.points[j])) giving.Forget();
      });
    }
  });
}

}  // namespace

void RefineHarmonicTables(AnalysisContext& context, int32_t first, int32_t end) {
  ListFrameSlots(context, false);
  RedistributeShortWindow(context, first, end, false);
  ListFrameSlots(context, false);
  RedistributeAgainstModel(context, first, end);
  RedistributeLongWindow(context, first, end);
  TrimHighHarmonics(context, first, end);
  SortAndTrimLayers(context, first, end);
  AssignSetPans(context, first, end);
}

ShortWindowRounds RedistributeShortWindow(AnalysisContext& context, int32_t first, int32_t end, bool singleRound) {
  const int32_t reach = FramesForSeconds(0.025);
  const FrameSpan span = SpanAround(context, first, end, reach);
  const FrameSpan own = OwnFrames(context, first, end);
  const int32_t rounds = singleRound ? 1 : kMaxShortWindowRounds;
  const PitchRangeKeeping keeping(*context.frameSlots);
  ShortWindowRounds done;
  for (int32_t round = 1; round <= rounds; ++round) {
    CopySideFrequencies(context, span.first, span.end);
    ClearWorkValues(context, span.first, span.end);
    const OverlapListing listing(*context.frameSlots, span.first, span.end);
    double moved = 0.0;
    double smallest = std::numeric_limits<double>::max();
    ShortWindowRound(context, own, reach, round, singleRound, moved, smallest);
    MergeSides(context, span.first, span.end);
    done.moved[done.count] = moved;
    done.smallestMove[done.count] = moved > 0.0 ? smallest : 0.0;
    ++done.count;
    if (round > 2 && moved < kLeastWorthARound) break;
  }
  return done;
}

void RedistributeAgainstModel(AnalysisContext& context, int32_t first, int32_t end) {
  const FrameSpan own = OwnFrames(context, first, end);
  CopySideFrequencies(context, own.first, own.end);
  const PitchRangeKeeping keeping(*context.frameSlots);
  const int32_t sides = SideCount();
  ForEachSet(context, own, [&](int32_t frame, const FrameSlots& slots, SlotRange set) {
    for (int32_t k = 0; k < sides; ++k) {
      const std::array<double, kSetHarmonics> sums = SetSideLevels(slots, set, k);
      std::array<double, kSetHarmonics> model{};
      FitSetModel(sums, slots.points[set.first]->fundamental, model.data());
      for (int32_t j = set.first; j <= set.last; ++j) {
        const size_t h = HarmonicAt(slots, j);
        double excess = std::max(0.0, sums[h] - model[h]);
        if (h == 0 || excess < 1.0) continue;
        ForEachOverlappingSet(slots, frame, j, set.last, [&](int32_t u, double share) {
          if (!(share * excess >= 1.0)) return;
          MoveRequest request{frame, j, u, k, share * excess, 1.0, false, false};
          MoveAmount(context, request, [&](int32_t, double part) { excess -= part; });
        });
      }
    }
  });
  MergeSides(context, own.first, own.end);
}

void RedistributeLongWindow(AnalysisContext& context, int32_t first, int32_t end) {
  const int32_t reach = FramesForSeconds(0.15);
  const FrameSpan span = SpanAround(context, first, end, reach);
  const FrameSlotTable& table = *context.frameSlots;
  CopySideFrequencies(context, span.first, span.end);
  ClearWorkValues(context, span.first, span.end);
  const OverlapListing listing(*context.frameSlots, span.first, span.end);
  const PitchRangeKeeping keeping(*context.frameSlots);
  const int32_t sides = SideCount();
  ReceivingTerms receiving(table, reach);
  ForEachSet(context, OwnFrames(context, first, end), [&](int32_t frame, const FrameSlots& slots, SlotRange set) {
    SetHarmonicArrays levels;
    SetHarmonicArrays means;
    SetHarmonicExcess(context, frame, set.first, levels, means, reach, true);
    const double spread = SlotPitchSpread(slots, frame, set.first);
    receiving.Start(frame);
    for (int32_t j = set.first; j <= set.last; ++j) {
      const size_t h = HarmonicAt(slots, j);
      std::array<double, 2> excess = {levels[0][h] - means[0][h], levels[1][h] - means[1][h]};
      if (h == 0 || excess[0] + excess[1] < 1.0) continue;
      GivingTerms giving(table, frame, j, reach);
      ForEachOverlappingSet(slots, frame, j, set.last, [&](int32_t u, double share) {
        for (int32_t k = 0; k < sides; ++k) {
          if (excess[Index(k)] < 1.0) continue;
          const double receivable =
              ReceivableLevel(table, frame, giving.Get(k, excess[Index(k)]), receiving.Get(u, k), u, k, spread);
          const double amount = std::min(receivable * share, excess[Index(k)]);
          if (!(amount >= 1.0)) continue;
          MoveRequest request{frame, j, u, k, amount, 1.0, true, false};
          MoveAmount(context, request, [&](int32_t, double part) {
            giving.Forget(k);
            receiving.Forget(SetSlotRange(slots, u), k);
            ClearOverlapsBelow(slots, u, k);
            excess[Index(k)] -= part;
          });
        }
        if (RemoveEmptyLayers(*slots.points[j])) giving.Forget();
      });
    }
  });
  MergeSides(context, span.first, span.end);
}

void TrimHighHarmonics(AnalysisContext& context, int32_t first, int32_t end) {
  ForEachSet(context, OwnFrames(context, first, end), [&](int32_t, const FrameSlots& slots, SlotRange set) {
    for (int32_t side = 0; side < 2; ++side) {
      const std::array<double, kSetHarmonics> sums = SetSideLevels(slots, set, side);
      std::array<double, kSetHarmonics> model{};
      FitSetModel(sums, slots.points[set.first]->fundamental, model.data());
      for (int32_t j = set.first; j <= set.last; ++j) {
        const NoteTrack& track = *slots.tracks[j];
        NoteTrackPoint& point = *slots.points[j];
        if (track.harmonicNumber <= kHighestUntrimmedHarmonic ||
            TrackPartialFrequency(track, point.fundamental) < kHighPartial) {
          continue;
        }
        const size_t h = HarmonicAt(slots, j);
        double excess = std::max(0.0, sums[h] - model[h]);
        uint16_t used = 0;
        while (excess >= 1.0) {
          const int32_t layer = PickLayer(point, side, used, excess);
          if (layer < 0) break;
          float& amplitude = point.layers[layer].amplitude[side];
          const double cut = std::min<double>(amplitude, excess);
          amplitude -= static_cast<float>(cut);
          excess -= cut;
        }
      }
    }
  });
}

void SortAndTrimLayers(AnalysisContext& context, int32_t first, int32_t end) {
  const FrameSpan own = OwnFrames(context, first, end);
  for (int32_t frame = own.first; frame < own.end; ++frame) {
    const FrameSlots slots = SlotsAt(*context.frameSlots, frame);
    for (int32_t slot = 0; slot < slots.count; ++slot) {
      NoteTrackPoint& point = *slots.points[slot];
      if (point.layerCount < 2) continue;
      for (bool swapped = true; swapped;) {
        swapped = false;
        for (int32_t l = 0; l + 1 < point.layerCount; ++l) {
          if (PointLevel(point, l + 1) > PointLevel(point, l)) {
            std::swap(point.layers[l], point.layers[l + 1]);
            swapped = true;
          }
        }
      }
      const float weakest = std::max(1.0f, PointLevel(point, 0) * kWeakestKeptLayer);
      int32_t kept = 1;
      while (kept < point.layerCount && PointLevel(point, kept) > weakest) ++kept;
      point.layerCount = static_cast<uint8_t>(std::min(kept, kMostLayersKept));
    }
  }
}
