#include "view/kept_frame.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "view/note_pictures.h"
#include "view/quad_batch.h"

bool KeepFrameBases = true;

namespace {

// A rectangle of window pixels, x0 and y0 included.
struct WindowBox {
    int32_t x0 = INT32_MAX;
    int32_t y0 = INT32_MAX;
    int32_t x1 = INT32_MIN;
    int32_t y1 = INT32_MIN;

    bool Empty() const { return x0 >= x1 || y0 >= y1; }
    int64_t Area() const { return Empty() ? 0 : static_cast<int64_t>(x1 - x0) * (y1 - y0); }
    void Add(const WindowBox& b)
    {
        if (b.Empty()) return;
        x0 = std::min(x0, b.x0);
        y0 = std::min(y0, b.y0);
        x1 = std::max(x1, b.x1);
        y1 = std::max(y1, b.y1);
    }
};

// One quad a base draws: the batch's or a picture's, as its bytes.
struct BaseItem {
    const std::byte* bytes = nullptr;
    size_t size = 0;

    bool operator==(const BaseItem& other) const
    {
        return size == other.size && std::memcmp(bytes, other.bytes, size) == 0;
    }
    // Of its bytes, 8 at a time (the quads' sizes are multiples of 8).
    uint64_t Hash() const
    {
        uint64_t hash = 0x9E3779B97F4A7C15ull ^ size;
        for (size_t at = 0; at + 8 <= size; at += 8) {
            uint64_t word = 0;
            std::memcpy(&word, bytes + at, 8);
            hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
            hash ^= hash >> 32;
        }
        return hash;
    }
};

// The items before, found by their bytes: a chain of the items of each
// bucket in the order drawn. Its memory serves frame after frame.
class ItemIndex {
public:
    void Build(const std::vector<BaseItem>& items)
    {
        size_t buckets = 1024;
        while (buckets < 2 * items.size()) buckets *= 2;
        heads_.assign(buckets, kNone);
        chain_.assign(items.size(), kNone);
        hashes_.resize(items.size());
        for (size_t i = items.size(); i-- > 0;) {
            hashes_[i] = items[i].Hash();
            uint32_t& head = heads_[hashes_[i] & (buckets - 1)];
            chain_[i] = head;
            head = static_cast<uint32_t>(i);
        }
    }

    // The first item from `from` on with the bytes of the item; none: the
    // items' count.
    size_t Find(const std::vector<BaseItem>& items, const BaseItem& item, size_t from) const
    {
        const uint64_t hash = item.Hash();
        for (uint32_t i = heads_[hash & (heads_.size() - 1)]; i != kNone; i = chain_[i]) {
            if (i >= from && hashes_[i] == hash && items[i] == item) return i;
        }
        return items.size();
    }

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    std::vector<uint32_t> heads_;
    std::vector<uint32_t> chain_;
    std::vector<uint64_t> hashes_;
};

struct KeptFrame {
    GLuint texture = 0;
    GLuint framebuffer = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool valid = false;    // the texture holds the base described below
    bool pending = false;  // the base this frame draws is to be kept
    bool described = false;  // key, batch and pictures are those of the last frame drawn
    bool scissored = false;  // this frame draws its base only in the rectangle below, over the kept one
    WindowBox redrawn;
    FrameBaseKey key;
    std::vector<BatchVertex> batch;
    NotePictureFrame pictures;
    // Kept from frame to frame so that their memory is not asked for anew.
    NotePictureFrame nextPictures;
    std::vector<BaseItem> itemsBefore;
    std::vector<BaseItem> itemsNow;
    std::vector<uint8_t> matched;
    ItemIndex index;
};

KeptFrame& kept()
{
    static KeptFrame instance;
    return instance;
}

uint64_t Restored = 0;
uint64_t Patched = 0;

// A base whose changes cover more than this share of the viewport is drawn
// whole, and not kept: the view is scrolling or changing all over.
constexpr int64_t kMostRedrawnShareInverse = 2;  // a half
// How far ahead in the items before an item now is looked for when it is
// not the next one: quads removed since (the glow's parts split anew) are
// passed over. An item further ahead counts as changed, so that a quad
// drawn alike in many places (a panel's corner) cannot pass over the items
// between.
constexpr size_t kItemLookAhead = 4096;
constexpr size_t kBatchQuadBytes = 4 * sizeof(BatchVertex);

// The quads of a base in the order they are drawn: the batch's first count
// vertices with the picture runs between them. False when the batch's
// quads are not whole.
bool ReadBaseItems(const BatchVertex* batch, int32_t count, const NotePictureFrame& pictures,
                   std::vector<BaseItem>& items)
{
    items.clear();
    if (count % 4 != 0) return false;
    int32_t drawn = 0;
    size_t picture = 0;
    const auto addBatch = [&](int32_t upTo) {
        for (; drawn + 4 <= upTo; drawn += 4) {
            items.push_back({reinterpret_cast<const std::byte*>(batch + drawn), kBatchQuadBytes});
        }
    };
    for (size_t r = 0; r + 1 < pictures.runs.size(); r += 2) {
        if (pictures.runs[r] % 4 != 0 || pictures.runs[r + 1] % 4 != 0) return false;
        addBatch(std::min(pictures.runs[r], count));
        for (int32_t q = 0; q < pictures.runs[r + 1]; q += 4, picture += kNotePictureQuadBytes) {
            items.push_back({pictures.quads.data() + picture, kNotePictureQuadBytes});
        }
    }
    addBatch(count);
    return true;
}

// Where a base's coordinates land in the window: the projection times the
// model-view, then the viewport.
struct WindowMapping {
    float matrix[16] = {};
    const int32_t* viewport = nullptr;

    explicit WindowMapping(const FrameBaseKey& key) : viewport(key.viewport)
    {
        for (int32_t column = 0; column < 4; ++column) {
            for (int32_t row = 0; row < 4; ++row) {
                float sum = 0.0f;
                for (int32_t k = 0; k < 4; ++k) sum += key.projection[k * 4 + row] * key.modelview[column * 4 + k];
                matrix[column * 4 + row] = sum;
            }
        }
    }

    WindowBox Whole() const { return {viewport[0], viewport[1], viewport[0] + viewport[2], viewport[1] + viewport[3]}; }

    // The pixels a quad may touch, a pixel wider on every side, within the
    // viewport.
    WindowBox BoundsOf(const BaseItem& item) const
    {
        const size_t stride = item.size / 4;
        float low[2] = {INFINITY, INFINITY};
        float high[2] = {-INFINITY, -INFINITY};
        for (size_t v = 0; v < 4; ++v) {
            float p[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            std::memcpy(p, item.bytes + v * stride, (item.size == kBatchQuadBytes ? 4 : 2) * sizeof(float));
            float clip[4];
            for (int32_t row = 0; row < 4; ++row) {
                clip[row] = matrix[row] * p[0] + matrix[4 + row] * p[1] + matrix[8 + row] * p[2] + matrix[12 + row] * p[3];
            }
            if (!(clip[3] > 0.0f)) return Whole();
            for (int32_t axis = 0; axis < 2; ++axis) {
                const float at = static_cast<float>(viewport[axis]) +
                                 (clip[axis] / clip[3] + 1.0f) * 0.5f * static_cast<float>(viewport[axis + 2]);
                low[axis] = std::min(low[axis], at);
                high[axis] = std::max(high[axis], at);
            }
        }
        const WindowBox whole = Whole();
        if (!(low[0] > -1e6f && high[0] < 1e6f && low[1] > -1e6f && high[1] < 1e6f)) return whole;
        WindowBox box{static_cast<int32_t>(std::floor(low[0])) - 1, static_cast<int32_t>(std::floor(low[1])) - 1,
                      static_cast<int32_t>(std::ceil(high[0])) + 1, static_cast<int32_t>(std::ceil(high[1])) + 1};
        box.x0 = std::max(box.x0, whole.x0);
        box.y0 = std::max(box.y0, whole.y0);
        box.x1 = std::min(box.x1, whole.x1);
        box.y1 = std::min(box.y1, whole.y1);
        return box;
    }
};

// The pixels where a base drawing the items now may differ from one that
// drew the items before, both under one key. Each item now is matched to an
// equal one before, in the same order; the rest on either side are what
// changed. A pixel outside all of their bounds is covered by matched items
// only, the same quads in the same order: its colour is the same.
WindowBox ChangedPixels(const std::vector<BaseItem>& before, const std::vector<BaseItem>& now,
                        const WindowMapping& mapping, std::vector<uint8_t>& matched, ItemIndex& index)
{
    matched.assign(before.size(), 0);
    WindowBox changed;
    bool indexed = false;  // the index is made at the first item out of place
    size_t next = 0;       // the first item before not yet passed over
    for (const BaseItem& item : now) {
        size_t found = next;
        if (next >= before.size() || !(before[next] == item)) {
            if (!indexed) index.Build(before);
            indexed = true;
            found = index.Find(before, item, next);
        }
        if (found >= before.size() || found - next > kItemLookAhead) {
            changed.Add(mapping.BoundsOf(item));
            continue;
        }
        matched[found] = 1;
        next = found + 1;
    }
    for (size_t i = 0; i < before.size(); ++i) {
        if (matched[i] == 0) changed.Add(mapping.BoundsOf(before[i]));
    }
    return changed;
}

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

// Copies a rectangle of the viewport (window pixels) from the frame buffer
// into the kept texture, or back; texel for texel, nothing blended.
void CopyViewport(const KeptFrame& k, bool intoKept, const WindowBox& box)
{
    GLint read = 0;
    GLint drawn = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
    const int32_t* v = k.key.viewport;
    const auto screen = static_cast<GLuint>(k.key.framebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, intoKept ? screen : k.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, intoKept ? k.framebuffer : screen);
    const int32_t kx0 = box.x0 - v[0];
    const int32_t ky0 = box.y0 - v[1];
    const int32_t kx1 = box.x1 - v[0];
    const int32_t ky1 = box.y1 - v[1];
    if (intoKept) {
        glBlitFramebuffer(box.x0, box.y0, box.x1, box.y1, kx0, ky0, kx1, ky1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {
        glBlitFramebuffer(kx0, ky0, kx1, ky1, box.x0, box.y0, box.x1, box.y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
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
    k.scissored = false;
    k.pending = false;
    if (!KeepFrameBases) {
        k.valid = k.described = false;
        return false;
    }
    const bool sameKey = k.described && k.key == key;
    if (sameKey && IsKeptBatch(k, count) && IsCurrentNotePictureFrame(k.pictures)) {
        if (k.valid) {
            CopyViewport(k, false, WindowMapping(k.key).Whole());
            SkipNotePictureFrame();
            ++Restored;
            return true;
        }
        // A base is kept once the view has come to rest (this frame draws
        // what the one before drew), or changes in a small part only.
        k.pending = true;
        return false;
    }
    ReadNotePictureFrame(k.nextPictures);
    const WindowMapping mapping(key);
    WindowBox changed = mapping.Whole();
    if (sameKey && ReadBaseItems(k.batch.data(), static_cast<int32_t>(k.batch.size()), k.pictures, k.itemsBefore) &&
        ReadBaseItems(QuadBatch, count, k.nextPictures, k.itemsNow)) {
        changed = ChangedPixels(k.itemsBefore, k.itemsNow, mapping, k.matched, k.index);
    }
    const bool small = changed.Area() * kMostRedrawnShareInverse <= mapping.Whole().Area();
    if (small && k.valid) {
        // The kept base, and this frame's drawn again where it changed
        // (nowhere, when its quads only fall otherwise between the runs).
        CopyViewport(k, false, mapping.Whole());
        if (changed.Empty()) changed = {key.viewport[0], key.viewport[1], key.viewport[0], key.viewport[1]};
        k.redrawn = changed;
        k.scissored = true;
        glEnable(GL_SCISSOR_TEST);
        glScissor(changed.x0, changed.y0, changed.x1 - changed.x0, changed.y1 - changed.y0);
        glClear(GL_COLOR_BUFFER_BIT);
        ++Patched;
    } else {
        k.valid = false;
    }
    k.pending = small;
    k.key = key;
    k.batch.assign(QuadBatch, QuadBatch + count);
    std::swap(k.pictures, k.nextPictures);
    k.described = true;
    return false;
}

void KeepFrameBase()
{
    KeptFrame& k = kept();
    if (k.scissored) glDisable(GL_SCISSOR_TEST);
    const bool scissored = std::exchange(k.scissored, false);
    if (!std::exchange(k.pending, false)) return;
    const int32_t width = k.key.viewport[2];
    const int32_t height = k.key.viewport[3];
    if (scissored && k.valid) {
        if (!k.redrawn.Empty()) CopyViewport(k, true, k.redrawn);
    } else {
        if (width <= 0 || height <= 0 || !IsSingleSampled() || !EnsureGlObjects(k, width, height)) {
            k.valid = false;
            return;
        }
        CopyViewport(k, true, WindowMapping(k.key).Whole());
    }
    k.valid = glGetError() == GL_NO_ERROR;
}

void ForgetKeptFrameBase()
{
    KeptFrame& k = kept();
    DeleteGlObjects(k);
    k = {};
}

uint64_t FrameBasesRestored() { return Restored; }

uint64_t FrameBasesPatched() { return Patched; }
