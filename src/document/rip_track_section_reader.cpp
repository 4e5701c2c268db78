// Reading track sections into a RipTrackSection without touching the store,
// and installing a section into its track once the whole file was read.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <utility>

#include "document/note_groups.h"
#include "document/notes_hooks.h"
#include "document/rip_note_records.h"
#include "document/rip_track_section.h"
#include "document/wave_format_record.h"
#include "platform/file_ops.h"
#include "platform/typed_io.h"

namespace {

// Decodes one track's part of a Rip file into a RipTrackSection and later moves that section into
// a record of the track store. ReadRipTrackSection runs the part readers in the order of the file
// layout; each starts where the one before it stopped, so even unwanted bytes have to be consumed.
// Versions decide which fields exist and what stands in for absent ones. A false result leaves the
// section half filled, fit only to be dropped. Embedded audio waits in staged working files owned
// by the section until InstallRipTrackSection hands them to the track.
constexpr int32_t kDefaultInstrumentSize = 6;
// Bits 1 and 2 of the track flags, cleared on installing: flags 0x0F become 0x09.
constexpr uint8_t kClearedTrackFlags = 0x06;
constexpr size_t kEmbeddedCopyChunk = 1u << 20;
// The fewest bytes of the stored items.
constexpr int64_t kMarkerBytes = 10;
// A float end and a double value: 4 + 8.
constexpr int64_t kBarBytes = 12;
// Word mark 2, state 4, colour and empty name 8, index 2, size 4, flags 4.
constexpr int64_t kMinInstrumentBytes = 24;
constexpr int64_t kMinNamedInstrumentBytes = 13;  // byte mark, state, colour, empty name
// Byte mark and state only: 1 + 4.
constexpr int64_t kMinBuiltInInstrumentBytes = 5;
// Files before named instruments list the built-in instruments, of which
// there are 30.
constexpr int32_t kBuiltInInstruments = 30;
constexpr uint32_t kInstrumentDisabled = 0x1;

// Files before kNoteArrayCount hold one array here, without its value.
bool ReadNoteArrays(RipInput& in, RipTrackSection& section, const RipSectionReading& reading)
{
  const bool counted = reading.version >= rip_version::kNoteArrayCount;
  section.noteArrayCount = counted ? in.Byte() : 1;
  // Checked before the loop, which uses the count to index the fixed noteArrays.
  if (!in.Require(section.noteArrayCount >= 1 && section.noteArrayCount <= kMaxNoteArrays)) return false;
  const int64_t minNoteBytes = MinRipNoteBytes(reading.version);
  for (int32_t a = 0; a < section.noteArrayCount; ++a) {
    const int32_t count = in.Int32();
    // The count is held against the bytes of the smallest possible note before memory is taken for
    // it, so a damaged count cannot ask for a huge array.
    if (!in.Require(count >= 0 && count <= kMaxNotesPerArray) || !in.Fits(count, minNoteBytes)) return false;
    NoteArray& array = section.noteArrays[a];
    try {
      if (count > 0) array.notes = std::make_unique<NoteRecord[]>(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
      return false;
    }
    // Set only once the memory is there, so count never promises notes that were not allocated.
    array.count = count;
    array.capacity = count;
    for (int32_t j = 0; j < count; ++j) {
      // Reports every 16th note: 40 notes give calls at 0, 16 and 32.
      if (j % 16 == 0 && reading.progress) reading.progress(a, section.noteArrayCount, j, count);
      if (!ReadRipNote(in, array.notes[j], reading.version, reading.slotOnlyNotes, reading.flags, reading.keepIds)) {
        return false;
      }
    }
    // The value follows the notes of its own array. Older files keep it behind the embedded
    // blocks, where ReadOldNoteArrayValues picks it up.
    if (counted) array.ripFileValue = in.Int32();
  }
  return in.Good();
}

// After the embedded blocks of files before kNoteArrayCount: the number of
// arrays (a second one starts empty), three spare bytes and the values of
// arrays 1 and 2, each used when the count names the array.
bool ReadOldNoteArrayValues(RipInput& in, RipTrackSection& section)
{
  const int32_t arrays = in.Byte();
  in.Skip(3);
  // Braced initialisers are evaluated left to right, so the first integer in the file is the value
  // of the first array.
  const int32_t values[kMaxNoteArrays] = {in.Int32(), in.Int32()};
  // Replaces the 1 that ReadNoteArrays assumed. A stored 0 still leaves one array, but the loop
  // below then runs zero times and takes neither value.
  section.noteArrayCount = static_cast<uint8_t>(std::clamp(arrays, 1, kMaxNoteArrays));
  for (int32_t a = 0; a < std::min(arrays, kMaxNoteArrays); ++a) section.noteArrays[a].ripFileValue = values[a];
  return in.Good();
}

// Files before kLoopMarkers have no markers and empty reference paths.
bool ReadMarkersAndPaths(RipInput& in, RipTrackSection& section, int32_t version)
{
  if (version < rip_version::kLoopMarkers) {
    // A lone terminator, so that installing overwrites the track's former path with an empty one.
    for (auto& path : section.referencePaths) path.assign(1, 0);
    return true;
  }
  const int32_t markers = in.UInt16();
  if (!in.Require(markers <= kMaxLoopMarkers) || !in.Fits(markers, kMarkerBytes)) return false;
  section.markers.resize(static_cast<size_t>(markers));
  for (LoopMarker& marker : section.markers) {
    marker.tagBits = in.Int32();
    marker.barPosition = in.Float();
    marker.reference = in.Byte();
    marker.row = in.Byte();
  }
  // The file states how many paths follow; another number than the fixed one would shift
  // everything read after it.
  if (!in.Require(in.Byte() == kReferencePathCount)) return false;
  for (auto& path : section.referencePaths) {
    // The buffer keeps its full zero-filled length after the line is read, and installing copies
    // all of it, so the track's path buffers need kLoopReferencePathCapacity units.
    path.assign(kLoopReferencePathCapacity, 0);
    in.WideLine(path.data(), path.size());
  }
  return in.Good();
}

// Ends and values alternate in the file and are split into two vectors of equal length;
// InstallRipTrackSection relies on that when it takes the bar count from barEnds alone.
bool ReadBars(RipInput& in, RipTrackSection& section, int32_t version)
{
  // The version test comes first, so an older file, which lacks this integer, has nothing consumed
  // here.
  if (version >= rip_version::kEmbeddedDataMarker && !in.Require(in.Int32() == 0)) return false;
  if (version >= rip_version::kSectionSpare) in.Int32();
  const int32_t bars = in.Int32();
  if (!in.Require(bars >= 0 && bars <= kMaxBars) || !in.Fits(bars, kBarBytes)) return false;
  section.barEnds.resize(static_cast<size_t>(bars));
  section.barValues.resize(static_cast<size_t>(bars));
  for (int32_t i = 0; i < bars; ++i) {
    section.barEnds[static_cast<size_t>(i)] = in.Float();
    section.barValues[static_cast<size_t>(i)] = in.Double();
  }
  section.gridOrigin = in.Float();
  return in.Good();
}

// Reads fields of fixed width without checking any of them; a failed read shows at the Good test
// that opens ReadEmbeddedAudio. Fields without a place in the section are still read, to keep the
// position right.
void ReadTrackFields(RipInput& in, RipTrackSection& section)
{
  for (Text16& unit : section.name) unit = in.UInt16();
  // The file holds all units of the name, so a name that fills them would otherwise have no
  // terminator.
  section.name[kTrackNameCapacity - 1] = 0;
  section.key = in.SignedByte();
  section.timeSignatureNumerator = in.UInt16();
  section.timeSignatureDenominator = in.UInt16();
  section.timeSignatureType = in.Byte();
  section.ripFileValue = in.UInt16();
  // Five integers and four single bytes, 24 bytes in all, which the writer fills with zeros.
  in.Skip(5 * 4 + 4);
  section.secondsPerFrame = in.Double();
  section.frameLength = in.Int32();
  in.Float();
  section.frameCount = in.Int32();
  section.frequencyOffset = in.Float();
  section.frequencyStep = in.Float();
  section.lowerBandLimit = in.Float();
  section.upperBandLimit = in.Float();
  section.frameLengthCopy = in.Int32();
  in.Int32();
  section.waveFormat = ReadWaveFormatRecord(in);
  in.Skip(2);
  in.Byte();  // the flags byte: a track read from a file is marked new
}

// Copies count bytes of the input into a staged file.
bool CopyToStage(RipInput& in, StagedWorkingFile& stage, int64_t count)
{
  // FileCopyBytes below reads from the stream directly, so the bytes are claimed from the input
  // first.
  if (!in.Take(count)) return false;
  if (FileCopyBytes(stage.Stream(), in.Stream(), count, kEmbeddedCopyChunk)) return true;
  return in.Fail();
}

// An 8-bit block: L bytes as they are, then s samples scaled by a gain.
bool CopyByteAudio(RipInput& in, StagedWorkingFile* stage)
{
  // Both lengths stand before the head bytes, while the gain stands between the head and the
  // samples.
  const int32_t headLength = in.Int32();
  const int32_t samples = in.Int32();
  if (!in.Fits(headLength, 1)) return false;
  // Without a stage the head is skipped, so both cases go on at the gain.
  if (stage != nullptr ? !CopyToStage(in, *stage, headLength) : (in.Skip(headLength), !in.Good())) return false;
  const int32_t gain = in.Int32();
  if (!in.Fits(samples, 1)) return false;
  for (int32_t i = 0; i < samples && in.Good(); ++i) {
    // Centres the byte on 128 and widens it to 16 bits: 128 gives 0, 192 gives 16384, 0 gives
    // -32768.
    const int64_t centred = int64_t{in.Byte()} * 256 - 32768;
    // A gain of 32768 leaves the sample as it is; 65536 doubles 16384 to 32768, which is clamped
    // to 32767. The product needs 64 bits, since the gain may be any 32-bit value.
    const int64_t sample = std::clamp<int64_t>(centred * gain / 32768, -32768, 32767);
    // Each input byte becomes two output bytes. Without a stage the loop still reads the samples
    // to get past them.
    if (stage != nullptr) FileWriteUInt16(stage->Stream(), static_cast<int32_t>(sample));
  }
  return in.Good();
}

// One embedded block, copied into a staged working file when `take`, else
// skipped.
bool ReadEmbeddedBlock(RipInput& in, RipTrackSection& section, const Text16* extension, bool byteAudio, bool take)
{
  std::optional<StagedWorkingFile> stage;
  if (take) {
    stage.emplace(extension, 0);
    if (stage->Stream() == nullptr) return in.Fail();
  }
  bool copied = false;
  if (byteAudio) {
    copied = CopyByteAudio(in, stage ? &*stage : nullptr);
  } else {
    const int32_t length = in.Int32();
    // A plain block is a length and that many bytes; both branches consume the same amount.
    copied = in.Fits(length, 1) && (stage ? CopyToStage(in, *stage, length) : (in.Skip(length), in.Good()));
  }
  if (!copied) return false;
  if (stage) {
    // The file is finished before it joins workingFiles, because installing goes through that list
    // without further checks.
    if (!stage->Finish()) return in.Fail();
    section.workingFiles.push_back(std::move(*stage));
  }
  return true;
}

// The owner byte names a track of the file by its place; the raw audio
// that follows it belongs to the track that the byte names.
bool ReadEmbeddedAudio(RipInput& in, RipTrackSection& section, const RipSectionReading& reading)
{
  section.owner = in.Byte();
  if (!in.Good()) return false;
  if (section.owner != kOwnerNone && section.owner == reading.fileTrack && reading.takeEmbeddedAudio &&
      !ReadEmbeddedBlock(in, section, u"fw", false, true)) {
    return false;
  }
  const uint8_t blocks = in.Byte();
  if (blocks != kNoEmbeddedBlocks) {
    const bool byteAudio = (reading.flags & kCodingByteEmbeddedAudio) != 0;
    // Blocks that are not wanted still pass through ReadEmbeddedBlock, which skips them. With
    // kCodingNoSketchAudio the first block is absent from the file, so nothing may be consumed for
    // it.
    if ((reading.flags & kCodingNoSketchAudio) == 0 &&
        !ReadEmbeddedBlock(in, section, u"sk", byteAudio, reading.takeEmbeddedAudio)) {
      return false;
    }
    if (!ReadEmbeddedBlock(in, section, u"ssk", byteAudio, reading.takeEmbeddedAudio)) return false;
  }
  // A closing zero ends the embedded part; any other value means the reading has lost its place.
  return in.Require(in.Int32() == 0);
}

// The mark of files before kWordInstrumentMark: a byte b on a logarithmic
// scale, 2560 ln(b / 255) rounded half away from zero; 0 is the lowest mark.
int16_t MarkFromByte(uint8_t byte)
{
  // The logarithm of 0 is minus infinity and could not be converted.
  if (byte == 0) return std::numeric_limits<int16_t>::min();
  // 255 gives 0, 128 gives -1764 and 1 gives -14186, so every result fits 16 bits.
  return static_cast<int16_t>(std::lround(2560.0 * std::log(byte / 255.0)));
}

int64_t MinInstrumentBytes(int32_t version)
{
  if (version < rip_version::kNamedInstruments) return kMinBuiltInInstrumentBytes;
  if (version < rip_version::kInstrumentIndex) return kMinNamedInstrumentBytes;
  return kMinInstrumentBytes;
}

// Entry k of files before kNamedInstruments stands for built-in instrument
// k, known by its model name and default colour (none from k = 30 on).
void NameBuiltInInstrument(RipInstrumentEntry& entry, int32_t k)
{
  // Such an entry stays without a name, and ReadInstruments then leaves it out.
  if (k >= kBuiltInInstruments) return;
  const document::NotesHooks& notes = document::notesHooks();
  notes.BuiltInModelName(k, entry.name, kInstrumentNameCapacity);
  entry.colour = notes.DefaultInstrumentColour(static_cast<uint32_t>(k));
}

bool ReadInstrumentEntry(RipInput& in, RipInstrumentEntry& entry, int32_t k, int32_t version)
{
  entry.mark = version >= rip_version::kWordInstrumentMark ? in.Int16() : MarkFromByte(in.Byte());
  entry.state = static_cast<uint32_t>(in.Int32());
  // Holds for versions that store no size; newer ones overwrite it below.
  entry.size = kDefaultInstrumentSize;
  if (version < rip_version::kNamedInstruments) {
    NameBuiltInInstrument(entry, k);
    return in.Good();
  }
  entry.colour = in.Colour();
  in.WideLine(entry.name, kInstrumentNameCapacity);
  // Older entries keep an empty index, which tells InstallInstruments that there is nothing to
  // renumber.
  if (version >= rip_version::kInstrumentIndex) entry.index = in.UInt16();
  if (version >= rip_version::kInstrumentSize) {
    entry.size = in.Int32();
    entry.flags = in.Int32();
  }
  return in.Good();
}

// Keeps the first kMaxTrackInstruments entries that name an instrument; an
// entry without a name gives none, nor does a disabled entry of an old file.
bool ReadInstruments(RipInput& in, RipTrackSection& section, int32_t version)
{
  const int32_t count = in.UInt16();
  if (!in.Fits(count, MinInstrumentBytes(version))) return false;
  // Runs over all stored entries even when the list is full, because the note groups begin right
  // after the last one.
  for (int32_t k = 0; k < count; ++k) {
    RipInstrumentEntry entry;
    if (!ReadInstrumentEntry(in, entry, k, version)) return false;
    const bool dropped = version < rip_version::kDisabledInstruments && (entry.state & kInstrumentDisabled) != 0;
    if (!dropped && entry.name[0] != 0 && section.instruments.size() < static_cast<size_t>(kMaxTrackInstruments)) {
      section.instruments.push_back(entry);
    }
  }
  return true;
}

// --- Installing ---------------------------------------------------------------

// Matches the kept instruments with the catalogue by name and answers the
// stored indices that now have another one.
std::map<uint16_t, uint16_t> InstallInstruments(const RipTrackSection& section, TrackRecord& track)
{
  const document::NotesHooks& notes = document::notesHooks();
  std::map<uint16_t, uint16_t> moved;
  int32_t kept = 0;
  for (const RipInstrumentEntry& stored : section.instruments) {
    // A stored size of 0 stands for the default, 6.
    const int32_t size = stored.size == 0 ? kDefaultInstrumentSize : stored.size;
    const uint16_t index = notes.FindOrAddCatalogueInstrument(stored.name, stored.colour, size, stored.flags);
    // Cannot run past kMaxTrackInstruments entries, the limit ReadInstruments kept to; the track's
    // array must have that room.
    track.instruments[kept++] = {index, stored.mark, stored.state, stored.colour, size, stored.flags};
    // Only changed indices are noted: stored 40 found at 57 adds 40 to 57. If two entries share a
    // stored index, emplace keeps the first.
    if (stored.index && index != *stored.index) moved.emplace(*stored.index, index);
  }
  track.instrumentCount = static_cast<uint16_t>(kept);
  return moved;
}

// Looks each record up once by its stored index, so swapped instruments (3 to 5 and 5 to 3) come
// out right, where one replacement pass per pair would merge them.
void RenumberNoteInstruments(NoteArray& array, const std::map<uint16_t, uint16_t>& moved)
{
  if (moved.empty()) return;
  for (int32_t i = 0; i < array.count; ++i) {
    HarmonicRecord* record = array.notes[i].analysis.get();
    if (record == nullptr) continue;
    const auto found = moved.find(record->candidates[0].instrument);
    if (found != moved.end()) record->candidates[0].instrument = found->second;
  }
}

}  // namespace

bool ReadRipTrackSection(RipInput& in, RipTrackSection& section, const RipSectionReading& reading)
{
  const int32_t version = reading.version;
  // Stops at the first part that fails.
  if (!ReadNoteArrays(in, section, reading) || !ReadMarkersAndPaths(in, section, version) ||
      !ReadBars(in, section, version)) {
    return false;
  }
  ReadTrackFields(in, section);
  if (!ReadEmbeddedAudio(in, section, reading)) return false;
  if (version < rip_version::kNoteArrayCount && !ReadOldNoteArrayValues(in, section)) return false;
  if (!ReadInstruments(in, section, version)) return false;
  if (version < rip_version::kNoteGroups) return true;
  // Group items refer to notes of the first array, so its count is the bound they are checked
  // against.
  return ReadNoteGroups(in, section.noteGroups, section.noteArrays[0].count);
}

// Cannot report failure and checks nothing: trackIndex must name a record whose marker, path, bar
// and instrument buffers are allocated with room for the section's limits. The section is moved
// from and must not be used again.
void InstallRipTrackSection(RipTrackSection&& section, int32_t trackIndex)
{
  TrackRecord& track = trackStore().records[trackIndex];
  track.flags &= static_cast<uint8_t>(~kClearedTrackFlags);
  track.noteArrayCount = section.noteArrayCount;
  // Moves all arrays, including those beyond noteArrayCount, so that no notes of the former track
  // stay behind.
  for (int32_t a = 0; a < kMaxNoteArrays; ++a) track.noteArrays[a] = std::move(section.noteArrays[a]);
  track.markerCount = static_cast<uint16_t>(section.markers.size());
  std::copy(section.markers.begin(), section.markers.end(), track.loopMarkers.get());
  for (int32_t i = 0; i < 2; ++i) {
    std::copy(section.referencePaths[i].begin(), section.referencePaths[i].end(), track.loopReferencePaths[i].get());
  }
  track.barCount = static_cast<int32_t>(section.barEnds.size());
  std::copy(section.barEnds.begin(), section.barEnds.end(), track.barEnds.get());
  std::copy(section.barValues.begin(), section.barValues.end(), track.barValues.get());
  track.gridOrigin = section.gridOrigin;
  std::copy(std::begin(section.name), std::end(section.name), track.name);
  track.key = section.key;
  track.timeSignatureNumerator = section.timeSignatureNumerator;
  track.timeSignatureDenominator = section.timeSignatureDenominator;
  track.timeSignatureType = section.timeSignatureType;
  track.ripFileValue = section.ripFileValue;
  track.secondsPerFrame = section.secondsPerFrame;
  track.frameLength = section.frameLength;
  track.frameCount = section.frameCount;
  track.frequencyOffset = section.frequencyOffset;
  track.frequencyStep = section.frequencyStep;
  track.lowerBandLimit = section.lowerBandLimit;
  track.upperBandLimit = section.upperBandLimit;
  track.frameLengthCopy = section.frameLengthCopy;
  track.waveFormat = section.waveFormat;
  WVMarkNewTrack(trackIndex);
  // The argument is evaluated first, so the instruments are in the track before the notes are
  // renumbered. The notes must already have been moved into the track.
  RenumberNoteInstruments(track.noteArrays[0], InstallInstruments(section, track));
  track.noteGroups = std::move(section.noteGroups);
  for (StagedWorkingFile& file : section.workingFiles) file.Install(trackIndex);
}

bool ReadNoteGroups(RipInput& in, std::unique_ptr<NoteGroupRecord>& groups, int32_t noteCount)
{
  // A scratch record, because NoteGroupsAreConsistent takes a track. It also leaves the caller's
  // groups untouched if anything fails.
  TrackRecord probe;
  // Points at the link to fill next, so groups are appended in file order without walking the
  // list.
  std::unique_ptr<NoteGroupRecord>* tail = &probe.noteGroups;
  // An id of 0 ends the list.
  for (int32_t id = in.Int32(); in.Good() && id != 0; id = in.Int32()) {
    auto group = std::make_unique<NoteGroupRecord>();
    group->id = id;
    const int32_t items = in.Int32();
    if (!in.Fits(items, 4)) return false;
    group->items.resize(static_cast<size_t>(items));
    for (uint32_t& item : group->items) item = static_cast<uint32_t>(in.Int32());
    group->parent = in.Int32();
    *tail = std::move(group);
    tail = &(*tail)->next;
  }
  // The loop also ends on a failed read, so Good is tested before the groups are judged.
  if (!in.Good() || !in.Require(NoteGroupsAreConsistent(probe, noteCount))) return false;
  groups = std::move(probe.noteGroups);
  return true;
}

