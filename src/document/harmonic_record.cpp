/*
 * Builds, reshapes, merges and reads the per-frame value blocks of a note record. A change of
 * shape goes through one path: an ArrayShape gives the sizes, MakeArrays or CopiedArrays fills a
 * separate NoteArrays, and InstallArrays moves that into the record under the PlaybackRenderLock.
 * Cutting, truncating and dropping layers instead shift values inside the existing blocks. Frame
 * counts come from firstFrame and endFrame, which the reshaping code reads but leaves alone, so a
 * caller that changes the length updates them after the call. The accessors at the end turn
 * absolute frames into array positions.
 */
#include "document/harmonic_record.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <numeric>
#include <type_traits>

#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "document/track_timing.h"
#include "platform/engine_locks.h"

// Starting at 1 keeps the first ids apart from 0, the noteId of a record that has not been given
// one.
std::atomic<uint32_t> NoteIdCounter{1};

namespace {

// The shape that a set of arrays is built for.
struct ArrayShape {
  int32_t frames = 0;
  int32_t harmonics = 0;
  // Entries at or past `harmonics` take no part in the sizes, yet InstallArrays stores them in the
  // record as well.
  uint8_t layers[kMaxHarmonics] = {};
  bool percussion = false;

  // Entries of the fundamental arrays and of each layer's frequencies.
  int32_t FrequencyStride() const { return percussion ? (frames > 0 ? 1 : 0) : frames; }
  // Counts at least one layer even when the harmonics have none: counts {2, 0, 3} give 5, and a
  // shape with no harmonics gives 1.
  int32_t TotalLayers() const
  {
    return std::max(1, std::accumulate(layers, layers + harmonics, 0));
  }
};

// A complete set of arrays, built before it replaces the record's own.
struct NoteArrays {
  // The entries of `block` hold raw pointers into the three value vectors below. Moving the set
  // keeps those pointers good because a moved vector hands over its buffer; copying it would leave
  // them aimed at the old set.
  std::vector<float> fundamental;
  std::vector<float> referenceFundamental;
  std::vector<int16_t> pan;
  std::vector<HarmonicLayers> block;
  std::vector<float> frequencies;
  std::vector<uint16_t> amplitudes;
  std::vector<uint32_t> phases;
};

// Points each harmonic of the shape at its layers' slices of the blocks.
void PointHarmonicsIntoBlocks(NoteArrays& arrays, const ArrayShape& shape)
{
  // Must run after the three value vectors have their final size, since a later reallocation would
  // leave the pointers dangling. With 100 frames and layer counts {2, 1, 3}, harmonic index 2
  // starts at amplitude 300. A harmonic without layers gets the same address as the next one, so
  // its layer count has to be checked before its pointers are used.
  const size_t frames = static_cast<size_t>(shape.frames);
  const size_t frequencyStride = static_cast<size_t>(shape.FrequencyStride());
  size_t layersBefore = 0;
  for (size_t h = 0; h < arrays.block.size(); ++h) {
    arrays.block[h].amplitudes = arrays.amplitudes.data() + layersBefore * frames;
    arrays.block[h].phases = arrays.phases.data() + layersBefore * frames;
    arrays.block[h].frequencies = arrays.frequencies.data() + layersBefore * frequencyStride;
    layersBefore += shape.layers[h];
  }
}

// Throws std::bad_alloc when memory cannot be had.
NoteArrays MakeArrays(const ArrayShape& shape)
{
  const size_t frames = static_cast<size_t>(shape.frames);
  const size_t frequencyStride = static_cast<size_t>(shape.FrequencyStride());
  const size_t layers = static_cast<size_t>(shape.TotalLayers());
  NoteArrays arrays;
  // resize fills with zeros, so a new set is silent, with no pan, phases or frequencies, and every
  // `multiple` is 0 until a caller sets it.
  arrays.fundamental.resize(frequencyStride);
  arrays.referenceFundamental.resize(frequencyStride);
  arrays.pan.resize(frames);
  arrays.block.resize(static_cast<size_t>(shape.harmonics));
  arrays.frequencies.resize(frequencyStride * layers);
  arrays.amplitudes.resize(frames * layers);
  arrays.phases.resize(frames * layers);
  PointHarmonicsIntoBlocks(arrays, shape);
  return arrays;
}

// The first `count` values of a vector, zeros past its end. Built by
// copying, so that no value is written twice (copies of long notes are
// large, and the whole-Rip passes make one per note).
template <typename T>
std::vector<T> PrefixCopy(const std::vector<T>& from, size_t count)
{
  std::vector<T> to;
  // Reserving first makes this a single allocation. With 3 source values and a count of 5, three
  // are copied and two zeros follow.
  to.reserve(count);
  to.assign(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(std::min(from.size(), count)));
  to.resize(count);
  return to;
}

// Appends the first `copied` of `count` values from `from` (zeros when it is
// null), then zeros up to `count`.
template <typename T>
void AppendValues(std::vector<T>& to, const T* from, size_t copied, size_t count)
{
  // `copied` must not exceed `count`, or the resize would cut off values just appended. The caller
  // reserves the whole block beforehand, so these appends do not reallocate.
  const size_t end = to.size() + count;
  if (from != nullptr) to.insert(to.end(), from, from + copied);
  to.resize(end);
}

// Appends `count` values per layer for `layers` layers: of each of the
// first `shared` layers the first `copied` values of its run in `from`
// (runs `stride` apart), zeros for the rest.
template <typename T>
void AppendLayers(std::vector<T>& to, const T* from, size_t stride, size_t shared, size_t copied, size_t layers,
                  size_t count)
{
  if (from == nullptr) shared = 0;
  // When the run length is unchanged the shared layers lie back to back in the source, so one
  // append takes them all. Otherwise each layer is taken separately: going from 100 frames to 60,
  // layer 1 is read from offset 100 and contributes 60 values; going to 150, it contributes 100
  // values and 50 zeros.
  if (stride == count && copied == count) {
    AppendValues(to, from, shared * count, layers * count);
    return;
  }
  for (size_t l = 0; l < layers; ++l) AppendValues(to, l < shared ? from + l * stride : nullptr, copied, count);
}

// The arrays of `source` in a shape of the source's kind: what both have
// (per-frame values, and every common layer's first common frames) is
// copied, the rest is zero. Each value is written once. Throws
// std::bad_alloc.
NoteArrays CopiedArrays(const HarmonicRecord& source, const ArrayShape& shape)
{
  // Source and shape have to agree on percussion, because the shape's flag also decides how the
  // source's frequencies are read.
  const size_t frames = static_cast<size_t>(shape.frames);
  const size_t frequencyStride = static_cast<size_t>(shape.FrequencyStride());
  const size_t totalLayers = static_cast<size_t>(shape.TotalLayers());
  const auto sourceFrames = static_cast<size_t>(HarmonicFrameCount(source));
  const size_t sourceFrequencyStride = shape.percussion ? 1 : sourceFrames;
  const size_t copiedFrames = std::min(frames, sourceFrames);
  // For percussion this is 1 when both sides have frames and 0 when either has none, so a source
  // without frames is not read for its single frequency.
  const size_t copiedFrequencies = std::min(frequencyStride, copiedFrames);
  NoteArrays arrays;
  arrays.fundamental = PrefixCopy(source.fundamental, frequencyStride);
  arrays.referenceFundamental = PrefixCopy(source.referenceFundamental, frequencyStride);
  arrays.pan = PrefixCopy(source.pan, frames);
  // The new entries start with `multiple` 0. ResizeNote and DuplicateNote each set it afterwards,
  // by different rules.
  arrays.block.resize(static_cast<size_t>(shape.harmonics));
  arrays.amplitudes.reserve(frames * totalLayers);
  arrays.phases.reserve(frames * totalLayers);
  arrays.frequencies.reserve(frequencyStride * totalLayers);
  for (int32_t h = 0; h < shape.harmonics; ++h) {
    // A harmonic past the source's count, or one whose pointer is null after its arrays were
    // released, counts as missing and its layers come out as zeros.
    const HarmonicLayers* from = h < source.harmonicCount ? source.harmonics[h] : nullptr;
    const size_t layers = shape.layers[h];
    const size_t shared = from != nullptr ? std::min<size_t>(layers, source.layerCounts[h]) : 0;
    AppendLayers(arrays.amplitudes, shared > 0 ? from->amplitudes : nullptr, sourceFrames, shared, copiedFrames,
                 layers, frames);
    AppendLayers(arrays.phases, shared > 0 ? from->phases : nullptr, sourceFrames, shared, copiedFrames, layers,
                 frames);
    AppendLayers(arrays.frequencies, shared > 0 ? from->frequencies : nullptr, sourceFrequencyStride, shared,
                 copiedFrequencies, layers, frequencyStride);
  }
  // A shape without layers still holds one silent layer.
  arrays.amplitudes.resize(frames * totalLayers);
  arrays.phases.resize(frames * totalLayers);
  arrays.frequencies.resize(frequencyStride * totalLayers);
  // Done last, once the appends and the padding have fixed where the buffers lie.
  PointHarmonicsIntoBlocks(arrays, shape);
  return arrays;
}

// Playback renders the notes of the track store without the DocumentLock, so
// every change that frees, replaces or re-lays a record's arrays holds the
// PlaybackRenderLock (recursive: a render that reshapes its own working
// copies already holds it).
void InstallArrays(HarmonicRecord& record, NoteArrays&& arrays, const ArrayShape& shape)
{
  // The lock spans the whole exchange, because the old buffers are freed by the move assignments
  // while the harmonic table still points into them until the loop below has run.
  MutexHold renderHold(&PlaybackRenderLock);
  record.fundamental = std::move(arrays.fundamental);
  record.referenceFundamental = std::move(arrays.referenceFundamental);
  record.pan = std::move(arrays.pan);
  record.harmonicBlock = std::move(arrays.block);
  record.frequencyBlock = std::move(arrays.frequencies);
  record.amplitudeBlock = std::move(arrays.amplitudes);
  record.phaseBlock = std::move(arrays.phases);
  // Writes all 48 layer counts but not harmonicCount, which the caller sets.
  std::copy(shape.layers, shape.layers + kMaxHarmonics, record.layerCounts);
  for (int32_t h = 0; h < kMaxHarmonics; ++h) {
    record.harmonics[h] = h < shape.harmonics ? &record.harmonicBlock[static_cast<size_t>(h)] : nullptr;
  }
}

// The percussion flag is read from the record here, so it must be set before any array is built.
// The layer counts are copied, so a template that points into the record itself is still intact
// when InstallArrays overwrites the record's counts.
ArrayShape ShapeOf(const HarmonicRecord& record, int32_t frames, int32_t harmonics, const uint8_t* layerTemplate)
{
  ArrayShape shape;
  shape.frames = std::max(0, frames);
  shape.harmonics = std::clamp(harmonics, 0, kMaxHarmonics);
  std::copy(layerTemplate, layerTemplate + kMaxHarmonics, shape.layers);
  shape.percussion = IsPercussionRecord(record);
  return shape;
}

// Read access to one layer of a record, whatever its layout.
struct LayerView {
  // Frame arguments are positions from the record's first frame and are not range-checked. With
  // 100 frames, layer 2 at position 10 reads amplitude 210. Exists must be true before a value is
  // asked for, since the harmonic pointer is null otherwise.
  const HarmonicRecord& record;
  const HarmonicLayers* harmonic;
  int32_t layer;
  int32_t frames;

  bool Exists() const { return harmonic != nullptr; }
  uint16_t Amplitude(int32_t i) const { return harmonic->amplitudes[layer * frames + i]; }
  uint32_t Phase(int32_t i) const
  {
    // A harmonic without a phase array reads as phase pair 0.
    return harmonic->phases != nullptr ? harmonic->phases[layer * frames + i] : 0;
  }
  float Frequency(int32_t i) const
  {
    if (harmonic->frequencies == nullptr) return 0.0f;
    return IsPercussionRecord(record) ? harmonic->frequencies[layer] : harmonic->frequencies[layer * frames + i];
  }
};

// Checks the harmonic index, the layer index and the table pointer in that order, so that
// layerCounts is not read out of range. A failed check still gives a view with the frame count,
// but with Exists false.
LayerView ViewLayer(const HarmonicRecord& record, int32_t harmonicIndex, int32_t layer)
{
  const bool exists = harmonicIndex >= 0 && harmonicIndex < record.harmonicCount && layer >= 0 &&
                      layer < record.layerCounts[harmonicIndex] && record.harmonics[harmonicIndex] != nullptr;
  return {record, exists ? record.harmonics[harmonicIndex] : nullptr, layer, HarmonicFrameCount(record)};
}

// Write access to one layer of a set of arrays of a known shape.
struct LayerSlot {
  // In percussion, Frequency gives the same entry for every frame, so a loop that writes it per
  // frame overwrites one value.
  HarmonicLayers& harmonic;
  int32_t layer;
  const ArrayShape& shape;

  uint16_t& Amplitude(int32_t i) { return harmonic.amplitudes[layer * shape.frames + i]; }
  uint32_t& Phase(int32_t i) { return harmonic.phases[layer * shape.frames + i]; }
  float& Frequency(int32_t i)
  {
    return shape.percussion ? harmonic.frequencies[layer] : harmonic.frequencies[layer * shape.frames + i];
  }
};

// `i` is a position inside the record, not an absolute frame, and must be below the frame count;
// percussion ignores it.
float FundamentalAt(const HarmonicRecord& record, int32_t i)
{
  if (record.fundamental.empty()) return 0.0f;
  return IsPercussionRecord(record) ? record.fundamental[0] : record.fundamental[static_cast<size_t>(i)];
}

// Fills a layer that a reshape created: frequencies from the harmonic's
// layer 0 (when it had one) or the partial rule, phases advancing from 0.
void FillNewLayer(LayerSlot slot, const NoteArrays& arrays, const HarmonicRecord& record, int32_t harmonicIndex,
                  bool hadLayers, double secondsPerFrame)
{
  // The fundamental is taken from the new arrays, so those must already hold the copied values.
  const ArrayShape& shape = slot.shape;
  LayerSlot layerZero{slot.harmonic, 0, shape};
  double phase = 0.0;
  for (int32_t i = 0; i < shape.frames; ++i) {
    float frequency = hadLayers ? layerZero.Frequency(i) : 0.0f;
    // A frame where layer 0 stores 0 Hz falls back to the partial rule too. By that rule, with no
    // inharmonicity, the third harmonic of a 100 Hz fundamental gets 300 Hz.
    if (frequency == 0.0f) {
      const float fundamental = arrays.fundamental.empty()
                                    ? 0.0f
                                    : arrays.fundamental[shape.percussion ? 0 : static_cast<size_t>(i)];
      frequency = PartialFrequency(1, static_cast<float>(harmonicIndex + 1), record.inharmonicity, fundamental);
    }
    slot.Frequency(i) = frequency;
    // Stored before advancing, so frame 0 has phase 0 and each later frame carries the phase built
    // up by the frames before it. Both halves of the pair start out equal. The running phase stays
    // a double, so packing does not add a rounding error at each frame.
    PackPhasePair(slot.Phase(i), phase, phase);
    phase = AdvancePhase(phase, frequency, secondsPerFrame);
  }
}

// The new arrays replace the record's contents, which are not carried over. On failure the old
// arrays are released as well, leaving the harmonic count in place beside null pointers; that is a
// state readers have to check for.
bool AllocateShape(HarmonicRecord& record, const ArrayShape& shape)
{
  try {
    InstallArrays(record, MakeArrays(shape), shape);
    return true;
  } catch (const std::bad_alloc&) {
    FreeHarmonicArrays(record);
    return false;
  }
}

// Drops layer `layer` of a harmonic by moving its later layers down one
// place (all three value arrays).
void RemoveLayerInPlace(HarmonicRecord& record, int32_t harmonicIndex, int32_t layer, int32_t layers)
{
  // `layers` is the number of layers still in use, which RemoveSilentLayers tracks itself because
  // record.layerCounts is not updated between removals.
  HarmonicLayers& harmonic = *record.harmonics[harmonicIndex];
  const int32_t frames = HarmonicFrameCount(record);
  const int32_t frequencyStride = IsPercussionRecord(record) ? 1 : frames;
  const auto shiftDown = [&](auto* values, int32_t stride) {
    if (values == nullptr) return;
    // Copying forward to a lower address is fine for overlapping ranges. With 3 layers of 100
    // frames, dropping layer 1 moves values 200..299 to 100..199; dropping the last layer moves
    // nothing.
    std::copy(values + (layer + 1) * stride, values + layers * stride, values + layer * stride);
  };
  shiftDown(harmonic.amplitudes, frames);
  shiftDown(harmonic.phases, frames);
  shiftDown(harmonic.frequencies, frequencyStride);
}

// The layer must exist, as the view is not checked. Only amplitudes count, so leftover phases or
// frequencies do not keep a layer. With no frames the loop does not run and the layer counts as
// silent.
bool LayerIsSilent(const HarmonicRecord& record, int32_t harmonicIndex, int32_t layer)
{
  const LayerView view = ViewLayer(record, harmonicIndex, layer);
  for (int32_t i = 0; i < view.frames; ++i) {
    if (view.Amplitude(i) != 0) return false;
  }
  return true;
}

}  // namespace

// fetch_add returns the value from before the addition, so the first caller gets 1.
uint32_t TakeNoteId() { return NoteIdCounter.fetch_add(1); }

int32_t HarmonicFrameCount(const HarmonicRecord& record) { return std::max(0, record.endFrame - record.firstFrame); }

bool IsPercussionRecord(const HarmonicRecord& record) { return (record.flags & kHarmonicPercussion) != 0; }

// Flags 0x0082 have level bits 0 and 1 set and give level 3; 0x0008 alone gives 4.
int32_t NoteReverbLevel(uint16_t flags)
{
  return ((flags & kReverbLevelBit0) != 0 ? 1 : 0) | ((flags & kReverbLevelBit1) != 0 ? 2 : 0) |
         ((flags & kReverbLevelBit2) != 0 ? 4 : 0);
}

uint16_t WithNoteReverbLevel(uint16_t flags, int32_t level)
{
  // The old level is cleared first, or its bits would mix with the new ones. Flags 0x4080 with
  // level 6 become 0x4000 and then 0x400A. Level 9 is stored as 1.
  auto bits = static_cast<uint16_t>(flags & ~(kReverbLevelBit0 | kReverbLevelBit1 | kReverbLevelBit2));
  if ((level & 1) != 0) bits |= kReverbLevelBit0;
  if ((level & 2) != 0) bits |= kReverbLevelBit1;
  if ((level & 4) != 0) bits |= kReverbLevelBit2;
  return bits;
}

bool HarmonicModeHasOwnFrequency(uint8_t mode) { return mode > 3; }

// A harmonic count of 0 means all 48 here, whereas in ResizeNote 0 leaves no harmonics and 255 is
// the value that keeps the count. Existing contents are replaced by zeros.
bool AllocateNoteArrays(HarmonicRecord& record, int32_t frames, int32_t harmonics, const uint8_t* layerTemplate)
{
  uint8_t singleLayers[kMaxHarmonics];
  std::fill(singleLayers, singleLayers + kMaxHarmonics, uint8_t{1});
  return AllocateShape(record, ShapeOf(record, frames == -1 ? HarmonicFrameCount(record) : frames,
                                       harmonics == 0 ? kMaxHarmonics : harmonics,
                                       layerTemplate != nullptr ? layerTemplate : singleLayers));
}

bool ResizeNote(HarmonicRecord& record, int32_t frames, int32_t harmonics, const uint8_t* layerTemplate,
                double secondsPerFrame)
{
  // The old frame count, harmonic count and layer counts are noted first, since InstallArrays
  // overwrites the layer counts and the steps below still compare against the old shape.
  const int32_t oldFrames = HarmonicFrameCount(record);
  const int32_t oldHarmonics = record.harmonicCount;
  uint8_t oldLayers[kMaxHarmonics];
  std::copy(record.layerCounts, record.layerCounts + kMaxHarmonics, oldLayers);
  ArrayShape shape = ShapeOf(record, frames == -1 ? oldFrames : frames, harmonics == 255 ? oldHarmonics : harmonics,
                             layerTemplate != nullptr ? layerTemplate : oldLayers);
  try {
    NoteArrays arrays = CopiedArrays(record, shape);
    for (int32_t h = 0; h < shape.harmonics; ++h) arrays.block[static_cast<size_t>(h)].multiple = static_cast<uint8_t>(h + 1);
    // Filling is limited to an unchanged frame count. When the length changes, new layers stay
    // zero and the caller has to supply their values.
    if (secondsPerFrame != 0.0 && shape.frames == oldFrames && shape.harmonics != 0) {
      for (int32_t h = 0; h < shape.harmonics; ++h) {
        // A harmonic past the old count had no values, whatever its stored layer count says, so
        // each of its layers is treated as new.
        const int32_t hadLayers = h < oldHarmonics ? oldLayers[h] : 0;
        if (shape.percussion && hadLayers == 0) continue;
        for (int32_t l = hadLayers; l < shape.layers[h]; ++l) {
          FillNewLayer({arrays.block[static_cast<size_t>(h)], l, shape}, arrays, record, h, hadLayers > 0,
                       secondsPerFrame);
        }
      }
    }
    // Everything that can throw comes before this point, so the record goes from its old arrays
    // straight to a finished new set.
    InstallArrays(record, std::move(arrays), shape);
    record.harmonicCount = static_cast<uint8_t>(shape.harmonics);
    return true;
  } catch (const std::bad_alloc&) {
    // The old contents are lost here too. A caller that must keep them reshapes a duplicate and
    // exchanges the arrays with SwapHarmonicArrays.
    FreeHarmonicArrays(record);
    return false;
  }
}

void TruncateNoteFrames(HarmonicRecord& record, int32_t frames)
{
  // Uses the record's frame count as the old layer length, so this must be called before the
  // caller moves firstFrame or endFrame.
  const int32_t oldFrames = HarmonicFrameCount(record);
  if (frames < 0 || frames >= oldFrames) return;
  MutexHold renderHold(&PlaybackRenderLock);
  const bool percussion = IsPercussionRecord(record);
  for (int32_t h = 0; h < record.harmonicCount; ++h) {
    HarmonicLayers* harmonic = record.harmonics[h];
    if (harmonic == nullptr) continue;
    const auto relay = [&](auto* values) {
      if (values == nullptr) return;
      // Layer 0 is already in place. The rest go in ascending order, because each target ends
      // before the next layer's source begins: from 100 frames to 80, layer 1 moves from 100..179
      // to 80..159, then layer 2 from 200..279 to 160..239. In descending order layer 2 would
      // overwrite layer 1 before it was read. Harmonics keep their start addresses, so unused
      // space remains between them.
      for (int32_t l = 1; l < record.layerCounts[h]; ++l) {
        std::copy_n(values + l * oldFrames, frames, values + l * frames);
      }
    };
    relay(harmonic->amplitudes);
    relay(harmonic->phases);
    if (!percussion) relay(harmonic->frequencies);
  }
}

void CutNoteFrames(HarmonicRecord& record, int32_t startFrame, int32_t count)
{
  const int32_t frames = HarmonicFrameCount(record);
  const int32_t start = startFrame - record.firstFrame;
  if (start < 0 || start >= frames || count <= 0) return;
  // A cut that runs past the end is shortened. One that starts at the first frame and covers the
  // rest leaves a record with no frames.
  count = std::min(count, frames - start);
  MutexHold renderHold(&PlaybackRenderLock);
  const bool percussion = IsPercussionRecord(record);
  const auto cut = [&](auto* values) {
    // Moves the tail over the removed frames. In a record of frames 100..199, cutting 20 frames
    // from 150 on moves positions 70..99 to 50..79. The vectors keep their size, so the entries
    // behind the new end are stale.
    if (values != nullptr) std::copy(values + start + count, values + frames, values + start);
  };
  if (!percussion) {
    if (!record.fundamental.empty()) cut(record.fundamental.data());
    if (!record.referenceFundamental.empty()) cut(record.referenceFundamental.data());
  }
  if (!record.pan.empty()) cut(record.pan.data());
  for (int32_t h = 0; h < record.harmonicCount; ++h) {
    HarmonicLayers* harmonic = record.harmonics[h];
    if (harmonic == nullptr) continue;
    // Closes the gap inside each layer while the layers still lie at the old spacing;
    // TruncateNoteFrames then brings the layers together.
    for (int32_t l = 0; l < record.layerCounts[h]; ++l) {
      const auto cutLayer = [&](auto* values) {
        if (values != nullptr) cut(values + l * frames);
      };
      cutLayer(harmonic->amplitudes);
      cutLayer(harmonic->phases);
      if (!percussion) cutLayer(harmonic->frequencies);
    }
  }
  TruncateNoteFrames(record, frames - count);
  // Changed last, because TruncateNoteFrames needs the old count. After a cut at the front,
  // position 0 holds what was the first frame behind the cut, so it is firstFrame that has to
  // advance.
  if (start == 0) {
    record.firstFrame += count;
  } else {
    record.endFrame -= count;
  }
}

bool MergeNotes(HarmonicRecord& a, HarmonicRecord& b)
{
  HarmonicRecord& target = b.firstFrame < a.firstFrame ? b : a;
  HarmonicRecord& source = b.firstFrame < a.firstFrame ? a : b;
  const int32_t oldEnd = target.endFrame;
  // The source ends no later than the target, so it adds no frames and is dropped without being
  // mixed in.
  if (oldEnd >= source.endFrame) {
    ClearHarmonicRecord(source);
    return true;
  }
  // Each harmonic gets the larger layer count of the two records, so that no layer of either is
  // lost.
  uint8_t layers[kMaxHarmonics] = {};
  for (int32_t h = 0; h < kMaxHarmonics; ++h) {
    if (h < target.harmonicCount) layers[h] = target.layerCounts[h];
    if (h < source.harmonicCount) layers[h] = std::max(layers[h], source.layerCounts[h]);
  }
  const int32_t harmonics = std::max(target.harmonicCount, source.harmonicCount);
  const int32_t oldFrames = HarmonicFrameCount(target);
  const int32_t frames = source.endFrame - target.firstFrame;
  // A time step of 0 leaves new layers zero, as the loop below writes the source's values into
  // them. On failure both records end up without arrays.
  if (!ResizeNote(target, frames, harmonics, layers, 0.0)) {
    ClearHarmonicRecord(source);
    return false;
  }
  // Set after the reshape, which took the target's old length from it.
  target.endFrame = source.endFrame;

  // Last non-zero fundamental of the target's old frames, carried over gaps.
  float gapFundamental = 0.0f;
  for (int32_t i = oldFrames - 1; i >= 0 && gapFundamental == 0.0f; --i) gapFundamental = FundamentalAt(target, i);

  ArrayShape shape = ShapeOf(target, frames, harmonics, layers);
  const int32_t halfBlock = AnalysisTiming.blockFactor / 2;
  const int32_t sourceFrames = HarmonicFrameCount(source);
  // Starts half a block before the old end, but not before the source begins and not after the old
  // end. With an old end of 100 and a block factor of 8, a source starting at 90 is written from
  // 96, one starting at 98 from 98, and one starting at 110 from 100, which makes 100..109 a gap.
  for (int32_t f = std::max(std::min(source.firstFrame, oldEnd), oldEnd - halfBlock); f < source.endFrame; ++f) {
    const int32_t i = f - target.firstFrame;
    if (i < 0) continue;
    const bool fromSource = f >= source.firstFrame;
    if (!fromSource && f < oldEnd) continue;
    const int32_t k = f - source.firstFrame;
    const auto sourceValue = [&](const auto& values) {
      using Value = typename std::decay_t<decltype(values)>::value_type;
      if (!fromSource || values.empty()) return Value{};
      // A percussion source has one fundamental for all frames, so position 0 is read whatever the
      // frame.
      return values[IsPercussionRecord(source) ? 0 : static_cast<size_t>(k)];
    };
    if (!shape.percussion) {
      // Gap frames keep the target's last known pitch while their reference fundamental, pan,
      // amplitudes and phases become 0.
      target.fundamental[static_cast<size_t>(i)] = fromSource ? sourceValue(source.fundamental) : gapFundamental;
      target.referenceFundamental[static_cast<size_t>(i)] = sourceValue(source.referenceFundamental);
    }
    target.pan[static_cast<size_t>(i)] =
        fromSource && !source.pan.empty() ? source.pan[static_cast<size_t>(k)] : int16_t{0};
    for (int32_t h = 0; h < harmonics; ++h) {
      for (int32_t l = 0; l < layers[h]; ++l) {
        LayerSlot to{*target.harmonics[h], l, shape};
        const LayerView from = fromSource ? ViewLayer(source, h, l) : LayerView{source, nullptr, l, sourceFrames};
        // Layers the source lacks are written as zero too, so in the overlap the source replaces
        // the target's values rather than adding to them.
        to.Amplitude(i) = from.Exists() ? from.Amplitude(k) : uint16_t{0};
        to.Phase(i) = from.Exists() ? from.Phase(k) : 0u;
        if (!shape.percussion) to.Frequency(i) = from.Exists() ? from.Frequency(k) : 0.0f;
      }
    }
  }
  ClearHarmonicRecord(source);
  return true;
}

void SwapHarmonicArrays(HarmonicRecord& a, HarmonicRecord& b)
{
  MutexHold renderHold(&PlaybackRenderLock);
  // The harmonic table and the blocks must change hands together, since swapped vectors keep their
  // buffers and the table points into them. Flags stay behind, so both records must be of the same
  // kind; the percussion flag decides how long the frequency arrays are.
  std::swap(a.firstFrame, b.firstFrame);
  std::swap(a.endFrame, b.endFrame);
  a.fundamental.swap(b.fundamental);
  a.referenceFundamental.swap(b.referenceFundamental);
  a.pan.swap(b.pan);
  std::swap(a.harmonicCount, b.harmonicCount);
  std::swap(a.layerCounts, b.layerCounts);
  std::swap(a.harmonics, b.harmonics);
  a.harmonicBlock.swap(b.harmonicBlock);
  a.frequencyBlock.swap(b.frequencyBlock);
  a.amplitudeBlock.swap(b.amplitudeBlock);
  a.phaseBlock.swap(b.phaseBlock);
}

std::unique_ptr<HarmonicRecord> DuplicateNote(const HarmonicRecord* source, bool widenTo48, bool newId)
{
  if (source == nullptr) return nullptr;
  try {
    auto copy = std::make_unique<HarmonicRecord>();
    copy->firstFrame = source->firstFrame;
    copy->endFrame = source->endFrame;
    std::copy(std::begin(source->candidates), std::end(source->candidates), copy->candidates);
    copy->harmonicCount = source->harmonicCount;
    std::copy(source->layerCounts, source->layerCounts + kMaxHarmonics, copy->layerCounts);
    copy->inharmonicity = source->inharmonicity;
    // Copied before ShapeOf runs on the copy, which reads the percussion bit from here.
    copy->flags = source->flags;
    copy->analysisSetId = source->analysisSetId;
    // Taken before the arrays are allocated, so an id is used up even when the copy then fails.
    copy->noteId = newId ? TakeNoteId() : source->noteId;
    std::copy(std::begin(source->adjustments), std::end(source->adjustments), copy->adjustments);
    copy->adjustmentCount = source->adjustmentCount;

    const int32_t sourceCount = source->harmonicCount;
    if (widenTo48 && !IsPercussionRecord(*source)) {
      copy->harmonicCount = kMaxHarmonics;
      for (int32_t i = 0; i < kMaxHarmonics; ++i) {
        uint8_t layers = 0;
        // For source layer counts {1, 2, 1}, indices 0 to 3 get 2 layers, index 4 gets 1, and from
        // index 5 on no neighbour is in reach, so the count is 0. The added layers hold zeros.
        for (int32_t j = std::max(0, i - 2); j <= std::min(i + 2, sourceCount - 1); ++j) {
          layers = std::max(layers, source->layerCounts[j]);
        }
        copy->layerCounts[i] = layers;
      }
    }
    const ArrayShape shape = ShapeOf(*copy, HarmonicFrameCount(*source), copy->harmonicCount, copy->layerCounts);
    InstallArrays(*copy, CopiedArrays(*source, shape), shape);
    for (int32_t h = 0; h < copy->harmonicCount; ++h) {
      HarmonicLayers& harmonic = *copy->harmonics[h];
      if (h == 0) {
        harmonic.multiple = sourceCount > 0 && source->harmonics[0] != nullptr ? source->harmonics[0]->multiple : 1;
      } else {
        // Multiples the source has are kept, unlike in ResizeNote, which renumbers them; only the
        // harmonics added by widening get their own number.
        harmonic.multiple = h < sourceCount && source->harmonics[h] != nullptr ? source->harmonics[h]->multiple
                                                                               : static_cast<uint8_t>(h + 1);
      }
    }
    return copy;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

uint8_t AddHarmonicLayer(HarmonicRecord& record, int32_t harmonicIndex, double secondsPerFrame)
{
  constexpr uint8_t kRefused = 255;
  if (harmonicIndex < 0 || harmonicIndex >= record.harmonicCount) return kRefused;
  const uint8_t layer = record.layerCounts[harmonicIndex];
  // The limit of 254 also keeps 255 free to mean refusal, as the highest index returned is 253.
  if (layer >= kMaxLayers) return kRefused;
  uint8_t layers[kMaxHarmonics];
  std::copy(record.layerCounts, record.layerCounts + kMaxHarmonics, layers);
  ++layers[harmonicIndex];
  // Rebuilds all arrays, so pointers a caller holds into the record go stale. A failure here has
  // released the arrays, whereas the refusals above leave the record unchanged.
  if (!ResizeNote(record, -1, 255, layers, secondsPerFrame)) return kRefused;
  return layer;
}

bool EnsureHarmonicCount(HarmonicRecord& record, int32_t harmonicIndex, double secondsPerFrame)
{
  if (harmonicIndex < 0 || harmonicIndex >= kMaxHarmonics) return false;
  if (harmonicIndex < record.harmonicCount) return true;
  // With no template the new harmonics take the layer counts already stored for their indices,
  // which may be 0. Harmonics that existed before are renumbered along the way.
  return ResizeNote(record, -1, harmonicIndex + 1, nullptr, secondsPerFrame);
}

bool RemoveSilentLayers(HarmonicRecord& record)
{
  uint8_t layers[kMaxHarmonics] = {};
  // Works on its own copy of the counts; the record's stay as they were until the final reshape,
  // which needs them to find the old layers.
  std::copy(record.layerCounts, record.layerCounts + record.harmonicCount, layers);
  bool changed = false;
  for (int32_t h = 0; h < record.harmonicCount; ++h) {
    if (record.harmonics[h] == nullptr) {
      changed = changed || layers[h] != 0;
      layers[h] = 0;
      continue;
    }
    // The index does not advance after a removal, because the next layer has moved down to the
    // same position and has yet to be tested.
    for (int32_t l = 0; l < layers[h];) {
      if (!LayerIsSilent(record, h, l)) {
        ++l;
        continue;
      }
      RemoveLayerInPlace(record, h, l, layers[h]);
      --layers[h];
      changed = true;
    }
  }
  // Only trailing harmonics can go, since the index is the harmonic number less one: counts {2, 0,
  // 1, 0} leave three harmonics, the middle one empty.
  int32_t harmonics = record.harmonicCount;
  while (harmonics > 0 && layers[harmonics - 1] == 0) --harmonics;
  if (!changed && harmonics == record.harmonicCount) return true;
  // The surviving layers have been moved to the front of each harmonic, so copying the first
  // layers[h] of them keeps the right ones.
  return ResizeNote(record, -1, harmonics, layers, 0.0);
}

void ReleaseHarmonicBlock(HarmonicRecord& record)
{
  MutexHold renderHold(&PlaybackRenderLock);
  // Swapping with an empty temporary gives the memory back, where clear would keep the capacity.
  // The harmonic and layer counts stay, so they can be above 0 while the pointers are null.
  std::vector<HarmonicLayers>().swap(record.harmonicBlock);
  std::vector<float>().swap(record.frequencyBlock);
  std::vector<uint16_t>().swap(record.amplitudeBlock);
  std::vector<uint32_t>().swap(record.phaseBlock);
  std::fill(record.harmonics, record.harmonics + kMaxHarmonics, nullptr);
}

void FreeHarmonicArrays(HarmonicRecord& record)
{
  // Held across the nested call as well, so playback cannot come in between the two releases.
  MutexHold renderHold(&PlaybackRenderLock);
  std::vector<float>().swap(record.fundamental);
  std::vector<float>().swap(record.referenceFundamental);
  std::vector<int16_t>().swap(record.pan);
  ReleaseHarmonicBlock(record);
}

void RemoveHarmonicSlot(HarmonicRecord& record, int32_t harmonicIndex)
{
  if (harmonicIndex < 0 || harmonicIndex >= record.harmonicCount) return;
  MutexHold renderHold(&PlaybackRenderLock);
  // Removing index 1 of 4 moves the pointers at 2 and 3 to 1 and 2. The entries they point at stay
  // put in harmonicBlock, so from then on a table index need not match a block index.
  std::copy(record.harmonics + harmonicIndex + 1, record.harmonics + record.harmonicCount,
            record.harmonics + harmonicIndex);
  --record.harmonicCount;
  record.harmonics[record.harmonicCount] = nullptr;
}

void ClearHarmonicRecord(HarmonicRecord& record)
{
  while (record.harmonicCount > 0) RemoveHarmonicSlot(record, record.harmonicCount - 1);
  // Removal from the end moves no pointers; the arrays are freed once the table is empty. The
  // frame range and the layer counts remain.
  FreeHarmonicArrays(record);
}

void SetHarmonicPhasePair(HarmonicRecord& record, int32_t harmonicIndex, int32_t frame, uint32_t packedPair,
                          int32_t layer)
{
  if (frame < record.firstFrame || frame >= record.endFrame) return;
  const LayerView view = ViewLayer(record, harmonicIndex, layer);
  if (!view.Exists() || view.harmonic->phases == nullptr) return;
  // The absolute frame becomes a position within the layer: with 100 frames from 50 on, layer 2 at
  // frame 60 is entry 210.
  record.harmonics[harmonicIndex]->phases[layer * view.frames + (frame - record.firstFrame)] = packedPair;
}

uint32_t GetHarmonicPhasePair(const HarmonicRecord* record, int32_t harmonicIndex, int32_t frame, int32_t layer)
{
  // A result of 0 is ambiguous, as a stored pair of two zero angles packs to 0 as well.
  if (record == nullptr || frame < record->firstFrame || frame >= record->endFrame) return 0;
  const LayerView view = ViewLayer(*record, harmonicIndex, layer);
  return view.Exists() ? view.Phase(frame - record->firstFrame) : 0;
}

float SumNoteAmplitudes(const HarmonicRecord* record, int32_t frame, int32_t layer, int32_t firstHarmonicIndex,
                        int32_t endHarmonicIndex, float* perHarmonic)
{
  if (record == nullptr) return 0.0f;
  const int32_t frames = HarmonicFrameCount(*record);
  // Returning early also protects the clamp below, whose upper bound would lie under its lower one
  // in a record without frames.
  if (frames == 0) return 0.0f;
  const int32_t i = std::clamp(frame, record->firstFrame, record->endFrame - 1) - record->firstFrame;
  const int32_t end =
      endHarmonicIndex == 0 || endHarmonicIndex > record->harmonicCount ? record->harmonicCount : endHarmonicIndex;
  const int32_t firstLayer = std::max(0, layer);
  float sum = 0.0f;
  for (int32_t h = std::max(0, firstHarmonicIndex); h < end; ++h) {
    // The layers ViewLayer would find, read straight from the arrays.
    const HarmonicLayers* harmonic = record->harmonics[h];
    float part = 0.0f;
    if (harmonic != nullptr) {
      const int32_t layers = record->layerCounts[h];
      // Layer -1 covers 0 up to the harmonic's count; layer 2 covers just 2, and nothing when the
      // harmonic has fewer than 3 layers.
      const int32_t endLayer = layer < 0 ? layers : std::min(layer + 1, layers);
      for (int32_t l = firstLayer; l < endLayer; ++l) part += harmonic->amplitudes[l * frames + i];
    }
    sum += part;
    // Indexed by harmonic, not from firstHarmonicIndex, and added to what is there, so the caller
    // provides room up to the end index and clears it first.
    if (perHarmonic != nullptr) perHarmonic[h] += part;
  }
  return sum;
}

int16_t GetNotePanAtFrame(const HarmonicRecord* record, int32_t frame)
{
  if (record == nullptr || record->pan.empty() || HarmonicFrameCount(*record) == 0) return 0;
  // A frame outside the record takes the nearest end: for frames 10..19, frame 25 reads position
  // 9.
  const int32_t i = std::clamp(frame, record->firstFrame, record->endFrame - 1) - record->firstFrame;
  return static_cast<size_t>(i) < record->pan.size() ? record->pan[static_cast<size_t>(i)] : int16_t{0};
}

float OriginalPitchAtFrame(const HarmonicRecord* record, int32_t frame)
{
  // Besides giving 0, the check on the frames keeps the clamp's bounds in order.
  if (record == nullptr || record->firstFrame >= record->endFrame || record->referenceFundamental.empty()) {
    return 0.0f;
  }
  if (IsPercussionRecord(*record)) return record->referenceFundamental[0];
  const int32_t i = std::clamp(frame, record->firstFrame, record->endFrame - 1) - record->firstFrame;
  return static_cast<size_t>(i) < record->referenceFundamental.size()
             ? record->referenceFundamental[static_cast<size_t>(i)]
             : 0.0f;
}

void SetOriginalPitchAtFrame(HarmonicRecord* record, int32_t frame, float value)
{
  if (record == nullptr || frame < record->firstFrame || frame >= record->endFrame ||
      record->referenceFundamental.empty()) {
    return;
  }
  // In percussion a write at any frame inside the record changes the one value shared by the whole
  // note. Frames outside are ignored here, although the reading function clamps them.
  const size_t i = IsPercussionRecord(*record) ? 0 : static_cast<size_t>(frame - record->firstFrame);
  if (i < record->referenceFundamental.size()) record->referenceFundamental[i] = value;
}

double PackPhasePair(uint32_t& out, double a, double b)
{
  // An angle of 2 pi comes to 62832 units, which still fits 16 bits. For a = 1.0 and b = 2.5 the
  // halves are 10000 and 25000, and the return value is 25000.5001, with the rounding term
  // included.
  const double high = WrapAngle(b) * 10000.0 + 0.5001;
  const double low = WrapAngle(a) * 10000.0 + 0.5001;
  out = (static_cast<uint32_t>(high) << 16) | (static_cast<uint32_t>(low) & 0xffffu);
  return high;
}

void UnpackPhasePair(uint32_t packed, double& outA, double& outB)
{
  // The low half is the first angle and the high half the second, matching PackPhasePair.
  outA = (packed & 0xffffu) / 10000.0;
  outB = (packed >> 16) / 10000.0;
}

uint32_t AdvancePhasePair(uint32_t pair, double frequency, double secondsPerFrame)
{
  double a = 0.0;
  double b = 0.0;
  UnpackPhasePair(pair, a, b);
  uint32_t advanced = 0;
  // Each call rounds to 1/10000 radian again, so stepping a pair through many frames gathers
  // rounding error that a phase kept as a double does not.
  PackPhasePair(advanced, AdvancePhase(a, frequency, secondsPerFrame), AdvancePhase(b, frequency, secondsPerFrame));
  return advanced;
}
