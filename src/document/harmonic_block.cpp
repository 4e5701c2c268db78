#include "document/harmonic_block.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

#include "document/amplitude_codec.h"
#include "document/float_codec.h"
#include "document/pan_codec.h"
#include "platform/typed_io.h"

namespace {

constexpr uint8_t kFundamentalNone = 0;
constexpr uint8_t kFundamentalSequence = 1;
constexpr uint8_t kFundamentalSingle = 2;
constexpr uint8_t kPhasesNone = 0;
constexpr uint8_t kPhasesPerFrame = 1;
constexpr uint8_t kPhasesFirstFrame = 2;
constexpr uint8_t kFrequenciesNone = 0;
constexpr uint8_t kFrequenciesSequence = 1;
constexpr uint8_t kFrequenciesSingle = 2;
constexpr int32_t kObsoleteFloats = 96;
constexpr int32_t kAdjustmentBytes = 16;

// The values of a per-frame array, padded with zeros when the record holds
// fewer than count.
template <typename T>
std::vector<T> FrameValues(const std::vector<T>& values, int32_t count)
{
  std::vector<T> padded(static_cast<size_t>(count));
  std::copy_n(values.begin(), std::min(values.size(), padded.size()), padded.begin());
  return padded;
}

// Entries of the fundamental arrays: one for a percussion note with frames.
int32_t FundamentalEntries(bool percussion, int32_t frames) { return percussion ? std::min(frames, 1) : frames; }

void WriteHarmonic(FileStream* file, const HarmonicRecord& record, int32_t h, int32_t frames, NoteCodingFlags flags)
{
  const HarmonicLayers* harmonic = record.harmonics[h];
  const int32_t stored = harmonic != nullptr ? frames : 0;
  FileWriteInt32(file, stored);
  if (stored == 0) return;
  const int32_t layers = record.layerCounts[h];
  if ((flags & kCodingNoMultipleSpare) == 0) FileWriteByte(file, 0);
  FileWriteByte(file, harmonic->multiple);
  for (int32_t l = 0; l < layers; ++l) WriteAmplitudeLayer(file, harmonic->amplitudes + l * frames, frames, flags);
  if ((flags & kCodingNoFramePairs) == 0) {
    for (int32_t f = 0; f < frames; ++f) FileWriteInt32(file, 0);
  }
  FileWriteByte(file, harmonic->phases != nullptr ? kPhasesPerFrame : kPhasesNone);
  if (harmonic->phases != nullptr) {
    for (int32_t i = 0; i < layers * frames; ++i) FileWriteInt32(file, static_cast<int32_t>(harmonic->phases[i]));
  }
  if (harmonic->frequencies == nullptr) {
    FileWriteByte(file, kFrequenciesNone);
  } else if (IsPercussionRecord(record)) {
    FileWriteByte(file, kFrequenciesSingle);
    for (int32_t l = 0; l < layers; ++l) FileWriteFloat(file, harmonic->frequencies[l]);
  } else {
    FileWriteByte(file, kFrequenciesSequence);
    for (int32_t l = 0; l < layers; ++l) WriteFloatSequence(file, harmonic->frequencies + l * frames, frames, flags);
  }
}

void WriteCandidates(FileStream* file, const HarmonicRecord& record)
{
  for (const InstrumentCandidate& candidate : record.candidates) {
    FileWriteUInt16(file, candidate.instrument);
    FileWriteUInt16(file, candidate.level);
    FileWriteFloat(file, candidate.score);
  }
}

void WriteAdjustments(FileStream* file, const HarmonicRecord& record)
{
  const int32_t count = std::min<int32_t>(record.adjustmentCount, kMaxNoteAdjustments);
  FileWriteByte(file, count);
  for (int32_t i = 0; i < count; ++i) {
    const NoteAdjustment& adjustment = record.adjustments[i];
    FileWriteInt32(file, adjustment.type);
    FileWriteFloat(file, adjustment.amount);
    FileWriteFloat(file, adjustment.parameter);
    FileWriteInt32(file, adjustment.mode);
  }
}

// --- Reading ------------------------------------------------------------------

// What the block's head says about the arrays to allocate.
struct BlockShape {
  int32_t frames = 0;
  int32_t harmonics = 0;
  uint8_t layers[kMaxHarmonics] = {};
};

bool ReadShape(RipInput& in, HarmonicRecord& record, BlockShape& shape)
{
  const int32_t first = in.Int32();
  const int32_t end = in.Int32();
  const int64_t frames = int64_t{end} - first;
  if (!in.Require(frames >= 0 && frames <= std::numeric_limits<int32_t>::max())) return false;
  shape.frames = static_cast<int32_t>(frames);
  shape.harmonics = in.Byte();
  if (!in.Require(shape.harmonics <= kMaxHarmonics)) return false;
  for (int32_t h = 0; h < shape.harmonics; ++h) {
    shape.layers[h] = in.Byte();
    if (!in.Require(shape.layers[h] <= kMaxLayers)) return false;
  }
  record.firstFrame = first;
  record.endFrame = end;
  record.flags = in.UInt16();
  return in.Good();
}

bool AllocateForShape(RipInput& in, HarmonicRecord& record, const BlockShape& shape)
{
  const int32_t totalLayers = std::accumulate(shape.layers, shape.layers + shape.harmonics, 0);
  // Three per-frame arrays and every layer's values (at least one layer).
  if (!in.Allow(int64_t{shape.frames} * (3 + std::max(1, totalLayers)))) return false;
  if (!AllocateNoteArrays(record, shape.frames, shape.harmonics, shape.layers)) return false;
  record.harmonicCount = static_cast<uint8_t>(shape.harmonics);
  return true;
}

bool ReadFundamental(RipInput& in, HarmonicRecord& record, int32_t frames, NoteCodingFlags flags)
{
  const bool percussion = IsPercussionRecord(record);
  switch (in.Byte()) {
  case kFundamentalNone:
    break;
  case kFundamentalSequence:
    ReadFloatSequence(in, record.fundamental.data(), frames, flags, percussion);
    break;
  case kFundamentalSingle: {
    const float value = in.Float();
    if (!record.fundamental.empty()) record.fundamental[0] = value;
    break;
  }
  default:
    return in.Fail();
  }
  if ((flags & kCodingNoOriginalFundamental) != 0) {
    record.referenceFundamental = record.fundamental;
    return in.Good();
  }
  const int32_t entries = FundamentalEntries(percussion, frames);
  if (!in.Fits(entries, 4)) return false;
  for (int32_t i = 0; i < entries; ++i) record.referenceFundamental[static_cast<size_t>(i)] = in.Float();
  return in.Good();
}

uint16_t CurrentInstrumentIndex(uint16_t stored)
{
  switch (stored) {
  case 2: return 1;
  case 5: return 4;
  default: return stored;
  }
}

void ReadCandidates(RipInput& in, HarmonicRecord& record)
{
  for (InstrumentCandidate& candidate : record.candidates) {
    candidate.instrument = CurrentInstrumentIndex(in.UInt16());
    candidate.level = in.UInt16();
    candidate.score = in.Float();
  }
}

void SkipObsoleteBlock(RipInput& in)
{
  in.Skip(kObsoleteFloats * 4);
  const int32_t pairs = in.Int32();
  if (in.Fits(pairs, 8)) in.Skip(int64_t{pairs} * 8);
}

bool ReadPhases(RipInput& in, HarmonicRecord& record, HarmonicLayers& harmonic, int32_t layers, int32_t stored,
                int32_t frames)
{
  switch (in.Byte()) {
  case kPhasesNone:
    return in.Good();
  case kPhasesPerFrame:
    if (!in.Fits(int64_t{layers} * stored, 4)) return false;
    for (int32_t l = 0; l < layers; ++l) {
      for (int32_t f = 0; f < stored; ++f) harmonic.phases[l * frames + f] = static_cast<uint32_t>(in.Int32());
    }
    return in.Good();
  case kPhasesFirstFrame:
    for (int32_t l = 0; l < layers; ++l) harmonic.phases[l * frames] = static_cast<uint32_t>(in.Int32());
    record.flags |= kHarmonicPhasesStale;
    return in.Good();
  default:
    return in.Fail();
  }
}

bool ReadFrequencies(RipInput& in, const HarmonicRecord& record, HarmonicLayers& harmonic, int32_t layers,
                     int32_t stored, int32_t frames, NoteCodingFlags flags)
{
  const bool percussion = IsPercussionRecord(record);
  const int32_t stride = percussion ? 1 : frames;
  switch (in.Byte()) {
  case kFrequenciesNone:
    return in.Good();
  case kFrequenciesSequence:
    for (int32_t l = 0; l < layers && in.Good(); ++l) {
      ReadFloatSequence(in, harmonic.frequencies + l * stride, stored, flags, percussion);
    }
    return in.Good();
  case kFrequenciesSingle: {
    const int32_t filled = std::min(stored, FundamentalEntries(percussion, frames));
    for (int32_t l = 0; l < layers; ++l) {
      const float value = in.Float();
      std::fill_n(harmonic.frequencies + l * stride, filled, value);
    }
    return in.Good();
  }
  default:
    return in.Fail();
  }
}

bool ReadHarmonic(RipInput& in, HarmonicRecord& record, int32_t h, int32_t frames, NoteCodingFlags flags)
{
  const int32_t stored = in.Int32();
  // Frames at or past the stored count stay 0.
  if (!in.Require(stored >= 0 && stored <= frames)) return false;
  if (stored == 0) return true;
  HarmonicLayers& harmonic = *record.harmonics[h];
  const int32_t layers = record.layerCounts[h];
  if ((flags & kCodingNoMultipleSpare) == 0) in.Byte();
  harmonic.multiple = in.Byte();
  for (int32_t l = 0; l < layers && in.Good(); ++l) {
    ReadAmplitudeLayer(in, harmonic.amplitudes + l * frames, stored, flags);
  }
  if ((flags & kCodingNoFramePairs) == 0 && in.Fits(stored, 4)) in.Skip(int64_t{stored} * 4);
  return ReadPhases(in, record, harmonic, layers, stored, frames) &&
         ReadFrequencies(in, record, harmonic, layers, stored, frames, flags);
}

void ReadAdjustments(RipInput& in, HarmonicRecord& record)
{
  const int32_t count = in.Byte();
  if (!in.Fits(count, kAdjustmentBytes)) return;
  for (int32_t i = 0; i < count; ++i) {
    NoteAdjustment adjustment;
    adjustment.type = in.Int32();
    adjustment.amount = in.Float();
    adjustment.parameter = in.Float();
    adjustment.mode = in.Int32();
    if (i < kMaxNoteAdjustments) record.adjustments[i] = adjustment;
  }
  record.adjustmentCount = static_cast<uint8_t>(std::min(count, kMaxNoteAdjustments));
}

}  // namespace

void WriteHarmonicRecord(FileStream* file, const HarmonicRecord* record, NoteCodingFlags flags, bool withNoteId)
{
  if (record == nullptr) {
    FileWriteInt32(file, 0);
    return;
  }
  const int32_t frames = HarmonicFrameCount(*record);
  const bool percussion = IsPercussionRecord(*record);
  const int32_t harmonics = std::min<int32_t>(record->harmonicCount, kMaxHarmonics);
  FileWriteInt32(file, kHarmonicRecordPresent);
  FileWriteInt32(file, record->firstFrame);
  FileWriteInt32(file, record->endFrame);
  FileWriteByte(file, harmonics);
  for (int32_t h = 0; h < harmonics; ++h) FileWriteByte(file, record->layerCounts[h]);
  FileWriteUInt16(file, record->flags);
  if (percussion) {
    FileWriteByte(file, kFundamentalSingle);
    FileWriteFloat(file, record->fundamental.empty() ? 0.0f : record->fundamental[0]);
  } else {
    FileWriteByte(file, kFundamentalSequence);
    WriteFloatSequence(file, FrameValues(record->fundamental, frames).data(), frames, flags);
  }
  if ((flags & kCodingNoOriginalFundamental) == 0) {
    for (const float value : FrameValues(record->referenceFundamental, FundamentalEntries(percussion, frames))) {
      FileWriteFloat(file, value);
    }
  }
  const bool hasPan = static_cast<int64_t>(record->pan.size()) >= frames;
  WritePanSequence(file, hasPan ? record->pan.data() : nullptr, frames, flags);
  WriteCandidates(file, *record);
  FileWriteByte(file, 0);
  FileWriteInt32(file, record->analysisSetId);
  if (withNoteId) FileWriteInt32(file, static_cast<int32_t>(record->noteId));
  if ((flags & kCodingNoObsoleteBlock) == 0) {
    for (int32_t i = 0; i < kObsoleteFloats; ++i) FileWriteFloat(file, 0.0f);
    FileWriteInt32(file, 0);
  }
  for (int32_t h = 0; h < harmonics; ++h) WriteHarmonic(file, *record, h, frames, flags);
  FileWriteFloat(file, record->inharmonicity);
  WriteAdjustments(file, *record);
}

bool ReadHarmonicRecord(RipInput& in, HarmonicRecord& record, int32_t version, NoteCodingFlags flags,
                        bool withNoteId)
{
  if (!in.Require(version >= kOldestReadableRipFileVersion && version <= kRipFileVersion)) return false;
  const int32_t presence = in.Int32();
  if (!in.Good()) return false;
  if (presence == 0) {
    record.firstFrame = -1;
    return true;
  }
  BlockShape shape;
  if (!in.Require(presence == kHarmonicRecordPresent) || !ReadShape(in, record, shape) ||
      !AllocateForShape(in, record, shape)) {
    return false;
  }
  const int32_t frames = shape.frames;
  if (!ReadFundamental(in, record, frames, flags)) return false;
  if (!ReadPanSequence(in, record.pan.data(), frames, flags)) return false;
  ReadCandidates(in, record);
  in.Byte();
  record.analysisSetId = in.Int32();
  if (withNoteId) record.noteId = static_cast<uint32_t>(in.Int32());
  if ((flags & kCodingNoObsoleteBlock) == 0) SkipObsoleteBlock(in);
  for (int32_t h = 0; h < shape.harmonics && in.Good(); ++h) {
    if (!ReadHarmonic(in, record, h, frames, flags)) return false;
  }
  record.inharmonicity = in.Float();
  ReadAdjustments(in, record);
  return in.Good();
}
