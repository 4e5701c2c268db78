#pragma once
// Scoring one note against the timbre training data.
//
// A note is cut into windows of about 0.025 s. Each window's timbre (the mean
// level of every harmonic and the phase of each harmonic relative to the
// lower ones) is compared with the taught windows of the training tables;
// the per-instrument similarities, averaged over the windows, become up to
// eight scored instrument candidates, corrected by measured note features
// (attack, vibrato, pitch spread, timbre change, duration, inharmonicity)
// against each instrument type's limits.
//
// Hop is the current track's seconds per frame. The "level" of a frame is
// the sum of all its harmonic amplitudes over all layers.
//
// Concurrency: matching runs ComputeNoteTimbre on several workers at once,
// each on its own note. The training tables and model rows are only read,
// except each group's matchScore, which is added to atomically.

#include <cstdint>
#include <memory>
#include <vector>

#include "document/harmonic_record.h"
#include "notes/instrument_models.h"

// Teaching levels run from 1 to this; a taught window stands for one of them.
inline constexpr int32_t kTopTeachingLevel = 5;
// The two voice instruments, which scoring and teaching treat apart.
inline constexpr uint16_t kVoice = 1;
inline constexpr uint16_t kFemaleVoice = 2;

// The timbre of one window of any note: a TimbreDescription's values plus
// the note number, instrument and teaching level it stands for.
struct TimbreVector {
  uint8_t harmonicCount = 0;
  float levels[kMaxTimbreHarmonics] = {};
  float phaseOffsets[kMaxTimbreHarmonics] = {};
  float inharmonicityRatio = 0.0f;
  uint8_t noteNumber = 0;
  uint16_t instrument = 0;  // kNoInstrument reads as 0
  uint8_t level = 0;
};

// One window of a note: its timbre and its first frame.
struct NoteWindow {
  TimbreVector timbre;
  int32_t start = 0;
};

// The windows of `length` frames over the note, walked from its first frame
// while a whole window fits before the note's end. A window that fails
// (ComputeWindowTimbre) is tried again from the frame after the one that
// failed; lowLevel and highLevel are ComputeWindowTimbre's band.
std::vector<NoteWindow> NoteTimbreWindows(const HarmonicRecord& note, int32_t length, float lowLevel,
                                          float highLevel);

// The working copy that timbre is measured on (WVPrepareNoteCopy for
// timbre at the current track's hop); null without a current track or when
// no copy could be made.
std::unique_ptr<HarmonicRecord> TimbreWorkingCopy(HarmonicRecord& note);

// The frames of a window of `seconds` at the current track's hop
// (FramesForSeconds); 1 without a current track.
int32_t TimbreWindowFrames(double seconds);

// Fills the note's eight candidates from the global training tables.
// excludedGroup -1 means none; a group index leaves that group's windows
// out, lets excluded groups and instruments the current track lacks take
// part, and only compares with taught notes within 2.5 semitones (the
// training self-test). A percussion note gets Drums or Percussion at once;
// a note that cannot be scored keeps no candidates.
void ComputeNoteTimbre(HarmonicRecord& note, int32_t excludedGroup);

// The timbre of frames position .. position + length - 1 (stopping at the
// note's end). With low and high both at least 0, a frame whose level lies
// outside [low, high] fails the window and is left in position. False also
// when the window holds no level.
bool ComputeWindowTimbre(TimbreVector& vector, const HarmonicRecord& note, int32_t& position, int32_t length,
                         float lowLevel, float highLevel);

// The best weighted similarity between the query and the taught windows of
// the store (null: the global tables), searching teaching levels 5 down to 1
// and stopping when a lower level's weight cannot beat the best so far.
// bestOut receives the best description's index (-1 none). scoresOut,
// groupsOut and levelsOut, when given, are arrays of kMaxInstrumentModels
// indexed by instrument number: each instrument's best score and the group
// that gave it, and the teaching level of the instrument's windows that
// improved the best result. restrictInstrument -1 means any instrument. In
// level mode the highest teaching level wins before the similarity does.
float SearchTimbreDescriptions(const TimbreVector& query, int32_t* bestOut, int32_t restrictInstrument,
                               float* scoresOut, int32_t* groupsOut, float* levelsOut, bool levelMode,
                               TimbreStore* store, int32_t excludedGroup, bool includeAll);

// The similarity of window a to window b, given a's level sum: the pitch
// weight W for identical timbres, lower as levels and phase offsets differ;
// 0 when no harmonic of a can anchor the level comparison or the level sum
// is not positive.
float TimbreSimilarity(const TimbreVector& a, const TimbreVector& b, float levelSum);

// The weight of a pitch distance in semitones: 1 at 0, 0 beyond 4.
float PitchDistanceWeight(float semitones);

// 0.6, 0.7, 0.8, 0.9, 1.0 for teaching levels 1 to 5; 1 for any other value.
float TeachingLevelWeight(int32_t level);

// The sum of the vector's levels over its harmonic count.
float TimbreVectorLevelSum(const TimbreVector& vector);

// The description's values with the note number, instrument and level of
// its group (the group must exist in the store).
void LoadTimbreDescription(TimbreVector& vector, const TimbreDescription& description, const TimbreStore& store);

// Up to eight candidates, best first, from per-instrument scores and mean
// levels (arrays of kMaxInstrumentModels): scores below 0.1 are left out,
// ties go to the lower instrument number. Chosen entries are zeroed.
void SelectTopCandidates(InstrumentCandidate* candidates, float* scores, float* levels);

// What scoring measures of a note, compared with each instrument's limits.
struct NoteFeatures {
  float attack = 0.0f;                 // AttackRatio
  float vibrato = 0.0f;                // VibratoDepth, semitones
  float spread = 0.0f;                 // PitchSpread, semitones
  float change = 0.0f;                 // 1 - mean similarity of each window to the one before
  float duration = 0.0f;               // seconds
  float inharmonicity = 0.0f;          // of the working copy
  float expectedInharmonicity = 0.0f;  // InharmonicityUpperLimit at the first frame
};

// The factor (at most 1) by which an instrument's score falls for the
// features that lie outside its row's limits or lack what its flags expect.
float FeaturePenaltyFactor(const InstrumentModel& model, const NoteFeatures& features);

// Between the voices and the instruments that sound like them
// (ModelVoiceRival), a close call goes to the voice: a voice within 0.1 of
// a rival in first place gains 0.1 and takes first place; a voice in first
// place loses 0.1 against a rival in second place and yields to it when
// that puts it behind.
void ApplyVoiceTieBreak(InstrumentCandidate* candidates);

// --- Note features (on a working copy of the note) ---------------------------

// The band of usual frame levels: from the mean less half the population
// standard deviation to the mean plus 1.4 deviations.
void NoteLevelStats(const HarmonicRecord& note, float& lowOut, float& highOut);

// The loudest three-frame level near the onset over the loudest one later
// in the note, at most 4; 0 for a note too short to tell or silent at the
// onset.
float AttackRatio(const HarmonicRecord& note);

// The smallest pitch range, in semitones, of any 0.3 s stretch of the note.
float PitchSpread(const HarmonicRecord& note);

// The largest half swing, in semitones, of the note's regular pitch
// oscillations (runs of more than two quick turn-to-turn swings); 0 when it
// has none.
float VibratoDepth(const HarmonicRecord& note);
