#include "editing/pending_note_changes.h"

#include <algorithm>
#include <cstring>
#include <list>

#include "document/note_accessors.h"
#include "document/rip_list.h"
#include "document/scripting_hooks.h"
#include "document/track_store.h"
#include "editing/layer_cells.h"
#include "editing/note_by_id.h"
#include "editing/note_edit_scope.h"

namespace {

std::list<PendingNoteChange>& pendingChanges()
{
  static std::list<PendingNoteChange> changes;
  return changes;
}

// Folds layer w of a harmonic into layer k at frame index i when w sounds
// there and both phase halves of the two continue each other. True when
// folded.
bool FoldLayerAtFrame(HarmonicRecord& record, int32_t harmonic, int32_t k, int32_t w, int32_t i, float framePeriod)
{
  const LayerCell added = CellOf(record, harmonic, w, i);
  if (*added.amplitude == 0) return false;
  const SourceLayer source{added.Frequency(), *added.amplitude, added.Phases()};
  if (!PhasesContinue(CellOf(record, harmonic, k, i), source, framePeriod)) return false;
  MergeIntoLayer(record, harmonic, k, i, source);
  *added.amplitude = 0;
  return true;
}

// Folds every added layer (at or above the recorded layer count) into the
// earlier layers it continues, frame by frame. True when anything folded.
bool FoldAddedLayers(HarmonicRecord& record, const PendingNoteChange& pending, float framePeriod)
{
  bool folded = false;
  for (int32_t i = 0; i < HarmonicFrameCount(record); ++i) {
    for (int32_t h = 0; h < record.harmonicCount; ++h) {
      const int32_t layers = record.layerCounts[h];
      for (int32_t k = 0; k < layers; ++k) {
        for (int32_t w = std::max<int32_t>(k + 1, pending.layerCounts[h]); w < layers; ++w) {
          folded = FoldLayerAtFrame(record, h, k, w, i, framePeriod) || folded;
        }
      }
    }
  }
  return folded;
}

bool LayerSilent(const HarmonicLayers& harmonic, int32_t layer, int32_t frames)
{
  const uint16_t* amplitudes = harmonic.amplitudes + layer * frames;
  return std::all_of(amplitudes, amplitudes + frames, [](uint16_t a) { return a == 0; });
}

// Copies layer `from` of a harmonic over layer `to`.
void MoveLayer(const HarmonicRecord& record, HarmonicLayers& harmonic, int32_t from, int32_t to)
{
  const int32_t frames = HarmonicFrameCount(record);
  std::memmove(harmonic.amplitudes + to * frames, harmonic.amplitudes + from * frames, sizeof(uint16_t) * frames);
  std::memmove(harmonic.phases + to * frames, harmonic.phases + from * frames, sizeof(uint32_t) * frames);
  const int32_t values = ValueFrames(record);
  std::memmove(harmonic.frequencies + to * values, harmonic.frequencies + from * values, sizeof(float) * values);
}

// Moves the layers with sound at or above the recorded count of each
// harmonic down over the silent ones, writing the layer counts that keep
// them into layers.
void CompactAddedLayers(HarmonicRecord& record, const PendingNoteChange& pending, uint8_t* layers)
{
  const int32_t frames = HarmonicFrameCount(record);
  for (int32_t h = 0; h < record.harmonicCount; ++h) {
    const int32_t count = record.layerCounts[h];
    int32_t kept = std::min<int32_t>(pending.layerCounts[h], count);
    for (int32_t l = kept; l < count; ++l) {
      if (LayerSilent(*record.harmonics[h], l, frames)) continue;
      if (l != kept) MoveLayer(record, *record.harmonics[h], l, kept);
      ++kept;
    }
    layers[h] = static_cast<uint8_t>(kept);
  }
}

// The recorded harmonic count, or one past the last harmonic that keeps
// layers when that is higher; never above the present count.
int32_t TrimmedHarmonicCount(const HarmonicRecord& record, const PendingNoteChange& pending, const uint8_t* layers)
{
  int32_t withLayers = 0;
  for (int32_t h = 0; h < record.harmonicCount; ++h) {
    if (layers[h] > 0) withLayers = h + 1;
  }
  return std::min<int32_t>(record.harmonicCount, std::max<int32_t>(pending.harmonicCount, withLayers));
}

bool FrameSilent(const HarmonicRecord& record, int32_t i, int32_t harmonics, const uint8_t* layers)
{
  const int32_t frames = HarmonicFrameCount(record);
  for (int32_t h = 0; h < harmonics; ++h) {
    for (int32_t l = 0; l < layers[h]; ++l) {
      if (record.harmonics[h]->amplitudes[l * frames + i] != 0) return false;
    }
  }
  return true;
}

// The frame count without the trailing silent frames, not below the
// recorded count.
int32_t TrimmedFrameCount(const HarmonicRecord& record, const PendingNoteChange& pending, int32_t harmonics,
                          const uint8_t* layers)
{
  int32_t frames = HarmonicFrameCount(record);
  while (frames > pending.frameCount && FrameSilent(record, frames - 1, harmonics, layers)) --frames;
  return frames;
}

// Moves the note's current, unstretched and first end times earlier by the
// time of the dropped frames.
void MoveNoteEndsEarlier(NoteRecord& note, int32_t dropped, int32_t oldFrames)
{
  const float shift = static_cast<float>(dropped) * (note.end - note.start) / static_cast<float>(oldFrames);
  note.end -= shift;
  note.unstretchedEnd -= shift;
  note.firstEnd -= shift;
}

}  // namespace

PendingNoteChange& RecordPendingNoteChange(uint32_t ripKey, const HarmonicRecord& record, uint32_t what,
                                           bool mergeLayers)
{
  std::list<PendingNoteChange>& changes = pendingChanges();
  auto found = std::find_if(changes.begin(), changes.end(),
                            [&](const PendingNoteChange& change) { return change.noteId == record.noteId; });
  if (found == changes.end()) {
    found = changes.insert(changes.end(), PendingNoteChange{});
    found->noteId = record.noteId;
    found->ripKey = ripKey;
  }
  PendingNoteChange& change = *found;
  if (mergeLayers) change.mergeLayers |= 1;
  const uint32_t fresh = what & ~change.recorded;
  if ((fresh & kPendingFrameCount) != 0) change.frameCount = HarmonicFrameCount(record);
  if ((fresh & kPendingLayerCounts) != 0) std::copy_n(record.layerCounts, kMaxHarmonics, change.layerCounts);
  if ((fresh & kPendingHarmonicCount) != 0) change.harmonicCount = record.harmonicCount;
  change.recorded |= fresh;
  return change;
}

bool TrimNoteAfterScriptChange(HarmonicRecord& record, const PendingNoteChange& pending, NoteRecord& note,
                               int32_t track)
{
  const int32_t frames = HarmonicFrameCount(record);
  // The added layers are known only when the layer counts were recorded.
  const bool merge = (pending.mergeLayers & 1) != 0 && (pending.recorded & kPendingLayerCounts) != 0;
  const bool folded = merge && FoldAddedLayers(record, pending, NoteSecondsPerFrame(note, track));
  uint8_t layers[kMaxHarmonics];
  std::copy_n(record.layerCounts, kMaxHarmonics, layers);
  if ((pending.recorded & kPendingLayerCounts) != 0) CompactAddedLayers(record, pending, layers);
  const int32_t harmonics = (pending.recorded & kPendingHarmonicCount) != 0
                                ? TrimmedHarmonicCount(record, pending, layers)
                                : int32_t{record.harmonicCount};
  const int32_t keptFrames =
      (pending.recorded & kPendingFrameCount) != 0 ? TrimmedFrameCount(record, pending, harmonics, layers) : frames;
  const bool reshaped = keptFrames != frames || harmonics != record.harmonicCount ||
                        !std::equal(layers, layers + record.harmonicCount, record.layerCounts);
  if (!reshaped) return folded;
  if (!ResizeNote(record, keptFrames, harmonics, layers, 0.0)) return true;
  if (keptFrames != frames) {
    record.endFrame = record.firstFrame + keptFrames;
    MoveNoteEndsEarlier(note, frames - keptFrames, frames);
  }
  return true;
}

void ApplyPendingNoteChanges(uint32_t ripKey, const HarmonicRecord* note)
{
  std::list<PendingNoteChange>& changes = pendingChanges();
  for (auto change = changes.begin(); change != changes.end();) {
    const bool taken = (ripKey == kEveryRipKey || change->ripKey == ripKey) &&
                       (note == nullptr || note->noteId == change->noteId);
    if (!taken) {
      ++change;
      continue;
    }
    const int32_t track = TrackOfRipKey(change->ripKey);
    const int32_t index = FindNoteIndexById(track, change->noteId);
    if (index >= 0 && IsNoteInEditScope(change->ripKey, change->noteId)) {
      ++change;
      continue;
    }
    if (index >= 0) {
      NoteRecord& changed = *NoteOfTrack(track, index);
      if (TrimNoteAfterScriptChange(*changed.analysis, *change, changed, track)) {
        document::scriptingHooks().DetachSliceObjects(change->ripKey, static_cast<uint32_t>(index));
      }
    }
    change = changes.erase(change);
  }
}

int32_t PendingNoteChangeCount() { return static_cast<int32_t>(pendingChanges().size()); }
