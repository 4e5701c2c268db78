// Stands a recorder in for the menus' text drawing: every text and glyph
// that a menu draws is kept, with its rectangle and colour, in TextCalls().
#pragma once

#include <string>
#include <vector>

#include "interaction/view_menu_drawing.h"
#include "platform/rects.h"
#include "platform/text16.h"

inline std::u16string Text(const Text16* text) { return std::u16string(Text16View(text)); }

// One text or glyph a menu drew.
struct TextCall {
    std::u16string text;
    LongRect rect;
    uint32_t argb;
};

inline std::vector<TextCall>& TextCalls()
{
    static std::vector<TextCall> recorded;
    return recorded;
}

inline void RecordMenuTexts()
{
    MenuDrawText = [](FTTextureFont*, const Text16* text, LongRect& rect, int32_t, uint32_t argb) {
        TextCalls().push_back({Text(text), rect, argb});
        return int32_t{0};
    };
}
