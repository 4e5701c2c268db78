/*
 * Measures text by running DrawTextureFontText in its measure-only mode, and shortens a text by
 * measuring ever shorter versions of it. Both go through MeasureText, so suspending measurement
 * affects fitting too: a single line then counts as 0 wide and is left uncut in any rectangle of
 * non-negative width.
 */
#include "view/text_fitting.h"

#include <cstddef>
#include <vector>

#include "document/rip_list.h"
#include "platform/tasks.h"
#include "view/texture_fonts.h"

bool TextMeasuringSuspended = false;

namespace {

bool IsHighSurrogate(Text16 unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(Text16 unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The unit offset of every character start of the text, and its length.
std::vector<size_t> CharacterStarts(const Text16* text)
{
    std::vector<size_t> starts;
    const size_t length = Text16Length(text);
    for (size_t i = 0; i < length; ++i) {
        starts.push_back(i);
        // A proper pair is one character, so its second unit is skipped and never becomes a place
        // to cut.
        if (IsHighSurrogate(text[i]) && i + 1 < length && IsLowSurrogate(text[i + 1])) ++i;
    }
    starts.push_back(length);
    return starts;
}

int32_t SingleLineWidth(FTTextureFont* font, const Text16* text)
{
    int32_t width = 0;
    int32_t height = 0;
    MeasureText(font, text, &width, &height, 0, true);
    return width;
}

}  // namespace

void MeasureText(FTTextureFont* font, const Text16* text, int32_t* width, int32_t* height, int32_t wrapWidth,
                 bool takeLock)
{
    if (TextMeasuringSuspended) {
        *width = wrapWidth;
        *height = 0;
        return;
    }
    // Remembers whether this call got the lock, so that only a lock taken here is released; when
    // it is not obtained, measuring goes on without it.
    const bool locked = takeLock && TryLockRipListState(kWaitForever) == 0;
    // With left and top at 0, the edges written back are the size itself. A null font leaves the
    // rectangle as it is, which answers the wrap width and a height of 0.
    LongRect rect{0, 0, 0, wrapWidth};
    const int32_t flags = wrapWidth == 0 ? kTextMeasureOnly : kTextMeasureOnly | kTextMultiLine;
    DrawTextureFontText(font, text, rect, flags, 0);
    if (locked) UnlockRipListState();
    *width = rect.right - rect.left;
    *height = rect.bottom - rect.top;
}

void FitTextWithEllipsis(FTTextureFont* font, Text16* text, const LongRect& rect)
{
    const int32_t room = rect.right - rect.left;
    if (SingleLineWidth(font, text) <= room) return;
    const std::vector<size_t> starts = CharacterStarts(text);
    // starts[n - 1] is where the n-th character begins: keeping n - 1
    // characters cuts there.
    for (size_t n = starts.size() - 1; n >= 1; --n) {
        const size_t cut = starts[n - 1];
        // The first cut already replaces the last character, so the ellipsis and terminator stay
        // within the text's old length: "abc" becomes "ab…", then "a…", then "…".
        text[cut] = kEllipsis;
        text[cut + 1] = 0;
        if (n == 1 || SingleLineWidth(font, text) <= room) return;
    }
}
