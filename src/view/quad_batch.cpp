/*
 * Collects a frame's flat-coloured quads in a client-side array, copies them into a GL buffer
 * object and draws them from there. The caller owns the vertex count: it passes it by reference
 * through the appenders, which all end in AppendQuad, and then hands it to UploadQuadBatch and a
 * draw function. The array and the buffer objects are created and released separately, and an
 * upload needs both. Drawing reads the buffer, so quads appended after the last upload are not
 * drawn.
 */
#include "view/quad_batch.h"

#include <GL/glext.h>

#include <algorithm>
#include <new>

#include "view/backing_scale.h"
#include "view/kept_frame.h"

BatchVertex* QuadBatch = nullptr;
GLuint QuadBatchBuffer = 0;
GLuint TexturedQuadBuffer = 0;

namespace {

// The batch buffer's store grows (doubling) to the largest count uploaded
// and is otherwise overwritten: a store sized to each frame's count would be
// allocated (and cleared by the GL) anew every frame, and one of the
// batch's whole capacity costs the GL a clear of it on every upload.
int32_t QuadBatchStoreVertices = 0;

// The panel's corner alphas in BatchRect's corner order.
constexpr float kPanelCornerAlphas[4] = {204.0f, 255.0f, 160.0f, 102.0f};

// A corner still in view points. Vertex does the scaling to backing pixels, so the appenders can
// add widths and the one-point line thickness in points.
struct Corner {
    float x;
    float y;
    uint32_t argb;
};

BatchVertex Vertex(const Corner& corner)
{
    // Shifts split the colour into the byte order glColorPointer reads, whatever the machine's
    // byte order: 0x80FF4020 becomes red 255, green 64, blue 32, alpha 128.
    return {ToBackingX(corner.x),
            ToBackingY(corner.y),
            0.0f,
            1.0f,
            static_cast<uint8_t>(corner.argb >> 16),
            static_cast<uint8_t>(corner.argb >> 8),
            static_cast<uint8_t>(corner.argb),
            static_cast<uint8_t>(corner.argb >> 24)};
}

void AppendQuad(int32_t& count, const Corner& a, const Corner& b, const Corner& c, const Corner& d)
{
    // A quad that does not fit is dropped whole and count stays as it was. Counting from 0 in
    // steps of 4, the last accepted start is 1966472.
    if (QuadBatch == nullptr || count < 0 || count >= kQuadBatchCapacity - 4) return;
    BatchVertex* vertex = QuadBatch + count;
    vertex[0] = Vertex(a);
    vertex[1] = Vertex(b);
    vertex[2] = Vertex(c);
    vertex[3] = Vertex(d);
    count += 4;
}

uint32_t WithAlpha(uint32_t rgb, float alpha)
{
    // Clamping comes before the cast, because converting a negative or too large float to an
    // integer is undefined. Adding 0.5 rounds to nearest: 127.5 gives 128, and 255 stays 255.
    const auto byte = static_cast<uint32_t>(std::clamp(alpha, 0.0f, 255.0f) + 0.5f);
    return byte << 24 | (rgb & 0xFFFFFFu);
}

}  // namespace

bool AllocateQuadBatch()
{
    // A repeated call keeps the existing array and its contents.
    if (QuadBatch == nullptr) QuadBatch = new (std::nothrow) BatchVertex[kQuadBatchCapacity];
    return QuadBatch != nullptr;
}

void FreeQuadBatch()
{
    delete[] QuadBatch;
    // The null pointer makes the appenders and UploadQuadBatch do nothing, and lets
    // AllocateQuadBatch allocate again.
    QuadBatch = nullptr;
}

bool CreateVertexBuffers()
{
    // Deleting first keeps a second call from leaking the old buffer names. Like the deletion,
    // this needs a current GL context.
    DeleteVertexBuffers();
    glGenBuffers(1, &QuadBatchBuffer);
    glGenBuffers(1, &TexturedQuadBuffer);
    return QuadBatchBuffer != 0 && TexturedQuadBuffer != 0;
}

void DeleteVertexBuffers()
{
    // The recorded size must go with the buffer: a new buffer has no store, and a stale size would
    // let UploadQuadBatch skip glBufferData and write into nothing.
    QuadBatchStoreVertices = 0;
    for (GLuint* buffer : {&QuadBatchBuffer, &TexturedQuadBuffer}) {
        if (*buffer != 0) glDeleteBuffers(1, buffer);
        *buffer = 0;
    }
}

void BatchRect(int32_t& count, uint32_t argb, float x, float y, float width, float height)
{
    // The corners run round the outline, as GL_QUADS needs; swapping two neighbours would make the
    // quad cross itself.
    AppendQuad(count, {x, y, argb}, {x, y + height, argb}, {x + width, y + height, argb}, {x + width, y, argb});
}

void BatchViewRect(int32_t& count, const LongRect& rect, uint32_t argb)
{
    BatchRect(count, argb, static_cast<float>(rect.left), static_cast<float>(rect.top),
              static_cast<float>(rect.right - rect.left), static_cast<float>(rect.bottom - rect.top));
}

void BatchPanelRect(int32_t& count, const LongRect& rect, RGBColor colour, float opacity)
{
    // The alpha byte stays 0 here, since WithAlpha fills it in for each corner.
    const uint32_t rgb = static_cast<uint32_t>(ColorRed8(colour)) << 16 |
                         static_cast<uint32_t>(ColorGreen8(colour)) << 8 | static_cast<uint32_t>(ColorBlue8(colour));
    const float left = static_cast<float>(rect.left);
    const float top = static_cast<float>(rect.top);
    const float right = static_cast<float>(rect.right);
    const float bottom = static_cast<float>(rect.bottom);
    // An opacity of 0.5 gives the corners alphas 102, 128, 80 and 51.
    const float shade = std::clamp(opacity, 0.0f, 1.0f);
    AppendQuad(count, {left, top, WithAlpha(rgb, kPanelCornerAlphas[0] * shade)},
               {left, bottom, WithAlpha(rgb, kPanelCornerAlphas[1] * shade)},
               {right, bottom, WithAlpha(rgb, kPanelCornerAlphas[2] * shade)},
               {right, top, WithAlpha(rgb, kPanelCornerAlphas[3] * shade)});
}

void BatchLine(int32_t& count, uint32_t startArgb, uint32_t endArgb, float x1, float y1, float x2, float y2)
{
    // Only an exactly vertical line is widened in x. All others are widened in y, so a steep
    // slanting line comes out thinner than one point.
    if (x1 == x2) {
        AppendQuad(count, {x1, y1, startArgb}, {x1 + 1, y1, startArgb}, {x2 + 1, y2, endArgb}, {x2, y2, endArgb});
    } else {
        AppendQuad(count, {x1, y1, startArgb}, {x1, y1 + 1, startArgb}, {x2, y2 + 1, endArgb}, {x2, y2, endArgb});
    }
}

void BatchPixelLine(int32_t& count, uint32_t startArgb, uint32_t endArgb, float x1, float y1, float x2, float y2,
                    float a1, float a2)
{
    if (x1 == x2) {
        // The scale tested is the one across the line, which sets its thickness in pixels; the
        // ends replaced are those along it.
        if (BackingScaleX >= 2.0f) {
            y1 = a1;
            y2 = a2;
        }
    } else if (BackingScaleY >= 2.0f) {
        x1 = a1;
        x2 = a2;
    }
    BatchLine(count, startArgb, endArgb, x1, y1, x2, y2);
}

void BatchGradientRect(int32_t& count, uint32_t topArgb, uint32_t bottomArgb, float x, float y, float width,
                       float height)
{
    AppendQuad(count, {x, y, topArgb}, {x, y + height, bottomArgb}, {x + width, y + height, bottomArgb},
               {x + width, y, topArgb});
}

void BatchGradientViewRect(int32_t& count, const LongRect& rect, uint32_t topArgb, uint32_t bottomArgb)
{
    BatchGradientRect(count, topArgb, bottomArgb, static_cast<float>(rect.left), static_cast<float>(rect.top),
                      static_cast<float>(rect.right - rect.left), static_cast<float>(rect.bottom - rect.top));
}

bool UploadQuadBatch(int32_t count)
{
    if (QuadBatchBuffer == 0 || QuadBatch == nullptr) return false;
    // A negative count uploads nothing, and one that is too large is cut to the array's size, so
    // the copy never reads past its end.
    const int32_t vertices = std::clamp(count, 0, kQuadBatchCapacity);
    glBindBuffer(GL_ARRAY_BUFFER, QuadBatchBuffer);
    if (vertices > QuadBatchStoreVertices) {
        // With a store of 1000 vertices, a count of 1200 grows it to 2000 and a count of 5000 to
        // 5000. The new store's contents are undefined until the copy below fills the part in use.
        QuadBatchStoreVertices = std::min(std::max(vertices, 2 * QuadBatchStoreVertices), kQuadBatchCapacity);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(QuadBatchStoreVertices) * sizeof(BatchVertex), nullptr,
                     GL_STREAM_DRAW);
    }
    if (vertices > 0) {
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertices) * sizeof(BatchVertex), QuadBatch);
    }
    // While a buffer stays bound, later gl*Pointer calls would take client addresses as offsets
    // into it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

void DrawQuadBatch(int32_t count) { DrawQuadBatchRange(0, count); }

void DrawQuadBatchRange(int32_t first, int32_t count)
{
    if (QuadBatchBuffer == 0 || first < 0 || count <= 0 || first >= kQuadBatchCapacity) return;
    // This limits the range to the batch's capacity only; keeping it within the vertices last
    // uploaded is up to the caller.
    const int32_t drawn = std::min(count, kQuadBatchCapacity - first);
    // This call is given the client array, not the buffer, so the array should still hold what was
    // uploaded.
    if (QuadBatch != nullptr) NoteDrawnOverFrameBase(QuadBatch + first, sizeof(BatchVertex), drawn, 4);
    // The pushed attributes cover the texture switch but neither the client arrays nor the buffer
    // binding, which are therefore undone by hand below.
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_TEXTURE_2D);
    glBindBuffer(GL_ARRAY_BUFFER, QuadBatchBuffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // With a buffer bound, the pointer arguments are byte offsets into it.
    glVertexPointer(4, GL_FLOAT, sizeof(BatchVertex), reinterpret_cast<const void*>(offsetof(BatchVertex, x)));
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(BatchVertex), reinterpret_cast<const void*>(offsetof(BatchVertex, red)));
    glDrawArrays(GL_QUADS, first, drawn);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glPopAttrib();
}
