#include "notes/note_building.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <numeric>
#include <vector>

#include "document/document_state.h"
#include "document/harmonic_record.h"
#include "document/note_accessors.h"
#include "document/note_harmonics.h"
#include "document/note_list.h"
#include "document/note_table.h"
#include "document/pitch_conversions.h"
#include "document/saturated_amplitude.h"
#include "document/shell_hooks.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "engine/engine_params.h"
#include "engine/frame_output.h"
#include "engine/worker_pool.h"
#include "notes/note_rows.h"
#include "notes/view_hooks.h"
#include "platform/engine_locks.h"
#include "platform/locks.h"
#include "platform/messages.h"
#include "platform/tasks.h"

std::atomic<float> LoudestNoteLevel{0.0f};
std::atomic<float> LoudestPercussionLevel{0.0f};
std::atomic<int32_t> ChangedNoteMark{0};
std::atomic<int32_t> CheckpointFrameMark{0};

namespace {

// The block numbering of a sequential read: the next number, and whether
// the next call starts again at 0.
int32_t blockCounter = 0;
bool blockCounterRestart = true;
// Set once a read filled the track to the note limit: the rest of the read
// builds nothing, and the user is told once.
std::atomic<bool> noteLimitReached{false};

constexpr double kShortestChainSeconds = 0.01;
constexpr double kChainBufferSeconds = 30.0;
constexpr double kJoinCutSeconds = 0.03;
constexpr double kJoinSemitones = 1.0;
constexpr double kBorderJoinSemitones = 1.0 / 3.0;
constexpr double kCheckpointSeconds = 2.0;
constexpr float kNoteBuildValue = 200.0f;
constexpr int32_t kMessageUnits = 512;

void RaiseToAtLeast(std::atomic<float>& loudest, float level) {
  float seen = loudest.load(std::memory_order_relaxed);
  while (level > seen && !loudest.compare_exchange_weak(seen, level, std::memory_order_relaxed)) {
  }
}

void LowerToAtMost(std::atomic<int32_t>& mark, int32_t value) {
  int32_t seen = mark.load(std::memory_order_relaxed);
  while (value < seen && !mark.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

double Semitones(double frequency) { return FrequencyToNoteNumber(frequency, 440.0); }

// Held frames: the frames of the table the last block wrote, capped at the
// table's capacity.
int32_t HeldFrameCount(const TrackRecord& track) {
  return std::clamp(track.frameTableOffset - track.frameTableBase, 0, HarmonicFrameCapacity);
}

TrackRecord* BuildTrack() { return HarmonicFrames != nullptr ? TrackAt(BoundTrack) : nullptr; }

bool IsLinkedFreeSlot(const HarmonicSlot& slot) { return (slot.flags & kSlotTaken) == 0 && slot.setId != -1; }

// The first free slot of the frame that continues `previous`, or null.
HarmonicSlot* FindContinuation(HarmonicFrame& frame, const HarmonicSlot& previous) {
  for (int32_t s = 0; s < frame.usedSlots; ++s) {
    HarmonicSlot& slot = frame.slots[s];
    if ((slot.flags & kSlotTaken) == 0 && (slot.flags & kSlotBandSet) == (previous.flags & kSlotBandSet) &&
        slot.setId == previous.setId) {
      return &slot;
    }
  }
  return nullptr;
}

// Follows the chain that starts at the slot of held frame `first`.
int32_t ExtendChain(HarmonicSlot** chain, int32_t capacity, int32_t first, int32_t held) {
  int32_t count = 1;
  for (int32_t frame = first; frame + 1 < held; ++frame) {
    HarmonicFrame& next = HarmonicFrames[frame + 1];
    if (next.usedSlots == 0) break;
    HarmonicSlot* slot = FindContinuation(next, *chain[count - 1]);
    if (slot == nullptr || count == capacity) break;
    slot->flags |= kSlotTaken;
    chain[count++] = slot;
    if (frame + 2 == held || (slot->flags & kSlotChainEnd) != 0) break;
  }
  return count;
}

// --- A chain's record ---------------------------------------------------------------

int32_t HarmonicLayerCount(bool percussion) {
  return percussion ? 1 : std::min(EngineLayerCounts[0] + EngineLayerCounts[1], kMaxHarmonicValues);
}

// The slot's level: the sum of its harmonics' first amplitudes.
double SlotLevel(const HarmonicSlot& slot) {
  double level = 0.0;
  for (int32_t h = 0; h < slot.storedHarmonics && h < kOutputHarmonics; ++h) {
    if (slot.harmonics[h].valueCount > 0) level += slot.harmonics[h].values[0].level;
  }
  return level;
}

void FillFrameValues(HarmonicRecord& record, HarmonicSlot* const* chain, int32_t count, bool percussion) {
  double levelSum = 0.0;
  double weighted = 0.0;
  for (int32_t j = 0; j < count; ++j) {
    const HarmonicSlot& slot = *chain[j];
    if (!percussion || j == 0) {
      record.fundamental[static_cast<size_t>(j)] = slot.frequency;
      record.referenceFundamental[static_cast<size_t>(j)] = slot.frequency;
    }
    record.pan[static_cast<size_t>(j)] = slot.pan;
    const double level = SlotLevel(slot);
    levelSum += level;
    weighted += level * slot.inharmonicity;
  }
  if (levelSum != 0.0) record.inharmonicity = static_cast<float>(weighted / levelSum);
}

// Harmonic h of every chain frame: an entry's values (those beyond its value
// count zeroed in the frame table first); a missing entry holds the frame
// before (0 at the first frame). The record's arrays were just made to the
// chain's shape, so every value goes straight to its place.
void FillHarmonic(HarmonicRecord& record, HarmonicSlot* const* chain, int32_t count, int32_t h, bool percussion) {
  const int32_t layers = record.layerCounts[h];
  record.harmonicCount = static_cast<uint8_t>(h + 1);
  HarmonicLayers& harmonic = *record.harmonics[h];
  harmonic.multiple = percussion ? 0 : static_cast<uint8_t>(h + 1);
  for (int32_t j = 0; j < count; ++j) {
    HarmonicSlot& slot = *chain[j];
    const bool present = h < slot.storedHarmonics;
    HarmonicEntry& entry = slot.harmonics[h];
    if (present) std::fill(entry.values + std::min<int32_t>(entry.valueCount, layers), entry.values + layers, HarmonicMeasurement{});
    for (int32_t l = 0; l < layers; ++l) {
      const size_t at = static_cast<size_t>(l) * static_cast<size_t>(count) + static_cast<size_t>(j);
      const bool ownFrequency = !percussion || j == 0;
      const size_t frequencyAt = percussion ? static_cast<size_t>(l) : at;
      if (present) {
        harmonic.amplitudes[at] = SaturatedAmplitude(entry.values[l].level);
        harmonic.phases[at] = entry.values[l].phasePair;
        if (ownFrequency) harmonic.frequencies[frequencyAt] = entry.values[l].frequency;
      } else if (j > 0) {
        harmonic.amplitudes[at] = harmonic.amplitudes[at - 1];
        harmonic.phases[at] = harmonic.phases[at - 1];
        if (ownFrequency) harmonic.frequencies[frequencyAt] = harmonic.frequencies[frequencyAt - 1];
      } else {
        harmonic.amplitudes[at] = 0;
        harmonic.phases[at] = 0;
        harmonic.frequencies[frequencyAt] = 0.0f;
      }
    }
  }
}

// The record of a chain that starts at track frame `first`; null when its
// arrays cannot be had.
std::unique_ptr<HarmonicRecord> RecordOfChain(HarmonicSlot* const* chain, int32_t count, int32_t first,
                                              uint16_t buildFlags) {
  const bool percussion = (chain[0]->flags & kSlotBandSet) != 0;
  auto record = std::make_unique<HarmonicRecord>();
  uint8_t layerTemplate[kMaxHarmonics];
  std::fill_n(layerTemplate, kMaxHarmonics, static_cast<uint8_t>(HarmonicLayerCount(percussion)));
  record->flags = static_cast<uint16_t>(buildFlags | (percussion ? kHarmonicPercussion : 0));
  if (!AllocateNoteArrays(*record, count, kMaxHarmonics, layerTemplate)) return nullptr;
  record->firstFrame = first;
  record->endFrame = first + count;
  for (InstrumentCandidate& candidate : record->candidates) candidate = {kNoInstrument, 0, 0.0f};
  if (percussion) record->candidates[0].instrument = chain[0]->mode;
  record->analysisSetId = chain[0]->setId;
  record->adjustmentCount = 0;
  FillFrameValues(*record, chain, count, percussion);
  for (int32_t h = 0; h < kMaxHarmonics; ++h) FillHarmonic(*record, chain, count, h, percussion);
  std::atomic<float>& loudest = percussion ? LoudestPercussionLevel : LoudestNoteLevel;
  for (int32_t frame = record->firstFrame; frame < record->endFrame; ++frame) {
    RaiseToAtLeast(loudest, SumNoteAmplitudes(record.get(), frame, -1, 0, 0, nullptr));
  }
  return record;
}

// --- Growing a held note in place ------------------------------------------------------------

size_t TotalLayers(const HarmonicRecord& record) {
  return std::accumulate(record.layerCounts, record.layerCounts + record.harmonicCount, size_t{0});
}

size_t FrequencyStride(const HarmonicRecord& record, size_t frames) {
  return IsPercussionRecord(record) ? (frames > 0 ? 1 : 0) : frames;
}

// Whether the record's blocks hold exactly its shape, its harmonics in its
// harmonic block.
bool BlocksFitShape(const HarmonicRecord& record, size_t layers) {
  if (record.harmonicBlock.size() != record.harmonicCount) return false;
  for (int32_t h = 0; h < record.harmonicCount; ++h) {
    if (record.harmonics[h] != &record.harmonicBlock[static_cast<size_t>(h)]) return false;
  }
  const auto frames = static_cast<size_t>(HarmonicFrameCount(record));
  return record.amplitudeBlock.size() == layers * frames &&
         record.phaseBlock.size() == layers * frames &&
         record.frequencyBlock.size() == layers * FrequencyStride(record, frames);
}

// Whether the source continues the target without changing its shape: the
// case that grows in place.
bool ExtendsInPlace(const HarmonicRecord& target, const HarmonicRecord& source) {
  if (IsPercussionRecord(target) != IsPercussionRecord(source) || target.harmonicCount != source.harmonicCount) {
    return false;
  }
  if (!std::equal(target.layerCounts, target.layerCounts + kMaxHarmonics, source.layerCounts)) return false;
  if (std::any_of(target.layerCounts + target.harmonicCount, target.layerCounts + kMaxHarmonics,
                  [](uint8_t layers) { return layers != 0; })) {
    return false;
  }
  const size_t layers = TotalLayers(target);
  return layers > 0 && BlocksFitShape(target, layers) && BlocksFitShape(source, layers) &&
         source.firstFrame >= target.firstFrame && source.endFrame > target.endFrame;
}

// Room for `runs` runs of `frames` values, of `roomFrames` when it must grow.
template <typename T>
void ReserveRuns(std::vector<T>& values, size_t runs, size_t frames, size_t roomFrames) {
  if (values.capacity() < runs * frames) values.reserve(runs * roomFrames);
}

// Re-lays `runs` runs of `from` values as runs of `to` values (to >= from)
// within the vector's capacity: run r moves to r * to, new values are zero.
template <typename T>
void SpreadRuns(std::vector<T>& values, size_t runs, size_t from, size_t to) {
  values.resize(runs * to);
  for (size_t r = runs; r-- > 0;) {
    const auto run = values.begin() + static_cast<std::ptrdiff_t>(r * from);
    const auto place = values.begin() + static_cast<std::ptrdiff_t>(r * to);
    std::copy_backward(run, run + static_cast<std::ptrdiff_t>(from), place + static_cast<std::ptrdiff_t>(from));
    std::fill(place + static_cast<std::ptrdiff_t>(from), place + static_cast<std::ptrdiff_t>(to), T{});
  }
}

template <typename T>
void TrimToSize(std::vector<T>& values) {
  if (values.capacity() > values.size()) values.shrink_to_fit();
}

// Points each harmonic at its layers in the record's blocks, laid out for
// `frames` frames.
void PointHarmonicsIntoBlocks(HarmonicRecord& record, size_t frames) {
  const size_t stride = FrequencyStride(record, frames);
  size_t layersBefore = 0;
  for (int32_t h = 0; h < record.harmonicCount; ++h) {
    HarmonicLayers& harmonic = record.harmonicBlock[static_cast<size_t>(h)];
    harmonic.amplitudes = record.amplitudeBlock.data() + layersBefore * frames;
    harmonic.phases = record.phaseBlock.data() + layersBefore * frames;
    harmonic.frequencies = record.frequencyBlock.data() + layersBefore * stride;
    layersBefore += record.layerCounts[h];
  }
}

// Makes room for the target's arrays at `frames` frames, `roomFrames` when
// a block must grow. Throws std::bad_alloc; the blocks that did grow keep
// their values and the harmonics are pointed at them again.
void ReserveArrays(HarmonicRecord& target, size_t layers, size_t frames, size_t roomFrames) {
  const size_t stride = FrequencyStride(target, frames);
  const size_t roomStride = FrequencyStride(target, roomFrames);
  try {
    ReserveRuns(target.fundamental, 1, stride, roomStride);
    ReserveRuns(target.referenceFundamental, 1, stride, roomStride);
    ReserveRuns(target.pan, 1, frames, roomFrames);
    ReserveRuns(target.amplitudeBlock, layers, frames, roomFrames);
    ReserveRuns(target.phaseBlock, layers, frames, roomFrames);
    ReserveRuns(target.frequencyBlock, layers, stride, roomStride);
  } catch (const std::bad_alloc&) {
    PointHarmonicsIntoBlocks(target, static_cast<size_t>(HarmonicFrameCount(target)));
    throw;
  }
}

// Grows the target's arrays to `frames` frames; new values are zero and
// every multiple becomes its harmonic number, as a reshape leaves them.
// Playback may be reading the record, hence the PlaybackRenderLock. Throws
// std::bad_alloc, leaving the record's values and frames as they were.
void GrowArrays(HarmonicRecord& target, size_t layers, size_t frames, bool keepRoom) {
  MutexHold renderHold(&PlaybackRenderLock);
  ReserveArrays(target, layers, frames, keepRoom ? frames + frames / 2 : frames);
  const auto oldFrames = static_cast<size_t>(HarmonicFrameCount(target));
  const size_t stride = FrequencyStride(target, frames);
  target.fundamental.resize(stride);
  target.referenceFundamental.resize(stride);
  target.pan.resize(frames);
  SpreadRuns(target.amplitudeBlock, layers, oldFrames, frames);
  SpreadRuns(target.phaseBlock, layers, oldFrames, frames);
  SpreadRuns(target.frequencyBlock, layers, FrequencyStride(target, oldFrames), stride);
  if (!keepRoom) {
    TrimToSize(target.fundamental);
    TrimToSize(target.referenceFundamental);
    TrimToSize(target.pan);
    TrimToSize(target.amplitudeBlock);
    TrimToSize(target.phaseBlock);
    TrimToSize(target.frequencyBlock);
  }
  PointHarmonicsIntoBlocks(target, frames);
  for (int32_t h = 0; h < target.harmonicCount; ++h) {
    target.harmonicBlock[static_cast<size_t>(h)].multiple = static_cast<uint8_t>(h + 1);
  }
  target.endFrame = target.firstFrame + static_cast<int32_t>(frames);
}

// The last non-zero fundamental of the first `frames` frames: what the
// frames between the two parts carry.
float LastFundamental(const HarmonicRecord& record, size_t frames) {
  if (record.fundamental.empty()) return 0.0f;
  if (IsPercussionRecord(record)) return record.fundamental[0];
  for (size_t i = std::min(frames, record.fundamental.size()); i-- > 0;) {
    if (record.fundamental[i] != 0.0f) return record.fundamental[i];
  }
  return 0.0f;
}

// Copies values [k, k + count) of a source run to [i, i + count) of a
// target run; zeros when the source has none.
template <typename T>
void CopyRun(const std::vector<T>& from, size_t k, T* to, size_t i, size_t count) {
  if (from.empty()) {
    std::fill_n(to + i, count, T{});
  } else {
    std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(k), count, to + i);
  }
}

// Writes the source's frames from `first` (absolute) on into the grown
// target, and the frames between the target's old end and the source's
// start as a gap: the last fundamental, everything else zero (the growth
// zeroed them).
void WriteSourceFrames(HarmonicRecord& target, const HarmonicRecord& source, int32_t first, int32_t oldEnd,
                       float gapFundamental) {
  const bool percussion = IsPercussionRecord(target);
  const auto frames = static_cast<size_t>(HarmonicFrameCount(target));
  const auto sourceFrames = static_cast<size_t>(HarmonicFrameCount(source));
  if (!percussion) {
    std::fill(target.fundamental.begin() + (oldEnd - target.firstFrame),
              target.fundamental.begin() + (std::max(oldEnd, source.firstFrame) - target.firstFrame), gapFundamental);
  }
  const int32_t start = std::max(first, source.firstFrame);
  const auto i = static_cast<size_t>(start - target.firstFrame);
  const auto k = static_cast<size_t>(start - source.firstFrame);
  const size_t count = sourceFrames - k;
  if (!percussion) {
    CopyRun(source.fundamental, k, target.fundamental.data(), i, count);
    CopyRun(source.referenceFundamental, k, target.referenceFundamental.data(), i, count);
  }
  CopyRun(source.pan, k, target.pan.data(), i, count);
  for (int32_t h = 0; h < target.harmonicCount; ++h) {
    const HarmonicLayers& from = *source.harmonics[h];
    HarmonicLayers& to = *target.harmonics[h];
    for (size_t l = 0; l < target.layerCounts[h]; ++l) {
      std::copy_n(from.amplitudes + l * sourceFrames + k, count, to.amplitudes + l * frames + i);
      std::copy_n(from.phases + l * sourceFrames + k, count, to.phases + l * frames + i);
      if (!percussion) std::copy_n(from.frequencies + l * sourceFrames + k, count, to.frequencies + l * frames + i);
    }
  }
}

// --- Continuing a note of the block before ------------------------------------------------

int32_t NoteStartFrame(int32_t track, const NoteRecord& note) { return SecondsToFrame(track, note.start); }
int32_t NoteEndFrame(int32_t track, const NoteRecord& note) { return SecondsToFrame(track, note.end); }

void SetEndTimes(NoteRecord& note, double secondsPerFrame) {
  const auto end = static_cast<float>(note.start + note.analysis->endFrame * secondsPerFrame);
  note.firstEnd = note.unstretchedEnd = note.end = end;
}

// Whether the record (absolute frames) continues note n; when it does and the
// note starts inside the record, the record loses its frames before that.
bool ContinuesNote(int32_t track, const TrackRecord& trackRecord, const NoteRecord& note, HarmonicRecord& record) {
  if (note.analysis == nullptr) return false;
  const int32_t start = NoteStartFrame(track, note);
  const int32_t end = NoteEndFrame(track, note);
  if (record.firstFrame - end > 1) return false;
  if (IsPercussionNote(note) != IsPercussionRecord(record)) return false;
  if (note.analysis->analysisSetId != record.analysisSetId) return false;
  const double notePitch = Semitones(NoteRowPitchAtFrame(note, 0, end - 1));
  const double recordPitch = Semitones(NoteFrequencyAtFrame(&record, std::max(record.firstFrame, end - 1)));
  if (!(std::fabs(notePitch - recordPitch) <= kJoinSemitones)) return false;
  if (start > record.endFrame) return false;
  if (start > record.firstFrame) {
    const int32_t cut = FramesForSeconds(kJoinCutSeconds, trackRecord.secondsPerFrame);
    if (record.endFrame <= start + cut) return false;
    CutNoteFrames(record, record.firstFrame, start - record.firstFrame);
  }
  return true;
}

// Deletes the later notes of note n's percussion kind and rounded pitch that
// end before its new end: what the block before left of the same sound.
void DeleteSamePitchNotesAfter(int32_t track, uint32_t n) {
  NoteArray& notes = TrackAt(track)->noteArrays[0];
  const NoteRecord& joined = notes.notes[n];
  const bool percussion = IsPercussionNote(joined);
  const uint8_t pitch = NoteRowRoundedPitch(joined);
  const float end = joined.end;
  for (uint32_t i = n + 1; i < static_cast<uint32_t>(notes.count);) {
    const NoteRecord& note = notes.notes[i];
    if (IsPercussionNote(note) == percussion && note.end < end && NoteRowRoundedPitch(note) == pitch) {
      DeleteNote(i, track, kNoRipKey, false);
    } else {
      ++i;
    }
  }
}

// Merges the record into the last note it continues; false when none does.
bool JoinPreviousNote(int32_t track, std::unique_ptr<HarmonicRecord>& record, int32_t heldStart) {
  TrackRecord& trackRecord = *TrackAt(track);
  NoteArray& notes = trackRecord.noteArrays[0];
  for (int32_t n = notes.count - 1; n >= 0; --n) {
    NoteRecord& note = notes.notes[n];
    if (!ContinuesNote(track, trackRecord, note, *record)) continue;
    const int32_t start = NoteStartFrame(track, note);
    const int32_t end = NoteEndFrame(track, note);
    record->firstFrame -= start;
    record->endFrame -= start;
    // An open record reached the block's end: the next block may extend it.
    ExtendNote(*note.analysis, *record, (record->flags & NoteBuildFlagOpenEnd) != 0);
    record.reset();
    SetEndTimes(note, trackRecord.secondsPerFrame);
    UpdateNoteRowSummary(note, 0);
    LowerToAtMost(ChangedNoteMark, n);
    if (end < heldStart && n + 1 < notes.count) DeleteSamePitchNotesAfter(track, static_cast<uint32_t>(n));
    return true;
  }
  return false;
}

// --- Appending --------------------------------------------------------------------------------

void ReportNoteLimit() {
  Text16 text[kMessageUnits];
  LoadMessageText("ER_WVnotelimit", text, kMessageUnits);
  document::shellHooks().ShowMessageLater(text);
}

// Appends the record as a new note; false when the track is full.
bool AppendNote(int32_t track, std::unique_ptr<HarmonicRecord> record) {
  if (!WVAddNote(static_cast<uint32_t>(track), 0)) return false;
  TrackRecord& trackRecord = *TrackAt(track);
  NoteRecord& note = trackRecord.noteArrays[0].notes[trackRecord.noteArrays[0].count - 1];
  InitNote(note, 1);
  const double secondsPerFrame = trackRecord.secondsPerFrame;
  note.firstStart = note.unstretchedStart = note.start = static_cast<float>(record->firstFrame * secondsPerFrame);
  note.firstEnd = note.unstretchedEnd = note.end = static_cast<float>(record->endFrame * secondsPerFrame);
  record->noteId = TakeNoteId();
  record->endFrame -= record->firstFrame;
  record->firstFrame = 0;
  note.analysis = std::move(record);
  note.analysisCount = 1;
  UpdateNoteRowSummary(note, 0);
  notes::viewHooks().AnimateNewNote(note, 0, false);
  return true;
}

// Builds the notes of the held frames; false when the track filled up.
bool BuildHeldChains(int32_t track, bool allowJoin, bool endsAtBorder) {
  const TrackRecord& trackRecord = *TrackAt(track);
  const int32_t held = HeldFrameCount(trackRecord);
  const int32_t heldStart = trackRecord.frameTableBase;
  const double secondsPerFrame = trackRecord.secondsPerFrame;
  if (held <= 0 || !(secondsPerFrame > 0.0)) return true;
  const int32_t capacity = std::max(1, static_cast<int32_t>(kChainBufferSeconds / secondsPerFrame));
  std::vector<HarmonicSlot*> chain(static_cast<size_t>(capacity));
  int32_t resume = 0;
  int32_t count = 0;
  for (int32_t e; (e = CollectPartialChain(chain.data(), &count, capacity, &resume, endsAtBorder)) >= 0 && e < held;) {
    const int32_t longest = LongestPartialRun(chain.data(), count);
    uint16_t buildFlags = NoteBuildFlagAnalysed;
    if (e + count >= held) {
      count = held - e;
      buildFlags |= NoteBuildFlagOpenEnd;
    }
    if (longest * secondsPerFrame < kShortestChainSeconds) continue;
    std::unique_ptr<HarmonicRecord> record = RecordOfChain(chain.data(), count, heldStart + e, buildFlags);
    if (record == nullptr) continue;
    if (allowJoin && e == 0 && JoinPreviousNote(track, record, heldStart)) continue;
    if (!AppendNote(track, std::move(record))) return false;
  }
  return true;
}

}  // namespace

// --- The frame table -------------------------------------------------------------

bool AllocatePartialFrames() {
  AllocateHarmonicFrames();
  if (TrackRecord* track = TrackAt(-1)) {
    track->frameTableBase = 0;
    track->frameTableOffset = 0;
  }
  blockCounterRestart = true;
  LoudestNoteLevel = 0.0f;
  LoudestPercussionLevel = 0.0f;
  noteLimitReached = false;
  return true;
}

void FreePartialFrames() {
  MutexHold hold(&NoteBuildLock);
  FreeHarmonicFrames();
  if (TrackRecord* track = TrackAt(BoundTrack)) {
    track->frameTableBase = 0;
    track->frameTableOffset = 0;
  }
}

// --- Chains ----------------------------------------------------------------------------

void ClearPartialFlags(uint16_t bits, int32_t firstFrame, int32_t endFrame) {
  const TrackRecord* track = BuildTrack();
  if (track == nullptr) return;
  const int32_t held = HeldFrameCount(*track);
  const int32_t end = endFrame == 0 ? held : std::min(endFrame, held);
  for (int32_t f = std::max(0, firstFrame); f < end; ++f) {
    HarmonicFrame& frame = HarmonicFrames[f];
    for (int32_t s = 0; s < frame.usedSlots; ++s) frame.slots[s].flags &= static_cast<uint16_t>(~bits);
  }
}

int32_t CollectPartialChain(HarmonicSlot** chain, int32_t* count, int32_t capacity, int32_t* resumeFrame,
                            bool endsAtBorder) {
  *count = 0;
  const TrackRecord* track = BuildTrack();
  if (track == nullptr || capacity < 1) return -1;
  const int32_t held = HeldFrameCount(*track);
  for (int32_t f = std::max(0, *resumeFrame); f < held; ++f) {
    HarmonicFrame& frame = HarmonicFrames[f];
    for (int32_t s = 0; s < frame.usedSlots; ++s) {
      HarmonicSlot& slot = frame.slots[s];
      if (!IsLinkedFreeSlot(slot)) continue;
      slot.flags |= kSlotTaken;
      // A chain that starts at a border frame is the next section's.
      if (endsAtBorder && f + 1 == held) continue;
      chain[0] = &slot;
      *count = ExtendChain(chain, capacity, f, held);
      *resumeFrame = f;
      return f;
    }
  }
  *resumeFrame = held;
  return -1;
}

int32_t LongestPartialRun(HarmonicSlot* const* chain, int32_t count) {
  int32_t longest = 0;
  int32_t run = 0;
  for (int32_t i = 0; i < count; ++i) {
    run = chain[i] != nullptr ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// --- Building and joining ---------------------------------------------------------------

bool WVBuildNotesFromPartials(bool allowJoin, bool endsAtBorder) {
  MutexHold buildHold(&NoteBuildLock);
  if (noteLimitReached || BuildTrack() == nullptr) return true;
  ClearPartialFlags(kSlotTaken, 0, 0);
  MutexHold imageHold(&NoteImageLock);
  if (!BuildHeldChains(BoundTrack, allowJoin, endsAtBorder) && !noteLimitReached.exchange(true)) ReportNoteLimit();
  return true;
}

void JoinNotesAtFrame(int32_t track, int32_t frame, int32_t* noteIndex) {
  TrackRecord* trackRecord = TrackAt(track);
  if (trackRecord == nullptr) return;
  NoteArray& notes = trackRecord->noteArrays[0];
  const double secondsPerFrame = trackRecord->secondsPerFrame;
  int32_t lowest = notes.count;
  int32_t i = std::max(0, *noteIndex);
  while (i < notes.count && NoteStartFrame(track, notes.notes[i]) < frame) {
    NoteRecord& note = notes.notes[i];
    if (NoteEndFrame(track, note) <= frame || note.analysis == nullptr) {
      ++i;
      continue;
    }
    lowest = std::min(lowest, i);
    HarmonicRecord& record = *note.analysis;
    const double endPitch = Semitones(NoteFrequencyAtFrame(&record, record.endFrame - 1));
    int32_t partner = -1;
    double closest = kBorderJoinSemitones;
    for (int32_t j = i + 1; j < notes.count; ++j) {
      const NoteRecord& later = notes.notes[j];
      const int32_t start = NoteStartFrame(track, later);
      if (start > frame) break;
      if (start != frame || later.analysis == nullptr || IsPercussionNote(later) != IsPercussionRecord(record)) continue;
      const double distance =
          std::fabs(Semitones(NoteFrequencyAtFrame(later.analysis.get(), later.analysis->firstFrame)) - endPitch);
      if (distance < closest) {
        closest = distance;
        partner = j;
      }
    }
    if (partner >= 0) {
      HarmonicRecord& continuation = *notes.notes[partner].analysis;
      const int32_t shift = record.endFrame - 1;
      continuation.firstFrame += shift;
      continuation.endFrame += shift;
      MergeNotes(record, continuation);
      DeleteNote(static_cast<uint32_t>(partner), track, kNoRipKey, false);
    } else if (HarmonicFrameCount(record) <= 1) {
      DeleteNote(static_cast<uint32_t>(i), track, kNoRipKey, false);
      continue;
    } else {
      CutNoteFrames(record, record.endFrame - 1, 1);
    }
    // Deleting the partner may have moved the notes to a smaller array; the
    // note keeps its index (the partner came after it) and its record.
    NoteRecord& joined = notes.notes[i];
    SetEndTimes(joined, secondsPerFrame);
    UpdateNoteRowSummary(joined, 0);
    ++i;
  }
  *noteIndex = std::min(lowest, i);
  LowerToAtMost(ChangedNoteMark, *noteIndex);
}

bool ExtendNote(HarmonicRecord& target, HarmonicRecord& source, bool keepRoom) {
  if (!ExtendsInPlace(target, source)) return MergeNotes(target, source);
  const int32_t oldEnd = target.endFrame;
  const auto oldFrames = static_cast<size_t>(HarmonicFrameCount(target));
  try {
    GrowArrays(target, TotalLayers(target), static_cast<size_t>(source.endFrame - target.firstFrame), keepRoom);
  } catch (const std::bad_alloc&) {
    ClearHarmonicRecord(source);
    return false;
  }
  // Half a block before the old end is written again from the source.
  const int32_t first = std::max({std::min(source.firstFrame, oldEnd), oldEnd - AnalysisTiming.blockFactor / 2,
                                  target.firstFrame});
  WriteSourceFrames(target, source, first, oldEnd, LastFundamental(target, oldFrames));
  ClearHarmonicRecord(source);
  return true;
}

// --- The read -------------------------------------------------------------------------

bool CountAnalysisPass(uint8_t stopFlag, int32_t startFrame) {
  blockCounter = blockCounterRestart ? 0 : blockCounter + 1;
  blockCounterRestart = false;
  return PostSampleBlock(startFrame, 0, blockCounter, (stopFlag & 0xff) != 0, -1);
}

namespace {

struct AnalysedExtent {
  int32_t noteCount = 0;
  int32_t frameCount = 0;
  double durationSeconds = 0.0;
};

// The workers add notes and frames to the track under analysis meanwhile,
// under NoteBuildLock and, for the notes, NoteImageLock (taken in that order).
AnalysedExtent ExtentUnderAnalysis(const TrackRecord* track) {
  MutexHold buildHold(&NoteBuildLock);
  AnalysedExtent extent;
  extent.frameCount = RipFrameCount(-1);
  extent.durationSeconds = RipDurationSeconds(-1);
  if (track != nullptr) {
    MutexHold imageHold(&NoteImageLock);
    extent.noteCount = track->noteArrays[0].count;
  }
  return extent;
}

}  // namespace

bool CheckpointLiveNoteBuild(bool force, bool reset) {
  const TrackRecord* track = TrackAt(-1);
  const auto [noteCount, frameCount, durationSeconds] = ExtentUnderAnalysis(track);
  if (reset || force) {
    ChangedNoteMark = noteCount;
    CheckpointFrameMark = frameCount;
    if (reset) documentState().fileValues.buildValue = kNoteBuildValue;
    return true;
  }
  const double secondsPerFrame = track != nullptr ? track->secondsPerFrame : 0.0;
  if (!(secondsPerFrame > 0.0)) return false;
  const auto needed = static_cast<int32_t>(kCheckpointSeconds / secondsPerFrame + 0.5001);
  if (frameCount - CheckpointFrameMark < needed) return false;
  if (durationSeconds > kCheckpointSeconds) CheckpointFrameMark = frameCount;
  ChangedNoteMark = noteCount;
  return true;
}

// --- Parameters without callers ------------------------------------------------------------

NoteBuildIntegerParameters NoteBuildIntegers() {
  NoteBuildIntegerParameters parameters;
  parameters.blockFactor = AnalysisTiming.blockFactor;
  return parameters;
}

NoteBuildBandParameters NoteBuildBands() {
  NoteBuildBandParameters parameters;
  if (const TrackRecord* track = TrackAt(-1)) {
    parameters.lowerBandLimit = track->lowerBandLimit;
    parameters.upperBandLimit = track->upperBandLimit;
    parameters.upperBandEighth = track->upperBandLimit * 0.125f;
  }
  parameters.halfRateLimit = std::max(27.0f, NyquistLimit / 2.0f);
  parameters.upperAnalysisLimit = UpperAnalysisLimit;
  return parameters;
}
