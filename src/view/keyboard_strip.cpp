#include "view/keyboard_strip.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>

#include "document/interaction_hooks.h"
#include "platform/view_state.h"
#include "view/backing_scale.h"
#include "view/interface_textures.h"
#include "view/keyboard_framebuffer.h"
#include "view/pitch_axis.h"
#include "view/png_texture.h"
#include "view/time_axis.h"
#include "view/vector3f.h"

LongRect KeyboardStripRect;

namespace {

// The keys are laid out in a frame of 128 x 1024 units.
constexpr float kKeyFrameWidth = 128.0f;
constexpr float kKeyFrameHeight = 1024.0f;

constexpr float kWhiteKeyWidth = 104.0f;
constexpr float kWhiteKeyHeight = 19.0f;
constexpr float kLowestWhiteKeyTop = 988.0f;
constexpr float kBlackKeyWidth = 68.0f;
constexpr float kBlackKeyHeight = 12.0f;
constexpr float kOctaveHeight = 133.0f;

constexpr int32_t kSmallestTextureHeight = 512;

// Notes just outside the keys, whose axis positions bound the rectangle.
constexpr int32_t kNoteAboveKeys = 111;
constexpr int32_t kNoteBelowKeys = 19;

bool IsBlackKey(int32_t note)
{
    const int32_t pitchClass = note % 12;
    return pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10;
}

// The top of a black key in the octave's frame, by pitch class.
float BlackKeyTop(int32_t note)
{
    float top = 0.0f;
    switch (note % 12) {
    case 1: top = 1212.0f; break;
    case 3: top = 1189.0f; break;
    case 6: top = 1155.0f; break;
    case 8: top = 1134.0f; break;
    default: top = 1113.0f; break;
    }
    return top - kOctaveHeight * static_cast<float>(note / 12);
}

// Points per key-frame unit.
struct KeyScale {
    float x;
    float y;
};

void DrawKeys(const PressedKeyTable& pressed, int32_t alpha, const KeyScale& scale)
{
    for (const bool black : {false, true}) {
        for (int32_t note = kLowestKeyNote; note <= kHighestKeyNote; ++note) {
            if (IsBlackKey(note) != black) continue;
            const bool down = pressed[note] != 0;
            const InterfaceImage image = black ? (down ? kBlackKeyDownImage : kBlackKeyImage)
                                               : (down ? kWhiteKeyDownImage : kWhiteKeyImage);
            const KeyPlace place = KeyPlaceInFrame(note);
            DrawTexturedQuad(InterfaceTextures[image], alpha, false, 255, 255, 255, 0.0f, place.top * scale.y,
                             place.width * scale.x, place.height * scale.y);
        }
    }
}

// What the keyboard frame buffer holds. The frame shows its texture right
// after drawing into it, and the GL must finish that drawing first: the
// keys are drawn again only when they would come out otherwise.
struct KeyFrame {
    uint64_t framebuffer = 0;  // KeyboardFramebuffersMade when drawn; 0: nothing drawn
    LongRect bounds;
    int32_t textureHeight = 0;
    float backingScaleX = 0.0f;
    float backingScaleY = 0.0f;
    std::array<GLuint, kInterfaceImageCount> images{};
    std::array<uint8_t, sizeof(PressedKeyTable)> pressed{};

    bool operator==(const KeyFrame&) const = default;
};
KeyFrame DrawnKeyFrame;

KeyFrame KeyFrameOf(const PressedKeyTable& pressed, const LongRect& bounds)
{
    KeyFrame frame;
    frame.framebuffer = KeyboardFramebuffersMade;
    frame.bounds = bounds;
    frame.textureHeight = KeyboardTextureHeight;
    frame.backingScaleX = BackingScaleX;
    frame.backingScaleY = BackingScaleY;
    std::copy(std::begin(InterfaceTextures), std::end(InterfaceTextures), frame.images.begin());
    std::copy(std::begin(pressed), std::end(pressed), frame.pressed.begin());
    return frame;
}

// Into the frame buffer through the view's projection: the factors undo the
// view's size, so the key frame fills the frame buffer.
void DrawKeysIntoFramebuffer(const PressedKeyTable& pressed)
{
    LongRect bounds;
    GetViewBoundsRect(kNoWindow, &bounds);
    const KeyFrame frame = KeyFrameOf(pressed, bounds);
    if (frame == DrawnKeyFrame) return;
    DrawnKeyFrame = frame;
    const KeyScale scale{static_cast<float>(bounds.right - bounds.left) / kKeyFrameWidth,
                         static_cast<float>(bounds.bottom - bounds.top) / kKeyFrameHeight};
    glBindFramebuffer(GL_FRAMEBUFFER, KeyboardFramebuffer);
    glViewport(0, 0, ToBackingPixelsX(static_cast<int32_t>(kKeyFrameWidth)),
               ToBackingPixelsY(KeyboardTextureHeight));
    glPushAttrib(GL_COLOR_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glPopAttrib();
    DrawKeys(pressed, 255, scale);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Straight into the rectangle: the keys are laid out in the texture's own
// frame (128 x KeyboardTextureHeight points) and the model-view matrix
// stretches that frame over the rectangle, as the frame buffer's texture is
// stretched on the other path.
void DrawKeysIntoRect(const PressedKeyTable& pressed, int32_t alpha)
{
    const LongRect& rect = KeyboardStripRect;
    const auto textureHeight = static_cast<float>(KeyboardTextureHeight);
    const Vector3f translation{ToBackingX(static_cast<float>(rect.left)), ToBackingY(static_cast<float>(rect.top)),
                               0.0f};
    const Vector3f scale{static_cast<float>(rect.right - rect.left) / kKeyFrameWidth,
                         static_cast<float>(rect.bottom - rect.top) / textureHeight, 1.0f};
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(translation.x, translation.y, translation.z);
    glScalef(scale.x, scale.y, scale.z);
    DrawKeys(pressed, alpha, {1.0f, textureHeight / kKeyFrameHeight});
    glPopMatrix();
}

}  // namespace

KeyPlace KeyPlaceInFrame(int32_t note)
{
    if (IsBlackKey(note)) return {BlackKeyTop(note), kBlackKeyWidth, kBlackKeyHeight};
    int32_t whiteKeysBelow = 0;
    for (int32_t lower = kLowestKeyNote; lower < note; ++lower) whiteKeysBelow += IsBlackKey(lower) ? 0 : 1;
    return {kLowestWhiteKeyTop - kWhiteKeyHeight * static_cast<float>(whiteKeysBelow), kWhiteKeyWidth,
            kWhiteKeyHeight};
}

int32_t KeyboardTextureHeightFor(int32_t viewHeight)
{
    int32_t height = kSmallestTextureHeight;
    // Bounded, so that a backing scale of 0 cannot keep it doubling.
    while (ToBackingPixelsY(height) <= viewHeight && height < (1 << 30)) height *= 2;
    return height;
}

bool LayoutKeyboardStrip()
{
    LongRect bounds;
    GetViewBoundsRect(kNoWindow, &bounds);
    KeyboardTextureHeight = KeyboardTextureHeightFor(bounds.bottom - bounds.top);
    if (!CreateKeyboardFramebuffer()) return false;

    const PitchAxis axis = ComputePitchAxis();
    const auto axisY = [&axis](int32_t note) {
        return static_cast<double>(NoteToPitchAxisY(note, axis.span, axis.pixelsPerLn, axis.lnLow));
    };
    KeyboardStripRect.left = 0;
    KeyboardStripRect.right =
        document::interactionHooks().GetViewToggles().keyboard ? kLeftMarginWithKeyboard : kLeftMarginWithoutKeyboard;
    KeyboardStripRect.top = static_cast<int32_t>(axisY(kNoteAboveKeys) + 4.0);
    KeyboardStripRect.bottom = static_cast<int32_t>(axisY(kNoteBelowKeys) + 9.0);
    return true;
}

void DrawKeyboardStrip(const PressedKeyTable& pressed, int32_t alpha)
{
    if (FramebuffersInUse) {
        if (KeyboardFramebuffer != 0) DrawKeysIntoFramebuffer(pressed);
    } else {
        DrawKeysIntoRect(pressed, alpha);
    }
}
