// The view's own images, cursors and icon font: every file the view loads
// from resources/, with the size it must have and what is drawn into it.
// The drawing program makes the files from this table and the checker
// checks the committed files against it.
#pragma once

#include <cstdint>
#include <span>

namespace view_assets {

enum class AssetFolder : uint8_t { Images, Cursors, DesktopIcons };

// The folder of resources/ that holds the files of a kind.
const char* FolderName(AssetFolder folder);

// What is drawn into a file. Both states of a button share one art.
enum class Art : uint8_t {
    // panels and frames, most of them stretched by the view
    MenuPanel, Tooltip, ToolbarInactive, ToolbarActive, MenuItem, MenuEdge, WindowBorder, TitleBar,
    SelectionBand, ScrollHandleLeft, ScrollHandleMiddle, ScrollHandleRight, MixesPaneTab,
    InstrumentsPaneTab,
    // words and large panels
    Logo, Credits, BusyPanel, BusyProgress,
    // buttons with a pictogram
    MenuArrow, Home, Selection, Detail, Split, DedIdoMode, HarmonicEditMode, Copy, Delete, Undo,
    Redo, CreateRipCut, AddHarmony, AddVibrato, CorrectPitch, FlattenPitch, QuantizePitch,
    SlideDown, SlideUp, MakeQuieter, MakeLouder, StereoPosition, Reverb, Purify, ShiftFormant,
    Minimize, Maximize, Restore, FullScreen, CloseWindow, WebLink, WebGlobe, MenuButton, MixPlay,
    MixStop, BarEdit, CancelRip, Reorder, DedIdo, PlayButton, StopButton, BusyStop,
    BarlineHandle,
    // keys and particles
    WhiteKey, BlackKey, Starburst,
    // cursors
    DetailCursor, SplitCursor, SideArrowsCursor, SelectCursor, WestEastCursor, NorthSouthCursor,
    NorthWestSouthEastCursor, SouthWestNorthEastCursor, AdjustCursor, RipScriptCursor,
    // the program's icon, for the launcher and the windows
    AppIcon,
    // images of the Tk windows, drawn dark for their light backgrounds
    OutlineLock,
};

// The state an image shows: at rest, highlighted ("On": hovered or
// pressed, the same drawing brighter), the menu item's strongest highlight,
// or a pressed key.
enum class Look : uint8_t { Rest, Lit, Strong, Down };

struct AssetSpec {
    AssetFolder folder;
    const char* name;
    int width;
    int height;
    Art art;
    Look look = Look::Rest;
    // Cursors only: the pixel the cursor points with.
    int hotSpotX = -1;
    int hotSpotY = -1;
};

// The 113 interface images in the view's load order, the ten cursors, the
// program's icon at the sizes the desktop installs, then the images of the
// Tk windows.
std::span<const AssetSpec> ViewAssets();

inline constexpr int kInterfaceImageCount = 113;
inline constexpr int kCursorImageCount = 10;
inline constexpr int kAppIconSizes[] = {48, 128, 256};
inline constexpr int kWindowImageCount = 1;

// The icon font: our own file in resources/fonts/ with our own family name,
// holding exactly these code points.
inline constexpr const char* kIconFontFolder = "fonts";
inline constexpr const char* kIconFontFile = "SonabelleIcons-Light.otf";
inline constexpr const char* kIconFontFamily = "Sonabelle Icons";

struct IconGlyph {
    uint32_t codePoint;
    const char* meaning;
};
std::span<const IconGlyph> IconGlyphs();

}  // namespace view_assets
