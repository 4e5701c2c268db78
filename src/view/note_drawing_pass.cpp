#include "view/note_drawing_pass.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "audio/engine_activity.h"
#include "audio/interaction_hooks.h"
#include "audio/playback_commands.h"
#include "document/harmonic_record.h"
#include "document/interaction_hooks.h"
#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "document/note_groups.h"
#include "document/note_harmonics.h"
#include "document/note_list.h"
#include "document/note_record.h"
#include "document/note_selection.h"
#include "document/panes_hooks.h"
#include "document/pitch_conversions.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "editing/harmonic_transfer.h"
#include "notes/instrument_catalogue.h"
#include "notes/track_instruments.h"
#include "platform/key_state.h"
#include "platform/view_state.h"
#include "view/backing_scale.h"
#include "view/frame_composition.h"
#include "view/interaction_hooks.h"
#include "view/note_animations.h"
#include "view/note_image_cache.h"
#include "view/note_pictures.h"
#include "view/panes_hooks.h"
#include "view/particles.h"
#include "view/pitch_axis.h"
#include "view/quad_batch.h"
#include "view/scripting_hooks.h"
#include "view/view_clock.h"

ViewSpotlightSettings ViewSpotlight;
int32_t OverlapScanStart = 0;
int32_t NoteSweepThreads = 0;

namespace {

// A column is two strokes of four vertices; a note needs room for a quad.
// The appenders keep the batch's last four slots free.
constexpr int32_t kColumnVertices = 8;
constexpr int32_t kQuadVertices = 4;

// Selection and played ranges are widened by this at both ends, seconds.
constexpr double kRangeTolerance = 0.001;

// The instrument pane's pointing emphasises the instrument's notes after
// this long, unless the pointer drags the level slider.
constexpr int32_t kInstrumentHighlightDelayMs = 700;
constexpr int32_t kLevelSliderDrag = 13;

// Note width: the main view's height x size / this, at least 1.
constexpr float kNoteSizeDivisor = 1400.0f;
constexpr float kHarmonyWidening = 1.5f;
constexpr float kLeastAlphaGain = 0.0625f;
constexpr float kWholeTrackGlow = 3.0f;
constexpr float kSelectionGlow = 0.5f;
constexpr float kGlowWidthLimit = 5.0f;
constexpr float kGlowWidthFactor = 10.0f;

// Opacity: level / peak x 3, no lower than the floor of ordinary notes.
constexpr float kLevelToOpacity = 3.0f;
constexpr float kOrdinaryOpacityFloor = 0.33f;
constexpr float kEmphasisOpacity = 3.0f;
constexpr float kPercussionRaiseAbove = 0.05f;
constexpr float kPercussionRaisedOpacity = 0.1f;
constexpr float kInvisibleOpacity = 1.0f / 64.0f;
constexpr float kOrdinaryAlphaFloor = 32.0f;

// During timeline playback a note whose mean level is below this share of
// the peak is too quiet to draw.
constexpr double kQuietTimelineShare = 0.025;

// The glow around the play position: ahead of it over at most a second,
// behind it decaying; the white pull is warm (red, then green, then blue).
constexpr double kGlowAhead = 1.0;
constexpr double kAheadWidthDecay = 256.0;
constexpr double kAheadWhiteDecay = 64.0;
constexpr double kBehindWidthDecay = 4.0;
constexpr double kBehindWhiteDecay = 12.0;
constexpr float kWarmGreen = 0.8f;
constexpr float kWarmBlue = 0.2f;
constexpr double kSparkWindow = 0.001;

// Sparks thrown by a note at the play position or by a highlight.
constexpr int32_t kSparkCount = 1;
constexpr float kSparkSpeed = 40.0f;
constexpr float kSparkSize = 6.0f;
constexpr float kSparkLife = 1.0f;

// Transfer previews pulse four times as strong outside the harmonic rows,
// in white; the selection pulses warm.
constexpr float kTransferPulseBoost = 4.0f;

// Previews of a drag are drawn at a quarter of their opacity; the harmonic
// rows of percussion at double opacity inside the transfer span, half
// outside.
constexpr float kDragPreviewDivisor = 4.0f;
constexpr float kTransferSpanDivisor = 4.0f;

constexpr float kOverlapMargin = 6.0f;
constexpr float kPanSpan = 0.85f;
constexpr double kLowPercussionRow = 4.5;  // ln of about 90 Hz
constexpr int32_t kEchoDotSpacing = 4;
constexpr float kEchoLevelBoost = 1.5f;

// Drags whose steps show the selected notes moving.
constexpr int32_t kPreviewDragModes[] = {1, 2, 3, 6};
constexpr int32_t kShortestPreviewFrames = 3;

// Instruments drawn after all others.
constexpr uint16_t kLateInstruments[] = {19, 20};

// The clip strip: a sum above 3.5 times full scale clips; the mark's
// strength runs over the next 10 dB.
constexpr int32_t kClipStripHeight = 13;
constexpr float kClipThreshold = 114684.5f;
constexpr int32_t kClipRangeDb = 10;
constexpr float kClipMarkTop = 10.0f;
constexpr float kClipMarkBottom = 2.0f;
constexpr float kLeastClipMark = 0.1f;

std::vector<float>& levelSums()
{
  static std::vector<float> sums;
  return sums;
}

// Whether the appenders still take that many vertices.
bool HasRoomFor(int32_t count, int32_t vertices) { return count + vertices < kQuadBatchCapacity; }

struct Rgb {
  float red = 0.0f;
  float green = 0.0f;
  float blue = 0.0f;
};

Rgb ToRgb(RGBColor colour)
{
  return {static_cast<float>(ColorRed8(colour)), static_cast<float>(ColorGreen8(colour)),
          static_cast<float>(ColorBlue8(colour))};
}

// Moves each channel toward 255 by its own share.
Rgb PullTowardWhite(Rgb colour, float red, float green, float blue)
{
  return {colour.red + (255.0f - colour.red) * red, colour.green + (255.0f - colour.green) * green,
          colour.blue + (255.0f - colour.blue) * blue};
}

Rgb Scaled(Rgb colour, float factor) { return {colour.red * factor, colour.green * factor, colour.blue * factor}; }

uint8_t ToByte(float value) { return static_cast<uint8_t>(std::clamp(value, 0.0f, 255.0f) + 0.5f); }

uint32_t Argb(float alpha, Rgb colour)
{
  return static_cast<uint32_t>(ToByte(alpha)) << 24 | static_cast<uint32_t>(ToByte(colour.red)) << 16 |
         static_cast<uint32_t>(ToByte(colour.green)) << 8 | static_cast<uint32_t>(ToByte(colour.blue));
}

// --- The sweeps split over threads ------------------------------------------------

// While a sweep of the main view's notes is split over threads, each thread
// draws its notes into a log of its own rather than into the frame: what
// each note adds to the frame, replayed on the main thread in the sweep's
// order, so that the frame gets the same vertices in the same order.
struct LoggedSpark {
  uint32_t colour = 0;
  int32_t x = 0;
  float y = 0.0f;
  float speed = 0.0f;
};

// A fundamental picture drawn, moved by dx view points since it was made,
// and the buckets of the overlap test's log its columns span; no picture
// when it has no columns.
struct PictureColumnsEntry {
  const NotePicture* picture = nullptr;
  float dx = 0.0f;
  size_t firstBucket = 0;
  size_t lastBucket = 0;
};

struct LoggedNote {
  enum class Kind : uint8_t {
    kLogged,        // what it adds is in the log (perhaps nothing)
    kMainThread,    // drawn on the main thread as the sweep replays, while the helpers log on (as strokes, or
                    // its picture made)
    kAfterHelpers,  // drawn there once the helpers have ended: it changes what they read (an image or its
                    // pixel columns made, an image found elsewhere in the list, a fade-out or other
                    // animations, which may end with the image)
  };
  Kind kind = Kind::kLogged;
  int16_t litKey = -1;
  // A fundamental picture drawn: where its columns are, its strokes'
  // count, and the view x of its first level added to the clip strip's
  // sums.
  bool picture = false;
  PictureColumnsEntry columns;
  int32_t strokeVertices = 0;
  int32_t levelsFrom = 0;
  uint32_t levels = 0;  // its levels in the log
  uint32_t quads = 0;   // its picture quads in the log
  uint32_t sparks = 0;  // its sparks in the log
};

// Each on cache lines of its own: the threads write their logs note by note.
struct alignas(64) NoteLog {
  std::vector<LoggedNote> notes;
  NotePictureQuadBlock quads;
  std::vector<LoggedSpark> sparks;
  std::vector<float> levels;  // times the instrument's gain
  LoggedNote note;  // the note being drawn
  bool waitsForHelpers = false;  // some of its notes are drawn on the main thread once the helpers have ended
  // Its notes that need what only the main thread may do (an image, its
  // pixel columns or a picture made, an image found elsewhere in the list);
  // too many, and the sweep is drawn unsplit from this log on.
  int32_t notesToMake = 0;
  bool unsafe = false;
};

// The log of the thread's notes; none on the main thread but while it draws
// its share of a split sweep.
thread_local NoteLog* Log = nullptr;

// A split sweep's chunk with more notes than this to make (a zoom, the
// first frame) stops the split: the main thread would draw most of them
// again anyway. A scroll brings a few into view at the end of each
// instrument's notes.
constexpr int32_t kMostNotesToMakeAChunk = 32;

// Leaves the note being logged to the main thread, which makes what it
// needs as the sweep replays: a helper would change what the others read.
// A picture made there changes nothing they read (kMainThread).
void LeaveToMainThread(LoggedNote::Kind kind = LoggedNote::Kind::kAfterHelpers)
{
  LoggedNote& note = Log->note;
  if (note.kind == LoggedNote::Kind::kLogged && ++Log->notesToMake > kMostNotesToMakeAChunk) Log->unsafe = true;
  if (note.kind != LoggedNote::Kind::kAfterHelpers) note.kind = kind;
}

void Spawn(const LoggedSpark& spark);

// A time range of the selection or of the played list, widened; without a
// range every time lies in it.
struct TimeWindow {
  bool whole = true;
  double start = 0.0;
  double end = 0.0;

  static TimeWindow Of(const NoteList& list)
  {
    if (!(list.start >= 0.0f && list.end > list.start)) return {};
    return {false, list.start - kRangeTolerance, list.end + kRangeTolerance};
  }
  bool Contains(double t) const { return whole || (t >= start && t <= end); }
};

// The Rip frame of a time: trunc((seconds + 0.0005) / seconds per frame),
// as the document counts frames, from a value read once per note.
int32_t FrameOfSeconds(double seconds, double secondsPerFrame)
{
  if (!(secondsPerFrame > 0.0)) return 0;
  const double frame = std::trunc((seconds + 0.0005) / secondsPerFrame);
  return static_cast<int32_t>(std::clamp(frame, -2147483648.0, 2147483647.0));
}

double RipSecondsPerFrame()
{
  const TrackRecord* track = TrackAt(-1);
  return track != nullptr ? track->secondsPerFrame : 0.0;
}

bool IsLateInstrument(uint16_t instrument)
{
  return std::ranges::find(kLateInstruments, instrument) != std::end(kLateInstruments);
}

uint16_t InstrumentNumber(uint16_t instrument) { return instrument == kNoInstrument ? 0 : instrument; }

// --- One note row: what holds for all its columns -----------------------------

// The columns a row is drawn from: the image's own, one per frame, or, where
// several frames fall in one pixel, its pixel columns, one per pixel from
// the note's first.
struct ColumnArrays {
  bool perPixel = false;
  int32_t count = 0;
  const double* pitchLog = nullptr;
  const RGBColor* colours = nullptr;
  const float* levels = nullptr;
  const int8_t* pans = nullptr;
  int8_t* overlapMarks = nullptr;
  const double* harmonicPitchLog = nullptr;  // row-major, count per row
  const float* harmonicLevels = nullptr;
  const int32_t* imageColumns = nullptr;     // per pixel: the image column it stands for

  static ColumnArrays Of(NoteImage& image)
  {
    return {false,
            image.columnCount,
            image.pitchLog.data(),
            image.colours.data(),
            image.levels.data(),
            image.pans.data(),
            image.overlapMarks.data(),
            image.harmonicPitchLog.data(),
            image.harmonicLevels.data(),
            nullptr};
  }
  static ColumnArrays Of(PixelColumns& pixels)
  {
    return {true,
            pixels.count,
            pixels.pitchLog.data(),
            pixels.colours.data(),
            pixels.levels.data(),
            pixels.pans.data(),
            pixels.overlapMarks.data(),
            pixels.harmonicPitchLog.data(),
            pixels.harmonicLevels.data(),
            pixels.imageColumns.data()};
  }
  // The image column a drawn column stands for.
  int32_t ImageColumn(int32_t column) const { return perPixel ? imageColumns[column] : column; }
};

// While a picture is made: its columns' levels, which the clip strip adds
// each frame the picture is drawn, and where its strokes begin.
struct PictureRecording {
  NotePicture* picture = nullptr;
  int32_t strokesStart = 0;

  void AddLevel(int32_t x, float level) const
  {
    const int32_t at = x - picture->firstX;
    if (at >= 0 && at < static_cast<int32_t>(picture->levels.size())) picture->levels[static_cast<size_t>(at)] = level;
  }
};

struct NoteDrawing {
  NoteImage* image = nullptr;
  ColumnArrays columns;
  // The frame's quad batch and its count, which the overlap test reads
  // while strokes go elsewhere, and the vertices drawn besides them so far
  // (pictures' strokes).
  const BatchVertex* frameBatch = nullptr;
  const int32_t* frameCount = nullptr;
  int32_t drawnBesides = 0;
  bool withGlow = true;                        // false while a picture is made: the glow is laid over it
  bool emit = true;                            // false for a run that only throws the sparks
  const PictureRecording* recording = nullptr;  // while a picture is made
  double end = 0.0;                            // the note's end, seconds
  const NotePassOptions* options = nullptr;
  const NotePassGeometry* geometry = nullptr;
  bool percussion = false;
  bool preview = false;
  bool transferPreview = false;  // a preview of the harmonic transfer
  bool wholeTrack = false;       // the whole track plays
  double start = 0.0;            // the note's start, seconds
  double stretch = 1.0;
  double secondsPerFrame = 0.0;  // the note's
  double ripSecondsPerFrame = 0.0;
  int32_t frameOffset = 0;       // image frame of the note's start
  int32_t left = 0;              // the note's first and end view x
  int32_t right = 0;
  float loudness = 0.0f;
  float alphaGain = kLeastAlphaGain;
  float baseHalfWidth = 1.0f;
  float glow = 0.0f;
  float glowWidth = 0.0f;
  float peak = 0.0f;
  float opacityFloor = 0.0f;
  float levelGain = 0.0f;        // of the level sums; 0 without an instrument entry
  bool instrumentHighlight = false;      // some instrument row is pointed long enough
  bool noteInstrumentHighlighted = false;
  TimeWindow selection;
  TimeWindow playedWindow;
  double playPosition = 0.0;
  double playStart = 0.0;
  double playEnd = 0.0;
  bool pulses = false;
  float pulseLevel = 0.0f;  // h of the pulse item's phase
  bool spotlight = false;
  float pointerTime = 0.0f;
  bool transferSpan = false;
  double transferStart = 0.0;
  double transferEnd = 0.0;
};

// One column's state (E, L, D, P) and where it lies.
struct ColumnState {
  int32_t x = 0;
  double t = 0.0;
  int32_t column = 0;
  double subFrame = 0.0;
  bool emphasised = false;
  bool groupLit = false;
  bool played = false;
  float divisor = 1.0f;
};

// A point of a row: its pitch log, level and colour at the column.
struct RowPoint {
  double pitchLog = -1.0;
  float level = 0.0f;
  Rgb colour;
};

// The drawing values a point ends with.
struct PointOutput {
  float y = 0.0f;  // up from the note area's bottom
  float halfWidth = 0.0f;
  float alpha = 0.0f;
  float alpha2 = 0.0f;
  float divisor = 1.0f;
  Rgb colour;
  int8_t pan = 0;
};

// The low edge, pan line and high edge of the last column drawn, in view y.
struct ColumnEdges {
  bool valid = false;
  float low = 0.0f;
  float pan = 0.0f;
  float high = 0.0f;
};

// What every row of one call of the layers reads alike: read once for the
// call rather than once per row.
struct PassShared {
  bool instrumentHighlight = false;  // some instrument row is pointed long enough
  bool timelineActive = false;       // asked once: the threads of a split sweep call no hook
  int32_t pointedInstrument = -1;
  float mainHeight = 0.0f;           // of the main view rectangle
  bool viewControlled = false;       // a script controls the view
  double ripSecondsPerFrame = 0.0;
  float selectionPulse = 0.0f;       // the selection pulse's h: the clock is slow to read note by note
};

std::optional<PassShared> SharedForCall;

bool InstrumentHighlightActive(int32_t* instrument);
float PulseLevel(NoteAnimation& item);

PassShared ReadShared()
{
  PassShared shared;
  shared.instrumentHighlight = InstrumentHighlightActive(&shared.pointedInstrument);
  const LongRect main = view::interactionHooks().GetMainViewRect();
  shared.mainHeight = static_cast<float>(main.bottom - main.top);
  shared.viewControlled = view::scriptingHooks().ViewControlScript() >= 0;
  shared.ripSecondsPerFrame = RipSecondsPerFrame();
  shared.selectionPulse = PulseLevel(SelectionPulse);
  shared.timelineActive = document::panesHooks().IsTimelineActive();
  return shared;
}

bool InstrumentHighlightActive(int32_t* instrument)
{
  const view::ViewInstrumentHighlight pointed = view::panesHooks().InstrumentHighlight();
  *instrument = pointed.instrument;
  return pointed.instrument >= 0 && document::interactionHooks().DragMode() != kLevelSliderDrag &&
         ClockElapsed(ViewClockMilliseconds(), pointed.sinceMs) >= kInstrumentHighlightDelayMs;
}

// The pulse item's h now, restarting the item when its time is up.
float PulseLevel(NoteAnimation& item)
{
  const int32_t now = ViewClockCentiseconds();
  if (item.duration <= 0) return 0.0f;
  if (ClockElapsed(now, item.start) >= item.duration) item.start = now;
  const float q = static_cast<float>(ClockElapsed(now, item.start)) / static_cast<float>(item.duration);
  return std::min(q, 1.0f - q);
}

bool SpotlightAppliesToNote(const PassShared& shared, bool percussion)
{
  if (!shared.viewControlled || !(ViewSpotlight.duration > 0.0f)) return false;
  switch (ViewSpotlight.noteType) {
    case kSpotlightHarmonic:
      return !percussion;
    case kSpotlightPercussion:
      return percussion;
    default:
      return true;
  }
}

// Half the band of a note row, in view points, by the instrument's note
// size (0: the default) and the height of the main view.
float BaseHalfWidth(const NoteImage& image, int32_t noteSize, float mainHeight)
{
  const int32_t size = noteSize != 0 ? noteSize : kDefaultNoteSize;
  const float half = std::max(1.0f, mainHeight * static_cast<float>(size) / kNoteSizeDivisor);
  return (image.flags & kImageHarmony) != 0 ? half * kHarmonyWidening : half;
}

void SetInstrumentSettings(NoteDrawing& d, const NoteImage& image, const NotePassOptions& options, float mainHeight)
{
  const TrackInstrumentEntry* entry = FindTrackInstrument(static_cast<uint16_t>(image.instrument), -1);
  d.loudness = entry != nullptr ? LevelToLoudness(entry->mark) : 0.0f;
  d.levelGain = entry != nullptr ? LevelToGain(entry->mark) : 0.0f;
  d.alphaGain = std::max(d.loudness, kLeastAlphaGain);
  d.baseHalfWidth = BaseHalfWidth(image, options.noteSize, mainHeight);
  d.glow = d.loudness * (d.wholeTrack ? kWholeTrackGlow : kSelectionGlow);
  d.glowWidth = std::min(d.baseHalfWidth, kGlowWidthLimit) * kGlowWidthFactor * d.glow;
}

// The view column a note starting or ending at t begins or ends at.
int32_t NoteColumnAt(const NotePassGeometry& g, double t)
{
  return static_cast<int32_t>(std::ceil(g.timeOriginX + t * g.pixelsPerSecond));
}

// The frame inside the image at the pixel column x, and the offset of its
// time into the note, unstretched.
int32_t ImageFrameAt(const NoteDrawing& d, int32_t x, double* offset)
{
  const NotePassGeometry& g = *d.geometry;
  const double t = (x - g.timeOriginX) / g.pixelsPerSecond;
  *offset = (t - d.start) / d.stretch;
  return FrameOfSeconds(*offset, d.ripSecondsPerFrame) + d.frameOffset;
}

// Whether more than one frame of the note falls in a pixel at this zoom.
bool FramesShareAPixel(const NoteDrawing& d)
{
  return d.geometry->pixelsPerSecond * d.stretch * d.ripSecondsPerFrame * std::max(d.image->frameStep, 1) < 1.0;
}

// The image's columns, or its pixel columns where frames share pixels,
// made when missing or made for another zoom: pixel c of the note stands
// for the frames from the one its left edge falls in up to the one the next
// pixel's falls in.
ColumnArrays ColumnsShown(const NoteDrawing& d, NoteImage& image)
{
  if (!FramesShareAPixel(d) || image.audibility == kPlaceholder) {
    if (d.options->harmonicRows) AddImageRows(image);
    return ColumnArrays::Of(image);
  }
  const float pixelsPerSecond = d.geometry->pixelsPerSecond;
  const bool current = image.pixelColumns.pixelsPerSecond == pixelsPerSecond;
  const bool rowsMissing = d.options->harmonicRows && !image.pixelColumns.withRows;
  if ((!current || rowsMissing) && Log != nullptr) {
    LeaveToMainThread();
    return ColumnArrays::Of(image);
  }
  if (current && rowsMissing) {
    AddPixelRows(image);
  } else if (!current) {
    const int32_t step = std::max(image.frameStep, 1);
    const int32_t lastFrame = image.endFrame - image.firstFrame;
    std::vector<int32_t> starts;
    starts.reserve(static_cast<size_t>(std::max(d.right - d.left, 0)) + 2);
    double offset = 0.0;
    for (int32_t x = d.left;; ++x) {
      const int32_t frame = ImageFrameAt(d, x, &offset);
      starts.push_back(frame / step);
      if (x >= d.right || frame > lastFrame || frame / step >= image.columnCount) break;
    }
    MakePixelColumns(image, pixelsPerSecond, starts, d.options->harmonicRows);
  }
  return ColumnArrays::Of(image.pixelColumns);
}

bool HasTransferSpan(const NotePassOptions& options)
{
  return options.transferStart >= 0.0f && options.transferEnd >= options.transferStart;
}

NoteDrawing PrepareNoteDrawing(const NoteRecord& note, NoteImage& image, bool preview,
                               const NotePassOptions& options, const NotePassGeometry& geometry,
                               const NoteList* playedList)
{
  const PassShared shared = SharedForCall.has_value() ? *SharedForCall : ReadShared();
  NoteDrawing d;
  d.image = &image;
  d.options = &options;
  d.geometry = &geometry;
  d.percussion = (image.flags & kImagePercussion) != 0;
  d.preview = preview;
  d.transferPreview = preview && IsHarmonicTransferMode();
  d.wholeTrack = options.playing && !options.selectionOnly;
  d.start = note.start;
  d.end = note.end;
  // A note of no length has a ratio of 0; it is drawn unstretched.
  const float stretch = NoteStretchRatio(note, -1);
  d.stretch = stretch > 0.0f ? stretch : 1.0;
  d.secondsPerFrame = NoteSecondsPerFrame(note, -1);
  d.ripSecondsPerFrame = shared.ripSecondsPerFrame;
  d.frameOffset = FrameOfSeconds(note.start, d.ripSecondsPerFrame) - image.firstFrame;
  d.left = NoteColumnAt(geometry, note.start);
  d.right = NoteColumnAt(geometry, note.end);
  d.columns = ColumnsShown(d, image);
  SetInstrumentSettings(d, image, options, shared.mainHeight);
  if (d.percussion) {
    d.peak = options.harmonicRows ? PercussionHarmonicPeakLevel : PercussionPeakLevel;
  } else {
    d.peak = options.harmonicRows ? HarmonicPeakLevel : NotePeakLevel;
    d.opacityFloor = kOrdinaryOpacityFloor;
  }
  d.instrumentHighlight = shared.instrumentHighlight;
  d.noteInstrumentHighlighted = d.instrumentHighlight && image.instrument == shared.pointedInstrument;
  d.selection = TimeWindow::Of(NoteSelection());
  d.playedWindow = TimeWindow::Of(playedList != nullptr ? *playedList : NoteSelection());
  d.playPosition = PlaybackPosition.current / 100.0;
  d.playStart = PlaybackPosition.start / 100.0;
  d.playEnd = PlaybackPosition.end / 100.0;
  d.pulses = !preview || d.transferPreview;
  d.pulseLevel = d.transferPreview ? PulseLevel(TransferPulse) : shared.selectionPulse;
  d.spotlight = SpotlightAppliesToNote(shared, d.percussion);
  if (d.spotlight) d.pointerTime = view::interactionHooks().PointerHit().time;
  d.transferSpan = HasTransferSpan(options);
  d.transferStart = options.transferStart;
  d.transferEnd = options.transferEnd;
  return d;
}

bool InTransferSpan(const NoteDrawing& d, double t)
{
  return d.transferSpan && t >= d.transferStart && t <= d.transferEnd;
}

// --- Columns ---------------------------------------------------------------------

// Where in the image the column at x falls; false for a column before the
// image's first frame. *end is set at or past the image's end.
bool LocateColumn(const NoteDrawing& d, int32_t x, ColumnState& column, bool* end)
{
  const NoteImage& image = *d.image;
  const NotePassGeometry& g = *d.geometry;
  column.x = x;
  column.t = (x - g.timeOriginX) / g.pixelsPerSecond;
  if (d.columns.perPixel) {
    column.column = x - d.left;
    *end = column.column >= d.columns.count;
    column.subFrame = 0.5;  // a pixel column is drawn as it stands
    return !*end && column.column >= 0 && d.columns.imageColumns[column.column] >= 0;
  }
  double offset = 0.0;
  const int32_t frame = ImageFrameAt(d, x, &offset);
  const int32_t step = std::max(image.frameStep, 1);
  column.column = frame / step;
  *end = frame > image.endFrame - image.firstFrame || column.column >= image.columnCount;
  if (*end || frame < 0) return false;
  const double columnSeconds = step * d.secondsPerFrame;
  column.subFrame = columnSeconds > 0.0 ? (offset + 0.0005) / columnSeconds - column.column : 0.5;
  return true;
}

void SetColumnState(const NoteDrawing& d, ColumnState& column)
{
  const NotePassOptions& options = *d.options;
  const bool inSelection = d.selection.Contains(column.t);
  if (options.emphasisAllowed && !d.instrumentHighlight) {
    column.emphasised = inSelection;
  } else {
    column.emphasised = d.noteInstrumentHighlighted;
  }
  column.groupLit = options.groupHighlight && (!d.percussion || inSelection);
  column.divisor = column.emphasised || !column.groupLit ? 1.0f : 2.0f;
  if (d.preview && !d.transferPreview) column.divisor *= kDragPreviewDivisor;
  column.played = options.played && (!options.selectionOnly || d.playedWindow.Contains(column.t));
}

bool ColumnIsShown(const NoteDrawing& d, const ColumnState& column)
{
  if (d.transferPreview) return column.emphasised;
  return !d.options->harmonicRows || d.percussion || column.emphasised;
}

// The fundamental at the column, blended with the neighbouring column the
// sub-frame position leans to (never with an unvoiced one). A quantized
// pitch keeps its steps; a pixel column stands as it is.
RowPoint FundamentalPoint(const NoteDrawing& d, int32_t c, double subFrame)
{
  const ColumnArrays& columns = d.columns;
  const auto at = static_cast<size_t>(c);
  RowPoint point{columns.pitchLog[at], columns.levels[at], ToRgb(columns.colours[at])};
  if (columns.perPixel) return point;
  int32_t neighbour = -1;
  double weight = 0.0;
  if (subFrame < 0.5 && c > 0) {
    neighbour = c - 1;
    weight = 0.5 - subFrame;
  } else if (subFrame >= 0.5 && c + 1 < columns.count) {
    neighbour = c + 1;
    weight = subFrame - 0.5;
  }
  if (neighbour < 0 || !(columns.pitchLog[static_cast<size_t>(neighbour)] > 0.0)) return point;
  weight = std::clamp(weight, 0.0, 0.5);
  const auto n = static_cast<size_t>(neighbour);
  const double own = 1.0 - weight;
  if ((d.image->flags & kImageQuantized) == 0) point.pitchLog = own * point.pitchLog + weight * columns.pitchLog[n];
  point.level = static_cast<float>(own * point.level + weight * columns.levels[n]);
  const Rgb other = ToRgb(columns.colours[n]);
  const auto blend = [own, weight](float a, float b) { return std::round(static_cast<float>(own * a + weight * b)); };
  point.colour = {blend(point.colour.red, other.red), blend(point.colour.green, other.green),
                  blend(point.colour.blue, other.blue)};
  return point;
}

RowPoint HarmonicRowPoint(const NoteDrawing& d, int32_t row, int32_t c)
{
  const ColumnArrays& columns = d.columns;
  const size_t at = static_cast<size_t>(row) * static_cast<size_t>(columns.count) + static_cast<size_t>(c);
  return {columns.harmonicPitchLog[at], columns.harmonicLevels[at], ToRgb(columns.colours[static_cast<size_t>(c)])};
}

// A dotted white line through notes with an echo: every fourth column.
void MarkEcho(const NoteImage& image, int32_t x, RowPoint& point)
{
  if ((image.flags & kImageEcho) == 0 || x % kEchoDotSpacing != 0) return;
  point.colour = {255.0f, 255.0f, 255.0f};
  point.level *= kEchoLevelBoost;
}

float PitchY(const NotePassGeometry& g, double pitchLog)
{
  if (pitchLog == 0.0) return -1.0f;
  return static_cast<float>((pitchLog - g.pitchOrigin) * g.pitchScale + 0.5);
}

// The two opacities of a level, 0 .. 1 before the alpha gain; a silent
// peak makes the level count as nothing.
void BaseAlphas(const NoteDrawing& d, bool emphasised, float level, float& alpha, float& alpha2)
{
  const float a = d.peak > 0.0f ? level / d.peak * kLevelToOpacity : 0.0f;
  alpha = std::min(std::max(a, d.opacityFloor), 1.0f);
  alpha2 = std::clamp(a, 0.0f, 1.0f);
  if (emphasised) {
    alpha = std::min(alpha * kEmphasisOpacity, 1.0f);
    alpha2 = std::min(alpha2 * kEmphasisOpacity, 1.0f);
  }
  if (d.percussion) {
    if (alpha > kPercussionRaiseAbove) alpha = std::max(alpha, kPercussionRaisedOpacity);
    if (alpha2 > kPercussionRaiseAbove) alpha2 = std::max(alpha2, kPercussionRaisedOpacity);
  }
  alpha *= d.alphaGain;
  alpha2 *= d.alphaGain;
}

float ToAlphaByte(float opacity) { return std::clamp(std::round(opacity * 255.0f), 0.0f, 255.0f); }

void Spawn(const LoggedSpark& spark)
{
  SpawnParticle(spark.colour, kSmallSpark, kSparkCount, static_cast<float>(spark.x), spark.y, spark.speed, kSparkSize,
                kSparkLife);
}

void ThrowSpark(Rgb colour, int32_t x, float y, float strength)
{
  const LoggedSpark spark{Argb(255.0f, colour), x, y, kSparkSpeed * strength};
  if (Log != nullptr) {
    Log->sparks.push_back(spark);
  } else {
    Spawn(spark);
  }
}

// Far behind the play position the glow fades ever more slowly. There a
// column's glow follows the play position in steps, so that it stays alike
// from frame to frame (and a kept frame need not draw it again) until it
// could change an 8-bit opacity or colour by about one: the distances
// behind are cut into bands, each reaching the square root of 2 times
// further than the one before, and in each band the play position the glow
// follows moves on by the longest step that changes neither the opacity
// factor nor the pull toward white by more than one 255th at the band's
// near edge, where the glow changes fastest. A band reaches from its own
// stepped position, so that its edges too move only when it steps.
constexpr double kSteppedGlowFrom = 1.0;  // seconds behind the play position
constexpr double kSteppedGlowBandRatio = 1.4142135623730951;
constexpr int32_t kSteppedGlowBands = 32;
constexpr double kOutputSteps = 255.0;
// A band's step is at most this share of its near edge, so that the
// distance from its stepped position stays well above nothing.
constexpr double kLongestStepShare = 0.25;

struct SteppedGlow {
  float glow = 0.0f;
  double playPosition = 0.0;
  std::array<double, kSteppedGlowBands> positions{};  // the play position each band follows
  std::array<double, kSteppedGlowBands> ends{};       // a column earlier than this lies beyond the band
};

SteppedGlow MakeSteppedGlow(float glow, double p)
{
  SteppedGlow stepped;
  stepped.glow = glow;
  stepped.playPosition = p;
  double nearEdge = kSteppedGlowFrom;
  for (int32_t band = 0; band < kSteppedGlowBands; ++band) {
    const double opacityDivisor = kBehindWidthDecay * nearEdge + 1.0;
    const double whiteDivisor = kBehindWhiteDecay * nearEdge + 1.0;
    const double opacityRate = kOutputSteps * kBehindWidthDecay * glow / (opacityDivisor * opacityDivisor);
    const double whiteRate = kOutputSteps * kBehindWhiteDecay / (whiteDivisor * whiteDivisor);
    const double step = std::min(1.0 / std::max(opacityRate, whiteRate), kLongestStepShare * nearEdge);
    const double position = std::floor(p / step) * step;
    nearEdge *= kSteppedGlowBandRatio;
    stepped.positions[static_cast<size_t>(band)] = position;
    stepped.ends[static_cast<size_t>(band)] = position - nearEdge;
  }
  return stepped;
}

// The bands of a glow strength at the frame's play position; made once a
// frame for each strength (an instrument's loudness).
const SteppedGlow& SteppedGlowOf(float glow, double p)
{
  thread_local std::vector<SteppedGlow> made;
  if (!made.empty() && made.front().playPosition != p) made.clear();
  for (const SteppedGlow& stepped : made) {
    if (stepped.glow == glow) return stepped;
  }
  made.push_back(MakeSteppedGlow(glow, p));
  return made.back();
}

// The play position the glow of a column at time t, behind it, follows.
double GlowPosition(const NoteDrawing& d, double t)
{
  const double p = d.playPosition;
  if (p - t < kSteppedGlowFrom) return p;
  const SteppedGlow& stepped = SteppedGlowOf(d.glow, p);
  for (int32_t band = 0; band + 1 < kSteppedGlowBands; ++band) {
    if (t > stepped.ends[static_cast<size_t>(band)]) return stepped.positions[static_cast<size_t>(band)];
  }
  return stepped.positions.back();
}

// The glow of playback at a played column at time t: its opacity factor,
// its pull toward white and its half width; wider, more opaque and whiter
// the nearer the play position, none before the playback's start or beyond
// the second ahead of it.
struct GlowShade {
  bool on = false;
  float factor = 1.0f;
  float white = 0.0f;
  float halfWidth = 0.0f;
};

GlowShade PlaybackGlow(const NoteDrawing& d, double t, float level)
{
  if (t < d.playStart) return {};
  const double p = d.playPosition;
  const float share = d.peak > 0.0f ? level / d.peak : 0.0f;
  if (t >= p && t < std::min(p + kGlowAhead, d.playEnd)) {
    const double k = (t - p) * kAheadWidthDecay + 1.0;
    return {true, static_cast<float>(d.glow / k + 1.0), static_cast<float>(1.0 / ((t - p) * kAheadWhiteDecay + 1.0)),
            static_cast<float>(share * d.glowWidth / k) + d.baseHalfWidth};
  }
  if (t >= p) return {};
  const double distance = GlowPosition(d, t) - t;
  const double k = kBehindWidthDecay * distance + 1.0;
  return {true, static_cast<float>(d.glow / k + 1.0), static_cast<float>(1.0 / (kBehindWhiteDecay * distance + 1.0)),
          static_cast<float>(share * share * d.glowWidth / k) + d.baseHalfWidth};
}

// The glow over a played column's point, with a spark where a sparkling
// instrument sounds at the play position.
void ApplyPlaybackGlow(const NoteDrawing& d, const ColumnState& column, float level, bool sparks, PointOutput& out,
                       float& alphaFactor)
{
  if (!column.played) return;
  const GlowShade glow = PlaybackGlow(d, column.t, level);
  if (!glow.on) return;
  out.halfWidth = glow.halfWidth;
  alphaFactor = glow.factor;
  const double behind = d.playPosition - column.t;
  const bool sparkling = (d.options->effectFlags & kParticleEffectFlag) != 0 && d.glow != 0.0f;
  if (sparks && sparkling && behind > 0.0 && behind < d.ripSecondsPerFrame + kSparkWindow) {
    ThrowSpark(out.colour, column.x, out.y, d.glow);
  }
  out.colour = PullTowardWhite(out.colour, glow.white, kWarmGreen * glow.white, kWarmBlue * glow.white);
}

void ApplyImageAnimations(const NoteDrawing& d, const ColumnState& column, bool sparks, PointOutput& out,
                          float& alphaFactor, bool& highlighted)
{
  const NoteImage& image = *d.image;
  if (image.animationCount == 0) return;
  const AnimatedColumn animated{column.t,
                                d.columns.ImageColumn(column.column),
                                column.x,
                                d.left,
                                d.right,
                                column.played,
                                d.playPosition,
                                d.options->selectionOnly,
                                (d.options->effectFlags & kParticleEffectFlag) != 0,
                                d.loudness};
  ColumnChanges changes;
  changes.alphaFactor = alphaFactor;
  changes.halfWidth = out.halfWidth;
  changes.red = ToByte(out.colour.red);
  changes.green = ToByte(out.colour.green);
  changes.blue = ToByte(out.colour.blue);
  ApplyNoteAnimations(image, animated, changes);
  alphaFactor = changes.alphaFactor;
  out.halfWidth = changes.halfWidth;
  out.colour = {static_cast<float>(changes.red), static_cast<float>(changes.green), static_cast<float>(changes.blue)};
  highlighted = changes.highlighted;
  if (sparks && changes.particle) {
    const Rgb spark{static_cast<float>(changes.particleRed), static_cast<float>(changes.particleGreen),
                    static_cast<float>(changes.particleBlue)};
    ThrowSpark(spark, column.x, out.y, changes.particleStrength);
  }
}

void ApplyPulse(const NoteDrawing& d, const ColumnState& column, PointOutput& out, float& alphaFactor)
{
  if (!d.pulses || (!d.transferPreview && !column.emphasised)) return;
  const float h = d.pulseLevel;
  alphaFactor *= h + 0.5f;
  if (d.transferPreview && !d.options->harmonicRows) alphaFactor *= kTransferPulseBoost;
  const float pull = 2.0f * h;
  out.colour = d.transferPreview ? PullTowardWhite(out.colour, pull, pull, pull)
                                 : PullTowardWhite(out.colour, pull, kWarmGreen * pull, kWarmBlue * pull);
}

// The drawn columns of the fundamental sweep, indexed so that the overlap
// test need not walk the whole batch for every column: the batch's blocks of
// kColumnVertices from `base` on, each block's first x, the largest x per run
// of blocks, and per x the blocks that start there, in batch order.
struct DrawnColumnIndex {
  static constexpr int32_t kRun = 64;
  int32_t base = -1;
  std::vector<float> blockX;
  std::vector<float> runMaxX;
  std::unordered_map<float, std::vector<int32_t>> blocksAtX;

  void Reset(int32_t start)
  {
    base = start;
    blockX.clear();
    runMaxX.clear();
    blocksAtX.clear();
  }

  int32_t BlockStart(size_t block) const { return base + static_cast<int32_t>(block) * kColumnVertices; }

  // Brings the index up to the batch's count, starting over when the scan
  // does not fall on its blocks or the batch was emptied since.
  void Follow(const BatchVertex* batch, int32_t count, int32_t scan)
  {
    const bool lastBlockChanged =
        !blockX.empty() && std::bit_cast<uint32_t>(batch[BlockStart(blockX.size() - 1)].x) !=
                               std::bit_cast<uint32_t>(blockX.back());
    if (base < 0 || scan < base || (scan - base) % kColumnVertices != 0 || count < BlockStart(blockX.size()) ||
        lastBlockChanged) {
      Reset(scan);
    }
    while (BlockStart(blockX.size()) + kColumnVertices <= count) {
      const float x = batch[BlockStart(blockX.size())].x;
      if (blockX.size() % kRun == 0) runMaxX.push_back(x);
      if (!(x <= runMaxX.back())) runMaxX.back() = x;  // a NaN stops a skip, as it stops the walk
      blocksAtX[x].push_back(static_cast<int32_t>(blockX.size()));
      blockX.push_back(x);
    }
  }

  // The first block from `block` on whose x is not left of x; the count of
  // blocks when there is none.
  size_t FirstNotLeftOf(size_t block, float x) const
  {
    while (block < blockX.size()) {
      if (block % kRun == 0 && runMaxX[block / kRun] < x) {
        block += kRun;
        continue;
      }
      if (!(blockX[block] < x)) return block;
      ++block;
    }
    return blockX.size();
  }
};

DrawnColumnIndex DrawnColumns;

// The columns of the fundamental pictures drawn so far in the sweep, for the
// overlap test: each picture, with how far it moved, listed in the buckets
// of backing x its columns span. A bucket's columns are read into a table
// by x when a test first looks into it, and the pictures added since when
// it looks again: a sweep draws thousands of pictures and tests columns in
// few places (the notes drawn as strokes). The tables keep their memory
// from sweep to sweep: a scrolling frame reads tens of thousands of columns
// at x it has not seen before.
class PictureColumnLog {
 public:
  void Reset()
  {
    for (Bucket& bucket : buckets_) {
      bucket.pictures.clear();
      if (std::exchange(bucket.read, 0) != 0) bucket.byX.Clear();
    }
  }
  static PictureColumnsEntry EntryOf(const NotePicture& picture, float dx)
  {
    if (picture.columns.empty()) return {};
    return {&picture, dx, BucketOf(picture.columnsLeft + dx), BucketOf(picture.columnsRight + dx)};
  }
  void Add(const PictureColumnsEntry& entry)
  {
    if (entry.picture == nullptr) return;
    if (buckets_.size() <= entry.lastBucket) buckets_.resize(entry.lastBucket + 1);
    for (size_t b = entry.firstBucket; b <= entry.lastBucket; ++b) {
      buckets_[b].pictures.push_back({entry.picture, entry.dx});
    }
  }
  bool Overlaps(float x, float top, float bottom)
  {
    const size_t b = BucketOf(x);
    if (b >= buckets_.size()) return false;
    Bucket& bucket = buckets_[b];
    for (; bucket.read < bucket.pictures.size(); ++bucket.read) ReadColumns(bucket.pictures[bucket.read], b, bucket);
    return bucket.byX.AnyWithin(x, top, bottom);
  }

 private:
  // The low and high edges of the columns by x, found by open addressing.
  // A dense view puts hundreds of columns at one x and tests it as often as
  // it adds one there: a key keeps its pairs of edges by low, without those
  // that another pair lies within (its low as great or greater, its high as
  // small or smaller; every test they pass, that pair passes too), so that
  // the pairs kept rise in high as well and a test is a binary search. A
  // scroll reads many columns at an x at once and tests it a few times:
  // pairs wait in a list that each test reads through while it is long.
  // A key's lists keep their memory when cleared, for the next x put there.
  class EdgesByX {
   public:
    void Clear()
    {
      for (Key& key : keys_) {
        key.used = false;
        key.kept.clear();
        key.waiting.clear();
      }
      used_ = 0;
    }
    void Add(float x, float low, float high)
    {
      // No test's x is equal to a NaN, and no test passes a NaN edge.
      if (std::isnan(x) || std::isnan(low) || std::isnan(high)) return;
      if ((used_ + 1) * 2 > keys_.size()) Grow();
      Key& key = Find(keys_, x);
      if (!key.used) {
        key.x = x;
        key.used = true;
        ++used_;
      }
      key.waiting.emplace_back(low, high);
    }
    // Whether a pair of edges at x lies within top and bottom: its low
    // greater than top, its high less than bottom.
    bool AnyWithin(float x, float top, float bottom)
    {
      if (keys_.empty()) return false;
      Key& key = Find(keys_, x);
      if (key.waiting.size() <= kFewWaiting) {
        for (const Edge& edge : key.waiting) AddKept(key.kept, edge);
        key.waiting.clear();
      }
      const auto first = std::ranges::upper_bound(key.kept, top, {}, &Edge::first);
      return (first != key.kept.end() && first->second < bottom) ||
             std::ranges::any_of(key.waiting, [top, bottom](const Edge& e) { return e.first > top && e.second < bottom; });
    }

   private:
    using Edge = std::pair<float, float>;
    using Edges = std::vector<Edge>;
    struct Key {
      float x = 0.0f;
      bool used = false;
      Edges kept;
      Edges waiting;
    };
    static constexpr size_t kFewWaiting = 4;

    // Adds the pair unless a kept one lies within it, and drops the kept
    // ones it lies within.
    static void AddKept(Edges& edges, const Edge& edge)
    {
      auto end = std::ranges::lower_bound(edges, edge.first, {}, &Edge::first);
      if (end != edges.end() && end->second <= edge.second) return;
      if (end != edges.end() && end->first == edge.first) ++end;
      auto begin = end;
      while (begin != edges.begin() && std::prev(begin)->second >= edge.second) --begin;
      if (begin == end) {
        edges.insert(begin, edge);
      } else {
        *begin = edge;
        edges.erase(std::next(begin), end);
      }
    }

    // The key of x, or the free one where it would go.
    template <typename Keys>
    static auto Find(Keys& keys, float x) -> decltype(keys[0])
    {
      const size_t mask = keys.size() - 1;
      // Equal x must share a key: -0 is made 0.
      const uint64_t bits = std::bit_cast<uint32_t>(x == 0.0f ? 0.0f : x);
      for (size_t at = (bits * 0x9E3779B97F4A7C15ull) >> 40;; ++at) {
        auto& key = keys[at & mask];
        if (!key.used || key.x == x) return key;
      }
    }
    void Grow()
    {
      std::vector<Key> grown(std::max<size_t>(64, keys_.size() * 2));
      for (Key& key : keys_) {
        if (key.used) Find(grown, key.x) = std::move(key);
      }
      keys_ = std::move(grown);
    }

    std::vector<Key> keys_;  // a power of two of them, at most half in use
    size_t used_ = 0;
  };

  struct Bucket {
    std::vector<std::pair<const NotePicture*, float>> pictures;
    size_t read = 0;  // the pictures whose columns are in byX
    EdgesByX byX;
  };

  static constexpr float kBucketWidth = 64.0f;
  static constexpr float kLastBucket = 4095.0f;
  static constexpr auto kLastBucketIndex = static_cast<size_t>(kLastBucket);
  // Left of the view all share the first bucket, far right of it the last.
  static size_t BucketOf(float x)
  {
    const float bucket = std::floor(x / kBucketWidth);
    return bucket > 0.0f ? static_cast<size_t>(std::min(bucket, kLastBucket)) : 0;
  }

  // Whether x lies in a bucket before b, as BucketOf has it, by one
  // comparison with b's left edge (a product exact in floating point; a NaN
  // x lies in the first bucket).
  static bool BeforeBucket(float x, size_t b) { return b > 0 && !(x >= static_cast<float>(b) * kBucketWidth); }

  // The picture's columns that fall in bucket b, a run of them since they
  // go left to right.
  static void ReadColumns(const std::pair<const NotePicture*, float>& entry, size_t b, Bucket& bucket)
  {
    const auto& [picture, dx] = entry;
    const float shift = dx;
    auto column = std::partition_point(picture->columns.begin(), picture->columns.end(),
                                       [shift, b](const NotePictureColumn& c) { return BeforeBucket(c.x + shift, b); });
    const size_t next = b + 1;
    for (; column != picture->columns.end() && (b >= kLastBucketIndex || BeforeBucket(column->x + shift, next));
         ++column) {
      bucket.byX.Add(column->x + shift, column->low, column->high);
    }
  }

  std::vector<Bucket> buckets_;
};

PictureColumnLog DrawnPictureColumns;

// Whether a column drawn earlier in this sweep at the same backing x covers
// the band by more than the margin, in the batch or in a picture. The
// batch's columns left of x are skipped once for the rest of the note (its
// columns run left to right).
bool OverlapsEarlierColumn(const BatchVertex* batch, int32_t count, int32_t& scan, float x, float top, float bottom)
{
  DrawnColumns.Follow(batch, count, scan);
  const size_t first = DrawnColumns.FirstNotLeftOf(static_cast<size_t>((scan - DrawnColumns.base) / kColumnVertices), x);
  scan = DrawnColumns.BlockStart(first);
  const auto at = DrawnColumns.blocksAtX.find(x);
  if (at != DrawnColumns.blocksAtX.end()) {
    const auto& blocks = at->second;
    for (auto block = std::lower_bound(blocks.begin(), blocks.end(), static_cast<int32_t>(first));
         block != blocks.end(); ++block) {
      const BatchVertex* drawn = batch + DrawnColumns.BlockStart(static_cast<size_t>(*block));
      if (drawn[0].y > top && drawn[kColumnVertices - 1].y < bottom) return true;
    }
  }
  return DrawnPictureColumns.Overlaps(x, top, bottom);
}

// The overlap test of a column the first time it is drawn, with something
// drawn before it in the frame: strokes in the batch, a picture's strokes,
// or, while a picture is made, its own.
void TestOverlap(const NoteDrawing& d, int32_t count, int32_t& scan, const ColumnState& column, PointOutput& out)
{
  int8_t& mark = d.columns.overlapMarks[static_cast<size_t>(column.column)];
  const int32_t own = d.recording != nullptr ? count - d.recording->strokesStart : 0;
  const int32_t drawnBefore = *d.frameCount + d.drawnBesides + own;
  if (mark == 0 && drawnBefore >= kColumnVertices && d.frameBatch != nullptr) {
    const float h = static_cast<float>(d.geometry->noteArea.bottom);
    const float top = h - (out.y + out.halfWidth) + kOverlapMargin;
    const float bottom = h - (out.y - out.halfWidth) - kOverlapMargin;
    mark = OverlapsEarlierColumn(d.frameBatch, *d.frameCount, scan, ToBackingX(static_cast<float>(column.x)),
                                 ToBackingY(top), ToBackingY(bottom))
               ? 1
               : -1;
  }
  if (mark == 1 && !d.wholeTrack) {
    out.halfWidth *= 0.5f;
    out.alpha = std::min(out.alpha * 3.0f, 255.0f);
  }
}

void ApplyNoteSpotlight(const NoteDrawing& d, const ColumnState& column, PointOutput& out)
{
  if (!d.spotlight || !column.groupLit || (ViewSpotlight.selectedOnly && !column.emphasised)) return;
  SpotlightColumn lit{out.alpha, out.alpha2, out.divisor, out.halfWidth,
                      out.colour.red, out.colour.green, out.colour.blue};
  const auto t = static_cast<float>(column.t);
  ApplySpotlight(t, d.pointerTime, ViewSpotlight.duration, false, lit);
  if (ViewSpotlight.sourceNoteId != 0) {
    if (d.image->noteId == ViewSpotlight.sourceNoteId) {
      const float centre = ViewSpotlight.sourceTime >= 0.0f ? ViewSpotlight.sourceTime : t;
      ApplySpotlight(t, centre, ViewSpotlight.duration, true, lit);
    }
  } else if (ViewSpotlight.sourceTime >= 0.0f) {
    const auto frames = static_cast<float>(3.0 * d.ripSecondsPerFrame);
    ApplySpotlight(t, ViewSpotlight.sourceTime, std::min(frames, ViewSpotlight.duration), true, lit);
  }
  out.alpha = lit.alpha;
  out.alpha2 = lit.alpha2;
  out.divisor = lit.divisor;
  out.halfWidth = lit.halfWidth;
  out.colour = {lit.red, lit.green, lit.blue};
}

// --- Output ------------------------------------------------------------------------

float ViewY(const NotePassGeometry& g, float up) { return static_cast<float>(g.noteArea.bottom) - up; }

// A column of the fundamental: two strokes split at the pan line, the lower
// darker, the upper whiter.
void EmitFundamentalColumn(int32_t& count, const NoteDrawing& d, int32_t x, const PointOutput& out,
                           ColumnEdges& previous)
{
  const NotePassGeometry& g = *d.geometry;
  const float w = out.halfWidth;
  const float panUp = (static_cast<float>(out.pan) + 127.0f) * kPanSpan * w / 127.0f + (out.y + 0.5f - kPanSpan * w);
  const ColumnEdges edges{true, ViewY(g, out.y - w), ViewY(g, panUp), ViewY(g, out.y + w)};
  const ColumnEdges& alternative = previous.valid ? previous : edges;
  const auto fx = static_cast<float>(x);
  const float alpha = out.alpha / out.divisor;
  uint32_t lowStart, lowEnd, highStart, highEnd;
  if (d.options->flat) {
    lowStart = lowEnd = highStart = highEnd = Argb(out.alpha / (2.0f * out.divisor), out.colour);
  } else {
    lowStart = Argb(std::min(alpha, 255.0f), out.colour);
    lowEnd = Argb(alpha, Scaled(out.colour, 2.0f / 3.0f));
    highStart = Argb(alpha, PullTowardWhite(out.colour, 1.0f / 6.0f, 1.0f / 6.0f, 1.0f / 6.0f));
    highEnd = Argb(std::min(out.alpha2 / out.divisor, 255.0f),
                   PullTowardWhite(out.colour, 2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f));
  }
  BatchPixelLine(count, lowStart, lowEnd, fx, edges.low, fx, edges.pan, alternative.low, alternative.pan);
  BatchPixelLine(count, highStart, highEnd, fx, edges.pan, fx, edges.high, alternative.pan, alternative.high);
  previous = edges;
}

// A harmonic row: ordinary notes as a line across the band, percussion as
// a gradient up to the next row (and, for a low first row, down to the
// bottom edge, fading out).
void EmitHarmonicRow(int32_t& count, const NoteDrawing& d, const ColumnState& column, int32_t row,
                     const PointOutput& out, float nextAlpha, double nextPitchLog, double pitchLog)
{
  const NotePassGeometry& g = *d.geometry;
  const auto fx = static_cast<float>(column.x);
  if (!d.percussion) {
    const uint32_t argb = Argb(out.alpha / out.divisor, out.colour);
    BatchLine(count, argb, argb, fx, ViewY(g, out.y - out.halfWidth), fx, ViewY(g, out.y + out.halfWidth));
    return;
  }
  float divisor = out.divisor;
  divisor = InTransferSpan(d, column.t) ? std::max(divisor * 0.5f, 1.0f) : divisor * 2.0f;
  const uint32_t own = Argb(out.alpha / divisor, out.colour);
  if (row + 1 < d.image->rowCount && nextPitchLog >= 0.0) {
    const float nextY = PitchY(g, nextPitchLog);
    BatchLine(count, own, Argb(nextAlpha / divisor, out.colour), fx, ViewY(g, out.y), fx, ViewY(g, nextY));
  }
  if (row == 0 && pitchLog < kLowPercussionRow) {
    BatchLine(count, own, Argb(0.0f, out.colour), fx, ViewY(g, out.y), fx, static_cast<float>(g.noteArea.bottom));
  }
}

// --- One point of a column, from its level to its drawing values ----------------

// Works a point through opacity, glow, animations, pulse, the factors,
// the overlap test and the spotlight. False when it is too faint to draw.
bool ShadePoint(const NoteDrawing& d, int32_t count, int32_t& scan, const ColumnState& column, const RowPoint& point,
                bool fundamental, PointOutput& out)
{
  float alpha = 0.0f;
  float alpha2 = 0.0f;
  BaseAlphas(d, column.emphasised, point.level, alpha, alpha2);
  if (alpha < kInvisibleOpacity && alpha2 < kInvisibleOpacity) return false;
  out.y = PitchY(*d.geometry, point.pitchLog);
  out.halfWidth = d.baseHalfWidth;
  out.colour = point.colour;
  out.divisor = column.divisor;
  out.alpha = ToAlphaByte(alpha);
  out.alpha2 = ToAlphaByte(alpha2);
  float alphaFactor = 1.0f;
  bool highlighted = false;
  if (d.withGlow) ApplyPlaybackGlow(d, column, point.level, fundamental, out, alphaFactor);
  ApplyImageAnimations(d, column, fundamental, out, alphaFactor, highlighted);
  if (!highlighted) ApplyPulse(d, column, out, alphaFactor);
  const float floor = d.percussion ? 0.0f : kOrdinaryAlphaFloor;
  out.alpha = std::max(std::min(out.alpha * alphaFactor, 255.0f), floor);
  out.alpha2 = std::max(std::min(out.alpha2 * alphaFactor, 255.0f), floor);
  if (fundamental && d.emit && !d.percussion && (!d.preview || d.transferPreview)) {
    TestOverlap(d, count, scan, column, out);
  }
  ApplyNoteSpotlight(d, column, out);
  return true;
}

void DrawFundamentalColumn(int32_t& count, const NoteDrawing& d, int32_t& scan, const ColumnState& column,
                           ColumnEdges& previous, std::span<float> levelSums)
{
  const NoteImage& image = *d.image;
  if (d.columns.pitchLog[static_cast<size_t>(column.column)] < 0.0) return;
  RowPoint point = FundamentalPoint(d, column.column, column.subFrame);
  const auto x = static_cast<size_t>(column.x);
  if (d.recording != nullptr) {
    d.recording->AddLevel(column.x, point.level);
  } else if (d.levelGain != 0.0f && x < levelSums.size()) {
    levelSums[x] += point.level * d.levelGain;
  }
  MarkEcho(image, column.x, point);
  PointOutput out;
  out.pan = d.columns.pans[static_cast<size_t>(column.column)];
  if (!ShadePoint(d, count, scan, column, point, true, out) || !d.emit) return;
  if (InTransferSpan(d, column.t)) out.divisor *= kTransferSpanDivisor;
  EmitFundamentalColumn(count, d, column.x, out, previous);
}

void DrawHarmonicRows(int32_t& count, const NoteDrawing& d, int32_t& scan, const ColumnState& column)
{
  const NoteImage& image = *d.image;
  for (int32_t row = 0; row < image.rowCount; ++row) {
    if (!HasRoomFor(count, 2 * kQuadVertices)) return;
    RowPoint point = HarmonicRowPoint(d, row, column.column);
    if (point.pitchLog < 0.0) continue;
    MarkEcho(image, column.x, point);
    PointOutput out;
    if (!ShadePoint(d, count, scan, column, point, false, out)) continue;
    RowPoint next;
    float nextAlpha = 0.0f;
    if (d.percussion && row + 1 < image.rowCount) {
      next = HarmonicRowPoint(d, row + 1, column.column);
      float nextAlpha2 = 0.0f;
      BaseAlphas(d, column.emphasised, next.level, nextAlpha, nextAlpha2);
      nextAlpha = ToAlphaByte(nextAlpha);
    }
    EmitHarmonicRow(count, d, column, row, out, nextAlpha, next.pitchLog, point.pitchLog);
  }
}

// --- Images ---------------------------------------------------------------------------

// The image a row is drawn from: the cached one, or, for a note the cache
// has no room for, one made for this call alone.
struct RowImage {
  NoteImage* image = nullptr;
  int32_t index = -1;  // in the cache list; -1 for an image of this call
  std::unique_ptr<NoteImage> own;
};

NoteImageRequest ImageRequestFor(const NoteRecord& note, bool temporary, int32_t key, const NotePassOptions& options)
{
  NoteImageRequest request;
  request.playing = options.playing;
  request.selectionOnly = options.selectionOnly;
  request.gainDb = options.gainDb;
  request.temporary = temporary;
  request.key = key;
  request.replacement = options.replacement;
  request.secondsPerFrame = NoteSecondsPerFrame(note, -1);
  return request;
}

// Where the image of each note of the current track was found last, by note
// index: the main view finds the images of all notes in view several times
// a frame, and the search by record is the slower way.
struct FoundImage {
  uint64_t serial = 0;
  int32_t index = -1;
};
std::vector<FoundImage> FoundImages;
// How far down the list the last image searched for had moved.
int32_t LastImageMove = 0;

const NoteImage* FoundImageOf(size_t noteIndex)
{
  if (noteIndex >= FoundImages.size()) return nullptr;
  const int32_t index = FoundImages[noteIndex].index;
  return index >= 0 && index < NoteImageCount() ? &NoteImageAt(index) : nullptr;
}

// Whether the listed image at `at` is the one found last, and the record's
// image of the key.
bool IsFoundImageAt(const FoundImage& found, int32_t at, const HarmonicRecord* record, int32_t key)
{
  if (at < 0 || at >= NoteImageCount()) return false;
  const NoteImage& image = NoteImageAt(at);
  return image.serial == found.serial && image.record == record && image.key == key &&
         (image.flags & kImageTemporary) == 0;
}

// Images leaving the list (scrolled out of view) move the later ones down
// alike: where the last note's image went, this one's likely went too. The
// note's image there (found again), else -1.
int32_t MovedImageIndex(FoundImage& found, const HarmonicRecord* record, int32_t key)
{
  if (found.index < 0 || !IsFoundImageAt(found, found.index + LastImageMove, record, key)) return -1;
  return found.index += LastImageMove;
}

// The listed image of the key, the record and the temporary bit: where it
// was found last for the note, else searched for.
int32_t FindImageIndex(const HarmonicRecord* record, int32_t key, bool temporary, int32_t noteIndex)
{
  if (noteIndex < 0 || temporary) return KeyedNoteImageIndex(record, key, temporary);
  if (FoundImages.size() <= static_cast<size_t>(noteIndex)) {
    if (Log != nullptr) {
      LeaveToMainThread();
      return -1;
    }
    FoundImages.resize(static_cast<size_t>(noteIndex) + 1);
  }
  FoundImage& found = FoundImages[static_cast<size_t>(noteIndex)];
  if (IsFoundImageAt(found, found.index, record, key)) return found.index;
  if (Log != nullptr) {
    LeaveToMainThread();
    return -1;
  }
  if (const int32_t moved = MovedImageIndex(found, record, key); moved >= 0) return moved;
  const int32_t was = found.index;
  found.index = KeyedNoteImageIndex(record, key, false);
  found.serial = found.index >= 0 ? NoteImageAt(found.index).serial : 0;
  if (was >= 0 && found.index >= 0) LastImageMove = found.index - was;
  return found.index;
}

// Marks the main view's image of the note used where it was found last,
// moved down with the others, or else where the list's index has it (the
// images that left the list before it moved it by another count); false
// when it has none. It reads the list and writes the note's own place
// alone: the sort marks its shares side by side.
bool MarkImageFoundLast(const HarmonicRecord& record, int32_t noteIndex)
{
  if (static_cast<size_t>(noteIndex) >= FoundImages.size()) return false;
  FoundImage& found = FoundImages[static_cast<size_t>(noteIndex)];
  const int32_t key = record.analysisSetId;
  int32_t at = IsFoundImageAt(found, found.index, &record, key) ? found.index : MovedImageIndex(found, &record, key);
  if (at < 0) {
    at = KeyedNoteImageIndex(&record, key, false);
    if (at < 0) return false;
    found = {NoteImageAt(at).serial, at};
  }
  MarkNoteImageUsed(NoteImageAt(at));
  return true;
}

// The images the preparing walk of the layers found missing, made together
// when it ends (on several threads); ordered only during that walk. Beside
// each, the index of the note that ordered it for the main view, else -1.
std::vector<NoteImageOrder> ImageOrders;
std::vector<int32_t> ImageOrderNotes;
bool OrderingImages = false;

// Finds the images just made where the main view's notes that ordered them
// will look: there the helpers of a split sweep find them too, rather than
// leave those notes to the main thread once they have ended.
void FindOrderedImages()
{
  for (size_t k = 0; k < ImageOrders.size(); ++k) {
    const NoteImageOrder& order = ImageOrders[k];
    if (ImageOrderNotes[k] >= 0) FindImageIndex(order.record, order.request.key, false, ImageOrderNotes[k]);
  }
}

// The image of the row (a temporary one for a substitute record), made when
// missing; during the preparing walk of the layers a missing image is only
// ordered, and made with the others when the walk ends. A preparing call
// leaves a note the cache has no room for without one; the drawing call
// makes it an image of its own.
RowImage ObtainImage(const NoteRecord& note, HarmonicRecord* drawn, bool temporary, int32_t passNumber,
                     const NotePassOptions& options)
{
  RowImage row;
  const int32_t key = passNumber * kNotePassKeyStep + drawn->analysisSetId;
  row.index = FindImageIndex(drawn, key, temporary, passNumber == 0 ? options.noteIndex : -1);
  if (row.index < 0 && Log != nullptr) {
    LeaveToMainThread();
    return row;
  }
  if (row.index < 0) {
    const NoteImageRequest request = ImageRequestFor(note, temporary, key, options);
    const int32_t startFrame = FrameOfSeconds(note.start, RipSecondsPerFrame());
    if (OrderingImages && options.prepareOnly) {
      ImageOrders.push_back({drawn, startFrame, request});
      ImageOrderNotes.push_back(passNumber == 0 && !temporary ? options.noteIndex : -1);
      return row;
    }
    if (const NoteImage* made = RenderNoteImage(drawn, startFrame, request)) {
      row.index = NoteImageIndex(*made);
    } else if (!options.prepareOnly) {
      row.own = MakeNoteImage(drawn, startFrame, request);
      row.image = row.own.get();
    }
  }
  if (row.index >= 0) row.image = &NoteImageAt(row.index);
  return row;
}

// Placeholders are never drawn; during whole-track timeline playback an
// image is judged once against the peak of its kind and a quiet one is
// left out.
bool IsAudibleNow(NoteImage& image, const NotePassOptions& options)
{
  if (image.audibility == kPlaceholder) return false;
  if (!options.playing || options.selectionOnly) return true;
  const bool timeline =
      SharedForCall.has_value() ? SharedForCall->timelineActive : document::panesHooks().IsTimelineActive();
  if (!timeline) return true;
  if (image.audibility == kAudibilityUnjudged) {
    const bool percussion = (image.flags & kImagePercussion) != 0;
    const float peak = percussion ? PercussionPeakLevel : NotePeakLevel;
    double sum = 0.0;
    for (const float level : image.levels) sum += level;
    const double mean = sum / std::max(image.endFrame - image.firstFrame, 1);
    image.audibility = peak > 0.0f && mean < kQuietTimelineShare * peak ? kTooQuiet : kAudible;
  }
  return image.audibility != kTooQuiet;
}

// Draws the row's columns from first to end (view x) with the drawing's
// settings; false when the batch filled.
bool DrawColumnRange(int32_t& count, const NoteDrawing& d, int32_t first, int32_t end, std::span<float> levelSums)
{
  int32_t scan = std::min(OverlapScanStart, *d.frameCount);
  ColumnEdges previous;
  for (int32_t x = first; x < end; ++x) {
    if (!HasRoomFor(count, kColumnVertices)) return false;
    ColumnState column;
    bool past = false;
    if (!LocateColumn(d, x, column, &past)) {
      if (past) break;
      continue;
    }
    SetColumnState(d, column);
    if (!ColumnIsShown(d, column)) continue;
    if (d.options->harmonicRows) {
      DrawHarmonicRows(count, d, scan, column);
    } else {
      DrawFundamentalColumn(count, d, scan, column, previous, levelSums);
    }
  }
  return HasRoomFor(count, kQuadVertices);
}

// --- Pictures ---------------------------------------------------------------------------

// The vertices the main view's pictures stand for in this call of the
// layers, for the overlap test.
int32_t PictureStrokesDrawn = 0;

bool WholeBackingScale(float scale) { return scale >= 1.0f && std::floor(scale) == scale; }

// Whether a row of the image may be drawn from a picture as far as the
// call's settings go, whatever the note's selection: no animation, no
// spotlight, transfer span or highlight of its instrument changes it, the
// backing scale is whole, and harmonic rows are percussion's.
bool RowMayBePictured(const NoteImage& image, bool harmonicRows, bool spotlight, bool transferSpan,
                      bool instrumentHighlighted)
{
  if (image.animationCount > 0 || spotlight || transferSpan || instrumentHighlighted) return false;
  if (harmonicRows && (image.flags & kImagePercussion) == 0) return false;
  return WholeBackingScale(BackingScaleX) && WholeBackingScale(BackingScaleY);
}

// Whether the row can be drawn from a picture: nothing on it changes from
// frame to frame but the glow of playback. A selected note's emphasised
// columns pulse, animations and the spotlight move, previews follow the
// pointer, a transfer span comes and goes.
bool CanBePictured(const NoteDrawing& d)
{
  const NotePassOptions& options = *d.options;
  if (!options.pictures || d.preview ||
      !RowMayBePictured(*d.image, options.harmonicRows, d.spotlight, d.transferSpan, d.noteInstrumentHighlighted)) {
    return false;
  }
  if (options.emphasisAllowed && !d.instrumentHighlight) {
    const TimeWindow& selection = d.selection;
    return !selection.whole && (selection.end < d.start - kRangeTolerance || selection.start > d.end + kRangeTolerance);
  }
  return true;
}

NotePictureLook LookOf(const NoteDrawing& d)
{
  const NotePassGeometry& g = *d.geometry;
  const NotePassOptions& options = *d.options;
  NotePictureLook look;
  look.pixelsPerSecond = g.pixelsPerSecond;
  look.pitchScale = g.pitchScale;
  look.pitchOrigin = g.pitchOrigin;
  look.areaBottom = g.noteArea.bottom;
  look.backingScaleX = BackingScaleX;
  look.backingScaleY = BackingScaleY;
  look.start = d.start;
  look.stretch = d.stretch;
  look.secondsPerFrame = d.secondsPerFrame;
  look.halfWidth = d.baseHalfWidth;
  look.opacityFloor = d.opacityFloor;
  if (d.percussion && options.groupHighlight) {
    look.selectionWhole = d.selection.whole;
    look.selectionStart = d.selection.start;
    look.selectionEnd = d.selection.end;
  }
  look.flat = options.flat;
  look.groupHighlight = options.groupHighlight;
  look.wholeTrack = d.wholeTrack;
  look.harmonicRows = options.harmonicRows;
  return look;
}

NotePictureOpacity OpacityOf(const NoteDrawing& d) { return {d.peak, d.alphaGain}; }

// Stroke vertices that pictures shown with an earlier opacity may be made
// of again in one call of the layers. The helpers of a split sweep read
// it while the main thread makes pictures: a note they find none left for
// would find none in the sweep's order either.
constexpr int32_t kOpacityRemakeVertices = 100000;
std::atomic<int32_t> OpacityRemakesLeft = 0;

// Where the note has moved since its picture was made, in view points.
int32_t PictureShift(const NoteDrawing& d, const NotePicture& picture) { return d.left - picture.noteLeft; }

bool PictureHolds(const NoteDrawing& d, const NotePicture& picture, const NotePictureLook& look, int32_t first,
                  int32_t last)
{
  if (!(picture.look == look)) return false;
  if (picture.strokes) return true;
  if (picture.slot.Placed() && !IsNotePictureSlotCurrent(picture.slot)) return false;
  const int32_t shift = PictureShift(d, picture);
  return first >= last || (first - shift >= picture.firstX && last - shift <= picture.endX);
}

// The columns a picture of the note's columns from left to right is made
// of: the whole note when it fits a page, else what fits around the columns
// in view, first to last. False when even those do not.
bool PictureColumns(int32_t left, int32_t right, int32_t first, int32_t last, int32_t* from, int32_t* to)
{
  const auto most = static_cast<int32_t>(static_cast<float>(kNotePicturePageSize) / BackingScaleX) - 2;
  *from = left;
  *to = right;
  if (*to - *from <= most) return true;
  if (last - first > most) return false;
  *from = std::max(left, first - (most - (last - first)) / 2);
  *to = std::min(right, *from + most);
  *from = std::max(left, *to - most);
  return *from <= first && *to >= last;
}

// Reads a picture's strokes back: its bounds in backing pixels, whether two
// strokes of one column cover one another (a picture keeps one colour per
// texel), and, for a fundamental picture, each column's band.
bool ReadPictureStrokes(const BatchVertex* strokes, int32_t first, int32_t end, bool fundamental, NotePicture& picture,
                        float bounds[4])
{
  bounds[0] = bounds[1] = std::numeric_limits<float>::max();
  bounds[2] = bounds[3] = std::numeric_limits<float>::lowest();
  // Its memory serves picture after picture (pictures are made on the main
  // thread alone).
  static std::vector<std::pair<float, float>> spans;
  spans.clear();
  float columnX = std::numeric_limits<float>::quiet_NaN();
  bool overlapping = false;
  const auto closeColumn = [&overlapping] {
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i) overlapping = overlapping || spans[i].first < spans[i - 1].second;
    spans.clear();
  };
  for (int32_t i = first; i + kQuadVertices <= end; i += kQuadVertices) {
    const BatchVertex* quad = strokes + i;
    if (quad[0].x != columnX) {
      closeColumn();
      columnX = quad[0].x;
    }
    spans.emplace_back(std::min(quad[0].y, quad[2].y), std::max(quad[0].y, quad[2].y));
    for (int32_t k = 0; k < kQuadVertices; ++k) {
      bounds[0] = std::min(bounds[0], quad[k].x);
      bounds[1] = std::min(bounds[1], quad[k].y);
      bounds[2] = std::max(bounds[2], quad[k].x);
      bounds[3] = std::max(bounds[3], quad[k].y);
    }
  }
  closeColumn();
  if (fundamental) {
    picture.columns.reserve(static_cast<size_t>(std::max(end - first, 0) / kColumnVertices));
    for (int32_t i = first; i + kColumnVertices <= end; i += kColumnVertices) {
      const BatchVertex* column = strokes + i;
      picture.columns.push_back({column[0].x, column[0].y, column[kColumnVertices - 1].y});
    }
    if (!picture.columns.empty()) {
      picture.columnsLeft = picture.columns.front().x;
      picture.columnsRight = picture.columns.back().x;
    }
  }
  return !overlapping;
}

// How far inside a stroke's edges a pixel centre lies for the GL to draw
// it whatever its snapping of the corners.
constexpr float kCoverMargin = 1.0f / 32.0f;

// The first pixel whose centre lies after the edge by the margin, and the
// end of those before it by as much (a negative margin reaches out).
int32_t FirstCentreFrom(float edge, float margin = kCoverMargin)
{
  return static_cast<int32_t>(std::ceil(edge + margin - 0.5f));
}
int32_t EndOfCentresBefore(float edge, float margin = kCoverMargin)
{
  return static_cast<int32_t>(std::floor(edge - margin - 0.5f)) + 1;
}

// A stroke whose edges run along the axes, its left and right one on
// whole texels.
bool IsUprightStroke(const BatchVertex* q)
{
  return q[0].x == q[3].x && q[1].x == q[2].x && q[0].y == q[1].y && q[2].y == q[3].y && std::floor(q[0].x) == q[0].x &&
         std::floor(q[1].x) == q[1].x;
}

// Reads each texel column's rows and their least opacity from a
// fundamental picture's strokes, drawn at backing (left, top) on the
// screen: two strokes a column, the lower from the band's low edge to the
// pan line, the upper from there to the high edge, each shaded from its
// start to its end (a texel between lies between their opacities). None
// when the strokes are not all so.
void ReadPictureCores(const BatchVertex* strokes, int32_t first, int32_t end, int32_t left, int32_t top,
                      NotePicture& picture)
{
  picture.cores.assign(static_cast<size_t>(picture.slot.width), {});
  if ((end - first) % kColumnVertices != 0) {
    picture.cores.clear();
    return;
  }
  for (int32_t i = first; i < end; i += kColumnVertices) {
    const BatchVertex* low = strokes + i;
    const BatchVertex* high = low + kQuadVertices;
    if (!IsUprightStroke(low) || !IsUprightStroke(high) || low[0].x != high[0].x || low[1].x != high[1].x ||
        low[2].y != high[0].y) {
      picture.cores.clear();
      return;
    }
    const int32_t c0 = std::max(static_cast<int32_t>(std::min(low[0].x, low[1].x)) - left, 0);
    const int32_t c1 = std::min(static_cast<int32_t>(std::max(low[0].x, low[1].x)) - left, picture.slot.width);
    const float lowTop = std::min(low[0].y, low[2].y);
    const float lowBottom = std::max(low[0].y, low[2].y);
    const float bandTop = std::min({lowTop, high[0].y, high[2].y});
    const float bandBottom = std::max({lowBottom, high[0].y, high[2].y});
    NotePictureCore core;
    core.lowTop = static_cast<int16_t>(FirstCentreFrom(lowTop) - top);
    core.lowBottom = static_cast<int16_t>(EndOfCentresBefore(lowBottom) - top);
    core.lowAlpha = std::min(low[0].alpha, low[2].alpha);
    core.bandTop = static_cast<int16_t>(FirstCentreFrom(bandTop) - top);
    core.bandBottom = static_cast<int16_t>(EndOfCentresBefore(bandBottom) - top);
    core.bandAlpha = std::min({core.lowAlpha, high[0].alpha, high[2].alpha});
    core.drawnTop = static_cast<int16_t>(FirstCentreFrom(bandTop, -kCoverMargin) - top);
    core.drawnBottom = static_cast<int16_t>(EndOfCentresBefore(bandBottom, -kCoverMargin) - top);
    for (int32_t c = c0; c < c1; ++c) {
      NotePictureCore& column = picture.cores[static_cast<size_t>(c)];
      if (column.drawnBottom > column.drawnTop) {  // a column drawn twice: not as read here
        picture.cores.clear();
        return;
      }
      column = core;
    }
  }
}

// The texel columns taken together.
NotePictureCoreSpan SpanOfCores(std::span<const NotePictureCore> cores)
{
  NotePictureCoreSpan span;
  for (const NotePictureCore& core : cores) {
    if (core.drawnBottom > core.drawnTop) {
      span.drawnTop = std::min<int32_t>(span.drawnTop, core.drawnTop);
      span.drawnBottom = std::max<int32_t>(span.drawnBottom, core.drawnBottom);
    }
    span.bandTop = std::max<int32_t>(span.bandTop, core.bandTop);
    span.bandBottom = std::min<int32_t>(span.bandBottom, core.bandBottom);
    span.lowTop = std::max<int32_t>(span.lowTop, core.lowTop);
    span.lowBottom = std::min<int32_t>(span.lowBottom, core.lowBottom);
    span.bandAlpha = std::min(span.bandAlpha, core.bandAlpha);
    span.lowAlpha = std::min(span.lowAlpha, core.lowAlpha);
  }
  return span;
}

// Makes the row's picture: its strokes drawn, as they would be without the
// glow, into the picture buffer, and a slot for them. False when it cannot
// be made now (too wide, no room): the row is drawn as strokes.
bool MakePicture(const NoteDrawing& d, const NotePictureLook& look, int32_t first, int32_t last,
                 std::unique_ptr<NotePicture>& picture)
{
  int32_t from = 0;
  int32_t to = 0;
  if (!PictureColumns(d.left, d.right, first, last, &from, &to)) return false;
  auto made = std::make_unique<NotePicture>();
  made->look = look;
  made->opacity = OpacityOf(d);
  made->noteLeft = d.left;
  made->firstX = from;
  made->endX = to;
  const bool fundamental = !d.options->harmonicRows;
  if (fundamental) made->levels.assign(static_cast<size_t>(std::max(to - from, 0)), 0.0f);

  const PictureRecording recording{made.get(), kNotePictureStrokesStart};
  NoteDrawing building = d;
  building.withGlow = false;
  building.recording = &recording;
  BatchVertex* const frameBatch = QuadBatch;
  QuadBatch = NotePictureStrokes();
  int32_t end = kNotePictureStrokesStart;
  const bool room = DrawColumnRange(end, building, from, to, {});
  QuadBatch = frameBatch;
  if (!room) return false;

  made->strokeVertices = end - kNotePictureStrokesStart;
  float bounds[4];
  if (!ReadPictureStrokes(NotePictureStrokes(), kNotePictureStrokesStart, end, fundamental, *made, bounds)) {
    made->strokes = true;
  } else if (end > kNotePictureStrokesStart) {
    const auto left = static_cast<int32_t>(std::floor(bounds[0]));
    const auto top = static_cast<int32_t>(std::floor(bounds[1]));
    const auto right = static_cast<int32_t>(std::ceil(bounds[2]));
    const auto bottom = static_cast<int32_t>(std::ceil(bounds[3]));
    if (!PlaceNotePicture(right - left, bottom - top, made->slot)) return false;
    made->left = left;
    made->top = top;
    DrawNotePictureStrokes(made->slot, left, top, end);
    if (fundamental) {
      ReadPictureCores(NotePictureStrokes(), kNotePictureStrokesStart, end, left, top, *made);
      made->wholeCores = SpanOfCores(made->cores);
    }
  }
  CountNotePictureMade();
  picture = std::move(made);
  return true;
}

// The time at view x, as the glow reads it.
double TimeAtColumn(const NoteDrawing& d, int32_t x)
{
  const NotePassGeometry& g = *d.geometry;
  return (x - g.timeOriginX) / g.pixelsPerSecond;
}

// The glow of playback at view x, as the strokes would have it; none
// outside what plays.
GlowShade GlowAt(const NoteDrawing& d, int32_t x, float level)
{
  const double t = TimeAtColumn(d, x);
  const NotePassOptions& options = *d.options;
  const bool played = options.played && (!options.selectionOnly || d.playedWindow.Contains(t));
  return played ? PlaybackGlow(d, t, level) : GlowShade{};
}

// Whether two columns' glows look alike enough to share a quad.
bool GlowsAlike(const GlowShade& a, const GlowShade& b)
{
  return a.on == b.on && std::abs(a.factor - b.factor) <= 0.02f * a.factor && std::abs(a.white - b.white) <= 0.01f &&
         std::abs(a.halfWidth - b.halfWidth) <= 0.05f * a.halfWidth;
}

// The level at view x of a picture moved by shift view points since it was
// made, for the clip strip and the glow's width.
float PictureLevelAt(const NotePicture& picture, int32_t shift, int32_t x)
{
  const int32_t at = x - shift - picture.firstX;
  return at >= 0 && at < static_cast<int32_t>(picture.levels.size()) ? picture.levels[static_cast<size_t>(at)] : 0.0f;
}

// The band the picture's columns from x0 to x1 (backing, where made) hold:
// their mean middle and half height.
bool PictureBand(const NotePicture& picture, float x0, float x1, float* middle, float* half)
{
  const auto begin = std::lower_bound(picture.columns.begin(), picture.columns.end(), x0,
                                      [](const NotePictureColumn& c, float x) { return c.x < x; });
  float middles = 0.0f;
  float halves = 0.0f;
  int32_t n = 0;
  for (auto column = begin; column != picture.columns.end() && column->x < x1; ++column, ++n) {
    middles += (column->low + column->high) / 2.0f;
    halves += (column->low - column->high) / 2.0f;
  }
  if (n == 0) return false;
  *middle = middles / static_cast<float>(n);
  *half = halves / static_cast<float>(n);
  return true;
}

// Whether a texel of this opacity is drawn opaque with the quad's factor:
// the GL multiplies in floating point and clamps at 1, so short of a full
// texel a margin keeps rounding out of it.
bool DrawnOpaque(uint8_t alpha, float factor)
{
  return alpha == 255 ? factor >= 1.0f : static_cast<float>(alpha) * factor >= 255.0f * 1.001f;
}

// How far inside a run of opaque texel rows a pixel's sample lies for
// rounding in the GL's interpolation to leave it there.
constexpr float kSampleMargin = 1.0f / 64.0f;

// The screen rows over which the quad, showing the picture's texel
// columns u0 to u1 and its rows from s0 at its top edge to s1 at its
// bottom (from the slot's top), draws opaque texels only, and those over
// which it draws anything. Its columns fall on whole pixels one to one,
// so a pixel samples its own column; a stretched quad samples between the
// two rows nearest its centre.
void SetPictureRows(const NotePicture& picture, float u0, float u1, float s0, float s1, NotePictureQuad& quad)
{
  const auto c0 = static_cast<int32_t>(std::floor(u0));
  const auto c1 = static_cast<int32_t>(std::ceil(u1));
  if (c0 < 0 || c1 > static_cast<int32_t>(picture.cores.size()) || c0 >= c1 || !(s1 > s0) ||
      !(quad.bottom > quad.top)) {
    return;
  }
  const bool whole = c0 == 0 && c1 == static_cast<int32_t>(picture.cores.size());
  const NotePictureCoreSpan span =
      whole ? picture.wholeCores
            : SpanOfCores(std::span(picture.cores).subspan(static_cast<size_t>(c0), static_cast<size_t>(c1 - c0)));
  // Opaque at every column exactly when at the least opaque: the product
  // with the factor never falls as the opacity rises.
  const bool bandOpaque = DrawnOpaque(span.bandAlpha, quad.factor);
  const bool lowOpaque = DrawnOpaque(span.lowAlpha, quad.factor);
  const int32_t band[2] = {span.bandTop, span.bandBottom};
  const int32_t low[2] = {span.lowTop, span.lowBottom};
  const int32_t drawn[2] = {span.drawnTop, span.drawnBottom};
  const float reach = (quad.stretched ? 0.5f : 0.0f) + kSampleMargin;
  const float perRow = (quad.bottom - quad.top) / (s1 - s0);
  const auto screenRow = [&](int32_t row, float by) { return quad.top + (static_cast<float>(row) + by - s0) * perRow; };
  if (drawn[1] > drawn[0]) {
    quad.rows.drawnTop = screenRow(drawn[0], -reach);
    quad.rows.drawnBottom = screenRow(drawn[1], reach);
  } else {
    quad.rows.drawnTop = quad.rows.drawnBottom = quad.top;  // transparent throughout
  }
  const int32_t* rows = bandOpaque && band[1] > band[0] ? band : (lowOpaque && low[1] > low[0] ? low : nullptr);
  if (rows == nullptr) return;
  quad.rows.opaqueTop = std::max(screenRow(rows[0], reach), quad.top + kCoverMargin);
  quad.rows.opaqueBottom = std::min(screenRow(rows[1], -reach), quad.bottom - kCoverMargin);
}

// The part of the picture from view x0 to x1 with the glow over it: the
// pull toward white, warm as the strokes have it, and the opacity factor;
// a fundamental widened as its band would be, around its middle.
void AddGlowingPart(int32_t count, const NoteDrawing& d, const NotePicture& picture, int32_t x0, int32_t x1,
                    const GlowShade& glow)
{
  const float sx = BackingScaleX;
  const float left = static_cast<float>(picture.left) + static_cast<float>(PictureShift(d, picture)) * sx;
  const auto top = static_cast<float>(picture.top);
  const float u0 = static_cast<float>(x0) * sx - left;
  const float u1 = static_cast<float>(x1) * sx - left;
  NotePictureQuad quad = NotePictureQuadOf(picture.slot, u0, 0.0f, u1, static_cast<float>(picture.slot.height), left, top);
  const float stretch = glow.on ? glow.halfWidth / d.baseHalfWidth : 1.0f;
  float middle = 0.0f;
  float half = 0.0f;
  float s0 = 0.0f;  // the slot's rows the quad shows from its top edge to its bottom
  auto s1 = static_cast<float>(picture.slot.height);
  if (!d.options->harmonicRows && stretch > 1.02f &&
      PictureBand(picture, static_cast<float>(picture.left) + u0, static_cast<float>(picture.left) + u1, &middle, &half)) {
    s0 = middle - half - 0.5f - top;
    s1 = middle + half + 0.5f - top;
    // Texel rows count down from the slot's top edge, where v0 is now.
    quad.v1 = quad.v0 - s1;
    quad.v0 -= s0;
    quad.top = middle - (half + 0.5f) * stretch;
    quad.bottom = middle + (half + 0.5f) * stretch;
    quad.stretched = true;
  }
  if (glow.on) {
    quad.pull[0] = glow.white;
    quad.pull[1] = kWarmGreen * glow.white;
    quad.pull[2] = kWarmBlue * glow.white;
    quad.factor = glow.factor;
  }
  SetPictureRows(picture, u0, u1, s0, s1, quad);
  if (Log != nullptr) {
    Log->quads.Add(quad);
  } else {
    AddNotePictureQuad(count, quad);
  }
}

// Whether no column from first to last (excluded) glows: all before the
// playback's start, or all at or past the play position and beyond the
// glow ahead of it (time grows with x, so the ends decide).
bool NoGlowOver(const NoteDrawing& d, int32_t first, int32_t last)
{
  const double t0 = TimeAtColumn(d, first);
  const double t1 = TimeAtColumn(d, last - 1);
  const double p = d.playPosition;
  return t1 < d.playStart || (t0 >= p && t0 >= std::min(p + kGlowAhead, d.playEnd));
}

// A picture drawn where its note is now, over the columns in view: as it
// is, or, where playback glows over it, in parts that share a glow.
void AddPictureQuads(int32_t count, const NoteDrawing& d, const NotePicture& picture, int32_t first, int32_t last)
{
  const bool glows = d.options->playing && d.options->played && !NoGlowOver(d, first, last);
  if (!glows) {
    AddGlowingPart(count, d, picture, first, last, {});
    return;
  }
  const int32_t shift = PictureShift(d, picture);
  GlowShade glow = GlowAt(d, first, PictureLevelAt(picture, shift, first));
  int32_t x = first;
  while (x < last) {
    int32_t end = x + 1;
    GlowShade next;  // the glow of the column that ends the part
    while (end < last && GlowsAlike(glow, next = GlowAt(d, end, PictureLevelAt(picture, shift, end)))) ++end;
    AddGlowingPart(count, d, picture, x, end, glow);
    glow = next;
    x = end;
  }
}

// The sparks a sparkling instrument throws where the note sounds at the play
// position: the columns just behind it worked through as strokes would be,
// without drawing them.
void ThrowPictureSparks(const NoteDrawing& d, int32_t first, int32_t last)
{
  if (d.options->harmonicRows || !d.options->playing || (d.options->effectFlags & kParticleEffectFlag) == 0 ||
      d.glow == 0.0f) {
    return;
  }
  const NotePassGeometry& g = *d.geometry;
  const double from = d.playPosition - d.ripSecondsPerFrame - kSparkWindow;
  const int32_t x0 = std::max(first, static_cast<int32_t>(std::floor(g.timeOriginX + from * g.pixelsPerSecond)));
  const int32_t x1 = std::min(last, static_cast<int32_t>(std::ceil(g.timeOriginX + d.playPosition * g.pixelsPerSecond)) + 1);
  if (x0 >= x1) return;
  NoteDrawing sparks = d;
  sparks.emit = false;
  int32_t none = 0;
  DrawColumnRange(none, sparks, x0, x1, {});
}

// What a fundamental picture drawn adds to the frame besides its quads:
// its columns for the overlap test, its strokes' count, and its levels in
// view (from first to last) to the clip strip's sums.
// A thread of a split sweep logs them, reading the picture in its stead.
void CountFundamentalPicture(const NotePicture& picture, int32_t shift, float levelGain, int32_t first, int32_t last,
                             std::span<float> levelSums)
{
  const PictureColumnsEntry columns =
      PictureColumnLog::EntryOf(picture, static_cast<float>(shift) * BackingScaleX);
  const int32_t from = std::max(first, 0);
  const int32_t end = levelGain != 0.0f ? std::min(last, static_cast<int32_t>(levelSums.size())) : from;
  if (Log != nullptr) {
    LoggedNote& note = Log->note;
    note.picture = true;
    note.columns = columns;
    note.strokeVertices = picture.strokeVertices;
    note.levelsFrom = from;
    for (int32_t x = from; x < end; ++x) Log->levels.push_back(PictureLevelAt(picture, shift, x) * levelGain);
    note.levels = static_cast<uint32_t>(std::max(end - from, 0));
    return;
  }
  DrawnPictureColumns.Add(columns);
  PictureStrokesDrawn += picture.strokeVertices;
  for (int32_t x = from; x < end; ++x) levelSums[static_cast<size_t>(x)] += PictureLevelAt(picture, shift, x) * levelGain;
}

// Draws the row from its picture, made first when it has none that shows
// what the row shows now. False when the row is to be drawn as strokes.
bool DrawAsPicture(int32_t count, const NoteDrawing& d, std::span<float> levelSums)
{
  const NotePassGeometry& g = *d.geometry;
  const int32_t first = std::max(d.left, g.noteArea.left);
  const int32_t last = std::min(d.right, g.noteArea.right);
  const NotePictureLook look = LookOf(d);
  std::unique_ptr<NotePicture>& picture = d.image->pictures[d.options->harmonicRows ? 0 : 1];
  const bool holds = picture != nullptr && PictureHolds(d, *picture, look, first, last);
  const bool remake = holds && !(picture->opacity == OpacityOf(d)) && !picture->strokes &&
                      OpacityRemakesLeft.load(std::memory_order_relaxed) > 0;
  if ((!holds || remake) && Log != nullptr) {
    LeaveToMainThread(LoggedNote::Kind::kMainThread);
    return true;
  }
  if (!holds) {
    if (!MakePicture(d, look, first, last, picture)) return false;
  } else if (remake) {
    // Remade when the budget allows, else shown with its old opacity.
    std::unique_ptr<NotePicture> remade;
    if (MakePicture(d, look, first, last, remade)) {
      OpacityRemakesLeft.fetch_sub(remade->strokeVertices, std::memory_order_relaxed);
      picture = std::move(remade);
    }
  }
  if (picture->strokes) return false;
  if (!d.options->harmonicRows) {
    CountFundamentalPicture(*picture, PictureShift(d, *picture), d.levelGain, first, last, levelSums);
  }
  if (picture->slot.Placed() && first < last) AddPictureQuads(count, d, *picture, first, last);
  ThrowPictureSparks(d, first, last);
  return true;
}

}  // namespace

std::span<float> NoteLevelSums() { return levelSums(); }

void ApplySpotlight(float t, float centre, float width, bool source, SpotlightColumn& column)
{
  const float half = width / 2.0f;
  if (!(centre - half <= t && t < centre + half)) return;
  const float fade = t > centre ? ViewSpotlight.fadeOut : ViewSpotlight.fadeIn;
  float e = std::min(t - (centre - half), (centre + half) - t) / std::max(fade, 0.001f);
  e = std::min(e, 1.0f) * ViewSpotlight.strength;
  const auto brighten = [e](float value) { return std::min(std::floor(value * (1.0f + e) + 0.5f), 255.0f); };
  const auto whiten = [e](float channel) {
    return std::min(std::floor(channel * (1.0f - e) + 255.0f * e + 0.5f), 255.0f);
  };
  column.alpha = brighten(column.alpha);
  column.alpha2 = brighten(column.alpha2);
  column.red = whiten(column.red);
  column.green = whiten(column.green);
  column.blue = whiten(column.blue);
  column.divisor = 1.0f;
  column.halfWidth = source ? std::max(column.halfWidth * std::min(1.0f - e, 1.0f), 2.0f)
                            : column.halfWidth * std::min(1.0f + e + 0.2f, 1.5f);
}

bool DrawNotePass(int32_t& count, const NoteRecord& note, int32_t row, HarmonicRecord* substitute,
                  int32_t passNumber, const NotePassOptions& options, const NotePassGeometry& geometry,
                  const NoteList* playedList, std::span<float> levelSums)
{
  if (!HasRoomFor(count, kQuadVertices)) return false;
  HarmonicRecord* drawn = substitute != nullptr ? substitute : (row == 0 ? note.analysis.get() : nullptr);
  if (drawn == nullptr) return false;
  const RowImage obtained = ObtainImage(note, drawn, substitute != nullptr, passNumber, options);
  if (obtained.image == nullptr) return false;
  NoteImage& image = *obtained.image;
  MarkNoteImageUsed(image);
  if (options.prepareOnly) return true;
  if (!IsAudibleNow(image, options) || !(geometry.pixelsPerSecond > 0.0f)) return true;

  NoteDrawing d = PrepareNoteDrawing(note, image, substitute != nullptr, options, geometry, playedList);
  if (Log != nullptr && Log->note.kind != LoggedNote::Kind::kLogged) return true;
  // The main thread moves QuadBatch while it makes a picture; the helpers
  // draw no strokes.
  d.frameBatch = Log == nullptr ? QuadBatch : nullptr;
  d.frameCount = &count;
  // Only strokes test for overlap; the main thread adds to it meanwhile.
  d.drawnBesides = options.pictures && Log == nullptr ? PictureStrokesDrawn : 0;
  // An image made for this call alone goes with its pictures when the row
  // is drawn, while the frame still draws from their slots and reads their
  // columns: such a row is drawn as strokes.
  const bool pictured = obtained.own == nullptr && CanBePictured(d) && DrawAsPicture(count, d, levelSums);
  if (Log != nullptr) {
    // Strokes go into the frame's batch: the main thread draws them (and
    // ends the image's animations that have run out).
    if (!pictured) {
      Log->note.kind = image.animationCount == 0 ? LoggedNote::Kind::kMainThread : LoggedNote::Kind::kAfterHelpers;
    }
    return true;
  }
  if (!pictured) {
    const int32_t first = std::max(d.left, geometry.noteArea.left);
    const int32_t last = std::min(d.right, geometry.noteArea.right);
    if (!DrawColumnRange(count, d, first, last, levelSums)) return false;
  }
  if (obtained.index >= 0) ExpireNoteAnimations(obtained.index);
  return true;
}

// --- The layers ---------------------------------------------------------------------

namespace {

// What the order of the visible notes was worked out from.
struct VisibleNotesSource {
  const NoteRecord* notes = nullptr;
  int32_t noteCount = 0;
  const TrackInstrumentEntry* instruments = nullptr;
  int32_t instrumentCount = 0;
  float firstTime = 0.0f;
  float lastTime = 0.0f;
  bool reading = false;

  bool operator==(const VisibleNotesSource&) const = default;
};

// The index range of the notes that overlap the view, and the visible
// notes by instrument entry, each list in note order, and which of them are
// percussion, also by entry (the harmonic rows draw those alone).
struct VisibleNotes {
  VisibleNotesSource source;
  int32_t first = 0;
  int32_t end = 0;
  std::vector<std::vector<int32_t>> entryNotes;
  std::vector<std::vector<int32_t>> entryPercussion;
  // What the order was worked out from besides the source: each visible
  // note's OrderKeyOf (which tells percussion too) and entry (-1: none),
  // and the entries' instruments.
  std::vector<uint32_t> keys;
  std::vector<int32_t> entries;
  std::vector<uint16_t> entryInstruments;
  // The notes whose images a preparing call's sort found where they were
  // last and marked used (the walks pass them by), and whether that was all.
  std::vector<uint8_t> prepared;
  bool allPrepared = false;
};

// The order the preparing call found, handed to the drawing call that
// follows it in the frame: each call takes it, so that no other finds it.
std::optional<VisibleNotes> PreparedVisibleNotes;
// The order the last drawing call used, which the next frame keeps while
// nothing that decides it changed.
std::optional<VisibleNotes> LastVisibleNotes;

// What decides a note's place in the order: whether it has a record, the
// record's instrument and whether it is percussion.
constexpr uint32_t kOrderKeyRecord = 1u << 17;
constexpr uint32_t kOrderKeyPercussion = 1u << 16;

// What DrawNoteLayers works out once per call, and the walks' progress.
struct LayerWalk {
  int32_t& count;
  const NotePassGeometry& geometry;
  bool prepareOnly;
  bool pictures;
  PressedKeyTable& litKeys;
  bool playing;
  bool selectionOnly;
  const NoteList* playedList;
  bool option = false;
  int32_t hoverNote = -1;
  bool crossTrack = false;
  bool harmonicTransfer = false;
  bool percussionTransfer = false;
  bool previews = false;
  float transferStart = -1.0f;
  float transferEnd = -1.0f;
  bool reading = false;  // the Rip is still being read: its notes are not yet in time order
  bool rangeFound = false;
  VisibleNotes visible = {};
  std::optional<VisibleNotes> handedOver = {};

  bool WholeTrack() const { return playing && !selectionOnly; }
};

// The index range of the notes that overlap the view: from the first whose
// outer span does not end before the view to the first that starts after
// it (the end of the notes while they are still being read).
void FindVisibleRange(LayerWalk& walk, const NoteArray& notes)
{
  int32_t first = 0;
  while (first < notes.count && notes.notes[first].firstEnd < walk.geometry.firstTime) ++first;
  int32_t end = first;
  while (end < notes.count && (walk.reading || notes.notes[end].firstStart <= walk.geometry.lastTime)) ++end;
  walk.visible.first = first;
  walk.visible.end = end;
}

NotePassOptions BaseOptions(const LayerWalk& walk, bool harmonicRows)
{
  NotePassOptions options;
  options.prepareOnly = walk.prepareOnly;
  options.pictures = walk.pictures;
  options.harmonicRows = harmonicRows;
  options.playing = walk.playing;
  options.selectionOnly = walk.selectionOnly;
  options.transferStart = walk.transferStart;
  options.transferEnd = walk.transferEnd;
  return options;
}

// A muted instrument's note stays only while its image does, fading out.
bool KeepsFadingOut(const NoteRecord& note)
{
  NoteImage* image = FindNoteImage(note, 0);
  if (image == nullptr) return false;
  const bool fading = std::any_of(image->animations.begin(), image->animations.begin() + image->animationCount,
                                  [](const auto& item) { return item->kind == kAnimationFadeOut; });
  if (!fading) AddFadeOut(note, 0, 0, false);
  return true;
}

// The key of a pitched note sounding at the play position.
void LightKey(const LayerWalk& walk, const NoteRecord& note)
{
  const double position = PlaybackPosition.current / 100.0;
  if (!(note.start <= position && position < note.end) || IsPercussionNote(note)) return;
  const HarmonicRecord* record = note.analysis.get();
  if (record == nullptr) return;
  const float stretch = NoteStretchRatio(note, -1);
  const double offset = (position - note.start) / (stretch > 0.0f ? stretch : 1.0f);
  const int32_t frame = record->firstFrame + FrameOfSeconds(offset, RipSecondsPerFrame());
  const uint8_t key = NearestNoteNumber(NoteFrequencyAtFrame(record, frame), kReferencePitch);
  if (key >= 128) return;
  if (Log != nullptr) {
    Log->note.litKey = key;
  } else {
    walk.litKeys[key] = 1;
  }
}

bool IsHoverGroup(const LayerWalk& walk, uint32_t note)
{
  if (walk.hoverNote < 0) return false;
  const auto hover = static_cast<uint32_t>(walk.hoverNote);
  return note == hover || (!walk.option && NotesShareGroup(note, hover, -1));
}

struct EntryWalk {
  uint32_t selectionScan = 0;
  uint32_t playedScan = 0;
};

// A note of the entry's list as the walk meets it. The entry is the note's
// own (the first with its instrument), so its mute bits say whether the note
// sounds. A preparing call reads only what making the image needs.
void VisitRipNote(LayerWalk& walk, EntryWalk& scans, uint32_t index, NoteRecord& note,
                  const TrackInstrumentEntry& entry, bool percussion, bool harmonicRows)
{
  if (note.firstEnd < walk.geometry.firstTime) return;
  const bool enabled = (entry.state & kInstrumentMuteBits) == 0;
  if (!enabled && Log != nullptr) {
    Log->note.kind = LoggedNote::Kind::kAfterHelpers;  // its fade-out changes its image's animations
    return;
  }
  if (!enabled && !KeepsFadingOut(note)) return;
  const bool selected = (!walk.prepareOnly || (harmonicRows && !percussion)) &&
                        IsNoteRowSelected(static_cast<int32_t>(index), 0, &scans.selectionScan);
  if (harmonicRows && !percussion && !(selected && walk.percussionTransfer)) return;

  NotePassOptions options = BaseOptions(walk, harmonicRows);
  options.noteIndex = static_cast<int32_t>(index);
  if (!walk.prepareOnly) {
    options.emphasisAllowed = selected && !walk.crossTrack;
    options.groupHighlight = IsHoverGroup(walk, index);
    options.flat = !walk.WholeTrack() && (entry.state & kInstrumentFlaggedBits) != 0;
    options.played = walk.playing && (walk.playedList == nullptr ||
                                      NoteListContains(*walk.playedList, index, kCurrentTrackList, &scans.playedScan));
    options.noteSize = entry.size;
    options.effectFlags = entry.flags;
    if (!harmonicRows && enabled && (walk.WholeTrack() || options.played)) LightKey(walk, note);
  }
  // A logged note adds no vertex to the batch, whose room the main thread
  // checks as it adds the note.
  int32_t logged = 0;
  DrawNotePass(Log != nullptr ? logged : walk.count, note, 0, nullptr, 0, options, walk.geometry, walk.playedList,
               harmonicRows ? std::span<float>{} : NoteLevelSums());
}

// How many notes ahead the sort by instrument entry asks for their records.
constexpr int32_t kRecordsFetchedAhead = 16;

// Does for the note what the preparing walks would, when all they would do
// is mark its image used where it was found last; false when they have
// more to do (find or make its image, fade out a muted instrument's note).
bool PrepareWithoutWalk(const LayerWalk& walk, const NoteRecord& note, const HarmonicRecord& record,
                        const TrackInstrumentEntry& entry, int32_t index)
{
  if (note.firstEnd < walk.geometry.firstTime) return true;  // the walks pass it by
  return (entry.state & kInstrumentMuteBits) == 0 && MarkImageFoundLast(record, index);
}

uint32_t OrderKeyOf(const HarmonicRecord* record)
{
  if (record == nullptr) return 0;
  return kOrderKeyRecord | (IsPercussionRecord(*record) ? kOrderKeyPercussion : 0) |
         InstrumentNumber(record->candidates[0].instrument);
}

uint16_t InstrumentOfKey(uint32_t key) { return static_cast<uint16_t>(key); }

// The track's entry of the instrument, -1 none. Neighbouring notes often
// share an instrument: the entry `tried` (-1 none) is tried first.
int32_t EntryOf(const TrackRecord& track, uint16_t instrument, int32_t tried)
{
  if (tried >= 0 && track.instruments[tried].instrument == instrument) return tried;
  for (int32_t e = 0; e < track.instrumentCount; ++e) {
    if (track.instruments[e].instrument == instrument) return e;
  }
  return -1;
}

// Each record and image lies on its own in memory: asks for those of the
// note a few notes ahead of `i` so that their waits overlap.
void FetchOrderAhead(const NoteArray& notes, int32_t i, int32_t end, bool marking)
{
  if (i + kRecordsFetchedAhead >= end) return;
  if (const HarmonicRecord* ahead = notes.notes[i + kRecordsFetchedAhead].analysis.get()) {
    __builtin_prefetch(&ahead->flags);
    __builtin_prefetch(&ahead->candidates[0]);
  }
  if (!marking) return;
  if (const NoteImage* image = FoundImageOf(static_cast<size_t>(i + kRecordsFetchedAhead))) {
    __builtin_prefetch(image);
    __builtin_prefetch(&image->serial);
  }
}

// Starts the marks of a preparing call, which marks used on the way the
// images that are where they were found last; true when it marks.
bool BeginMarking(LayerWalk& walk)
{
  VisibleNotes& visible = walk.visible;
  // A full batch stops the walks before they mark anything.
  const bool marking = walk.prepareOnly && HasRoomFor(walk.count, kQuadVertices);
  visible.prepared.assign(marking ? static_cast<size_t>(visible.end - visible.first) : 0, 0);
  visible.allPrepared = marking;
  return marking;
}

// Notes the sort as prepared when the walks would only mark its image
// used; whether it is.
bool MarkPrepared(LayerWalk& walk, const NoteRecord& note, const HarmonicRecord& record,
                  const TrackInstrumentEntry& entry, int32_t index)
{
  VisibleNotes& visible = walk.visible;
  const bool prepared = PrepareWithoutWalk(walk, note, record, entry, index);
  visible.prepared[static_cast<size_t>(index - visible.first)] = prepared ? 1 : 0;
  return prepared;
}

// Empties each of the lists, `count` of them, keeping their memory.
void ClearLists(std::vector<std::vector<int32_t>>& lists, int32_t count)
{
  lists.resize(static_cast<size_t>(count));
  for (std::vector<int32_t>& list : lists) list.clear();
}

constexpr unsigned kMostSweepThreads = 8;

size_t SweepThreads()
{
  return NoteSweepThreads > 0 ? static_cast<size_t>(NoteSweepThreads)
                              : std::min(std::thread::hardware_concurrency(), kMostSweepThreads);
}

// Threads that run a split sweep's work (or a preparing call's sort)
// alongside the main thread: made as a sweep first asks for them, waiting
// between sweeps.
class SweepHelperThreads {
 public:
  ~SweepHelperThreads()
  {
    {
      const std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  // Runs `helping` on the helpers (made up to `helpers` of them) and `own`
  // on this thread, and returns once every run has ended; a helper that
  // wakes later leaves it alone.
  void Run(size_t helpers, const std::function<void()>& helping, const std::function<void()>& own)
  {
    while (threads_.size() < helpers) {
      try {
        threads_.emplace_back([this] { Serve(); });
      } catch (const std::system_error&) {
        break;  // fewer helpers
      }
    }
    {
      const std::lock_guard lock(mutex_);
      work_ = &helping;
      ++generation_;
    }
    wake_.notify_all();
    own();
    std::unique_lock lock(mutex_);
    work_ = nullptr;
    ended_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  void Serve()
  {
    uint64_t served = 0;
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return quit_ || (work_ != nullptr && generation_ != served); });
      if (quit_) return;
      served = generation_;
      const std::function<void()>* work = work_;
      ++running_;
      lock.unlock();
      (*work)();
      lock.lock();
      if (--running_ == 0) ended_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  const std::function<void()>* work_ = nullptr;
  uint64_t generation_ = 0;
  size_t running_ = 0;
  bool quit_ = false;
  std::vector<std::thread> threads_;
};

SweepHelperThreads& SweepHelpers()
{
  static SweepHelperThreads helpers;
  return helpers;
}

// A share of the visible notes sorted by one thread: its notes by entry,
// each list in note order, and whether the sort marked them all prepared.
struct SortShare {
  std::vector<std::vector<int32_t>> entryNotes;
  std::vector<std::vector<int32_t>> entryPercussion;
  bool allPrepared = true;
};

// The visible notes from `from` to `to` by entry into the share, their
// keys and entries into walk.visible; a preparing call marks them on the
// way. Each note's marks touch its own image and place in FoundImages
// alone, and the notes read ahead are the share's: shares are sorted side
// by side.
void SortShareByEntry(LayerWalk& walk, const TrackRecord& track, int32_t from, int32_t to, bool marking,
                      SortShare& share)
{
  const NoteArray& notes = track.noteArrays[0];
  VisibleNotes& visible = walk.visible;
  ClearLists(share.entryNotes, track.instrumentCount);
  ClearLists(share.entryPercussion, track.instrumentCount);
  share.allPrepared = true;
  int32_t lastEntry = -1;
  for (int32_t i = from; i < to; ++i) {
    FetchOrderAhead(notes, i, to, marking);
    const HarmonicRecord* record = notes.notes[i].analysis.get();
    const auto at = static_cast<size_t>(i - visible.first);
    const uint32_t key = OrderKeyOf(record);
    visible.keys[at] = key;
    if (record == nullptr) continue;
    lastEntry = EntryOf(track, InstrumentOfKey(key), lastEntry);
    if (lastEntry < 0) continue;
    visible.entries[at] = lastEntry;
    share.entryNotes[static_cast<size_t>(lastEntry)].push_back(i);
    if ((key & kOrderKeyPercussion) != 0) share.entryPercussion[static_cast<size_t>(lastEntry)].push_back(i);
    if (marking) {
      const bool prepared = MarkPrepared(walk, notes.notes[i], *record, track.instruments[lastEntry], i);
      share.allPrepared = share.allPrepared && prepared;
    }
  }
}

// A scroll sorts the notes in view afresh every frame: this many notes or
// more make a share of their own, sorted on a thread of its own.
constexpr size_t kNotesASortShare = 128;

std::vector<SortShare>& SortShares()
{
  static std::vector<SortShare> shares;  // their memory serves frame after frame
  return shares;
}

// The Rip's notes in the visible range by instrument entry, last to first,
// the late instruments after all others. A preparing call marks used on the
// way the images that are where they were found last.
void SortVisibleNotesByEntry(LayerWalk& walk, const TrackRecord& track)
{
  VisibleNotes& visible = walk.visible;
  const auto inView = static_cast<size_t>(visible.end - visible.first);
  visible.keys.resize(inView);
  visible.entries.assign(inView, -1);
  visible.entryInstruments.resize(static_cast<size_t>(track.instrumentCount));
  for (int32_t e = 0; e < track.instrumentCount; ++e) {
    visible.entryInstruments[static_cast<size_t>(e)] = track.instruments[e].instrument;
  }
  const bool marking = BeginMarking(walk);
  std::vector<SortShare>& shares = SortShares();
  shares.resize(std::clamp<size_t>(inView / kNotesASortShare, 1, SweepThreads()));
  const auto sortShare = [&](size_t s) {
    const auto bound = [&](size_t share) { return visible.first + static_cast<int32_t>(inView * share / shares.size()); };
    SortShareByEntry(walk, track, bound(s), bound(s + 1), marking, shares[s]);
  };
  if (shares.size() == 1) {
    sortShare(0);
  } else {
    std::atomic<size_t> next = 0;
    const auto sortShares = [&] {
      for (size_t s = next++; s < shares.size(); s = next++) sortShare(s);
    };
    SweepHelpers().Run(shares.size() - 1, sortShares, sortShares);
  }
  ClearLists(visible.entryNotes, track.instrumentCount);
  ClearLists(visible.entryPercussion, track.instrumentCount);
  for (const SortShare& share : shares) {
    for (size_t e = 0; e < share.entryNotes.size(); ++e) {
      std::ranges::copy(share.entryNotes[e], std::back_inserter(visible.entryNotes[e]));
      std::ranges::copy(share.entryPercussion[e], std::back_inserter(visible.entryPercussion[e]));
    }
    visible.allPrepared = visible.allPrepared && share.allPrepared;
  }
}

// Keeps the order of the last drawing call, now in walk.visible over the
// same range of the same notes, when nothing else that decides it changed:
// the same entries, and every note in view with the same record instrument
// and kind (read again, since edits change them in place). A preparing call
// marks the images on the way, as the sort does. False when something
// changed.
bool KeepLastVisibleOrder(LayerWalk& walk, const TrackRecord& track)
{
  VisibleNotes& visible = walk.visible;
  const std::span<const TrackInstrumentEntry> entries(track.instruments.get(), static_cast<size_t>(track.instrumentCount));
  if (!std::ranges::equal(entries, visible.entryInstruments, {}, &TrackInstrumentEntry::instrument)) return false;
  const NoteArray& notes = track.noteArrays[0];
  const bool marking = BeginMarking(walk);
  for (int32_t i = visible.first; i < visible.end; ++i) {
    FetchOrderAhead(notes, i, visible.end, marking);
    const HarmonicRecord* record = notes.notes[i].analysis.get();
    const auto at = static_cast<size_t>(i - visible.first);
    if (OrderKeyOf(record) != visible.keys[at]) return false;
    if (marking && visible.entries[at] >= 0) {
      const bool prepared = MarkPrepared(walk, notes.notes[i], *record, track.instruments[visible.entries[at]], i);
      visible.allPrepared = visible.allPrepared && prepared;
    }
  }
  return true;
}

// The visible notes in order: those the preparing call found when they
// come from the same notes and view, else those of the last drawing call
// while nothing that decides the order changed, else sorted afresh (in the
// last call's memory).
void FindVisibleNotes(LayerWalk& walk, const TrackRecord& track)
{
  const NoteArray& notes = track.noteArrays[0];
  const VisibleNotesSource source{notes.notes.get(),     notes.count,
                                  track.instruments.get(), track.instrumentCount,
                                  walk.geometry.firstTime, walk.geometry.lastTime,
                                  walk.reading};
  walk.rangeFound = true;
  if (walk.handedOver && walk.handedOver->source == source) {
    walk.visible = std::move(*walk.handedOver);
    return;
  }
  std::optional<VisibleNotes> last = std::exchange(LastVisibleNotes, std::nullopt);
  const bool keepable = last && !walk.reading && last->source == source;
  if (last) walk.visible = std::move(*last);
  const int32_t lastFirst = walk.visible.first;
  const int32_t lastEnd = walk.visible.end;
  walk.visible.source = source;
  FindVisibleRange(walk, notes);
  const bool sameRange = walk.visible.first == lastFirst && walk.visible.end == lastEnd;
  if (keepable && sameRange && KeepLastVisibleOrder(walk, track)) return;
  SortVisibleNotesByEntry(walk, track);
}

// The walk's work for one note is long, so the memory it waits on (the
// record's tag, the image, the fundamental's picture and its levels) arrives
// one note after another. Asked for a group of notes at a time, in short
// loops, those waits overlap.
constexpr size_t kNotesFetchedTogether = 32;
constexpr size_t kCacheLineBytes = 64;
constexpr size_t kFloatsALine = kCacheLineBytes / sizeof(float);
constexpr size_t kMostLevelsFetched = 8 * kFloatsALine;

// Every cache line of the bytes from `at` on.
void FetchLines(const void* at, size_t bytes)
{
  const auto* first = static_cast<const char*>(at);
  for (size_t offset = 0; offset < bytes; offset += kCacheLineBytes) __builtin_prefetch(first + offset);
  __builtin_prefetch(first + bytes - 1);
}

// The note's fields from its first end to its record, which the next step
// reads.
void FetchNotes(const NoteArray& notes, std::span<const int32_t> group)
{
  for (const int32_t i : group) {
    const NoteRecord& note = notes.notes[i];
    __builtin_prefetch(&note.firstEnd);
    __builtin_prefetch(&note.analysis);
  }
}

// A preparing call reads only the note's first fields, the record's tag and
// the image's first fields (its serial may start a line of its own). A
// drawing call reads the pointers of the image's pixel columns, which span
// several lines, whenever frames share pixels (the whole Rip in view).
void FetchNoteHeads(const NoteArray& notes, std::span<const int32_t> group, bool prepareOnly)
{
  for (const int32_t i : group) {
    if (const HarmonicRecord* record = notes.notes[i].analysis.get()) {
      __builtin_prefetch(&record->analysisSetId);
      if (!prepareOnly) __builtin_prefetch(&record->firstFrame);
    }
    if (const NoteImage* image = FoundImageOf(static_cast<size_t>(i))) {
      __builtin_prefetch(image);
      __builtin_prefetch(&image->serial);
      if (prepareOnly) continue;
      FetchLines(&image->pixelColumns, sizeof(PixelColumns));
      __builtin_prefetch(&image->pictures);
    }
  }
}

void FetchPictures(std::span<const int32_t> group, bool harmonicRows)
{
  for (const int32_t i : group) {
    const NoteImage* image = FoundImageOf(static_cast<size_t>(i));
    const NotePicture* picture = image != nullptr ? image->pictures[harmonicRows ? 0 : 1].get() : nullptr;
    if (picture != nullptr) FetchLines(picture, sizeof(NotePicture));
  }
}

// The levels the clip strip adds, read column after column.
void FetchPictureLevels(std::span<const int32_t> group)
{
  for (const int32_t i : group) {
    const NoteImage* image = FoundImageOf(static_cast<size_t>(i));
    const NotePicture* picture = image != nullptr ? image->pictures[1].get() : nullptr;
    if (picture == nullptr) continue;
    const std::span<const float> levels(picture->levels);
    for (size_t at = 0; at < std::min(levels.size(), kMostLevelsFetched); at += kFloatsALine) {
      __builtin_prefetch(&levels[at]);
    }
  }
}

// Asks for the memory of the notes ahead of the group that starts at `at`
// in four steps, each reading what the step before asked for a group
// earlier: by then it has arrived, where reading it at once would wait.
// Harmonic rows add no levels to the clip strip.
void FetchNotesAhead(const NoteArray& notes, std::span<const int32_t> list, size_t at, bool prepareOnly,
                     bool harmonicRows)
{
  constexpr size_t kGroup = kNotesFetchedTogether;
  const auto group = [list](size_t from, size_t groups = 1) {
    return from < list.size() ? list.subspan(from, std::min(groups * kNotesFetchedTogether, list.size() - from))
                              : std::span<const int32_t>{};
  };
  if (at == 0) {
    FetchNotes(notes, group(0, 3));
    FetchNoteHeads(notes, group(0, 2), prepareOnly);
    if (!prepareOnly) FetchPictures(group(0), harmonicRows);
  }
  FetchNotes(notes, group(at + 3 * kGroup));
  FetchNoteHeads(notes, group(at + 2 * kGroup), prepareOnly);
  if (prepareOnly) return;
  FetchPictures(group(at + kGroup), harmonicRows);
  if (!harmonicRows) FetchPictureLevels(group(at));
}

// One instrument entry's visible notes, in the order the sweeps draw them.
struct SweepPart {
  const TrackInstrumentEntry* entry = nullptr;
  std::span<const int32_t> notes;
};

// The entries last to first, the late instruments after all others. The
// harmonic rows sweep only percussion, but in the percussion transfer,
// which draws the selected notes' rows too.
std::vector<SweepPart> SweepParts(const LayerWalk& walk, const TrackRecord& track, bool harmonicRows)
{
  const auto& lists = harmonicRows && !walk.percussionTransfer ? walk.visible.entryPercussion : walk.visible.entryNotes;
  std::vector<SweepPart> parts;
  for (const bool late : {false, true}) {
    for (int32_t e = track.instrumentCount - 1; e >= 0; --e) {
      const TrackInstrumentEntry& entry = track.instruments[e];
      if (IsLateInstrument(entry.instrument) != late) continue;
      parts.push_back({&entry, lists[static_cast<size_t>(e)]});
    }
  }
  return parts;
}

bool IsPercussionInView(const LayerWalk& walk, int32_t note)
{
  return (walk.visible.keys[static_cast<size_t>(note - walk.visible.first)] & kOrderKeyPercussion) != 0;
}

// Whether a preparing call's sort did for the note all its walks would.
bool IsPreparedInView(const LayerWalk& walk, int32_t note)
{
  const auto at = static_cast<size_t>(note - walk.visible.first);
  return at < walk.visible.prepared.size() && walk.visible.prepared[at] != 0;
}

// A split sweep's threads take its notes this many at a time, each into a
// log of its own, as long as any are left: a thread that the machine runs
// late takes fewer, and the main thread waits for none that has not begun.
// Up to a note that needs the helpers ended, the main thread adds the
// chunks in order as they are logged: each core that logs shortens its
// waits.
constexpr size_t kNotesAChunk = 128;

uint64_t SplitSweeps = 0;

// The main view's sweeps drawn from pictures, without previews,
// transfers or a script's spotlight (which reads the pointer through a
// hook).
bool MaySplitSweep(const LayerWalk& walk)
{
  const PassShared& shared = *SharedForCall;
  return !walk.prepareOnly && walk.pictures && !walk.previews && !walk.harmonicTransfer && !walk.percussionTransfer &&
         !(shared.viewControlled && ViewSpotlight.duration > 0.0f) && WholeBackingScale(BackingScaleX) &&
         WholeBackingScale(BackingScaleY);
}

// Calls visit(part, at, scans) for the sweep's notes from `begin` to `end`
// (counted through the parts) in order, `at` the note's place in its part,
// with scans of its own for each part; stops at visit's first false answer
// and answers false then.
template <typename Visit>
bool ForEachSweepNote(std::span<const SweepPart> parts, size_t begin, size_t end, const Visit& visit)
{
  size_t partStart = 0;
  for (const SweepPart& part : parts) {
    if (partStart >= end) break;
    const size_t partEnd = partStart + part.notes.size();
    const size_t from = std::clamp(begin, partStart, partEnd) - partStart;
    const size_t to = std::clamp(end, partStart, partEnd) - partStart;
    partStart = partEnd;
    EntryWalk scans;
    for (size_t at = from; at < to; ++at) {
      if (!visit(part, at, scans)) return false;
    }
  }
  return true;
}

// Draws the sweep's notes from `from` on (counted through the parts) on
// this thread, as the unsplit sweep does.
void DrawSweep(LayerWalk& walk, NoteArray& notes, std::span<const SweepPart> parts, bool harmonicRows, size_t from)
{
  ForEachSweepNote(parts, from, SIZE_MAX, [&](const SweepPart& part, size_t at, EntryWalk& scans) {
    const int32_t i = part.notes[at];
    if (!HasRoomFor(walk.count, kQuadVertices)) return false;
    if (walk.prepareOnly && IsPreparedInView(walk, i)) return true;
    if (at % kNotesFetchedTogether == 0) FetchNotesAhead(notes, part.notes, at, walk.prepareOnly, harmonicRows);
    VisitRipNote(walk, scans, static_cast<uint32_t>(i), notes.notes[i], *part.entry, IsPercussionInView(walk, i),
                 harmonicRows);
    return true;
  });
}

// Logs the sweep's notes from `begin` to `end` on this thread; stops early
// once any thread's log is unsafe. Whether the log holds them all.
bool LogSweepNotes(LayerWalk& walk, const NoteArray& notes, std::span<const SweepPart> parts, bool harmonicRows,
                   size_t begin, size_t end, NoteLog& log, std::atomic<bool>& stop)
{
  Log = &log;
  const SweepPart* stretch = nullptr;  // the part of the notes logged, from its note `first` on
  size_t first = 0;
  const bool whole = ForEachSweepNote(parts, begin, end, [&](const SweepPart& part, size_t at, EntryWalk& scans) {
    if (&part != stretch) {
      stretch = &part;
      first = at;
    }
    if ((at - first) % kNotesFetchedTogether == 0) {
      if (stop.load(std::memory_order_relaxed)) return false;
      FetchNotesAhead(notes, part.notes.subspan(first), at - first, false, harmonicRows);
    }
    const int32_t i = part.notes[at];
    const size_t quads = log.quads.Size();
    const size_t sparks = log.sparks.size();
    log.note = {};
    VisitRipNote(walk, scans, static_cast<uint32_t>(i), notes.notes[i], *part.entry, IsPercussionInView(walk, i),
                 harmonicRows);
    if (log.unsafe) {
      stop = true;
      return false;
    }
    log.waitsForHelpers = log.waitsForHelpers || log.note.kind == LoggedNote::Kind::kAfterHelpers;
    log.note.quads = static_cast<uint32_t>(log.quads.Size() - quads);
    log.note.sparks = static_cast<uint32_t>(log.sparks.size() - sparks);
    log.notes.push_back(log.note);
    return true;
  });
  Log = nullptr;
  return whole;
}

// Adds what a logged note adds to the frame but its picture quads, which
// the replay adds a stretch of notes at a time.
void AddLoggedNote(LayerWalk& walk, const LoggedNote& note, std::span<const float> levels,
                   std::span<const LoggedSpark> sparks)
{
  if (note.litKey >= 0) walk.litKeys[static_cast<size_t>(note.litKey)] = 1;
  if (note.picture) {
    DrawnPictureColumns.Add(note.columns);
    PictureStrokesDrawn += note.strokeVertices;
    const std::span<float> sums = NoteLevelSums();
    for (size_t k = 0; k < levels.size(); ++k) sums[static_cast<size_t>(note.levelsFrom) + k] += levels[k];
  }
  for (const LoggedSpark& spark : sparks) Spawn(spark);
}

// Adds the notes of a log of the sweep's notes from `begin` to `end` to the
// frame in order, and draws those left to the main thread where they come.
// False once the batch is full: the sweep ends there.
bool ReplayLog(LayerWalk& walk, NoteArray& notes, std::span<const SweepPart> parts, bool harmonicRows,
               const NoteLog& log, size_t begin, size_t end)
{
  size_t at = 0;
  size_t level = 0;
  size_t quad = 0;
  size_t spark = 0;
  // Logged notes add nothing to the batch: the quads of a stretch of them
  // go in together, before a note drawn here.
  size_t quadsFrom = 0;
  const auto addQuads = [&] { AddNotePictureQuads(walk.count, log.quads, quadsFrom, quad); };
  const bool whole = ForEachSweepNote(parts, begin, end, [&](const SweepPart& part, size_t place, EntryWalk& scans) {
    if (!HasRoomFor(walk.count, kQuadVertices)) return false;
    const int32_t i = part.notes[place];
    const LoggedNote& note = log.notes[at++];
    if (note.kind != LoggedNote::Kind::kLogged) {
      addQuads();
      VisitRipNote(walk, scans, static_cast<uint32_t>(i), notes.notes[i], *part.entry, IsPercussionInView(walk, i),
                   harmonicRows);
      quadsFrom = quad + note.quads;
    } else {
      AddLoggedNote(walk, note, std::span(log.levels).subspan(level, note.levels),
                    std::span(log.sparks).subspan(spark, note.sparks));
    }
    level += note.levels;
    quad += note.quads;
    spark += note.sparks;
    return true;
  });
  addQuads();
  return whole;
}

// How long the main thread spins for a chunk a helper logs before it
// sleeps: a helper usually ends its chunk soon, but one the machine runs
// late would have the spinning take the core from the others.
constexpr std::chrono::microseconds kLongestSpinForAChunk{100};

// Returns once the chunk's state is no longer 0 (not yet logged).
void AwaitLogged(const std::atomic<uint8_t>& state)
{
  const auto until = std::chrono::steady_clock::now() + kLongestSpinForAChunk;
  while (state.load(std::memory_order_acquire) == 0) {
    if (std::chrono::steady_clock::now() >= until) {
      state.wait(0, std::memory_order_acquire);
      return;
    }
    std::this_thread::yield();
  }
}

std::vector<NoteLog>& SweepLogs()
{
  static std::vector<NoteLog> logs;  // their memory serves frame after frame
  return logs;
}

// A sweep (the harmonic rows' or the fundamental) split over threads: they
// log its notes a chunk at a time, while the main thread, between chunks of
// its own, adds the chunks logged to the frame in order, the rest once the
// helpers have ended. From a chunk that needs what only the main thread may
// do on (an image or a picture made), the main thread draws the notes
// itself. False when the sweep may not be split: nothing is drawn then.
bool SplitSweep(LayerWalk& walk, NoteArray& notes, std::span<const SweepPart> parts, bool harmonicRows)
{
  size_t total = 0;
  for (const SweepPart& part : parts) total += part.notes.size();
  const size_t chunks = (total + kNotesAChunk - 1) / kNotesAChunk;
  const size_t threads = MaySplitSweep(walk) ? SweepThreads() : 0;
  if (threads < 2 || chunks < 2) return false;
  if (FoundImages.size() < static_cast<size_t>(notes.count)) FoundImages.resize(static_cast<size_t>(notes.count));
  // The logs are never fewer: the frame's sweeps take different numbers,
  // and a log made again each frame grows its memory again.
  std::vector<NoteLog>& logs = SweepLogs();
  if (logs.size() < chunks) logs.resize(chunks);
  for (NoteLog& log : std::span(logs).first(chunks)) {
    log.notes.clear();
    log.quads.Clear();
    log.sparks.clear();
    log.levels.clear();
    log.notesToMake = 0;
    log.unsafe = false;
    log.waitsForHelpers = false;
  }
  // Per chunk: 0 not yet logged, 1 logged whole, 2 logged in part.
  const std::unique_ptr<std::atomic<uint8_t>[]> logged(new std::atomic<uint8_t>[chunks]());
  std::atomic<size_t> next = 0;
  std::atomic<bool> stop = false;
  const auto logChunk = [&](size_t c) {
    const size_t begin = c * kNotesAChunk;
    const bool whole =
        LogSweepNotes(walk, notes, parts, harmonicRows, begin, std::min(total, begin + kNotesAChunk), logs[c], stop);
    logged[c].store(whole ? 1 : 2, std::memory_order_release);
    logged[c].notify_one();  // the main thread may wait for it
  };
  size_t replayed = 0;
  bool ended = false;  // the batch is full
  const auto replay = [&] {
    const size_t begin = replayed * kNotesAChunk;
    ended = !ReplayLog(walk, notes, parts, harmonicRows, logs[replayed++], begin, std::min(total, begin + kNotesAChunk));
  };
  SweepHelpers().Run(
      threads - 1,
      [&] {
        // Every chunk taken is marked logged, in part once the sweep stops.
        for (size_t c = next++; c < chunks; c = next++) logChunk(c);
      },
      [&] {
        // While the helpers log, the chunks logged whole are added, and
        // the pictures of their notes made; a note drawn here otherwise
        // could change the images they read.
        bool replaying = true;
        while (!ended) {
          if (replaying && replayed < chunks) {
            const uint8_t state = logged[replayed].load(std::memory_order_acquire);
            if (state == 1 && !logs[replayed].waitsForHelpers) {
              replay();
              continue;
            }
            replaying = state == 0;
          }
          if (const size_t c = next++; c < chunks) {
            logChunk(c);
          } else if (!replaying || replayed == chunks) {
            break;
          } else {
            AwaitLogged(logged[replayed]);  // a helper logs the chunk next in order
          }
        }
        if (ended) stop = true;
      });
  while (!ended && replayed < chunks && logged[replayed].load(std::memory_order_acquire) == 1) replay();
  if (replayed > 0) ++SplitSweeps;
  if (!ended && replayed < chunks) DrawSweep(walk, notes, parts, harmonicRows, replayed * kNotesAChunk);
  return true;
}

void WalkRipNotes(LayerWalk& walk, bool harmonicRows)
{
  TrackRecord* track = TrackAt(-1);
  if (track == nullptr || track->instruments == nullptr) return;
  NoteArray& notes = track->noteArrays[0];
  if (!walk.rangeFound) FindVisibleNotes(walk, *track);
  if (walk.prepareOnly && walk.visible.allPrepared) return;
  const std::vector<SweepPart> parts = SweepParts(walk, *track, harmonicRows);
  if (SplitSweep(walk, notes, parts, harmonicRows)) return;
  DrawSweep(walk, notes, parts, harmonicRows, 0);
}

// The snapshot copies of the selected notes as a drag or the transfer
// shows them.
void WalkPreviews(LayerWalk& walk)
{
  if (!walk.previews) return;
  NotePassOptions options = BaseOptions(walk, false);
  options.emphasisAllowed = true;
  options.groupHighlight = true;
  options.played = true;
  options.noteSize = kDefaultNoteSize;
  const double secondsPerFrame = RipSecondsPerFrame();
  const int32_t copies = view::interactionHooks().SnapshotNoteCount();
  for (int32_t k = 0; k < copies; ++k) {
    if (!HasRoomFor(walk.count, kQuadVertices)) return;
    const view::ViewSnapshotNote copy = view::interactionHooks().SnapshotNote(k);
    if (copy.note == nullptr || copy.record == nullptr) continue;
    if (FrameOfSeconds(copy.note->end - copy.note->start, secondsPerFrame) < kShortestPreviewFrames) continue;
    DrawNotePass(walk.count, *copy.note, 0, copy.record, 0, options, walk.geometry, walk.playedList, NoteLevelSums());
  }
}

void ResetLevelSums(int32_t width)
{
  std::vector<float>& sums = levelSums();
  if (std::cmp_less(sums.size(), width)) sums.resize(static_cast<size_t>(width));
  std::fill(sums.begin(), sums.end(), 0.0f);
}

// --- The atlas sized for the notes in view --------------------------------------

// The images made up to the end of the last drawing call: a drawing call
// that finds more has notes in view without pictures.
uint64_t ImagesMadeByLastDrawingCall = 0;

// New images fewer than one for this many notes in view (a scroll brings a
// few notes in) make few pictures: they fit the pages at hand or grow the
// atlas as they are placed, and sizing it would walk every note in view.
constexpr uint64_t kNotesInViewANewImage = 8;

// From this many pictures to make on, the atlas's GL work is done aside
// while the sweeps make their strokes.
constexpr size_t kPicturesMadeAside = 256;

// The size of the picture of a note row that has none: its columns by the
// band around the highest and the lowest pitch of its image (for the
// harmonic rows, from the lowest row, or the area's bottom under a low
// one, up to the highest), in backing pixels as its strokes' bounds have
// them. None when it makes no picture.
std::optional<NotePictureSize> PictureSizeOf(const LayerWalk& walk, const NoteRecord& note, const NoteImage& image,
                                             int32_t noteSize, bool harmonicRows)
{
  const NotePassGeometry& g = walk.geometry;
  const int32_t left = NoteColumnAt(g, note.start);
  const int32_t right = NoteColumnAt(g, note.end);
  int32_t from = 0;
  int32_t to = 0;
  if (!PictureColumns(left, right, std::max(left, g.noteArea.left), std::min(right, g.noteArea.right), &from, &to)) {
    return std::nullopt;
  }
  double low = std::numeric_limits<double>::max();
  double high = std::numeric_limits<double>::lowest();
  const auto widen = [&low, &high](double pitchLog) {
    if (pitchLog < 0.0) return;
    low = std::min(low, pitchLog);
    high = std::max(high, pitchLog);
  };
  bool toBottom = false;
  if (harmonicRows) {
    std::ranges::for_each(image.harmonicPitchLog, widen);
    const auto firstRow = std::span(image.harmonicPitchLog).first(image.rowCount > 0 ? image.columnCount : 0);
    toBottom = std::ranges::any_of(firstRow,
                                   [](double pitchLog) { return pitchLog >= 0.0 && pitchLog < kLowPercussionRow; });
  } else {
    std::ranges::for_each(image.pitchLog, widen);
  }
  if (low > high || from >= to) return std::nullopt;
  // The rows drawn, measured up from the area's bottom, with a band of the
  // half width around the pitches.
  const auto height = [&](float halfWidth) {
    float bottomUp = PitchY(g, low) - halfWidth;
    const float topUp = PitchY(g, high) + halfWidth;
    if (harmonicRows && toBottom) bottomUp = std::min(bottomUp, 0.0f);
    const float top = std::floor(ToBackingY(ViewY(g, topUp)));
    const float bottom = std::ceil(ToBackingY(ViewY(g, bottomUp)));
    return static_cast<int32_t>(bottom - top);
  };
  const float halfWidth = harmonicRows ? 0.0f : BaseHalfWidth(image, noteSize, SharedForCall->mainHeight);
  // Columns of a pitched note that overlap an earlier one's are drawn with
  // half the band, but during whole-track playback.
  const bool narrowed = !harmonicRows && (image.flags & kImagePercussion) == 0 && !walk.WholeTrack();
  return NotePictureSize{static_cast<int32_t>(ToBackingX(static_cast<float>(to - from))), height(halfWidth),
                         height(narrowed ? halfWidth / 2.0f : halfWidth)};
}

// Gives the atlas the pages that the pictures of the notes in view that
// have none will take, in the order the sweeps make them, before they are
// made: the atlas grown once, rather than doubled again and again as the
// sweeps fill it, each time copying the pages drawn so far.
void ReservePicturesInView(LayerWalk& walk, uint64_t newImages)
{
  TrackRecord* track = TrackAt(-1);
  if (track == nullptr || track->instruments == nullptr) return;
  const NoteArray& notes = track->noteArrays[0];
  if (!walk.rangeFound) FindVisibleNotes(walk, *track);
  const auto inView = static_cast<uint64_t>(walk.visible.end - walk.visible.first);
  if (newImages == 0 || newImages * kNotesInViewANewImage < inView) return;
  const std::vector<SweepPart> parts = SweepParts(walk, *track, false);
  const PassShared& shared = *SharedForCall;
  const bool transferSpan = HasTransferSpan(BaseOptions(walk, false));
  std::vector<NotePictureSize> sizes;
  for (const bool harmonicRows : {true, false}) {
    for (const SweepPart& part : parts) {
      if ((part.entry->state & kInstrumentMuteBits) != 0) continue;
      for (const int32_t i : part.notes) {
        const NoteRecord& note = notes.notes[i];
        if ((harmonicRows && !IsPercussionInView(walk, i)) || note.firstEnd < walk.geometry.firstTime) continue;
        const HarmonicRecord* record = note.analysis.get();
        const int32_t index = record != nullptr ? FindImageIndex(record, record->analysisSetId, false, i) : -1;
        if (index < 0) continue;
        const NoteImage& image = NoteImageAt(index);
        const bool percussion = (image.flags & kImagePercussion) != 0;
        const bool highlighted = shared.instrumentHighlight && image.instrument == shared.pointedInstrument;
        if (image.pictures[harmonicRows ? 0 : 1] != nullptr || image.audibility == kPlaceholder ||
            !RowMayBePictured(image, harmonicRows, SpotlightAppliesToNote(shared, percussion), transferSpan,
                              highlighted)) {
          continue;
        }
        if (const auto size = PictureSizeOf(walk, note, image, part.entry->size, harmonicRows)) sizes.push_back(*size);
      }
    }
  }
  if (sizes.size() >= kPicturesMadeAside) MakeNotePicturesAside();
  ReserveNotePictures(sizes);
}

}  // namespace

void DrawNoteLayers(int32_t& count, const NotePassGeometry& geometry, bool prepareOnly, PressedKeyTable& litKeys,
                    bool playing, bool selectionOnly, const NoteList* playedList)
{
  ResetLevelSums(std::max(geometry.noteArea.right, ViewBoundsRect.right - ViewBoundsRect.left));
  LayerWalk walk{count, geometry, prepareOnly, !prepareOnly && NotePicturesAvailable(), litKeys, playing, selectionOnly,
                 playedList};
  if (walk.pictures) BeginNotePictureFrame();
  PictureStrokesDrawn = 0;
  OpacityRemakesLeft.store(kOpacityRemakeVertices, std::memory_order_relaxed);
  DrawnPictureColumns.Reset();
  SharedForCall = ReadShared();
  walk.handedOver = std::exchange(PreparedVisibleNotes, std::nullopt);
  if (prepareOnly) walk.handedOver.reset();
  walk.option = IsKeyDown(kKeyOption);
  walk.hoverNote = view::interactionHooks().PointerHit().note;
  walk.crossTrack = selectionModes().crossTrack != 0;
  walk.harmonicTransfer = IsHarmonicTransferMode();
  walk.percussionTransfer = IsPercussionTransferMode();
  walk.reading = WaveLoadActive != 0;
  const int32_t drag = document::interactionHooks().DragMode();
  const bool dragShowsNotes = std::ranges::find(kPreviewDragModes, drag) != std::end(kPreviewDragModes);
  const bool hoverSelected = walk.hoverNote >= 0 && IsNoteRowSelected(walk.hoverNote, 0, nullptr);
  walk.previews = (dragShowsNotes || walk.harmonicTransfer) && !walk.crossTrack &&
                  (walk.harmonicTransfer || hoverSelected);
  if (walk.percussionTransfer) {
    audio::interactionHooks().NoteSetTimeSpan(walk.transferStart, walk.transferEnd, false, nullptr);
  }

  if (walk.pictures) ReservePicturesInView(walk, NoteImagesMade() - ImagesMadeByLastDrawingCall);
  OrderingImages = prepareOnly;
  ImageOrders.clear();
  ImageOrderNotes.clear();
  WalkRipNotes(walk, true);
  if (!walk.harmonicTransfer) WalkPreviews(walk);
  OverlapScanStart = count;
  DrawnColumns.Reset(count);
  WalkRipNotes(walk, false);
  if (walk.harmonicTransfer) WalkPreviews(walk);
  OrderingImages = false;
  RenderNoteImagesTogether(ImageOrders, NoteImageThreads());
  FindOrderedImages();
  if (!prepareOnly) DrawClipStrip(count, geometry.noteArea, NoteLevelSums());
  DrawnPictureColumns.Reset();  // the pictures may go before the next call
  if (walk.rangeFound) (prepareOnly ? PreparedVisibleNotes : LastVisibleNotes) = std::move(walk.visible);
  SharedForCall.reset();
  EndNotePictureStrokes();
  if (!prepareOnly) ImagesMadeByLastDrawingCall = NoteImagesMade();
}

uint64_t SplitNoteSweeps() { return SplitSweeps; }

void DrawClipStrip(int32_t& count, const LongRect& noteArea, std::span<const float> levelSums)
{
  if (!HasRoomFor(count, kQuadVertices)) return;
  const auto bottom = static_cast<float>(noteArea.bottom);
  BatchRect(count, Argb(255.0f, ToRgb(kViewBackgroundColour)), static_cast<float>(noteArea.left),
            bottom - kClipStripHeight, static_cast<float>(noteArea.right - noteArea.left), kClipStripHeight);
  const auto limit = static_cast<float>(kClipThreshold * DbToFactor(kClipRangeDb));
  const int32_t end = std::min(noteArea.right, static_cast<int32_t>(levelSums.size()));
  // The colour of the mark at x; 0 for none.
  const auto markAt = [&](int32_t x) -> uint32_t {
    const float sum = levelSums[static_cast<size_t>(x)];
    if (!(sum > kClipThreshold)) return 0;
    const float strength = std::min((sum - kClipThreshold) / (limit - kClipThreshold), 1.0f);
    if (!(strength > kLeastClipMark)) return 0;
    return Argb(255.0f, {std::round(strength * 255.0f), 0.0f, 0.0f});
  };
  // Neighbouring marks of one colour are one quad: the same pixels as a
  // line each, and a dense view, clipping all along, keeps that quad in
  // place while it scrolls (a kept frame draws again only near its ends).
  for (int32_t x = std::max(noteArea.left, 0); x < end;) {
    const uint32_t red = markAt(x);
    int32_t runEnd = x + 1;
    while (red != 0 && runEnd < end && markAt(runEnd) == red) ++runEnd;
    if (red != 0) {
      if (!HasRoomFor(count, kQuadVertices)) return;
      BatchGradientRect(count, red, red, static_cast<float>(x), bottom - kClipMarkTop,
                        static_cast<float>(runEnd - x), kClipMarkTop - kClipMarkBottom);
    }
    x = runEnd;
  }
}
