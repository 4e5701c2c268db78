// The view's ten texture fonts and the one routine that measures and draws
// text with them.
#pragma once

#include <FTGL/ftgl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rects.h"
#include "platform/text16.h"

// The font slots, created in this order by LoadTextureFonts; null while not
// loaded. MainFont13Shared is the help text's font.
extern FTTextureFont* MainFont11;
extern FTTextureFont* MainFont13;
extern FTTextureFont* MainFont13Shared;
extern FTTextureFont* MainFont9;
extern FTTextureFont* LucidaFont13;
extern FTTextureFont* LucidaFont9;
extern FTTextureFont* SecondFont13;
extern FTTextureFont* IconFont16;
extern FTTextureFont* IconFont10;
extern FTTextureFont* MainFont17;

// The families tried in turn for the main face (MainFont11, whose file the
// other main fonts share) and for the second face (SecondFont13). A try
// counts only when fontconfig has the family itself, not a stand-in.
extern std::vector<std::string> FaceFamilyCandidates;

// The family of the two interface fonts (LucidaFont13, LucidaFont9).
inline constexpr const char* kInterfaceFontFamily = "DejaVu Sans";

// The icon font: this file in the resources' "fonts" folder.
inline constexpr Text16 kIconFontFile[] = u"SonabelleIcons-Light.otf";

// Creates the ten fonts in slot order, each with glyph load flags 0x20020 and
// a face size of ToBackingPixelsX(points) at 72 dpi, replacing the fonts
// there were; false at once when a font cannot be created from any of its
// tries, the later slots then staying empty.
bool LoadTextureFonts();

// The file the main face was loaded from by the last LoadTextureFonts; empty
// when it did not load.
const std::string& MainFaceFontFile();

// Deletes the font and empties the slot; nothing for an empty slot.
void DeleteFont(FTTextureFont*& font);

// Flags of DrawTextureFontText.
inline constexpr int32_t kTextCentred = 1;
inline constexpr int32_t kTextRightAligned = 2;
inline constexpr int32_t kTextMiddle = 4;  // vertically centred; wins over kTextBottom
inline constexpr int32_t kTextBottom = 8;
inline constexpr int32_t kTextMultiLine = 16;
inline constexpr int32_t kTextMeasureOnly = 1024;

// Measures or draws text in the rectangle (view points) in the colour
// 0xAARRGGBB. Measuring (kTextMeasureOnly) writes the text's right and
// bottom edges back into rect and answers the bottom. Drawing answers
// rect.right for an empty rectangle and 0 otherwise; a single line that is
// too wide loses characters from its end until it fits, and is not drawn
// when one character does not fit. 0 without a font. The context must be
// current.
int32_t DrawTextureFontText(FTTextureFont* font, const Text16* text, LongRect& rect, int32_t flags, uint32_t argb);
