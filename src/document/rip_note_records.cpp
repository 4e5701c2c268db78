/*
 * Converts one NoteRecord to its stored bytes and back. WriteRipNote puts out the current layout
 * in a fixed field order, and ReadRipNote follows the same order, branching on the version where
 * older files hold fewer or narrower values. Both leave the analysis and the two segment sets to
 * helpers, so a changed field order or width must be matched in writer, reader and byte-count
 * constants. Read errors collect in the RipInput, whose state is the final answer.
 */
#include "document/rip_note_records.h"

#include <algorithm>
#include <memory>

#include "document/harmonic_block.h"
#include "platform/typed_io.h"

namespace {

// These 16 words are 64 bytes that end a stored analysis: zeros on writing, skipped on reading.
constexpr int32_t kUnusedAnalysisWords = 16;
constexpr int32_t kSegmentRecordBytes = 28;
constexpr int32_t kShortSegmentRecordBytes = 8;   // four int16
constexpr int32_t kMediumSegmentRecordBytes = 16;  // four int32
// The 28 bare bytes plus block length (4), record count (4) and last byte (1).
constexpr int64_t kMinSegmentBytes = 37;  // a segment without block or records
constexpr int64_t kBareSegmentBytes = 28;  // the fields before the block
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
  // Block and records each follow their own count and the last byte comes after both, so the
  // reader can find it only by taking them in this order.
  FileWriteInt32(file, static_cast<int32_t>(segment.block.size()));
  if (!segment.block.empty()) FileWrite(file, segment.block.data(), segment.block.size());
  FileWriteInt32(file, static_cast<int32_t>(segment.records.size()));
  for (const NotationSegmentRecord& record : segment.records) WriteSegmentRecord(file, record);
  FileWriteByte(file, segment.lastByte);
}

template <int32_t Capacity>
void WriteSegmentSet(FileStream* file, const NotationSegmentSet<Capacity>& set)
{
  // A set without segments is stored as count 0 whatever its count says; other counts are clamped
  // because ReadSegmentSet refuses one above Capacity.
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
  // Slot-only notes have no harmonic block between the id and the zero words, so reading needs the
  // same slotOnly value.
  if (!slotOnly) WriteHarmonicRecord(file, note.analysis.get(), flags, false);
  for (int32_t i = 0; i < kUnusedAnalysisWords; ++i) FileWriteInt32(file, 0);
}

// --- Reading ------------------------------------------------------------------

int32_t SegmentRecordBytes(int32_t version)
{
  // Must match what ReadSegmentRecordOfVersion consumes, because ReadSegment checks the record
  // count with it before allocating: 5 records need 40, 80 or 140 bytes, depending on the version.
  if (version < rip_version::kInt32SegmentRecords) return kShortSegmentRecordBytes;
  if (version < rip_version::kFullSegmentRecords) return kMediumSegmentRecordBytes;
  return kSegmentRecordBytes;
}

void ReadSegmentRecordOfVersion(RipInput& in, NotationSegmentRecord& record, int32_t version)
{
  if (version < rip_version::kInt32SegmentRecords) {
    ReadSegmentRecordV1(in, record);
  } else if (version < rip_version::kFullSegmentRecords) {
    ReadSegmentRecordV2(in, record);
  } else {
    ReadSegmentRecord(in, record);
  }
}

// The three values that records of four values lack.
void CompleteShortSegmentRecord(NotationSegmentRecord& record)
{
  // Needs the first four values already read, since the sixth copies the first: 3, 1, 2, 9 becomes
  // 3, 1, 2, 9, -1, 3, 0.
  record.values[4] = -1;
  record.values[5] = record.values[0];
  record.values[6] = 0;
}

void ReadSegment(RipInput& in, NotationSegment& segment, int32_t version)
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
  // Segments of these versions end here, after 28 bytes; block, records and last byte stay as they
  // were in the slot.
  if (version < rip_version::kSegmentAttachments) return;
  const int32_t blockLength = in.Int32();
  // The length is checked against the input before the resize, so that a damaged one cannot demand
  // a huge block.
  if (!in.Fits(blockLength, 1)) return;
  segment.block.resize(static_cast<size_t>(blockLength));
  if (blockLength > 0) in.Bytes(segment.block.data(), segment.block.size());
  const int32_t records = in.Int32();
  if (!in.Fits(records, SegmentRecordBytes(version))) return;
  segment.records.resize(static_cast<size_t>(records));
  for (NotationSegmentRecord& record : segment.records) ReadSegmentRecordOfVersion(in, record, version);
  segment.lastByte = in.Byte();
}

template <int32_t Capacity>
void ReadSegmentSet(RipInput& in, NotationSegmentSet<Capacity>& set, int32_t version)
{
  const int32_t count = in.Int32();
  const int64_t segmentBytes = version < rip_version::kSegmentAttachments ? kBareSegmentBytes : kMinSegmentBytes;
  // The count must suit both the set's capacity and the input left at the smallest segment size:
  // two segments need at least 56 bytes in old files, 74 in later ones.
  if (!in.Require(count >= 0 && count <= Capacity) || !in.Fits(count, segmentBytes)) return;
  set.count = count;
  if (count == 0) return;
  NotationSegment* segments = set.Ensure();
  for (int32_t i = 0; i < count && in.Good(); ++i) ReadSegment(in, segments[i], version);
}

bool ReadFullAnalysis(RipInput& in, NoteRecord& note, int32_t version, NoteCodingFlags flags, bool keepIds,
                      int32_t fileNoteId)
{
  auto record = std::make_unique<HarmonicRecord>();
  if (!ReadHarmonicRecord(in, *record, version, flags, false)) return false;
  // With firstFrame -1 the read still succeeds, but the note gets no record and no note id is used
  // up.
  if (record->firstFrame == -1) return true;
  const bool useFileId = keepIds && fileNoteId != kNoNoteId;
  // TakeNoteId runs only when the file's id is unwanted or absent, and only after the block was
  // read, so a damaged block uses up no id.
  record->noteId = useFileId ? static_cast<uint32_t>(fileNoteId) : TakeNoteId();
  note.analysis = std::move(record);
  return true;
}

// Old files keep the pitch as a byte and three spare bytes.
float ReadPitch(RipInput& in, int32_t version)
{
  // Both forms take four bytes, so the fields after the pitch keep their offsets; a stored byte 60
  // becomes 60.0.
  if (version >= rip_version::kFloatPitch) return in.Float();
  const uint8_t pitch = in.Byte();
  in.Skip(3);
  return pitch;
}

bool ReadAnalysis(RipInput& in, NoteRecord& note, int32_t version, bool slotOnly, NoteCodingFlags flags,
                  bool keepIds)
{
  note.frequency = in.Float();
  note.pitch = ReadPitch(in, version);
  note.renderWord = static_cast<uint32_t>(in.Int32());
  // Slot-only notes carry an id in every version; full notes before kAnalysisNoteId have none and
  // continue with -1.
  const bool storesId = slotOnly || version >= rip_version::kAnalysisNoteId;
  const int32_t fileNoteId = storesId ? in.Int32() : kNoNoteId;
  if (slotOnly) {
    // A missing id is -1 in the file but 0 in analysisLinkId; StoredNoteId converts it back.
    note.analysisLinkId = fileNoteId == kNoNoteId ? 0 : static_cast<uint32_t>(fileNoteId);
  } else if (!ReadFullAnalysis(in, note, version, flags, keepIds, fileNoteId)) {
    return false;
  }
  in.Skip(kUnusedAnalysisWords * 4);
  return in.Good();
}

// The flags of old files are one byte that is skipped.
uint32_t ReadNoteFlags(RipInput& in, int32_t version)
{
  if (version >= rip_version::kNoteFlags) return static_cast<uint32_t>(in.Int32());
  in.Byte();
  return 0;
}

}  // namespace

int64_t MinRipNoteBytes(int32_t version)
{
  constexpr int64_t kGroupIdBytes = 4;
  constexpr int64_t kFlagBytesGained = 3;  // an int32 in place of one byte
  // Starts from the current minimum and takes off what older layouts lack: a version below both
  // limits gives 83 - 4 - 3 = 76.
  int64_t bytes = kMinRipNoteBytes;
  if (version < rip_version::kGroupId) bytes -= kGroupIdBytes;
  if (version < rip_version::kNoteFlags) bytes -= kFlagBytesGained;
  return bytes;
}

int32_t StoredNoteId(const NoteRecord& note, bool slotOnly)
{
  // The record's own id comes before the link id, which counts only in slot-only mode; a full note
  // without a record is stored with -1.
  if (note.analysis) return static_cast<int32_t>(note.analysis->noteId);
  if (slotOnly && note.analysisLinkId != 0) return static_cast<int32_t>(note.analysisLinkId);
  return kNoNoteId;
}

void WriteRipNote(FileStream* file, const NoteRecord& note, bool slotOnly, NoteCodingFlags flags)
{
  // Start and end go out twice, and the reader skips the second pair as 8 bytes.
  for (const float time : {note.firstStart, note.firstEnd, note.start, note.end, note.unstretchedStart,
                           note.unstretchedEnd, note.start, note.end}) {
    FileWriteFloat(file, time);
  }
  // A count other than 0 is stored as 1, the largest the reader accepts, so 3 reads back as 1.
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
  // Comes first because the version decides the width and presence of later fields.
  if (!in.Require(version >= kOldestRipFileVersion && version <= kRipFileVersion)) return false;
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
  note.groupId = version >= rip_version::kGroupId ? in.Int32() : 0;
  // ReadSegmentSet answers nothing itself; a refused count shows in the Good at the end.
  ReadSegmentSet(in, note.notationSegments, version);
  ReadSegmentSet(in, note.extraNotationSegments, version);
  for (float& value : note.ripFileFloats) value = in.Float();
  note.level = in.Float();
  for (uint8_t& value : note.maskingBytes) value = in.Byte();
  note.flags = ReadNoteFlags(in, version);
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

void ReadSegmentRecordV1(RipInput& in, NotationSegmentRecord& record)
{
  for (int32_t i = 0; i < 4; ++i) record.values[i] = in.Int16();
  CompleteShortSegmentRecord(record);
}

void ReadSegmentRecordV2(RipInput& in, NotationSegmentRecord& record)
{
  // Differs from the V1 form only in width: 16 stored bytes rather than 8.
  for (int32_t i = 0; i < 4; ++i) record.values[i] = in.Int32();
  CompleteShortSegmentRecord(record);
}
