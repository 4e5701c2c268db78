#include "view/kept_frame.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "view/gl_setup.h"
#include "view/note_pictures.h"
#include "view/quad_batch.h"

bool KeepFrameBases = true;
bool FrameBufferKeepsPixels = false;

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

constexpr size_t kBatchQuadBytes = 4 * sizeof(BatchVertex);

// Of the first corner's bytes but x (and a picture's texel column), 4 at a
// time, and the opposite corner's y: the same for the quad moved sideways,
// or a picture's quad cut to another stretch of its columns. Every pairing
// compares the quads whole, so the other bytes only cost a frame's hashing
// (a playing frame hashes tens of thousands of new quads, most of which
// differ from every quad before at their first corner). Each word is
// multiplied by a multiplier of its place and the products summed, none
// waiting on another; the sum is mixed into every bit at the end. The
// vertex's size is known here, so that the words' loop unrolls.
template <size_t kStride, size_t kLeftOut>
uint64_t ShapeHashOf(const std::byte* bytes)
{
    uint64_t sum = 4 * kStride;
    uint64_t multiplier = 0x9E3779B97F4A7C15ull;
    const auto add = [&](size_t at) {
        uint32_t word = 0;
        std::memcpy(&word, bytes + at, 4);
        sum += word * multiplier;
    };
#pragma GCC unroll 16
    for (size_t at = sizeof(float); at + 4 <= kStride; at += 4) {
        multiplier += 0xD6E8FEB86659FD92ull;  // even: the multiplier stays odd
        if (at != kLeftOut) add(at);
    }
    multiplier += 0xD6E8FEB86659FD92ull;
    add(2 * kStride + sizeof(float));
    sum = (sum ^ (sum >> 33)) * 0xFF51AFD7ED558CCDull;
    sum = (sum ^ (sum >> 33)) * 0xC4CEB9FE1A85EC53ull;
    return sum ^ (sum >> 33);
}

// One quad a base draws: the batch's or a picture's, as its bytes.
struct BaseItem {
    const std::byte* bytes = nullptr;
    size_t size = 0;

    // With the sizes known the comparison takes no call into the library:
    // a playing frame compares tens of thousands of new quads.
    bool operator==(const BaseItem& other) const
    {
        if (size != other.size) return false;
        if (size == kNotePictureQuadBytes) return std::memcmp(bytes, other.bytes, kNotePictureQuadBytes) == 0;
        if (size == kBatchQuadBytes) return std::memcmp(bytes, other.bytes, kBatchQuadBytes) == 0;
        return std::memcmp(bytes, other.bytes, size) == 0;
    }
    size_t Stride() const { return size / 4; }
    float X(size_t vertex) const
    {
        float x = 0.0f;
        std::memcpy(&x, bytes + vertex * Stride(), sizeof x);
        return x;
    }
    // A base's items are the batch's quads and the pictures'.
    uint64_t ShapeHash() const
    {
        return size == kNotePictureQuadBytes ? ShapeHashOf<kNotePictureVertexBytes, kNotePictureTexelOffset>(bytes)
                                             : ShapeHashOf<sizeof(BatchVertex), 0>(bytes);
    }
};

// The items before, found by their shape (their bytes but the corners' x):
// a chain of the items of each bucket in the order drawn, and a bit per
// few buckets' worth of hashes that tells most shapes not there (most quads
// changed while playing are new) without reaching into the larger tables.
// Its memory serves frame after frame.
class ItemIndex {
public:
    void Build(const std::vector<uint64_t>& hashes)
    {
        size_t buckets = 1024;
        while (buckets < 2 * hashes.size()) buckets *= 2;
        heads_.assign(buckets, kNone);
        chain_.resize(hashes.size());
        present_.assign(buckets * kBitsABucket / 64, 0);
        hashes_ = &hashes;
        for (size_t i = hashes.size(); i-- > 0;) {
            PresenceWord(hashes[i]) |= PresenceMask(hashes[i]);
            uint32_t& head = heads_[hashes[i] & (buckets - 1)];
            chain_[i] = head;
            head = static_cast<uint32_t>(i);
        }
    }

    // The first item from `from` on with the hash that the pairing accepts;
    // none: the items' count. `from` never goes back between calls after a
    // Build: the items passed over leave their bucket's chain, so that a
    // shape drawn many times is not walked from its start at every look.
    template <typename Pairing>
    size_t Find(uint64_t hash, size_t from, const Pairing& pairs)
    {
        const std::vector<uint64_t>& hashes = *hashes_;
        const uint64_t mask = PresenceMask(hash);
        if ((PresenceWord(hash) & mask) != mask) return hashes.size();
        uint32_t& head = heads_[hash & (heads_.size() - 1)];
        while (head != kNone && head < from) head = chain_[head];
        for (uint32_t i = head; i != kNone; i = chain_[i]) {
            if (hashes[i] == hash && pairs(i)) return i;
        }
        return hashes.size();
    }

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    static constexpr size_t kBitsABucket = 4;

    // Each shape sets two bits of one word, so that a shape not there is
    // told by one memory read nearly always. From the hash's high bits: the
    // bucket takes the low ones.
    uint64_t& PresenceWord(uint64_t hash) { return present_[static_cast<size_t>(hash >> 32) & (present_.size() - 1)]; }
    static uint64_t PresenceMask(uint64_t hash) { return uint64_t{1} << (hash >> 58) | uint64_t{1} << ((hash >> 52) & 63); }

    std::vector<uint32_t> heads_;
    std::vector<uint32_t> chain_;
    std::vector<uint64_t> present_;
    const std::vector<uint64_t>* hashes_ = nullptr;
};

// The texels of a slot written into, as picture quads address them (rows
// counted from the page's bottom).
struct WrittenTexels {
    int32_t page = 0;
    float u0 = 0.0f;
    float u1 = 0.0f;
    float v0 = 0.0f;  // the top row's edge, above v1
    float v1 = 0.0f;
};

// The slots written since, listed in each cell of their page that their
// texels reach, so that a quad before looks only at those that may share
// texels with it: a scene's first frame can write thousands, each of which
// the frame before's tens of thousands of quads would be tested against.
class WrittenSlotCells {
public:
    void Build(const std::vector<WrittenTexels>& texels)
    {
        texels_ = &texels;
        starts_.assign(kCells + 1, 0);
        ForEachCell(texels, [&](size_t cell, uint32_t) { ++starts_[cell + 1]; });
        for (size_t c = 0; c < kCells; ++c) starts_[c + 1] += starts_[c];
        slots_.resize(starts_[kCells]);
        filled_.assign(starts_.begin(), starts_.end() - 1);
        ForEachCell(texels, [&](size_t cell, uint32_t slot) { slots_[filled_[cell]++] = slot; });
    }

    // Whether a slot written into one of the page's cells that the texels
    // from u0 to u1 and v0 to v1 reach passes the test: every slot whose
    // texels share a point with them lies in such a cell.
    template <typename Test>
    bool Any(int32_t page, float u0, float u1, float v0, float v1, const Test& test) const
    {
        if (page < 0 || page >= kMostNotePicturePages) return false;
        for (int32_t cv = CellOf(v0); cv <= CellOf(v1); ++cv) {
            for (int32_t cu = CellOf(u0); cu <= CellOf(u1); ++cu) {
                const size_t cell = CellIndex(page, cu, cv);
                for (uint32_t i = starts_[cell]; i < starts_[cell + 1]; ++i) {
                    if (test((*texels_)[slots_[i]])) return true;
                }
            }
        }
        return false;
    }

private:
    static constexpr int32_t kTexelsACell = 64;
    static constexpr int32_t kCellsASide = kNotePicturePageSize / kTexelsACell;
    static constexpr size_t kCells = static_cast<size_t>(kMostNotePicturePages) * kCellsASide * kCellsASide;

    // The cell of a texel coordinate, those beyond the page in the cells at
    // its edges: the order of coordinates is kept.
    static int32_t CellOf(float texel)
    {
        if (!(texel > 0.0f)) return 0;
        return static_cast<int32_t>(std::min(texel, static_cast<float>(kNotePicturePageSize - 1))) / kTexelsACell;
    }

    static size_t CellIndex(int32_t page, int32_t cu, int32_t cv)
    {
        return (static_cast<size_t>(page) * kCellsASide + static_cast<size_t>(cv)) * kCellsASide + static_cast<size_t>(cu);
    }

    // Calls visit(cell, slot) for each cell that each slot on a page of the
    // atlas reaches.
    template <typename Visit>
    static void ForEachCell(const std::vector<WrittenTexels>& texels, const Visit& visit)
    {
        for (size_t slot = 0; slot < texels.size(); ++slot) {
            const WrittenTexels& t = texels[slot];
            if (t.page < 0 || t.page >= kMostNotePicturePages) continue;
            for (int32_t cv = CellOf(t.v1); cv <= CellOf(t.v0); ++cv) {
                for (int32_t cu = CellOf(t.u0); cu <= CellOf(t.u1); ++cu) visit(CellIndex(t.page, cu, cv), static_cast<uint32_t>(slot));
            }
        }
    }

    const std::vector<WrittenTexels>* texels_ = nullptr;
    std::vector<uint32_t> starts_;  // where each cell's slots begin in slots_, and their end
    std::vector<uint32_t> slots_;
    std::vector<uint32_t> filled_;
};

// A box's cheapest partner among the boxes after it: the least growth, the
// first such.
struct Partner {
    int64_t growth = INT64_MAX;
    size_t box = SIZE_MAX;

    bool Before(const Partner& other) const
    {
        return growth < other.growth || (growth == other.growth && box < other.box);
    }
};

// Memory for marking the tiles that a redraw's boxes touch and joining them
// into rectangles, kept from frame to frame.
struct TileScratch {
    std::vector<int32_t> edges;  // column by column: boxes beginning less those ended, per row of tiles
    std::vector<uint8_t> tiles;
    std::vector<size_t> open;  // the rectangles that reach the row above
    std::vector<size_t> reaching;
    std::vector<WindowBox> bands;
    std::vector<Partner> partners;
};

// The boxes, a bit each, that begin before or end after each window
// coordinate on one axis, held from `first` to `last` (the coordinates
// asked about) and over every box's edges, with one to spare: a playing
// frame asks it of tens of thousands of quads.
class BoxEdges {
public:
    void Build(const std::vector<WindowBox>& boxes, int32_t WindowBox::*begin, int32_t WindowBox::*end, int32_t first,
               int32_t last)
    {
        int64_t low = first;
        int64_t high = last;
        for (const WindowBox& box : boxes) {
            low = std::min({low, int64_t{box.*begin}, int64_t{box.*end}});
            high = std::max({high, int64_t{box.*begin}, int64_t{box.*end}});
        }
        low_ = low - 1;
        const auto size = static_cast<size_t>(std::max<int64_t>(high + 2 - low_, 1));
        beginBefore_.assign(size, 0);
        endAfter_.assign(size, 0);
        for (size_t b = 0; b < boxes.size(); ++b) {
            beginBefore_[At(int64_t{boxes[b].*begin} + 1)] |= uint64_t{1} << b;
            endAfter_[At(int64_t{boxes[b].*end} - 1)] |= uint64_t{1} << b;
        }
        for (size_t v = 1; v < size; ++v) beginBefore_[v] |= beginBefore_[v - 1];
        for (size_t v = size - 1; v-- > 0;) endAfter_[v] |= endAfter_[v + 1];
    }

    // The boxes that overlap the span from `from` to `to`, `to` excluded,
    // both held.
    uint64_t Overlapping(int32_t from, int32_t to) const { return beginBefore_[At(to)] & endAfter_[At(from)]; }

private:
    size_t At(int64_t v) const { return static_cast<size_t>(v - low_); }

    int64_t low_ = 0;
    std::vector<uint64_t> beginBefore_;
    std::vector<uint64_t> endAfter_;
};

// The pixels of a part drawn again that picture quads drawn later draw
// opaque, a bit each, column by column: the glow's quads are a pixel or two
// wide and many tall, so that a quad's rows in one column take a word or
// two.
class CoveredPixels {
public:
    void Reset(const WindowBox& part)
    {
        part_ = part;
        words_ = static_cast<size_t>(part.y1 - part.y0 + 63) / 64;
        bits_.assign(static_cast<size_t>(part.x1 - part.x0) * words_, 0);
    }

    // The box's rows from the first to the last that hold a pixel not
    // marked; none when all are. The box lies within the part.
    WindowBox UnmarkedRows(WindowBox box) const
    {
        const Rows rows = RowsOf(box);
        const uint64_t* columns = Column(box.x0);
        const auto width = static_cast<size_t>(box.x1 - box.x0);
        // The bits of the word's rows that some column has not marked.
        const auto open = [&](size_t word) {
            uint64_t bits = 0;
            for (size_t x = 0; x < width; ++x) bits |= ~columns[x * words_ + word];
            return bits & rows.Mask(word);
        };
        for (size_t w = rows.firstWord; w <= rows.lastWord; ++w) {
            const uint64_t bits = open(w);
            if (bits == 0) continue;
            size_t v = rows.lastWord;
            uint64_t lastBits = v == w ? bits : open(v);
            while (lastBits == 0) lastBits = --v == w ? bits : open(v);
            box.y1 = RowAt(v, 63 - std::countl_zero(lastBits)) + 1;
            box.y0 = RowAt(w, std::countr_zero(bits));
            return box;
        }
        std::swap(box.y0, box.y1);
        return box;
    }

    // Marks the box's pixels; it lies within the part.
    void Mark(const WindowBox& box)
    {
        const Rows rows = RowsOf(box);
        uint64_t* columns = Column(box.x0);
        const auto width = static_cast<size_t>(box.x1 - box.x0);
        for (size_t w = rows.firstWord; w <= rows.lastWord; ++w) {
            const uint64_t mask = rows.Mask(w);
            for (size_t x = 0; x < width; ++x) columns[x * words_ + w] |= mask;
        }
    }

private:
    // A box's rows from the part's top, and the words that hold them.
    struct Rows {
        size_t top = 0;
        size_t end = 0;
        size_t firstWord = 0;
        size_t lastWord = 0;

        uint64_t Mask(size_t word) const
        {
            uint64_t mask = ~uint64_t{0};
            if (word == firstWord) mask <<= top % 64;
            if (word == lastWord) mask &= ~uint64_t{0} >> (63 - (end - 1) % 64);
            return mask;
        }
    };

    Rows RowsOf(const WindowBox& box) const
    {
        const auto top = static_cast<size_t>(box.y0 - part_.y0);
        const auto end = static_cast<size_t>(box.y1 - part_.y0);
        return {top, end, top / 64, (end - 1) / 64};
    }

    int32_t RowAt(size_t word, int32_t bit) const { return part_.y0 + static_cast<int32_t>(word * 64) + bit; }
    uint64_t* Column(int32_t x) { return bits_.data() + static_cast<size_t>(x - part_.x0) * words_; }
    const uint64_t* Column(int32_t x) const { return bits_.data() + static_cast<size_t>(x - part_.x0) * words_; }

    WindowBox part_;
    size_t words_ = 0;
    std::vector<uint64_t> bits_;
};

// What a frame draws again over the kept base moved by a whole number of
// pixels (none: 0), and where.
struct RedrawPlan {
    int32_t shift = 0;
    std::vector<WindowBox> boxes;
};

// One draw of a part drawn again: vertices of the batch, or of the part's
// picture quads.
struct PartDraw {
    bool picture = false;
    int32_t first = 0;
    int32_t count = 0;
};

// A texture of the viewport's size and the frame buffer that draws into it.
struct TextureTarget {
    GLuint texture = 0;
    GLuint framebuffer = 0;
};

struct KeptFrame {
    TextureTarget target;  // holds the kept base
    int32_t width = 0;
    int32_t height = 0;
    // The texture's column that holds the viewport's left column; the
    // columns run on from there and wrap around at the texture's right
    // edge. A scroll moves the origin instead of the texels: moving them
    // copied a screen's texels on the drawing thread every scrolling frame,
    // into a second texture.
    int32_t origin = 0;
    bool valid = false;      // the texture holds the base described below
    bool pending = false;    // the base this frame draws is to be kept
    bool described = false;  // key, batch and pictures are those of the last frame drawn
    bool scissored = false;  // this frame draws its base only in the boxes below, over the kept one
    int32_t shift = 0;       // window pixels the kept base was moved by, to the right
    std::vector<WindowBox> boxes;
    size_t pass = 0;  // the box drawn in
    // The frame's plan; its boxes trade memory with those above, so that a
    // playing frame's tens of thousands are not asked for anew.
    RedrawPlan plan;
    FrameBaseKey key;
    uint64_t atlasChanges = 0;  // the atlas's changes counted when the base was drawn
    std::vector<BatchVertex> batch;
    // The pictures of the base described; the frame being drawn hands its
    // own over once drawn, and until then they lie at picturesNow.
    NotePictureFrame pictures;
    const std::byte* picturesNow = nullptr;
    // Kept from frame to frame so that their memory is not asked for anew.
    std::vector<int32_t> runsNow;
    std::vector<BaseItem> itemsBefore;
    std::vector<BaseItem> itemsNow;
    // The items' shape hashes and window bounds; those before are the
    // frame before's items now, carried over when it planned its redraw
    // (under the same key, as every plan is). An item now paired with one
    // before takes that one's hash: the hash leaves out what pairing lets
    // differ.
    std::vector<uint64_t> hashesBefore;
    std::vector<uint64_t> hashesNow;
    std::vector<WindowBox> boundsBefore;
    std::vector<WindowBox> boundsNow;  // also while the plan is drawn
    bool plannedBefore = false;
    bool plannedNow = false;
    // The items before read and indexed by their hashes ahead of the next
    // frame's plan, while the GL finishes drawing this one's base (whether
    // they are whole, when read).
    bool itemsBeforeRead = false;
    bool itemsBeforeWhole = false;
    bool indexedBefore = false;
    std::vector<uint8_t> pairing;
    std::vector<NotePictureSlot> written;
    std::vector<WrittenTexels> writtenTexels;
    WrittenSlotCells writtenCells;
    TileScratch tiles;
    ItemIndex index;
    // The items that reach into each part drawn again, listed once a frame
    // (listed: for the boxes above). While a part is drawn again: the
    // window rows of it where each item reaching it may leave a trace
    // (none: left out), its pixels drawn opaque by picture quads drawn
    // later, the part's own copy of the picture quads it draws, and its
    // draws in order.
    std::vector<std::vector<uint32_t>> reaching;
    BoxEdges reachingColumns;
    BoxEdges reachingRows;
    bool listed = false;
    std::vector<WindowBox> shown;
    CoveredPixels covered;
    std::vector<NotePictureVertex> partPictures;
    std::vector<PartDraw> partDraws;
    // The frame buffer shows the kept base but where drawnOver says, as the
    // last frame left it; drawing over it is noted from the end of a base
    // until the next frame's copy.
    bool showsKept = false;
    bool overlaysOpen = false;
    // The view's scroll, window pixels, of the frame being composed and of
    // the kept base; the shift the frame buffer holds the kept base copied
    // by ahead of the frame's base (none: 0).
    double scrollNow = 0.0;
    double scrollKept = 0.0;
    int32_t shiftCopiedAhead = 0;
    std::vector<WindowBox> drawnOver;
    std::vector<WindowBox> copies;  // of the kept base into the frame buffer, where it drew over it
};

KeptFrame& kept()
{
    static KeptFrame instance;
    return instance;
}

uint64_t Restored = 0;
uint64_t Patched = 0;
uint64_t Moved = 0;
uint64_t CopiedWhereDrawnOver = 0;
uint64_t CopiedAhead = 0;
uint64_t PicturesLeftOut = 0;
uint64_t PixelsDrawnAgain = 0;

// A base whose changes cover more than this share of the viewport is drawn
// whole, and not kept: the view is changing all over.
constexpr int64_t kMostRedrawnShareInverse = 2;  // a half
// How far ahead in the items before an item now is looked for when it is
// not the next one: quads removed since (the glow's parts split anew, notes
// scrolled out) are passed over; near the play position of a full Rip the
// glow's parts can remove well over ten thousand in a row. An item further
// ahead counts as changed, so that a quad drawn alike in many places (a
// panel's corner) cannot pass over the items between.
constexpr size_t kItemLookAhead = 32768;
// Items that stayed are compared in stretches of at most this many, so that
// one that changed wastes little of a comparison.
constexpr size_t kMostItemsComparedTogether = 64;
// The most draws of the base, each under the scissor of one box, in a
// frame drawn again in parts. Each draw picks the quads that reach into its
// box and sets the GL up again on the drawing thread (about 0.2 ms while
// scrolling a full Rip), which costs about as much as filling this many
// pixels of the base on the GL's threads: two boxes are drawn as one when
// that adds fewer.
constexpr size_t kMostRedrawnBoxes = 64;
static_assert(kMostRedrawnBoxes <= 64, "the items reaching each box are found with a bit a box");
constexpr int64_t kPixelsOfADraw = 6000;
// Quads that lie wholly outside a part drawn again and that come between two
// of its quads of the same kind are drawn with them: under the part's
// scissor they leave every pixel alone, and one draw call costs the GL more
// than passing over this many quads does.
constexpr int32_t kMostQuadsBridged = 16;
// Beyond this many rectangles (the pairing of each with each grows as the
// cube), those starting in one band of this many tile rows are joined first.
constexpr size_t kMostRectanglesJoinedInPairs = 192;
constexpr int32_t kTilesABand = 8;
// How far a quad's corners may lie from where the GL places them after
// snapping, in window pixels: a pixel counts as covered by a quad only this
// far inside it, and as touched by it up to this far outside.
constexpr double kCornerMargin = 1.0 / 64.0;
// The redrawn parts are whole tiles of this many pixels square.
constexpr int32_t kRedrawTile = 8;
// Picture quads found sideways that decide how far the view moved.
constexpr int32_t kShiftVotes = 16;
// The software GL rasterizes what it was given only once flushed, and the
// copy into the kept base waits for all of it: a part's draws are handed
// over in pieces of about this many vertices, so that its threads shade
// one piece while the drawing thread sets up and bins the next.
constexpr int32_t kVerticesBetweenFlushes = 4096;
// How many items ahead a part's quads are fetched into the cache.
constexpr size_t kItemsFetchedAhead = 8;

// The quads of a base in the order they are drawn: the batch's first count
// vertices with the picture runs between them. False when the batch's
// quads are not whole.
bool ReadBaseItems(const BatchVertex* batch, int32_t count, std::span<const std::byte> pictures,
                   const std::vector<int32_t>& runs, std::vector<BaseItem>& items)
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
    for (size_t r = 0; r + 1 < runs.size(); r += 2) {
        if (runs[r] % 4 != 0 || runs[r + 1] % 4 != 0) return false;
        addBatch(std::min(runs[r], count));
        for (int32_t q = 0; q < runs[r + 1]; q += 4, picture += kNotePictureQuadBytes) {
            if (picture + kNotePictureQuadBytes > pictures.size()) return false;
            items.push_back({pictures.data() + picture, kNotePictureQuadBytes});
        }
    }
    addBatch(count);
    return true;
}

bool IsPicture(const BaseItem& item) { return item.size == kNotePictureQuadBytes; }

float FloatAt(const BaseItem& item, size_t vertex, size_t offset)
{
    float value = 0.0f;
    std::memcpy(&value, item.bytes + vertex * item.Stride() + offset, sizeof value);
    return value;
}

// A quad whose edges run along the axes, with the four corners of the
// rectangle, in either turn.
bool IsUpright(const BaseItem& item)
{
    const auto y = [&](size_t vertex) { return FloatAt(item, vertex, sizeof(float)); };
    return (item.X(0) == item.X(1) && item.X(2) == item.X(3) && y(0) == y(3) && y(1) == y(2)) ||
           (y(0) == y(1) && y(2) == y(3) && item.X(0) == item.X(3) && item.X(1) == item.X(2));
}

// Whether two vertices' bytes agree from `from` to the vertex's end. With
// the sizes known here the comparison takes no call into the library: a
// scrolling frame makes tens of thousands.
template <size_t kStride, size_t kFrom>
bool TailsEqual(const std::byte* a, const std::byte* b)
{
    return std::memcmp(a + kFrom, b + kFrom, kStride - kFrom) == 0;
}

// The same for the vertices of one of a base's items and one of its kind.
template <size_t kFrom>
bool TailsEqual(const BaseItem& item, const std::byte* a, const std::byte* b)
{
    return IsPicture(item) ? TailsEqual<kNotePictureVertexBytes, kFrom>(a, b) : TailsEqual<sizeof(BatchVertex), kFrom>(a, b);
}

// A quad drawn alike wherever it lies sideways: a picture with one shade
// that samples its texels exactly, or an upright batch quad whose colour
// changes, if at all, only from top to bottom (the GL's colour then does
// not depend on x at all).
bool LooksAlikeSideways(const BaseItem& item)
{
    const size_t stride = item.Stride();
    if (IsPicture(item)) {
        if (FloatAt(item, 0, kNotePictureStretchedOffset) > 0.5f) return false;
        for (size_t vertex = 1; vertex < 4; ++vertex) {
            if (!TailsEqual<kNotePictureVertexBytes, kNotePictureStretchedOffset>(item.bytes, item.bytes + vertex * stride)) {
                return false;
            }
        }
        return true;
    }
    if (!IsUpright(item)) return false;
    for (size_t a = 0; a < 4; ++a) {
        for (size_t b = a + 1; b < 4; ++b) {
            if (FloatAt(item, a, sizeof(float)) == FloatAt(item, b, sizeof(float)) &&
                !TailsEqual<sizeof(BatchVertex), 2 * sizeof(float)>(item.bytes + a * stride, item.bytes + b * stride)) {
                return false;
            }
        }
    }
    return true;
}

// The floor and the ceiling of a value that an int32_t holds, without the
// call into the maths library that the base instruction set needs for them:
// a playing frame takes them hundreds of thousands of times.
// A float is compared as a float: every int32_t it truncates to converts
// back exactly wherever the fraction matters.
template <typename Real>
int32_t FloorOf(Real value)
{
    const auto truncated = static_cast<int32_t>(value);
    return static_cast<Real>(truncated) > value ? truncated - 1 : truncated;
}

template <typename Real>
int32_t CeilingOf(Real value)
{
    const auto truncated = static_cast<int32_t>(value);
    return static_cast<Real>(truncated) < value ? truncated + 1 : truncated;
}

// How far the value lies from the nearest integer, without the maths
// library's rounding call (while scrolling, each of ten thousand quads
// moved asks it at every corner). The fraction above the floor is exact,
// and so is its distance to 1 wherever that is the smaller.
double DistanceToInteger(double value)
{
    if (!(std::abs(value) < 1e9)) return std::abs(value - std::round(value));
    const double above = value - FloorOf(value);
    return std::min(above, 1.0 - above);
}

// Four floats, four int32_t, two doubles or two int32_t, worked on at once.
using Floats4 = float __attribute__((vector_size(16)));
using Ints4 = int32_t __attribute__((vector_size(16)));
using Doubles2 = double __attribute__((vector_size(16)));
using Ints2 = int32_t __attribute__((vector_size(8)));

// The box whose x0, y0, x1 and y1 are the lanes, cut to the part: the
// first two lanes raised to the part's, the last two lowered to them.
WindowBox ClippedLanes(Ints4 lanes, const WindowBox& part)
{
    const auto limits = std::bit_cast<Ints4>(part);
    const Ints4 beyond = lanes > limits;
    const Ints4 clipped = __builtin_shufflevector(beyond ? lanes : limits, beyond ? limits : lanes, 0, 1, 6, 7);
    return std::bit_cast<WindowBox>(clipped);
}

// FloorOf and CeilingOf of two values at once; a comparison answers -1
// where true.
Ints2 FloorsOf(Doubles2 values)
{
    const Ints2 truncated = __builtin_convertvector(values, Ints2);
    return truncated + __builtin_convertvector(__builtin_convertvector(truncated, Doubles2) > values, Ints2);
}

Ints2 CeilingsOf(Doubles2 values)
{
    const Ints2 truncated = __builtin_convertvector(values, Ints2);
    return truncated - __builtin_convertvector(__builtin_convertvector(truncated, Doubles2) < values, Ints2);
}

// Where a base's coordinates land in the window: the projection times the
// model-view, then the viewport.
struct WindowMapping {
    float matrix[16] = {};
    const int32_t* viewport = nullptr;
    // x in the window follows x alone and y y alone, every entry finite:
    // a finite corner's other coordinate, its z (0) and its w (1) then add
    // only zeros to its clip coordinates, which leave the sums as they are.
    bool separable = false;
    // Asked of every quad of a playing frame, so worked out once: whether
    // the mapping keeps the axes apart, and the viewport's pixels.
    bool apart = false;
    WindowBox whole;
    // The viewport's corner and size on each axis, as the mappings to the
    // window reckon them in single and in double precision.
    float origin[2] = {};
    float extent[2] = {};
    double originDouble[2] = {};
    double extentDouble[2] = {};
    // The scale, the offset, the viewport's corner and its size of x and
    // y, then of x and y again, as the single precision mapping takes them.
    Floats4 laneScale = {};
    Floats4 laneOffset = {};
    Floats4 laneOrigin = {};
    Floats4 laneExtent = {};

    explicit WindowMapping(const FrameBaseKey& key) : viewport(key.viewport)
    {
        for (int32_t column = 0; column < 4; ++column) {
            for (int32_t row = 0; row < 4; ++row) {
                float sum = 0.0f;
                for (int32_t k = 0; k < 4; ++k) sum += key.projection[k * 4 + row] * key.modelview[column * 4 + k];
                matrix[column * 4 + row] = sum;
            }
        }
        apart = KeepsAxesApart();
        separable = apart && std::all_of(std::begin(matrix), std::end(matrix), [](float m) { return std::isfinite(m); });
        whole = {viewport[0], viewport[1], viewport[0] + viewport[2], viewport[1] + viewport[3]};
        for (int32_t axis = 0; axis < 2; ++axis) {
            origin[axis] = static_cast<float>(viewport[axis]);
            extent[axis] = static_cast<float>(viewport[axis + 2]);
            originDouble[axis] = viewport[axis];
            extentDouble[axis] = viewport[axis + 2];
        }
        laneScale = Floats4{matrix[0], matrix[5], matrix[0], matrix[5]};
        laneOffset = Floats4{matrix[12], matrix[13], matrix[12], matrix[13]};
        laneOrigin = Floats4{origin[0], origin[1], origin[0], origin[1]};
        laneExtent = Floats4{extent[0], extent[1], extent[0], extent[1]};
    }

    WindowBox Whole() const { return whole; }

    WindowBox Clipped(WindowBox box) const
    {
        box.x0 = std::max(box.x0, whole.x0);
        box.y0 = std::max(box.y0, whole.y0);
        box.x1 = std::min(box.x1, whole.x1);
        box.y1 = std::min(box.y1, whole.y1);
        return box;
    }

    // Where clip coordinates with w > 0 land in the window on the axis.
    float WindowAt(int32_t axis, float clip, float w) const
    {
        // Most mappings leave w at 1, which a division would not change.
        const float ndc = w == 1.0f ? clip : clip / w;
        return origin[axis] + (ndc + 1.0f) * 0.5f * extent[axis];
    }

    // Whether every corner is finite (corners 0 and 1 in the first, 2 and 3
    // in the second, each x then y): a coordinate times zero is zero unless
    // it is infinite or not a number. No branch for each coordinate: a
    // playing frame asks it of tens of thousands of new quads.
    static bool AllFinite(Floats4 first, Floats4 second)
    {
        const Floats4 probe = first * 0.0f + second * 0.0f;
        return probe[0] + probe[1] + probe[2] + probe[3] == 0.0f;
    }

    // Whether the corners' bounds may be found from their least and
    // greatest coordinates (SeparableEnds).
    bool MapsEndsOf(Floats4 first, Floats4 second) const
    {
        return separable && viewport[2] > 0 && viewport[3] > 0 && AllFinite(first, second);
    }

    // The pixels the corners' quad may touch, a pixel wider on every side,
    // within the viewport.
    WindowBox BoundsOfCorners(const float (&corners)[4][2]) const
    {
        Floats4 first;
        Floats4 second;
        std::memcpy(&first, corners[0], sizeof first);
        std::memcpy(&second, corners[2], sizeof second);
        if (MapsEndsOf(first, second)) return PixelsAround(SeparableEnds(first, second));
        float low[2] = {INFINITY, INFINITY};
        float high[2] = {-INFINITY, -INFINITY};
        for (const auto& corner : corners) {
            float clip[4];
            const float p[4] = {corner[0], corner[1], 0.0f, 1.0f};
            for (int32_t row = 0; row < 4; ++row) {
                clip[row] = matrix[row] * p[0] + matrix[4 + row] * p[1] + matrix[8 + row] * p[2] + matrix[12 + row] * p[3];
            }
            if (!(clip[3] > 0.0f)) return Whole();
            for (int32_t axis = 0; axis < 2; ++axis) {
                const float at = WindowAt(axis, clip[axis], clip[3]);
                low[axis] = std::min(low[axis], at);
                high[axis] = std::max(high[axis], at);
            }
        }
        return PixelsAround(Floats4{low[0], low[1], high[0], high[1]});
    }

    // Where a mapping that keeps the axes apart takes the finite corners'
    // least x and y, then their greatest (corners 0 and 1 in the first, 2
    // and 3 in the second), in the window: the least and the greatest x and
    // y there. Each axis maps through steps that each keep the order of
    // values or reverse it (rounding never breaks a tie the other way): the
    // corners' least and greatest coordinate land on the ends, and the
    // corners between need not be mapped. Both axes at once, each lane as
    // WindowAt takes its axis.
    Floats4 SeparableEnds(Floats4 first, Floats4 second) const
    {
        const Floats4 pairLeast = second < first ? second : first;
        const Floats4 pairMost = first < second ? second : first;
        const Floats4 otherLeast = __builtin_shufflevector(pairLeast, pairLeast, 2, 3, 0, 1);
        const Floats4 otherMost = __builtin_shufflevector(pairMost, pairMost, 2, 3, 0, 1);
        const Floats4 ends = __builtin_shufflevector(otherLeast < pairLeast ? otherLeast : pairLeast,
                                                     pairMost < otherMost ? otherMost : pairMost, 0, 1, 4, 5);
        Floats4 clip = laneScale * ends + laneOffset;
        if (matrix[15] != 1.0f) clip = clip / matrix[15];  // most mappings leave w at 1
        const Floats4 window = laneOrigin + (clip + 1.0f) * 0.5f * laneExtent;
        const Floats4 swapped = __builtin_shufflevector(window, window, 2, 3, 0, 1);
        return __builtin_shufflevector(swapped < window ? swapped : window, window < swapped ? swapped : window, 0, 1, 4,
                                       5);
    }

    // The pixels from the window's least x and y to its greatest (the
    // bounds' lanes 0 and 1, then 2 and 3) may touch, a pixel wider on every
    // side, within the viewport: the whole viewport when they lie far out.
    WindowBox PixelsAround(Floats4 bounds) const
    {
        if (!(bounds[0] > -1e6f && bounds[2] < 1e6f && bounds[1] > -1e6f && bounds[3] < 1e6f)) return Whole();
        // Floors of the least, ceilings of the greatest, as FloorOf and
        // CeilingOf take them: a comparison answers -1 where true.
        const Ints4 truncated = __builtin_convertvector(bounds, Ints4);
        const Floats4 back = __builtin_convertvector(truncated, Floats4);
        const Ints4 above = back > bounds;
        const Ints4 below = back < bounds;
        const Ints4 lanes = truncated + __builtin_shufflevector(above - 1, 1 - below, 0, 1, 6, 7);
        return ClippedLanes(lanes, whole);
    }

    // The pixels that count points may touch, a pixel wider on every side,
    // within the viewport; point(i, p) fills in the i'th from (0, 0, 0, 1).
    template <typename Point>
    WindowBox BoundsOfPoints(int32_t count, const Point& point) const
    {
        float low[2] = {INFINITY, INFINITY};
        float high[2] = {-INFINITY, -INFINITY};
        for (int32_t i = 0; i < count; ++i) {
            float p[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            point(i, p);
            float clip[4];
            for (int32_t row = 0; row < 4; ++row) {
                clip[row] = matrix[row] * p[0] + matrix[4 + row] * p[1] + matrix[8 + row] * p[2] + matrix[12 + row] * p[3];
            }
            if (!(clip[3] > 0.0f)) return Whole();
            for (int32_t axis = 0; axis < 2; ++axis) {
                low[axis] = std::min(low[axis], clip[axis] / clip[3]);
                high[axis] = std::max(high[axis], clip[axis] / clip[3]);
            }
        }
        // The viewport maps normalized coordinates to pixels in order, so
        // the extremes map to the extremes.
        const auto window = [&](int32_t axis, float ndc) {
            return origin[axis] + (ndc + 1.0f) * 0.5f * extent[axis];
        };
        return PixelsAround(Floats4{window(0, low[0]), window(1, low[1]), window(0, high[0]), window(1, high[1])});
    }

    // BoundsOfCorners of a quad of the base, its corners read where they
    // lie: a playing frame bounds tens of thousands of new quads.
    WindowBox BoundsOf(const BaseItem& item) const
    {
        const size_t stride = item.Stride();
        Floats4 first;
        Floats4 second;
        std::memcpy(&first, item.bytes, 2 * sizeof(float));
        std::memcpy(reinterpret_cast<std::byte*>(&first) + 2 * sizeof(float), item.bytes + stride, 2 * sizeof(float));
        std::memcpy(&second, item.bytes + 2 * stride, 2 * sizeof(float));
        std::memcpy(reinterpret_cast<std::byte*>(&second) + 2 * sizeof(float), item.bytes + 3 * stride, 2 * sizeof(float));
        if (MapsEndsOf(first, second)) return PixelsAround(SeparableEnds(first, second));
        float corners[4][2];
        for (size_t v = 0; v < 4; ++v) {
            corners[v][0] = item.X(v);
            corners[v][1] = FloatAt(item, v, sizeof(float));
        }
        return BoundsOfCorners(corners);
    }

    // The coordinate on the axis that the window maps to the edge between
    // its pixels at edge; the mapping keeps the axes apart.
    double CoordinateAt(int32_t axis, int32_t edge) const
    {
        const double clip = ((edge - viewport[axis]) / (0.5 * viewport[axis + 2]) - 1.0) * matrix[15];
        return (clip - matrix[12 + axis]) / matrix[axis * 5];
    }

    // Whether x in the window follows x alone, and y y alone.
    bool KeepsAxesApart() const
    {
        return matrix[1] == 0.0f && matrix[4] == 0.0f && matrix[3] == 0.0f && matrix[7] == 0.0f && matrix[15] > 0.0f;
    }

    // Where two coordinates on the axis land in the window, in double
    // precision; the mapping keeps the axes apart.
    Doubles2 WindowCoordinates(int32_t axis, float first, float second) const
    {
        Doubles2 clip =
            static_cast<double>(matrix[axis * 5]) * Doubles2{first, second} + static_cast<double>(matrix[12 + axis]);
        if (matrix[15] != 1.0f) clip = clip / static_cast<double>(matrix[15]);  // most mappings leave w at 1
        return originDouble[axis] + (clip + 1.0) * 0.5 * extentDouble[axis];
    }

    // The window pixels of the part whose centres lie inside the rectangle
    // between the window coordinates x and y by at least the margin
    // (outside it by as much, when negative).
    static WindowBox CentresWithin(Doubles2 x, Doubles2 y, double margin, const WindowBox& part)
    {
        const Doubles2 a = __builtin_shufflevector(x, y, 0, 2);
        const Doubles2 b = __builtin_shufflevector(x, y, 1, 3);
        const Doubles2 least = b < a ? b : a;
        const Doubles2 most = a < b ? b : a;
        const Ints2 first = CeilingsOf(least + margin - 0.5);
        const Ints2 end = FloorsOf(most - margin - 0.5) + 1;
        return ClippedLanes(__builtin_shufflevector(first, end, 0, 1, 2, 3), part);
    }

    // Window pixels a move of the coordinates by dx moves everything, when
    // it moves everything alike by whole pixels sideways only; else 0.
    int32_t WindowShiftOf(float dx) const
    {
        if (matrix[1] != 0.0f || matrix[3] != 0.0f || matrix[7] != 0.0f || matrix[11] != 0.0f || !(matrix[15] > 0.0f)) {
            return 0;
        }
        const double pixels = static_cast<double>(dx) * matrix[0] * 0.5 * viewport[2] / matrix[15];
        const double whole = std::round(pixels);
        return std::abs(pixels - whole) < 1e-4 && std::abs(whole) < 1e6 ? static_cast<int32_t>(whole) : 0;
    }

    // Whether every corner lies on the GL's grid of sub-pixels in the window
    // sideways, far from where rounding could take it either way: then the
    // quad moved by whole pixels covers the same pixels moved.
    bool OnSubpixelGrid(const BaseItem& item) const
    {
        for (size_t v = 0; v < 4; ++v) {
            const double clip = static_cast<double>(matrix[0]) * item.X(v) +
                                static_cast<double>(matrix[4]) * FloatAt(item, v, sizeof(float)) + matrix[12];
            const double at = viewport[0] + (clip / matrix[15] + 1.0) * 0.5 * viewport[2];
            if (DistanceToInteger(at * 64.0) > 0.05) return false;
        }
        return true;
    }
};

// The window mapping that picture quads' facts are found under: the kept
// base's, under which the next plan compares. Changed on the drawing
// thread between sweeps (as a frame is described, or the kept base
// forgotten), read by the sweeps' threads.
struct FactsMapping {
    uint32_t generation = 0;  // none: 0
    FrameBaseKey key;
    std::optional<WindowMapping> mapping;
};

FactsMapping& factsMapping()
{
    static FactsMapping instance;
    return instance;
}

uint32_t FactsMappingsMade = 0;

// Facts found from now on are found under the key's mapping (none: null).
void FindFactsUnder(const FrameBaseKey* key)
{
    FactsMapping& f = factsMapping();
    if (key == nullptr) {
        f.generation = 0;
        return;
    }
    if (f.generation != 0 && f.key == *key) return;
    f.key = *key;
    f.mapping.emplace(f.key);
    if (++FactsMappingsMade == 0) ++FactsMappingsMade;
    f.generation = FactsMappingsMade;
}

// The facts of the frame's picture quads that were found under the key's
// mapping, by the quads' place in the frame; none when they are not all
// known.
class FrameFacts {
public:
    FrameFacts(const FrameBaseKey& key, const std::byte* pictures)
        : pictures_(pictures), facts_(NotePictureFrameFacts())
    {
        const FactsMapping& f = factsMapping();
        generation_ = f.generation != 0 && f.key == key ? f.generation : 0;
        if (facts_.size() * kNotePictureQuadBytes != NotePictureFrameQuads().size() ||
            NotePictureFrameQuads().data() != pictures) {
            facts_ = {};
        }
    }

    // Of a picture item of the frame.
    const NotePictureQuadFacts* Of(const BaseItem& item) const
    {
        if (facts_.empty()) return nullptr;
        return &facts_[static_cast<size_t>(item.bytes - pictures_) / kNotePictureQuadBytes];
    }

    // Whether the facts were found under the key's mapping.
    bool Mapped(const NotePictureQuadFacts& facts) const { return generation_ != 0 && facts.mapping == generation_; }

private:
    const std::byte* pictures_ = nullptr;
    std::span<const NotePictureQuadFacts> facts_;
    uint32_t generation_ = 0;
};

WindowBox BoxOf(const int32_t (&lanes)[4])
{
    WindowBox box;
    std::memcpy(&box, lanes, sizeof box);
    return box;
}

}  // namespace

void FindNotePictureQuadFacts(std::span<const NotePictureVertex, 4> quad, NotePictureQuadFacts& facts)
{
    const BaseItem item{reinterpret_cast<const std::byte*>(quad.data()), kNotePictureQuadBytes};
    facts.shape = item.ShapeHash();
    const FactsMapping& f = factsMapping();
    facts.mapping = f.generation;
    if (f.generation == 0) return;
    const WindowMapping& mapping = *f.mapping;
    const WindowBox bounds = mapping.BoundsOf(item);
    std::memcpy(facts.bounds, &bounds, sizeof bounds);
}

namespace {

WindowBox Shifted(WindowBox box, int32_t shift)
{
    if (box.Empty()) return box;
    box.x0 += shift;
    box.x1 += shift;
    return box;
}

WindowBox Clipped(WindowBox box, const WindowBox& part)
{
    box.x0 = std::max(box.x0, part.x0);
    box.y0 = std::max(box.y0, part.y0);
    box.x1 = std::min(box.x1, part.x1);
    box.y1 = std::min(box.y1, part.y1);
    return box;
}

WindowBox Joined(WindowBox a, const WindowBox& b)
{
    a.Add(b);
    return a;
}

// The area joining two boxes adds to theirs.
int64_t JoinGrowth(const WindowBox& a, const WindowBox& b) { return Joined(a, b).Area() - a.Area() - b.Area(); }

Partner CheapestPartnerOf(const std::vector<WindowBox>& boxes, size_t i)
{
    Partner best;
    for (size_t j = i + 1; j < boxes.size(); ++j) {
        const Partner candidate{JoinGrowth(boxes[i], boxes[j]), j};
        if (candidate.Before(best)) best = candidate;
    }
    return best;
}

// Joins the pair that adds the least area (the first such, box by box),
// while that adds fewer pixels than a draw costs, and until at most
// kMostRedrawnBoxes are left. Each box keeps its cheapest partner after it:
// a join changes one box and moves the last into the place of the other,
// so only the boxes whose partner was among those three look through all
// the others again.
void JoinCheapestPairs(std::vector<WindowBox>& boxes, std::vector<Partner>& partners)
{
    partners.resize(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) partners[i] = CheapestPartnerOf(boxes, i);
    while (boxes.size() > 1) {
        size_t joined = 0;
        for (size_t i = 1; i < boxes.size(); ++i) {
            if (partners[i].growth < partners[joined].growth) joined = i;
        }
        const size_t gone = partners[joined].box;
        if (boxes.size() <= kMostRedrawnBoxes && partners[joined].growth > kPixelsOfADraw) break;
        const size_t last = boxes.size() - 1;
        boxes[joined].Add(boxes[gone]);
        boxes[gone] = boxes.back();
        boxes.pop_back();
        partners.pop_back();
        for (size_t i = 0; i < boxes.size(); ++i) {
            Partner& partner = partners[i];
            if (i == joined || i == gone || partner.box == joined || partner.box == gone || partner.box == last) {
                partner = CheapestPartnerOf(boxes, i);
                continue;
            }
            for (const size_t j : {joined, gone}) {
                if (j <= i || j >= boxes.size()) continue;
                const Partner candidate{JoinGrowth(boxes[i], boxes[j]), j};
                if (candidate.Before(partner)) partner = candidate;
            }
        }
    }
}

// The tiles that the boxes (within the whole) touch, a byte each, row by
// row. Marked column by column: in each column it spans, a box adds one at
// its first row of tiles and takes one after its last, and a running sum
// down each column tells the tiles under any box. A box then costs its
// width in tiles, not its area: the glow's quads, tens of thousands while
// playing, are a tile or two wide and many tall.
void MarkTouchedTiles(const std::vector<WindowBox>& boxes, const WindowBox& whole, int32_t columns, int32_t rows,
                      TileScratch& scratch)
{
    const auto columnLength = static_cast<size_t>(rows) + 1;
    std::vector<int32_t>& edges = scratch.edges;
    edges.assign(static_cast<size_t>(columns) * columnLength, 0);
    // A pixel's tile, from its offset into the whole (not negative).
    const auto tileOf = [](int32_t offset) { return static_cast<size_t>(offset) / static_cast<size_t>(kRedrawTile); };
    for (const WindowBox& unclipped : boxes) {
        const WindowBox box = Clipped(unclipped, whole);
        if (box.Empty()) continue;
        const size_t c0 = tileOf(box.x0 - whole.x0);
        const size_t c1 = tileOf(box.x1 - 1 - whole.x0);
        const size_t r0 = tileOf(box.y0 - whole.y0);
        const size_t r1 = tileOf(box.y1 - 1 - whole.y0);
        for (size_t c = c0; c <= c1; ++c) {
            ++edges[c * columnLength + r0];
            --edges[c * columnLength + r1 + 1];
        }
    }
    scratch.tiles.resize(static_cast<size_t>(columns) * static_cast<size_t>(rows));
    for (size_t c = 0; c < static_cast<size_t>(columns); ++c) {
        int32_t depth = 0;
        for (size_t r = 0; r < static_cast<size_t>(rows); ++r) {
            depth += edges[c * columnLength + r];
            scratch.tiles[r * static_cast<size_t>(columns) + c] = depth > 0 ? 1 : 0;
        }
    }
}

// The tiles (of whole) that lie wholly inside the boxes no longer marked.
void UnmarkTilesWithin(std::span<const WindowBox> boxes, const WindowBox& whole, int32_t columns, int32_t rows,
                       std::vector<uint8_t>& tiles)
{
    // The first tile that begins at or after `begin`, and the end of those
    // that end at or before `end` (the last tile ends at the whole's edge).
    const auto firstFrom = [](int32_t begin, int32_t origin) {
        return std::max(0, (begin - origin + kRedrawTile - 1) / kRedrawTile);
    };
    const auto endUpTo = [](int32_t end, int32_t origin, int32_t wholeEnd, int32_t count) {
        return end >= wholeEnd ? count : std::clamp((end - origin) / kRedrawTile, 0, count);
    };
    for (const WindowBox& box : boxes) {
        if (box.Empty()) continue;
        const int32_t c0 = box.x0 <= whole.x0 ? 0 : firstFrom(box.x0, whole.x0);
        const int32_t c1 = endUpTo(box.x1, whole.x0, whole.x1, columns);
        const int32_t r0 = box.y0 <= whole.y0 ? 0 : firstFrom(box.y0, whole.y0);
        const int32_t r1 = endUpTo(box.y1, whole.y0, whole.y1, rows);
        for (int32_t r = r0; r < r1; ++r) {
            for (int32_t c = c0; c < c1; ++c) tiles[static_cast<size_t>(r * columns + c)] = 0;
        }
    }
}

// The boxes as few rectangles of whole tiles that cover them, leaving out
// the tiles that lie wholly inside the boxes left out: the tiles any box
// touches, in runs along each row of tiles, a run joined with the one
// above when they span the same columns (too many of them: the rectangles
// starting in each band of rows joined); then the pairs that add the least
// area joined while that adds fewer pixels than a draw costs, and until at
// most kMostRedrawnBoxes are left.
void JoinBoxes(std::vector<WindowBox>& boxes, const WindowBox& whole, TileScratch& scratch,
               std::span<const WindowBox> leftOut = {})
{
    const int32_t columns = (whole.x1 - whole.x0 + kRedrawTile - 1) / kRedrawTile;
    const int32_t rows = (whole.y1 - whole.y0 + kRedrawTile - 1) / kRedrawTile;
    if (columns <= 0 || rows <= 0) {
        boxes.clear();
        return;
    }
    MarkTouchedTiles(boxes, whole, columns, rows, scratch);
    UnmarkTilesWithin(leftOut, whole, columns, rows, scratch.tiles);
    const std::vector<uint8_t>& tiles = scratch.tiles;
    boxes.clear();
    std::vector<size_t>& open = scratch.open;
    std::vector<size_t>& reaching = scratch.reaching;
    open.clear();
    for (int32_t r = 0; r < rows; ++r) {
        reaching.clear();
        for (int32_t c = 0; c < columns;) {
            if (tiles[static_cast<size_t>(r * columns + c)] == 0) {
                ++c;
                continue;
            }
            int32_t end = c;
            while (end < columns && tiles[static_cast<size_t>(r * columns + end)] != 0) ++end;
            const WindowBox run{whole.x0 + c * kRedrawTile, whole.y0 + r * kRedrawTile,
                                std::min(whole.x0 + end * kRedrawTile, whole.x1),
                                std::min(whole.y0 + (r + 1) * kRedrawTile, whole.y1)};
            const auto above = std::find_if(open.begin(), open.end(), [&](size_t i) {
                return boxes[i].x0 == run.x0 && boxes[i].x1 == run.x1;
            });
            if (above != open.end()) {
                boxes[*above].y1 = run.y1;
                reaching.push_back(*above);
            } else {
                boxes.push_back(run);
                reaching.push_back(boxes.size() - 1);
            }
            c = end;
        }
        std::swap(open, reaching);
    }
    if (boxes.size() > kMostRectanglesJoinedInPairs) {
        std::vector<WindowBox>& bands = scratch.bands;
        bands.assign(static_cast<size_t>((rows + kTilesABand - 1) / kTilesABand), WindowBox{});
        for (const WindowBox& box : boxes) bands[static_cast<size_t>((box.y0 - whole.y0) / kRedrawTile / kTilesABand)].Add(box);
        std::erase_if(bands, [](const WindowBox& band) { return band.Empty(); });
        boxes.assign(bands.begin(), bands.end());  // its memory serves the next frame
    }
    JoinCheapestPairs(boxes, scratch.partners);
}

// Picture quads before that show texels drawn into since (a texel more on
// every side of a stretched quad, which samples between texels).
void MarkRewrittenPictures(const std::vector<BaseItem>& before, const std::vector<NotePictureSlot>& written,
                           std::vector<WrittenTexels>& texels, WrittenSlotCells& cells, std::vector<uint8_t>& rewritten)
{
    rewritten.assign(before.size(), 0);
    if (written.empty()) return;
    texels.clear();
    for (const NotePictureSlot& slot : written) {
        const NotePictureQuad quad = NotePictureQuadOf(slot, 0.0f, 0.0f, static_cast<float>(slot.width),
                                                       static_cast<float>(slot.height), 0.0f, 0.0f);
        texels.push_back({slot.page, quad.u0, quad.u1, quad.v0, quad.v1});
    }
    cells.Build(texels);
    for (size_t i = 0; i < before.size(); ++i) {
        const BaseItem& item = before[i];
        if (!IsPicture(item)) continue;
        float u0 = INFINITY, v0 = INFINITY, u1 = -INFINITY, v1 = -INFINITY;
        for (size_t v = 0; v < 4; ++v) {
            u0 = std::min(u0, FloatAt(item, v, kNotePictureTexelOffset));
            u1 = std::max(u1, FloatAt(item, v, kNotePictureTexelOffset));
            v0 = std::min(v0, FloatAt(item, v, kNotePictureTexelOffset + sizeof(float)));
            v1 = std::max(v1, FloatAt(item, v, kNotePictureTexelOffset + sizeof(float)));
        }
        const auto page = static_cast<int32_t>(FloatAt(item, 0, kNotePicturePageOffset) + 0.5f);
        const float reach = FloatAt(item, 0, kNotePictureStretchedOffset) > 0.5f ? 1.0f : 0.0f;
        rewritten[i] = cells.Any(page, u0 - reach, u1 + reach, v0 - reach, v1 + reach, [&](const WrittenTexels& slot) {
            return u0 - reach < slot.u1 && slot.u0 < u1 + reach && v0 - reach < slot.v0 && slot.v1 < v1 + reach;
        });
    }
}

// Whether the item now is the item before moved by dx: every byte the same
// but the corners' x, each exactly dx further.
bool IsMovedBy(const BaseItem& before, const BaseItem& now, float dx)
{
    if (before.size != now.size) return false;
    const size_t stride = now.Stride();
    for (size_t v = 0; v < 4; ++v) {
        if (static_cast<double>(now.X(v)) != static_cast<double>(before.X(v)) + static_cast<double>(dx)) return false;
        if (!TailsEqual<sizeof(float)>(now, before.bytes + v * stride, now.bytes + v * stride)) return false;
    }
    return true;
}

// How far sideways (in the base's coordinates) the view moved: the most
// common move of the first picture quads now found before at another place,
// when more of them moved so than stayed; else 0.
float SidewaysMove(const std::vector<BaseItem>& before, const std::vector<BaseItem>& now, ItemIndex& index)
{
    std::array<std::pair<float, int32_t>, kShiftVotes> votes;
    size_t voted = 0;
    int32_t stayed = 0;
    int32_t cast = 0;
    for (size_t n = 0; n < now.size() && cast < kShiftVotes; ++n) {
        const BaseItem& item = now[n];
        if (!IsPicture(item)) continue;
        const size_t found = index.Find(item.ShapeHash(), 0, [&](size_t candidate) {
            return IsMovedBy(before[candidate], item, item.X(0) - before[candidate].X(0));
        });
        if (found >= before.size()) continue;
        ++cast;
        const float dx = item.X(0) - before[found].X(0);
        if (dx == 0.0f) {
            ++stayed;
            continue;
        }
        const auto end = votes.begin() + static_cast<std::ptrdiff_t>(voted);
        const auto vote = std::find_if(votes.begin(), end, [dx](const auto& v) { return v.first == dx; });
        if (vote == end) {
            votes[voted++] = {dx, 1};
        } else {
            ++vote->second;
        }
    }
    const auto end = votes.begin() + static_cast<std::ptrdiff_t>(voted);
    const auto most = std::max_element(votes.begin(), end, [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == end || most->second <= stayed ? 0.0f : most->first;
}

// Whether the picture quad now shows the texels the one before showed,
// moved by dx, over another stretch of columns: every byte the same but x
// and the texel column, and the texel column at each corner as far from x
// as before (moved), one texel a pixel.
bool IsMovedAndCutBy(const BaseItem& before, const BaseItem& now, float dx)
{
    if (!IsPicture(before) || !IsPicture(now)) return false;
    constexpr size_t kStride = kNotePictureVertexBytes;
    const double offset = static_cast<double>(FloatAt(now, 0, kNotePictureTexelOffset)) - now.X(0);
    for (size_t v = 0; v < 4; ++v) {
        if (FloatAt(before, v, sizeof(float)) != FloatAt(now, v, sizeof(float)) ||
            !TailsEqual<kStride, kNotePictureTexelOffset + sizeof(float)>(before.bytes + v * kStride, now.bytes + v * kStride)) {
            return false;
        }
        const double nowOffset = static_cast<double>(FloatAt(now, v, kNotePictureTexelOffset)) - now.X(v);
        const double beforeOffset = static_cast<double>(FloatAt(before, v, kNotePictureTexelOffset)) -
                                    (static_cast<double>(before.X(v)) + static_cast<double>(dx));
        if (nowOffset != offset || beforeOffset != offset) return false;
    }
    return true;
}

// Whether the corners at one end of the quad now (the least x, or the
// greatest) are those at that end before, each exactly dx further.
bool IsEndMovedBy(const BaseItem& before, const BaseItem& now, float dx, bool right)
{
    const auto end = [right](const BaseItem& item) {
        float x = item.X(0);
        for (size_t v = 1; v < 4; ++v) x = right ? std::max(x, item.X(v)) : std::min(x, item.X(v));
        return x;
    };
    const float endNow = end(now);
    const float endBefore = end(before);
    for (size_t v = 0; v < 4; ++v) {
        const bool atEnd = now.X(v) == endNow;
        if (atEnd != (before.X(v) == endBefore)) return false;
        if (atEnd && static_cast<double>(now.X(v)) != static_cast<double>(before.X(v)) + static_cast<double>(dx)) {
            return false;
        }
    }
    return true;
}

// A quad that may be drawn from the kept base moved: one look wherever it
// lies, its corners on the sub-pixel grid.
bool MayMove(const BaseItem& item, const WindowMapping& mapping)
{
    return LooksAlikeSideways(item) && mapping.OnSubpixelGrid(item);
}

// The bounds of an item that is the one before moved by the view's shift,
// its corners on the sub-pixel grid: it covers the pixels the one before
// covered, moved, so its bounds are those moved, unless the viewport's
// edges may have cut them before. Scrolling moves most quads so.
WindowBox MovedBounds(const WindowBox& before, int32_t shift, const WindowMapping& mapping, const BaseItem& item)
{
    const WindowBox whole = mapping.Whole();
    if (before.x0 > whole.x0 && before.x1 < whole.x1) return mapping.Clipped(Shifted(before, shift));
    return mapping.BoundsOf(item);
}

void HashShapesOf(const std::vector<BaseItem>& items, std::vector<uint64_t>& hashes)
{
    hashes.resize(items.size());
    for (size_t i = 0; i < items.size(); ++i) hashes[i] = items[i].ShapeHash();
}

// The shape hashes and bounds of the items before (for the items now, the
// plan finds them as it pairs): the frame before's items now, when it
// planned.
void HashShapesAndBoundItemsBefore(KeptFrame& k, const WindowMapping& mapping)
{
    if (k.plannedBefore) {
        std::swap(k.boundsBefore, k.boundsNow);
    } else {
        HashShapesOf(k.itemsBefore, k.hashesBefore);
        k.boundsBefore.resize(k.itemsBefore.size());
        for (size_t i = 0; i < k.itemsBefore.size(); ++i) k.boundsBefore[i] = mapping.BoundsOf(k.itemsBefore[i]);
    }
    k.hashesNow.resize(k.itemsNow.size());
    k.plannedNow = true;
}

// How many items after now[i] equal those after before[next], none of
// these marked: compared a stretch at a time where the items of a stretch
// follow one another in memory on both sides.
size_t EqualRunAfter(const std::vector<BaseItem>& now, size_t i, const std::vector<BaseItem>& before, size_t next,
                     const std::vector<uint8_t>& marked)
{
    size_t run = 0;
    while (true) {
        const size_t a = i + 1 + run;
        const size_t b = next + 1 + run;
        if (a >= now.size() || b >= before.size() || marked[b] != 0 || now[a].size != before[b].size) return run;
        const size_t size = now[a].size;
        size_t stretch = 1;
        while (stretch < kMostItemsComparedTogether && a + stretch < now.size() && b + stretch < before.size() &&
               marked[b + stretch] == 0 && now[a + stretch].bytes == now[a].bytes + stretch * size &&
               before[b + stretch].bytes == before[b].bytes + stretch * size && now[a + stretch].size == size &&
               before[b + stretch].size == size) {
            ++stretch;
        }
        if (std::memcmp(now[a].bytes, before[b].bytes, stretch * size) != 0) {
            // The stretch holds the first item that differs.
            while (now[i + 1 + run] == before[next + 1 + run]) ++run;
            return run;
        }
        run += stretch;
    }
}

// The pixels where a base drawing the items now may differ from the kept
// one (which drew the items before) moved by the plan's shift. Each item now
// is paired with one before, in the same order: an equal one (it stayed),
// while the view moves one equal but moved by the shift, or a picture quad
// showing the same texels (moved) cut to another stretch of its columns, as
// playback's glow cuts the notes it reaches. A pixel is drawn again when an
// unpaired item before (moved) or now covers it, near the ends of a cut
// quad, when a quad that stayed covers it or its place before the move
// (only near the ends of an upright quad of one colour, which looks the
// same anywhere between), when the logo does, or when the move exposed it.
// Anywhere else the same quads in the same order cover the pixel now as
// covered its place before: its colour is the kept one.
void PlanRedraw(KeptFrame& k, const WindowMapping& mapping, const LongRect& logo, RedrawPlan& plan)
{
    const std::vector<BaseItem>& before = k.itemsBefore;
    const std::vector<BaseItem>& now = k.itemsNow;
    HashShapesAndBoundItemsBefore(k, mapping);
    if (!std::exchange(k.indexedBefore, false)) k.index.Build(k.hashesBefore);
    const float dx = SidewaysMove(before, now, k.index);
    const int32_t shift = dx == 0.0f ? 0 : mapping.WindowShiftOf(dx);
    const bool moves = shift != 0;
    plan.shift = shift;
    plan.boxes.clear();
    const std::vector<WindowBox>& boundsBefore = k.boundsBefore;
    std::vector<WindowBox>& bounds = k.boundsNow;
    bounds.resize(now.size());
    std::vector<uint8_t>& paired = k.pairing;  // 1: its texels were drawn into; 2: paired
    MarkRewrittenPictures(before, k.written, k.writtenTexels, k.writtenCells, paired);
    // Most of a playing frame's picture quads are new: their hashes and
    // bounds were found as they were made.
    const FrameFacts facts(k.key, k.picturesNow);
    const auto boundsOf = [&](const BaseItem& item, const NotePictureQuadFacts* itemFacts) {
        return itemFacts != nullptr && facts.Mapped(*itemFacts) ? BoxOf(itemFacts->bounds) : mapping.BoundsOf(item);
    };

    // Where a quad that stayed differs from itself moved.
    const auto addStayed = [&](const BaseItem& item, const WindowBox& box) {
        if (!IsPicture(item) && LooksAlikeSideways(item)) {
            const int32_t reach = std::abs(shift);
            plan.boxes.push_back({box.x0 - reach, box.y0, box.x0 + 3 + reach, box.y1});
            plan.boxes.push_back({box.x1 - 3 - reach, box.y0, box.x1 + reach, box.y1});
        } else {
            plan.boxes.push_back(box);
            plan.boxes.push_back(Shifted(box, shift));
        }
    };
    // The ends of a picture quad cut otherwise than before: between its
    // ends now and before (moved). An end whose corners moved by exactly
    // the view's move is left out: its bounds may differ by the rounding of
    // the window mapping, but it covers the same pixels moved.
    const auto addCutEnds = [&](size_t was, size_t is) {
        const WindowBox& box = bounds[is];
        const WindowBox then = Shifted(boundsBefore[was], shift);
        const float move = moves ? dx : 0.0f;
        if (!IsEndMovedBy(before[was], now[is], move, false)) {
            plan.boxes.push_back({std::min(box.x0, then.x0), box.y0, std::max(box.x0, then.x0) + 2, box.y1});
        }
        if (!IsEndMovedBy(before[was], now[is], move, true)) {
            plan.boxes.push_back({std::min(box.x1, then.x1) - 2, box.y0, std::max(box.x1, then.x1), box.y1});
        }
    };
    enum class Pairing { kStayed, kMoved, kMovedAndCut };
    Pairing pairing = Pairing::kStayed;
    // An unpaired candidate that differs from the item: whether it is the
    // item moved, or moved and cut.
    const auto pairsMoved = [&](const BaseItem& candidate, const BaseItem& item) {
        // The bytes first: most candidates differ in them at the first
        // corner, and whether the item may move at all costs the mapping of
        // its corners.
        const bool moved = moves && IsMovedBy(candidate, item, dx);
        if (!moved && !IsMovedAndCutBy(candidate, item, dx)) return false;
        if (!MayMove(item, mapping)) return false;
        pairing = moved ? Pairing::kMoved : Pairing::kMovedAndCut;
        return true;
    };
    const auto pairs = [&](const BaseItem& candidate, const BaseItem& item) {
        const auto at = static_cast<size_t>(&candidate - before.data());
        if (paired[at] != 0) return false;
        if (candidate == item) {
            pairing = Pairing::kStayed;
            return true;
        }
        return pairsMoved(candidate, item);
    };
    size_t next = 0;  // the first item before not yet passed over
    for (size_t i = 0; i < now.size(); ++i) {
        const BaseItem& item = now[i];
        // Every pairing keeps the shape: the next item before is compared
        // only when its hash is the item's (a playing frame's new quads,
        // tens of thousands, all come to the same next item before).
        const NotePictureQuadFacts* itemFacts = IsPicture(item) ? facts.Of(item) : nullptr;
        const uint64_t hash = itemFacts != nullptr ? itemFacts->shape : item.ShapeHash();
        const bool nextMayPair = next < before.size() && paired[next] == 0 && k.hashesBefore[next] == hash;
        if (nextMayPair && before[next] == item) {
            // Most items that stayed come in long runs, compared and paired
            // together.
            const size_t run = 1 + EqualRunAfter(now, i, before, next, paired);
            std::copy_n(k.hashesBefore.begin() + static_cast<std::ptrdiff_t>(next), run,
                        k.hashesNow.begin() + static_cast<std::ptrdiff_t>(i));
            std::copy_n(boundsBefore.begin() + static_cast<std::ptrdiff_t>(next), run,
                        bounds.begin() + static_cast<std::ptrdiff_t>(i));
            std::fill_n(paired.begin() + static_cast<std::ptrdiff_t>(next), run, uint8_t{2});
            for (size_t j = 0; moves && j < run; ++j) addStayed(now[i + j], bounds[i + j]);
            i += run - 1;
            next += run;
            continue;
        }
        size_t found = next;
        // The next item before, when unpaired, is not this one (the run
        // above would have taken it): only a move pairs them.
        k.hashesNow[i] = hash;
        if (!nextMayPair || !pairsMoved(before[next], item)) {
            found = k.index.Find(hash, next, [&](size_t candidate) { return pairs(before[candidate], item); });
        }
        if (found >= before.size() || found - next > kItemLookAhead) {
            bounds[i] = boundsOf(item, itemFacts);
            plan.boxes.push_back(bounds[i]);
            continue;
        }
        paired[found] = 2;
        next = found + 1;
        // An item that stayed has the same corners under the same mapping.
        bounds[i] = pairing == Pairing::kStayed  ? boundsBefore[found]
                    : pairing == Pairing::kMoved ? MovedBounds(boundsBefore[found], shift, mapping, item)
                                                 : boundsOf(item, itemFacts);
        if (moves && pairing == Pairing::kStayed) addStayed(item, bounds[i]);
        if (pairing == Pairing::kMovedAndCut) addCutEnds(found, i);
    }
    for (size_t i = 0; i < before.size(); ++i) {
        if (paired[i] != 2) plan.boxes.push_back(Shifted(boundsBefore[i], shift));
    }
    if (moves) {
        const auto left = static_cast<float>(logo.left);
        const auto right = static_cast<float>(logo.right);
        const auto top = static_cast<float>(logo.top);
        const auto bottom = static_cast<float>(logo.bottom);
        const float corners[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
        const WindowBox logoBox = mapping.BoundsOfCorners(corners);
        plan.boxes.push_back(logoBox);
        plan.boxes.push_back(Shifted(logoBox, shift));
        const WindowBox whole = mapping.Whole();
        plan.boxes.push_back(shift > 0 ? WindowBox{whole.x0, whole.y0, whole.x0 + shift, whole.y1}
                                       : WindowBox{whole.x1 + shift, whole.y0, whole.x1, whole.y1});
    }
    JoinBoxes(plan.boxes, mapping.Whole(), k.tiles);
}

int64_t AreaOf(const std::vector<WindowBox>& boxes)
{
    int64_t area = 0;
    for (const WindowBox& box : boxes) area += box.Area();
    return area;
}

bool IsKeptBatch(const KeptFrame& k, int32_t count)
{
    if (static_cast<int32_t>(k.batch.size()) != count) return false;
    return count == 0 || std::memcmp(k.batch.data(), QuadBatch, k.batch.size() * sizeof(BatchVertex)) == 0;
}

void DeleteTarget(TextureTarget& t)
{
    if (t.framebuffer != 0) glDeleteFramebuffers(1, &t.framebuffer);
    if (t.texture != 0) glDeleteTextures(1, &t.texture);
    t = {};
}

void DeleteGlObjects(KeptFrame& k)
{
    DeleteTarget(k.target);
    k.width = k.height = 0;
    k.origin = 0;
    k.valid = false;
}

// Whether the bound texture keeps eight bits of each colour and of alpha.
bool HoldsEightBitsAChannel()
{
    for (const GLenum size : {GL_TEXTURE_RED_SIZE, GL_TEXTURE_GREEN_SIZE, GL_TEXTURE_BLUE_SIZE, GL_TEXTURE_ALPHA_SIZE}) {
        GLint bits = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, size, &bits);
        if (bits != 8) return false;
    }
    return true;
}

// Makes the target's texture and frame buffer; false when the GL cannot.
// The texture is laid out as a window's buffer usually is (blue, green,
// red, alpha; the top row first, where the GL offers that): the software GL
// then copies between them byte for byte, where otherwise it draws a quad
// over every pixel copied, on all its threads.
bool MakeTarget(TextureTarget& t, int32_t width, int32_t height)
{
    GLint drawn = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
    glGenTextures(1, &t.texture);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    // The unsized format lets the GL follow the layout of the pixels given.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    if (!HoldsEightBitsAChannel()) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &t.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.framebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
    // Only ever copied, never drawn into or sampled: the rows' order is the
    // GL's affair alone.
    if (HasGlExtension("GL_MESA_framebuffer_flip_y")) {
        glFramebufferParameteri(GL_DRAW_FRAMEBUFFER, GL_FRAMEBUFFER_FLIP_Y_MESA, GL_TRUE);
    }
    const bool complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawn));
    if (!complete || glGetError() != GL_NO_ERROR) {
        DeleteTarget(t);
        return false;
    }
    return true;
}

// The kept texture of the viewport's size; false when the GL cannot make
// it.
bool EnsureGlObjects(KeptFrame& k, int32_t width, int32_t height)
{
    if (k.target.texture != 0 && k.width == width && k.height == height) return true;
    DeleteGlObjects(k);
    if (!MakeTarget(k.target, width, height)) return false;
    k.width = width;
    k.height = height;
    return true;
}

// The kept texture's column that holds the window's column x, the kept
// base moved shift pixels to the right.
int32_t KeptColumn(const KeptFrame& k, int32_t x, int32_t shift)
{
    const int32_t column = (x - k.key.viewport[0] - shift + k.origin) % k.width;
    return column < 0 ? column + k.width : column;
}

// Copies rectangles of the viewport (window pixels) from the frame buffer
// into the kept texture, or back from the kept texture's pixels shift to
// their left; texel for texel, nothing blended. A rectangle whose columns
// wrap around the texture's edge is copied in two. The frame buffers are
// bound once for all of them: the software GL hands its work over at each
// switch.
void CopyViewport(const KeptFrame& k, bool intoKept, std::span<const WindowBox> boxes, int32_t shift = 0)
{
    if (k.width <= 0 || std::ranges::all_of(boxes, &WindowBox::Empty)) return;
    GLint read = 0;
    GLint drawn = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
    const auto screen = static_cast<GLuint>(k.key.framebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, intoKept ? screen : k.target.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, intoKept ? k.target.framebuffer : screen);
    const int32_t bottom = k.key.viewport[1];
    const auto copy = [&](int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
        const int32_t kx0 = KeptColumn(k, x0, shift);
        const int32_t kx1 = kx0 + (x1 - x0);
        const int32_t ky0 = y0 - bottom;
        const int32_t ky1 = y1 - bottom;
        if (intoKept) {
            glBlitFramebuffer(x0, y0, x1, y1, kx0, ky0, kx1, ky1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        } else {
            glBlitFramebuffer(kx0, ky0, kx1, ky1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    };
    for (const WindowBox& box : boxes) {
        if (box.Empty()) continue;
        // The first window column whose kept column wraps around to 0.
        const int32_t wrap = box.x0 + (k.width - KeptColumn(k, box.x0, shift));
        if (wrap < box.x1) {
            copy(box.x0, wrap, box.y0, box.y1);
            copy(wrap, box.x1, box.y0, box.y1);
        } else {
            copy(box.x0, box.x1, box.y0, box.y1);
        }
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawn));
}

void CopyViewport(const KeptFrame& k, bool intoKept, const WindowBox& box, int32_t shift = 0)
{
    CopyViewport(k, intoKept, std::span(&box, 1), shift);
}

// Moves the kept base by its shift, as the frame copied it: the columns
// that stay are already in the texture, each now a window column further;
// those the move uncovered hold what it moved out and are among the parts
// drawn again, copied in next.
void MoveKeptBase(KeptFrame& k)
{
    k.origin = KeptColumn(k, k.key.viewport[0], k.shift);
}

// A multisampled frame buffer would be resolved by the copy and could not
// be given back exactly.
bool IsSingleSampled()
{
    GLint sampleBuffers = 0;
    glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
    return sampleBuffers == 0;
}

// Remembers the base this frame draws as the one to compare the next with.
void Describe(KeptFrame& k, const FrameBaseKey& key, int32_t count, uint64_t atlasChanges)
{
    k.key = key;
    FindFactsUnder(&key);
    k.atlasChanges = atlasChanges;
    k.batch.assign(QuadBatch, QuadBatch + count);
    std::swap(k.hashesBefore, k.hashesNow);
    k.plannedBefore = std::exchange(k.plannedNow, false);
    k.itemsBeforeRead = k.indexedBefore = false;
    k.described = true;
}

// The items of the base described, as the next plan compares with them.
bool ReadItemsBefore(KeptFrame& k)
{
    if (!std::exchange(k.itemsBeforeRead, true)) {
        k.itemsBeforeWhole = ReadBaseItems(k.batch.data(), static_cast<int32_t>(k.batch.size()), k.pictures.Quads(),
                                           k.pictures.runs, k.itemsBefore);
    }
    return k.itemsBeforeWhole;
}

// Once the base's draws are handed to the GL: reads the items of the base
// described and indexes their hashes for the next frame's plan, on the
// drawing thread while the GL's threads draw (the copy into the kept base
// then waits for them less).
void PrepareNextPlan(KeptFrame& k)
{
    if (!KeepFrameBases || !k.described) return;
    ReadItemsBefore(k);
    if (k.plannedBefore && !k.indexedBefore) {
        k.index.Build(k.hashesBefore);
        k.indexedBefore = true;
    }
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
    return key;
}

namespace {

// How much of a frame's base the kept one gives.
enum class KeptShare { kNothing, kAll, kAllButParts };

// Decides what the kept base gives this frame and remembers what the frame
// draws (see RestoreKeptFrameBase), copying nothing yet.
KeptShare PlanFrameBase(const FrameBaseKey& key, int32_t count)
{
    KeptFrame& k = kept();
    if (QuadBatch == nullptr) count = 0;
    k.scissored = false;
    k.pending = false;
    k.shift = 0;
    k.boxes.clear();
    k.listed = false;
    if (!KeepFrameBases) {
        k.valid = k.described = false;
        FindFactsUnder(nullptr);
        return KeptShare::kNothing;
    }
    const uint64_t atlasChanges = NotePictureAtlasChanges();
    const bool sameKey = k.described && k.key == key;
    if (sameKey && k.atlasChanges == atlasChanges && IsKeptBatch(k, count) && IsCurrentNotePictureFrame(k.pictures)) {
        if (k.valid) return KeptShare::kAll;
        // A base is kept once the view has come to rest (this frame draws
        // what the one before drew), or changes in a small part only.
        k.pending = true;
        return KeptShare::kNothing;
    }
    ReadNotePictureFrameRuns(k.runsNow);
    const std::span<const std::byte> picturesNow = NotePictureFrameQuads();
    k.picturesNow = picturesNow.data();
    const WindowMapping mapping(key);
    RedrawPlan& plan = k.plan;
    bool small = false;
    int64_t area = 0;
    if (sameKey && NotePictureSlotsWrittenSince(k.atlasChanges, k.written) &&
        ReadItemsBefore(k) &&
        ReadBaseItems(QuadBatch, count, picturesNow, k.runsNow, k.itemsNow)) {
        PlanRedraw(k, mapping, key.logo, plan);
        area = AreaOf(plan.boxes);
        small = area * kMostRedrawnShareInverse <= mapping.Whole().Area();
    }
    const bool patched = small && k.valid;
    if (patched) {
        // The kept base (moved), and this frame's drawn again where it
        // changed (nowhere, when its quads only fall otherwise between the
        // runs).
        k.shift = plan.shift;
        std::swap(k.boxes, plan.boxes);
        k.scissored = true;
        ++Patched;
        PixelsDrawnAgain += static_cast<uint64_t>(area);
        if (plan.shift != 0) ++Moved;
    } else {
        k.valid = false;
    }
    k.pending = small;
    Describe(k, key, count, atlasChanges);
    return patched ? KeptShare::kAllButParts : KeptShare::kNothing;
}

}  // namespace

namespace {

// Where the frame buffer no longer shows the kept base (unmoved, the view
// filling the frame buffer, whose pixels stay from frame to frame): what
// the frame before drew over its base, in whole tiles, but for the parts
// this frame clears and draws again; none when it shows it nowhere.
bool ShowsKeptBaseBut(KeptFrame& k, int32_t shift, bool viewportFillsFrameBuffer, std::vector<WindowBox>& boxes)
{
    if (!FrameBufferKeepsPixels || !k.showsKept || shift != 0 || !viewportFillsFrameBuffer) return false;
    boxes.assign(k.drawnOver.begin(), k.drawnOver.end());
    JoinBoxes(boxes, WindowMapping(k.key).Whole(), k.tiles, k.boxes);
    return true;
}

}  // namespace

bool RestoreKeptFrameBase(const FrameBaseKey& key, int32_t count, bool viewportFillsFrameBuffer)
{
    KeptFrame& k = kept();
    k.overlaysOpen = false;
    const KeptShare share = PlanFrameBase(key, count);
    // Where the kept base is copied over the whole viewport, a clear would
    // only be painted over (each part drawn again is cleared on its own),
    // and the software GL clears pixel by pixel.
    if (share == KeptShare::kNothing || !viewportFillsFrameBuffer) glClear(GL_COLOR_BUFFER_BIT);
    if (share == KeptShare::kNothing) {
        k.showsKept = false;
        k.drawnOver.clear();
        return false;
    }
    const WindowMapping mapping(k.key);
    std::vector<WindowBox>& drawnOver = k.copies;
    const int32_t shiftCopiedAhead = std::exchange(k.shiftCopiedAhead, 0);
    if (shiftCopiedAhead != 0 && share == KeptShare::kAllButParts && k.shift == shiftCopiedAhead) {
        // The frame buffer holds the kept base moved as the plan moves it.
        ++CopiedAhead;
    } else if (ShowsKeptBaseBut(k, k.shift, viewportFillsFrameBuffer, drawnOver)) {
        CopyViewport(k, false, drawnOver);
        ++CopiedWhereDrawnOver;
    } else {
        CopyViewport(k, false, mapping.Clipped(Shifted(mapping.Whole(), k.shift)), k.shift);
    }
    k.drawnOver.clear();
    if (share == KeptShare::kAll) {
        SkipNotePictureFrame();
        ++Restored;
        k.showsKept = k.overlaysOpen = true;
        return true;
    }
    glEnable(GL_SCISSOR_TEST);
    return false;
}

bool BeginFrameBaseDraw(int32_t pass)
{
    KeptFrame& k = kept();
    if (!k.scissored) return pass == 0;
    if (pass < 0 || static_cast<size_t>(pass) >= k.boxes.size()) return false;
    k.pass = static_cast<size_t>(pass);
    const WindowBox& box = k.boxes[k.pass];
    glScissor(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
    glClear(GL_COLOR_BUFFER_BIT);
    return true;
}

// Lists the items that reach into each box, in the order drawn, reading
// each item's bounds once for all the boxes.
void ListItemsReachingBoxes(KeptFrame& k)
{
    const std::vector<WindowBox>& boxes = k.boxes;
    k.reaching.resize(boxes.size());
    for (std::vector<uint32_t>& list : k.reaching) list.clear();
    BoxEdges& columns = k.reachingColumns;
    BoxEdges& rows = k.reachingRows;
    // An item's bounds lie within the viewport or are empty (and reach
    // no part).
    const WindowBox whole = WindowMapping(k.key).Whole();
    columns.Build(boxes, &WindowBox::x0, &WindowBox::x1, whole.x0, whole.x1);
    rows.Build(boxes, &WindowBox::y0, &WindowBox::y1, whole.y0, whole.y1);
    for (size_t i = 0; i < k.boundsNow.size(); ++i) {
        const WindowBox& bounds = k.boundsNow[i];
        if (bounds.Empty()) continue;
        uint64_t reached = columns.Overlapping(bounds.x0, bounds.x1) & rows.Overlapping(bounds.y0, bounds.y1);
        for (; reached != 0; reached &= reached - 1) {
            k.reaching[static_cast<size_t>(std::countr_zero(reached))].push_back(static_cast<uint32_t>(i));
        }
    }
}

// Marks the rows of the part where each picture quad reaching into it may
// leave a trace: none where picture quads drawn after it draw all its
// pixels opaque, and not those at its top or bottom that they cover. Near
// the play position the glow widens the notes and makes them opaque, many
// layers deep; on the software GL each layer's sampled texels cost the most
// of a playing frame.
void MarkShownPictures(KeptFrame& k, const std::vector<uint32_t>& reaching, const WindowBox& part)
{
    k.shown.assign(reaching.size(), part);
    const std::span<const NotePictureRows> rows = NotePictureFrameRows();
    if (part.Empty() || rows.size() * kNotePictureQuadBytes != NotePictureFrameQuads().size()) return;
    const WindowMapping mapping(k.key);
    if (!mapping.apart) return;
    k.covered.Reset(part);
    for (size_t r = reaching.size(); r-- > 0;) {
        if (r >= kItemsFetchedAhead) {
            // The quads reaching a part lie far apart in the frame's memory.
            const std::byte* ahead = k.itemsNow[reaching[r - kItemsFetchedAhead]].bytes;
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 2 * kNotePictureVertexBytes);
        }
        const BaseItem& item = k.itemsNow[reaching[r]];
        if (!IsPicture(item)) continue;
        const auto quad = static_cast<size_t>((item.bytes - k.picturesNow) / static_cast<std::ptrdiff_t>(kNotePictureQuadBytes));
        const NotePictureRows& quadRows = rows[quad];
        // Both boxes span the quad's columns.
        const Doubles2 x = mapping.WindowCoordinates(0, item.X(0), item.X(2));
        const float top = std::max(FloatAt(item, 0, sizeof(float)), quadRows.drawnTop);
        const float bottom = std::min(FloatAt(item, 2, sizeof(float)), quadRows.drawnBottom);
        const WindowBox touched =
            WindowMapping::CentresWithin(x, mapping.WindowCoordinates(1, top, bottom), -kCornerMargin, part);
        k.shown[r] = touched.Empty() ? touched : k.covered.UnmarkedRows(touched);
        if (k.shown[r].Empty()) {
            if (!touched.Empty()) ++PicturesLeftOut;
            continue;
        }
        if (!(quadRows.opaqueBottom >= quadRows.opaqueTop)) continue;
        const Doubles2 opaqueRows = mapping.WindowCoordinates(1, quadRows.opaqueTop, quadRows.opaqueBottom);
        const WindowBox drawnOpaque = WindowMapping::CentresWithin(x, opaqueRows, kCornerMargin, part);
        if (!drawnOpaque.Empty()) k.covered.Mark(drawnOpaque);
    }
}

// Cuts the quad's top and bottom edge to the window rows given, which
// leaves every pixel drawn in them as it was: a quad that samples texels
// exactly, one a pixel, finds the same ones from the cut corners, and a
// stretched one takes its rows from the window position and constants the
// cut keeps.
void CutToRows(std::span<NotePictureVertex, 4> quad, const WindowMapping& mapping, const WindowBox& rows)
{
    NotePictureVertex& topLeft = quad[0];
    NotePictureVertex& bottomLeft = quad[1];
    NotePictureVertex& bottomRight = quad[2];
    NotePictureVertex& topRight = quad[3];
    const bool rectangle = topLeft.y == topRight.y && topLeft.v == topRight.v && bottomLeft.y == bottomRight.y &&
                           bottomLeft.v == bottomRight.v && bottomLeft.y > topLeft.y;
    if (!rectangle || !mapping.apart || mapping.matrix[5] == 0.0f) return;
    const double ends[2] = {mapping.CoordinateAt(1, rows.y0), mapping.CoordinateAt(1, rows.y1)};
    const double top = topLeft.y;
    const double bottom = bottomLeft.y;
    const auto cutTop = static_cast<float>(std::max(top, std::min(ends[0], ends[1])));
    const auto cutBottom = static_cast<float>(std::min(bottom, std::max(ends[0], ends[1])));
    if (!(cutBottom > cutTop)) return;
    const double vPerY = (static_cast<double>(bottomLeft.v) - topLeft.v) / (bottom - top);
    const double v0 = topLeft.v;
    const auto moveEdge = [&](NotePictureVertex& left, NotePictureVertex& right, float y) {
        left.y = right.y = y;
        left.v = right.v = static_cast<float>(v0 + (y - top) * vPerY);
    };
    moveEdge(topLeft, topRight, cutTop);
    moveEdge(bottomLeft, bottomRight, cutBottom);
}

// Lists the draws of the part: the quads that reach into it and leave a
// trace there, the picture quads copied into the part's own, cut to the
// rows they show. Neighbours in the batch go in one draw, with the few
// quads between them that miss the part; the pictures between two of the
// batch's quads in one.
void ListPartDraws(KeptFrame& k, const std::vector<uint32_t>& reaching)
{
    const WindowMapping mapping(k.key);
    k.partPictures.clear();
    k.partDraws.clear();
    for (size_t r = 0; r < reaching.size(); ++r) {
        if (k.shown[r].Empty()) continue;
        const BaseItem& item = k.itemsNow[reaching[r]];
        const bool picture = IsPicture(item);
        int32_t at = 0;
        if (picture) {
            at = static_cast<int32_t>(k.partPictures.size());
            const auto* vertices = reinterpret_cast<const NotePictureVertex*>(item.bytes);
            k.partPictures.insert(k.partPictures.end(), vertices, vertices + 4);
            CutToRows(std::span<NotePictureVertex, 4>(k.partPictures.data() + at, 4), mapping, k.shown[r]);
        } else {
            at = static_cast<int32_t>(reinterpret_cast<const BatchVertex*>(item.bytes) - QuadBatch);
        }
        if (!k.partDraws.empty() && k.partDraws.back().picture == picture) {
            PartDraw& last = k.partDraws.back();
            const int32_t end = last.first + last.count;
            if (picture || (at >= end && at - end <= 4 * kMostQuadsBridged)) {
                last.count = at + 4 - last.first;
                continue;
            }
        }
        k.partDraws.push_back({picture, at, 4});
    }
}

void DrawFrameBase(int32_t count)
{
    KeptFrame& k = kept();
    if (!k.scissored || k.pass >= k.boxes.size() || k.boundsNow.size() != k.itemsNow.size()) {
        DrawQuadBatchAndNotePictures(count);
        return;
    }
    if (!std::exchange(k.listed, true)) ListItemsReachingBoxes(k);
    const std::vector<uint32_t>& reaching = k.reaching[k.pass];
    MarkShownPictures(k, reaching, k.boxes[k.pass]);
    ListPartDraws(k, reaching);
    if (!k.partPictures.empty()) UploadNotePicturePart(k.partPictures);
    int32_t sinceFlush = 0;
    for (const PartDraw& draw : k.partDraws) {
        if (draw.picture) {
            DrawNotePicturePartRange(k.partPictures, draw.first, draw.count);
        } else {
            DrawQuadBatchRange(draw.first, draw.count);
        }
        sinceFlush += draw.count;
        if (sinceFlush >= kVerticesBetweenFlushes) {
            glFlush();
            sinceFlush = 0;
        }
    }
    glFlush();
}

void KeepFrameBase()
{
    KeptFrame& k = kept();
    HandOverNotePictureFrame(k.pictures);
    k.itemsBeforeRead = false;  // the pictures described are these now
    PrepareNextPlan(k);
    if (k.scissored) glDisable(GL_SCISSOR_TEST);
    const bool scissored = std::exchange(k.scissored, false);
    k.overlaysOpen = true;
    k.showsKept = false;
    if (!std::exchange(k.pending, false)) return;
    const int32_t width = k.key.viewport[2];
    const int32_t height = k.key.viewport[3];
    if (scissored && k.valid) {
        MoveKeptBase(k);
        CopyViewport(k, true, k.boxes);
    } else {
        if (width <= 0 || height <= 0 || !IsSingleSampled() || !EnsureGlObjects(k, width, height)) {
            k.valid = false;
            return;
        }
        k.origin = 0;
        CopyViewport(k, true, WindowMapping(k.key).Whole());
    }
    k.valid = glGetError() == GL_NO_ERROR;
    k.showsKept = k.valid;
    k.scrollKept = k.scrollNow;
}

namespace {

// Where the last frame drew over the kept base (unmoved) in the frame
// buffer, which otherwise shows it: the kept base copied back there at
// once, so that the GL copies it while the notes are made. The parts the
// frame then draws again are cleared first, so that copying them too
// changes no pixel; a frame whose base is not the kept one clears the
// frame buffer, or copies the kept base moved over all of it.
void CopyWhereDrawnOverAhead(KeptFrame& k, const WindowMapping& mapping)
{
    if (!FrameBufferKeepsPixels || !k.showsKept || k.drawnOver.empty()) return;
    std::vector<WindowBox>& boxes = k.copies;
    boxes.assign(k.drawnOver.begin(), k.drawnOver.end());
    JoinBoxes(boxes, mapping.Whole(), k.tiles);
    CopyViewport(k, false, boxes);
    glFlush();
    k.drawnOver.clear();
}

}  // namespace

void CopyKeptFrameBaseAhead(double scroll, bool viewportFillsFrameBuffer)
{
    KeptFrame& k = kept();
    k.scrollNow = scroll;
    // A copy made ahead of a frame that then drew no base left the frame
    // buffer showing neither base.
    if (std::exchange(k.shiftCopiedAhead, 0) != 0) k.showsKept = false;
    const double moved = k.scrollKept - scroll;
    const auto shift = static_cast<int32_t>(std::lround(moved));
    if (!KeepFrameBases || !k.valid || !k.described || !viewportFillsFrameBuffer || static_cast<double>(shift) != moved ||
        std::abs(shift) >= k.width) {
        return;
    }
    const FrameBaseKey now = CurrentFrameBaseKey(k.key.logo);
    if (!(now == k.key)) return;
    const WindowMapping mapping(k.key);
    if (shift == 0) {
        CopyWhereDrawnOverAhead(k, mapping);
        return;
    }
    CopyViewport(k, false, mapping.Clipped(Shifted(mapping.Whole(), shift)), shift);
    k.shiftCopiedAhead = shift;
    k.showsKept = false;
}

void NoteDrawnOverFrameBase(const void* first, size_t stride, int32_t count, int32_t components)
{
    KeptFrame& k = kept();
    if (!FrameBufferKeepsPixels || !k.overlaysOpen || !k.showsKept || count <= 0) return;
    const FrameBaseKey now = CurrentFrameBaseKey({});
    if (now.framebuffer != k.key.framebuffer) return;
    const auto* bytes = static_cast<const std::byte*>(first);
    const auto read = static_cast<size_t>(std::clamp(components, 1, 4)) * sizeof(float);
    const WindowBox box = WindowMapping(now).BoundsOfPoints(count, [&](int32_t i, float (&p)[4]) {
        std::memcpy(p, bytes + static_cast<size_t>(i) * stride, read);
    });
    if (box.Empty()) return;
    // Thousands of small boxes would cost more to join than one copy.
    constexpr size_t kMostBoxesNoted = 1024;
    if (k.drawnOver.size() >= kMostBoxesNoted) {
        WindowBox all;
        for (const WindowBox& noted : k.drawnOver) all.Add(noted);
        k.drawnOver.assign(1, all);
    }
    k.drawnOver.push_back(box);
}

void NoteRectDrawnOverFrameBase(float left, float top, float right, float bottom)
{
    const float corners[4][2] = {{left, top}, {left, bottom}, {right, bottom}, {right, top}};
    NoteDrawnOverFrameBase(corners, sizeof corners[0], 4, 2);
}

void ForgetFrameBufferPixels() { kept().showsKept = false; }

void ForgetKeptFrameBase()
{
    KeptFrame& k = kept();
    DeleteGlObjects(k);
    k = {};
    FindFactsUnder(nullptr);
}

uint64_t FrameBasesRestored() { return Restored; }

uint64_t FrameBasesPatched() { return Patched; }

uint64_t FrameBasesMoved() { return Moved; }

uint64_t FrameBasesCopiedWhereDrawnOver() { return CopiedWhereDrawnOver; }

uint64_t FrameBasesCopiedAhead() { return CopiedAhead; }

uint64_t FrameBasePicturesLeftOut() { return PicturesLeftOut; }

uint64_t FrameBasePixelsDrawnAgain() { return PixelsDrawnAgain; }
