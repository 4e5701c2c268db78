// The interface images: one GL texture per image file of the resources'
// "images" folder, loaded in a fixed order when the view's resources are
// created. Drawing code names an image by its index; a name of 0 is an
// image that is not loaded, and the drawing routines skip it.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "platform/rects.h"
#include "platform/text16.h"

// The images in load order. An image whose name ends in "On" is the
// highlighted (hovered or pressed) state of the one without.
enum InterfaceImage : int32_t {
    kMenuImage, kTooltipImage, kToolbarInactiveImage, kToolbarActiveImage, kMenuArrowImage, kMenuArrowOnImage,
    kMenuItemImage, kMenuItemOnImage, kMenuItemOnHLImage, kMenuEdgeImage, kLogoImage, kSonabelleCreditsImage,
    kHomeImage, kHomeOnImage, kSelectionImage, kSelectionOnImage, kDetailImage, kDetailOnImage, kSplitImage,
    kSplitOnImage, kDedIdoModeImage, kDedIdoModeOnImage, kHarmonicEditModeImage, kHarmonicEditModeOnImage,
    kCopyImage, kCopyOnImage, kDeleteImage, kDeleteOnImage, kUndoImage, kUndoOnImage, kRedoImage, kRedoOnImage,
    kScrollHandleLImage, kScrollHandleLOnImage, kScrollHandleMImage, kScrollHandleMOnImage, kScrollHandleRImage,
    kScrollHandleROnImage, kLoadingBarImage, kLoadingBarProgressImage, kLoadingBarStopOnImage,
    kStarburstSmallImage, kStarburstLargeImage, kMixesPaneImage, kMixesPaneMenuButtonImage,
    kMixesPaneMenuButtonOnImage, kMixesPanePlayButtonImage, kMixesPanePlayButtonOnImage,
    kMixesPaneStopButtonImage, kMixesPaneStopButtonOnImage, kMixesPaneBarEditButtonImage,
    kMixesPaneBarEditButtonOnImage, kMixesPaneCancelRipButtonImage, kMixesPaneCancelRipButtonOnImage,
    kMixesPaneReorderButtonImage, kMixesPaneReorderButtonOnImage, kDedIdoImage, kPlayButtonImage,
    kPlayButtonOnImage, kStopButtonImage, kStopButtonOnImage, kSelectionBandImage, kAddHarmonyImage,
    kAddHarmonyOnImage, kAddVibratoImage, kAddVibratoOnImage, kCorrectPitchImage, kCorrectPitchOnImage,
    kFlattenPitchImage, kFlattenPitchOnImage, kQuantizePitchImage, kQuantizePitchOnImage, kSlideDownImage,
    kSlideDownOnImage, kSlideUpImage, kSlideUpOnImage, kMakeQuieterImage, kMakeQuieterOnImage, kMakeLouderImage,
    kMakeLouderOnImage, kStereoPositionImage, kStereoPositionOnImage, kReverbImage, kReverbOnImage,
    kPurifyImage, kPurifyOnImage, kShiftFormantImage, kShiftFormantOnImage, kInstrumentsPaneImage,
    kMinimizeImage, kMinimizeOnImage, kMaximizeImage, kMaximizeOnImage, kRestoreImage, kRestoreOnImage,
    kFullScreenImage, kFullScreenOnImage, kCloseWindowImage, kCloseWindowOnImage, kWindowBorderImage,
    kTitleBarImage, kCreateRipCutOnImage, kCreateRipCutImage, kFacebookOnImage, kFacebookImage, kTwitterOnImage,
    kTwitterImage, kBarlineHandleOnImage, kBarlineHandleImage, kWhiteKeyImage, kWhiteKeyDownImage,
    kBlackKeyImage, kBlackKeyDownImage,
    kInterfaceImageCount
};

// The file name of each image, by index.
extern const Text16* const kInterfaceImageNames[kInterfaceImageCount];

// The texture of each image, by index; 0 while not loaded.
extern GLuint InterfaceTextures[kInterfaceImageCount];

// Loads the file of that name in the resources' "images" folder into the
// texture (LoadPngTexture).
bool LoadInterfaceTexture(const Text16* fileName, GLuint& texture);

// Loads every image in order; false at the first that fails, the later
// textures staying 0. The context must be current.
bool LoadInterfaceImageSet();

// Deletes every image's texture, setting the names to 0.
void DeleteInterfaceTextures();

// The opening time of a closed menu.
inline constexpr int32_t kMenuArrowClosed = -1;

// What DrawMenuArrow reads of an in-view menu.
struct MenuArrowState {
    LongRect title;          // the menu's title rectangle, view points
    bool hasArrow = false;   // the title shows a turning arrow
    int32_t state = 0;       // the menu's state
    int32_t openTimeCs = kMenuArrowClosed;  // when the menu opened, 1/100 s
};

// The turning arrow's angle in degrees: 90 while the menu has no opening
// time, else turning down to 0 over the first 1/10 s after it opened.
float MenuArrowAngle(int32_t openTimeCs, int32_t nowCs);

// Draws the arrow of a menu title at the alpha: the resting arrow, or in
// the given pass the turning arrow while the menu is open or active. Resets
// the model-view matrix.
void DrawMenuArrow(const MenuArrowState& menu, int32_t pass, int32_t alpha);
