#include "document/rip_note_records.h"

#include <algorithm>
#include <memory>

#include "document/harmonic_block.h"
#include "platform/typed_io.h"

namespace {

constexpr int32_t kUnusedAnalysisWords = 16;
constexpr int32_t kSegmentRecordBytes = 28;
constexpr int64_t kMinSegmentBytes = 37;  // a segment without block or records
constexpr int32_t kNoNoteId = -1;

void WriteZeros(FileStream* file, int32_t bytes)
{
  for (int32_t i = 0; i < bytes; ++i) FileWriteByte(file, 0);
}

void WriteSegment(FileStream* file, const NotationSegment& segment)
{
  FileWriteByte(file, segment.noteValue);
  FileWriteByte(file, segment.dots);
  WriteZeros(file, 2);
  FileWriteInt32(file, static_cast<int32_t>(segment.barIndex));
  FileWriteInt32(file, static_cast<int32_t>(segment.beam));
  FileWriteInt32(file, static_cast<int32_t>(segment.segmentCode));
  FileWriteByte(file, segment.tupletNormal);
  FileWriteByte(file, segment.tupletActual);
  WriteZeros(file, 2);
  FileWriteInt32(file, static_cast<int32_t>(segment.tupletPosition));
  FileWriteByte(file, segment.tupletBase);
  WriteZeros(file, 3);
  FileWriteInt32(file, static_cast<int32_t>(segment.block.size()));
  if (!segment.block.empty()) FileWrite(file, segment.block.data(), segment.block.size());
  FileWriteInt32(file, static_cast<int32_t>(segment.records.size()));
  for (const NotationSegmentRecord& record : segment.records) WriteSegmentRecord(file, record);
  FileWriteByte(file, segment.lastByte);
}

template <int32_t Capacity>
void WriteSegmentSet(FileStream* file, const NotationSegmentSet<Capacity>& set)
{
  const int32_t count = set.segments ? std::clamp(set.count, 0, Capacity) : 0;
  FileWriteInt32(file, count);
  for (int32_t i = 0; i < count; ++i) WriteSegment(file, set.segments[i]);
}

void WriteAnalysis(FileStream* file, const NoteRecord& note, bool slotOnly, NoteCodingFlags flags)
{
  FileWriteFloat(file, note.frequency);
  FileWriteFloat(file, note.pitch);
  FileWriteInt32(file, static_cast<int32_t>(note.renderWord));
  FileWriteInt32(file, StoredNoteId(note, slotOnly));
  if (!slotOnly) WriteHarmonicRecord(file, note.analysis.get(), flags, false);
  for (int32_t i = 0; i < kUnusedAnalysisWords; ++i) FileWriteInt32(file, 0);
}

// --- Reading ------------------------------------------------------------------

void ReadSegment(RipInput& in, NotationSegment& segment)
{
  segment.noteValue = in.Byte();
  segment.dots = in.Byte();
  in.Skip(2);
  segment.barIndex = static_cast<uint32_t>(in.Int32());
  segment.beam = static_cast<uint32_t>(in.Int32());
  segment.segmentCode = static_cast<uint32_t>(in.Int32());
  segment.tupletNormal = in.Byte();
  segment.tupletActual = in.Byte();
  in.Skip(2);
  segment.tupletPosition = static_cast<uint32_t>(in.Int32());
  segment.tupletBase = in.Byte();
  in.Skip(3);
  const int32_t blockLength = in.Int32();
  if (!in.Fits(blockLength, 1)) return;
  segment.block.resize(static_cast<size_t>(blockLength));
  if (blockLength > 0) in.Bytes(segment.block.data(), segment.block.size());
  const int32_t records = in.Int32();
  if (!in.Fits(records, kSegmentRecordBytes)) return;
  segment.records.resize(static_cast<size_t>(records));
  for (NotationSegmentRecord& record : segment.records) ReadSegmentRecord(in, record);
  segment.lastByte = in.Byte();
}

template <int32_t Capacity>
void ReadSegmentSet(RipInput& in, NotationSegmentSet<Capacity>& set)
{
  const int32_t count = in.Int32();
  if (!in.Require(count >= 0 && count <= Capacity) || !in.Fits(count, kMinSegmentBytes)) return;
  set.count = count;
  if (count == 0) return;
  NotationSegment* segments = set.Ensure();
  for (int32_t i = 0; i < count && in.Good(); ++i) ReadSegment(in, segments[i]);
}

bool ReadFullAnalysis(RipInput& in, NoteRecord& note, int32_t version, NoteCodingFlags flags, bool keepIds,
                      int32_t fileNoteId)
{
  auto record = std::make_unique<HarmonicRecord>();
  if (!ReadHarmonicRecord(in, *record, version, flags, false)) return false;
  if (record->firstFrame == -1) return true;
  const bool useFileId = keepIds && fileNoteId != kNoNoteId;
  record->noteId = useFileId ? static_cast<uint32_t>(fileNoteId) : TakeNoteId();
  note.analysis = std::move(record);
  return true;
}

bool ReadAnalysis(RipInput& in, NoteRecord& note, int32_t version, bool slotOnly, NoteCodingFlags flags,
                  bool keepIds)
{
  note.frequency = in.Float();
  note.pitch = in.Float();
  note.renderWord = static_cast<uint32_t>(in.Int32());
  const int32_t fileNoteId = in.Int32();
  if (slotOnly) {
    note.analysisLinkId = fileNoteId == kNoNoteId ? 0 : static_cast<uint32_t>(fileNoteId);
  } else if (!ReadFullAnalysis(in, note, version, flags, keepIds, fileNoteId)) {
    return false;
  }
  in.Skip(kUnusedAnalysisWords * 4);
  return in.Good();
}

}  // namespace

int32_t StoredNoteId(const NoteRecord& note, bool slotOnly)
{
  if (note.analysis) return static_cast<int32_t>(note.analysis->noteId);
  if (slotOnly && note.analysisLinkId != 0) return static_cast<int32_t>(note.analysisLinkId);
  return kNoNoteId;
}

void WriteRipNote(FileStream* file, const NoteRecord& note, bool slotOnly, NoteCodingFlags flags)
{
  for (const float time : {note.firstStart, note.firstEnd, note.start, note.end, note.unstretchedStart,
                           note.unstretchedEnd, note.start, note.end}) {
    FileWriteFloat(file, time);
  }
  const uint8_t analyses = note.analysisCount != 0 ? 1 : 0;
  FileWriteByte(file, analyses);
  WriteZeros(file, 3);
  if (analyses != 0) WriteAnalysis(file, note, slotOnly, flags);
  FileWriteInt32(file, note.ripFileInt);
  FileWriteByte(file, note.ripFileByte);
  WriteZeros(file, 3);
  FileWriteInt32(file, note.groupId);
  WriteSegmentSet(file, note.notationSegments);
  WriteSegmentSet(file, note.extraNotationSegments);
  for (const float value : note.ripFileFloats) FileWriteFloat(file, value);
  FileWriteFloat(file, note.level);
  for (const uint8_t value : note.maskingBytes) FileWriteByte(file, value);
  FileWriteInt32(file, static_cast<int32_t>(note.flags));
  FileWriteByte(file, note.staff);
  FileWriteByte(file, note.voice);
  FileWriteByte(file, 0);
}

bool ReadRipNote(RipInput& in, NoteRecord& note, int32_t version, bool slotOnly, NoteCodingFlags flags,
                 bool keepIds)
{
  if (!in.Require(version >= kOldestReadableRipFileVersion && version <= kRipFileVersion)) return false;
  note.firstStart = in.Float();
  note.firstEnd = in.Float();
  note.start = in.Float();
  note.end = in.Float();
  note.unstretchedStart = in.Float();
  note.unstretchedEnd = in.Float();
  in.Skip(8);
  const uint8_t analyses = in.Byte();
  in.Skip(3);
  if (!in.Require(analyses <= 1)) return false;
  if (analyses != 0 && !ReadAnalysis(in, note, version, slotOnly, flags, keepIds)) return false;
  note.analysisCount = analyses;
  note.ripFileInt = in.Int32();
  note.ripFileByte = in.Byte();
  in.Skip(3);
  note.groupId = in.Int32();
  ReadSegmentSet(in, note.notationSegments);
  ReadSegmentSet(in, note.extraNotationSegments);
  for (float& value : note.ripFileFloats) value = in.Float();
  note.level = in.Float();
  for (uint8_t& value : note.maskingBytes) value = in.Byte();
  note.flags = static_cast<uint32_t>(in.Int32());
  note.staff = in.Byte();
  note.voice = in.Byte();
  in.Byte();
  return in.Good();
}

void WriteSegmentRecord(FileStream* file, const NotationSegmentRecord& record)
{
  for (const int32_t value : record.values) FileWriteInt32(file, value);
}

void ReadSegmentRecord(RipInput& in, NotationSegmentRecord& record)
{
  for (int32_t& value : record.values) value = in.Int32();
}
