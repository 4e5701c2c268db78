#pragma once
// Calls from the document layer up into note building and the instrument
// tables (src/notes/). Installed when the program starts; until then, and in
// tests, the do-nothing defaults answer as an empty instrument catalogue.

#include <cstddef>
#include <cstdint>

#include "platform/colours.h"
#include "platform/text16.h"

struct HarmonicRecord;
struct TrackInstrumentEntry;

namespace document {

struct NotesHooks {
  // The default colour of a built-in instrument type.
  RGBColor (*DefaultInstrumentColour)(uint32_t type) = [](uint32_t) { return RGBColor{}; };
  // The entry of the track's instrument list with that index (track -1 the
  // current one); null when there is none.
  TrackInstrumentEntry* (*FindTrackInstrument)(uint16_t instrument, int32_t track) =
      [](uint16_t, int32_t) -> TrackInstrumentEntry* { return nullptr; };
  // Adds the instrument to the destination track's list when missing,
  // copying colour, size and flags from the source track or the catalogue.
  void (*AddTrackInstrument)(uint16_t instrument, int32_t destinationTrack, int32_t sourceTrack) =
      [](uint16_t, int32_t, int32_t) {};
  // The catalogue index of the instrument with that name, added (and the
  // catalogue saved) when missing; 0xffff when the catalogue is full.
  uint16_t (*FindOrAddCatalogueInstrument)(const Text16* name, RGBColor colour, int32_t size, int32_t flags) =
      [](const Text16*, RGBColor, int32_t, int32_t) -> uint16_t { return 0xffff; };
  // Whether catalogue slot index (0..511) is in use.
  bool (*IsCatalogueSlotInUse)(int32_t index) = [](int32_t) -> bool { return false; };
  // The default note size of a catalogue instrument.
  int32_t (*DefaultInstrumentSize)(uint16_t index) = [](uint16_t) -> int32_t { return 6; };
  // The name of the k-th instrument of the track's list (empty when none).
  void (*GetTrackInstrumentName)(int32_t k, int32_t track, Text16* name, size_t capacity) =
      [](int32_t, int32_t, Text16* name, size_t capacity) {
        if (capacity > 0) name[0] = 0;
      };
  // The model name of built-in instrument type (below 30), for old files.
  void (*BuiltInModelName)(int32_t type, Text16* name, size_t capacity) =
      [](int32_t, Text16* name, size_t capacity) {
        if (capacity > 0) name[0] = 0;
      };
  // Whether a catalogue instrument is a piano, guitar or bass (their
  // inharmonicity follows pitch changes downwards too).
  bool (*IsPianoGuitarOrBass)(uint16_t instrument) = [](uint16_t) -> bool { return false; };
  // Divides every reference fundamental of a non-percussion record (Rip
  // files that stored a divided reference pitch).
  void (*DivideOriginalPitch)(HarmonicRecord* record, float divisor) = [](HarmonicRecord*, float) {};
  // Trims masked note tails and layers (Rip files below version 61).
  void (*TrimMaskedNoteParts)(int32_t track) = [](int32_t) {};

  // The engine's start and end: the instrument model table (path null: the
  // shipped resource "idat", else "<path>.idat") and the instrument catalogue
  // "Instruments.dat"; writing the catalogue with freeNames frees each
  // entry's name once written.
  void (*LoadInstrumentModels)(const Text16* path) = [](const Text16*) {};
  void (*ReadInstrumentList)() = [] {};
  void (*WriteInstrumentModels)() = [] {};
  void (*FreeInstrumentModels)() = [] {};
  void (*WriteInstrumentList)(bool freeNames) = [](bool) {};
  // Gives a track the built-in instruments (a RipList entry was loaded into
  // it).
  void (*AddBuiltinInstrumentsToTrack)(int32_t track) = [](int32_t) {};
};

inline NotesHooks& notesHooks()
{
  static NotesHooks hooks;
  return hooks;
}

}  // namespace document
