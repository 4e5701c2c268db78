/*
 * Checks the start-up of OpenGL for the view: which implementations are accepted, what state
 * InitOpenGL leaves, and how the keyboard's framebuffer is made and deleted. CheckGlImplementation
 * can clear FramebuffersInUse, and CreateKeyboardFramebuffer then succeeds without making
 * anything. That flag lasts beyond a single call, so the fixture restores it, and a scripted alert
 * backend records what the user would be told.
 */
#include "view/gl_setup.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/alerts.h"
#include "view/keyboard_framebuffer.h"
#include "view/view_resources.h"
#include "view_gl_fixture.h"

namespace {

// Holds GL_EXT_framebuffer_object, whose absence switches framebuffers off and raises the alert.
constexpr const char* kAllExtensions =
    "GL_ARB_texture_non_power_of_two GL_ARB_texture_rectangle GL_ARB_point_sprite GL_ARB_vertex_buffer_object "
    "GL_EXT_framebuffer_object";

class GlSetupTest : public ViewGlTest {
protected:
    void SetUp() override { InstallAlertBackend(&alerts_); }
    void TearDown() override
    {
        // Graphics objects go before the base fixture is torn down. The backend is a member of
        // this fixture, so it must be uninstalled before it is destroyed.
        ReleaseViewGraphics();
        InstallAlertBackend(nullptr);
        // The check never switches this back on, so one test would otherwise change the outcome of
        // later ones.
        FramebuffersInUse = true;
        KeyboardTextureHeight = 1024;
        ViewGlTest::TearDown();
    }
    ScriptedAlertBackend alerts_;
};

// The version is read from the start of the string and must be at least 1.9, the texture size at
// least 1024. Text without a number, empty text and null are refused, and none of these refusals
// raises an alert or clears FramebuffersInUse.
TEST_F(GlSetupTest, TheImplementationCheckRefusesOldVersionsAndSmallTextures)
{
    const struct {
        const char* version;
        int32_t maxTextureSize;
        bool usable;
    } cases[] = {
        {"4.5 (Compatibility Profile) Mesa 22.3.6", 16384, true},
        {"1.9", 1024, true},
        {"2.1 Mesa", 1024, true},
        {"1.8", 16384, false},
        {"1.5.0 NVIDIA", 4096, false},
        {"3.0", 512, false},
        {"3.0", 1023, false},
        {"no number", 4096, false},
        {"", 4096, false},
        {nullptr, 4096, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.version != nullptr ? test.version : "(null)");
        EXPECT_EQ(CheckGlImplementation(test.version, test.maxTextureSize, kAllExtensions), test.usable);
        EXPECT_TRUE(FramebuffersInUse);
    }
    EXPECT_TRUE(alerts_.Requests().empty());
}

TEST_F(GlSetupTest, WithoutFramebuffersTheUserIsToldOnceAndTheKeyboardGoesWithoutOne)
{
    ASSERT_TRUE(OpenView(64, 64, 1.0f));
    // A name that merely contains the extension's name does not count.
    EXPECT_TRUE(CheckGlImplementation("2.1", 2048, "GL_ARB_point_sprite GL_EXT_framebuffer_object_2"));
    EXPECT_FALSE(FramebuffersInUse);
    ASSERT_EQ(alerts_.Requests().size(), 1u);
    // rfind with position 0 tests for a prefix, so the rest of the message stays free to change.
    EXPECT_EQ(alerts_.Requests()[0].message.rfind(u"Your graphics hardware does not support OpenGL extension "
                                                  u"GL_EXT_framebuffer_object.",
                                                  0),
              0u);

    EXPECT_TRUE(CreateKeyboardFramebuffer());
    EXPECT_EQ(KeyboardFramebuffer, 0u);
    EXPECT_EQ(KeyboardTexture, 0u);
    // Switched off for the run: a later check with the extension does not
    // switch it on again.
    EXPECT_TRUE(CheckGlImplementation("2.1", 2048, kAllExtensions));
    EXPECT_FALSE(FramebuffersInUse);
    EXPECT_EQ(alerts_.Requests().size(), 1u);
}

TEST_F(GlSetupTest, InitOpenGLAcceptsTheOffscreenContextAndSetsTheFixedState)
{
    ASSERT_TRUE(OpenView(16, 16, 1.0f));
    // Sets the opposite of what is expected, so the checks below can pass only if InitOpenGL
    // itself sets these states.
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glShadeModel(GL_FLAT);
    ASSERT_TRUE(InitOpenGL());

    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_MULTISAMPLE));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    GLint value = 0;
    glGetIntegerv(GL_SHADE_MODEL, &value);
    EXPECT_EQ(value, GL_SMOOTH);
    glGetIntegerv(GL_BLEND_SRC_RGB, &value);
    EXPECT_EQ(value, GL_SRC_ALPHA);
    glGetIntegerv(GL_BLEND_DST_RGB, &value);
    EXPECT_EQ(value, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_TRUE(FramebuffersInUse);
    EXPECT_TRUE(alerts_.Requests().empty());
}

TEST_F(GlSetupTest, KeyboardFramebufferIsCompleteAtTheBackingSizeOfTheKeyboardTexture)
{
    ASSERT_TRUE(OpenView(32, 32, 2.0f));
    // In points: at a scale of 2 the texture becomes 512 * 2 = 1024 pixels high.
    KeyboardTextureHeight = 512;
    ASSERT_TRUE(CreateKeyboardFramebuffer());
    ASSERT_NE(KeyboardFramebuffer, 0u);
    ASSERT_NE(KeyboardTexture, 0u);
    GLint width = 0, height = 0, bound = -1;
    glBindTexture(GL_TEXTURE_2D, KeyboardTexture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(width, 256);
    EXPECT_EQ(height, 1024);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    // Creation must leave the default framebuffer bound, or later drawing would miss the view.
    // Starting from -1 shows that the query really wrote a value.
    EXPECT_EQ(bound, 0);

    // Drawing into it lands in its texture, not in the view.
    glBindFramebuffer(GL_FRAMEBUFFER, KeyboardFramebuffer);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(PixelAt(5, 5), (Rgba{0, 0, 0, 255}));

    DeleteFramebuffer();
    EXPECT_EQ(KeyboardFramebuffer, 0u);
    // A second call with nothing left to delete must do no harm. GL keeps an error until it is
    // read, so the check below covers the earlier calls too.
    DeleteFramebuffer();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
