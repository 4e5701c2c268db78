#include "editing/note_join.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "audio/engine_activity.h"
#include "audio/playback_commands.h"
#include "document/document_lock_hold.h"
#include "document/harmonic_record.h"
#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "document/note_harmonics.h"
#include "document/note_id_set.h"
#include "document/note_list.h"
#include "document/note_record.h"
#include "document/note_table.h"
#include "document/pitch_conversions.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "document/undo_store.h"
#include "document/view_hooks.h"
#include "editing/layer_cells.h"
#include "editing/selection_queries.h"
#include "engine/kernels.h"
#include "engine/line_fit.h"
#include "notes/interaction_hooks.h"
#include "notes/note_measures.h"
#include "notes/note_rows.h"
#include "notes/note_split.h"
#include "notes/view_hooks.h"
#include "platform/alerts.h"

namespace {

// Neighbouring notes whose stretch ratios differ by more are not joined.
constexpr double kStretchTolerance = 0.001;
// A layer this loud or quieter counts as silent and is taken over.
constexpr uint16_t kSilentAmplitude = 1;

// A frame position rounded as durations are (adding 0.5, truncating),
// limited to the int32 range (a tiny stretch ratio can make it huge).
int32_t RoundFrames(double frames)
{
  const double rounded = std::trunc(frames + 0.5);
  if (!(rounded > INT32_MIN)) return rounded == rounded ? INT32_MIN : 0;
  return rounded >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(rounded);
}

float FirstFundamental(const HarmonicRecord& record)
{
  return record.fundamental.empty() ? 0.0f : record.fundamental[0];
}

// Why two neighbouring selected notes cannot be joined, or null.
const Text16* JoinRefusal(const NoteRecord& a, const NoteRecord& b)
{
  if (std::fabs(static_cast<double>(NoteStretchRatio(b, -1)) - NoteStretchRatio(a, -1)) > kStretchTolerance) {
    return u"To join notes, they either need to be all unstretched, or all stretched by the same amount.";
  }
  if (IsPercussionNote(a) != IsPercussionNote(b)) {
    return u"To join notes, they either need to be all percussion or all harmonic.";
  }
  if (IsPercussionNote(a) && FirstFundamental(*NoteAnalysis(a)) != FirstFundamental(*NoteAnalysis(b))) {
    return u"To join percussion notes, they all need to be of the same frequency range.";
  }
  return nullptr;
}

void TakeOver(const LayerCell& cell, const SourceLayer& source)
{
  if (cell.frequency != nullptr) *cell.frequency = source.frequency;
  if (cell.amplitude != nullptr) *cell.amplitude = source.amplitude;
  if (cell.phases != nullptr) *cell.phases = source.phases;
}

// The shape the joined record grows into, and the multiples its harmonics
// keep through every reshape.
struct JoinShape {
  int32_t harmonics = 0;
  uint8_t layers[kMaxHarmonics] = {};
  uint8_t multiples[kMaxHarmonics] = {};
};

// Reshapes the record to `frames` frames and the shape's harmonics and
// layers; new layers of an unchanged frame count get frequencies and
// advancing phases. The harmonics keep the shape's multiples. False, with
// the record as it was, when memory runs out.
bool Reshape(HarmonicRecord& record, int32_t frames, const JoinShape& shape, double secondsPerFrame)
{
  std::unique_ptr<HarmonicRecord> work = DuplicateNote(&record, false, false);
  if (!work || !ResizeNote(*work, frames, shape.harmonics, shape.layers, secondsPerFrame)) return false;
  for (int32_t h = 0; h < work->harmonicCount; ++h) {
    if (work->harmonics[h] != nullptr) work->harmonics[h]->multiple = shape.multiples[h];
  }
  work->firstFrame = record.firstFrame;
  work->endFrame = record.firstFrame + frames;
  SwapHarmonicArrays(record, *work);
  return true;
}

// Finds the source layer a place among the layers of its harmonic at the
// frame: the first silent one, or the first whose phases it continues, or
// a new layer while the harmonic has fewer than the most layers a harmonic
// can have. Otherwise the source layer is dropped at this frame.
void PlaceLayer(HarmonicRecord& record, JoinShape& shape, int32_t harmonic, int32_t frame, const SourceLayer& source,
                double secondsPerFrame)
{
  const int32_t layers = record.layerCounts[harmonic];
  for (int32_t i = 0; i < layers; ++i) {
    const LayerCell cell = CellOf(record, harmonic, i, frame);
    if (cell.amplitude == nullptr) return;
    if (cell.Frequency() == 0.0f || *cell.amplitude <= kSilentAmplitude) {
      TakeOver(cell, source);
      return;
    }
    if (PhasesContinue(cell, source, secondsPerFrame)) {
      MergeIntoLayer(record, harmonic, i, frame, source);
      return;
    }
  }
  if (layers >= kMaxLayers) return;
  shape.layers[harmonic] = static_cast<uint8_t>(layers + 1);
  if (!Reshape(record, HarmonicFrameCount(record), shape, secondsPerFrame)) {
    shape.layers[harmonic] = static_cast<uint8_t>(layers);
    return;
  }
  TakeOver(CellOf(record, harmonic, layers, frame), source);
}

// Mixes frame g of the source record into frame t of the joined one.
void MixFrame(HarmonicRecord& record, JoinShape& shape, int32_t t, HarmonicRecord& source, int32_t g,
              double secondsPerFrame)
{
  const double targetLevel = SumNoteAmplitudes(&record, record.firstFrame + t, -1, 0, 0, nullptr);
  const double sourceLevel = SumNoteAmplitudes(&source, source.firstFrame + g, -1, 0, 0, nullptr);
  // Where both are silent the joined record keeps its own pitch and pan.
  if (targetLevel + sourceLevel > 0.0) {
    const auto weigh = [&](double target, double value) {
      return (target * targetLevel + value * sourceLevel) / (targetLevel + sourceLevel);
    };
    const auto mix = [&](std::vector<float>& target, const std::vector<float>& values) {
      if (t < static_cast<int32_t>(target.size()) && g < static_cast<int32_t>(values.size())) {
        float& value = target[static_cast<size_t>(t)];
        value = static_cast<float>(weigh(value, values[static_cast<size_t>(g)]));
      }
    };
    if (g < ValueFrames(source) && t < ValueFrames(record)) {
      mix(record.fundamental, source.fundamental);
      mix(record.referenceFundamental, source.referenceFundamental);
    }
    if (t < static_cast<int32_t>(record.pan.size()) && g < static_cast<int32_t>(source.pan.size())) {
      record.pan[static_cast<size_t>(t)] =
          RoundPan(weigh(record.pan[static_cast<size_t>(t)], source.pan[static_cast<size_t>(g)]));
    }
  }
  for (int32_t m = 0; m < source.harmonicCount && m < record.harmonicCount; ++m) {
    for (int32_t j = 0; j < source.layerCounts[m]; ++j) {
      const LayerCell cell = CellOf(source, m, j, g);
      if (cell.amplitude == nullptr) break;
      const SourceLayer layer{cell.Frequency(), *cell.amplitude, cell.Phases()};
      PlaceLayer(record, shape, m, t, layer, secondsPerFrame);
    }
  }
}

// Mixes note b's record into the joined record from b's place on, the
// joined record's frames being stretched by `ratio` from track frame
// firstFrame on.
void MixInNote(HarmonicRecord& record, JoinShape& shape, int32_t firstFrame, double ratio, NoteRecord& b,
               double secondsPerFrame)
{
  HarmonicRecord* source = NoteAnalysis(b);
  if (source == nullptr) return;
  int32_t start = 0;
  int32_t end = 0;
  NoteRowFrameRange(b, 0, start, end, false);
  const int32_t place = std::max(RoundFrames((start - firstFrame) / ratio), 0);
  const double scale = UsableStretchRatio(b, -1) / ratio;
  const int32_t frames = HarmonicFrameCount(*source);
  for (int32_t g = 0; g < frames; ++g) {
    const int64_t t = static_cast<int64_t>(RoundFrames(g * scale)) + place;
    if (t >= HarmonicFrameCount(record)) break;
    MixFrame(record, shape, static_cast<int32_t>(t), *source, g, secondsPerFrame);
  }
}

// Fills the frames from `first` on that no note reached (fundamental still
// 0) with the pitch and pan of the frame before, and silent layers whose
// frequencies hold and whose phases keep advancing.
void BridgeGaps(HarmonicRecord& record, int32_t first, double secondsPerFrame)
{
  const bool percussion = IsPercussionRecord(record);
  const int32_t frames = HarmonicFrameCount(record);
  for (int32_t k = first; k < frames; ++k) {
    const size_t fundamentalIndex = static_cast<size_t>(std::min(k, ValueFrames(record) - 1));
    if (record.fundamental.empty() || record.fundamental[fundamentalIndex] != 0.0f) continue;
    const size_t at = static_cast<size_t>(k);
    if (!percussion) {
      const auto carry = [&](std::vector<float>& values) {
        if (at < values.size()) values[at] = k > 0 ? values[at - 1] : kMiddleCFrequency;
      };
      carry(record.fundamental);
      carry(record.referenceFundamental);
    }
    if (at < record.pan.size()) record.pan[at] = k > 0 ? record.pan[at - 1] : int16_t{0};
    if (percussion) continue;
    for (int32_t h = 0; h < record.harmonicCount; ++h) {
      for (int32_t l = 0; l < record.layerCounts[h]; ++l) {
        const LayerCell cell = CellOf(record, h, l, k);
        if (cell.frequency == nullptr) continue;
        const LayerCell before = k > 0 ? CellOf(record, h, l, k - 1) : cell;
        if (k > 0) *cell.frequency = before.Frequency();
        if (*cell.frequency == 0.0f) {
          *cell.frequency =
              PartialFrequency(1, static_cast<float>(h + 1), record.inharmonicity, record.fundamental[at]);
        }
        if (k == 0 || cell.phases == nullptr || before.phases == nullptr) continue;
        *cell.phases = AdvancePhasePair(*before.phases, *cell.frequency, secondsPerFrame);
      }
    }
  }
}

// What the join reads of the selection before it changes anything.
struct JoinPlan {
  uint32_t first = 0;         // the note that stays
  uint32_t lowest = 0;        // the index range of the undo step
  uint32_t highest = 0;
  float endTime = 0.0f;       // the latest end of the joined notes
  int32_t firstFrame = 0;     // the first note's frames on the track, stretched
  int32_t firstEnd = 0;
  int32_t endFrame = 0;       // the latest stretched end frame
  double ratio = 1.0;         // the first note's stretch ratio (0 or less counts as 1)
  double secondsPerFrame = 0.0;
  JoinShape shape;
};

void WidenShape(JoinShape& shape, const HarmonicRecord& record)
{
  for (int32_t k = shape.harmonics; k < record.harmonicCount; ++k) {
    shape.multiples[k] = record.harmonics[k] != nullptr ? record.harmonics[k]->multiple : static_cast<uint8_t>(k + 1);
  }
  shape.harmonics = std::max<int32_t>(shape.harmonics, record.harmonicCount);
  for (int32_t k = 0; k < record.harmonicCount; ++k) {
    shape.layers[k] = std::max(shape.layers[k], record.layerCounts[k]);
  }
}

JoinPlan PlanJoin(NoteArray& notes, const NoteList& selection)
{
  JoinPlan plan;
  plan.first = plan.lowest = selection.items[0];
  plan.highest = selection.items[static_cast<size_t>(selection.count - 1)];
  const NoteRecord& a = notes.notes[plan.first];
  plan.endTime = a.end;
  NoteRowFrameRange(a, 0, plan.firstFrame, plan.firstEnd, true);
  plan.endFrame = plan.firstEnd;
  if (const HarmonicRecord* record = NoteAnalysis(a)) WidenShape(plan.shape, *record);
  for (int32_t i = 1; i < selection.count; ++i) {
    const NoteRecord& b = notes.notes[selection.items[static_cast<size_t>(i)]];
    plan.endTime = std::max(plan.endTime, b.end);
    int32_t start = 0;
    int32_t end = 0;
    NoteRowFrameRange(b, 0, start, end, true);
    plan.endFrame = std::max(plan.endFrame, end);
    if (const HarmonicRecord* record = NoteAnalysis(b)) WidenShape(plan.shape, *record);
  }
  plan.ratio = UsableStretchRatio(a, -1);
  plan.secondsPerFrame = NoteSecondsPerFrame(a, -1);
  return plan;
}

// Widens the first note's record over every selected note and mixes the
// others in. False when the record could not be widened (it is left as it
// was).
bool JoinRecords(NoteArray& notes, const NoteList& selection, JoinPlan& plan)
{
  HarmonicRecord& record = *NoteAnalysis(notes.notes[plan.first]);
  const int32_t oldFrames = HarmonicFrameCount(record);
  // The count decides the end frame, so the end never names a frame the
  // arrays do not have; the record never loses frames it had.
  const int32_t frames = std::max(RoundFrames((plan.endFrame - plan.firstFrame) / plan.ratio), oldFrames);
  // New frames come out of the reshape cleared.
  if (!Reshape(record, frames, plan.shape, plan.secondsPerFrame)) return false;
  for (int32_t i = 1; i < selection.count; ++i) {
    MixInNote(record, plan.shape, plan.firstFrame, plan.ratio, notes.notes[selection.items[static_cast<size_t>(i)]],
              plan.secondsPerFrame);
  }
  BridgeGaps(record, oldFrames, plan.secondsPerFrame);
  return true;
}

// Joins the selection into its first note under the DocumentLock; false
// when the first note's record could not be widened.
bool JoinSelection(JoinPlan& plan)
{
  NoteArray& notes = *CurrentRipNotes();
  NoteList& selection = NoteSelection();
  NoteRecord& a = notes.notes[plan.first];
  if (NoteAnalysis(a) != nullptr && !JoinRecords(notes, selection, plan)) return false;
  a.end = a.firstEnd = plan.endTime;
  a.unstretchedEnd = static_cast<float>((plan.endTime - a.start) / plan.ratio + a.unstretchedStart);
  while (selection.count > 1) {
    // A note that cannot be deleted would stay selected for ever.
    if (!DeleteNote(selection.items[1], -1, kNoRipKey, false)) break;
  }
  NoteRecord& joined = notes.notes[plan.first];
  UpdateNoteRowSummary(joined, 0);
  RecheckNotesTuning(static_cast<int32_t>(plan.first), static_cast<int32_t>(plan.first));
  if (notes::interactionHooks().HasTimeSelection()) FitSelectionTimeRange(false);
  return true;
}

// The join, with the selection first cut at its time span when asked (the
// parts outside stay in the Rip). The undo step of the selection's index
// range comes before the cut, so that undo brings the notes back whole.
void JoinSelectedNotes(bool cutAtSpan)
{
  if (WaveLoadActive != 0 || RecordingActive != 0 || RipFrameCount(-1) == 0 || !CanJoinNotes(true)) return;
  StopSelectionPlayback(false);
  JoinPlan plan = PlanJoin(*CurrentRipNotes(), NoteSelection());
  const int32_t track = ResolveTrack(-1);
  const NoteIdSet undoNotes =
      NoteIdSetFromRange(track, static_cast<int32_t>(plan.lowest), static_cast<int32_t>(plan.highest));
  if (!StoreEditUndoStep(&undoNotes, track, true)) return;
  {
    DocumentLockHold lock;
    bool join = true;
    if (cutAtSpan) {
      CropNoteListToRange(nullptr, true, true, true);
      join = CanJoinNotes(false);
      if (join) plan = PlanJoin(*CurrentRipNotes(), NoteSelection());
    }
    if (join && !JoinSelection(plan)) return;
    SortTrackNotes(track, 0, false);
  }
  notes::viewHooks().RenderSelectedNoteImages(true);
  document::viewHooks().RequestRedraw();
  WVSetTrackSaved(0, -1);
}

}  // namespace

bool CanJoinNotes(bool showMessage)
{
  const NoteList& selection = NoteSelection();
  const NoteArray* notes = CurrentRipNotes();
  if (notes == nullptr || selection.count < 2) return false;
  for (int32_t i = 0; i < selection.count; ++i) {
    if (selection.items[static_cast<size_t>(i)] >= static_cast<uint32_t>(notes->count)) return false;
  }
  for (int32_t i = 0; i + 1 < selection.count; ++i) {
    const Text16* refusal = JoinRefusal(notes->notes[selection.items[static_cast<size_t>(i)]],
                                        notes->notes[selection.items[static_cast<size_t>(i) + 1]]);
    if (refusal != nullptr) {
      if (showMessage) ShowMessage(nullptr, refusal, 0);
      return false;
    }
  }
  return true;
}

void JoinNotes() { JoinSelectedNotes(false); }

void JoinNotesCutAtSpan() { JoinSelectedNotes(true); }
