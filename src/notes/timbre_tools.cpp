/*
 * Measures, colours, marks and rewrites notes by comparing short windows of them with taught ones.
 * The numeric features are taken on a temporary working copy, while ApplyTimbreToNote rewrites the
 * amplitudes and phases of the note it is given. Clipboard transfer and marking each teach into a
 * private store that lives only for the call. SelectSimilarNotes works from the marks that
 * MarkSimilarNotes left in the notes' flags.
 */
#include "notes/timbre_tools.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "document/note_accessors.h"
#include "document/note_harmonics.h"
#include "document/note_selection.h"
#include "document/track_store.h"
#include "document/view_hooks.h"
#include "engine/engine_params.h"
#include "notes/editing_hooks.h"
#include "notes/instrument_catalogue.h"
#include "notes/interaction_hooks.h"
#include "notes/timbre_scoring.h"
#include "notes/timbre_training.h"
#include "platform/text_format.h"

namespace {

constexpr float kLeastMatchScore = 0.1f;
constexpr double kChangeWindowSeconds = 0.025;
constexpr double kSimilarWindowSeconds = 0.05;
constexpr double kShortestSimilarWindowSeconds = 0.02;
constexpr float kSimilarScore = 0.35f;
constexpr uint8_t kSimilarTeachingLevel = 5;
// Clipboard notes are taught at the lowest level that the description
// search visits (it walks levels 5 down to 1, so level-0 windows would
// never be found and nothing would be carried over).
constexpr uint8_t kTransferTeachingLevel = 1;

// The low 8 bits of an 8-bit component scaled by factor.
int ScaledComponent(int component, double factor)
{
  // The product goes through 64 bits because a score just under 1 drives the factor into the
  // millions, too much for an int once multiplied. Results above 255 wrap instead of stopping at
  // full brightness: 200 times 1.5 is 300, which comes out as 44.
  return static_cast<int>(static_cast<int64_t>(component * factor) & 0xff);
}

// A note's instrument for comparisons: 0 and none are the same.
uint16_t ComparedInstrument(int32_t note)
{
  NoteArray* notes = CurrentRipNotes();
  // An index outside the Rip answers kNoInstrument, so two such indexes compare as equal.
  if (notes == nullptr || note < 0 || note >= notes->count) return kNoInstrument;
  const HarmonicRecord* record = NoteAnalysis(notes->notes[note]);
  const uint16_t instrument = record != nullptr ? record->candidates[0].instrument : kNoInstrument;
  return instrument == 0 ? kNoInstrument : instrument;
}

// Null counts as not pitched, so callers can pass the result of NoteAnalysis unchecked.
bool IsPitched(const HarmonicRecord* record) { return record != nullptr && !IsPercussionRecord(*record); }

// Whether the note's windows sound like the taught ones: the level-weighted
// mean score of the windows of one length (0.05 s halved down to 0.02 s)
// reaches kSimilarScore.
bool SoundsLikeTaught(HarmonicRecord& note, TimbreStore& store)
{
  const std::unique_ptr<HarmonicRecord> copy = TimbreWorkingCopy(note);
  if (!copy) return false;
  float low = 0.0f;
  float high = 0.0f;
  NoteLevelStats(*copy, low, high);
  // Halving goes on only while the length is at least the shortest: if 0.05 s is 10 frames and
  // 0.02 s is 4, lengths 10 and 5 are tried and 2 is not. The first length that reaches the
  // threshold settles the answer.
  const int32_t shortest = TimbreWindowFrames(kShortestSimilarWindowSeconds);
  for (int32_t length = TimbreWindowFrames(kSimilarWindowSeconds); length >= shortest; length /= 2) {
    double weighted = 0.0;
    double weight = 0.0;
    for (const NoteWindow& window : NoteTimbreWindows(*copy, length, low, high)) {
      const float level = TimbreVectorLevelSum(window.timbre);
      const float score =
          SearchTimbreDescriptions(window.timbre, nullptr, -1, nullptr, nullptr, nullptr, false, &store, -1, true);
      // Loud windows count more: scores of 0.5 at level 3 and 0.1 at level 1 average (1.5 + 0.1) /
      // 4 = 0.4, which passes, where the plain mean of 0.3 would not.
      weighted += static_cast<double>(score) * level;
      weight += level;
    }
    // A length without usable windows leaves the weight at 0; the check avoids dividing by it and
    // moves on to a shorter length.
    if (weight > 0.0 && weighted / weight >= kSimilarScore) return true;
  }
  return false;
}

}  // namespace

RGBColor NoteMatchColour(const HarmonicRecord& note, int32_t frame)
{
  TimbreVector levels;
  int32_t position = frame;
  // The band of -1 to -1 switches the level check off, so the frame is turned down only when it
  // holds no level.
  if (!ComputeWindowTimbre(levels, note, position, 1, -1.0f, -1.0f)) return {};
  // With its offsets zeroed, the frame's own phases have no say in the match.
  std::fill(std::begin(levels.phaseOffsets), std::end(levels.phaseOffsets), 0.0f);
  int32_t best = -1;
  const float score =
      SearchTimbreDescriptions(levels, &best, -1, nullptr, nullptr, nullptr, false, nullptr, -1, true);
  if (best < 0 || score < kLeastMatchScore) return {};
  const TimbreStore& store = GlobalTimbreStore();
  const uint32_t instrument =
      static_cast<uint32_t>(store.groups[static_cast<size_t>(store.descriptions[static_cast<size_t>(best)]->group)]
                                ->instrument);
  const RGBColor colour = TrackInstrumentColour(instrument);
  if (instrument == 0 || instrument == kNoInstrument) return colour;
  // At a score of 1 the factor would divide by zero: the match is perfect.
  if (score >= 1.0f) return MakeRGBColor(255, 255, 255);
  // A score of 0.5 gives 0.4 / 0.5 = 0.8, so a component of 200 becomes 160; the factor passes 1
  // once the score passes 0.55. The red of instrument 0 sets a floor under weak matches, whose
  // quotient is close to 0.
  const double factor = std::max((score - kLeastMatchScore) / (1.0 - score), ColorRed8(TrackInstrumentColour(0)) / 255.0);
  return MakeRGBColor(ScaledComponent(ColorRed8(colour), factor), ScaledComponent(ColorGreen8(colour), factor),
                      ScaledComponent(ColorBlue8(colour), factor));
}

float NoteTimbreChange(HarmonicRecord& note)
{
  const std::unique_ptr<HarmonicRecord> copy = TimbreWorkingCopy(note);
  if (!copy) return 0.0f;
  float low = 0.0f;
  float high = 0.0f;
  NoteLevelStats(*copy, low, high);
  std::vector<NoteWindow> windows =
      NoteTimbreWindows(*copy, TimbreWindowFrames(kChangeWindowSeconds), low, high);
  // A note without a single whole window inside the level band is measured frame by frame instead.
  // One long window is enough to stay out of this fallback, and then the result is 0.
  if (windows.empty()) windows = NoteTimbreWindows(*copy, 1, low, high);
  if (windows.size() < 2) return 0.0f;
  double similarity = 0.0;
  for (size_t i = 1; i < windows.size(); ++i) {
    const TimbreVector& window = windows[i].timbre;
    // Neighbours in the list need not touch in time, since frames outside the band are skipped.
    // Similarities of 0.8 and 0.6 over three windows give 1 - 0.7 = 0.3.
    similarity += TimbreSimilarity(window, windows[i - 1].timbre, TimbreVectorLevelSum(window));
  }
  return static_cast<float>(1.0 - similarity / static_cast<double>(windows.size() - 1));
}

void NoteFeatureText(HarmonicRecord& note, Text16* text)
{
  // One copy serves three of the features, which read 0 when it cannot be made. NoteTimbreChange
  // is handed the note itself because it makes its own copy.
  const std::unique_ptr<HarmonicRecord> copy = TimbreWorkingCopy(note);
  const double attack = copy ? AttackRatio(*copy) : 0.0;
  const double vibrato = copy ? VibratoDepth(*copy) : 0.0;
  const double spread = copy ? PitchSpread(*copy) : 0.0;
  fb_swprintf(text, kNoteFeatureTextCapacity, u"A %.2f, V %.2f, PV %.2f, TV %.2f", attack, vibrato, spread,
              static_cast<double>(NoteTimbreChange(note)));
}

void ApplyTimbreToNote(const TimbreDescription& description, HarmonicRecord& note, int32_t position, int32_t length)
{
  // Only harmonics that both sides have are written, but the sum below runs over the description's
  // levels regardless of the note. With levels 2, 1, 1 a frame level of 8 becomes 4, 2, 2, while a
  // note of two harmonics receives just 4 and 2.
  const int32_t harmonics = std::min<int32_t>(note.harmonicCount, description.harmonicCount);
  float levelSum = 0.0f;
  for (int32_t k = 0; k < std::min<int32_t>(description.harmonicCount, kMaxTimbreHarmonics); ++k) {
    levelSum += description.levels[k];
  }
  if (levelSum == 0.0f) return;
  const int32_t layers = EngineLayerCounts[0] + EngineLayerCounts[1];
  const int32_t end = std::min(position + length, note.endFrame);
  for (int32_t frame = std::max(position, note.firstFrame); frame < end; ++frame) {
    for (int32_t layer = 0; layer < layers; ++layer) {
      // The level is read before the first write, since each write changes the amplitudes it is
      // summed from. A silent layer is skipped, its phases included.
      const float level = SumNoteAmplitudes(&note, frame, layer, 0, 0, nullptr);
      if (level == 0.0f) continue;
      for (int32_t k = 0; k < harmonics; ++k) {
        WVSetNoteAmplitude(&note, k, frame, layer, level * description.levels[k] / levelSum);
        SetHarmonicPhasePair(note, k, frame, 0, layer);
      }
    }
  }
}

void ApplyTaughtTimbres(uint16_t instrument, TimbreStore* store)
{
  NoteArray* notes = CurrentRipNotes();
  if (instrument == 0 || notes == nullptr) return;
  const TimbreStore& tables = TimbreStoreOrGlobal(store);
  const int32_t restrict = instrument == kNoInstrument ? -1 : instrument;
  const int32_t length = TimbreWindowFrames(kChangeWindowSeconds);
  for (int32_t i = 0; i < notes->count; ++i) {
    HarmonicRecord* record = NoteAnalysis(notes->notes[i]);
    if (!IsPitched(record) || !IsNoteSelected(i, nullptr)) continue;
    // The windows are measured on the note itself, not on a working copy, so window.start is a
    // frame of the note being rewritten. They are all collected before the first change, so no
    // window is matched by already altered amplitudes.
    for (const NoteWindow& window : NoteTimbreWindows(*record, length, -1.0f, -1.0f)) {
      int32_t best = -1;
      SearchTimbreDescriptions(window.timbre, &best, restrict, nullptr, nullptr, nullptr, true, store, -1, true);
      if (best >= 0) ApplyTimbreToNote(*tables.descriptions[static_cast<size_t>(best)], *record, window.start, length);
    }
    // The old candidates describe the timbre the note had before. This match goes by the global
    // tables even when the timbres came from a private store.
    ComputeNoteTimbre(*record, -1);
  }
  document::viewHooks().ClearNoteImageCache(-1);
}

void TransferClipboardTimbres()
{
  uint32_t count = 0;
  NoteRecord* clipboard = notes::editingHooks().NoteClipboardNotes(count);
  TimbreStore taught = PrivateTimbreStore();
  for (uint32_t i = 0; i < count; ++i) {
    HarmonicRecord* record = NoteAnalysis(clipboard[i]);
    // Giving a store of its own also keeps the teaching from recording an undo step.
    if (IsPitched(record)) AddTimbreDescription(*record, kTransferTeachingLevel, &taught, clipboard[i].start);
  }
  if (!taught.descriptions.empty()) ApplyTaughtTimbres(kNoInstrument, &taught);
}

void MarkSimilarNotes()
{
  NoteArray* notes = CurrentRipNotes();
  if (notes == nullptr) return;
  // Old marks go before any early return, so a run that teaches nothing leaves none behind.
  for (int32_t i = 0; i < notes->count; ++i) notes->notes[i].flags &= ~kNoteSimilarMark;
  TimbreStore taught = PrivateTimbreStore();
  // Teaching is finished before any note is scored, because every note is compared with the whole
  // selected set.
  for (int32_t i = 0; i < notes->count; ++i) {
    HarmonicRecord* record = NoteAnalysis(notes->notes[i]);
    if (IsPitched(record) && IsNoteSelected(i, nullptr)) {
      AddTimbreDescription(*record, kSimilarTeachingLevel, &taught, notes->notes[i].start);
    }
  }
  if (taught.descriptions.empty()) return;
  for (int32_t i = 0; i < notes->count; ++i) {
    NoteRecord& note = notes->notes[i];
    if (!IsNoteInstrumentEnabled(note, -1)) continue;
    if (!IsNoteSelected(i, nullptr) && !notes::interactionHooks().NoteLeftOfOrigin(i)) continue;
    if (SoundsLikeTaught(*NoteAnalysis(note), taught)) note.flags |= kNoteSimilarMark;
  }
}

void ClearSimilarMarks()
{
  NoteArray* notes = CurrentRipNotes();
  if (notes == nullptr) return;
  for (int32_t i = 0; i < notes->count; ++i) notes->notes[i].flags &= ~kNoteSimilarMark;
}

void SelectSimilarNotes()
{
  NoteArray* notes = CurrentRipNotes();
  if (notes == nullptr) return;
  for (int32_t i = 0; i < notes->count; ++i) {
    if ((notes->notes[i].flags & kNoteSimilarMark) != 0) SelectNote(static_cast<uint32_t>(i), true, nullptr, nullptr);
  }
}

bool InstrumentsEqual(int32_t noteA, int32_t noteB) { return ComparedInstrument(noteA) == ComparedInstrument(noteB); }

float FeaturePairDistance(float a, float b, bool capped)
{
  const float distance = std::fabs(a - b);
  return capped ? std::min(distance, 1.0f) : distance;
}

bool AnyNonZeroValuePair(const std::array<std::array<float, 2>, 48>& pairs)
{
  return std::any_of(pairs.begin(), pairs.end(), [](const std::array<float, 2>& pair) {
    return pair[0] != 0.0f || pair[1] != 0.0f;
  });
}

bool AnyNonZeroFeature(const std::array<float, 58>& values)
{
  return std::any_of(values.begin(), values.end(), [](float value) { return value != 0.0f; });
}

void PrepareAlternativeTimbreMeasures() {}
