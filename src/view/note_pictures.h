// Note pictures: the drawn look of a note row kept in a texture, so that a
// frame draws each note as one textured quad instead of two strokes per
// pixel column. The note drawing pass makes a picture by drawing the row's
// strokes as it always does, into a build buffer instead of the quad batch;
// before the frame is drawn those strokes go into a slot of the picture
// atlas (one texture of 2048 x 2048 pages). The picture is drawn again, and
// moved with the note as the view scrolls, for as long as what it shows
// stays the same (its look); anything else makes it again. When only its
// opacity changed, a picture is drawn as it was until it is made again, a
// few hundred a frame, so that a scroll that moves the visible peak does not
// make every picture in one frame. Notes whose look
// changes every frame (a selection's pulse, animations, previews, a
// script's spotlight) are drawn as strokes. The glow of playback is laid
// over a picture: brighter, whiter and wider per stretch of columns.
//
// The atlas holds at most 16 pages, 256 MB: a note that finds no room is
// drawn as strokes.
//
// The frame's untextured quads stay in the quad batch; the pictures are
// drawn between them in the order the pass drew them.
//
// Concurrency: main thread, the GL context current; slots and pictures are
// changed under the NoteImageLock, like the images that own them. While a
// walk makes many pictures, a thread of the atlas's own does its GL work
// (MakeNotePicturesAside).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

struct BatchVertex;

inline constexpr int32_t kNotePicturePageSize = 2048;
inline constexpr int32_t kMostNotePicturePages = 16;

// A place in the atlas, in texels; none while page is -1.
struct NotePictureSlot {
  int32_t page = -1;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t generation = 0;  // the atlas it belongs to

  bool Placed() const { return page >= 0; }
};

// What a picture shows beyond its image and its opacity: whatever the pass
// reads that is the same for every frame that draws the picture. Compared
// whole.
struct NotePictureLook {
  float pixelsPerSecond = 0.0f;
  float pitchScale = 0.0f;
  float pitchOrigin = 0.0f;
  int32_t areaBottom = 0;
  float backingScaleX = 0.0f;
  float backingScaleY = 0.0f;
  double start = 0.0;
  double stretch = 0.0;
  double secondsPerFrame = 0.0;
  float halfWidth = 0.0f;
  float opacityFloor = 0.0f;
  double selectionStart = 0.0;  // percussion in the hovered group: the selection's range lights it
  double selectionEnd = 0.0;
  bool selectionWhole = false;
  bool flat = false;
  bool groupHighlight = false;
  bool wholeTrack = false;
  bool harmonicRows = false;

  bool operator==(const NotePictureLook&) const = default;
};

// A drawn column of a fundamental picture as the screen had it when made:
// backing x, and the backing y of the low and the high edge of its band.
struct NotePictureColumn {
  float x = 0.0f;
  float low = 0.0f;
  float high = 0.0f;
};

// The rows of one texel column of a fundamental picture, counted from the
// slot's top, end excluded: those its strokes cover wholly, with the least
// opacity (0 to 255) of their texels (the whole band's, and the lower
// stroke's alone: the upper one fades toward the band's edge), and those
// they may touch at all (the texels outside are transparent). None when
// empty.
struct NotePictureCore {
  int16_t bandTop = 0;
  int16_t bandBottom = 0;
  int16_t lowTop = 0;
  int16_t lowBottom = 0;
  int16_t drawnTop = 0;
  int16_t drawnBottom = 0;
  uint8_t bandAlpha = 0;
  uint8_t lowAlpha = 0;
};

// The texel columns of a fundamental picture taken together: the rows
// every one of them covers, with the least opacity of those texels, and
// the rows any of them may touch (none: top at or below bottom).
struct NotePictureCoreSpan {
  int32_t bandTop = INT32_MIN;
  int32_t bandBottom = INT32_MAX;
  int32_t lowTop = INT32_MIN;
  int32_t lowBottom = INT32_MAX;
  int32_t drawnTop = INT32_MAX;
  int32_t drawnBottom = INT32_MIN;
  uint8_t bandAlpha = 255;
  uint8_t lowAlpha = 255;
};

// What sets a picture's opacity: the visible peak of its kind (which moves
// as the view scrolls through louder and quieter passages) and its
// instrument's level.
struct NotePictureOpacity {
  float peak = 0.0f;
  float alphaGain = 0.0f;

  bool operator==(const NotePictureOpacity&) const = default;
};

struct NotePicture {
  NotePictureLook look;
  NotePictureOpacity opacity;
  NotePictureSlot slot;  // none when nothing was drawn
  int32_t left = 0;      // backing pixels on the screen of the slot's top-left corner, when made
  int32_t top = 0;
  int32_t noteLeft = 0;  // the note's first column (view x) when made
  int32_t firstX = 0;    // the columns made, view x, end excluded
  int32_t endX = 0;
  bool strokes = false;  // its strokes overlap one another: drawn as strokes while its look holds
  // The first and the last of its columns' x, read every frame the picture
  // is drawn: kept here so that the frame need not fetch the columns.
  float columnsLeft = 0.0f;
  float columnsRight = 0.0f;
  std::vector<NotePictureColumn> columns;  // fundamental pictures
  std::vector<float> levels;               // fundamental pictures: per view x from firstX, the level the clip strip adds
  std::vector<NotePictureCore> cores;      // fundamental pictures: per texel column of the slot; none when not known
  NotePictureCoreSpan wholeCores;          // all of cores: most frames draw a picture whole
  int32_t strokeVertices = 0;              // what its strokes took

  NotePicture() = default;
  NotePicture(const NotePicture&) = delete;
  NotePicture& operator=(const NotePicture&) = delete;
  ~NotePicture();
};

// --- The atlas ------------------------------------------------------------------------

// Whether pictures are drawn: the GL offers what they need and the atlas
// exists. Made with the view's resources, deleted with them.
bool NotePicturesAvailable();
bool CreateNotePictures();
void DeleteNotePictures();

// A slot of width x height texels; false when the atlas is full.
bool PlaceNotePicture(int32_t width, int32_t height, NotePictureSlot& slot);

// Gives the atlas at once the pages that slots of these sizes, placed in
// this order after those in use, would take (at most the atlas's 16; an
// atlas holding pictures grows by a quarter when that is more, as when
// slots are placed), so that placing them makes it grow no more: each
// growth clears a new texture and copies the pictures in it. An atlas whose pages would hold
// the slots at their least heights is left as it is. Slots placed beyond
// the sizes grow it as ever.
struct NotePictureSize {
  int32_t width = 0;
  int32_t height = 0;       // at most
  int32_t leastHeight = 0;  // at least
};
void ReserveNotePictures(std::span<const NotePictureSize> sizes);
// The pages the texture has, and those holding a slot now.
int32_t NotePictureLayers();
int32_t NotePicturePagesInUse();
// Growths of the atlas that copied pages in use, since the program started.
uint64_t NotePictureAtlasCopies();
void FreeNotePictureSlot(NotePictureSlot& slot);
// Whether a placed slot belongs to the atlas as it is (not to one deleted
// since).
bool IsNotePictureSlotCurrent(const NotePictureSlot& slot);

// The buffer the pass draws a picture's strokes into, kQuadBatchCapacity
// vertices, from kNotePictureStrokesStart on.
BatchVertex* NotePictureStrokes();
inline constexpr int32_t kNotePictureStrokesStart = 4;

// Draws the strokes of the buffer up to end, drawn at backing (left, top)
// on the screen, into the slot, cleared first. The atlas stays the frame
// buffer drawn into until EndNotePictureStrokes puts back the frame buffer,
// the viewport, the projection and the state it found. Strokes of another
// page than the one being drawn into are copied and may wait until then, so
// that the pages take few turns.
void DrawNotePictureStrokes(const NotePictureSlot& slot, int32_t left, int32_t top, int32_t end);
void EndNotePictureStrokes();
// Until EndNotePictureStrokes, the GL work of the atlas (its growths, the
// strokes drawn into its pages) is done in order on a thread of its own,
// which holds the calling thread's GL context meanwhile: the calling
// thread makes no GL call until then. Where the context cannot be handed
// over, the work stays on the calling thread.
void MakeNotePicturesAside();
// Whether MakeNotePicturesAside hands the work over (the same texels
// either way); the tests switch it off to compare.
extern bool NotePictureWorkAside;
// The walks whose GL work was done aside since the program started.
uint64_t NotePictureWorksAside();
// Pictures made since the program started (the frame benchmark counts them
// per frame).
uint64_t NotePicturesMade();
void CountNotePictureMade();

// --- The frame -------------------------------------------------------------------------

// Screen rows (backing y, both ends included) of a picture quad, within
// its left and right edge: each pixel whose centre lies between the
// opaque ones is drawn opaque, whatever lay under it (none while bottom is
// above top); outside the drawn ones it leaves every pixel as it was.
struct NotePictureRows {
  float opaqueTop = 0.0f;
  float opaqueBottom = -1.0f;
  float drawnTop = std::numeric_limits<float>::lowest();
  float drawnBottom = std::numeric_limits<float>::max();
};

// A picture (or part of one) as a frame draws it: the screen rectangle in
// backing pixels, the texels it shows, and what is laid over it: each
// channel pulled toward white by its share, the opacity times the factor.
// A stretched quad samples between texels.
struct NotePictureQuad {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  float u0 = 0.0f;  // texels: left and right, and the rows at the top and bottom edge
  float u1 = 0.0f;
  float v0 = 0.0f;
  float v1 = 0.0f;
  int32_t page = 0;
  bool stretched = false;
  float pull[3] = {0.0f, 0.0f, 0.0f};
  float factor = 1.0f;
  NotePictureRows rows;
};

// Starts the frame's pictures: none drawn yet.
void BeginNotePictureFrame();
// Draws the quad (the quads, in order) after the batch's first batchCount
// vertices.
void AddNotePictureQuad(int32_t batchCount, const NotePictureQuad& quad);
// The quad of the slot's texels from (x0, y0) to (x1, y1), relative to its
// top-left corner, at backing (left, top) on the screen.
NotePictureQuad NotePictureQuadOf(const NotePictureSlot& slot, float x0, float y0, float x1, float y1, float left,
                                  float top);

// Whether the quads of a frame that glows are drawn with the program that
// samples texels exactly wherever a long stretch of them needs no sampling
// between texels (the same pixels, drawn faster); the tests switch it off
// to compare.
extern bool ExactPictureStretches;

// Draws the uploaded quad batch's count vertices with the frame's pictures
// between them, after putting pending strokes into their slots; the
// frame's pictures are then done with.
void DrawQuadBatchWithNotePictures(int32_t count);
// The same, the frame's pictures kept for another draw (of another part of
// the frame buffer, under the scissor) until SkipNotePictureFrame.
void DrawQuadBatchAndNotePictures(int32_t count);
// Ends the frame's pictures without drawing them (a kept frame shows them),
// or after drawing them.
void SkipNotePictureFrame();

// One vertex of a drawn picture: backing position, texel, page and whether
// the quad is stretched, then the pull toward white and the opacity factor.
// A stretched quad samples at backing y the texel row rowOrigin + rowsPerY
// * y wherever its corners lie, as the whole quad has it: its top and
// bottom may be cut to the rows that show, and it still samples between
// rows by the same weights.
struct NotePictureVertex {
  float x;
  float y;
  float u;
  float v;
  float page;
  float stretched;
  float pull[3];
  float factor;
  float rowOrigin;
  float rowsPerY;
};
inline constexpr size_t kNotePictureVertexBytes = 48;
inline constexpr size_t kNotePictureQuadBytes = 4 * kNotePictureVertexBytes;
// Where in each vertex of a picture quad its texel (u and v), page, and
// whether it is stretched (above 0.5) are, as floats.
inline constexpr size_t kNotePictureTexelOffset = 8;
inline constexpr size_t kNotePicturePageOffset = 16;
inline constexpr size_t kNotePictureStretchedOffset = 20;
static_assert(sizeof(NotePictureVertex) == kNotePictureVertexBytes && offsetof(NotePictureVertex, y) == sizeof(float) &&
              offsetof(NotePictureVertex, u) == kNotePictureTexelOffset &&
              offsetof(NotePictureVertex, page) == kNotePicturePageOffset &&
              offsetof(NotePictureVertex, stretched) == kNotePictureStretchedOffset);

// What the kept frame reads of each picture quad of a frame as it plans
// what to draw again (kept_frame.h), found as the quad is made: by a
// sweep's thread, where otherwise the drawing thread would find them while
// the GL waits for the plan. The hash of its shape; then, found under the
// window mapping the plan compares under (none: 0), the window pixels the
// quad may touch (x0, y0, x1, y1).
struct NotePictureQuadFacts {
  uint64_t shape = 0;
  uint32_t mapping = 0;
  int32_t bounds[4] = {};

  bool operator==(const NotePictureQuadFacts&) const = default;
};

// Picture quads made ready away from the frame (by a sweep thread), as the
// frame holds them: the frame takes a stretch of them in one copy.
class NotePictureQuadBlock {
 public:
  void Add(const NotePictureQuad& quad);
  void Clear();
  size_t Size() const { return rows_.size(); }
  std::span<const NotePictureVertex> VerticesOf(size_t first, size_t end) const;
  std::span<const NotePictureRows> RowsOf(size_t first, size_t end) const;
  std::span<const NotePictureQuadFacts> FactsOf(size_t first, size_t end) const;
  // Whether a quad from `first` to `end` samples between texels.
  bool AnyStretched(size_t first, size_t end) const { return stretchedBefore_[end] != stretchedBefore_[first]; }

 private:
  std::vector<NotePictureVertex> vertices_;  // four a quad
  std::vector<NotePictureRows> rows_;        // one a quad
  std::vector<NotePictureQuadFacts> facts_;  // one a quad
  std::vector<uint32_t> stretchedBefore_{0};  // the stretched quads before each, and in all
};

// Draws the block's quads from `first` to `end`, in order, after the
// batch's first batchCount vertices.
void AddNotePictureQuads(int32_t batchCount, const NotePictureQuadBlock& block, size_t first, size_t end);

// A part of the frame drawn again draws its own copy of the picture quads
// that leave a trace in it (the frame's vertices, some cut to fewer rows),
// uploaded once for the part in place of the frame's whole set; then
// stretches of it, in order between the batch's, each in as few calls as
// it can.
void UploadNotePicturePart(std::span<const NotePictureVertex> part);
void DrawNotePicturePartRange(std::span<const NotePictureVertex> part, int32_t first, int32_t count);

// The frame's pictures as they would be drawn: their quads and where they
// fall between the batch's. Two frames with equal ones draw the same
// texels in the same places, provided the atlas did not change between.
struct NotePictureFrame {
  std::vector<NotePictureVertex> vertices;  // four a quad
  std::vector<int32_t> runs;                // pairs: after how many batch vertices, how many picture vertices

  std::span<const std::byte> Quads() const { return std::as_bytes(std::span(vertices)); }
};
// The frame's picture quads as they stand, not copied: the atlas's own,
// until the frame ends or takes another quad.
std::span<const std::byte> NotePictureFrameQuads();
// For each of those quads, its rows drawn and drawn opaque, and its facts.
std::span<const NotePictureRows> NotePictureFrameRows();
std::span<const NotePictureQuadFacts> NotePictureFrameFacts();
// Reads where the frame's pictures fall between the batch's quads, as the
// record's runs, reusing its memory.
void ReadNotePictureFrameRuns(std::vector<int32_t>& runs);
// Ends the frame's pictures, after drawing them, by handing them over to
// the record: its quads move there, and its old memory serves the next
// frame's (so a kept frame takes the quads without copying them).
void HandOverNotePictureFrame(NotePictureFrame& frame);
// Whether the record holds the frame's pictures as they stand.
bool IsCurrentNotePictureFrame(const NotePictureFrame& frame);
// Counts every change of the atlas's texels (a picture drawn into it, the
// atlas grown, made or deleted).
uint64_t NotePictureAtlasChanges();
// The slots drawn into since the count of changes was since, in order;
// false when something else changed the atlas since (it grew, was made or
// deleted) or the writes are no longer known that far back.
bool NotePictureSlotsWrittenSince(uint64_t since, std::vector<NotePictureSlot>& written);
