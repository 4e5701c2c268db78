/*
 * Reverses a stretch of a note by swapping frames pairwise from both ends towards the middle, in
 * the note's own harmonic record. A copy of the record is taken first, because the re-phasing at
 * the end needs the state before the swap. Between the two, the row's cached frequency and pitch
 * are derived again from the mirrored frames.
 */
#include "editing/note_reverse.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "document/harmonic_record.h"
#include "document/note_accessors.h"
#include "document/note_record.h"
#include "document/pitch_conversions.h"
#include "document/track_store.h"
#include "editing/phase_continuity.h"
#include "notes/note_rows.h"

namespace {

// Exchanges the values of two frames of every layer of one harmonic.
void SwapLayerFrames(HarmonicRecord& record, int32_t harmonic, int32_t a, int32_t b)
{
  // Layers lie one after another in each array, one full run of frames per layer: with 100 frames,
  // frame 5 of layer 1 is at index 105.
  HarmonicLayers& layers = *record.harmonics[harmonic];
  const int32_t frames = HarmonicFrameCount(record);
  const bool percussion = IsPercussionRecord(record);
  for (int32_t layer = 0; layer < record.layerCounts[harmonic]; ++layer) {
    const int32_t x = layer * frames + a;
    const int32_t y = layer * frames + b;
    if (layers.frequencies != nullptr && !percussion) std::swap(layers.frequencies[x], layers.frequencies[y]);
    if (layers.phases != nullptr) std::swap(layers.phases[x], layers.phases[y]);
    if (layers.amplitudes != nullptr) std::swap(layers.amplitudes[x], layers.amplitudes[y]);
  }
}

template <typename T>
void SwapIfPresent(std::vector<T>& values, int32_t a, int32_t b)
{
  // Testing the larger index covers both, so an empty or shorter array is left as it is.
  if (static_cast<size_t>(std::max(a, b)) < values.size()) std::swap(values[a], values[b]);
}

// Mirrors count frames from index first (record-relative indices).
void MirrorFrames(HarmonicRecord& record, int32_t first, int32_t count, const uint8_t* harmonicMask)
{
  const bool percussion = IsPercussionRecord(record);
  // Half the count is enough, as each step places two frames. First 2 and count 5 swap 2 with 6
  // and 3 with 5; the middle frame 4 stays.
  for (int32_t d = first; d < first + count / 2; ++d) {
    const int32_t mirror = first + (first + count - 1) - d;
    if (!percussion) {
      SwapIfPresent(record.fundamental, d, mirror);
      SwapIfPresent(record.referenceFundamental, d, mirror);
    }
    // Pan and fundamentals belong to the whole note, so they are mirrored even when the mask
    // selects only some harmonics.
    SwapIfPresent(record.pan, d, mirror);
    for (int32_t harmonic = 0; harmonic < record.harmonicCount; ++harmonic) {
      if (record.harmonics[harmonic] == nullptr || (harmonicMask != nullptr && harmonicMask[harmonic] == 0)) continue;
      SwapLayerFrames(record, harmonic, d, mirror);
    }
  }
}

}  // namespace

void ReverseNoteFrames(uint32_t note, int32_t first, int32_t count, const uint8_t* harmonicMask, int32_t track,
                       bool searchAll)
{
  TrackRecord* trackRecord = TrackAt(track);
  if (trackRecord == nullptr) return;
  NoteArray& notes = trackRecord->noteArrays[0];
  if (note >= static_cast<uint32_t>(notes.count)) return;
  NoteRecord& reversed = notes.notes[note];
  HarmonicRecord* record = NoteAnalysis(reversed);
  if (record == nullptr) return;
  // Must precede the mirroring; if the copy fails, the note is still unchanged.
  const std::unique_ptr<HarmonicRecord> before = DuplicateNote(record, false, false);
  if (before == nullptr) return;

  // Scripts pass ranges: a range that reaches past the record mirrors only
  // the frames there are.
  first = std::max(first, record->firstFrame);
  // A start past the record's end leaves 0 frames. For a record ending at 100, first 95 and count
  // 10 mirror 5.
  const int32_t available = std::max(record->endFrame - first, 0);
  count = count < 0 ? available : std::min(count, available);
  // The record's arrays start at its first frame, hence the subtraction. With fewer than two
  // frames nothing is swapped, but the steps below still run.
  if (count > 1) MirrorFrames(*record, first - record->firstFrame, count, harmonicMask);

  // The frequency comes first, since the pitch is converted from it.
  reversed.frequency = NotePitch(reversed, -1, -1);
  reversed.pitch = FrequencyToMidi(reversed.frequency, kReferencePitch);
  RephaseFromPreviousNote(note, true, before.get(), nullptr, true, track, searchAll, nullptr, -1);
}
