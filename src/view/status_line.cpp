#include "view/status_line.h"

#include "platform/text_format.h"
#include "view/texture_fonts.h"

namespace {

// The drag modes in which the read-out follows the pointer, and the one
// that drags the scroll bar.
constexpr int32_t kNoDrag = 0;
constexpr int32_t kPressDrag = 1;
constexpr int32_t kSelectionDrag = 6;
constexpr int32_t kScrollBarDrag = 12;

// Hit parts of a hovered note with their own wording.
constexpr int32_t kPercussionPart = 2;
constexpr int32_t kDrumsPart = 3;

using SecondsText = std::array<Text16, kSecondsTextCapacity>;

SecondsText Seconds(double seconds)
{
    SecondsText text{};
    FormatSeconds(text.data(), true, false, seconds);
    return text;
}

const Text16* TwoTimesFormat(const StatusLineScene& scene)
{
    if (scene.rubberBand) return u"Selection %s to %s";
    if (scene.hitPart == kPercussionPart) return u"Percussion %s to %s";
    if (scene.hitPart == kDrumsPart) return u"Drums %s to %s";
    return u"Note %s to %s";
}

}  // namespace

bool StatusLineShowsPointerFields(int32_t dragMode)
{
    return dragMode == kNoDrag || dragMode == kPressDrag || dragMode == kSelectionDrag;
}

std::array<Text16, 256> StatusLineText(const StatusLineScene& scene)
{
    std::array<Text16, 256> line{};
    const Text16* first = scene.pointer.firstTime.data();
    const Text16* second = scene.pointer.secondTime.data();
    if (scene.wholeRipPlays) {
        const SecondsText at = Seconds((scene.playPositionCs + 1) / 100.0);
        const SecondsText of = Seconds(scene.ripDuration);
        fb_swprintf(line.data(), line.size(), u"Playing %s of %s", at.data(), of.data());
    } else if (first[0] != 0 && scene.dragMode != kScrollBarDrag && !scene.wheelScrolledRecently) {
        if (scene.opening && scene.recording) {
            fb_swprintf(line.data(), line.size(), u"Opening %s of %s", first, second);
        } else if (scene.opening) {
            fb_swprintf(line.data(), line.size(), u"Opening %d %%",
                        static_cast<int32_t>(scene.sectionProgress * 100.0f + 0.5f));
        } else if (second[0] == 0) {
            fb_swprintf(line.data(), line.size(), u"Pointer %s", first);
        } else {
            fb_swprintf(line.data(), line.size(), TwoTimesFormat(scene), first, second);
        }
    } else {
        const SecondsText from = Seconds(scene.firstShownTime);
        const SecondsText to = Seconds(scene.visibleEnd);
        fb_swprintf(line.data(), line.size(), u"Displaying %s to %s", from.data(), to.data());
    }
    return line;
}

void DrawStatusLine(const StatusLineScene& scene, const view::ViewLayoutRects& rects)
{
    const LongRect area{rects.statusArea.top + 5, rects.statusArea.left + 7, rects.statusArea.bottom,
                        rects.scrollBar.left - 5};
    std::array<Text16, 256> text = StatusLineText(scene);
    LongRect rect = area;
    DrawTextureFontText(MainFont13Shared, text.data(), rect, kTextMiddle, kStatusLineColour);
    if (!StatusLineShowsPointerFields(scene.dragMode)) return;
    // The playing line empties the note field first.
    if (!scene.wholeRipPlays && scene.pointer.noteName[0] != 0) {
        rect = area;
        rect.left += kStatusNoteNameOffset;
        DrawTextureFontText(MainFont13Shared, scene.pointer.noteName.data(), rect, kTextMiddle, kStatusLineColour);
    }
    rect = area;
    rect.left += kStatusNoteNameOffset + kStatusFrequencyOffset;
    DrawTextureFontText(MainFont13Shared, scene.pointer.frequency.data(), rect, kTextMiddle, kStatusLineColour);
}
