/*
 * Composes the line at the foot of the view and draws it with two optional fields to its right.
 * StatusLineText chooses one wording by precedence, and DrawStatusLine measures that wording to
 * place the note name, then measures the name to place the frequency. StatusLineFieldsRight
 * repeats the same layout sums with the widest texts instead of the current ones, so the two must
 * change together. Widths come from MainFont13Shared, the font the drawing also uses.
 */
#include "view/status_line.h"

#include <algorithm>

#include "platform/text_format.h"
#include "view/pitch_axis.h"
#include "view/text_fitting.h"

int32_t (*StatusLineDrawText)(FTTextureFont*, const Text16*, LongRect&, int32_t, uint32_t) = DrawTextureFontText;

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

// Answers the text by value: callers keep it in a named local so that its data() stays valid
// through the fb_swprintf call.
SecondsText Seconds(double seconds)
{
    SecondsText text{};
    FormatSeconds(text.data(), true, false, seconds);
    return text;
}

int32_t TextWidth(const Text16* text)
{
    if (text[0] == 0) return 0;
    int32_t width = 0;
    int32_t height = 0;
    // Wrap width 0 asks for a single line. No lock is taken here, so a caller that needs the Rip
    // list state held must hold it already.
    MeasureText(MainFont13Shared, text, &width, &height, 0, false);
    return width;
}

// The frequency texts the read-out can show at their widest: below 1000 Hz
// with one decimal, above without (every digit is as wide as the others).
constexpr const Text16* kWidestFrequencies[] = {u"888.8 Hz", u"88888 Hz"};

// The rubber band wins over the hovered part. Each wording must keep exactly two %s, since
// StatusLineText passes the first and second time to whichever one is chosen.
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
        // Counted one hundredth ahead, so the default position of -1 reads as 0 seconds and 249
        // reads as 2.5.
        const SecondsText at = Seconds((scene.playPositionCs + 1) / 100.0);
        const SecondsText of = Seconds(scene.ripDuration);
        fb_swprintf(line.data(), line.size(), u"Playing %s of %s", at.data(), of.data());
    } else if (first[0] != 0 && scene.dragMode != kScrollBarDrag && !scene.wheelScrolledRecently) {
        if (scene.opening && scene.recording) {
            fb_swprintf(line.data(), line.size(), u"Opening %s of %s", first, second);
        } else if (scene.opening) {
            // The added half rounds to the nearest percent: 0.456 gives 45.6, then 46.1, shown as
            // 46.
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
    // The members are in the order top, left, bottom, right.
    const LongRect area{rects.statusArea.top + 5, rects.statusArea.left + kStatusLineInset, rects.statusArea.bottom,
                        rects.scrollBar.left - kStatusLineScrollBarGap};
    std::array<Text16, 256> text = StatusLineText(scene);
    // A copy, because the drawing function takes its rectangle by non-const reference and area is
    // still needed for the fields.
    LongRect rect = area;
    StatusLineDrawText(MainFont13Shared, text.data(), rect, kTextMiddle, kStatusLineColour);
    // What plays is the whole line: a read-out beside it would be stale.
    if (scene.wholeRipPlays || !StatusLineShowsPointerFields(scene.dragMode)) return;
    const Text16* name = scene.pointer.noteName.data();
    LongRect nameRect = area;
    // The name keeps its fixed column until the text reaches it: a text 150 wide leaves the offset
    // at 208, one 230 wide pushes it to 238.
    nameRect.left += std::max(kStatusNoteNameOffset, TextWidth(text.data()) + kStatusFieldGap);
    LongRect frequencyRect = area;
    // An empty name measures 0, so the frequency then stays at its least offset of 48 and does not
    // move into the gap.
    frequencyRect.left = nameRect.left + std::max(kStatusFrequencyOffset, TextWidth(name) + kStatusFieldGap);
    if (name[0] != 0) StatusLineDrawText(MainFont13Shared, name, nameRect, kTextMiddle, kStatusLineColour);
    StatusLineDrawText(MainFont13Shared, scene.pointer.frequency.data(), frequencyRect, kTextMiddle,
                       kStatusLineColour);
}

int32_t StatusLineFieldsRight(int32_t areaLeft)
{
    int32_t widestName = 0;
    Text16 name[kNoteNameCapacity];
    for (int32_t note = 0; note < 128; ++note) {
        NoteName(note, 0, name, true, nullptr);
        widestName = std::max(widestName, TextWidth(name));
    }
    int32_t widestFrequency = 0;
    for (const Text16* frequency : kWidestFrequencies) widestFrequency = std::max(widestFrequency, TextWidth(frequency));
    // The line's own text is not counted, so this holds while that text is at most 200 wide (200
    // plus the gap of 8 is 208). With a widest name of 30 and a widest frequency of 60, an
    // areaLeft of 0 gives 7 + 208 + 48 + 60 = 323.
    return areaLeft + kStatusLineInset + kStatusNoteNameOffset +
           std::max(kStatusFrequencyOffset, widestName + kStatusFieldGap) + widestFrequency;
}
