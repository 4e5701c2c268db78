#pragma once
// The percussion buffer: moves sound between ordinary notes and the
// percussion notes (one note per analysis band and stretch of time, whose
// harmonics are the band's bins). Moving in resynthesises the selected
// notes' top layers into a left and a right sample buffer together with the
// span's percussion notes, then measures the span's percussion notes afresh
// from the buffers. Moving out measures the buffers' sound at the selected
// notes' partials into one new layer per harmonic, subtracts it from the
// buffers, and measures the percussion notes afresh.
//
// One buffer for the whole program, always over the current Rip; it stays
// in place after a command until the next set-up replaces it.
//
// Concurrency: main task, under the DocumentLock (taken here; the lock is
// recursive). The set-up rewrites the engine's parameters, so nothing here
// runs while the engine is busy with a load or a recording.

#include <array>
#include <cstdint>
#include <vector>

#include "engine/band_cascade.h"
#include "engine/engine_params.h"

class NoteIdSet;

// Layer argument that moves every layer into the buffer (and, negated, one
// layer per harmonic out of it).
inline constexpr int32_t kAllPercussionLayers = 255;

struct PercussionBufferState {
  // Entries 1 (left) and 2 (right) point their slot 0 at (endFrame -
  // firstFrame) x frame length samples of their own; entry 0 (the mix) is
  // never used. Samples are on the scale of the 16-bit amplitudes.
  std::array<ChannelSource, kMaxChannelBuffers> sources;
  std::array<std::vector<float>, kMaxChannelBuffers> samples;
  // Rip frames of the buffer's first sample and one past its last frame,
  // and the span asked for without the margins; -1 until the first set-up.
  int32_t firstFrame = -1;
  int32_t endFrame = -1;
  int32_t rangeStart = -1;
  int32_t rangeEnd = -1;
};

PercussionBufferState& percussionBuffer();

// Frees and rebuilds the buffer over start .. end (seconds) of the current
// Rip, with the margins of the engine's longest window (wide) or one frame
// each side, and renders the span's enabled percussion notes into it. False
// when Escape was pressed (the buffer then holds part of them), when the
// engine is busy or refuses its parameters, or when the buffer's memory
// cannot be had.
bool SetUpPercussionBuffer(bool wide, float start, float end);

// layers > 0 adds the top min(layers, layer count) layers of every harmonic
// of the note to the buffer (and an ordinary note gives them up); layers < 0
// measures one new layer per harmonic out of the buffer and subtracts it; 0
// does nothing. Always true.
bool TransferNoteLayers(int32_t note, int32_t layers);

// Measures the new layers (newLayers[h] of harmonic h, the top ones) of the
// note at Rip frame `frame`, record frame recordFrame, out of the buffer.
// False when the note has no record or the frame lies outside it.
bool TransferNoteFrames(int32_t note, int32_t frame, const uint8_t* newLayers, float recordFrame);

// Measures the percussion notes of the range frames afresh from the buffer,
// making a note for a band where none covers a frame. False without a valid
// range or buffer.
bool UpdatePercussionNotes();

// The lowest and highest index of the enabled percussion notes that overlap
// the frames; first = the note count and last = 0 when there are none.
void FindPercussionNoteRange(int32_t startFrame, int32_t endFrame, int32_t& first, int32_t& last);

// The command: over the selection's span, moves the selected ordinary notes'
// layers in (layers > 0) or out (layers < 0) and re-derives the span's
// percussion notes, after one undo step of undoSet (null: the selection)
// and the span's percussion notes. Does nothing while the engine is busy.
// Refused (false) with nothing changed when the notes the update makes for
// the bands would not fit in the Rip (the user is told, as when the undo
// step cannot be stored).
bool TransferPercussion(int32_t layers, const NoteIdSet* undoSet);

// Whether the current Rip can take the band notes that a transfer over the
// selection's span would make (true while the engine is busy: no transfer
// runs then). Derives the engine's band table, as a transfer does.
bool PercussionTransferFits();

// The same over one note's time, without undo step or progress framing of
// its own; nothing calls these.
bool SetUpPercussionBufferForNote(int32_t note, bool wide);
void TransferNotePercussion(int32_t note, int32_t layers);
