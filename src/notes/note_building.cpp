#include "notes/note_building.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "document/document_state.h"
#include "document/harmonic_record.h"
#include "document/note_accessors.h"
#include "document/note_harmonics.h"
#include "document/note_list.h"
#include "document/note_table.h"
#include "document/pitch_conversions.h"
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
// before (0 at the first frame).
void FillHarmonic(HarmonicRecord& record, HarmonicSlot* const* chain, int32_t count, int32_t h, bool percussion) {
  const int32_t layers = record.layerCounts[h];
  record.harmonicCount = static_cast<uint8_t>(h + 1);
  HarmonicLayers& harmonic = *record.harmonics[h];
  harmonic.multiple = percussion ? 0 : static_cast<uint8_t>(h + 1);
  for (int32_t j = 0; j < count; ++j) {
    const int32_t frame = record.firstFrame + j;
    HarmonicSlot& slot = *chain[j];
    const bool present = h < slot.storedHarmonics;
    HarmonicEntry& entry = slot.harmonics[h];
    if (present) std::fill(entry.values + std::min<int32_t>(entry.valueCount, layers), entry.values + layers, HarmonicMeasurement{});
    for (int32_t l = 0; l < layers; ++l) {
      const size_t at = static_cast<size_t>(l) * static_cast<size_t>(count) + static_cast<size_t>(j);
      const bool ownFrequency = !percussion || j == 0;
      const size_t frequencyAt = percussion ? static_cast<size_t>(l) : at;
      if (present) {
        WVSetNoteAmplitude(&record, h, frame, l, entry.values[l].level);
        SetHarmonicPhasePair(record, h, frame, entry.values[l].phasePair, l);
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
    MergeNotes(*note.analysis, *record);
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
bool BuildHeldChains(int32_t track, bool allowJoin) {
  const TrackRecord& trackRecord = *TrackAt(track);
  const int32_t held = HeldFrameCount(trackRecord);
  const int32_t heldStart = trackRecord.frameTableBase;
  const double secondsPerFrame = trackRecord.secondsPerFrame;
  if (held <= 0 || !(secondsPerFrame > 0.0)) return true;
  const int32_t capacity = std::max(1, static_cast<int32_t>(kChainBufferSeconds / secondsPerFrame));
  std::vector<HarmonicSlot*> chain(static_cast<size_t>(capacity));
  int32_t resume = 0;
  int32_t count = 0;
  for (int32_t e; (e = CollectPartialChain(chain.data(), &count, capacity, &resume)) >= 0 && e < held;) {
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

int32_t CollectPartialChain(HarmonicSlot** chain, int32_t* count, int32_t capacity, int32_t* resumeFrame) {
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
      if (f + 1 == held) continue;  // no chain starts in the last held frame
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

bool WVBuildNotesFromPartials(bool allowJoin) {
  MutexHold buildHold(&NoteBuildLock);
  if (noteLimitReached || BuildTrack() == nullptr) return true;
  ClearPartialFlags(kSlotTaken, 0, 0);
  MutexHold imageHold(&NoteImageLock);
  if (!BuildHeldChains(BoundTrack, allowJoin) && !noteLimitReached.exchange(true)) ReportNoteLimit();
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
