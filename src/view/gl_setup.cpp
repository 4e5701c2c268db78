/*
 * Checks that the current GL context can draw the view, then sets the state and projection that
 * drawing relies on. InitOpenGL runs the check first, so FramebuffersInUse is settled before
 * CreateViewResources runs. SetViewportForRect is separate and works from ViewBoundsRect and the
 * backing scale at the time of the call.
 */
#include "view/gl_setup.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "platform/alerts.h"
#include "platform/view_state.h"
#include "view/backing_scale.h"
#include "view/keyboard_framebuffer.h"
#include "view/view_resources.h"

namespace {

constexpr float kLowestGlVersion = 1.9f;
constexpr int32_t kSmallestTextureLimit = 1024;

constexpr Text16 kNoFramebufferMessage[] =
    u"Your graphics hardware does not support OpenGL extension GL_EXT_framebuffer_object. "
    u"The keyboard strip is drawn without it; updating the Mesa graphics drivers of your system "
    u"may bring it back.";

// The leading number of the version string, read the same way whatever the
// locale's decimal mark.
float LeadingVersion(std::string_view version)
{
    // Parsing stops at the first character that does not fit, so "4.6.0" gives 4.6. A string that
    // starts with text, such as "OpenGL ES 3.2", gives 0 and is rejected.
    float value = 0.0f;
    const auto [end, error] = std::from_chars(version.data(), version.data() + version.size(), value);
    return error == std::errc{} && end != version.data() ? value : 0.0f;
}

// Compares whole space-separated words, so "GL_EXT_framebuffer" does not match a longer name that
// begins with it. The last word has no space after it, so its end is capped at the list's size.
bool HasExtension(std::string_view extensions, std::string_view name)
{
    for (size_t start = 0; start < extensions.size();) {
        const size_t end = std::min(extensions.find(' ', start), extensions.size());
        if (extensions.substr(start, end - start) == name) return true;
        start = end + 1;
    }
    return false;
}

const char* GlString(GLenum name) { return reinterpret_cast<const char*>(glGetString(name)); }

}  // namespace

bool CheckGlImplementation(const char* version, int32_t maxTextureSize, const char* extensions)
{
    // The null test must come first, as a string_view cannot be built from a null pointer.
    if (version == nullptr || LeadingVersion(version) < kLowestGlVersion) return false;
    if (maxTextureSize < kSmallestTextureLimit) return false;
    if (!HasExtension(extensions != nullptr ? extensions : "", "GL_EXT_framebuffer_object")) {
        ShowMessage(nullptr, kNoFramebufferMessage, 0);
        FramebuffersInUse = false;
    }
    return true;
}

bool HasGlExtension(std::string_view name)
{
    // Stays 0 if the query fails, as it does before GL 3.0, and the answer is then false.
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const auto* extension = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (extension != nullptr && name == extension) return true;
    }
    return false;
}

void ApplyFixedGlState()
{
    glShadeModel(GL_SMOOTH);
    glEnable(GL_MULTISAMPLE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Without a depth test, later drawing covers earlier drawing, so draw order decides what is on
    // top.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
}

bool InitOpenGL()
{
    GLint maxTextureSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    if (!CheckGlImplementation(GlString(GL_VERSION), maxTextureSize, GlString(GL_EXTENSIONS))) return false;
    ApplyFixedGlState();
    return CreateViewResources();
}

void SetViewportForRect(const LongRect& rect)
{
    const int32_t viewHeight = ToBackingPixelsY(ViewBoundsRect.bottom - ViewBoundsRect.top);
    const int32_t height = ToBackingPixelsY(rect.bottom - rect.top);
    // GL counts viewport y from the bottom. At a backing scale of 2, a rectangle 100 high in a
    // view 600 high starts at 1200 - 200 = 1000, touching the top.
    glViewport(0, viewHeight - height, ToBackingPixelsX(rect.right - rect.left), height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Passing the rectangle's bottom before its top is what makes y grow downwards.
    glOrtho(ToBackingPixelsX(rect.left), ToBackingPixelsX(rect.right), ToBackingPixelsY(rect.bottom),
            ToBackingPixelsY(rect.top), 0.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
}
