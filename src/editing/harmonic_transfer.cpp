#include "editing/harmonic_transfer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "audio/playback_commands.h"
#include "document/document_lock_hold.h"
#include "document/harmonic_record.h"
#include "document/interaction_hooks.h"
#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "document/note_harmonics.h"
#include "document/note_id_set.h"
#include "document/note_list.h"
#include "document/note_record.h"
#include "document/note_table.h"
#include "document/pitch_conversions.h"
#include "document/rip_list.h"
#include "document/saturated_amplitude.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "document/undo_restore.h"
#include "document/undo_ring.h"
#include "document/undo_store.h"
#include "document/view_hooks.h"
#include "editing/interaction_hooks.h"
#include "editing/transfer_partners.h"
#include "editing/transfer_placement.h"
#include "notes/note_rows.h"
#include "platform/alerts.h"
#include "platform/key_state.h"
#include "platform/text16.h"

namespace {

constexpr int32_t kCaptionCapacity = 64;
// A harmonic number counts as whole within this.
constexpr double kWholeTolerance = 0.01;
// A reference fundamental this close to the shifted one is taken as equal.
constexpr float kSameReference = 0.01f;  // Hz
constexpr int32_t kAttenuationDb = -20;

int32_t RoundHalfUp(double x) { return static_cast<int32_t>(std::trunc(x + 0.5)); }

// The slot the next undo step of the current track goes to.
int32_t NextUndoSlot()
{
  const UndoRing* ring = FindTrackUndoRing(-1);
  return ring != nullptr ? ring->current : 0;
}

// Counts an undo step stored since `before` into the transfer's steps once
// the transfer has stored its own.
void CountStoredStep(int32_t before)
{
  HarmonicTransferState& state = harmonicTransferState();
  if (state.undoStored && NextUndoSlot() != before) ++state.undoStepsStored;
}

void ForgetUndoSteps()
{
  HarmonicTransferState& state = harmonicTransferState();
  state.undoStored = false;
  state.undoStepsStored = 0;
  state.pastedPartners.clear();
}

// Notes the paste since the id counter stood at firstId made: the partners
// pasted into the current Rip.
void RememberPastedPartners(uint32_t firstId)
{
  HarmonicTransferState& state = harmonicTransferState();
  const NoteArray* notes = CurrentRipNotes();
  for (int32_t n = 0; notes != nullptr && n < notes->count; ++n) {
    const HarmonicRecord* record = NoteAnalysis(notes->notes[n]);
    if (record != nullptr && record->noteId >= firstId) state.pastedPartners.push_back(record->noteId);
  }
}

// A note with no frame of any level: what a pasted partner that received
// nothing (or gave it all back) is left as.
bool HoldsNoSound(const NoteRecord& note)
{
  const HarmonicRecord* record = NoteAnalysis(note);
  if (record == nullptr) return true;
  for (int32_t frame = record->firstFrame; frame < record->endFrame; ++frame) {
    if (SumNoteAmplitudes(record, frame, -1, 0, 0, nullptr) > 0.0f) return false;
  }
  return true;
}

// At the end of the mode: the pasted partners left without sound go, so
// that no note the Rip file would leave out stays in the Rip. The
// transfer's undo step holds them (they were made after it).
void DeleteSoundlessPartners()
{
  HarmonicTransferState& state = harmonicTransferState();
  const NoteArray* notes = CurrentRipNotes();
  if (state.pastedPartners.empty() || notes == nullptr) return;
  std::sort(state.pastedPartners.begin(), state.pastedPartners.end());
  std::vector<uint32_t> soundless;
  for (int32_t n = 0; n < notes->count; ++n) {
    const NoteRecord& note = notes->notes[n];
    const HarmonicRecord* record = NoteAnalysis(note);
    if (record == nullptr || !std::binary_search(state.pastedPartners.begin(), state.pastedPartners.end(),
                                                 record->noteId)) {
      continue;
    }
    if (HoldsNoSound(note)) soundless.push_back(static_cast<uint32_t>(n));
  }
  state.pastedPartners.clear();
  if (soundless.empty()) return;
  DeleteNotes(-1, soundless, kNoRipKey);
  document::viewHooks().ClearNoteImageCache(-1);
}

// The view's copies of the selected notes made again; in a transfer mode
// this stores an undo step of the selected notes.
bool SnapshotSelectedNotes()
{
  const int32_t before = NextUndoSlot();
  const bool made = editing::interactionHooks().SnapshotSelectedNotes(true);
  CountStoredStep(before);
  return made;
}

bool StoreTransferUndoStep(const NoteIdSet& set)
{
  if (!StoreEditUndoStep(&set, -1, true)) return false;
  HarmonicTransferState& state = harmonicTransferState();
  state.undoStored = true;
  state.undoStepsStored = 1;
  return true;
}

void PlaySelection()
{
  const TrackRecord* track = TrackAt(-1);
  const bool playInMode1 = track != nullptr && (track->flags & kTrackNew) != 0;
  StartPlayback(false, &NoteSelection(), false, true, playInMode1, false, -1.0f, -1.0f);
}

void BeginProgress(std::string_view caption)
{
  Text16 text[kCaptionCapacity];
  document::interactionHooks().ProgressBegin(Text16FromUtf8(text, kCaptionCapacity, caption));
}

// The note after a change of its harmonics: sorted into place and drawn
// afresh.
void SettleTrack()
{
  SortTrackNotes(-1, 0, false);
  document::viewHooks().ClearNoteImageCache(-1);
}

// New harmonic count and layer counts of a shifted copy, and for each new
// harmonic the old harmonic number it coincides with (0: none).
struct HarmonicMap {
  int32_t count = 0;
  std::array<uint8_t, kMaxHarmonics> layers{};
  std::array<int32_t, kMaxHarmonics> source{};
};

// Maps new harmonic i onto old harmonic round(x) when x is whole and the
// old note has that harmonic.
void MapHarmonic(HarmonicMap& map, const HarmonicRecord& record, int32_t i, double x)
{
  const int32_t old = RoundHalfUp(x);
  if (std::fabs(x - old) > kWholeTolerance || old < 1 || old > record.harmonicCount) return;
  map.layers[static_cast<size_t>(i)] = record.layerCounts[old - 1];
  map.source[static_cast<size_t>(i)] = old;
}

HarmonicMap MapShiftedHarmonics(const HarmonicRecord& record, float amount)
{
  HarmonicMap map;
  const int32_t n = record.harmonicCount;
  if (amount >= 0.0f) {
    const double r = amount + 1.0;
    map.count = static_cast<int32_t>(std::max(n / r + 0.5, 1.0));
    for (int32_t i = 0; i < map.count; ++i) MapHarmonic(map, record, i, (i + 1) * r);
  } else {
    const double r = 1.0 - amount;
    map.count = std::min(static_cast<int32_t>(n * r + 0.5), kMaxHarmonics);
    for (auto i = static_cast<int32_t>(-amount); i < map.count; i = static_cast<int32_t>(i + r)) {
      MapHarmonic(map, record, i, (i + 1) / r);
    }
  }
  return map;
}

// Moves every frame's fundamental by the factor within the pitch band; the
// reference follows in proportion.
void ShiftFundamentals(HarmonicRecord& record, float u)
{
  // A percussion record keeps one fundamental for all its frames.
  const int32_t end = IsPercussionRecord(record) ? std::min(record.firstFrame + 1, record.endFrame) : record.endFrame;
  for (int32_t frame = record.firstFrame; frame < end; ++frame) {
    const float current = NoteFrequencyAtFrame(&record, frame);
    const float f = std::clamp(current * u, AnalysisTiming.lowestNoteFrequency, AnalysisTiming.highestNoteFrequency);
    float reference = current > 0.0f ? f * (OriginalPitchAtFrame(&record, frame) / current) : f;
    if (std::fabs(reference - f) < kSameReference) reference = f;
    WVSetNotePitchAtFrame(&record, frame, false, f);
    SetOriginalPitchAtFrame(&record, frame, reference);
  }
}

// Gives each mapped harmonic of the reshaped record the frequencies and
// phases of the old harmonic it coincides with, and no level.
void CopyCoincidingHarmonics(HarmonicRecord& record, const HarmonicRecord& old, const HarmonicMap& map)
{
  for (int32_t i = 0; i < map.count; ++i) {
    const int32_t from = map.source[static_cast<size_t>(i)] - 1;
    if (from < 0 || map.layers[static_cast<size_t>(i)] == 0) continue;
    for (int32_t l = 0; l < record.layerCounts[i]; ++l) {
      for (int32_t frame = record.firstFrame; frame < record.endFrame; ++frame) {
        WVSetNoteAmplitude(&record, i, frame, l, 0.0f);
        SetHarmonicPhasePair(record, i, frame, GetHarmonicPhasePair(&old, from, frame, l), l);
        WVSetHarmonicFrequency(&record, static_cast<uint32_t>(i), frame, l,
                               WVGetHarmonicFrequency(&old, static_cast<uint32_t>(from), frame, l));
      }
    }
  }
}

// Moves level between each selected note and its partners by the
// increment, from the level already moved.
void PreviewSelectedNotes(float increment)
{
  const float direction = increment > 0.0f ? 1.0f : -1.0f;
  const NoteList& selection = NoteSelection();
  for (int32_t i = 0; i < selection.count; ++i) {
    const auto note = static_cast<int32_t>(selection.items[static_cast<size_t>(i)]);
    if (CurrentRipNote(note) == nullptr) continue;
    float moved = 0.0f;
    PlaceTransferredNote(note, moved, true, direction);
    float level = std::clamp(moved + increment, -TransferLevelStep, 1.0f + TransferLevelStep);
    PlaceTransferredNote(note, level, false, direction);
  }
}

// The shifted copies of the selected notes that no partner covers yet, in
// the transfer array; existing partners are lengthened instead. False when
// a copy could not be made; escaped is set when Escape ended the loop.
bool MakeShiftedCopies(float start, float end, bool& escaped)
{
  HarmonicTransferState& state = harmonicTransferState();
  std::vector<uint32_t> sources;
  if (!CopyNotesInRange(false, &state.notes, true, &sources, nullptr, start, end - start)) return false;
  for (size_t i = 0; i < state.notes.size();) {
    document::interactionHooks().ProgressUpdate(20 + static_cast<int32_t>(i * 20 / state.notes.size()));
    if (IsKeyDown(kKeyEscape)) {
      escaped = true;
      return true;
    }
    NoteRecord* source = CurrentRipNote(static_cast<int32_t>(sources[i]));
    NoteRecord& copy = state.notes[i];
    // A note that does not take part gets no partner; one that has
    // partners throughout, or whose overlapping partners could be
    // lengthened to cover it, needs no copy.
    if (source == nullptr || !TakesPartInTransfer(*source) || !copy.analysis ||
        HasTargetPitchPartnerThroughout(sources[i]) || ExtendTargetPitchNotes(static_cast<int32_t>(sources[i]))) {
      DropTransferNote(static_cast<uint32_t>(i), &state.notes);
      sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (!ShiftNoteHarmonics(copy, *copy.analysis, false, NoteSecondsPerFrame(*source, -1))) return false;
    UpdateNoteRowSummary(copy, 0);
    ++i;
  }
  return true;
}

// Moves every coinciding harmonic of the selected notes to the partner
// pitch; false when Escape ended it.
bool MoveAllCoincidingHarmonics()
{
  const float amount = harmonicTransferState().amount;
  const float level = amount < 0.0f ? -TransferLevelStep : 1.0f + TransferLevelStep;
  const NoteList& selection = NoteSelection();
  for (int32_t j = 0; j < selection.count; ++j) {
    document::interactionHooks().ProgressUpdate(50 + j * 50 / selection.count);
    if (IsKeyDown(kKeyEscape)) return false;
    const auto note = static_cast<int32_t>(selection.items[static_cast<size_t>(j)]);
    if (CurrentRipNote(note) == nullptr) continue;
    float applied = level;
    PlaceTransferredNote(note, applied, false, amount);
  }
  return true;
}

}  // namespace

HarmonicTransferState& harmonicTransferState()
{
  static HarmonicTransferState state;
  return state;
}

float HarmonicTransferAmount()
{
  HarmonicTransferState& state = harmonicTransferState();
  // Working copies ask this from other tasks too: the reset writes only
  // when something is left to reset, which leaving the mode already did.
  if (state.mode != kHarmonicTransfer && state.amount != 0.0f) state.amount = 0.0f;
  return state.amount;
}

bool IsHarmonicTransferMode() { return harmonicTransferState().mode == kHarmonicTransfer; }

bool IsPercussionTransferMode() { return harmonicTransferState().mode == kPercussionTransfer; }

float TransferFactor()
{
  const float amount = harmonicTransferState().amount;
  if (amount > 0.0f) return amount + 1.0f;
  if (amount < 0.0f) return 1.0f / (1.0f - amount);
  return 1.0f;
}

void EnterTransferMode(int32_t direction)
{
  HarmonicTransferState& state = harmonicTransferState();
  state.lastPreviewIncrement = 0.0f;
  if (direction < 0) {
    if (state.mode != kPercussionTransfer) {
      state.mode = kPercussionTransfer;
      ForgetUndoSteps();
    }
    state.amount = 0.0f;
  } else if (direction > 0) {
    const bool entering = state.mode != kHarmonicTransfer;
    state.amount = 0.0f;
    if (entering) state.mode = kHarmonicTransfer;
    StepHarmonicTransfer(0);
    if (entering) ForgetUndoSteps();
  }
}

TransferStepResult StepHarmonicTransfer(int32_t step)
{
  HarmonicTransferState& state = harmonicTransferState();
  auto s = static_cast<float>(step);
  // Around 0 the amount moves in halves: ..., -1, -0.5, 0, 0.5, 1, ...
  if ((state.amount < 0.99f && step > 0 && state.amount >= -1.01f) ||
      (state.amount <= 1.01f && step < 0 && state.amount > -0.99f)) {
    s *= 0.5f;
  }
  state.amount += s;
  if (state.mode == kTransferOff) ForgetUndoSteps();
  state.mode = kHarmonicTransfer;
  if (!SnapshotSelectedNotes()) {
    state.amount = 0.0f;
    state.mode = kTransferOff;
    state.lastPreviewIncrement = 0.0f;
    return {false, 0.0f};
  }
  if (state.amount > 0.0f) state.attenuate = true;
  state.lastPreviewIncrement = 0.0f;
  return {true, state.amount};
}

void LeaveTransferMode(bool undo)
{
  HarmonicTransferState& state = harmonicTransferState();
  if (state.mode == kTransferOff) return;
  if (!undo) {
    const DocumentLockHold hold;
    DeleteSoundlessPartners();
  }
  state.amount = 0.0f;
  state.mode = kTransferOff;
  SnapshotSelectedNotes();
  if (state.undoStored && undo) {
    for (int32_t n = state.undoStepsStored; n > 0 && CanUndo(); --n) Undo(false);
  }
  ForgetUndoSteps();
}

bool ShiftNoteHarmonics(NoteRecord& note, HarmonicRecord& record, bool pitchOnly, float secondsPerFrame)
{
  const HarmonicTransferState& state = harmonicTransferState();
  if (state.mode != kHarmonicTransfer) return true;
  const float u = TransferFactor();
  note.frequency *= u;
  note.pitch = FrequencyToMidi(note.frequency, kReferencePitch);
  ShiftFundamentals(record, u);
  if (pitchOnly) return true;

  const HarmonicMap map = MapShiftedHarmonics(record, state.amount);
  const std::unique_ptr<HarmonicRecord> old = DuplicateNote(&record, false, false);
  if (!old) return false;
  if (!ResizeNote(record, -1, map.count, map.layers.data(), secondsPerFrame)) return false;
  CopyCoincidingHarmonics(record, *old, map);
  return true;
}

void PreviewHarmonicTransfer(float increment)
{
  HarmonicTransferState& state = harmonicTransferState();
  if (state.mode != kHarmonicTransfer) return;
  // Leaving with Escape must be able to take the whole preview back, so
  // nothing changes without its undo step.
  if (!state.undoStored && !StoreTransferUndoStep(NoteIdSetFromTrack(-1))) return;
  {
    const DocumentLockHold hold;
    // Without its partners the preview would move nothing: the next one
    // tries again.
    if (state.lastPreviewIncrement == 0.0f && !TransferHarmonics(0, false, nullptr)) return;
    state.lastPreviewIncrement = increment;
    PreviewSelectedNotes(increment);
    SettleTrack();
  }
  SetRipListEntryModified(-1, 1);
  document::InteractionHooks& view = document::interactionHooks();
  if (view.ViewMode() == kHarmonicEditViewMode) {
    const NoteList& selection = NoteSelection();
    // The preview only shows the note: no mask applies while it runs.
    view.LoadHarmonicEditNote(selection.count == 1 ? static_cast<int32_t>(selection.items[0]) : -1, false);
  }
  state.attenuate = false;
  PlaySelection();
}

bool TransferHarmonics(int32_t mode, bool finish, const NoteIdSet* undoSet)
{
  HarmonicTransferState& state = harmonicTransferState();
  if (state.mode != kHarmonicTransfer || NoteSelection().count == 0) return true;
  document::InteractionHooks& view = document::interactionHooks();
  bool transferred = false;
  {
    const DocumentLockHold hold;
    if (finish && !state.undoStored &&
        !StoreTransferUndoStep(undoSet != nullptr ? *undoSet : NoteIdSetFromList(true, nullptr))) {
      return false;
    }
    BeginProgress("Transferring Harmonics");
    view.ProgressUpdate(10);
    float start = 0.0f;
    float end = 0.0f;
    view.GetSelectionSpan(start, end, nullptr);
    bool escaped = false;
    const uint32_t firstPastedId = NoteIdCounter.load();
    const bool made = MakeShiftedCopies(start, end, escaped) &&
                      (escaped || state.notes.empty() || InsertNotesFromArray(true, &state.notes, false, start, 1.0f));
    RememberPastedPartners(firstPastedId);
    if (!made) {
      view.ProgressEnd();
      SettleTrack();
      ShowMessage(nullptr, u"There was a problem placing the note.", 0);
      return false;
    }
    if (!escaped) {
      view.ProgressUpdate(50);
      if (mode == 2) escaped = !MoveAllCoincidingHarmonics();
    }
    if (mode == 2) DeleteSoundlessPartners();
    transferred = !escaped;
    view.ProgressEnd();
    SettleTrack();
  }
  if (finish) {
    SetRipListEntryModified(-1, 1);
    state.attenuate = false;
    PlaySelection();
  }
  if (mode == 2) {
    state.amount = 0.0f;
    state.mode = kTransferOff;
    SnapshotSelectedNotes();
  }
  return transferred;
}

void AttenuateTransferredHarmonics(HarmonicRecord* record, int32_t copyMode)
{
  const HarmonicTransferState& state = harmonicTransferState();
  const float amount = HarmonicTransferAmount();
  if (record == nullptr || !(amount > 0.0f) || copyMode != kCopyForRendering || !state.attenuate) return;
  const auto factor = static_cast<float>(DbToFactor(kAttenuationDb));
  const int32_t count = std::min<int32_t>(record->harmonicCount, kMaxHarmonics);
  // Counts harmonics up to the amount: with a whole amount a this lowers
  // harmonics a + 1, 2 (a + 1), ...; with 0.5 the count never matches.
  float counter = 0.0f;
  for (int32_t i = 0; i < count; ++i) {
    if (counter != amount) {
      counter += 1.0f;
      continue;
    }
    counter = 0.0f;
    for (int32_t l = 0; l < record->layerCounts[i]; ++l) {
      for (int32_t frame = record->firstFrame; frame < record->endFrame; ++frame) {
        const float level = WVGetHarmonicLevel(record, static_cast<uint32_t>(i), frame, l);
        WVSetNoteAmplitude(record, i, frame, l, SaturatedAmplitude(level * factor));
      }
    }
  }
}
