#pragma once
// Playback of the mix timeline: each playback buffer is synthesised from
// the notes that the timeline's records place into it, harmonic by
// harmonic, loudest first, against a time budget of 70 % of the buffer's
// real-time length, so that a dense mix loses its quietest harmonics rather
// than underrunning the output.
//
// Audio thread. RenderTimelineEffects runs on the playback's fill thread and
// takes no lock without a time bound: the DocumentLock (when asked),
// TimelineLock and TimelinePositionLock are only tried, and a buffer whose
// locks are busy stays silent. The item buffer, the copy slots and the fade
// tables are allocated once, by the thread that first builds a timeline
// (PrepareTimelineRenderBuffers); the only allocations of a render are the
// notes' working copies, as the note renderer makes its own.

#include <cstdint>

struct HarmonicRecord;

inline constexpr int32_t kMaxTimelinePlayItems = 18432;
inline constexpr int32_t kMaxTimelineFadeTables = 256;
// Share of the buffer's real-time length the rendering may take.
inline constexpr double kTimelineRenderBudget = 0.7;
// Notes quieter than this under their record's effect are not rendered.
inline constexpr int8_t kQuietestTimelineGainDb = -30;

// One harmonic of one placed note to render.
struct TimelinePlayItem {
  HarmonicRecord* record = nullptr;  // the note's own
  uint8_t harmonic = 0;
  int32_t track = 0;                 // a full index: the store holds more than 256 tracks
  int8_t gainDb = 0;                 // the record's effect on the note
  uint16_t pitchClassMask = 0;       // 0: no pitch bending
  int32_t note = 0;                  // index in the track's first note list
  float secondsPerFrame = 0.0f;      // output seconds per analysis frame
  int32_t placement = 0;             // which placed note: its items share working copies
  float timeScale = 1.0f;            // output seconds per source second
  float startTime = 0.0f;            // timeline seconds
  float loudness = 0.0f;             // the sort key
  uint8_t pitch = 0;                 // rounded note number
};

// Allocates the item buffer, the working-copy slots and the fade tables
// once; called whenever a timeline is built, off the audio thread.
void PrepareTimelineRenderBuffers();

// The note's level in the mix: the record's gain plus the note's own volume
// adjustment, held within -128..127 dB.
int8_t TimelineNoteLevel(int8_t gainDb, const HarmonicRecord& record);

// Collects into items (kMaxTimelinePlayItems at most) the harmonics that
// sound in [t0, t1] seconds of the timeline, loudest first (equal loudness
// keeps the collection order), with the range of blocks they came from.
// Answers the range's start time, kNoTimelineSpan (0 items) when no block
// overlaps it. The caller holds TimelineLock and the notes' lock.
float CollectTimelinePlayItems(TimelinePlayItem* items, int32_t& count, int32_t& firstLane, int32_t& firstBlock,
                               int32_t& endLane, int32_t& endBlock, float t0, float t1);

// Adds into the planar float buffer (channels x (end - first) samples, in
// the playback's sample rate) the timeline's notes that sound in the sample
// range, and stores the range's blocks as the rendered position. With
// takeDocumentLock the DocumentLock is tried as well (playback holds it
// already and passes false). Budgeted by the view's millisecond clock.
// Always true. Audio thread: see above.
bool RenderTimelineEffects(float* out, uint32_t firstSample, uint32_t endSample, uint32_t channels,
                           bool takeDocumentLock);
