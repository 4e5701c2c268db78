#include "document/harmonic_block.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

#include "document/amplitude_codec.h"
#include "document/float_codec.h"
#include "document/note_accessors.h"
#include "document/notes_hooks.h"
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
// Old phase angles: 16-bit units of 2 pi / 65535 (65535 / 2 pi in single
// precision), or one byte standing for its value times 256 (255 for 65535).
constexpr float kAngleUnitsPerRadian = 10430.21875f;
constexpr uint8_t kFullByteAngle = 255;
constexpr uint16_t kFullAngle = 65535;
// The cap byte of old harmonics: its low bits plus 1 are the most layers.
constexpr uint8_t kLayerCapMask = 0x07;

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
  if (harmonic->phases != nullptr) FileWriteUInt32s(file, harmonic->phases, static_cast<size_t>(layers) * frames);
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

// A block is read in two walks. The first stores no value: its record has
// no arrays, and every value goes to null (read and dropped), so it only
// proves that each count of the block is backed by the bytes that follow.
// A damaged count is thus refused before any memory is given to it; the
// second walk reads the block again into arrays of its shape.

// Where a walk puts the values of an array: nowhere for a record without
// arrays.
template <typename T>
T* ValuesOf(std::vector<T>& values)
{
  return values.empty() ? nullptr : values.data();
}

template <typename T>
T* Advanced(T* values, int64_t offset)
{
  return values != nullptr ? values + offset : nullptr;
}

// What the block's head says about the arrays to allocate.
struct BlockShape {
  int32_t frames = 0;
  int32_t harmonics = 0;
  uint8_t layers[kMaxHarmonics] = {};
};

// Old blocks give one layer count for all harmonics, which each harmonic
// may lower (ReadLayerCap); the flag word of old blocks comes later.
bool ReadShape(RipInput& in, HarmonicRecord& record, BlockShape& shape, int32_t version)
{
  const int32_t first = in.Int32();
  const int32_t end = in.Int32();
  const int64_t frames = int64_t{end} - first;
  if (!in.Require(frames >= 0 && frames <= std::numeric_limits<int32_t>::max())) return false;
  shape.frames = static_cast<int32_t>(frames);
  const bool layerList = version >= rip_version::kLayerCountList;
  if (!layerList) {
    const uint8_t common = in.Byte();
    if (!in.Require(common <= kMaxLayers)) return false;
    std::fill_n(shape.layers, kMaxHarmonics, common);
  }
  shape.harmonics = in.Byte();
  if (!in.Require(shape.harmonics <= kMaxHarmonics)) return false;
  for (int32_t h = 0; layerList && h < shape.harmonics; ++h) {
    shape.layers[h] = in.Byte();
    if (!in.Require(shape.layers[h] <= kMaxLayers)) return false;
  }
  record.firstFrame = first;
  record.endFrame = end;
  std::copy(shape.layers, shape.layers + kMaxHarmonics, record.layerCounts);
  record.flags = version >= rip_version::kEarlyFlagWord ? in.UInt16() : 0;
  return in.Good();
}

// Takes the record's values from the input's allowance for the whole file,
// which bounds what a file of small, highly compressed blocks can claim.
bool AllocateForShape(RipInput& in, HarmonicRecord& record, const BlockShape& shape)
{
  const int32_t totalLayers = std::accumulate(shape.layers, shape.layers + shape.harmonics, 0);
  // Three per-frame arrays and every layer's values (at least one layer).
  if (!in.Allow(int64_t{shape.frames} * (3 + std::max(1, totalLayers)))) return false;
  if (!AllocateNoteArrays(record, shape.frames, shape.harmonics, shape.layers)) return false;
  record.harmonicCount = static_cast<uint8_t>(shape.harmonics);
  return true;
}

bool ReadFundamental(RipInput& in, HarmonicRecord& record, int32_t frames, NoteCodingFlags flags, int32_t version)
{
  const bool percussion = IsPercussionRecord(record);
  const uint8_t form = version >= rip_version::kSingleValueForms ? in.Byte() : kFundamentalSequence;
  switch (form) {
  case kFundamentalNone:
    break;
  case kFundamentalSequence:
    ReadFloatSequence(in, ValuesOf(record.fundamental), frames, flags, percussion);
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
  if (record.referenceFundamental.empty()) {
    in.Skip(int64_t{entries} * 4);
    return in.Good();
  }
  in.Floats(record.referenceFundamental.data(), entries);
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

// The flag word of an old block, read after the per-frame values: a
// percussion record keeps one value of its fundamental arrays (the first
// frame's) and one frequency per layer, so its arrays (when it has them)
// are made again before any harmonic is read.
bool ReadLateFlagWord(RipInput& in, HarmonicRecord& record, const BlockShape& shape)
{
  record.flags = in.UInt16();
  if (!in.Good() || !IsPercussionRecord(record) || record.harmonicBlock.empty()) return in.Good();
  const float fundamental = record.fundamental.empty() ? 0.0f : record.fundamental[0];
  const float reference = record.referenceFundamental.empty() ? 0.0f : record.referenceFundamental[0];
  std::vector<int16_t> pan = std::move(record.pan);
  if (!AllocateNoteArrays(record, shape.frames, shape.harmonics, shape.layers)) return false;
  if (!record.fundamental.empty()) {
    record.fundamental[0] = fundamental;
    record.referenceFundamental[0] = reference;
  }
  record.pan = std::move(pan);
  return true;
}

void SkipObsoleteBlock(RipInput& in)
{
  in.Skip(kObsoleteFloats * 4);
  const int32_t pairs = in.Int32();
  if (in.Fits(pairs, 8)) in.Skip(int64_t{pairs} * 8);
}

// Phases of files before pairs: one angle per stored frame and layer, each
// becoming the pair of the angle with itself.
bool ReadPhaseAngles(RipInput& in, HarmonicLayers& harmonic, int32_t layers, int32_t stored, int32_t frames,
                     NoteCodingFlags flags)
{
  const bool bytes = (flags & kCodingBytePhases) != 0;
  const int64_t angles = int64_t{layers} * stored;
  if (!in.Fits(angles, bytes ? 1 : 2)) return false;
  if (harmonic.phases == nullptr) {
    in.Skip(angles * (bytes ? 1 : 2));
    return in.Good();
  }
  for (int32_t l = 0; l < layers; ++l) {
    for (int32_t f = 0; f < stored; ++f) {
      uint16_t angle = 0;
      if (bytes) {
        const uint8_t byte = in.Byte();
        angle = byte == kFullByteAngle ? kFullAngle : static_cast<uint16_t>(byte * 256);
      } else {
        angle = in.UInt16();
      }
      const float radians = static_cast<float>(angle) / kAngleUnitsPerRadian;
      PackPhasePair(harmonic.phases[l * frames + f], radians, radians);
    }
  }
  return in.Good();
}

bool ReadPhases(RipInput& in, HarmonicRecord& record, HarmonicLayers& harmonic, int32_t layers, int32_t stored,
                int32_t frames, NoteCodingFlags flags, int32_t version)
{
  uint8_t form = in.Byte();
  if (form == kPhasesFirstFrame && version < rip_version::kSingleValueForms) form = kPhasesPerFrame;
  switch (form) {
  case kPhasesNone:
    return in.Good();
  case kPhasesPerFrame:
    if (version < rip_version::kPhasePairs) return ReadPhaseAngles(in, harmonic, layers, stored, frames, flags);
    if (!in.Fits(int64_t{layers} * stored, 4)) return false;
    if (harmonic.phases == nullptr) {
      in.Skip(int64_t{layers} * stored * 4);
      return in.Good();
    }
    for (int32_t l = 0; l < layers; ++l) in.UInt32s(harmonic.phases + int64_t{l} * frames, stored);
    return in.Good();
  case kPhasesFirstFrame:
    for (int32_t l = 0; l < layers; ++l) {
      const uint32_t pair = static_cast<uint32_t>(in.Int32());
      if (harmonic.phases != nullptr) harmonic.phases[l * frames] = pair;
    }
    record.flags |= kHarmonicPhasesStale;
    return in.Good();
  default:
    return in.Fail();
  }
}

// Files before kAllFrequencyLayers store the frequencies of the first layer
// only; the other layers keep 0.
bool ReadFrequencies(RipInput& in, const HarmonicRecord& record, HarmonicLayers& harmonic, int32_t layers,
                     int32_t stored, int32_t frames, NoteCodingFlags flags, int32_t version)
{
  const bool percussion = IsPercussionRecord(record);
  const int32_t stride = percussion ? 1 : frames;
  if (version < rip_version::kAllFrequencyLayers) layers = std::min(layers, 1);
  uint8_t form = in.Byte();
  if (form == kFrequenciesSingle && version < rip_version::kSingleValueForms) form = kFrequenciesSequence;
  switch (form) {
  case kFrequenciesNone:
    return in.Good();
  case kFrequenciesSequence:
    for (int32_t l = 0; l < layers && in.Good(); ++l) {
      ReadFloatSequence(in, Advanced(harmonic.frequencies, int64_t{l} * stride), stored, flags, percussion);
    }
    return in.Good();
  case kFrequenciesSingle: {
    const int32_t filled = std::min(stored, FundamentalEntries(percussion, frames));
    for (int32_t l = 0; l < layers; ++l) {
      const float value = in.Float();
      if (harmonic.frequencies != nullptr) std::fill_n(harmonic.frequencies + l * stride, filled, value);
    }
    return in.Good();
  }
  default:
    return in.Fail();
  }
}

// An old harmonic begins with a byte whose low bits plus 1 cap its layer
// count. The count is lowered in place: the harmonic's layers keep their
// places in the arrays made for the common count.
void ReadLayerCap(RipInput& in, HarmonicRecord& record, int32_t h)
{
  const int32_t cap = (in.Byte() & kLayerCapMask) + 1;
  record.layerCounts[h] = static_cast<uint8_t>(std::min<int32_t>(record.layerCounts[h], cap));
}

// Files before kHarmonicFrequencies keep one float per harmonic in place of
// its frequencies, which ComputeHarmonicFrequencies makes afterwards.
bool ReadHarmonicFrequencies(RipInput& in, const HarmonicRecord& record, HarmonicLayers& harmonic, int32_t layers,
                             int32_t stored, int32_t frames, NoteCodingFlags flags, int32_t version)
{
  if (version < rip_version::kHarmonicFrequencies) {
    in.Float();
    return in.Good();
  }
  if (!ReadFrequencies(in, record, harmonic, layers, stored, frames, flags, version)) return false;
  if (rip_version::HasFrequencyTrailer(version) && in.Byte() != 0 && in.Fits(stored, 1)) in.Skip(stored);
  return in.Good();
}

bool ReadHarmonic(RipInput& in, HarmonicRecord& record, int32_t h, int32_t frames, NoteCodingFlags flags,
                  int32_t version)
{
  if (version < rip_version::kLayerCountList) ReadLayerCap(in, record, h);
  const int32_t stored = in.Int32();
  // Frames at or past the stored count stay 0.
  if (!in.Require(stored >= 0 && stored <= frames)) return false;
  if (stored == 0) return true;
  HarmonicLayers dropped;
  HarmonicLayers& harmonic = record.harmonics[h] != nullptr ? *record.harmonics[h] : dropped;
  const int32_t layers = record.layerCounts[h];
  if ((flags & kCodingNoMultipleSpare) == 0) in.Byte();
  harmonic.multiple = in.Byte();
  for (int32_t l = 0; l < layers && in.Good(); ++l) {
    ReadAmplitudeLayer(in, Advanced(harmonic.amplitudes, int64_t{l} * frames), stored, flags);
  }
  if ((flags & kCodingNoFramePairs) == 0 && in.Fits(stored, 4)) in.Skip(int64_t{stored} * 4);
  return ReadPhases(in, record, harmonic, layers, stored, frames, flags, version) &&
         ReadHarmonicFrequencies(in, record, harmonic, layers, stored, frames, flags, version);
}

// Every layer's frequencies as the partials of the fundamental, for the
// frames that the fundamental arrays hold.
void ComputeHarmonicFrequencies(HarmonicRecord& record, int32_t frames)
{
  const bool percussion = IsPercussionRecord(record);
  const int32_t entries = FundamentalEntries(percussion, frames);
  const int32_t stride = percussion ? 1 : frames;
  for (int32_t h = 0; h < record.harmonicCount; ++h) {
    HarmonicLayers* harmonic = record.harmonics[h];
    if (harmonic == nullptr || harmonic->frequencies == nullptr) continue;
    const float multiple = harmonic->multiple;
    for (int32_t l = 0; l < record.layerCounts[h]; ++l) {
      for (int32_t f = 0; f < entries; ++f) {
        harmonic->frequencies[l * stride + f] =
            PartialFrequency(1, multiple, record.inharmonicity, record.fundamental[static_cast<size_t>(f)]);
      }
    }
  }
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

// One walk over the block after its presence word; with arrays set, the
// record gets arrays of the block's shape and the values.
bool ReadBlockBody(RipInput& in, HarmonicRecord& record, int32_t version, NoteCodingFlags flags, bool withNoteId,
                   bool withArrays)
{
  BlockShape shape;
  if (!ReadShape(in, record, shape, version)) return false;
  if (withArrays && !AllocateForShape(in, record, shape)) return false;
  const int32_t frames = shape.frames;
  if (!ReadFundamental(in, record, frames, flags, version)) return false;
  const bool pan = version >= rip_version::kWordPan ? ReadPanSequence(in, ValuesOf(record.pan), frames, flags)
                                                    : ReadBytePanSequence(in, ValuesOf(record.pan), frames, flags);
  if (!pan) return false;
  ReadCandidates(in, record);
  in.Byte();
  if (version < rip_version::kEarlyFlagWord && !ReadLateFlagWord(in, record, shape)) return false;
  record.analysisSetId = in.Int32();
  if (withNoteId) record.noteId = static_cast<uint32_t>(in.Int32());
  const float pitchDivisor = version < rip_version::kNoPitchDivisor ? in.Float() : 0.0f;
  if ((flags & kCodingNoObsoleteBlock) == 0) SkipObsoleteBlock(in);
  for (int32_t h = 0; h < shape.harmonics && in.Good(); ++h) {
    if (!ReadHarmonic(in, record, h, frames, flags, version)) return false;
  }
  record.inharmonicity = in.Float();
  ReadAdjustments(in, record);
  if (!in.Good()) return false;
  if (!withArrays) return true;
  if (version < rip_version::kHarmonicFrequencies) ComputeHarmonicFrequencies(record, frames);
  if (pitchDivisor != 0.0f) document::notesHooks().DivideOriginalPitch(&record, pitchDivisor);
  return true;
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
    const std::vector<float> reference = FrameValues(record->referenceFundamental, FundamentalEntries(percussion, frames));
    FileWriteFloats(file, reference.data(), reference.size());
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
  if (!in.Require(version >= kOldestRipFileVersion && version <= kRipFileVersion)) return false;
  // Any word but 0 announces a record; writers store 720.
  const int32_t presence = in.Int32();
  if (!in.Good()) return false;
  if (presence == 0) {
    record.firstFrame = -1;
    return true;
  }
  const RipInput::Mark body = in.Here();
  HarmonicRecord probe;
  if (!ReadBlockBody(in, probe, version, flags, withNoteId, false) || !in.Rewind(body)) return false;
  return ReadBlockBody(in, record, version, flags, withNoteId, true);
}
