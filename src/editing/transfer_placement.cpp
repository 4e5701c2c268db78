/*
 * Redistributes harmonic level between a note and the partners found for it frame by frame, or
 * measures how much has been redistributed already. PlaceTransferredNote drives both. For a
 * measurement or a level within 0 to 1 it walks the note's frames twice, first to find the largest
 * excess, then to measure or move against it; a level outside that range needs one pass and no
 * model. Each frame goes through MeasurePair and then MovedShare or ApplyFrame, which hands single
 * harmonics to MoveLevel. One TransferLayerMap serves the whole call, and touched partners are
 * tidied only after the last frame.
 */
#include "editing/transfer_placement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "document/harmonic_record.h"
#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "document/note_harmonics.h"
#include "document/note_list.h"
#include "document/note_record.h"
#include "document/note_table.h"
#include "document/saturated_amplitude.h"
#include "editing/harmonic_transfer.h"
#include "editing/transfer_partners.h"
#include "engine/harmonic_fit.h"
#include "engine/line_fit.h"
#include "notes/note_split.h"

namespace {

// A harmonic number counts as whole within this.
constexpr double kWholeTolerance = 0.001;
// Moves of at most this much level are not made.
constexpr double kDeadBand = 0.5;
// The result of AddHarmonicLayer is compared with this value too, so index 255 never stands for a
// usable layer here.
constexpr uint8_t kNoLayer = 0xff;
constexpr int32_t kMaxMappedNotes = 32;
constexpr int32_t kMappedLayers = 256;

using Levels = std::array<double, kMaxHarmonics>;

// Adding 0.5 and truncating rounds the positive products passed in here: 2.9995 rounds to 3 and
// passes, 2.99 also rounds to 3 but fails, being 0.01 away.
bool IsWhole(double x) { return std::fabs(x - std::trunc(x + 0.5)) <= kWholeTolerance; }

// For each receiving note, the receiving layer chosen for each harmonic and
// giving layer, so that a moved layer keeps its receiving layer from frame
// to frame.
class TransferLayerMap {
 public:
  // The layers of the note; null when kMaxMappedNotes other notes are
  // mapped already.
  uint8_t* LayersOf(uint32_t noteId)
  {
    for (Entry& entry : entries_) {
      if (entry.noteId == noteId) return entry.layers.data();
    }
    // A full map does not stop the move: MoveLevel then chooses the layer anew in each frame
    // instead of remembering it.
    if (entries_.size() >= static_cast<size_t>(kMaxMappedNotes)) return nullptr;
    // Growing the vector can reallocate it and invalidate pointers returned earlier, so a caller
    // must not keep one across another call.
    Entry& entry = entries_.emplace_back();
    entry.noteId = noteId;
    entry.layers.fill(kNoLayer);
    return entry.layers.data();
  }

  static size_t Slot(int32_t harmonic, int32_t layer)
  {
    // Each receiving harmonic owns a row of 256 giving layers: harmonic 2 with layer 3 is slot 2 x
    // 256 + 3 = 515.
    return static_cast<size_t>(harmonic) * kMappedLayers + static_cast<size_t>(layer);
  }

 private:
  struct Entry {
    uint32_t noteId = 0;
    std::array<uint8_t, kMaxHarmonics * kMappedLayers> layers{};
  };
  std::vector<Entry> entries_;
};

// One side of a frame's pair.
struct PairSide {
  int32_t note = -1;
  HarmonicRecord* record = nullptr;
  int32_t frame = 0;
};

// One harmonic of one side at its frame.
struct HarmonicAt {
  const PairSide* side = nullptr;
  int32_t harmonic = 0;
};

// The frame's pair: S below, D above, harmonic k + 1 of D on harmonic
// (k + 1) r of S.
struct FramePair {
  PairSide lower;
  PairSide higher;
  double ratio = 1.0;
};

// The level sums of a frame's pair and the excess of its shared harmonics.
struct PairLevels {
  Levels own{};
  Levels pair{};
  Levels limited{};
  Levels ceiling{};
  int32_t bound = 0;
  double excess = 0.0;
};

// Calls f(p, q) for each shared position p of S below end (0-based; D's
// index q).
template <typename F>
void ForSharedPositions(double ratio, int32_t end, F f)
{
  // Only the return inside ends the loop, which relies on a positive ratio to make x grow. With
  // ratio 1.5, j = 1 gives 1.5 and is skipped, while j = 2 gives 3 and calls f(2, 1).
  for (int32_t j = 1;; ++j) {
    const double x = j * ratio;
    const auto p = static_cast<int32_t>(std::trunc(x + 0.5)) - 1;
    if (p >= end || p >= kMaxHarmonics) return;
    if (IsWhole(x)) f(p, j - 1);
  }
}

PairLevels MeasurePair(const FramePair& pair, bool withModel)
{
  PairLevels levels;
  const HarmonicRecord& s = *pair.lower.record;
  const HarmonicRecord& d = *pair.higher.record;
  for (int32_t h = 0; h < s.harmonicCount; ++h) {
    levels.own[h] = WVGetHarmonicLevel(&s, static_cast<uint32_t>(h), pair.lower.frame, -1);
  }
  // From here on `own` stays the level of S alone while `pair` also gains the level of D; the size
  // of a move is later taken as the difference between `own` and a target.
  levels.pair = levels.own;
  const int32_t mapped = std::min<int32_t>(d.harmonicCount, static_cast<int32_t>(kMaxHarmonics / pair.ratio + 0.5));
  for (int32_t k = 0; k < mapped; ++k) {
    const double x = pair.ratio * (k + 1);
    const auto at = static_cast<int32_t>(std::trunc(x + 0.5)) - 1;
    if (d.layerCounts[k] == 0 || !IsWhole(x) || at >= kMaxHarmonics) continue;
    levels.pair[at] += WVGetHarmonicLevel(&d, static_cast<uint32_t>(k), pair.higher.frame, -1);
  }
  const auto reach = static_cast<int32_t>(d.harmonicCount * pair.ratio + 0.5);
  // The bound can pass the last harmonic of S: with 10 harmonics in D, ratio 1.5 and 12 harmonics
  // in S it is 15. Positions that S lacks keep an own level of zero.
  levels.bound = std::max<int32_t>(std::min(kMaxHarmonics, reach), s.harmonicCount);
  // Without the model the limit, ceiling and excess stay zero. That is enough for levels outside 0
  // to 1, where KeptLevel answers with the full sum or with zero.
  if (!withModel) return levels;
  LimitHarmonicLevels(levels.pair.data(), levels.limited.data(), levels.pair.data(), levels.bound, nullptr);
  HarmonicFitRequest request;
  request.levels = levels.pair.data();
  request.count = levels.bound;
  request.fundamental = NoteFrequencyAtFrame(&s, pair.lower.frame);
  request.smallestStride = 2;
  request.largestStride = kSetHarmonics;
  FitHarmonicLevels(request, levels.ceiling.data());
  ForSharedPositions(pair.ratio, levels.bound,
                     [&](int32_t p, int32_t) { levels.excess += levels.ceiling[p] - levels.limited[p]; });
  return levels;
}

// The share of the excess already moved out of S at this frame: 1 - the
// level S still holds above its limit over the largest excess.
float MovedShare(const FramePair& pair, const PairLevels& levels, double largestExcess)
{
  // Guards the division below; a note without excess reports that nothing has been moved.
  if (largestExcess == 0.0) return 0.0f;
  double held = 0.0;
  ForSharedPositions(pair.ratio, pair.lower.record->harmonicCount,
                     [&](int32_t p, int32_t) { held += std::max(levels.own[p] - levels.limited[p], 0.0); });
  // With a largest excess of 200 and 50 still held, the share is 1 - 50 / 200 = 0.75. The clamp
  // covers a frame that holds more than the largest excess.
  return static_cast<float>(std::clamp(1.0 - held / largestExcess, 0.0, 1.0));
}

// The level S keeps at shared position p for level P.
double KeptLevel(const PairLevels& levels, int32_t p, float level, double largestExcess, float direction)
{
  const bool noExcess = levels.excess == 0.0 && largestExcess == 0.0;
  // Without excess there is no share to scale, so the direction decides: a backward move gives S
  // the whole sum, and otherwise S keeps nothing.
  if (level < 0.0f || (noExcess && direction < 0.0f)) return levels.pair[p];
  if (level > 1.0f || noExcess) return 0.0;
  const double span = levels.ceiling[p] - levels.limited[p];
  // Scaling by largestExcess / excess makes weaker frames start giving later than the strongest
  // one. With limit 100, ceiling 160, excess 100 and largest excess 200, level 0.75 keeps 100 +
  // 0.25 x 60 x 2 = 130, while level 0.25 would give 190 and is capped at 160. The caller must
  // have skipped frames whose own excess is zero.
  return std::min(levels.limited[p] + (1.0 - level) * span * largestExcess / levels.excess, levels.ceiling[p]);
}

float SecondsPerFrameOf(int32_t note)
{
  const NoteRecord* record = CurrentRipNote(note);
  return record != nullptr ? NoteSecondsPerFrame(*record, -1) : 0.0f;
}

// A new layer of the receiving harmonic whose frequencies follow its
// fundamental; 255 when none could be added.
uint8_t AddReceivingLayer(const PairSide& side, int32_t harmonic)
{
  HarmonicRecord& record = *side.record;
  const uint8_t layer = AddHarmonicLayer(record, harmonic, SecondsPerFrameOf(side.note));
  if (layer == kNoLayer) return layer;
  // Fills every frame of the record and not just the current one, because later frames of the move
  // can reuse this layer through the map.
  for (int32_t f = record.firstFrame; f < record.endFrame; ++f) {
    const float frequency = PartialFrequency(1, static_cast<float>(harmonic + 1), record.inharmonicity,
                                             NoteFrequencyAtFrame(&record, f));
    WVSetHarmonicFrequency(&record, static_cast<uint32_t>(harmonic), f, layer, frequency);
  }
  return layer;
}

// Moves `amount` of level from the giving harmonic to the receiving one,
// each giving layer in proportion to its amplitude.
void MoveLevel(const HarmonicAt& giving, const HarmonicAt& receiving, double amount, TransferLayerMap& map,
               float period)
{
  HarmonicRecord& from = *giving.side->record;
  HarmonicRecord& to = *receiving.side->record;
  const auto h = static_cast<uint32_t>(giving.harmonic);
  const auto r = static_cast<uint32_t>(receiving.harmonic);
  const int32_t gf = giving.side->frame;
  const int32_t rf = receiving.side->frame;
  const double sum = WVGetHarmonicLevel(&from, h, gf, -1);
  // A silent giving harmonic has nothing to move (and no proportion).
  if (!(sum > 0.0)) return;
  const double share = amount / sum;
  uint8_t* remembered = map.LayersOf(to.noteId);
  for (int32_t l = 0; l < from.layerCounts[h]; ++l) {
    const double a = WVGetHarmonicLevel(&from, h, gf, l);
    // Whole units are moved, and no more than the layer holds. With a harmonic level of 400 and an
    // amount of 100 the share is 0.25, so layers of 300 and 100 give 75 and 25. A layer whose part
    // rounds to zero is passed over.
    const double moved = std::min(std::trunc(a * share + 0.5), a);
    if (moved <= 0.0) continue;
    const uint32_t phasePair = GetHarmonicPhasePair(&from, static_cast<int32_t>(h), gf, l);
    const float frequency = WVGetHarmonicFrequency(&from, h, gf, l);
    // A remembered layer comes first, then one whose phases run on, then a new one. Only a newly
    // added layer is remembered; a continuing one is searched for again in each frame.
    uint8_t layer = remembered != nullptr ? remembered[TransferLayerMap::Slot(receiving.harmonic, l)] : kNoLayer;
    if (layer == kNoLayer) {
      layer = FindContinuingLayer(to, static_cast<uint8_t>(r), rf, phasePair, period, frequency, a);
      if (layer == kNoLayer) {
        layer = AddReceivingLayer(*receiving.side, receiving.harmonic);
        if (layer == kNoLayer) continue;
        if (remembered != nullptr) remembered[TransferLayerMap::Slot(receiving.harmonic, l)] = layer;
      }
    }
    const double received = WVGetHarmonicLevel(&to, r, rf, layer);
    // The stronger side sets the frequency and phases of the receiving layer, and a tie goes to
    // the moved layer. Both levels were read before the amplitudes change below.
    if (a >= received) {
      WVSetHarmonicFrequency(&to, r, rf, layer, frequency);
      SetHarmonicPhasePair(to, receiving.harmonic, rf, phasePair, layer);
    }
    WVSetNoteAmplitude(&from, giving.harmonic, gf, l, static_cast<float>(a - moved));
    WVSetNoteAmplitude(&to, receiving.harmonic, rf, layer, SaturatedAmplitude(received + moved));
  }
}

// Applies level P to the shared harmonics of one frame's pair.
void ApplyFrame(const FramePair& pair, const PairLevels& levels, float level, double largestExcess, float direction,
                TransferLayerMap& map, float period)
{
  ForSharedPositions(pair.ratio, levels.bound, [&](int32_t p, int32_t q) {
    // A positive difference means S gives to D, a negative one that D gives back. An own level of
    // 120 with 100 to keep moves 20 up; with 130 to keep, 10 come back.
    const double delta = levels.own[p] - KeptLevel(levels, p, level, largestExcess, direction);
    // This return and those below leave only the current position; the remaining shared positions
    // are still visited.
    if ((direction > 0.0f && delta < 0.0) || (direction < 0.0f && delta > 0.0)) return;
    if (std::fabs(delta) <= kDeadBand) return;
    HarmonicAt lower{&pair.lower, p};
    HarmonicAt higher{&pair.higher, q};
    const HarmonicAt& giving = delta > 0.0 ? lower : higher;
    const HarmonicAt& receiving = delta > 0.0 ? higher : lower;
    // A side cannot give a harmonic beyond its count, whereas a receiver that is too short is
    // extended below.
    if (giving.harmonic >= giving.side->record->harmonicCount) return;
    HarmonicRecord& to = *receiving.side->record;
    if (receiving.harmonic >= to.harmonicCount &&
        !EnsureHarmonicCount(to, receiving.harmonic, SecondsPerFrameOf(receiving.side->note))) {
      return;
    }
    MoveLevel(giving, receiving, std::fabs(delta), map, period);
  });
}

// Clears the touched partners: silent layers go; a partner left empty is
// deleted when the move went against the amount's direction, else trimmed.
void SettlePartners(std::vector<int32_t>& partners, bool againstAmount)
{
  for (size_t i = 0; i < partners.size(); ++i) {
    const int32_t index = partners[i];
    NoteRecord* partner = CurrentRipNote(index);
    if (partner == nullptr || !partner->analysis) continue;
    // Has to come before the test of harmonicCount, which decides between deleting and trimming.
    RemoveSilentLayers(*partner->analysis);
    if (partner->analysis->harmonicCount == 0 && againstAmount) {
      DeleteNote(static_cast<uint32_t>(index), -1, kNoRipKey, false);
      for (size_t j = i + 1; j < partners.size(); ++j) {
        // Later entries above the deleted note move down by one: after deleting 4 from the list 4,
        // 2, 7 the rest reads 2, 6.
        if (partners[j] > index) --partners[j];
      }
    } else {
      TrimSilentNoteEnds(*partner, -1);
    }
  }
}

}  // namespace

uint8_t FindContinuingLayer(const HarmonicRecord& record, uint8_t harmonicIndex, int32_t frame, uint32_t phasePair,
                            float period, float frequency, double amplitude)
{
  if (harmonicIndex >= record.harmonicCount) return kNoLayer;
  double left = 0.0;
  double right = 0.0;
  UnpackPhasePair(phasePair, left, right);
  for (int32_t k = 0; k < record.layerCounts[harmonicIndex]; ++k) {
    double ownLeft = 0.0;
    double ownRight = 0.0;
    UnpackPhasePair(GetHarmonicPhasePair(&record, harmonicIndex, frame, k), ownLeft, ownRight);
    const float ownFrequency = WVGetHarmonicFrequency(&record, harmonicIndex, frame, k);
    const double ownAmplitude = WVGetHarmonicLevel(&record, harmonicIndex, frame, k);
    // The left and the right phase must both continue. The first layer that passes is taken, so
    // the lowest index wins when several would do.
    if (WVPhaseContinues(ownFrequency, frequency, static_cast<float>(ownLeft), static_cast<float>(left),
                         ownAmplitude, amplitude, period) &&
        WVPhaseContinues(ownFrequency, frequency, static_cast<float>(ownRight), static_cast<float>(right),
                         ownAmplitude, amplitude, period)) {
      return static_cast<uint8_t>(k);
    }
  }
  return kNoLayer;
}

void PlaceTransferredNote(int32_t note, float& level, bool measure, float direction)
{
  // Starts at the top because the frames can only lower it; it stays 1 after the early returns
  // below and when no frame finds a partner.
  if (measure) level = 1.0f;
  NoteRecord* selected = CurrentRipNote(note);
  if (!IsHarmonicTransferMode() || selected == nullptr || !selected->analysis) return;
  HarmonicRecord* own = selected->analysis.get();
  int32_t first = 0;
  int32_t last = 0;
  FindOverlappingNotes(note, first, last);
  const NoteFrameSpan where = FrameSpanOf(*selected);
  const float period = NoteSecondsPerFrame(*selected, -1);
  const float amount = HarmonicTransferAmount();
  const bool withModel = measure || (level >= 0.0f && level <= 1.0f);
  const int32_t passes = withModel ? 2 : 1;
  TransferLayerMap map;
  std::vector<int32_t> partners;
  double largestExcess = 0.0;

  for (int32_t pass = 0; pass < passes; ++pass) {
    const bool lastPass = pass == passes - 1;
    for (int32_t i = where.start; i < where.start + where.span; ++i) {
      const int32_t frame = where.RecordFrame(*own, i);
      if (frame < 0) continue;
      int32_t partner = -1;
      int32_t partnerFrame = 0;
      HarmonicRecord* other =
          FindTargetPitchPartner(note, i, frame, where.start, where.start + where.span, first, last, partner,
                                 partnerFrame);
      if (other == nullptr) continue;
      const PairSide mine{note, own, frame};
      const PairSide theirs{partner, other, partnerFrame};
      // The sign of the amount tells which side is lower: 0.5 puts the selected note below its
      // partner at ratio 1.5, and -0.5 puts it above at the same ratio.
      const FramePair pair = amount >= 0.0f ? FramePair{mine, theirs, amount + 1.0}
                                            : FramePair{theirs, mine, 1.0 - amount};
      const PairLevels levels = MeasurePair(pair, withModel);
      if (!lastPass) {
        largestExcess = std::max(largestExcess, levels.excess);
      } else if (measure) {
        // The minimum is kept, so a single frame that still holds much of its excess lowers the
        // result for the whole note.
        level = std::min(level, MovedShare(pair, levels, largestExcess));
      } else {
        // Leaves a frame without excess alone when other frames have some; going on would make
        // KeptLevel divide by zero.
        if (withModel && largestExcess != 0.0 && levels.excess == 0.0) continue;
        ApplyFrame(pair, levels, level, largestExcess, direction, map, period);
        if (std::find(partners.begin(), partners.end(), partner) == partners.end()) partners.push_back(partner);
      }
    }
  }
  if (measure) return;
  // Settling waits until the frames are done because a deletion shifts the note indices that the
  // loop uses. With a positive amount, direction -1 counts as against it, while 0 counts as with
  // it.
  SettlePartners(partners, (direction >= 0.0f) != (amount >= 0.0f));
  // Works through the record pointer, since deleting a partner may have shifted the index in
  // `note`.
  RemoveSilentLayers(*own);
}
