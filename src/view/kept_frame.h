// The kept frame: the base of a frame (the background, the logo and the
// quad batch with the note pictures between its quads) kept as one texture
// of the view's size. A frame whose base would draw exactly what the kept
// one drew (the same batch vertices, the same picture quads over an atlas
// that has not changed, the same logo place, viewport and frame buffer)
// copies the kept pixels into the frame buffer instead of drawing them
// again. A frame whose base differs from the kept one in a small part (the
// glow of playback, a selection, a hovered note) copies the kept pixels and
// draws its base again only inside the rectangle that holds every quad
// added, removed or changed, then keeps the result. A base is kept when two
// frames in a row draw the same one or differ in a small part, so the third
// frame of a still view is the first copied. On the software GL that copy
// costs a screen's texels, where the notes' quads cover the screen several
// times over.
//
// A scroll moves the notes' quads sideways by whole pixels: the kept base is
// copied moved by as much, and drawn again only where the move exposed it
// and where anything else changed (quads that stay in place while the notes
// move, such as the pitch guides near their ends, the logo, notes coming
// into view or made again).
//
// Nothing can show stale: the comparison is with what the frame would
// draw, so any change the view makes to its notes (an edit, the selection,
// a zoom, a scroll, colours, toggles, playback's glow) changes the batch or
// the picture quads, and the pixels those quads cover are drawn again; a
// picture whose texels were drawn into since counts as changed; a change
// of the key (the viewport, the matrices, the logo, the frame buffer) or
// of the atlas as a whole draws the base whole.
//
// Concurrency: main thread, the view's GL context current.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/rects.h"

struct NotePictureQuadFacts;
struct NotePictureVertex;

// Whether frames are kept; the frame tests switch it off to compose a
// frame afresh.
extern bool KeepFrameBases;

// What besides the batch and the pictures decides the base's pixels: where
// the logo lies and where the batch's coordinates land.
struct FrameBaseKey {
    LongRect logo;
    int32_t viewport[4] = {0, 0, 0, 0};
    float projection[16] = {};
    float modelview[16] = {};
    int32_t framebuffer = 0;

    bool operator==(const FrameBaseKey&) const = default;
};

// The key of the base about to be drawn in the frame buffer bound, with
// the logo at that place.
FrameBaseKey CurrentFrameBaseKey(const LongRect& logo);

// When the kept base is what the batch's first count vertices, the frame's
// pictures and the key would draw over an atlas that has not changed,
// copies it into the frame buffer, ends the frame's pictures and answers
// true. Otherwise it answers false and remembers what this frame draws;
// when that differs from the kept base (moved sideways by the view's
// scroll) in a small part, the kept base is copied (moved) and the parts
// to draw again are left for BeginFrameBaseDraw. After a false answer the
// caller draws the base and ends with KeepFrameBase.
// The frame buffer is cleared first (to the clear colour set), unless the
// viewport fills it and what is copied, with the parts to draw again,
// covers the viewport.
bool RestoreKeptFrameBase(const FrameBaseKey& key, int32_t count, bool viewportFillsFrameBuffer);

// Before the frame's notes are made: the view's horizontal scroll of this
// frame, window pixels. When it moved the view by whole pixels since the
// kept base, the kept base is copied into the frame buffer moved by as
// much at once, so that the GL copies it while the notes are made;
// RestoreKeptFrameBase then leaves it there when its plan moves the kept
// base by as much, and copies anew otherwise. When the view did not move
// and the frame buffer keeps its pixels, what the frame before drew over
// the kept base is copied over at once instead. Called with the frame
// buffer, viewport and matrices of the frame's base, and whether the
// viewport fills the frame buffer.
void CopyKeptFrameBaseAhead(double scroll, bool viewportFillsFrameBuffer);

// After a false answer of RestoreKeptFrameBase: whether the caller draws
// the base (the logo, the batch and its pictures) once more, the pass'th
// time from 0; under the scissor of a part to draw again, cleared, when
// the kept base was copied.
bool BeginFrameBaseDraw(int32_t pass);
// Draws the batch's first count vertices with the frame's pictures between
// them in the pass begun: only the quads that reach into its part, or all.
void DrawFrameBase(int32_t count);

// After the base drawn: ends the frame's pictures (their quads describe
// the base from now on), lifts the scissor and keeps the base when the view
// has come to rest or changes in a small part.
void KeepFrameBase();

// The facts of a picture quad of the frame (note_pictures.h), under the
// window mapping of the kept base, which the next frame's plan compares
// under. On any thread while the drawing thread waits for it (a sweep's),
// the kept base described then.
void FindNotePictureQuadFacts(std::span<const NotePictureVertex, 4> quad, NotePictureQuadFacts& facts);

// Deletes the kept base and its GL objects (with the view's resources).
void ForgetKeptFrameBase();

// Whether the frame buffer the view draws into keeps its pixels from one
// frame to the next (an offscreen buffer does; a window does where its
// surface keeps the back buffer over swaps). Then a frame whose base is the
// kept one copies it only where the frame before drew over it (what comes
// after the base: sparks, the keyboard, images, text); everything else
// already shows it. The host sets it before each frame.
extern bool FrameBufferKeepsPixels;

// Tells the kept frame what is drawn over the base, in the frame buffer
// bound, through the current matrices and viewport: count vertices of
// `components` floats (2: x, y; 4: x, y, z, w), stride bytes apart. Only
// drawing between a frame's base and the next frame's counts.
void NoteDrawnOverFrameBase(const void* first, size_t stride, int32_t count, int32_t components);
// The same for a rectangle of the current coordinates.
void NoteRectDrawnOverFrameBase(float left, float top, float right, float bottom);
// After drawing the kept frame cannot follow (a clear of the window), or
// when the frame buffer lost its pixels (a window exposed or resized): the
// next frame copies the kept base whole.
void ForgetFrameBufferPixels();

// Frames whose base was copied from the kept one since the program started
// (the frame benchmark counts them).
uint64_t FrameBasesRestored();
// Frames whose base was copied and drawn again where it changed.
uint64_t FrameBasesPatched();
// Of those, frames whose kept base was copied moved sideways (a scroll).
uint64_t FrameBasesMoved();
// Frames whose kept base was copied only where the frame before drew over
// it, the frame buffer showing it everywhere else.
uint64_t FrameBasesCopiedWhereDrawnOver();
// Frames whose kept base, moved by the scroll, was copied ahead of the
// notes and then served as their base.
uint64_t FrameBasesCopiedAhead();
// Picture quads left out of the parts drawn again, since the program
// started: picture quads drawn after them drew opaque over all their
// pixels there.
uint64_t FrameBasePicturesLeftOut();
// Pixels of the parts drawn again over kept bases, since the program
// started.
uint64_t FrameBasePixelsDrawnAgain();
