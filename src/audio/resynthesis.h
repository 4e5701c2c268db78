// Resynthesis: the notes of a Rip rendered back into sound. Every frame of
// every audible harmonic layer of a note becomes a sine segment at the
// frame's frequency, level and stored start phases, cross-faded with its
// neighbours over half a frame, repeated by the note's echo, placed by the
// note's pan and scaled by the gain of its instrument on the track.
//
// Buffers are floats in 16-bit scale (full scale 32767), one plane per
// channel: channel c of sample s is element c x length + s, where length is
// the render's end sample less its start sample. The caller allocates and
// zeroes them; renders add into them.
//
// Two paths. The fast path (playback) collects every audible layer of the
// notes in range of every rendered track on working copies, renders the
// loudest first and stops once 0.7 x the real-time length of the frames
// played has passed. It runs on the playback's fill thread, never on the device's
// real-time thread: it allocates (the working copies) but takes no lock and
// shows nothing. The full path (bounce, export) renders every layer, polls
// for a user abort and shows the status text and progress (main thread).
//
// Every render takes its format from its RenderContext, never from the
// global PlaybackFormat, so renders at different rates may run at once on
// different threads. Notes are only read: phase rebuilds and adjustments
// happen on working copies, and which notes are rendered is kept in a table
// of the render's own. Callers hold the DocumentLock (or, for playback, the
// render lock that guards note storage) while a render reads the notes.
// Needs the sine table (BuildSineTable); without it nothing is added.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "document/pcm_wave_format.h"

struct HarmonicRecord;
struct NoteList;
struct NoteRecord;

// The format of one render and the services it polls.
struct RenderContext {
    PcmWaveFormat format;  // rate and channels used; bits are the writer's
    // The clock of the fast path's time budget, in milliseconds (only
    // differences are used; it may wrap at 31 bits).
    int32_t (*milliseconds)() = nullptr;
    // Polled by the full path; true aborts the render.
    bool (*abortRequested)() = nullptr;

    uint32_t SampleRate() const { return format.sampleRate; }
    int32_t Channels() const { return format.channels; }
};

// The clock that new render contexts read for the fast path's budget: the
// monotonic clock; tests that compare renders sample by sample stop it, so
// that a loaded machine drops no layer for time.
extern int32_t (*RenderBudgetClock)();

// A render context for a format, with the budget clock and the user's
// abort keys.
RenderContext MakeRenderContext(const PcmWaveFormat& format);
// MakeRenderContext(PlaybackFormat).
RenderContext PlaybackRenderContext();

// One partial layer of one note, as the fast path collects it.
struct RenderItem {
    HarmonicRecord* copy = nullptr;  // the working copy (owned by the RenderItemSet)
    int32_t track = 0;
    uint8_t harmonic = 0;
    uint8_t layer = 0;
    float secondsPerFrame = 0.0f;
    int32_t noteStart = 0;  // the note's start sample
    float peakLevel = 0.0f;  // the layer's largest level over its frames
    // Which layer this is from one render to the next.
    uint32_t noteIndex = 0;
    uint32_t noteId = 0;
    uint8_t variant = 0;  // 1: the copy with the note's interval applied
};

// One layer of one note of a track, from one playback buffer to the next.
struct RenderLayerKey {
    uint64_t note = 0;   // note id and index
    uint64_t layer = 0;  // track, variant, harmonic and layer
    auto operator<=>(const RenderLayerKey&) const = default;
};

// The cross-fade at a join of playback buffers, in frames (one block).
inline constexpr int32_t kPlaybackJoinFadeFrames = 512;

// What the fast path keeps of one playback buffer for the next: the layers
// it rendered and those the time budget cut, and the sample after the last
// one played. The budget is spent anew in every buffer, so without this a
// layer rendered in one buffer and cut in the next (or the reverse) would
// start or stop with a step at the join.
struct PlaybackRenderJoin {
    std::vector<RenderLayerKey> rendered;  // sorted
    std::vector<RenderLayerKey> cut;       // sorted
    int32_t joinSample = -1;               // -1: no buffer to join
    std::vector<float> scratch;

    // The next buffer starts afresh (after a silent buffer, say).
    void Reset() { joinSample = -1; }
};

// The fast path's items and the working copies they point to. The item
// table holds at most kMaxRenderItems entries.
inline constexpr int32_t kMaxRenderItems = 18432;
struct RenderItemSet {
    std::vector<RenderItem>& items;  // the calling thread's table, kept for the thread's life
    int32_t count = 0;
    std::vector<std::unique_ptr<HarmonicRecord>> copies;

    RenderItemSet();
    ~RenderItemSet();
    RenderItemSet(const RenderItemSet&) = delete;
    RenderItemSet& operator=(const RenderItemSet&) = delete;
};

// A linear fade: entry i = (i + 1) / length, reaching 1 at the last entry.
std::vector<double> MakeFadeTable(int32_t length);

// The fade length of a note at the render's rate: half a frame rounded up,
// (SecondsToSamples(seconds per frame) + 1) / 2.
int32_t FadeLength(const RenderContext& context, float secondsPerFrame);

// The note's echo code: flag bit 1 gives 2, bit 7 gives 1, bit 3 gives 4.
int32_t EchoCode(const HarmonicRecord& record);

// Adds one frame of one partial: samples -h .. frameLength + h relative to
// startSample (h = fadeLength / 2), clipped to the buffer of bufferLength
// samples a plane. Nothing at 0 Hz or below, at amplitude 0, or from half the
// sample rate on. The envelope rises and falls over fadeLength samples, so
// that neighbouring frames overlap with complementary ramps. One channel
// takes the first phase; two channels at pan 0 take one phase each; any
// other pan or more channels scale plane c by the pan gain of c (planes
// from the third on follow the second; at pan 0 no gain is applied).
void RenderPartialSegment(const RenderContext& context, float* buffer, int32_t bufferLength, int32_t startSample,
                          int32_t frameLength, double phase0, double phase1, int16_t pan, float frequency,
                          float amplitude, const double* fadeTable, int32_t fadeLength);

// Renders layer `layer` of harmonic `harmonic` of a note record between the
// two sample positions, every pass of its echo (each 10 dB below the one
// before, delayed by code x 4 frames). noteOffset is the note's start sample.
// The silent end is trimmed below the floor (1.0, 0.5 for percussion, 0 with
// fast); stale phases are rebuilt first, on the record given, which must be
// the caller's working copy.
void RenderNoteLayer(const RenderContext& context, float* buffer, HarmonicRecord& record, int32_t harmonic,
                     int32_t track, int32_t renderStart, int32_t renderEnd, float secondsPerFrame, int32_t noteOffset,
                     int32_t layer, bool fast, const double* fadeTable, int32_t fadeLength);

// RenderNoteLayer for this layer of every harmonic that has more layers than
// `layer`; nothing with skip. True.
bool RenderNoteLayers(const RenderContext& context, float* buffer, HarmonicRecord& record, int32_t track,
                      int32_t renderStart, int32_t renderEnd, bool skip, float secondsPerFrame, bool fast,
                      int32_t noteOffset, int32_t layer, const double* fadeTable, int32_t fadeLength);

// Seconds a note sounds past its end through its echo; 0 without echo,
// without a record or without a sample rate.
double WVNoteEchoTail(const RenderContext& context, const NoteRecord& note, int32_t track);

// The gain of the record's instrument on the track (no instrument counts as
// 0): the gain of its entry's level; 0 without an entry or a record.
float InstrumentGain(const HarmonicRecord* record, int32_t track);

// Renders the notes between startSample and endSample into the buffer: those
// of the note list when one is given (on its track), else of the track (-1
// the current one; a track of 0 or more renders that track alone, as does
// singleTrack). Without singleTrack the full path renders every track and the
// fast path the marked tracks (TrackStore::marks), or every track when none
// is marked. False for an invalid track or a user abort (the buffer then
// holds part of the render); true otherwise, also for an empty range.
bool RenderNotesToBuffer(const RenderContext& context, float* buffer, int32_t startSample, int32_t endSample,
                         const NoteList* noteList, bool fast, bool singleTrack, int32_t track);

// The fast path on one playback buffer: renders [startSample, endSample)
// of the list (or of the track; -1: the marked tracks, as above) into the
// buffer, of which [playedStart, playedEnd) will be played, the rest being
// context for the cross-fades between frames. The time budget is 0.7 x the
// played frames' real-time length. When the join's last buffer ended at
// playedStart, a layer that sounded there and is cut now fades out over the
// first block played, and one cut there and rendered now fades in over it;
// the join then holds this buffer. False for an invalid track.
bool RenderPlaybackBuffer(const RenderContext& context, float* buffer, int32_t startSample, int32_t endSample,
                          int32_t playedStart, int32_t playedEnd, const NoteList* noteList, int32_t track,
                          PlaybackRenderJoin& join);

// Receives the pieces of a render in order: planar, `frames` frames a
// plane, the first at sample `first`. False ends the render.
using RenderPieceSink = std::function<bool(const float* piece, int32_t first, int32_t frames)>;

// The full path of RenderNotesToBuffer over [startSample, endSample) (the
// tracks as there), rendered in pieces of at most pieceFrames frames into
// one buffer of that size and handed to the sink in order, so that a long
// render never holds more than a piece. The pieces hold exactly the samples
// of one whole render; the status text and the progress are those of one
// render. False for an invalid track, a user abort, a piece buffer that
// cannot be had, or a sink that answered false; true (no piece) for an
// empty range.
bool RenderNotesInPieces(const RenderContext& context, int32_t startSample, int32_t endSample,
                         const NoteList* noteList, bool singleTrack, int32_t track, int32_t pieceFrames,
                         const RenderPieceSink& sink);

// Fills the item set with every audible layer of the track's notes in
// [start, end), from working copies: notes in `order` (their start order),
// with an enabled instrument of non-zero gain, an analysis, in the note list
// when given. `sorted` says whether order is by start time (the scan then
// ends at the first note starting at or after the end).
void CollectRenderItems(const RenderContext& context, int32_t track, const std::vector<uint32_t>& order,
                        bool sorted, int32_t start, int32_t end, const NoteList* noteList, RenderItemSet& set);

// Sorts the first count items by peak level, loudest first (ties keep their
// order).
void SortRenderItems(RenderItem* items, int32_t count);

// Frees the set's working copies and empties it.
void FreeRenderItems(RenderItemSet& set);

// The weighted spreads of [first, split) and [split, end) of the weights
// about each range's weighted mean index (65536 for a range whose weights
// sum to 0): the sum of (i - mean)^2 x weight over both ranges.
double WeightedSplitSpread(int32_t first, int32_t split, int32_t end, const float* weights);
