/*
 * Keeps the table of instrument models and the global store of taught timbres, and moves both to
 * and from a binary model file. Loading fills the built-in rows, empties the store, then reads the
 * file's sections in their stored order: version, model slots, note format, groups, descriptions.
 * The sections carry no offsets, so each must be consumed exactly before the next can be read, and
 * the writers must match the readers field by field. Descriptions name their group by index, which
 * ties the two tables together. The lookups near the end read the rows and give null or 0 where
 * nothing fits.
 */
#include "notes/instrument_models.h"

#include <array>
#include <string_view>

#include "document/harmonic_block.h"
#include "document/note_accessors.h"
#include "document/rip_input.h"
#include "document/track_store.h"
#include "notes/instrument_catalogue.h"
#include "platform/buffered_file.h"
#include "platform/file_replacement.h"
#include "platform/folders.h"
#include "platform/text_compare.h"
#include "platform/typed_io.h"

namespace {

// Fields of the model file by the version that brought them.
constexpr uint32_t kModelFlagsVersion = 2;          // a model slot's int32 flags
constexpr uint32_t kModelDurationVersion = 3;       // a model slot's two duration floats
constexpr uint32_t kPhaseOffsetsVersion = 4;        // a description's phase offsets
constexpr uint32_t kInharmonicityVersion = 5;       // a description's inharmonicity ratio
constexpr uint32_t kLastModelNotesVersion = 5;      // groups followed by their model note
constexpr size_t kModelSlotNameCapacity = 512;
constexpr int32_t kModelSlotFloats = 7;
// The note-record format a written file names; its groups carry no model
// notes, so nothing of that format follows.
constexpr int32_t kWrittenNoteRecordVersion = 75;
constexpr int32_t kWrittenNoteRecordFlags = 740;

// The members are in the order the initialisers of kBuiltInRows list them, so a new or moved
// member means changing every row there.
struct BuiltInRow {
  int32_t row;
  std::u16string_view name;
  uint8_t lowest;
  uint8_t upper;
  // Equals upper in every built-in row except Cello, where 67 and 81 leave notes 68 to 81 in the
  // range between the two.
  uint8_t top;
  int32_t flags;
  InstrumentModelLimits limits;  // attack, vibrato, pitch spread, timbre change, duration, spread rate
};

// Filled in this order; row 4 is written twice and ends as "Guitar".
constexpr BuiltInRow kBuiltInRows[] = {
    {0, u"Unset", 0, 127, 127, 0x00, {4, 3, 4, 1, 0, 8}},
    {1, u"Voice", 41, 91, 91, 0xa3, {4, 1.5f, 4, 1, 0, 8}},
    {2, u"F. Voice", 53, 91, 91, 0xa3, {4, 1.5f, 4, 1, 0, 8}},
    {3, u"Piano", 21, 108, 108, 0x80, {8, 0, 0.1f, 0.2f, 0.15f, 1}},
    {4, u"A. Guitar", 40, 88, 88, 0x28, {4, 0.4f, 4, 0, 0.1f, 8}},
    {4, u"Guitar", 40, 88, 88, 0x28, {4, 0.4f, 4, 0, 0.1f, 8}},
    {5, u"E. Guitar", 40, 88, 88, 0x28, {2, 0, 4, 0, 0.1f, 8}},
    {6, u"Dist. Guitar", 40, 88, 88, 0x20, {2, 0.4f, 4, 0, 0.1f, 8}},
    {7, u"Bass", 28, 67, 67, 0x00, {4, 0, 4, 0.2f, 0.25f, 4}},
    {8, u"Dbl Bass", 28, 67, 67, 0x00, {2, 0, 4, 0.2f, 0.25f, 4}},
    {9, u"Flute", 60, 103, 103, 0x01, {1, 0.15f, 0.8f, 0.23f, 0, 2}},
    {10, u"Trumpet", 54, 84, 84, 0x01, {2, 0, 0.8f, 0.25f, 0, 1}},
    {11, u"Clarinet", 50, 96, 96, 0x41, {2.7f, 0, 0.1f, 0.3f, 0, 1}},
    {12, u"Sax", 44, 80, 80, 0x09, {3, 0, 4, 0.5f, 0, 2}},
    {13, u"Violin", 55, 108, 108, 0xc5, {3, 1.5f, 4, 0.3f, 0, 2}},
    {14, u"Cello", 36, 67, 81, 0x47, {2, 1.5f, 4, 0.2f, 0, 2}},
    {15, u"Bass (Synth)", 28, 67, 67, 0x00, {4, 0, 4, 0.2f, 0.25f, 4}},
    {16, u"Violin (Synth)", 55, 108, 108, 0x45, {3, 1.5f, 4, 0.3f, 0, 2}},
    {17, u"Cello (Synth)", 36, 81, 81, 0x45, {2, 1.5f, 4, 0.2f, 0, 2}},
    {18, u"Beep", 69, 83, 83, 0x01, {2, 0, 0.3f, 0.2f, 0.1f, 1}},
    {19, u"Drums", 0, 0, 0, 0x10, {0, 0, 0, 0, 0, 0}},
    {20, u"Percussion", 0, 0, 0, 0x10, {0, 0, 0, 0, 0, 0}},
    {21, u"Piccolo", 60, 103, 103, 0x01, {1, 0.15f, 0.8f, 0.23f, 0, 2}},
    {22, u"Oboe", 50, 96, 96, 0x41, {2.7f, 0, 0.1f, 0.3f, 0, 1}},
    {23, u"Bassoon", 50, 96, 96, 0x41, {2.7f, 0, 0.1f, 0.3f, 0, 1}},
    {24, u"French Horn", 54, 84, 84, 0x01, {2, 0, 0.8f, 0.25f, 0, 1}},
    {25, u"Trombone", 54, 84, 84, 0x01, {2, 0, 0.8f, 0.25f, 0, 1}},
    {26, u"Tuba", 54, 84, 84, 0x01, {2, 0, 0.8f, 0.25f, 0, 1}},
    {27, u"Violin I", 55, 108, 108, 0xc5, {3, 1.5f, 4, 0.3f, 0, 2}},
    {28, u"Violin II", 55, 108, 108, 0xc5, {3, 1.5f, 4, 0.3f, 0, 2}},
    {29, u"Viola", 55, 108, 108, 0xc5, {3, 1.5f, 4, 0.3f, 0, 2}},
};

// A function-local static is built at the first call, so the table exists whenever it is first
// asked for. Its pointers start null, which is how an empty row is told from a filled one.
std::array<std::unique_ptr<InstrumentModel>, kMaxInstrumentModels>& ModelTable()
{
  static std::array<std::unique_ptr<InstrumentModel>, kMaxInstrumentModels> table;
  return table;
}

void FillBuiltInRows()
{
  for (const BuiltInRow& built : kBuiltInRows) {
    // SetInstrumentModelRow takes a terminated string and copies it, so this buffer may end with
    // the loop step. The longest built-in name, "Violin (Synth)", has 14 characters; a longer one
    // than 31 would not fit.
    Text16 name[32] = {};
    Text16CopyView(name, std::size(name), built.name);
    SetInstrumentModelRow(built.row, name, built.lowest, built.upper, built.top, built.flags, built.limits);
  }
}

// Groups taught as a voice, guitar or bass variant count as the main type.
int32_t FoldInstrument(int32_t instrument)
{
  // Only the second number of each pair is folded. Dist. Guitar (6) is not a variant here and
  // stays 6, as does every number beyond the built-in rows.
  switch (instrument) {
    case 2: return 1;
    case 5: return 4;
    case 8: return 7;
    default: return instrument;
  }
}

// The model slots are read and dropped: the table keeps its built-in rows.
void SkipModelSlots(RipInput& in, uint32_t version)
{
  // The name has no fixed length in the file, so it must be read as a line to find where the
  // fixed-size fields begin.
  Text16 name[kModelSlotNameCapacity];
  for (int32_t slot = 0; slot < kMaxInstrumentModels && in.Good(); ++slot) {
    // An empty slot is this single byte, with no fields after it.
    if (in.Byte() == 0) continue;
    in.WideLine(name, kModelSlotNameCapacity);
    // These are the lowest and upper note, a byte each. With the seven floats they make 30 bytes
    // after the name in version 1; version 2 adds the flags for 34, and version 3 onwards the two
    // duration floats for 42.
    in.Skip(2);
    in.Skip(kModelSlotFloats * 4);
    if (version >= kModelFlagsVersion) in.Skip(4);
    if (version >= kModelDurationVersion) in.Skip(2 * 4);
  }
}

// Read from between the model slots and the groups. It tells ReadHarmonicRecord how model notes
// are coded, so it matters only for files whose groups carry them.
struct NoteFormat {
  int32_t version = 0;
  NoteCodingFlags flags = 0;
};

// The groups of the file, kept in order; groupIndex maps each group of the
// file to its place in the table, -1 when it was not kept. False when the
// file ended or a model note failed: nothing after it may be read.
bool ReadGroups(RipInput& in, uint32_t version, const NoteFormat& notes, TimbreStore& store,
                std::vector<int32_t>& groupIndex)
{
  // A negative count turns into a very large unsigned one. The loop then runs until the input
  // gives out and the function returns false, so no separate check of the count is needed.
  const uint32_t count = static_cast<uint32_t>(in.Int32());
  for (uint32_t i = 0; i < count && in.Good(); ++i) {
    auto group = std::make_unique<TimbreGroup>();
    group->noteNumber = in.Byte();
    group->instrument = FoldInstrument(in.UInt16());
    group->level = in.Byte();
    in.WideLine(group->sourceName, kTimbreSourceNameCapacity);
    group->startTime = in.Float();
    if (version <= kLastModelNotesVersion && in.Good()) {
      HarmonicRecord modelNote;  // read only to reach what follows
      if (!ReadHarmonicRecord(in, modelNote, notes.version, notes.flags, false)) return false;
    }
    // Checked before the group is stored, so a record cut short by the end of the file never
    // enters the table.
    if (!in.Good()) return false;
    // The file's 16 bits can hold numbers past the table's 512 rows. Such groups, and those beyond
    // the capacity, are still read to the end, because the descriptions come after the last group.
    const bool kept = group->instrument < kMaxInstrumentModels && store.groups.size() < store.groupCapacity;
    // Must come before the push, while the size is still the index the group will get. If the
    // second of three groups is dropped, groupIndex becomes 0, -1, 1, and a description of file
    // group 2 is later stored with group 1.
    groupIndex.push_back(kept ? static_cast<int32_t>(store.groups.size()) : -1);
    if (kept) store.groups.push_back(std::move(group));
  }
  return in.Good();
}

// Descriptions of a harmonic count above 48 or of a group that was not kept
// are read and dropped.
void ReadDescriptions(RipInput& in, uint32_t version, TimbreStore& store, const std::vector<int32_t>& groupIndex)
{
  const uint32_t count = static_cast<uint32_t>(in.Int32());
  // Unlike the groups, reading may stop at the capacity, since nothing that is needed follows the
  // descriptions.
  for (uint32_t i = 0; i < count && in.Good() && store.descriptions.size() < store.descriptionCapacity; ++i) {
    auto description = std::make_unique<TimbreDescription>();
    const int32_t harmonics = in.Byte();
    // Runs over all harmonics the file states, up to 255, to stay in step with the input; the test
    // inside keeps those past 48 out of the fixed arrays.
    for (int32_t k = 0; k < harmonics && in.Good(); ++k) {
      const float level = in.Float();
      const float phase = version >= kPhaseOffsetsVersion ? in.Float() : 0.0f;
      if (k < kMaxTimbreHarmonics) {
        description->levels[k] = level;
        description->phaseOffsets[k] = phase;
      }
    }
    if (version >= kInharmonicityVersion) description->inharmonicityRatio = in.Float();
    const int32_t fileGroup = in.Int32();
    if (!in.Good()) return;
    // The sign is tested before the cast, as a negative index would become a huge size_t. The -1
    // entries are tested last, once the index is known to lie inside groupIndex.
    if (harmonics > kMaxTimbreHarmonics || fileGroup < 0 || static_cast<size_t>(fileGroup) >= groupIndex.size() ||
        groupIndex[static_cast<size_t>(fileGroup)] < 0) {
      continue;
    }
    description->harmonicCount = static_cast<uint8_t>(harmonics);
    description->group = groupIndex[static_cast<size_t>(fileGroup)];
    store.descriptions.push_back(std::move(description));
  }
}

void ReadModelFile(FileStream* file, TimbreStore& store)
{
  RipInput in(file, FileSize(file));
  const uint32_t version = static_cast<uint32_t>(in.Int32());
  // The version is compared unsigned, so a negative one such as -1 becomes 4294967295 and is
  // turned away as too new.
  if (!in.Good() || version < kOldestModelFileVersion || version > kModelFileVersion) return;
  SkipModelSlots(in, version);
  NoteFormat notes;
  notes.version = in.Int32();
  notes.flags = static_cast<NoteCodingFlags>(in.Int32());
  std::vector<int32_t> groupIndex;
  // When the groups fail part way, those already complete stay in the store, but no description is
  // read.
  if (!in.Good() || !ReadGroups(in, version, notes, store, groupIndex)) return;
  ReadDescriptions(in, version, store, groupIndex);
}

// Every row the table holds, in the slot layout SkipModelSlots reads.
void WriteModelSlots(FileStream* file)
{
  for (const std::unique_ptr<InstrumentModel>& row : ModelTable()) {
    FileWriteByte(file, row ? 1 : 0);
    if (!row) continue;
    FileWriteWideLine(file, row->name ? row->name.get() : u"");
    FileWriteByte(file, row->lowestNote);
    FileWriteByte(file, row->upperNote);
    // The order is the file's layout, with the three reserved floats between the attack ratio and
    // the vibrato depth. Flags and the last two floats follow separately because they joined the
    // format in later versions.
    const float floats[kModelSlotFloats] = {row->maxAttackRatio,  row->reserved[0],    row->reserved[1],
                                            row->reserved[2],     row->maxVibratoDepth, row->maxPitchSpread,
                                            row->maxTimbreChange};
    for (const float value : floats) FileWriteFloat(file, value);
    FileWriteInt32(file, row->flags);
    FileWriteFloat(file, row->minDuration);
    FileWriteFloat(file, row->maxSpreadRate);
  }
}

// The groups go out in store order, because their position is the index WriteDescriptions writes.
// Skipping or sorting any here would attach descriptions to the wrong notes.
void WriteGroups(FileStream* file, const TimbreStore& store)
{
  FileWriteInt32(file, static_cast<int32_t>(store.groups.size()));
  for (const std::unique_ptr<TimbreGroup>& group : store.groups) {
    FileWriteByte(file, group->noteNumber);
    FileWriteUInt16(file, group->instrument);
    FileWriteByte(file, group->level);
    FileWriteWideLine(file, group->sourceName);
    FileWriteFloat(file, group->startTime);
  }
}

void WriteDescriptions(FileStream* file, const TimbreStore& store)
{
  FileWriteInt32(file, static_cast<int32_t>(store.descriptions.size()));
  for (const std::unique_ptr<TimbreDescription>& description : store.descriptions) {
    FileWriteByte(file, description->harmonicCount);
    // Level and phase alternate harmonic by harmonic, as ReadDescriptions takes them; they are not
    // two separate runs.
    for (int32_t k = 0; k < description->harmonicCount; ++k) {
      FileWriteFloat(file, description->levels[k]);
      FileWriteFloat(file, description->phaseOffsets[k]);
    }
    FileWriteFloat(file, description->inharmonicityRatio);
    FileWriteInt32(file, description->group);
  }
}

// The path buffer must hold kPathCapacity units, the size the copy and append are told.
void ModelFilePath(const Text16* basePath, Text16* path)
{
  if (basePath == nullptr) {
    ResourcePath(path, u"idat");
    return;
  }
  Text16Copy(path, kPathCapacity, basePath);
  Text16Append(path, kPathCapacity, u".idat");
}

void ClearTimbreStore(TimbreStore& store)
{
  store.descriptions.clear();
  store.groups.clear();
}

}  // namespace

TimbreStore& GlobalTimbreStore()
{
  static TimbreStore store;
  return store;
}

TimbreStore& TimbreStoreOrGlobal(TimbreStore* store) { return store != nullptr ? *store : GlobalTimbreStore(); }

void LoadInstrumentModels(const Text16* basePath)
{
  FillBuiltInRows();
  // Both tables start empty, so that the descriptions' group indices are
  // those of the groups read here.
  ClearTimbreStore(GlobalTimbreStore());
  Text16 path[kPathCapacity] = {};
  ModelFilePath(basePath, path);
  FileStream* file = OpenFileByMode(path, kFileModeRead, false, 0);
  if (file == nullptr) return;
  // Every early return in ReadModelFile comes back here, so the stream is closed once whether or
  // not the file was usable.
  ReadModelFile(file, GlobalTimbreStore());
  CloseFile(file);
}

// The sequence of writes mirrors ReadModelFile. Success or failure of the replacement is known
// only from Commit, whose result goes to the caller.
FileErrorPtr WriteInstrumentModelFile(const Text16* path)
{
  FileReplacement out(path, false);
  FileStream* file = out.Stream();
  if (file == nullptr) return MakeFileError("ER_noopen_");
  FileWriteInt32(file, static_cast<int32_t>(kModelFileVersion));
  WriteModelSlots(file);
  FileWriteInt32(file, kWrittenNoteRecordVersion);
  FileWriteInt32(file, kWrittenNoteRecordFlags);
  WriteGroups(file, GlobalTimbreStore());
  WriteDescriptions(file, GlobalTimbreStore());
  return out.Commit();
}

// Pointers obtained from InstrumentModelRow dangle after this, and every lookup gives null until
// rows are set again.
void FreeInstrumentModels()
{
  for (std::unique_ptr<InstrumentModel>& row : ModelTable()) row.reset();
  ClearTimbreStore(GlobalTimbreStore());
}

void SetInstrumentModelRow(int32_t row, const Text16* name, uint8_t lowestNote, uint8_t upperNote,
                           uint8_t topNote, int32_t flags, const InstrumentModelLimits& limits)
{
  if (row < 0 || row >= kMaxInstrumentModels) return;
  // The new row is complete before it takes the old one's place, so a failed allocation leaves the
  // old row intact. Pointers to the replaced row become invalid.
  auto model = std::make_unique<InstrumentModel>();
  const size_t length = name != nullptr ? Text16Length(name) : 0;
  if (length > 0) {
    model->name = std::make_unique<Text16[]>(length + 1);
    Text16Copy(model->name.get(), length + 1, name);
  }
  model->lowestNote = lowestNote;
  model->upperNote = upperNote;
  model->topNote = topNote;
  model->flags = flags;
  model->maxAttackRatio = limits.maxAttackRatio;
  model->maxVibratoDepth = limits.maxVibratoDepth;
  model->maxPitchSpread = limits.maxPitchSpread;
  model->maxTimbreChange = limits.maxTimbreChange;
  model->minDuration = limits.minDuration;
  model->maxSpreadRate = limits.maxSpreadRate;
  ModelTable()[static_cast<size_t>(row)] = std::move(model);
}

const InstrumentModel* InstrumentModelRow(uint32_t instrument)
{
  // Mapped before the range test, so that the marker for no instrument reads row 0 and cannot be
  // rejected as out of range.
  if (instrument == kNoInstrument) instrument = 0;
  if (instrument >= static_cast<uint32_t>(kMaxInstrumentModels)) return nullptr;
  return ModelTable()[instrument].get();
}

bool InstrumentHasBendFlag(uint32_t instrument)
{
  const InstrumentModel* row = InstrumentModelRow(instrument);
  return row != nullptr && (row->flags & ModelBends) != 0;
}

bool IsPianoGuitarOrBass(uint16_t instrument) { return instrument >= 3 && instrument <= 8; }

// The pairs work both ways: 13 gives 14 and 14 gives 13. Dist. Guitar and the synth strings have
// no twin. The 0 for none is also the number of "Unset", so callers must test for it before using
// the result as a type.
uint16_t TwinInstrument(uint16_t instrument)
{
  switch (instrument) {
    case 1: return 2;
    case 2: return 1;
    case 4: return 5;
    case 5: return 4;
    case 7: return 8;
    case 8: return 7;
    case 13: return 14;
    case 14: return 13;
    default: return 0;
  }
}

void ResetGroupScores()
{
  for (const std::unique_ptr<TimbreGroup>& group : GlobalTimbreStore().groups) group->matchScore = 0.0f;
}

void ResetGroupExclusions()
{
  for (const std::unique_ptr<TimbreGroup>& group : GlobalTimbreStore().groups) group->excluded = 0;
}

uint16_t FindInstrumentModelByName(const Text16* text)
{
  // Starts at 1 because 0 means not found, so "Unset" also gives 0. With the built-in rows loaded,
  // "Guitar" gives 4 while "A. Guitar" gives 0, its row having been overwritten.
  for (uint16_t row = 1; row < kMaxInstrumentModels; ++row) {
    const InstrumentModel* model = InstrumentModelRow(row);
    if (model != nullptr && model->name && CompareTextNoCase(model->name.get(), text) == 0) return row;
  }
  return 0;
}

RGBColor DefaultColourForModelName(const Text16* text)
{
  // An unknown name arrives as 0 and so gets the default colour of instrument 0.
  return DefaultInstrumentColour(FindInstrumentModelByName(text));
}

float NoteTypeOpacity(int32_t note)
{
  const TrackRecord* track = TrackAt(-1);
  if (track == nullptr || note < 0 || note >= track->noteArrays[0].count) return 0.0f;
  const NoteRecord& record = track->noteArrays[0].notes[note];
  const HarmonicRecord* analysis = NoteAnalysis(record);
  if (analysis == nullptr) return 0.0f;
  float factor = 0.5f;
  // Only the first candidate decides the factor. Types not listed, such as the voices and the
  // violins, keep 0.5.
  switch (analysis->candidates[0].instrument) {
    case kNoInstrument:
    case 0: factor = 0.1f; break;
    case 3:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 15: factor = 0.7f; break;
    case 4:
    case 5:
    case 6:
    case 12: factor = 0.6f; break;
    case 18:
    case 19: factor = 1.0f; break;
    case 20: factor = 0.0f; break;
    default: break;
  }
  // The byte works as a transparency: 0 leaves the factor whole and 255 gives 0. A piano note with
  // 51 gets 0.7 * (1 - 0.2) = 0.56.
  return factor * (1.0f - record.ripFileByte / 255.0f);
}
