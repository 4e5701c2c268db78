#pragma once
// Choosing one scored candidate per iteration of the frame search and
// taking it: as a new set of the frame when enough of its energy is left
// unexplained by the sets found so far, or else merged into those sets,
// which share its energy out among their harmonics as far as their level
// fit accepts it. This is where a chord becomes several notes rather than
// one note with odd harmonics.
//
// Everything runs on a worker over its own context and the block's own
// peaks and sets: no lock, no wait.

#include <cstdint>

#include "engine/engine_records.h"
#include "engine/harmonic_search.h"

struct AnalysisContext;
struct CandidateScoringState;

// Walks the order list (ascending fundamental) and answers the last
// candidate that qualifies against the best score so far (a stronger one
// always does; a weaker one must be within 20 dB, or continued, or not be
// the overtone of a continued lower candidate), and whether it becomes a
// new set (kChoiceNewSet) or is merged. The default choosing step of the
// search (setChoiceSteps()).
CandidateChoice ChooseHarmonicCandidate(AnalysisContext& context, FrameSearch& search);

// The energy a candidate must leave unexplained to become a new set: 1 once
// it has continued for more than 2 frames; else a floor by age and
// fundamental, raised to -20 dB of a set found in this frame that lies
// between 2/3 and 2 semitones away.
double NewSetThreshold(const HarmonicCandidate& candidate, const FrameHarmonicSet* sets, int32_t setCount);

// The sum of the candidate's levels after each is lowered by the room the
// level fit of each set found in this frame has for it at that set's
// partials. With the sets' registered levels (FrameSearch::registeredLevels)
// the fit measures that room against what each set's partials held when it
// was registered. Once no more than enough can be left, stops with a value
// no more than enough (the sum is never negative: the default never stops).
// With a worker's scoring state, the windows of harmonic numbers it works
// out are kept there (CandidateScoringState::claimWindows) and taken from
// there again.
double UnexplainedEnergy(const HarmonicCandidate& candidate, const FrameHarmonicSet* sets, int32_t setCount,
                         const double (*registeredLevels)[kSetHarmonics] = nullptr, double enough = -1.0,
                         CandidateScoringState* kept = nullptr);

// Takes the chosen candidate: merged into the frame's sets when one of them
// is the same note (within 1/128 semitone or 5 Hz) or when the mode is not
// kChoiceNewSet, else appended as a new set. A merge leaves each candidate
// level at the part the sets took. With apply false the sets stay as they
// are. False when the frame is full (min(MaxNotesRipOption, 96) sets).
bool AcceptHarmonicCandidate(FrameSearch& search, HarmonicCandidate& candidate, int32_t mode, bool apply);

// The search's accepting step: AcceptHarmonicCandidate of the chosen
// candidate; true when the frame is full. The default of setChoiceSteps().
bool AcceptChosenCandidate(AnalysisContext& context, FrameSearch& search, const CandidateChoice& choice);

// --- Small operations ------------------------------------------------------------

// The harmonic numbers first .. last of a set that may hold a partial: the
// partial's harmonic number e in the set (the real root of B n^3 + (1 - B)
// n = partial / set fundamental when the set is inharmonic and its
// fundamental lies below 1/8 of the partial), widened by min(2, half the
// ratio of the candidate's fundamental to the set's) each side, rounded,
// within 1 .. 48. Empty when last < first.
struct HarmonicRange {
  int32_t first = 1;
  int32_t last = 0;
};
HarmonicRange HarmonicNumberWindow(float candidateFundamental, float partialFrequency, float setFundamental,
                                   float setInharmonicity);
// The window's centre e (0 for a set without fundamental).
double HarmonicNumberOfPartial(float partialFrequency, float setFundamental, float setInharmonicity);

// 1 - max(0, |a - b| - 28672) / 36862: 1 for pans within 28672, 0 at the
// two ends of the image.
float PanSimilarity(int16_t a, int16_t b);

// 0 when |a - b| reaches the width, else the engine's Hann window at
// N/2 - (|a - b| / width) N/2 (N its length): 1 for equal values.
float WindowCloseness(float a, float b, float width);
