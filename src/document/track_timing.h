#pragma once
// Analysis timing of the tracks: every track is analysed in frames of a fixed
// length set from its sample rate; this unit sets that timing, keeps the
// engine-wide band and pitch-range values, and converts between frames,
// samples and seconds. A track argument below 0 means the current track; a
// track that does not exist gives 0 from every conversion.
//
// The engine-wide values are set by the first timing call after start and
// again for every track given new audio; they are not saved. The engine
// reads them without a lock while it runs.

#include <cstdint>

#include "platform/text16.h"

struct AnalysisTimingValues {
  float frameDuration = 0.0f;   // seconds; 1/64 once a timing call ran
  float lowerBandLimit = 0.0f;  // Hz, LowerFrequencyLimit: 20.6
  float upperBandLimit = 0.0f;  // Hz, UpperFrequencyLimit: half the rate, at most 24000
  int32_t stepFactor = 0;       // frames per analysis step B, a power of two
  int32_t blockFactor = 0;      // frames per analysis block, the same B
  int32_t factorExponent = 0;   // log2(B) + 1
  int32_t blockCounter = 0;     // reset whenever timing is set
  int32_t pitchAxisLow = 30;    // outer limits of the view's pitch axis, Hz (-1: the Rip's own)
  int32_t pitchAxisHigh = 4434;
  // The pitch band that edits clamp note pitches to (note numbers against
  // 440 Hz); these are the values before the first SetAnalysisBand.
  float lowestNoteFrequency = 33.0f;
  float highestNoteFrequency = 2217.0f;
  float lowestNotePitch = 24.0f;
  float highestNotePitch = 97.0f;
};

extern AnalysisTimingValues AnalysisTiming;

// Stores 1/64 s into the frame duration.
void SetDefaultFrameDuration(float& frameDuration);

// Sets the band limits (20.6 Hz; half the track's sample rate, at most
// 24000, or 22050 when the track does not exist), the pitch-axis limits 23
// and 4434 and the note band 21 .. 4187 Hz with its note numbers.
void SetAnalysisBand(int32_t track);

// Sets the track's frame length, seconds per frame, band limits and spectral
// constants from its sample rate (a rate of 0 becomes 44100 and is stored),
// and the engine's step and block factors. A track without frames first
// gets the default frame duration, its recording flags and a fresh band.
void SetAnalysisFrameTiming(int32_t track);

// Samples per analysis frame of a track of this sample rate (with the
// default frame duration, as SetAnalysisFrameTiming gives it).
int32_t AnalysisFrameLength(uint32_t rate);

// The track's frame count; while a mix timeline exists, the timeline's
// length in frames of the track.
int32_t RipFrameCount(int32_t track);

// The timeline's duration while one exists, else the track's frames in
// seconds (track 0 when the argument is negative and none is current).
double RipDurationSeconds(int32_t track);

// The timeline's duration while one exists, else the duration of the track
// with the most bar lines (LongestTrack of the editing code).
double LongestRipDurationSeconds();

// Called when bar times or ranges change; there is nothing to update.
void TimingChangedHook();
// Called with the status text of a long edit (null: cleared); there is no
// status line to show it in.
void StatusTextHook(const Text16* text);

double FrameToSeconds(uint32_t frame, int32_t track);
double FrameEndToSeconds(uint32_t frame, int32_t track);  // (frame + 1) x seconds per frame

// trunc((seconds + 0.0005) / seconds per frame); 0 when that is 0.
int32_t SecondsToFrame(int32_t track, double seconds);

// A duration in whole frames: max(1, trunc(seconds / secondsPerFrame +
// 0.5)), at most INT32_MAX; 1 without a frame step (0 or not a number).
// Every window, reach and run that the analysis and note building give in
// seconds is counted so.
int32_t FramesForSeconds(double seconds, double secondsPerFrame);

// trunc(sample rate x FrameToSeconds(frame) + 0.5001).
int64_t FrameToSampleIndex(uint32_t frame, int32_t track);

// SecondsToFrame of sample / sample rate.
int32_t SampleToFrame(uint32_t sample, int32_t track);

// Samples and bytes of one analysis step and one analysis block of the
// current track (bytes use the bits per sample of the wave being read).
int32_t AnalysisStepSamples();
int32_t AnalysisStepBytes();
int32_t AnalysisBlockSamples();
int32_t AnalysisBlockBytes();
