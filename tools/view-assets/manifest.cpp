/*
 * Holds the two fixed tables that the drawing program works from: the picture files with their
 * size, art and look, and the icon font's code points. DrawAll walks the first table to create
 * each file under its FolderName, and the contact sheet walks the same rows to read the files
 * back, so a changed name or folder takes effect on both sides at once. The tables are
 * compile-time constants handed out as spans, so they need no set-up and cannot change while the
 * program runs. Row order counts too, because the sheets place their cells by index.
 */
#include "manifest.h"

#include <array>

namespace view_assets {

namespace {

// Fills the folder column of the image rows; cursor and desktop icon rows spell their folder out.
// The image rows are not one unbroken run, since OutlineLock.png comes after the desktop icons.
// Code that wants the rows of one folder therefore has to test each row's folder and not rely on a
// range of indexes.
constexpr AssetFolder I = AssetFolder::Images;
// Fills the sixth column, the look. Rows are initialised by position, so a row that stops after
// its art gets Look::Rest and a hot spot of -1, -1 from the defaults in AssetSpec. That is why
// cursor rows write Look::Rest out: the hot spot can only follow it. For example, the
// MenuArrowOn.png row gives a 14 x 12 image with the MenuArrow art, lit, and with no hot spot, so
// the contact sheet draws it without the light ground and the red mark.
constexpr Look Lit = Look::Lit;

// Sizes: images the view draws at their natural size have the size of the
// box it draws them in; stretched images have a size that stretches
// cleanly; buttons whose box is not fixed are 32 x 32.
constexpr AssetSpec kAssets[] = {
    {I, "Menu.png", 64, 64, Art::MenuPanel},
    {I, "Tooltip.png", 32, 32, Art::Tooltip},
    {I, "ToolbarInactive.png", 32, 32, Art::ToolbarInactive},
    {I, "ToolbarActive.png", 32, 32, Art::ToolbarActive},
    {I, "MenuArrow.png", 14, 12, Art::MenuArrow},
    {I, "MenuArrowOn.png", 14, 12, Art::MenuArrow, Lit},
    {I, "MenuItem.png", 32, 26, Art::MenuItem},
    {I, "MenuItemOn.png", 32, 26, Art::MenuItem, Lit},
    {I, "MenuItemOnHL.png", 32, 26, Art::MenuItem, Look::Strong},
    {I, "MenuEdge.png", 16, 32, Art::MenuEdge},
    {I, "Logo.png", 512, 128, Art::Logo},
    {I, "SonabelleCredits.png", 1024, 512, Art::Credits},
    {I, "Home.png", 32, 32, Art::Home},
    {I, "HomeOn.png", 32, 32, Art::Home, Lit},
    {I, "Selection.png", 32, 32, Art::Selection},
    {I, "SelectionOn.png", 32, 32, Art::Selection, Lit},
    {I, "Detail.png", 32, 32, Art::Detail},
    {I, "DetailOn.png", 32, 32, Art::Detail, Lit},
    {I, "Split.png", 32, 32, Art::Split},
    {I, "SplitOn.png", 32, 32, Art::Split, Lit},
    {I, "DedIdoMode.png", 32, 32, Art::DedIdoMode},
    {I, "DedIdoModeOn.png", 32, 32, Art::DedIdoMode, Lit},
    {I, "HarmonicEditMode.png", 32, 32, Art::HarmonicEditMode},
    {I, "HarmonicEditModeOn.png", 32, 32, Art::HarmonicEditMode, Lit},
    {I, "Copy.png", 32, 32, Art::Copy},
    {I, "CopyOn.png", 32, 32, Art::Copy, Lit},
    {I, "Delete.png", 32, 32, Art::Delete},
    {I, "DeleteOn.png", 32, 32, Art::Delete, Lit},
    {I, "Undo.png", 32, 32, Art::Undo},
    {I, "UndoOn.png", 32, 32, Art::Undo, Lit},
    {I, "Redo.png", 32, 32, Art::Redo},
    {I, "RedoOn.png", 32, 32, Art::Redo, Lit},
    {I, "ScrollHandleL.png", 8, 16, Art::ScrollHandleLeft},
    {I, "ScrollHandleLOn.png", 8, 16, Art::ScrollHandleLeft, Lit},
    {I, "ScrollHandleM.png", 16, 16, Art::ScrollHandleMiddle},
    {I, "ScrollHandleMOn.png", 16, 16, Art::ScrollHandleMiddle, Lit},
    {I, "ScrollHandleR.png", 8, 16, Art::ScrollHandleRight},
    {I, "ScrollHandleROn.png", 8, 16, Art::ScrollHandleRight, Lit},
    // The busy panel and its stop button are drawn at their natural size;
    // the progress bar is stretched over the trough, 4 pixels beyond it
    // above and below.
    {I, "LoadingBar.png", 432, 206, Art::BusyPanel},
    {I, "LoadingBarProgress.png", 16, 58, Art::BusyProgress},
    {I, "LoadingBarStopOn.png", 33, 34, Art::BusyStop, Lit},
    {I, "Starburst_Small.png", 16, 16, Art::Starburst},
    {I, "Starburst_Large.png", 32, 32, Art::Starburst},
    {I, "MixesPane.png", 64, 256, Art::MixesPaneTab},
    {I, "MixesPaneMenuButton.png", 24, 24, Art::MenuButton},
    {I, "MixesPaneMenuButtonOn.png", 24, 24, Art::MenuButton, Lit},
    {I, "MixesPanePlayButton.png", 42, 24, Art::MixPlay},
    {I, "MixesPanePlayButtonOn.png", 42, 24, Art::MixPlay, Lit},
    {I, "MixesPaneStopButton.png", 42, 24, Art::MixStop},
    {I, "MixesPaneStopButtonOn.png", 42, 24, Art::MixStop, Lit},
    {I, "MixesPaneBarEditButton.png", 24, 24, Art::BarEdit},
    {I, "MixesPaneBarEditButtonOn.png", 24, 24, Art::BarEdit, Lit},
    {I, "MixesPaneCancelRipButton.png", 28, 20, Art::CancelRip},
    {I, "MixesPaneCancelRipButtonOn.png", 28, 20, Art::CancelRip, Lit},
    {I, "MixesPaneReorderButton.png", 16, 22, Art::Reorder},
    {I, "MixesPaneReorderButtonOn.png", 16, 22, Art::Reorder, Lit},
    {I, "DedIdo.png", 68, 24, Art::DedIdo},
    // The view shows "PlayButton.png" and "StopButton.png" under the
    // pointer and the "On" images at rest, so here the plain images are the
    // brighter ones.
    {I, "PlayButton.png", 80, 75, Art::PlayButton, Lit},
    {I, "PlayButtonOn.png", 80, 75, Art::PlayButton},
    {I, "StopButton.png", 80, 75, Art::StopButton, Lit},
    {I, "StopButtonOn.png", 80, 75, Art::StopButton},
    {I, "SelectionBand.png", 16, 16, Art::SelectionBand},
    {I, "AddHarmony.png", 32, 32, Art::AddHarmony},
    {I, "AddHarmonyOn.png", 32, 32, Art::AddHarmony, Lit},
    {I, "AddVibrato.png", 32, 32, Art::AddVibrato},
    {I, "AddVibratoOn.png", 32, 32, Art::AddVibrato, Lit},
    {I, "CorrectPitch.png", 32, 32, Art::CorrectPitch},
    {I, "CorrectPitchOn.png", 32, 32, Art::CorrectPitch, Lit},
    {I, "FlattenPitch.png", 32, 32, Art::FlattenPitch},
    {I, "FlattenPitchOn.png", 32, 32, Art::FlattenPitch, Lit},
    {I, "QuantizePitch.png", 32, 32, Art::QuantizePitch},
    {I, "QuantizePitchOn.png", 32, 32, Art::QuantizePitch, Lit},
    {I, "SlideDown.png", 32, 32, Art::SlideDown},
    {I, "SlideDownOn.png", 32, 32, Art::SlideDown, Lit},
    {I, "SlideUp.png", 32, 32, Art::SlideUp},
    {I, "SlideUpOn.png", 32, 32, Art::SlideUp, Lit},
    {I, "MakeQuieter.png", 32, 32, Art::MakeQuieter},
    {I, "MakeQuieterOn.png", 32, 32, Art::MakeQuieter, Lit},
    {I, "MakeLouder.png", 32, 32, Art::MakeLouder},
    {I, "MakeLouderOn.png", 32, 32, Art::MakeLouder, Lit},
    {I, "StereoPosition.png", 32, 32, Art::StereoPosition},
    {I, "StereoPositionOn.png", 32, 32, Art::StereoPosition, Lit},
    {I, "Reverb.png", 32, 32, Art::Reverb},
    {I, "ReverbOn.png", 32, 32, Art::Reverb, Lit},
    {I, "Purify.png", 32, 32, Art::Purify},
    {I, "PurifyOn.png", 32, 32, Art::Purify, Lit},
    {I, "ShiftFormant.png", 32, 32, Art::ShiftFormant},
    {I, "ShiftFormantOn.png", 32, 32, Art::ShiftFormant, Lit},
    {I, "InstrumentsPane.png", 64, 256, Art::InstrumentsPaneTab},
    {I, "Minimize.png", 32, 32, Art::Minimize},
    {I, "MinimizeOn.png", 32, 32, Art::Minimize, Lit},
    {I, "Maximize.png", 32, 32, Art::Maximize},
    {I, "MaximizeOn.png", 32, 32, Art::Maximize, Lit},
    {I, "Restore.png", 32, 32, Art::Restore},
    {I, "RestoreOn.png", 32, 32, Art::Restore, Lit},
    {I, "FullScreen.png", 32, 32, Art::FullScreen},
    {I, "FullScreenOn.png", 32, 32, Art::FullScreen, Lit},
    {I, "CloseWindow.png", 32, 32, Art::CloseWindow},
    {I, "CloseWindowOn.png", 32, 32, Art::CloseWindow, Lit},
    {I, "WindowBorder.png", 16, 16, Art::WindowBorder},
    {I, "TitleBar.png", 32, 32, Art::TitleBar},
    {I, "CreateRipCutOn.png", 32, 32, Art::CreateRipCut, Lit},
    {I, "CreateRipCut.png", 32, 32, Art::CreateRipCut},
    // The toolbar's two web links: neutral link glyphs.
    {I, "FacebookOn.png", 32, 32, Art::WebLink, Lit},
    {I, "Facebook.png", 32, 32, Art::WebLink},
    {I, "TwitterOn.png", 32, 32, Art::WebGlobe, Lit},
    {I, "Twitter.png", 32, 32, Art::WebGlobe},
    {I, "BarlineHandleOn.png", 12, 26, Art::BarlineHandle, Lit},
    {I, "BarlineHandle.png", 12, 26, Art::BarlineHandle},
    {I, "WhiteKey.png", 128, 24, Art::WhiteKey},
    {I, "WhiteKeyDown.png", 128, 24, Art::WhiteKey, Look::Down},
    {I, "BlackKey.png", 80, 14, Art::BlackKey},
    {I, "BlackKeyDown.png", 80, 14, Art::BlackKey, Look::Down},

    {AssetFolder::Cursors, "ptr_snbdetail.png", 32, 32, Art::DetailCursor, Look::Rest, 4, 24},
    {AssetFolder::Cursors, "ptr_snbsplit.png", 32, 32, Art::SplitCursor, Look::Rest, 3, 25},
    {AssetFolder::Cursors, "ptr_snbsidearrows.png", 32, 32, Art::SideArrowsCursor, Look::Rest, 15, 15},
    {AssetFolder::Cursors, "ptr_snbselect.png", 32, 32, Art::SelectCursor, Look::Rest, 7, 3},
    {AssetFolder::Cursors, "ptr_snbosxwearrows.png", 32, 32, Art::WestEastCursor, Look::Rest, 15, 15},
    {AssetFolder::Cursors, "ptr_snbosxnsarrows.png", 32, 32, Art::NorthSouthCursor, Look::Rest, 15, 15},
    {AssetFolder::Cursors, "ptr_snbosxnwsearrows.png", 32, 32, Art::NorthWestSouthEastCursor,
     Look::Rest, 15, 15},
    {AssetFolder::Cursors, "ptr_snbosxswnearrows.png", 32, 32, Art::SouthWestNorthEastCursor,
     Look::Rest, 15, 15},
    {AssetFolder::Cursors, "ptr_adjust_osx.png", 32, 32, Art::AdjustCursor, Look::Rest, 16, 1},
    {AssetFolder::Cursors, "ptr_ripscript_osx.png", 32, 32, Art::RipScriptCursor, Look::Rest, 12, 1},

    {AssetFolder::DesktopIcons, "sonabelle-48.png", 48, 48, Art::AppIcon},
    {AssetFolder::DesktopIcons, "sonabelle-128.png", 128, 128, Art::AppIcon},
    {AssetFolder::DesktopIcons, "sonabelle-256.png", 256, 256, Art::AppIcon},

    // The script editor's outline marks a locked RipScript with it.
    {I, "OutlineLock.png", 14, 14, Art::OutlineLock},
};

// Stops the build when the table's length and the counts in manifest.h disagree: 113 + 10 + 3 + 1
// = 127 rows. A new row needs the count of its group raised in the header, and a new entry in
// kAppIconSizes needs a row here. Only the total is compared, so the order of the rows, their
// folders and the pixel sizes of the icons have to be kept in step by hand.
static_assert(std::size(kAssets) ==
              kInterfaceImageCount + kCursorImageCount + std::size(kAppIconSizes) + kWindowImageCount);

// The code points lie in Unicode's private use area, so they have no standard meaning and the text
// beside each one says what the glyph shows. The glyph sheet prints both in a 64-byte label, which
// leaves 56 characters for the text after "U+F058 ". The position sets the cell: "pencil" has
// index 8 and lands in column 2 of row 1. BuildIconFont passes the font script only the family
// name and the output path, so adding an entry here does not by itself add a glyph to the font.
constexpr IconGlyph kIconGlyphs[] = {
    {0xF058, "ticked circle"},       {0xF057, "crossed circle"},
    {0xF138, "circled chevron right"}, {0xF137, "circled chevron left"},
    {0xF139, "circled chevron up"},  {0xF13A, "circled chevron down"},
    {0xF055, "circled plus"},        {0xF056, "circled minus"},
    {0xF044, "pencil"},              {0xF054, "chevron right"},
    {0xF00C, "tick"},                {0xF111, "circle"},
    {0xF023, "closed padlock"},      {0xF3C1, "open padlock"},
    {0xF067, "plus"},                {0xF2ED, "bin"},
    {0xF6A8, "speaker with waves"},  {0xF6A9, "speaker struck through"},
};

}  // namespace

// The result is relative to the resources folder and has no slash at either end; callers add the
// separators. "desktop/icons" is two levels deep, which DrawAll handles by using
// create_directories.
const char* FolderName(AssetFolder folder) {
    // There is no default label, so a compiler that checks switches over enums can point out a new
    // folder kind without a case.
    switch (folder) {
    case AssetFolder::Cursors: return "cursors";
    case AssetFolder::DesktopIcons: return "desktop/icons";
    case AssetFolder::Images: break;
    }
    // Reached by Images through its break, and by a value that matches no case, so the function
    // never returns null.
    return "images";
}

// The span points into the constant table, so it and the names in it stay valid for the whole run
// and nobody has to free them.
std::span<const AssetSpec> ViewAssets() { return kAssets; }

// Same lifetime as ViewAssets. The glyph sheet takes its row count from the span's size, so a
// longer table needs no change there.
std::span<const IconGlyph> IconGlyphs() { return kIconGlyphs; }

}  // namespace view_assets
