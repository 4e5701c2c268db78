#pragma once
// The bar grid of a track: the times at which its bars end, counted from a
// grid origin. The grid lives in the TrackRecord (track_store.h):
//   int32_t barCount            0 none, at most kMaxBars (3072)
//   float   barEnds[kMaxBars]   end of bar i in seconds, ascending
//   double  barValues[kMaxBars] one value per bar, kept with the grid
//   float   gridOrigin          time of bar line 0
// Bar i runs from bar line i to bar line i + 1; bar line 0 is the origin and
// bar line k (k >= 1) is the end of bar k - 1.
//
// This unit gives the grid's lookups, the test that tells the bar finder
// when a growing grid is complete, and the grid's extension and trimming
// around the view's bar-edit mode. No operation writes beyond kMaxBars
// entries, and every lookup clamps its index into the grid.
//
// Concurrency: callers hold the DocumentLock; ExtendBarGrid and
// TrimBarGridToNotes take it themselves.

#include <cstdint>
#include <functional>
#include <vector>

struct TrackRecord;

inline constexpr float kBarTimeTolerance = 0.0001f;  // bar-end comparisons
inline constexpr int32_t kBarEditGridBars = 1024;    // bars of the grid in bar-edit mode
inline constexpr float kBarEditDefaultBarLength = 2.4f;  // seconds, for a grid without bars
inline constexpr int32_t kBarEditViewMode = 1024;
inline constexpr int32_t kDefaultViewMode = 4;       // move/resize

// --- Lookups on a track record ----------------------------------------------

// Bar line n of the record: the origin for n = 0, else the end of bar n - 1
// (clamped to the last bar); 0 for an empty grid.
float BarLineOf(const TrackRecord& track, int32_t n);
// The end of bar i of the record (clamped into the grid); 0 when empty.
float BarEndOf(const TrackRecord& track, int32_t i);
// The length of bar i: its end minus its start line.
float BarLengthOf(const TrackRecord& track, int32_t i);

// --- Lookups on the current track -------------------------------------------

// Sets the end of bar i to t and the bar count to i + 1 (the bar finder
// fills the grid with it). False, changing nothing, for i at or above
// kMaxBars or without a current track.
bool SetBarTime(uint32_t i, float t);
// Bar line n of the current track (n = 0: the origin).
float BarLineTime(uint32_t n);
// The end of bar i of the current track; 0 when the grid is empty.
float BarTime(uint32_t i);
// The first bar whose end lies after t (beyond the tolerance) or within the
// tolerance of t, else the last bar; 0 for an empty grid.
int32_t BarIndexAtTime(float t);
// BarIndexAtTime of the note's start; 0 for a note that does not exist.
int32_t BarIndexOfNote(uint32_t note);

// The bars that the track's notes touch. With c the earliest note start and
// b the latest start + 0.001 (an empty track: -1e8 and 1e8): first is the
// first bar j for which c lies before the end of j minus one beat of bar j
// (false when none); firstAlternative is first - 1 when first > 0 and c lies
// before the start of bar first, else first; last is the last bar k whose
// first beat b reaches, searching down from the second-to-last bar (0 when
// none). A beat is a bar's length over the time-signature numerator (1 when
// the numerator is 0).
bool NoteBarSpan(int32_t track, int32_t& first, int32_t& last, int32_t& firstAlternative);

// --- Completion test for the bar finder -------------------------------------

struct BarGridChecker {
  float startTime = 0.0f;        // seconds on the 1/100 s clock
  float minimumDuration = 0.0f;  // seconds
  uint32_t hold = 0;             // non-zero: the grid is not complete yet
  uint32_t doneByNotes = 0;      // set when the bars reached past the last notes
  int32_t minimumBarCount = -1;  // -1 none
};

// The program's one checker, created (all zero, minimum bar count -1) on
// first use.
BarGridChecker& GetBarGridChecker();
// Deletes the checker; the next GetBarGridChecker makes a fresh one.
void DeleteBarGridChecker();

// On the current track: false with no bars; true with no notes; true when
// the first end of each of the last 32 notes lies at or before the last bar
// end + 0.0001 (recorded in doneByNotes); otherwise true only when a minimum
// duration or bar count is given, the grid holds the minimum bar count, the
// hold flag is clear and the minimum duration has passed since the start
// time.
bool IsBarGridComplete(BarGridChecker& checker);

// --- Notation segments by bar ------------------------------------------------

// One notation segment of a note of the current track: set 0 the note's
// notation segments, set 1 its extra segments.
struct NotationSegmentLocation {
  uint32_t note = 0;
  uint8_t set = 0;
  int32_t segment = 0;
};

// Appends, for every note of the current track whose instrument is not
// muted, every segment of either set whose bar index equals the key.
void FindNotationSegmentsByKey(int32_t key, std::vector<NotationSegmentLocation>& segments);

// Whether voice (0-3) of a staff in a bar of the score holds elements and
// ends with a note element (answered by the score model).
using VoiceEndsWithNote = std::function<bool(int32_t bar, uint8_t staff, uint8_t voice)>;

// Collects the staves and voices (0-3) that the current track's notes use
// and moves the bar index forward, one bar at a time while below the bar
// count, until every used voice of the bar ends with a note. Nothing changes
// when the index is at or beyond the bar count (or negative).
void AdvanceBarToVoiceEnds(int32_t& bar, const VoiceEndsWithNote& voiceEndsWithNote);

// --- Bar-edit mode -------------------------------------------------------------

// Whether the view is in bar-edit mode (ViewMode 1024).
bool IsBarGridMode();

// Enters bar-edit mode: sets the mode, gives the rows their first tag bits,
// fills the current track's grid up to 1024 bars (1024 bars of 2.4 s for an
// empty grid, else repeating the last bar's length; a bar of length 0 is
// repeated as 2.4 s) reporting the added bars to the scripts, rebuilds the
// loop timeline and updates the time scroll bar.
void ExtendBarGrid();

// Leaves bar-edit mode (only while in it): cuts the grid after the first bar
// that ends at or after the latest note end - 0.001 (reported to the
// scripts; unchanged when every bar ends earlier), sets the mode to 4,
// clears the timeline, updates the time scroll bar and clears the
// note-image cache.
void TrimBarGridToNotes();
