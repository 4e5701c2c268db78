/*
 * Keeps the process-wide table of instrument slots, each with a name, colour, size and flags, and
 * mirrors it in Instruments.dat. ReadInstrumentList fills the slots from the file or from the
 * built-in models and takes a snapshot of them; later saves compare against that snapshot and
 * write only on a difference. It therefore has to run before instruments are added or the list is
 * written. Lookups go from a track's instrument entry to its slot, and a slot without a name
 * counts as free. Two tables at the end turn levels into gain and loudness factors.
 */
#include "notes/instrument_catalogue.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "document/harmonic_record.h"
#include "document/panes_hooks.h"
#include "document/rip_input.h"
#include "document/track_store.h"
#include "notes/instrument_models.h"
#include "notes/track_instruments.h"
#include "platform/buffered_file.h"
#include "platform/file_ops.h"
#include "platform/file_replacement.h"
#include "platform/folders.h"
#include "platform/typed_io.h"

namespace {

constexpr char16_t kInstrumentFileName[] = u"Instruments.dat";
constexpr uint16_t kInstrumentFileFlagsVersion = 2;  // flags and size follow each colour
constexpr int32_t kDefaultSize = 6;
constexpr int32_t kDrumsSize = 10;
constexpr int32_t kPercussionSize = 13;

// Palette numbers of the built-in types' default colours.
constexpr int kBuiltInPaletteColours[kBuiltInInstrumentModels] = {
    2, 3, 3, 4, 5, 5, 6, 7, 8, 9, 11, 17, 15, 21, 19, 7, 21, 19, 24, 24, 24, 10, 16, 18, 12, 14, 13, 22, 23, 20,
};

// A slot as it was last read from or written to the file.
struct SlotState {
  std::u16string name;
  RGBColor colour;
  int32_t size = 0;
  int32_t flags = 0;
  // SaveCatalogueIfChanged relies on this comparison, so a field added to a slot must also be
  // added here and in CurrentState, or a change to it alone would not be saved.
  friend bool operator==(const SlotState&, const SlotState&) = default;
};
using CatalogueState = std::array<SlotState, kCatalogueSlots>;

struct Catalogue {
  std::array<InstrumentCatalogueEntry, kCatalogueSlots> slots;
  // What "Instruments.dat" holds, so far as this program knows; none while
  // the file must not be written over.
  CatalogueState onDisk;
  // Cleared by ReadInstrumentList when a file exists that could not be opened or has a newer
  // version; SaveCatalogueIfChanged then leaves it untouched.
  bool fileWritable = true;
};

Catalogue& catalogue()
{
  static Catalogue instance;
  return instance;
}

void InstrumentFilePath(Text16* path) { SharedFilePath(path, kInstrumentFileName); }

// The units of a name that a slot keeps: at most 127, and never the first
// half of a surrogate pair whose second half the cut would drop (the file
// would hold half a character).
size_t KeptNameLength(const Text16* name)
{
  const size_t full = Text16Length(name);
  size_t length = std::min(full, kCatalogueNameCapacity - 1);
  // With 130 units and a high surrogate at index 126, the cut at 127 would split the pair, so 126
  // units are kept.
  if (length < full && length > 0 && name[length - 1] >= 0xD800 && name[length - 1] <= 0xDBFF) --length;
  return length;
}

// Gives the slot its own copy, or no name for a null or empty one. The name must not point into
// the slot's present name, because the assignment frees that buffer before the copy reads.
void SetSlotName(InstrumentCatalogueEntry& slot, const Text16* name)
{
  const size_t length = name != nullptr ? KeptNameLength(name) : 0;
  if (length == 0) {
    slot.name.reset();
    return;
  }
  slot.name = std::make_unique<Text16[]>(length + 1);
  std::copy(name, name + length, slot.name.get());
  slot.name[length] = 0;
}

void ClearSlot(InstrumentCatalogueEntry& slot) { slot = InstrumentCatalogueEntry{}; }

CatalogueState CurrentState()
{
  CatalogueState state;
  for (size_t i = 0; i < state.size(); ++i) {
    const InstrumentCatalogueEntry& slot = catalogue().slots[i];
    // A slot without a name becomes an empty string, which is also how it is written to the file,
    // so the two compare equal.
    state[i] = {slot.name ? std::u16string(Text16View(slot.name.get())) : std::u16string(), slot.colour, slot.size,
                slot.flags};
  }
  return state;
}

void BuildFromModelTable()
{
  for (int32_t i = 0; i < kCatalogueSlots; ++i) {
    InstrumentCatalogueEntry& slot = catalogue().slots[static_cast<size_t>(i)];
    ClearSlot(slot);
    const InstrumentModel* row = InstrumentModelRow(static_cast<uint32_t>(i));
    // The slot was cleared first, so a number without a named model stays free for
    // FindOrAddCatalogueInstrument.
    if (row == nullptr || !row->name) continue;
    SetSlotName(slot, row->name.get());
    slot.colour = DefaultInstrumentColour(static_cast<uint32_t>(i));
    slot.size = DefaultInstrumentSize(static_cast<uint16_t>(i));
  }
}

// Reads the slots of a file of a known version; a slot the file ends in and
// every later one are cleared. False when the file was damaged.
bool ReadSlots(RipInput& in, uint16_t version)
{
  // The stored count may differ from kCatalogueSlots: missing slots are cleared and surplus ones
  // are not read.
  const int32_t stored = in.UInt16();
  for (int32_t i = 0; i < kCatalogueSlots; ++i) {
    InstrumentCatalogueEntry& slot = catalogue().slots[static_cast<size_t>(i)];
    ClearSlot(slot);
    if (i >= stored || !in.Good()) continue;
    Text16 name[kCatalogueNameCapacity] = {};
    in.WideLine(name, kCatalogueNameCapacity);
    const RGBColor colour = in.Colour();
    const int32_t flags = version >= kInstrumentFileFlagsVersion ? in.Int32() : 0;
    const int32_t size = version >= kInstrumentFileFlagsVersion ? in.Int32() : DefaultInstrumentSize(static_cast<uint16_t>(i));
    // Nothing is put into the slot until all its fields have been read, so a slot cut off half-way
    // stays empty rather than half filled.
    if (!in.Good()) continue;
    SetSlotName(slot, name);
    slot.colour = colour;
    slot.flags = flags;
    slot.size = size;
  }
  return in.Good();
}

enum class FileReading { Read, Missing, NotUnderstood };

FileReading ReadCatalogueFile(const Text16* path)
{
  FileStream* file = OpenFileByMode(path, kFileModeRead, false, 0);
  // Only a file that is really absent counts as Missing. One that exists but cannot be opened is
  // NotUnderstood, which keeps later saves from replacing it.
  if (file == nullptr) return PathIsMissing(path) ? FileReading::Missing : FileReading::NotUnderstood;
  RipInput in(file, FileSize(file));
  const uint16_t version = in.UInt16();
  FileReading result = FileReading::Read;
  if (!in.Good()) {
    result = FileReading::Missing;  // an empty file holds nothing to keep
  } else if (version > kInstrumentFileVersion) {
    // The layout of a newer version is unknown here, so no slot is read from it.
    result = FileReading::NotUnderstood;
  } else if (!ReadSlots(in, version)) {
    // The result stays Read, so the slots before the damage are used instead of the built-in
    // models.
    std::fprintf(stderr, "Instruments.dat is damaged: only the instruments before the damage were read\n");
  }
  CloseFile(file);
  return result;
}

bool WriteCatalogueFile()
{
  Text16 path[kPathCapacity];
  InstrumentFilePath(path);
  FileReplacement out(path, true);
  FileStream* stream = out.Stream();
  if (stream == nullptr) return false;
  FileWriteUInt16(stream, kInstrumentFileVersion);
  FileWriteUInt16(stream, kCatalogueSlots);
  // Free slots are written too, with an empty name, because an instrument's number is its position
  // in the file. The field order must match ReadSlots.
  for (const InstrumentCatalogueEntry& slot : catalogue().slots) {
    FileWriteWideLine(stream, slot.name ? slot.name.get() : u"");
    FileWriteColor(stream, slot.colour);
    FileWriteInt32(stream, slot.flags);
    FileWriteInt32(stream, slot.size);
  }
  // Commit answers null on success.
  if (out.Commit() != nullptr) {
    std::fprintf(stderr, "Instruments.dat could not be saved; the previous file is kept\n");
    return false;
  }
  return true;
}

// The current catalogue to the file when it differs from what the file
// holds and the file may be written.
void SaveCatalogueIfChanged()
{
  Catalogue& c = catalogue();
  if (!c.fileWritable) return;
  CatalogueState state = CurrentState();
  if (state == c.onDisk) return;
  // The snapshot moves on only after a successful write, so a failed save is tried again at the
  // next call.
  if (WriteCatalogueFile()) c.onDisk = std::move(state);
}

// Entry k of a track's list, null for an invalid track or entry.
const TrackInstrumentEntry* TrackEntry(int32_t k, int32_t track)
{
  const TrackRecord* record = TrackAt(track);
  if (record == nullptr || !record->instruments || k < 0 || k >= record->instrumentCount) return nullptr;
  return &record->instruments[k];
}

using LevelTable = std::array<float, 801>;

// Entry i stands for (i - 400) / 4 dB, from -100 to +100 dB, with 0 dB at entry 400. For base 10
// and 20 dB per step, entry 480 is +20 dB and holds 10.
LevelTable BuildLevelTable(double base, double decibelsPerStep)
{
  LevelTable table{};
  for (size_t i = 0; i < table.size(); ++i) {
    table[i] = static_cast<float>(std::pow(base, (static_cast<double>(i) - 400.0) * 0.25 / decibelsPerStep));
  }
  return table;
}

// Levels are in 1/128 dB. A level of -768 is -6 dB, or -24 quarter steps, so entry 376 is read,
// about 0.5 as a gain.
float LevelFactor(const LevelTable& table, int32_t level)
{
  constexpr int32_t kSilentBelow = -7679;
  if (level == 0) return 1.0f;
  // From -7680, which is -60 dB, downwards the factor is exactly 0, so the lower half of the clamp
  // is never reached.
  if (level < kSilentBelow) return 0.0f;
  // The nearest step, halves away from 0 dB on both sides.
  const double steps = std::clamp(level / 128.0, -100.0, 100.0) * 4.0;
  // The cast cuts towards zero, hence the half added with the sign of the value: level 16 is 0.5
  // steps and gives 401, level -16 gives 399. The clamp keeps k at 800 or less, the last entry.
  const auto k = 400 + static_cast<int32_t>(steps >= 0.0 ? steps + 0.5 : steps - 0.5);
  return table[static_cast<size_t>(k)];
}

}  // namespace

InstrumentCatalogueEntry* CatalogueSlot(uint32_t index)
{
  return index < static_cast<uint32_t>(kCatalogueSlots) ? &catalogue().slots[index] : nullptr;
}

RGBColor DefaultInstrumentColour(uint32_t type)
{
  if (type == kNoInstrument) type = 0;
  if (type < static_cast<uint32_t>(kBuiltInInstrumentModels)) return PaletteColour(kBuiltInPaletteColours[type]);
  return MakeRGBColor(64, 64, 64);
}

int32_t DefaultInstrumentSize(uint16_t index)
{
  if (index == kInstrumentDrums) return kDrumsSize;
  if (index == kInstrumentPercussion) return kPercussionSize;
  return kDefaultSize;
}

void ReadInstrumentList()
{
  Catalogue& c = catalogue();
  Text16 path[kPathCapacity];
  InstrumentFilePath(path);
  const FileReading reading = ReadCatalogueFile(path);
  // A missing file and an unreadable one both start from the built-in models; they differ only in
  // whether the file may be written later.
  if (reading != FileReading::Read) BuildFromModelTable();
  c.fileWritable = reading != FileReading::NotUnderstood;
  if (!c.fileWritable) {
    std::fprintf(stderr,
                 "%s cannot be read by this version of the program: the built-in instruments are used and the file "
                 "is left as it is\n",
                 Text16ToUtf8(path).c_str());
  }
  // A missing file stands for the built-in catalogue: nothing to write yet.
  c.onDisk = CurrentState();
  document::panesHooks().BuildInstrumentRowTable();
}

void WriteInstrumentList(bool freeNames)
{
  SaveCatalogueIfChanged();
  if (!freeNames) return;
  // The names go only after the save, since CurrentState would otherwise see nameless slots and
  // write them to the file.
  for (InstrumentCatalogueEntry& slot : catalogue().slots) slot.name.reset();
}

// Answers the slot with this name, or fills the first free one and saves at once. An existing slot
// keeps its colour, size and flags, whatever is passed. An empty name gives kCatalogueFull, as a
// full table does.
uint16_t FindOrAddCatalogueInstrument(const Text16* name, RGBColor colour, int32_t size, int32_t flags)
{
  if (name == nullptr || name[0] == 0) return kCatalogueFull;
  // Cut the same way as stored names, so that an overlong name finds its own slot again instead of
  // taking a second one.
  const std::u16string_view wanted = Text16View(name).substr(0, KeptNameLength(name));
  Catalogue& c = catalogue();
  for (size_t i = 0; i < c.slots.size(); ++i) {
    if (c.slots[i].name && Text16View(c.slots[i].name.get()) == wanted) return static_cast<uint16_t>(i);
  }
  // Free slots are tried only after the whole table was searched, because a match may lie behind a
  // gap.
  for (size_t i = 0; i < c.slots.size(); ++i) {
    InstrumentCatalogueEntry& slot = c.slots[i];
    if (slot.name) continue;
    SetSlotName(slot, name);
    slot.colour = colour;
    slot.flags = flags;
    slot.size = size != 0 ? size : DefaultInstrumentSize(static_cast<uint16_t>(i));
    SaveCatalogueIfChanged();
    return static_cast<uint16_t>(i);
  }
  return kCatalogueFull;
}

bool IsCatalogueSlotInUse(int32_t index)
{
  const InstrumentCatalogueEntry* slot = index >= 0 ? CatalogueSlot(static_cast<uint32_t>(index)) : nullptr;
  return slot != nullptr && slot->name != nullptr;
}

// The pointer belongs to the slot and is valid only until that name is replaced or freed.
const Text16* CatalogueInstrumentName(uint32_t instrument)
{
  if (instrument == kNoInstrument) instrument = 0;
  const InstrumentCatalogueEntry* slot = CatalogueSlot(instrument);
  return slot != nullptr && slot->name ? slot->name.get() : u"";
}

void GetTrackInstrumentName(int32_t k, int32_t track, Text16* name, size_t capacity)
{
  const TrackInstrumentEntry* entry = TrackEntry(k, track);
  Text16Copy(name, capacity, entry != nullptr ? CatalogueInstrumentName(entry->instrument) : u"");
}

RGBColor InstrumentCatalogueColour(int32_t k, int32_t track)
{
  const TrackInstrumentEntry* entry = TrackEntry(k, track);
  const InstrumentCatalogueEntry* slot = entry != nullptr ? CatalogueSlot(entry->instrument) : nullptr;
  return slot != nullptr && slot->name ? slot->colour : RGBColor{};
}

RGBColor TrackInstrumentColour(uint32_t instrument)
{
  if (instrument == kNoInstrument) instrument = 0;
  // Checked before the cast to 16 bits, which would otherwise turn 65539 into instrument 3. A
  // track's own entry takes precedence over the catalogue colour.
  if (instrument < static_cast<uint32_t>(kCatalogueSlots)) {
    if (const TrackInstrumentEntry* entry = FindTrackInstrument(static_cast<uint16_t>(instrument), -1)) {
      return entry->colour;
    }
  }
  const InstrumentCatalogueEntry* slot = CatalogueSlot(instrument);
  return slot != nullptr && slot->name ? slot->colour : RGBColor{};
}

RGBColor RandomInstrumentColour()
{
  // The divisor fits a rand that reaches 2147483647, which maps to 255.
  const auto component = [] { return static_cast<uint32_t>(std::rand() * 255.0 / 2147483648.0 + 0.5); };
  uint32_t red = 0;
  uint32_t green = 0;
  uint32_t blue = 0;
  // Dark colours are drawn again: 40, 40, 40 adds up to 120 and is rejected.
  do {
    red = component();
    green = component();
    blue = component();
  } while (red + green + blue < 128);
  return MakeRGBColor(red, green, blue);
}

float LevelToGain(int32_t level)
{
  // Built once, at the first call; +20 dB gives a factor of 10.
  static const LevelTable table = BuildLevelTable(10.0, 20.0);
  return LevelFactor(table, level);
}

float LevelToLoudness(int32_t level)
{
  // Here the factor doubles for each 10 dB, so +20 dB gives 4.
  static const LevelTable table = BuildLevelTable(2.0, 10.0);
  return LevelFactor(table, level);
}
