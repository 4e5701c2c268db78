#pragma once
// The instrument catalogue: the program-wide list of named instruments that
// Rips use, 512 slots whose index is the instrument number (slots 0 to 29
// are the built-in types of the model table). Each slot keeps a name (none:
// a free slot), a default colour, note width ("size") and flag word, which a
// track's own instrument list copies when the instrument is added to it.
//
// The catalogue persists in "Instruments.dat" in the shared folder, which
// the main application and every Ripper read at start. It is written when an
// opened Rip or a script adds an instrument, and at engine end; a write
// replaces the file whole through a temporary file, and only when the
// catalogue differs from what the file holds, so that a program that changed
// nothing never overwrites another's additions. A file this program cannot
// read (a newer version, no permission) is never written over.
//
// Also here: the level-to-factor tables of rendering and drawing, and the
// random colour of new instruments.
//
// Concurrency: the catalogue is filled at engine start and freed at engine
// end on the main task; it changes under the DocumentLock. The level tables
// are built once, on first use from any thread, and are then read-only.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/colours.h"
#include "platform/text16.h"

inline constexpr int32_t kCatalogueSlots = 512;
// Units of a catalogue name with its terminator: names are cut to 127 units
// wherever they enter the catalogue.
inline constexpr size_t kCatalogueNameCapacity = 128;
inline constexpr uint16_t kCatalogueFull = 0xffff;
inline constexpr uint16_t kInstrumentFileVersion = 2;

struct InstrumentCatalogueEntry {
  std::unique_ptr<Text16[]> name;  // null: a free slot
  RGBColor colour;                 // default display colour
  int32_t size = 0;                // default note width
  int32_t flags = 0;               // default flags of a track's entry (0x1 playback visuals)
};

// Slot index (0..511); a number above 511 has no slot (null).
InstrumentCatalogueEntry* CatalogueSlot(uint32_t index);

// The default colour and note width of an instrument number (0xffff reads
// as 0; numbers without a built-in colour are dark grey).
RGBColor DefaultInstrumentColour(uint32_t type);
int32_t DefaultInstrumentSize(uint16_t index);

// --- Reading and writing "Instruments.dat" --------------------------------------

// Fills the catalogue from the file (versions 0 to 2), or from the model
// table's named rows when the file is missing, then rebuilds the instrument
// pane's rows. A file that exists but cannot be read or is of a newer
// version leaves the built-in names, is reported on standard error and is
// never written over. A damaged file keeps the slots read in full.
void ReadInstrumentList();

// Writes all 512 slots (version 2) when the catalogue differs from the
// file; with freeNames each name is freed afterwards (engine end). A failed
// write leaves the previous file as it was.
void WriteInstrumentList(bool freeNames);

// The slot whose name equals name unit by unit (names cut to 127 units),
// else the name goes into the lowest free slot with the colour, flags and
// size (0: the slot's default size) and the catalogue is written. 0xffff
// when the catalogue is full or the name is empty.
uint16_t FindOrAddCatalogueInstrument(const Text16* name, RGBColor colour, int32_t size, int32_t flags);

// Whether slot index (0..511) holds an instrument.
bool IsCatalogueSlotInUse(int32_t index);

// The slot's name (0xffff reads as 0); empty for a free slot or a number
// above 511. Valid until the slot changes.
const Text16* CatalogueInstrumentName(uint32_t instrument);

// The catalogue name of entry k of a track's instrument list (track -1 the
// current one), copied into name; empty for an invalid track or entry, a
// number above 511 or a free slot.
void GetTrackInstrumentName(int32_t k, int32_t track, Text16* name, size_t capacity);

// The catalogue colour of entry k of a track's list; black for an invalid
// track or entry or a free slot.
RGBColor InstrumentCatalogueColour(int32_t k, int32_t track);

// An instrument's colour in the current Rip: the current track's entry,
// else the catalogue's, else black (0xffff reads as 0).
RGBColor TrackInstrumentColour(uint32_t instrument);

// Three components drawn with rand() (red, green, blue), redrawn until they
// sum to at least 128.
RGBColor RandomInstrumentColour();

// Factors of a level in 1/128 dB (the track entry's mark): 0 gives exactly
// 1, below -7679 gives 0, others come from 801 steps of 0.25 dB over
// -100..+100 dB (amplitude factor, and loudness doubling every 10 dB).
float LevelToGain(int32_t level);
float LevelToLoudness(int32_t level);
