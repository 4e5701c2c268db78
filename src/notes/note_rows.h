#pragma once
// The layer between a note and its analysed content. A note reaches its
// HarmonicRecord through its row (a note has one, row 0), which also caches
// the note's frequency, note number and level for the view and the sorts.
// Here: accessors that take an absolute frame of the track and reach the
// record at the right index, the note measures with their fallbacks for
// notes without a record, the refresh of the cached values, the creation of
// a record for a note that has none, the copy of one note's harmonic data
// into another, and the pitch-edit backup record.
//
// Frames given to the row accessors are absolute frames of the current
// track; a track argument below 0 means the current track. Callers hold the
// DocumentLock.

#include <cstdint>
#include <memory>

struct HarmonicRecord;
struct NoteRecord;

// --- Row accessors ---------------------------------------------------------

// The row's record and, in index, the frame within it (frame - the note's
// start frame on the current track); null and index 0 when the row does not
// exist or has no record.
HarmonicRecord* NoteRowRecordAtFrame(const NoteRecord& note, int32_t row, int32_t frame, int32_t& index);

// Each reaches the row's record at the frame and answers what the record
// operation answers (its empty value without a record). Harmonic is the
// harmonic index; layer -1 means all layers of the harmonic.
float NoteRowPitchAtFrame(const NoteRecord& note, int32_t row, int32_t frame);
float NoteRowHarmonicLevelAtFrame(const NoteRecord& note, int32_t row, uint32_t harmonic, int32_t frame);
float NoteRowHarmonicFrequencyAtFrame(const NoteRecord& note, int32_t row, uint32_t harmonic, int32_t frame);
float NoteRowLevelSum(const NoteRecord& note, int32_t row, int32_t frame, int32_t layer, int32_t firstHarmonic,
                      int32_t endHarmonic, float* perHarmonic);
void SetNoteRowPitchAtFrame(NoteRecord& note, int32_t row, int32_t frame, bool moveHarmonics, float frequency);
float SetNoteRowHarmonicFrequency(NoteRecord& note, int32_t row, uint32_t harmonic, int32_t frame, float frequency);
// Sets the level of every layer of the harmonic at the frame.
void SetNoteRowHarmonicLevel(NoteRecord& note, int32_t row, int32_t harmonic, int32_t frame, float level);

// Multiplies the fundamental at a frame of the record by factor (harmonics
// moved with it): true at once for factor 1; false, changing nothing, when
// the frame is silent (fundamental 0) or the result leaves the pitch band
// (AnalysisTiming's lowest and highest note frequency).
bool ScalePitchAtFrame(HarmonicRecord* record, int32_t frame, double factor);

// --- Note measures -----------------------------------------------------------

// Frames are absolute frames of the record, -1 for its own first or end.
// The level measure (MeasureNoteLevel over the harmonics whose mask byte is
// set, all without a mask); 255 without a record.
float NoteLevel(NoteRecord& note, int32_t firstFrame, int32_t endFrame, const uint8_t* harmonicMask);
// The pitch measure in Hz; the row's cached frequency without a record.
float NotePitch(const NoteRecord& note, int32_t firstFrame, int32_t endFrame);
// The level-weighted mean pan; 0 without a record.
int16_t NotePanning(const NoteRecord& note, int32_t firstFrame, int32_t endFrame);

struct NoteRowSummary {
  float level = 0.0f;
  float frequency = 0.0f;
};

// Measures the note's pitch and level over the whole record and stores the
// frequency, its note number against 440 Hz and the truncated level in the
// row's cached values (nothing is stored for a row other than 0).
NoteRowSummary UpdateNoteRowSummary(NoteRecord& note, int32_t row);

// Readers of the cached values: the cached note number rounded to a whole
// semitone (0 for a note without rows), the cached level (0 without rows),
// and the lowest and highest rounded note number over the note's rows (255
// and 0 when it has none).
uint8_t NoteRowRoundedPitch(const NoteRecord& note);
int32_t NoteRowCachedLevel(const NoteRecord& note);
void NoteRowPitchSpan(const NoteRecord& note, uint8_t& lowest, uint8_t& highest);

// --- Frame range --------------------------------------------------------------

// The row's frames on the track: start and end of the record offset by the
// note's start frame (not below 0); with stretched the record's end is first
// multiplied by the note's stretch ratio and rounded. Both 0 without a
// record. Returns end.
int32_t NoteRowFrameRangeOnTrack(const NoteRecord& note, int32_t row, int32_t& start, int32_t& end, bool stretched,
                                 int32_t track);
// The same on the current track.
int32_t NoteRowFrameRange(const NoteRecord& note, int32_t row, int32_t& start, int32_t& end, bool stretched);

// --- Record creation and copying ------------------------------------------------

// Gives the row a fresh record (an existing one is emptied) with a new note
// id, shaped like the template (48 single-layer harmonics with multiples
// 1..48 without one) over the note's frames. Every frame holds the cached
// frequency as both fundamentals and, when the note spans more than one
// frame position, the cached level in every layer of the first harmonic.
// The candidates are none, and the track's instrument list gains the "none"
// instrument. False for a missing track, a row other than 0 or when memory
// runs out.
bool CreateNoteRowHarmonics(NoteRecord& note, int32_t row, const HarmonicRecord* layerTemplate, int32_t track);

// Copies note b's frames first .. end (absolute frames of the current track;
// -1 for either: b's own range) into note a at the same time, counting b's
// frames from skip on: a gains b's harmonics, flags and adjustment entries
// and a level-weighted inharmonicity; a's frames past the copy stay, b's
// missing frames clear a's. False, with a unchanged, when either row has no
// record or a cannot be given b's harmonic count.
bool InsertNoteHarmonics(NoteRecord& a, int32_t rowA, const NoteRecord& b, int32_t rowB, int32_t first, int32_t end,
                         int32_t skip);

// Divides every reference fundamental of the record (nothing for none, a
// percussion record or a divisor of 0).
void DivideOriginalPitch(HarmonicRecord* record, float divisor);
// Moves the reference fundamental by a number of semitones.
void ShiftOriginalPitch(HarmonicRecord* record, float semitones);

// --- Shared small operations ------------------------------------------------------

// The note's stretch ratio for dividing by: one of 0 or less (a note of no
// length) counts as 1.
double UsableStretchRatio(const NoteRecord& note, int32_t track);

// seconds / the note's seconds per frame, rounded; 0 for a missing track.
int32_t SecondsToNoteFrames(const NoteRecord& note, int32_t track, double seconds);

// A copy of the note whose pitch the view is dragging; pitch and volume
// edits free it before they change a note.
extern std::unique_ptr<HarmonicRecord> PitchEditBackup;

// Frees the backup record's arrays, then the record.
void FreeNoteBackupHarmonics();
