#pragma once
// The mix timeline in the main view: its notes drawn over the current Rip's
// where the timeline places them, and its blocks' bar and beat lines.
//
// Main thread, inside the frame, under the frame's locks (the drawing mutex,
// the DocumentLock, NoteImageLock). TimelineLock is only tried: while it is
// busy the frame goes without the timeline's layers.

#include <cstdint>
#include <memory>
#include <span>

#include "document/note_record.h"
#include "view/keyboard_strip.h"

struct NotePassGeometry;

inline constexpr int32_t kMaxTimelineNoteCopies = 1024;
// Notes quieter than this under their record's effect are not drawn.
inline constexpr int8_t kQuietestDrawnGainDb = -20;
// The drawing level of a RipCut's notes.
inline constexpr int8_t kRipCutDrawingLevel = 20;

// A timeline note as the view draws it: the source note with its timeline
// times, reading the source's analysis, which it borrows and never frees.
class TimelineNoteCopy {
 public:
  TimelineNoteCopy() = default;
  ~TimelineNoteCopy();
  TimelineNoteCopy(const TimelineNoteCopy&) = delete;
  TimelineNoteCopy& operator=(const TimelineNoteCopy&) = delete;

  // Copies the note's values with the times given, borrowing its analysis.
  void CopyFrom(const NoteRecord& source, float start, float end);

  const NoteRecord& Note() const { return note_; }

  int8_t level = 0;        // dB the note's image is made with
  float loudness = 0.0f;   // the drawing order: the loudest is drawn last
  uint8_t mark = 0;        // the record's mark
  int32_t passNumber = 0;  // one image per note and record
  int32_t track = -1;

 private:
  NoteRecord note_;
};

// The timeline's notes in the visible range (at most kMaxTimelineNoteCopies
// of them), loudest first. Marks in keyboardMarks the note numbers of the
// pitched notes sounding at the playback position (not while the selection
// plays) and stores the first visible block as the drawn position. Empty
// while TimelineLock is busy.
std::span<const TimelineNoteCopy* const> CollectTimelineNoteCopies(float visibleStart, float visibleEnd,
                                                                   PressedKeyTable& keyboardMarks);

// Draws the collected notes into the quad batch, quietest first, with the
// note pass (prepare: only makes their images). In bar-edit mode their
// colour follows the mark: 0 yellow, 1 cyan, any other white.
void DrawTimelineOverNotes(int32_t& count, const NotePassGeometry& geometry, bool prepare, float visibleStart,
                           float visibleEnd, PressedKeyTable& keyboardMarks);

// Draws each visible block's bar line and its beat lines for the numerator,
// up to 0.02 s past the visible end.
void DrawTimelineBlocks(int32_t& count, const NotePassGeometry& geometry, float visibleStart, float visibleEnd,
                        int32_t numerator);

// Restarts the source of the level changes that tell the records of a block
// apart; seeded from the clock at first use.
void SeedTimelineDrawingJitter(uint32_t seed);
