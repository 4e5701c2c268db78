/*
 * Composes one frame of the note view in OpenGL. ComposeFrame first steps scrolling and zooming,
 * then fills a FrameScene that the helpers pass along: they read it and add what later steps need,
 * such as the progress opacity or the hovered instrument. Plain geometry is gathered into one quad
 * batch, where the notes go in under the document and note image locks, and is uploaded once. The
 * batch is drawn over the background and logo, or replaced by a kept copy, and textured images and
 * text follow on top. The global play position, visible time range and pressed keys are rewritten
 * on the way, so the order of the steps matters.
 */
#include "view/frame_composition.h"

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "audio/engine_activity.h"
#include "audio/playback_commands.h"
#include "audio/reading_state.h"
#include "document/bar_grid.h"
#include "document/harmonic_record.h"
#include "document/interaction_hooks.h"
#include "document/note_list.h"
#include "document/panes_hooks.h"
#include "document/rip_list.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "editing/harmonic_transfer.h"
#include "engine/analysis_sections.h"
#include "notes/engine_progress.h"
#include "platform/engine_locks.h"
#include "platform/locks.h"
#include "platform/messages.h"
#include "platform/text_format.h"
#include "platform/view_state.h"
#include "view/backing_scale.h"
#include "view/bar_grid_overlay.h"
#include "view/bar_lines_markers.h"
#include "view/frame_layout.h"
#include "view/frame_pacing.h"
#include "view/gl_setup.h"
#include "view/interaction_hooks.h"
#include "view/interface_textures.h"
#include "view/keyboard_framebuffer.h"
#include "view/kept_frame.h"
#include "view/note_animations.h"
#include "view/note_drawing_pass.h"
#include "view/note_image_cache.h"
#include "view/note_pictures.h"
#include "view/panes_hooks.h"
#include "view/particles.h"
#include "view/pitch_axis.h"
#include "view/png_texture.h"
#include "view/quad_batch.h"
#include "view/smooth_scroll_zoom.h"
#include "view/status_line.h"
#include "view/texture_fonts.h"
#include "view/time_axis.h"
#include "view/view_clock.h"
#include "view/view_resources.h"

int32_t FrameTimeMs = 0;
// In centiseconds; -1 means that no play position is shown. FollowPlayPosition resets it at each
// call before deciding whether there is one.
int32_t DisplayedPlayPositionCs = -1;
float VisibleTimeStart = 0.0f;
float VisibleTimeEnd = 0.0f;
// One entry for each note number from 0 to 127. ComposeFrame clears it before the notes are
// batched, and the keyboard strip is drawn from it afterwards.
PressedKeyTable PressedKeys = {};
bool ViewRecreateRequest = false;
float ScrollBarInset = 0.0f;
int32_t LastWheelScrollMs = 0;
// The clock at which the running progress was first seen at 50 percent or more, -1 before that.
// ProgressPanelOpacity sets it only while it is negative, so a new progress needs it put back to
// -1.
int32_t ProgressPassedHalfCs = -1;

namespace {

constexpr float kPixelsPerSecondAtZoom1 = 32.0f;
constexpr uint32_t kOctaveGuideColour = 0x20FFFFFF;
constexpr uint32_t kSemitoneGuideColour = 0x10FFFFFF;
constexpr RGBColor kBlack = MakeRGBColor(0, 0, 0);
constexpr RGBColor kWhiteColor = MakeRGBColor(255, 255, 255);
constexpr RGBColor kProgressGreen = MakeRGBColor(0, 255, 0);
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFF;
constexpr uint32_t kDimWhite = 0x80FFFFFF;

// The document lock is tried in short steps, so that a progress message
// beginning meanwhile is seen, and given up after a while: a long edit on
// another thread then only removes the notes from frames.
constexpr int32_t kDocumentLockStepMs = 50;
// With steps of 50 ms this gives at most ten tries, which also bounds how long one frame can be
// held up here.
constexpr int32_t kDocumentLockLimitMs = 500;

// Drag modes the frame looks at.
constexpr int32_t kNoDrag = 0;
constexpr int32_t kScrollBarDrag = 12;
// PointerIsFree treats this mode like no drag at all, so the controls still react to the pointer
// during it.
constexpr int32_t kQuietDrag = 14;

// The engine states the busy panel names.
constexpr int32_t kBusyInitializing = 0;
constexpr int32_t kBusyRecording = 1;
constexpr int32_t kBusyLoading = 2;
constexpr int32_t kBusyMatching = 8;

// The about panel: its image, and its lines from this far below its top.
constexpr int32_t kAboutImageWidth = 1024;
constexpr int32_t kAboutImageHeight = 512;
constexpr int32_t kAboutTextTop = 237;
// DrawAboutTexts takes its line count from this array and sets the first and last lines apart, so
// lines added in between need no other change. Each must fit its buffer of 128 UTF-16 units,
// terminator included.
constexpr const char* kAboutLines[] = {
    ("Sonabelle " SONABELLE_VERSION),
    "Copyright the Sonabelle developers. All rights reserved.",
    "MP3 files are decoded by mpg123 and encoded by LAME, each loaded when installed.",
    "FLAC and Ogg Vorbis files are read and written with the libraries of their formats.",
    "Other audio and video files are read with FFmpeg.",
    "Scripts run in Python, with its completion library when installed.",
    "Dialogs and the script editor use Tcl/Tk.",
    "Text and images are drawn with FreeType, FTGL, libpng, zlib and Cairo.",
    "Sound, text handling, transforms and downloads use PortAudio, ICU, FFTW and libcurl.",
    "The interface fonts are the DejaVu fonts.",
    "Thanks to everyone who made and tested Sonabelle.",
};

// selectionOnly tells apart a playing selection and the whole Rip. Much of the view, such as the
// stop button and the scroll bar's reaction to the pointer, depends on wholeRipPlays() and not on
// playing alone.
struct PlaybackScene {
    bool playing = false;
    bool selectionOnly = false;
    const NoteList* list = nullptr;  // what plays; null: the selection
    bool wholeRipPlays() const { return playing && !selectionOnly; }
};

// What the frame found out before drawing, shared by its later steps.
struct FrameScene {
    LongRect rect;      // the working rect, above the time strip
    LongRect mainRect;  // the note area
    PitchAxis axis;
    int32_t nowCs = 0;
    PlaybackScene playback;
    bool menuOpen = false;
    bool timelineActive = false;
    float pixelsPerSecond = 0.0f;
    int32_t firstFrame = 0;
    int32_t lastFrame = 0;
    bool busy = false;
    LongPoint pointer;
    view::ViewProgressState progress;
    bool entryCurrent = false;
    bool ripCurrent = false;
    // -1 stands for no instrument: nothing is hovered, the hovered note has no analysis, or the
    // notes were not drawn.
    int32_t hoveredInstrument = -1;
    view::ViewLayoutRects layout;
    view::InstrumentPanePlace instrumentPane;
    int32_t paneAlpha = 255;
    int32_t keyboardAlpha = 255;
    // Filled by BatchProgressPanel and read later by the progress text and the bar numbers, so
    // those must be drawn after it. It stays 0 when no message shows.
    float progressOpacity = 0.0f;

    // A negative percentage is the sign for no message; 0 percent already counts as shown.
    bool progressShown() const { return progress.percent >= 0; }
    bool progressHidesNotes() const { return progressShown() && !progress.seeThrough; }
};

int32_t Width(const LongRect& r) { return r.right - r.left; }
int32_t Height(const LongRect& r) { return r.bottom - r.top; }

// Stretches the image over the whole rectangle, unlike DrawImageAt.
void DrawImageOver(InterfaceImage image, int32_t alpha, const LongRect& r)
{
    DrawTexturedQuad(InterfaceTextures[image], alpha, false, 255, 255, 255, static_cast<float>(r.left),
                     static_cast<float>(r.top), static_cast<float>(Width(r)), static_cast<float>(Height(r)));
}

// Passes on only the rectangle's left and top, so its width and height have no effect on what is
// drawn.
void DrawImageAt(InterfaceImage image, int32_t alpha, const LongRect& r)
{
    DrawTextureSized(InterfaceTextures[image], alpha, false, static_cast<float>(r.left), static_cast<float>(r.top));
}

// Returns a copy made under the lock, so that the frame goes on with one consistent state while
// another thread may change the message.
view::ViewProgressState ReadProgress()
{
    MutexHold hold(&ProgressLock);
    return view::interactionHooks().ProgressState();
}

// The test for a current Rip comes first, because the index -1 asks for the current one.
bool RipHasFrames() { return trackStore().current >= 0 && RipFrameCount(-1) > 0; }

// A pending re-creation of the view's resources; false ends the frame.
bool RecreateWhenAsked(const LongRect& rect)
{
    if (!ViewRecreateRequest) return true;
    // On failure the request is not cleared here, and false makes ComposeFrame leave before it
    // draws anything.
    if (RecreateViewResources() < 0) return false;
    if (ViewRecreateRequest) {
        SetViewportForRect(rect);
        ViewRecreateRequest = false;
    }
    return true;
}

// The play position shown, and the view following it.
void FollowPlayPosition(FrameScene& scene)
{
    DisplayedPlayPositionCs = -1;
    // Leaves the shown position at -1 and the scroll untouched when nothing plays or the start
    // mark is still negative.
    if (!scene.playback.playing || PlaybackPosition.playingStartMark < 0) return;
    const int32_t played = ClockElapsed(scene.nowCs, PlaybackPosition.startClock);
    // The end caps the position when the clock runs past it: start 500, 120 cs played and end 600
    // give 600, not 620.
    DisplayedPlayPositionCs = std::min(PlaybackPosition.start + played, PlaybackPosition.end);
    PlaybackPosition.current = DisplayedPlayPositionCs;
    // One centisecond past the shown position, in seconds: 600 becomes 6.01.
    const float t = static_cast<float>(DisplayedPlayPositionCs + 1) / 100.0f;
    if (scene.playback.selectionOnly || !scene.timelineActive) {
        KeepTimeVisible(true, t, static_cast<float>(PlaybackPosition.end + 1) / 100.0f);
    } else {
        // The timeline view keeps the play position in the middle. At 32 pixels per second, 10 s
        // with a margin of 64 and a left edge of 0 gives x = 384; in a view 600 wide the scroll
        // target is 384 - 300 = 84. Near the start the target stops at 0.
        const int32_t x = static_cast<int32_t>(t * scene.pixelsPerSecond + static_cast<float>(TimeAxisLeftMargin()) +
                                               static_cast<float>(scene.rect.left) + 0.5f);
        StartSmoothScroll(true, static_cast<float>(std::max(0, x - Width(ViewBoundsRect) / 2)));
    }
    HighlightSoundingChords(true);
}

// The visible time range and the frames drawn around it.
void PublishVisibleRange(FrameScene& scene)
{
    const TimeAxis time = GetTimeAxis();
    const double duration = trackStore().current >= 0 ? RipDurationSeconds(-1) : 0.0;
    const VisibleRange range = ComputeVisibleRange(scene.rect, duration, time.scroll, time.zoom, time.keyboardStrip);
    VisibleTimeStart = range.start;
    VisibleTimeEnd = range.end;
    const int32_t frames = trackStore().current >= 0 ? std::max(0, RipFrameCount(-1)) : 0;
    // Without frames both frame indices stay 0, an empty range.
    if (frames == 0) return;
    // The margin takes in frames just outside the view. Clamping to the frame count and not to the
    // last index lets lastFrame be one past the final frame.
    scene.firstFrame = std::clamp(SecondsToFrame(-1, range.start) - kFrameRangeMargin, 0, frames);
    scene.lastFrame = std::clamp(SecondsToFrame(-1, range.end) + kFrameRangeMargin, 0, frames);
}

// The octave and semitone guides behind the notes.
void BatchPitchGuides(int32_t& count, const FrameScene& scene)
{
    // With only the octave guides on, just the notes divisible by 12 get a line. With only the
    // semitone guides on, those notes get one too, but in the fainter semitone colour.
    const document::ViewToggles toggles = document::interactionHooks().GetViewToggles();
    if (!toggles.semitoneGuides && !toggles.octaveGuides) return;
    const float width = static_cast<float>(Width(scene.mainRect));
    const auto base = static_cast<float>(PitchAreaDrawnBottom(scene.axis));
    for (int32_t i = scene.axis.lowNote; i <= scene.axis.highNote; ++i) {
        const bool octave = i % 12 == 0;
        if (!octave && !toggles.semitoneGuides) continue;
        // The pitch axis works in natural logarithms of frequency. Note 9 is 13.75 Hz and twelve
        // notes double it, so note 69 gives ln(13.75) + 60 / 12 * ln 2 = ln 440.
        const float y = base - PitchLineY(scene.axis, std::log(13.75f) + static_cast<float>(i - 9) / 12.0f *
                                                                             std::log(2.0f));
        const uint32_t colour = octave && toggles.octaveGuides ? kOctaveGuideColour : kSemitoneGuideColour;
        BatchLine(count, colour, colour, 0.0f, y, width, y);
    }
}

// Waits for the document lock while no progress message shows; false when
// it could not be had or a message began.
bool TakeDocumentLock(FrameScene& scene)
{
    for (int32_t tried = 0; tried < kDocumentLockLimitMs; tried += kDocumentLockStepMs) {
        // On true the lock is held and the caller must release it; on false it is not held.
        if (LockMutexTimed(&DocumentLock, kDocumentLockStepMs) != kLockTimedOut) return true;
        // The fresh state is stored in the scene, so that a message that began during the wait
        // governs the rest of this frame as well.
        scene.progress = ReadProgress();
        if (scene.progressShown()) return false;
    }
    return false;
}

void MarkPressedKey(float pitch)
{
    const int32_t note = static_cast<int32_t>(pitch + 0.5f);
    // The sum is tested before its rounded value because the cast cuts toward zero: a pitch of
    // -0.8 would otherwise give -0.3 and mark key 0. At the other end 127.4 marks key 127, and
    // 127.6 becomes 128 and is left out.
    if (pitch + 0.5f >= 0.0f && note <= 127) PressedKeys[note] = 1;
}

// A note without analysis counts as pitched; only the percussion flag excludes one.
bool IsPitchedNote(const NoteRecord& note)
{
    return note.analysis == nullptr || (note.analysis->flags & kHarmonicPercussion) == 0;
}

// The selected and hovered notes' keys while nothing plays, the
// transfer copies' keys in any case.
void MarkNoteKeys(const TrackRecord& track, const FrameScene& scene, int32_t hoveredNote)
{
    // The caller holds the locks for the notes and has already checked hoveredNote against the
    // count, with -1 for none.
    const NoteArray& notes = track.noteArrays[0];
    if (!scene.playback.playing) {
        const NoteList& selection = NoteSelection();
        for (int32_t i = 0; i < selection.count; ++i) {
            const auto index = static_cast<int32_t>(selection.items[static_cast<size_t>(i)]);
            // The selection stores indices and not notes, so one beyond the present count is
            // skipped instead of being read.
            if (index < notes.count && IsPitchedNote(notes.notes[index])) MarkPressedKey(notes.notes[index].pitch);
        }
        if (hoveredNote >= 0 && IsPitchedNote(notes.notes[hoveredNote])) MarkPressedKey(notes.notes[hoveredNote].pitch);
    }
    if (!IsHarmonicTransferMode()) return;
    for (const NoteRecord& copy : harmonicTransferState().notes) {
        if (IsPitchedNote(copy)) MarkPressedKey(copy.pitch);
    }
}

// Where the note pass draws: from the main rectangle's top down to the
// pitch area's bottom, right of the time axis's margin. Its pitches are
// measured up from the bottom on the pitch axis, so that a note lies where
// the pointer, the keyboard and the guides find its pitch.
NotePassGeometry NoteGeometryOf(const FrameScene& scene)
{
    const LongRect& main = scene.mainRect;
    NotePassGeometry geometry;
    // The fields of a LongRect run top, left, bottom, right, here and in the other brace lists.
    geometry.noteArea = {main.top, main.left + TimeAxisLeftMargin(), PitchAreaDrawnBottom(scene.axis), main.right};
    geometry.viewHeight = Height(ViewBoundsRect);
    geometry.timeOriginX = ViewXOfTime(0.0f);
    geometry.pixelsPerSecond = scene.pixelsPerSecond;
    // Taken from the globals that PublishVisibleRange sets, so that must have run for this frame.
    geometry.firstTime = VisibleTimeStart;
    geometry.lastTime = VisibleTimeEnd;
    geometry.pitchScale = scene.axis.pixelsPerLn;
    geometry.pitchOrigin = scene.axis.lnLow;
    return geometry;
}

// The notes and the layers drawn with them, the note image lock held.
void BatchNotes(int32_t& count, FrameScene& scene)
{
    // Dereferenced without a check: BatchNotesOrStrip comes here only with a current Rip.
    TrackRecord& track = *TrackAt(-1);
    view::InteractionHooks& interaction = view::interactionHooks();
    view::PanesHooks& panes = view::panesHooks();
    // The hit was found against an earlier state of the track, whose notes and bars may since have
    // become fewer. It is limited to the present counts before it is read.
    interaction.ClampPointerHit(track.noteArrays[0].count, track.barCount);
    const view::ViewPointerHit hit = interaction.PointerHit();
    const int32_t hovered = hit.note >= 0 && hit.note < track.noteArrays[0].count ? hit.note : -1;
    const NoteRecord* hoveredNote = hovered >= 0 ? &track.noteArrays[0].notes[hovered] : nullptr;
    scene.hoveredInstrument =
        hoveredNote != nullptr && hoveredNote->analysis ? hoveredNote->analysis->candidates[0].instrument : -1;
    // Has to come before the note layers, which receive the pressed keys table.
    MarkNoteKeys(track, scene, hovered);
    // Clearing the use marks here and dropping unused images after the layers makes this frame's
    // drawing decide which note images stay. Moving either call between the layers would upset
    // that.
    ClearNoteImageUseMarks();
    const int32_t areaHeight = Height(scene.mainRect);
    if (scene.timelineActive || IsBarGridMode()) {
        const NotePassGeometry geometry = NoteGeometryOf(scene);
        panes.DrawTimelineBlocks(count, geometry);
        panes.DrawTimelineOverNotes(count, geometry, true);
        // The levels are measured between the two layer calls, in this branch and the other, over
        // the frames that PublishVisibleRange chose.
        MeasureVisibleNoteLevels(scene.firstFrame, scene.lastFrame);
        panes.DrawTimelineOverNotes(count, geometry, false);
    } else {
        const PlaybackScene& playback = scene.playback;
        const NotePassGeometry geometry = NoteGeometryOf(scene);
        DrawBarLines(count, scene.mainRect, areaHeight, scene.pixelsPerSecond, false, playback.playing,
                     playback.selectionOnly);
        DrawNoteLayers(count, geometry, true, PressedKeys, playback.playing, playback.selectionOnly, playback.list);
        MeasureVisibleNoteLevels(scene.firstFrame, scene.lastFrame);
        DrawNoteLayers(count, geometry, false, PressedKeys, playback.playing, playback.selectionOnly, playback.list);
        interaction.DrawHarmonicEditOverlay(count);
    }
    DropUnusedNoteImages(scene.playback.playing, scene.playback.selectionOnly);
    DrawBarGridOverlay(count, 0);
    DrawTimeMarkers(count, scene.mainRect, scene.mainRect.top, areaHeight, scene.pixelsPerSecond,
                    scene.playback.playing);
}

// The status strip in place of the notes.
void BatchStatusStrip(int32_t& count, FrameScene& scene)
{
    const LongRect& area = scene.layout.statusArea;
    // The strip begins 13 pixels above the scroll bar and reaches down to the bottom of the status
    // area.
    BatchPanelRect(count, {scene.layout.scrollBar.top - 13, area.left, area.bottom, area.right},
                   kViewBackgroundColour, 1.0f);
    scene.hoveredInstrument = -1;
}

// The notes (or the status strip) and the drop area.
void BatchNotesOrStrip(int32_t& count, FrameScene& scene)
{
    scene.progress = ReadProgress();
    // Nothing is batched here under an opaque message, and the document lock is not even tried.
    if (scene.progressHidesNotes()) return;
    bool documentLocked = false;
    // A see-through message allows the notes without a wait for the document lock. documentLocked
    // then stays false, which keeps the unlock at the end paired with a lock really taken.
    bool notesAllowed = scene.progressShown();
    if (!notesAllowed) notesAllowed = documentLocked = TakeDocumentLock(scene);
    // Notes need a current Rip, and also a current list entry unless the bar grid is being edited.
    if (notesAllowed && ((!scene.entryCurrent && !IsBarGridMode()) || !scene.ripCurrent)) notesAllowed = false;
    if (notesAllowed) {
        // Taken after the document lock and released before it; code that needs both locks has to
        // keep this order.
        MutexHold imageHold(&NoteImageLock);
        BatchNotes(count, scene);
    } else {
        BatchStatusStrip(count, scene);
    }
    // Tested again because TakeDocumentLock may have replaced the progress state since the check
    // at the top.
    if (view::panesHooks().IsDropAreaShown() && !scene.progressHidesNotes() && !scene.busy &&
        !scene.playback.wholeRipPlays()) {
        view::panesHooks().DrawRipListDropArea(0, count);
    }
    if (documentLocked) UnlockMutex(&DocumentLock);
}

// The progress panel dimming the view.
void BatchProgressPanel(int32_t& count, FrameScene& scene)
{
    if (!scene.progressShown()) return;
    scene.progressOpacity =
        ProgressPanelOpacity(scene.progress.percent, scene.progress.startCs, scene.nowCs, scene.progress.seeThrough);
    const LongRect& box = scene.layout.progressBox;
    BatchPanelRect(count, ViewBoundsRect, kBlack, scene.progressOpacity);
    BatchPanelRect(count, box, kWhiteColor, scene.progressOpacity);
    // Three pixels stay free at each side, and multiplying first keeps the integer division exact
    // enough: a box 306 wide at 50 percent gives 300 * 50 / 100 = 150. The clamp keeps a
    // percentage above 100 inside the box.
    const int32_t filled = (Width(box) - 6) * std::clamp(scene.progress.percent, 0, 100) / 100;
    BatchPanelRect(count, {box.top - 4, box.left + 3, box.bottom + 4, box.left + 3 + filled}, kProgressGreen,
                   scene.progressOpacity);
}

view::InstrumentRowFrame InstrumentRowFrameOf(const FrameScene& scene)
{
    view::InstrumentRowFrame frame;
    frame.alpha = scene.paneAlpha;
    frame.busyOrPlaying = scene.busy || scene.playback.wholeRipPlays();
    frame.busy = scene.busy;
    frame.nowCs = scene.nowCs;
    frame.menuOpen = scene.menuOpen;
    frame.pointer = scene.pointer;
    frame.hoveredInstrument = scene.hoveredInstrument;
    return frame;
}

// The logo's place, right of the note area's middle.
LongRect LogoRect(const FrameScene& scene)
{
    const LongRect& area = scene.layout.logoArea;
    const int32_t x = scene.instrumentPane.rect.left;
    // The logo is scaled to 0.7, and 358.4 is 512 * 0.7. With an area 512 wide and the pane's left
    // at 1000, the right edge is 968 and the left edge 610; a narrower area moves both to the
    // right.
    const auto right = static_cast<int32_t>((512.0 - Width(area)) * 0.7 + x - 32 + 0.5);
    return {area.top, static_cast<int32_t>(right - 358.4 + 0.5), static_cast<int32_t>(area.top + 0.7 * Height(area) + 0.5),
            right};
}

// Whether the pointer rests over the view's own controls: no drag, menu,
// pane or about panel in the way.
bool PointerIsFree(int32_t dragMode, bool aboutOpen)
{
    view::PanesHooks& panes = view::panesHooks();
    return (dragMode == kNoDrag || dragMode == kQuietDrag) && !panes.PointerOverMixesPane() &&
           !panes.PointerOverInstrumentPane() && !aboutOpen;
}

// The scroll bar: bright after a wheel scroll or with the pointer near it.
void DrawScrollBar(const FrameScene& scene, int32_t dragMode, bool aboutOpen)
{
    view::InteractionHooks& interaction = view::interactionHooks();
    int32_t alpha = static_cast<int32_t>(FadeValue(LastWheelScrollMs, ScrollBarInset * 255.0f, 255.0f).value);
    // While the whole Rip plays, only the fade after a wheel scroll sets the brightness; the
    // pointer and a drag have no effect.
    if (!scene.playback.wholeRipPlays()) {
        const bool pointerBelowBarTop = scene.pointer.y >= scene.layout.scrollBar.top;
        if (PointerIsFree(dragMode, aboutOpen) && !interaction.RubberBand(nullptr) &&
            !interaction.IsAnyMenuOpen(true) && pointerBelowBarTop) {
            alpha = 255;
        }
        if (dragMode == kScrollBarDrag) alpha = 255;
    }
    const bool overThumb = interaction.HoverState().scrollBarPart == view::kScrollBarThumb;
    // The track gets a fifth of the thumb's alpha, so 255 for the thumb means 51 here.
    DrawImageOver(overThumb ? kScrollHandleMOnImage : kScrollHandleMImage, static_cast<int32_t>(alpha * 0.2f),
                  scene.layout.scrollBar);
    if (RipHasFrames()) DrawScrollThumb(alpha);
}

// The play button. The "On" images are the resting state; the plain ones show
// under the pointer.
void DrawPlayButton(const FrameScene& scene, int32_t dragMode, bool aboutOpen)
{
    if (!document::interactionHooks().GetViewToggles().playButton || scene.busy) return;
    const bool hovered = view::interactionHooks().HoverState().overPlayButton;
    // A playing selection does not count, so the button then still offers to play.
    const bool stop = scene.playback.wholeRipPlays();
    const InterfaceImage image = stop ? (hovered ? kStopButtonImage : kStopButtonOnImage)
                                      : (hovered ? kPlayButtonImage : kPlayButtonOnImage);
    PlayButtonScene button;
    // The band's rectangle is used by PlayButtonAlpha only when this returns true.
    button.rubberBand = view::interactionHooks().RubberBand(&button.band);
    button.quiet = PointerIsFree(dragMode, aboutOpen) && scene.entryCurrent && scene.ripCurrent;
    button.pointer = scene.pointer;
    DrawImageAt(image, PlayButtonAlpha(PlayButtonRect, button), PlayButtonRect);
}

// The busy panel with the engine's progress.
void DrawBusyPanel(const FrameScene& scene)
{
    if (!scene.busy) return;
    DrawImageAt(kLoadingBarImage, 255, BusyPanelRect);
    const bool recording = EngineState.load() == kBusyRecording;
    if (recording && view::interactionHooks().HoverState().overStopButton) {
        DrawImageAt(kLoadingBarStopOnImage, 255, BusyStopButtonRect);
    }
    // While recording, the percentage comes from the section progress, a fraction of 1, and is
    // written to the shared variable. In the other states the value found there is shown as it is.
    if (recording) EngineProgressPercent = static_cast<uint8_t>(std::clamp(SectionProgress() * 100.0f, 0.0f, 100.0f));
    const LongRect& bar = BusyProgressRect;
    // The same inset of 3 pixels as in the progress box, rounded to the nearest pixel: left 100,
    // width 206 and 25 percent give 100 + 3 + 50 = 153.
    const int32_t right =
        static_cast<int32_t>(bar.left + 3 + (Width(bar) - 6) * std::min<int32_t>(EngineProgressPercent, 100) / 100.0 + 0.5);
    DrawImageOver(kLoadingBarProgressImage, 255, {bar.top - 4, bar.left + 3, bar.bottom + 4, right});
}

// The about panel fades in to 95 % over 0.2 s; its text follows.
int32_t DrawAboutPanel(const FrameScene& scene, int32_t openedCs)
{
    // The clock counts centiseconds: after 10 the fade is 0.5 and the alpha 127, and from 19 on it
    // stays at 0.95, an alpha of 242. The alpha is returned so that the text can be drawn with the
    // same one later.
    const float fade = std::min(0.95f, std::max(0.0f, static_cast<float>(ClockElapsed(scene.nowCs, openedCs)) / 20.0f));
    const auto alpha = static_cast<int32_t>(fade * 255.0f);
    const LongRect& a = AboutPanelRect;
    DrawImageOver(kSonabelleCreditsImage, alpha, {a.top, a.left, a.top + kAboutImageHeight, a.left + kAboutImageWidth});
    return alpha;
}

// The window border.
void DrawWindowBorder()
{
    const view::ViewWindowFrame frame = view::interactionHooks().WindowFrame();
    // The border shows in mode 1, and in mode 2 only while the flag is clear.
    if (frame.mode != 1 && !(frame.mode == 2 && !frame.borderFlag)) return;
    for (const LongRect& border : frame.borders) DrawImageOver(kWindowBorderImage, 255, border);
}

// The drop area's text and the bar numbers, under the progress lock.
void DrawDropTextAndBarNumbers(const FrameScene& scene)
{
    MutexHold hold(&ProgressLock);
    if (view::panesHooks().IsDropAreaShown() && !scene.progressHidesNotes()) view::panesHooks().DrawRipListDropText();
    if (!scene.progressHidesNotes() && scene.entryCurrent) {
        // The bar numbers fade against the panel: a panel opacity of 0.8 leaves them 0.2.
        const float opacity = scene.progressShown() ? 1.0f - scene.progressOpacity : 1.0f;
        DrawBarNumbers(scene.mainRect, scene.pixelsPerSecond, scene.playback.playing, scene.playback.selectionOnly,
                       opacity);
    }
}

// The status line, for a Rip with frames.
void DrawStatusLineOf(const FrameScene& scene, int32_t dragMode)
{
    if (!RipHasFrames()) return;
    view::InteractionHooks& interaction = view::interactionHooks();
    StatusLineScene status;
    status.wholeRipPlays = scene.playback.wholeRipPlays();
    status.playPositionCs = DisplayedPlayPositionCs;
    status.ripDuration = RipDurationSeconds(-1);
    status.pointer = interaction.PointerTexts();
    status.dragMode = dragMode;
    // Both values are in milliseconds, unlike the centisecond clock in nowCs, so this means half a
    // second.
    status.wheelScrolledRecently = ClockElapsed(FrameTimeMs, LastWheelScrollMs) < 500;
    status.opening = WaveLoadActive.load() != 0;
    status.recording = RecordingActive.load() != 0;
    status.sectionProgress = SectionProgress();
    status.rubberBand = interaction.RubberBand(nullptr);
    status.hitPart = interaction.PointerHit().part;
    // firstFrame includes the margin before the visible range, so this time can lie before the
    // left edge of the view.
    status.firstShownTime = FrameToSeconds(static_cast<uint32_t>(scene.firstFrame), -1);
    status.visibleEnd = VisibleTimeEnd;
    DrawStatusLine(status, scene.layout);
}

// The progress message's text.
void DrawProgressText(const FrameScene& scene)
{
    if (!scene.progressShown()) return;
    const LongRect& box = scene.layout.progressBox;
    LongRect rect{box.top - 64, scene.layout.menuBar.left, box.bottom, scene.layout.menuBar.right};
    const auto alpha = static_cast<uint32_t>(scene.progressOpacity * 255.0f);
    view::ViewProgressState progress = scene.progress;
    // Ends the text even if it fills its whole array. The scene is const here, hence the copy.
    progress.text.back() = 0;
    DrawTextureFontText(MainFont17, progress.text.data(), rect, kTextCentred, (alpha << 24) | 0xFFFFFF);
}

// The busy panel's texts.
void DrawBusyTexts(const FrameScene& scene)
{
    if (!scene.busy) return;
    std::array<Text16, 300> text{};
    // The state is read again for each decision and may change in between. A state without a case
    // leaves the text empty, and the panel is then drawn without a caption.
    switch (EngineState.load()) {
    case kBusyInitializing: Text16Copy(text.data(), text.size(), u"Initializing ..."); break;
    case kBusyRecording: Text16Copy(text.data(), text.size(), u"Loading Track ..."); break;
    case kBusyLoading: Text16Copy(text.data(), text.size(), u"Creating Rip ..."); break;
    case kBusyMatching: {
        std::array<Text16, 256> caption{};
        LoadLocalizedString(nullptr, "MGS_WVInstFing", caption.data(), static_cast<int32_t>(caption.size()));
        fb_swprintf(text.data(), text.size(), u"%s ...", caption.data());
        break;
    }
    default: break;
    }
    LongRect rect = BusyTextRect;
    DrawTextureFontText(MainFont17, text.data(), rect, 0, kOpaqueWhite);
    if (EngineState.load() != kBusyRecording) return;
    const LongRect& stop = BusyStopButtonRect;
    // The caption sits inside the stop button, from 154 to 4 pixels left of its right edge,
    // aligned to the right.
    rect = {stop.top, stop.right - 154, stop.bottom - 2, stop.right - 4};
    const Text16* caption = RecordingFinishing.load() == 1 ? u"Finishing. Please Wait..." : u"Finish";
    const bool overStop = view::interactionHooks().HoverState().overStopButton;
    DrawTextureFontText(MainFont13Shared, caption, rect, kTextRightAligned | kTextMiddle,
                        overStop ? kOpaqueWhite : kDimWhite);
}

// The about panel's lines.
void DrawAboutTexts(int32_t alpha)
{
    const LongRect& a = AboutPanelRect;
    const uint32_t colour = (static_cast<uint32_t>(alpha) << 24) | 0xFFFFFF;
    constexpr int32_t kLineCount = static_cast<int32_t>(std::size(kAboutLines));
    int32_t top = a.top + kAboutTextTop;
    for (int32_t i = 0; i < kLineCount; ++i) {
        std::array<Text16, 128> line{};
        Text16FromUtf8(line.data(), line.size(), kAboutLines[i]);
        LongRect rect{top, a.left + 32, a.bottom, a.right - 20};
        DrawTextureFontText(MainFont11, line.data(), rect, 0, colour);
        // A wider step follows the first line and the last but one, which sets off the title and
        // the thanks. The eleven lines start at 237, 261, then every 13 pixels down to 365, and
        // the last at 389.
        top += i == 0 || i == kLineCount - 2 ? 24 : 13;
    }
}

}  // namespace

// Up to 49 percent the panel darkens with time and would be full after one second; from 50 on it
// fades with the remaining percentage. The result stays between a floor, 0.5 or 0.2 for a
// see-through message, and 1, so the panel is never fully clear.
float ProgressPanelOpacity(int32_t percent, int32_t startCs, int32_t nowCs, bool seeThrough)
{
    float opacity = 0.0f;
    if (percent <= 49) {
        opacity = static_cast<float>(ClockElapsed(nowCs, startCs)) / 100.0f;
    } else {
        if (ProgressPassedHalfCs < 0) ProgressPassedHalfCs = nowCs;
        // The time taken to reach the half scales the fade, so that it goes on from the opacity
        // reached there. With 80 cs, 50 percent gives 50 * 80 / 100 * 0.02 = 0.8, and 75 percent
        // gives 0.4, which the floor raises to 0.5 unless the message is see-through.
        opacity = static_cast<float>(100 - percent) * static_cast<float>(ClockElapsed(ProgressPassedHalfCs, startCs)) /
                  100.0f * 0.02f;
    }
    return std::max(seeThrough ? 0.2f : 0.5f, std::min(1.0f, opacity));
}

// Works from the distance to the button's right or upper side, whichever is larger, so a pointer
// or band to the left of it or below it counts as near.
int32_t PlayButtonAlpha(const LongRect& button, const PlayButtonScene& scene)
{
    if (scene.rubberBand) {
        // The button gives way to a rubber band: invisible within 64 pixels, at 80 pixels 2 * 16 =
        // 32, and from 96 on 64.
        const int32_t distance = std::max(scene.band.left - 64 - button.right, button.top - 64 - scene.band.bottom);
        return std::clamp(2 * distance, 0, 64);
    }
    if (scene.quiet) {
        const int32_t distance = std::max(scene.pointer.x - button.right, button.top - scene.pointer.y);
        // Full brightness on the button, 255 - 60 = 195 at 30 pixels, and 128 from 64 pixels on.
        // Inside the button the distance is negative and the clamp holds the result at 255.
        return std::clamp(255 - 2 * distance, 128, 255);
    }
    return 128;
}

// Turns the view's left and right edges into seconds. At zoom 1, with scroll 320, a margin of 64
// and a view from 0 to 640, that is 256 / 32 = 8 s to 896 / 32 = 28 s. The start is negative when
// the scroll is smaller than the margin.
VisibleRange ComputeVisibleRange(const LongRect& rect, double duration, float scroll, float zoom, bool keyboard)
{
    const float pixelsPerSecond = zoom * kPixelsPerSecondAtZoom1;
    // A Rip less than one pixel wide gives the default range; the same test keeps a zoom of 0 from
    // reaching the divisions below.
    if (duration <= 0.0 || static_cast<double>(pixelsPerSecond) * duration < 1.0) return {};
    const int32_t margin = rect.left + (keyboard ? kLeftMarginWithKeyboard : kLeftMarginWithoutKeyboard);
    const auto left = static_cast<float>(static_cast<int32_t>(scroll) + std::max(ViewBoundsRect.left, rect.left) - margin);
    const float right = static_cast<float>(ViewBoundsRect.right) + scroll - static_cast<float>(margin);
    return {left / pixelsPerSecond, right / pixelsPerSecond};
}

// Must run on the thread with the view's GL context. It returns early when the resources cannot be
// re-created or the batch upload fails, and the flag on the last line is then not set.
void ComposeFrame(WindowHandle, const LongRect& bounds)
{
    view::InteractionHooks& interaction = view::interactionHooks();
    view::PanesHooks& panes = view::panesHooks();
    if (!RecreateWhenAsked(bounds)) return;

    FrameScene scene;
    FrameTimeMs = ViewClockMilliseconds();
    scene.rect = bounds;
    // The time strip at the bottom of the view stays outside the working rect.
    scene.rect.bottom = std::min(scene.rect.bottom, ViewBoundsRect.bottom - kViewTimeStripHeight);
    scene.mainRect = interaction.GetMainViewRect();
    scene.axis = ComputePitchAxis();
    scene.nowCs = ViewClockCentiseconds();
    {
        // Scroll and zoom are stepped before anything reads the time axis, so the whole frame uses
        // one position. The lock is let go before BatchNotesOrStrip takes it again.
        MutexHold imageHold(&NoteImageLock);
        StepSmoothScroll(false);
        StepSmoothZoom(false);
    }
    StepParticles(ViewBoundsRect);

    scene.playback.playing =
        IsWavePlaybackActive(true, nullptr, &scene.playback.selectionOnly, &scene.playback.list);
    // The flag is passed on by itself to several drawing calls, so it must not stay set when
    // nothing plays.
    if (!scene.playback.playing) scene.playback.selectionOnly = false;
    scene.menuOpen = interaction.IsAnyMenuOpen(false);
    scene.timelineActive = document::panesHooks().IsTimelineActive();
    scene.pixelsPerSecond = PixelsPerSecond();
    // Comes before the visible range is published, because following the play position may move
    // the scroll.
    FollowPlayPosition(scene);
    PublishVisibleRange(scene);

    scene.busy = IsEngineBusy();
    scene.pointer = GetScrollOriginPacked();
    // Cleared even when no notes will be drawn, so that the keyboard does not keep the keys of an
    // earlier frame.
    std::fill(std::begin(PressedKeys), std::end(PressedKeys), uint8_t{0});
    int32_t count = 0;
    scene.entryCurrent = ripList().current >= 0;
    scene.ripCurrent = trackStore().current >= 0;
    scene.layout = interaction.LayoutRects();
    ForgetBarGridOverlay();
    // The GL copies the kept base, moved by the scroll, while the notes are
    // made.
    CopyKeptFrameBaseAhead(static_cast<double>(GetTimeAxis().scroll) * BackingScaleX, bounds == ViewBoundsRect);

    // Untextured geometry, collected into the batch.
    BatchPitchGuides(count, scene);
    // Changes the scene too: the progress state and the hovered instrument that later steps read
    // are settled here.
    BatchNotesOrStrip(count, scene);
    LayoutScrollThumb();
    interaction.RefreshMenus(-1, 0);
    // The pane is dimmed to 32 while an open menu overlaps it, so the menus have to be refreshed
    // first.
    scene.paneAlpha = interaction.RectOverlapsOpenMenu(panes.MixesPaneBodyRect()) ? 32 : 255;
    scene.keyboardAlpha = scene.timelineActive ? 0 : 255;
    const bool keyboardShown = document::interactionHooks().GetViewToggles().keyboard;
    if (keyboardShown && FramebuffersInUse) {
        // Rendered into its own framebuffer here and placed as a texture later. The viewport is
        // set back afterwards because the strip's drawing changes it. Without framebuffers the
        // strip is drawn straight into the view further down.
        DrawKeyboardStrip(PressedKeys, scene.keyboardAlpha);
        SetViewportForRect(bounds);
    }
    BatchProgressPanel(count, scene);
    const bool busyOrPlaying = scene.busy || scene.playback.wholeRipPlays();
    // The 0 stands for the untextured part, which adds to the batch. The same calls return with 1
    // after the batch is drawn, for the textured part.
    panes.DrawInstrumentRow(0, count, InstrumentRowFrameOf(scene), scene.instrumentPane);
    panes.DrawHelpBubble(0, count);
    panes.DrawMixesPanePanels(0, count, scene.paneAlpha, scene.entryCurrent, scene.ripCurrent);
    interaction.DrawMenuBar(0, count, busyOrPlaying);

    // One upload and one draw of the batch, over the background and the
    // logo under everything; or the kept frame's copy when it drew the same.
    if (!UploadQuadBatch(count)) return;
    glClearColor(ColorRed8(kViewBackgroundColour) / 255.0f, ColorGreen8(kViewBackgroundColour) / 255.0f,
                 ColorBlue8(kViewBackgroundColour) / 255.0f, 1.0f);
    const LongRect logo = LogoRect(scene);
    // The view's bounds are its whole window, which the viewport then fills.
    if (!RestoreKeptFrameBase(CurrentFrameBaseKey(logo), count, bounds == ViewBoundsRect)) {
        for (int32_t pass = 0; BeginFrameBaseDraw(pass); ++pass) {
            DrawImageOver(kLogoImage, 128, logo);
            DrawFrameBase(count);
        }
        KeepFrameBase();
    }

    // Textured images and text on top.
    DrawParticles(Height(ViewBoundsRect));
    DrawBarGridOverlay(count, 1);
    if (!scene.progressHidesNotes() && scene.entryCurrent && scene.ripCurrent && !scene.timelineActive) {
        MutexHold hold(&ProgressLock);
        // The second half of the bar lines; BatchNotes called it with false for the batch. Both
        // are left out in the timeline view.
        DrawBarLines(count, scene.mainRect, Height(scene.mainRect), scene.pixelsPerSecond, true,
                     scene.playback.playing, scene.playback.selectionOnly);
    }
    if (panes.IsDropAreaShown()) panes.DrawRipListDropArea(1, count);
    panes.DrawHelpBubble(1, count);
    panes.DrawMixesPanePanels(1, count, scene.paneAlpha, scene.entryCurrent, scene.ripCurrent);
    panes.DrawInstrumentRow(1, count, InstrumentRowFrameOf(scene), scene.instrumentPane);
    if (keyboardShown) {
        if (FramebuffersInUse) {
            DrawTexturedQuad(KeyboardTexture, scene.keyboardAlpha, false, 255, 255, 255,
                             static_cast<float>(KeyboardStripRect.left), static_cast<float>(KeyboardStripRect.top),
                             static_cast<float>(Width(KeyboardStripRect)), static_cast<float>(Height(KeyboardStripRect)));
        } else {
            DrawKeyboardStrip(PressedKeys, scene.keyboardAlpha);
        }
    }
    interaction.DrawMenuBar(1, count, busyOrPlaying);
    const int32_t dragMode = document::interactionHooks().DragMode();
    const int32_t aboutOpenedCs = interaction.AboutOpeningTime();
    // A negative opening time means that the panel is closed.
    const bool aboutOpen = aboutOpenedCs >= 0;
    DrawScrollBar(scene, dragMode, aboutOpen);
    DrawPlayButton(scene, dragMode, aboutOpen);
    DrawBusyPanel(scene);
    const int32_t aboutAlpha = aboutOpen ? DrawAboutPanel(scene, aboutOpenedCs) : 0;
    DrawWindowBorder();
    DrawBarGridOverlayText();
    DrawDropTextAndBarNumbers(scene);
    panes.DrawHelpBubbleText();
    panes.DrawMixesPane();
    interaction.DrawOpenMenus();
    interaction.DrawPopupMenu();
    DrawStatusLineOf(scene, dragMode);
    panes.DrawInstrumentPane(scene.instrumentPane, scene.hoveredInstrument);
    DrawProgressText(scene);
    DrawBusyTexts(scene);
    // The text comes after all other drawing, with the alpha that DrawAboutPanel returned, so that
    // panel and text fade in together.
    if (aboutOpen) DrawAboutTexts(aboutAlpha);

    // Reading the error also resets the recorded GL flag, so an error from this frame is not taken
    // for one of a later call.
    glGetError();
    glFlush();
    ReducedPacingFlag = true;
}
