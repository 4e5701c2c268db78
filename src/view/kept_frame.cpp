#include "view/kept_frame.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <vector>

#include "view/note_pictures.h"
#include "view/quad_batch.h"

bool KeepFrameBases = true;

namespace {

struct KeptFrame {
    GLuint texture = 0;
    GLuint framebuffer = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool valid = false;    // the texture holds the base described below
    bool pending = false;  // drawn as described again, waiting to be kept
    bool described = false;  // key, batch and pictures are those of the last frame drawn
    FrameBaseKey key;
    std::vector<BatchVertex> batch;
    NotePictureFrame pictures;
};

KeptFrame& kept()
{
    static KeptFrame instance;
    return instance;
}

uint64_t Restored = 0;

bool IsKeptBatch(const KeptFrame& k, int32_t count)
{
    if (static_cast<int32_t>(k.batch.size()) != count) return false;
    return count == 0 || std::memcmp(k.batch.data(), QuadBatch, k.batch.size() * sizeof(BatchVertex)) == 0;
}

void DeleteGlObjects(KeptFrame& k)
{
    if (k.framebuffer != 0) glDeleteFramebuffers(1, &k.framebuffer);
    if (k.texture != 0) glDeleteTextures(1, &k.texture);
    k.framebuffer = 0;
    k.texture = 0;
    k.width = k.height = 0;
    k.valid = false;
}

// A texture and frame buffer of the viewport's size; false when the GL
// cannot make them.
bool EnsureGlObjects(KeptFrame& k, int32_t width, int32_t height)
{
    if (k.texture != 0 && k.width == width && k.height == height) return true;
    DeleteGlObjects(k);
    GLint drawn = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
    glGenTextures(1, &k.texture);
    glBindTexture(GL_TEXTURE_2D, k.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &k.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, k.framebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, k.texture, 0);
    const bool complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawn));
    if (!complete || glGetError() != GL_NO_ERROR) {
        DeleteGlObjects(k);
        return false;
    }
    k.width = width;
    k.height = height;
    return true;
}

// Copies the viewport's rectangle of the frame buffer into the kept
// texture, or back; texel for texel, nothing blended.
void CopyViewport(const KeptFrame& k, bool intoKept)
{
    GLint read = 0;
    GLint drawn = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
    const int32_t* v = k.key.viewport;
    const auto screen = static_cast<GLuint>(k.key.framebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, intoKept ? screen : k.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, intoKept ? k.framebuffer : screen);
    if (intoKept) {
        glBlitFramebuffer(v[0], v[1], v[0] + v[2], v[1] + v[3], 0, 0, v[2], v[3], GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {
        glBlitFramebuffer(0, 0, v[2], v[3], v[0], v[1], v[0] + v[2], v[1] + v[3], GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawn));
}

// A multisampled frame buffer would be resolved by the copy and could not
// be given back exactly.
bool IsSingleSampled()
{
    GLint sampleBuffers = 0;
    glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
    return sampleBuffers == 0;
}

}  // namespace

FrameBaseKey CurrentFrameBaseKey(const LongRect& logo)
{
    FrameBaseKey key;
    key.logo = logo;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    for (int32_t i = 0; i < 4; ++i) key.viewport[i] = viewport[i];
    glGetFloatv(GL_PROJECTION_MATRIX, key.projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, key.modelview);
    GLint framebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    key.framebuffer = framebuffer;
    key.atlasChanges = NotePictureAtlasChanges();
    return key;
}

bool RestoreKeptFrameBase(const FrameBaseKey& key, int32_t count)
{
    KeptFrame& k = kept();
    if (QuadBatch == nullptr) count = 0;
    const bool same = k.described && k.key == key && IsKeptBatch(k, count) && IsCurrentNotePictureFrame(k.pictures);
    if (same && k.valid && KeepFrameBases) {
        CopyViewport(k, false);
        SkipNotePictureFrame();
        ++Restored;
        return true;
    }
    // A base is kept once the view has come to rest (this frame draws what
    // the one before drew): copying every frame of a scroll or of playback
    // into the texture would cost a screen's texels each for nothing.
    k.valid = false;
    k.pending = KeepFrameBases && same;
    k.described = KeepFrameBases;
    if (KeepFrameBases && !same) {
        k.key = key;
        k.batch.assign(QuadBatch, QuadBatch + count);
        k.pictures = CurrentNotePictureFrame();
    }
    return false;
}

void KeepFrameBase()
{
    KeptFrame& k = kept();
    if (!k.pending) return;
    k.pending = false;
    const int32_t width = k.key.viewport[2];
    const int32_t height = k.key.viewport[3];
    if (width <= 0 || height <= 0 || !IsSingleSampled() || !EnsureGlObjects(k, width, height)) return;
    CopyViewport(k, true);
    k.valid = glGetError() == GL_NO_ERROR;
}

void ForgetKeptFrameBase()
{
    KeptFrame& k = kept();
    DeleteGlObjects(k);
    k = {};
}

uint64_t FrameBasesRestored() { return Restored; }
