// The note-image cache. The main view never draws a note straight from the
// document: each note row drawn once owns a NoteImage, a per-frame digest of
// the note (pitch, summed level, colour, pan) and of its harmonic rows,
// computed once from a prepared working copy of its HarmonicRecord and read
// by every later frame. Images also own the note's animation items
// (note_animations.h). Whatever changes notes throws images away; the
// drawing pass re-creates them lazily.
//
// Images are found by (record pointer, key), never by note index, so they
// survive the renumbering of notes. The list is dense, in creation order,
// and bounded by the memory its images hold rather than by their number:
// the notes in view all have images however many they are, and a note that
// finds no room is drawn from an image made for that frame alone.
//
// Concurrency: the NoteImageLock guards the list, the images, their items,
// and the harmonic records they point to. It is taken after the
// DocumentLock or the NoteBuildLock, always without limit. Functions with a
// takeLock flag take it when asked; otherwise (and for those without the
// flag, unless said) the caller holds it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "document/note_harmonics.h"
#include "platform/colours.h"
#include "platform/engine_locks.h"
#include "view/note_animations.h"
#include "view/note_pictures.h"

struct HarmonicRecord;
struct NoteRecord;

// The memory the cached images may hold (their arrays and records): 256 MB,
// some 40,000 notes of a second with their harmonic rows. Tests lower it.
inline constexpr size_t kNoteImageMemoryBound = size_t{256} << 20;
extern size_t NoteImageMemoryBound;

// NoteImage::flags.
inline constexpr uint8_t kImagePercussion = 0x02;
inline constexpr uint8_t kImageEcho = 0x04;         // the record has an echo setting (flag bits 0x8a)
inline constexpr uint8_t kImageTemporary = 0x08;    // drawn from a substitute record
inline constexpr uint8_t kImageSelected = 0x20;     // keeps its highlights when others lose theirs
inline constexpr uint8_t kImageHarmony = 0x40;      // flag bits 0x301
inline constexpr uint8_t kImageQuantized = 0x80;    // the pitch is quantized frame by frame

// NoteImage::audibility.
inline constexpr int8_t kAudibilityUnjudged = 0;
inline constexpr int8_t kAudible = 1;
inline constexpr int8_t kTooQuiet = -1;
inline constexpr int8_t kPlaceholder = -2;  // no arrays: a quiet note during timeline playback

// The image at the resolution it is shown at, where several of its columns
// fall in one pixel: one column per pixel of the note, standing for the
// image columns the pixel covers with the highest level among them, at the
// pitch and pan and in the colour of the loudest (its harmonic rows with
// their highest levels too). The drawing pass makes it for a zoom and keeps
// it with the image; a zoom makes it again, a scroll moves it. The harmonic
// rows are made only once rows are drawn (for most notes never: only the
// fundamental of an ordinary note is drawn, unless a percussion transfer
// shows the rows of the selected ones).
struct PixelColumns {
  float pixelsPerSecond = 0.0f;       // the zoom it was made for; 0: none
  int32_t count = 0;
  bool withRows = false;              // the harmonic rows are made
  std::vector<int32_t> starts;        // count + 1: as MakePixelColumns was given them, for the rows
  std::vector<int32_t> imageColumns;  // per pixel: the first image column it stands for; -1 before the image
  std::vector<double> pitchLog;
  std::vector<RGBColor> colours;
  std::vector<float> levels;
  std::vector<int8_t> pans;
  std::vector<int8_t> overlapMarks;
  std::vector<double> harmonicPitchLog;  // rowCount x count, row-major
  std::vector<float> harmonicLevels;
};

// The fields read for every image each frame (finding, marking, measuring)
// come first, so that they share a cache line.
struct NoteImage {
  int32_t firstFrame = 0;  // Rip frame of the first column
  int32_t endFrame = 0;    // Rip frame of the last column
  HarmonicRecord* record = nullptr;  // not owned
  int32_t key = 0;                   // the record's tag, or the creator's key
  int32_t frameStep = 1;
  int32_t instrument = 0;
  int32_t columnCount = 0;
  int8_t audibility = kAudibilityUnjudged;
  uint8_t animationCount = 0;
  uint8_t flags = 0;
  uint8_t rowCount = 0;
  uint32_t noteId = 0;
  // The highest of levels and of harmonicLevels over the image's frames, so
  // that measuring the visible peaks need not walk an image that lies wholly
  // in the middle of the view.
  float levelPeak = 0.0f;
  float harmonicLevelPeak = 0.0f;
  int32_t listIndex = -1;  // position in the cache list, kept by the cache
  uint64_t usedInFrame = 0;  // the frame that drew it last, as ClearNoteImageUseMarks counts frames
  uint64_t serial = 0;     // unique to this image among all made
  size_t bytes = 0;        // what the image holds, as the cache counts it
  int32_t rowsFrame = 0;   // the record's frame of the first column, where the harmonic rows are read from
  std::vector<double> pitchLog;          // per column: ln of the display frequency, -1 where not above 0
  // The harmonic rows, rowCount x columnCount, row-major: an ordinary
  // note's are filled only once they are drawn (AddImageRows), most never.
  std::vector<double> harmonicPitchLog;
  std::vector<RGBColor> colours;         // per column
  std::vector<float> levels;             // per column: summed amplitude
  std::vector<float> harmonicLevels;     // rowCount x columnCount
  std::vector<float> rowPeaks;           // per column: the highest level of its harmonic rows
  std::vector<int8_t> pans;              // per column: pan / 256
  std::vector<int8_t> overlapMarks;      // per column, for the drawing pass: 0 untested, 1, -1
  std::array<std::unique_ptr<NoteAnimation>, kMaxNoteAnimations> animations;
  PixelColumns pixelColumns;
  // The drawn looks of the harmonic rows and of the fundamental (the two
  // sweeps of the drawing pass), kept while the image is.
  std::array<std::unique_ptr<NotePicture>, 2> pictures;
};

// The visible peaks of the last frame, by kind; the pass scales opacity by
// them.
extern float NotePeakLevel;
extern float PercussionPeakLevel;
extern float HarmonicPeakLevel;
extern float PercussionHarmonicPeakLevel;

// The working copy an image is computed from, as WVPrepareNoteCopy makes it
// with the seconds per frame given, from the work decided for the copy mode
// on the thread that orders the image; it may be made on any image thread.
// Tests stand in their own.
using NoteImageCopyMaker = bool (*)(HarmonicRecord* source, std::unique_ptr<HarmonicRecord>& copy,
                                    const NoteCopyWork& work, float secondsPerFrame);
extern NoteImageCopyMaker MakeNoteImageCopy;
bool PrepareNoteImageCopy(HarmonicRecord* source, std::unique_ptr<HarmonicRecord>& copy, const NoteCopyWork& work,
                          float secondsPerFrame);

// Holds the NoteImageLock for a scope when asked (the takeLock flags).
class OptionalImageHold {
 public:
  explicit OptionalImageHold(bool take) : taken_(take)
  {
    if (taken_) LockMutexTimed(&NoteImageLock, kWaitForever);
  }
  ~OptionalImageHold()
  {
    if (taken_) UnlockMutex(&NoteImageLock);
  }
  OptionalImageHold(const OptionalImageHold&) = delete;
  OptionalImageHold& operator=(const OptionalImageHold&) = delete;

 private:
  bool taken_;
};

// --- The list ---------------------------------------------------------------------

int32_t NoteImageCount();
NoteImage& NoteImageAt(int32_t index);
int32_t NoteImageIndex(const NoteImage& image);  // -1 when not in the list
// The memory the listed images hold, and the images made since the program
// started, listed or not, pixel columns for a zoom included (the frame
// benchmark counts them per frame).
size_t NoteImageBytes();
uint64_t NoteImagesMade();

// --- Creating images ------------------------------------------------------------

// The options of RenderNoteImage beyond the record and its start frame.
struct NoteImageRequest {
  bool playing = false;
  bool selectionOnly = false;
  int8_t gainDb = 0;                        // level gain of the copy
  bool temporary = false;                   // drawn from a substitute record
  int32_t key = -1;                         // -1: the record's tag
  const RGBColor* replacement = nullptr;    // replaces the computed colours
  float secondsPerFrame = 0.0f;
};

// Creates an image of the record placed at the Rip frame startFrame and
// appends it; an older image of the same key, record and temporary bit
// passes its items on and goes. During whole-track timeline playback a
// quiet note gets a placeholder instead. None when no working copy could be
// made, or when the image finds no room within the memory bound even after
// the images not drawn in this frame have gone.
NoteImage* RenderNoteImage(HarmonicRecord* record, int32_t startFrame, const NoteImageRequest& request);

// The image RenderNoteImage would make, kept by the caller rather than the
// list (no placeholder, no replacement): a note the cache has no room for is
// drawn from it. None when no working copy could be made.
std::unique_ptr<NoteImage> MakeNoteImage(HarmonicRecord* record, int32_t startFrame, const NoteImageRequest& request);

// An image to make, as RenderNoteImage is asked for it.
struct NoteImageOrder {
  HarmonicRecord* record = nullptr;
  int32_t startFrame = 0;
  NoteImageRequest request;
};

// Makes the ordered images as RenderNoteImage would, one order after the
// other: the same images, listed in the same order, each marked drawn in
// this frame as it is listed (the walk that ordered them draws them). An
// order for the key, record and temporary bit of an earlier one is passed
// over: that one's image serves both. At the memory bound every image
// marked drawn before the call is spared, as is every one listed by it.
// What each working copy involves is decided on the calling thread; the
// copies, and their columns and rows, are made on up to `threads` threads,
// the calling one among them.
void RenderNoteImagesTogether(std::span<const NoteImageOrder> orders, int32_t threads);
// The threads to make images on: the processors, at most 8.
inline constexpr unsigned kMostNoteImageThreads = 8;
int32_t NoteImageThreads();

// Renders a row of a current-track note with the playback state; true when
// an image results.
bool RenderNoteRowImage(const NoteRecord& note, int32_t row, bool takeLock);

// The non-temporary image of the row's record under the record's tag / of
// the record; none when there is none.
NoteImage* FindNoteImage(const NoteRecord& note, int32_t row);
NoteImage* FindRecordImage(const HarmonicRecord* record);
// The list index of the record's image under the key with the temporary
// bit given; -1 when there is none.
int32_t KeyedNoteImageIndex(const HarmonicRecord* record, int32_t key, bool temporary);

// Renders again the image of every selected note / every note of the
// current track's first note list that has one.
void RenderSelectedNoteImages(bool takeLock);
void RenderNoteImages(bool takeLock);
// Under the lock: NoteDisplayChangedHook, then RenderSelectedNoteImages.
void RefreshSelectedNoteImages();

// Makes the image's pixel columns for the zoom: pixel c stands for the image
// columns from starts[c] up to (not including) starts[c + 1], at least one;
// starts holds count + 1 entries in rising order. A pixel whose columns lie
// before the image shows nothing. The harmonic rows are made when asked. A
// listed image's memory is counted again.
void MakePixelColumns(NoteImage& image, float pixelsPerSecond, std::span<const int32_t> starts, bool withRows);
// Adds the harmonic rows to pixel columns made without them; the rest (the
// overlap marks among it) stays.
void AddPixelRows(NoteImage& image);
// Fills the image's harmonic rows from its record when they were left out
// (an ordinary note's, until they are drawn). A listed image's memory is
// counted again.
void AddImageRows(NoteImage& image);

// --- Removing images --------------------------------------------------------------

// Under the lock: key -1 removes every image; any other key every image of
// the note with that note id (a note can have several: other pass keys,
// temporary images), so that none outlives its record.
void ClearNoteImageCache(int32_t key);
void RemoveNoteImageAt(int32_t index);
void DropTemporaryNoteImages(bool takeLock);

// Frame bookkeeping: the used marks cleared at the start of each frame
// (a new frame is counted: no image is walked); at its end the images not
// drawn go (during whole-track playback all of them, otherwise those
// without items).
void ClearNoteImageUseMarks();
void MarkNoteImageUsed(NoteImage& image);
bool IsNoteImageUsed(const NoteImage& image);
void DropUnusedNoteImages(bool playing, bool selectionOnly);

// Recomputes the four peaks from the used images over the visible frames,
// notes near the edges of the view counting less.
void MeasureVisibleNoteLevels(int32_t firstFrame, int32_t lastFrame);

// The frequency at which a percussion note is drawn at a frame of the
// record: near the bottom of the pitch band for low sounds, near its top
// from 3000 Hz; the fundamental itself with flag bit 0x2000.
double PercussionDisplayFrequency(const HarmonicRecord* record, int32_t frame);

// Ends the image's finished items: repeating ones restart now, a finished
// fade-out removes the image (true then), others go.
bool ExpireNoteAnimations(int32_t index);

// Under the lock: sets or clears the selected mark of the row's image.
void MarkNoteImageSelected(const NoteRecord& note, int32_t row, bool selected);

// --- Items of an image -------------------------------------------------------------

// Appends a copy of the item; false when the image holds 8 already.
bool AppendNoteAnimation(NoteImage& image, const NoteAnimation& item);
// Removes the items the predicate picks, the later ones moving down.
template <typename Predicate>
void RemoveNoteAnimationsIf(NoteImage& image, Predicate pick)
{
  int32_t kept = 0;
  for (int32_t i = 0; i < image.animationCount; ++i) {
    if (pick(*image.animations[i])) continue;
    if (kept != i) image.animations[kept] = std::move(image.animations[i]);
    ++kept;
  }
  for (int32_t i = kept; i < image.animationCount; ++i) image.animations[i].reset();
  image.animationCount = static_cast<uint8_t>(kept);
}
