#pragma once
// The instrument model table and the timbre training data.
//
// The model table describes every instrument type that timbre matching can
// recognise: its name, pitch range, limits on note features and flags. It
// has 512 rows indexed by instrument number (the catalogue slot of the same
// number); rows 0 to 29 are built in and filled at every engine start, the
// rest stay empty. An instrument number of kNoInstrument reads as 0
// ("Unset") wherever a row is looked up.
//
// The training data is what matching compares notes against: the timbre
// groups (one per taught note) and the timbre descriptions (one per analysis
// window of a taught note). Both are read at engine start from the shipped
// model file, the resource "idat"; without it the program works with empty
// training tables.
//
// Concurrency: the tables are filled and freed by the engine's start-up and
// shut-down on the main task. In between the rows never change; training
// (main task) adds and removes groups and descriptions, and matching's
// workers read them and write only matchScore and excluded.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "document/harmonic_record.h"
#include "platform/colours.h"
#include "platform/file_error.h"
#include "platform/text16.h"

inline constexpr int32_t kMaxInstrumentModels = 512;
inline constexpr int32_t kBuiltInInstrumentModels = 30;
inline constexpr size_t kMaxTimbreGroups = 2048;
inline constexpr size_t kMaxTimbreDescriptions = 16384;
inline constexpr int32_t kMaxTimbreHarmonics = 48;
inline constexpr size_t kTimbreSourceNameCapacity = 128;

// Built-in instrument numbers that other code names.
inline constexpr uint16_t kInstrumentUnset = 0;
inline constexpr uint16_t kInstrumentDrums = 19;
inline constexpr uint16_t kInstrumentPercussion = 20;

// The model-file versions this program reads.
inline constexpr uint32_t kOldestModelFileVersion = 1;
inline constexpr uint32_t kModelFileVersion = 7;

// InstrumentModel::flags.
enum InstrumentModelFlags : int32_t {
  ModelMonophonic = 0x01,           // one note at a time (neighbour voting)
  ModelExpectsMovement = 0x02,      // steady, unchanging notes are penalised
  ModelExpectsVibrato = 0x04,       // long notes without vibrato are penalised
  ModelVoiceRival = 0x08,           // takes part in the tie-break against the voices
  ModelUnpitched = 0x10,            // drums and percussion: never scored by timbre
  ModelBends = 0x20,                // notes may bend (the view's note linking)
  ModelSteadyUnlessVibrato = 0x40,  // pitch spread that vibrato does not explain is penalised
  ModelInharmonicOk = 0x80,         // exempt from the inharmonicity penalty
};

// The six limits of a row on note features.
struct InstrumentModelLimits {
  float maxAttackRatio = 0.0f;   // a note's attack ratio
  float maxVibratoDepth = 0.0f;  // semitones
  float maxPitchSpread = 0.0f;   // semitones, of the steadiest part
  float maxTimbreChange = 0.0f;  // between windows, 0..1
  float minDuration = 0.0f;      // shortest typical note, seconds
  float maxSpreadRate = 0.0f;    // pitch spread over duration, semitones per second
};

// One row of the model table.
struct InstrumentModel {
  std::unique_ptr<Text16[]> name;  // null: a row without a name
  uint8_t lowestNote = 0;          // lowest MIDI note matching accepts
  uint8_t upperNote = 0;           // highest note at full weight
  uint8_t topNote = 0;             // highest note at all (half weight above upperNote)
  float maxAttackRatio = 0.0f;
  float reserved[3] = {};          // always 0
  float maxVibratoDepth = 0.0f;
  float maxPitchSpread = 0.0f;
  float maxTimbreChange = 0.0f;
  int32_t flags = 0;               // InstrumentModelFlags
  float minDuration = 0.0f;
  float maxSpreadRate = 0.0f;
};

// One taught note.
struct TimbreGroup {
  uint8_t noteNumber = 0;   // MIDI note number
  int32_t instrument = 0;   // taught as (the file stores 16 bits)
  uint8_t level = 0;        // teaching level 1..5; higher levels are searched first
  std::unique_ptr<HarmonicRecord> modelNote;  // copy of the taught note; null for groups read from the file
  Text16 sourceName[kTimbreSourceNameCapacity] = {};  // the Rip it was taught from
  float startTime = 0.0f;   // of the taught note, seconds
  float matchScore = 0.0f;  // sum of the best scores won in the current matching run
  uint8_t excluded = 0;     // bit 0: left out of matching unless a search asks for all groups
};

// The timbre of one analysis window of a taught note.
struct TimbreDescription {
  uint8_t harmonicCount = 0;                   // at most kMaxTimbreHarmonics
  float levels[kMaxTimbreHarmonics] = {};      // mean amplitude of harmonics 1..48 (16-bit units)
  float phaseOffsets[kMaxTimbreHarmonics] = {};  // phase of harmonic k relative to the lower ones
  float inharmonicityRatio = 0.0f;             // inharmonicity over its upper limit at the mean frequency
  int32_t group = 0;                           // index of its TimbreGroup
};

// Training tables: the global ones, or a tool's private ones with smaller
// capacities. The counts are the vectors' sizes, never above the capacities.
struct TimbreStore {
  std::vector<std::unique_ptr<TimbreGroup>> groups;
  size_t groupCapacity = kMaxTimbreGroups;
  std::vector<std::unique_ptr<TimbreDescription>> descriptions;
  size_t descriptionCapacity = kMaxTimbreDescriptions;
};

// The program's training tables.
TimbreStore& GlobalTimbreStore();
// The store, or the global one when none is given.
TimbreStore& TimbreStoreOrGlobal(TimbreStore* store);

// --- Loading and freeing --------------------------------------------------------

// Fills the built-in rows and reads the model file: the resource "idat"
// without a base path, "<basePath>.idat" with one. The training tables are
// emptied first and then hold only the complete, consistent records of the
// file (a missing, newer or damaged file leaves them empty or partly filled;
// nothing is reported).
void LoadInstrumentModels(const Text16* basePath);

// Frees every row, group and description.
void FreeInstrumentModels();

// Writes the model rows and the global training tables to path as a model
// file of the newest version, through a temporary file that replaces path
// only once it is complete. Null on success, else the failure (path is then
// as it was).
FileErrorPtr WriteInstrumentModelFile(const Text16* path);

// --- Rows ---------------------------------------------------------------------

// Replaces row (0..511; others are ignored) with a copy of name (empty or
// null: a row without a name) and the values; the reserved floats are 0.
void SetInstrumentModelRow(int32_t row, const Text16* name, uint8_t lowestNote, uint8_t upperNote,
                           uint8_t topNote, int32_t flags, const InstrumentModelLimits& limits);

// The row of an instrument number (kNoInstrument reads as 0); null for an
// empty row or a number above 511.
const InstrumentModel* InstrumentModelRow(uint32_t instrument);

// The row has ModelBends; false for an empty row or a number above 511.
bool InstrumentHasBendFlag(uint32_t instrument);

// Instruments 3 to 8: piano, the guitars and the basses.
bool IsPianoGuitarOrBass(uint16_t instrument);

// The paired type matching may merge with (Voice and F. Voice, Guitar and
// E. Guitar, Bass and Dbl Bass, Violin and Cello); 0 for every other number.
uint16_t TwinInstrument(uint16_t instrument);

// Every global group's matchScore to 0; every global group's excluded to 0.
void ResetGroupScores();
void ResetGroupExclusions();

// The first row 1..511 whose name equals text regardless of case, width and
// composition; 0 when none does.
uint16_t FindInstrumentModelByName(const Text16* text);
// The default colour of that row's instrument.
RGBColor DefaultColourForModelName(const Text16* text);

// A drawing factor for a note of the current Rip by the type of its
// instrument, scaled down by the note's stored opacity byte (ripFileByte):
// 0 for a note without harmonic data or outside the track.
float NoteTypeOpacity(int32_t note);
