/*
 * Writes and reads the parts of a Rip file that surround its track sections, one writer and one
 * reader for each part. Data runs strictly in sequence, so callers take the header first, then the
 * directory, the track sections and the trailer. The header's version and track count steer the
 * later readers. Writers produce just the current layout, while readers branch on the version; a
 * field added to a writer needs the same place in its reader and a version test there.
 */
#include "document/rip_file_layout.h"

#include <cstring>
#include <limits>
#include <string_view>

#include "document/wave_format_record.h"
#include "platform/clocks.h"
#include "platform/typed_io.h"

namespace {

constexpr char kProjectMagic[] = "KWSProject";
constexpr char kBackupMagic[] = "Backup";
constexpr char kProduct[] = "Sonabelle";
constexpr size_t kProductFieldBytes = 10;
constexpr int32_t kBackupStampBytes = 13;
constexpr int64_t kMinDirectoryEntryBytes = 20;
constexpr int32_t kWaveFormatPresent = -1;
constexpr int32_t kModesPresent = 1;
constexpr int32_t kTrailerConstant = 32;
constexpr int32_t kEmptyTrailerLines = 3;

void WriteBytes(FileStream* file, const char* bytes, size_t count) { FileWrite(file, bytes, count); }

void WriteBackupStamp(FileStream* file)
{
  // One zero and twelve clock-derived bytes make up the 13 that ReadRipFileHeader skips unread.
  FileWriteByte(file, 0);
  for (int32_t k = 1; k < kBackupStampBytes; ++k) FileWriteByte(file, k * ClockCentiseconds());
}

}  // namespace

void WriteRipFileHeader(FileStream* file, bool backup, int32_t trackCount)
{
  if (backup) {
    WriteBytes(file, kBackupMagic, sizeof kBackupMagic);
  } else {
    WriteBytes(file, kProjectMagic, sizeof kProjectMagic);
  }
  // Nine letters and the terminator fill the ten bytes exactly, so the version byte follows the
  // text directly.
  char product[kProductFieldBytes] = {};
  std::memcpy(product, kProduct, sizeof kProduct);
  WriteBytes(file, product, kProductFieldBytes);
  FileWriteByte(file, kRipFileVersion);
  if (backup) WriteBackupStamp(file);
  FileWriteInt32(file, trackCount);
  FileWriteInt32(file, static_cast<int32_t>(kNoteCodingFlagsWritten));
}

RipHeaderStatus ReadRipFileHeader(RipInput& in, RipFileHeader& header)
{
  // Sized for the longer magic: 11 bytes with its terminator, against 7 for the backup one.
  char magic[sizeof kProjectMagic] = {};
  in.Text(magic, sizeof magic, sizeof magic);
  const std::string_view name(magic);
  if (!in.Good() || (name != kProjectMagic && name != kBackupMagic)) return RipHeaderStatus::kDamaged;
  header.backup = name == kBackupMagic;
  char product[kProductFieldBytes] = {};
  in.Text(product, sizeof product, std::numeric_limits<size_t>::max());
  header.version = in.Byte();
  if (!in.Good() || header.version < kOldestRipFileVersion) return RipHeaderStatus::kDamaged;
  // Returns before the stamp and the counts, as the layout behind a newer version byte is unknown.
  if (header.version > kRipFileVersion) return RipHeaderStatus::kTooNew;
  if (header.backup) in.Skip(kBackupStampBytes);
  header.trackCount = in.Int32();
  header.flags = static_cast<NoteCodingFlags>(in.Int32());
  // The range test runs first, so the size test sees only a plausible count: 10 tracks need 200
  // bytes left. ReadRipDirectory sizes its vector by this count.
  if (!in.Require(header.trackCount >= 0 && header.trackCount <= kMaxTracks) ||
      !in.Fits(header.trackCount, kMinDirectoryEntryBytes)) {
    return RipHeaderStatus::kDamaged;
  }
  return RipHeaderStatus::kGood;
}

void WriteRipDirectoryEntry(FileStream* file, const RipDirectoryEntry& entry)
{
  FileWriteFloat(file, entry.length);
  FileWriteInt32(file, entry.startKey);
  FileWriteInt32(file, entry.endKey);
  FileWriteInt32(file, entry.tagMask);
  FileWriteWideLine(file, entry.name);
}

bool ReadRipDirectory(RipInput& in, const RipFileHeader& header, std::vector<RipDirectoryEntry>& directory)
{
  // Entries start from their defaults, so whatever an older version lacks, such as the tag mask,
  // stays zero.
  directory.assign(static_cast<size_t>(header.trackCount), RipDirectoryEntry{});
  for (RipDirectoryEntry& entry : directory) {
    // Nothing is consumed here: in these files the track sections follow the header at once.
    if (header.version < rip_version::kDirectory) {
      entry.length = kUnknownTrackLength;
      continue;
    }
    entry.length = in.Float();
    entry.startKey = in.Int32();
    entry.endKey = in.Int32();
    if (header.version >= rip_version::kDirectoryTagMask) entry.tagMask = in.Int32();
    in.WideLine(entry.name, kTrackNameCapacity);
    if (!in.Good()) return false;
  }
  return true;
}

void WriteRipTrailer(FileStream* file, const DocumentState& state, int32_t trackCount)
{
  const DocumentFileValues& values = state.fileValues;
  FileWriteInt32(file, values.documentFlag != 0 ? 1 : 0);
  FileWriteInt32(file, values.hasWaveFormat ? kWaveFormatPresent : 0);
  for (const int32_t value : values.waveReaderState) FileWriteInt32(file, value);
  for (int32_t i = 0; i < 3; ++i) FileWriteInt32(file, 0);
  FileWriteFloat(file, values.keptFloat);
  for (const int32_t value : values.keptInts) FileWriteInt32(file, value);
  if (values.hasWaveFormat) WriteWaveFormatRecord(file, values.waveFormat);
  FileWriteInt32(file, values.tempo);
  for (int32_t i = 0; i < kEmptyTrailerLines; ++i) FileWriteWideLine(file, u"");
  FileWriteInt32(file, kModesPresent);
  // These six values take 24 bytes, which ReadRipTrailer skips as one block; the two must change
  // together.
  FileWriteInt32(file, state.view.playbackMode);
  FileWriteInt32(file, state.view.scaleMode);
  FileWriteInt32(file, state.view.viewMode);
  FileWriteInt32(file, state.view.horizontalPosition);
  FileWriteInt32(file, state.view.viewValue);
  FileWriteFloat(file, state.view.zoom);
  // One word more than there are tracks: 2 tracks give 3 zeros. The reader requires the first 2 to
  // be zero and drops the third.
  for (int32_t i = 0; i <= trackCount; ++i) FileWriteInt32(file, 0);
  FileWriteFloat(file, values.buildValue);
  FileWriteInt32(file, kTrailerConstant);
  // A length of zero: the reader skips as many bytes as this word says, here none, before the two
  // end bytes.
  FileWriteInt32(file, 0);
  FileWriteByte(file, 1);
  FileWriteByte(file, 1);
}

bool ReadRipTrailer(RipInput& in, DocumentFileValues& values, int32_t trackCount, int32_t version)
{
  values.documentFlag = in.Int32() != 0 ? 1 : 0;
  // -1 announces the record; any other word means none.
  const int32_t formatPresence = in.Int32();
  for (int32_t& value : values.waveReaderState) value = in.Int32();
  in.Skip(3 * 4);
  values.keptFloat = in.Float();
  for (int32_t& value : values.keptInts) value = in.Int32();
  // The presence word comes well before the record itself, so it is held until the reader reaches
  // this place.
  values.hasWaveFormat = formatPresence == kWaveFormatPresent;
  if (values.hasWaveFormat) values.waveFormat = ReadWaveFormatRecord(in);
  values.tempo = in.Int32();
  for (int32_t i = 0; version >= rip_version::kTrailerLines && i < kEmptyTrailerLines; ++i) {
    Text16 ignored[1];
    in.WideLine(ignored, 1);
  }
  if (!in.Require(in.Int32() == kModesPresent)) return false;
  in.Skip(5 * 4 + 4);  // the modes, the view values and the zoom
  for (int32_t i = 0; i < trackCount; ++i) {
    if (!in.Require(in.Int32() == 0)) return false;
  }
  in.Int32();
  values.buildValue = in.Float();
  in.Int32();
  if (version >= rip_version::kTrailerSkipLength) {
    const int32_t skipped = in.Int32();
    // The length comes from the file, so it is checked against the bytes left before it moves the
    // position.
    if (!in.Fits(skipped, 1)) return false;
    in.Skip(skipped);
  }
  if (version >= rip_version::kTrailerEndBytes) in.Skip(2);
  return in.Good();
}
