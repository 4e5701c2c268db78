/*
 * Keeps one GL texture for each interface image and draws the arrow in a menu's title from two of
 * them. The image index ties everything together: it picks a file name from the name table, and
 * the texture loaded from that file goes into the same slot of the shared texture array, which
 * drawing code then reads. The set has to be loaded before the arrow is drawn and deleted when it
 * is no longer needed. The arrow's turn is worked out afresh from the view clock at each draw, so
 * no animation state is kept here.
 */
#include "view/interface_textures.h"

#include <algorithm>

#include "platform/folders.h"
#include "platform/view_state.h"
#include "view/backing_scale.h"
#include "view/png_texture.h"
#include "view/view_clock.h"

// The order must match the InterfaceImage enum entry for entry: a name moved or inserted on one
// side alone gives the images after it the wrong pictures, and the compiler does not notice. A
// name left out at the end would leave a null pointer for the loader.
const Text16* const kInterfaceImageNames[kInterfaceImageCount] = {
    u"Menu.png", u"Tooltip.png", u"ToolbarInactive.png", u"ToolbarActive.png", u"MenuArrow.png",
    u"MenuArrowOn.png", u"MenuItem.png", u"MenuItemOn.png", u"MenuItemOnHL.png", u"MenuEdge.png", u"Logo.png",
    u"SonabelleCredits.png", u"Home.png", u"HomeOn.png", u"Selection.png", u"SelectionOn.png", u"Detail.png",
    u"DetailOn.png", u"Split.png", u"SplitOn.png", u"DedIdoMode.png", u"DedIdoModeOn.png",
    u"HarmonicEditMode.png", u"HarmonicEditModeOn.png", u"Copy.png", u"CopyOn.png", u"Delete.png",
    u"DeleteOn.png", u"Undo.png", u"UndoOn.png", u"Redo.png", u"RedoOn.png", u"ScrollHandleL.png",
    u"ScrollHandleLOn.png", u"ScrollHandleM.png", u"ScrollHandleMOn.png", u"ScrollHandleR.png",
    u"ScrollHandleROn.png", u"LoadingBar.png", u"LoadingBarProgress.png", u"LoadingBarStopOn.png",
    u"Starburst_Small.png", u"Starburst_Large.png", u"MixesPane.png", u"MixesPaneMenuButton.png",
    u"MixesPaneMenuButtonOn.png", u"MixesPanePlayButton.png", u"MixesPanePlayButtonOn.png",
    u"MixesPaneStopButton.png", u"MixesPaneStopButtonOn.png", u"MixesPaneBarEditButton.png",
    u"MixesPaneBarEditButtonOn.png", u"MixesPaneCancelRipButton.png", u"MixesPaneCancelRipButtonOn.png",
    u"MixesPaneReorderButton.png", u"MixesPaneReorderButtonOn.png", u"DedIdo.png", u"PlayButton.png",
    u"PlayButtonOn.png", u"StopButton.png", u"StopButtonOn.png", u"SelectionBand.png", u"AddHarmony.png",
    u"AddHarmonyOn.png", u"AddVibrato.png", u"AddVibratoOn.png", u"CorrectPitch.png", u"CorrectPitchOn.png",
    u"FlattenPitch.png", u"FlattenPitchOn.png", u"QuantizePitch.png", u"QuantizePitchOn.png", u"SlideDown.png",
    u"SlideDownOn.png", u"SlideUp.png", u"SlideUpOn.png", u"MakeQuieter.png", u"MakeQuieterOn.png",
    u"MakeLouder.png", u"MakeLouderOn.png", u"StereoPosition.png", u"StereoPositionOn.png", u"Reverb.png",
    u"ReverbOn.png", u"Purify.png", u"PurifyOn.png", u"ShiftFormant.png", u"ShiftFormantOn.png",
    u"InstrumentsPane.png", u"Minimize.png", u"MinimizeOn.png", u"Maximize.png", u"MaximizeOn.png",
    u"Restore.png", u"RestoreOn.png", u"FullScreen.png", u"FullScreenOn.png", u"CloseWindow.png",
    u"CloseWindowOn.png", u"WindowBorder.png", u"TitleBar.png", u"CreateRipCutOn.png", u"CreateRipCut.png",
    u"FacebookOn.png", u"Facebook.png", u"TwitterOn.png", u"Twitter.png", u"BarlineHandleOn.png",
    u"BarlineHandle.png", u"WhiteKey.png", u"WhiteKeyDown.png", u"BlackKey.png", u"BlackKeyDown.png",
};

GLuint InterfaceTextures[kInterfaceImageCount] = {};

bool LoadInterfaceTexture(const Text16* fileName, GLuint& texture)
{
    Text16 name[kPathCapacity];
    Text16Copy(name, kPathCapacity, u"images/");
    Text16Append(name, kPathCapacity, fileName);
    Text16 path[kPathCapacity];
    return LoadPngTexture(ResourcePath(path, name), texture);
}

bool LoadInterfaceImageSet()
{
    // A failure leaves the images already loaded in their slots; DeleteInterfaceTextures releases
    // them.
    for (int32_t image = 0; image < kInterfaceImageCount; ++image) {
        if (!LoadInterfaceTexture(kInterfaceImageNames[image], InterfaceTextures[image])) return false;
    }
    return true;
}

void DeleteInterfaceTextures()
{
    for (GLuint& texture : InterfaceTextures) DeleteTexture(texture);
}

float MenuArrowAngle(int32_t openTimeCs, int32_t nowCs)
{
    // The closed value is -1, not a time, so it must not reach the subtraction below.
    if (openTimeCs == kMenuArrowClosed) return 90.0f;
    // Capping at 10 stops the turn at 0 degrees: 5/100 s after opening gives 90 * 5 / 10 = 45, and
    // 10/100 s or more gives 0.
    const int32_t turning = std::min(10, ClockElapsed(nowCs, openTimeCs));
    return 90.0f * static_cast<float>(10 - turning) / 10.0f;
}

void DrawMenuArrow(const MenuArrowState& menu, int32_t pass, int32_t alpha)
{
    const LongRect& title = menu.title;
    const int32_t middle = (title.top + title.bottom) / 2;
    const bool open = menu.openTimeCs != kMenuArrowClosed;
    // Pass 2 turns the arrow only for state 2 or an open menu; other passes do so for any state
    // but 0. A menu in such a state but not open gets the highlighted image at 90 degrees.
    const bool turning = menu.hasArrow && (pass == 2 ? menu.state == 2 || open : menu.state != 0 || open);
    if (!turning) {
        // ShortPoint takes the vertical coordinate first.
        const ShortPoint topLeft{static_cast<int16_t>(middle - 7), static_cast<int16_t>(title.right - 27)};
        DrawTextureAtPoint(InterfaceTextures[kMenuArrowImage], topLeft, alpha, false);
        return;
    }
    const float angle = MenuArrowAngle(menu.openTimeCs, ViewClockCentiseconds());
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The translation comes before the rotation so that the arrow turns about this pivot, 15
    // points left of the title's right edge at mid-height, and not about the view's origin.
    glTranslatef(ToBackingX(static_cast<float>(title.right - 21 + 6)), ToBackingY(static_cast<float>(middle - 5 + 5)),
                 0.0f);
    if (angle > 0.0f) glRotatef(angle, 0.0f, 0.0f, 1.0f);
    // The negative offsets lay the image around the pivot, now the origin.
    DrawTextureSized(InterfaceTextures[kMenuArrowOnImage], alpha, false, -7.0f, -6.0f);
    // Without this, whatever is drawn next would be shifted and turned too; the caller's own
    // matrix is not restored.
    glLoadIdentity();
}
