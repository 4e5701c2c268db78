#include "view/note_pictures.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "os/egl_setup.h"
#include "view/gl_setup.h"
#include "view/kept_frame.h"
#include "view/quad_batch.h"

bool ExactPictureStretches = true;
bool NotePictureWorkAside = true;

namespace {

// Shelves of a page are as tall as a power of two from this up, or 1.25,
// 1.5 or 1.75 times one: a picture wastes less than a fifth of its shelf
// (a page holds a third more of the first frame's pictures than with
// shelves of powers of two alone), and a few heights make the shelves.
constexpr int32_t kLowestShelf = 8;

int32_t ShelfHeight(int32_t height)
{
  const int32_t step = std::max(static_cast<int32_t>(std::bit_floor(static_cast<uint32_t>(height))), kLowestShelf) / 4;
  return std::max((height + step - 1) / step * step, kLowestShelf);
}

// Room left in a shelf by a freed slot, before its nextX.
struct ShelfGap {
  int32_t x = 0;
  int32_t width = 0;
};

struct Shelf {
  int32_t y = 0;
  int32_t height = 0;
  int32_t nextX = 0;  // where the next slot goes
  int32_t slots = 0;  // slots in use; an empty shelf starts over
  // Freed room between slots in use, in x order, none touching another or
  // nextX: a scroll frees the pictures of the notes leaving the view one
  // by one, and those entering take their room.
  std::vector<ShelfGap> gaps;
};

struct PageLayout {
  std::vector<Shelf> shelves;
  int32_t nextY = 0;  // where the next shelf goes
};

// A run of picture quads drawn after the batch's first batchPosition
// vertices.
struct PictureRun {
  int32_t batchPosition = 0;
  int32_t first = 0;
  int32_t count = 0;
  bool stretched = false;  // one of its quads samples between texels
};

// The atlas's frame buffer bound, for as long as pictures are made in one
// walk of the notes (switching frame buffers makes the GL finish what it
// was drawing): the frame buffer, viewport, projection and enables that
// were there come back at the end.
class DrawingIntoPages {
 public:
  explicit DrawingIntoPages(GLuint framebuffer)
  {
    glGetIntegerv(GL_VIEWPORT, viewport_.data());
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer_);
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, kNotePicturePageSize, kNotePicturePageSize, 0.0, 0.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, kNotePicturePageSize, kNotePicturePageSize);
    // Each stroke's colour and opacity go into the texel as they are: the
    // strokes of one picture never cover one another.
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
  }
  ~DrawingIntoPages()
  {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer_));
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
  }
  DrawingIntoPages(const DrawingIntoPages&) = delete;
  DrawingIntoPages& operator=(const DrawingIntoPages&) = delete;

  int32_t layer = -1;  // the page the frame buffer draws into

 private:
  std::array<GLint, 4> viewport_{};
  GLint framebuffer_ = 0;
};

// A picture's strokes waiting for their page to be drawn into: where they
// lie among the waiting vertices, and the move that puts them in the slot.
struct WaitingStrokes {
  int32_t page = 0;
  int32_t first = 0;
  int32_t count = 0;
  float dx = 0.0f;
  float dy = 0.0f;
};

// The waiting vertices drawn once they reach this many (5 MB): pictures of
// different heights take turns between pages, and each switch of pages
// makes the GL finish what it was drawing.
constexpr size_t kMostWaitingVertices = size_t{1} << 18;

// The GL keeps what the strokes drawn into the pages cover in memory of its
// own until it rasterizes them, which it does when the frame buffer changes
// or when asked: the first walk of a full view draws millions of stroke
// vertices, and all of that memory would be fresh, touched page by page.
// Handed over to the rasterizer every this many vertices, it is rasterized
// while the walk goes on and its memory serves again.
constexpr int32_t kStrokeVerticesAFlush = 1 << 15;

struct Atlas {
  bool available = false;
  uint32_t generation = 1;
  GLuint texture = 0;      // a 2D array texture, one layer per page
  int32_t layers = 0;      // layers the texture has
  bool growable = false;   // layers can be added, keeping the others
  GLuint framebuffer = 0;
  GLuint program = 0;
  GLuint exactProgram = 0;  // for runs with no stretched quad
  GLuint smoothSampler = 0;  // samples between texels, for stretched quads
  std::array<float, 2> window{};  // the programs' backing-to-window mapping of y
  GLuint pictureBuffer = 0;
  size_t pictureStore = 0;  // bytes of its store, made once and grown
  std::vector<PageLayout> pages;
  std::unique_ptr<BatchVertex[]> strokes;  // where the pass draws one picture's strokes
  std::unique_ptr<DrawingIntoPages> drawing;  // while strokes go into the pages
  // Strokes of pages other than the one drawn into, in the order they came;
  // their memory kept from walk to walk.
  std::vector<BatchVertex> waitingVertices;
  std::vector<WaitingStrokes> waiting;
  int32_t strokesUnflushed = 0;  // vertices drawn into the pages since the GL was last asked to rasterize
  std::vector<NotePictureVertex> frameVertices;
  std::vector<NotePictureRows> frameRows;  // one a quad
  std::vector<NotePictureQuadFacts> frameFacts;  // one a quad
  std::vector<PictureRun> frameRuns;
  bool frameUploaded = false;  // the frame's vertices are in the picture buffer
};

Atlas& atlas()
{
  static Atlas instance;
  return instance;
}

uint64_t PicturesMade = 0;
uint64_t AtlasChanges = 0;

// The slots written since AtlasWritesSince, with the change each made: a
// kept frame learns from them which of its pictures' texels still hold.
// A change that touches more than a slot empties the log.
struct AtlasWrite {
  uint64_t change = 0;
  NotePictureSlot slot;
};
std::vector<AtlasWrite> AtlasWrites;
uint64_t AtlasWritesSince = 0;
constexpr size_t kMostLoggedAtlasWrites = 8192;

void CountWholeAtlasChange()
{
  ++AtlasChanges;
  AtlasWrites.clear();
  AtlasWritesSince = AtlasChanges;
}

void CountAtlasWrite(const NotePictureSlot& slot)
{
  ++AtlasChanges;
  if (AtlasWrites.size() >= kMostLoggedAtlasWrites) {
    // The older half goes; a frame kept before them is drawn whole.
    const auto half = static_cast<std::ptrdiff_t>(kMostLoggedAtlasWrites / 2);
    AtlasWritesSince = AtlasWrites[static_cast<size_t>(half) - 1].change;
    AtlasWrites.erase(AtlasWrites.begin(), AtlasWrites.begin() + half);
  }
  AtlasWrites.push_back({AtlasChanges, slot});
}

// Attribute slots of the picture program.
constexpr GLuint kPositionAttribute = 0;
constexpr GLuint kPictureAttribute = 1;
constexpr GLuint kShadeAttribute = 2;
constexpr GLuint kRowsAttribute = 3;

// A picture quad samples its texel exactly, or, stretched by the glow,
// between texels. Then the glow's pull toward white and its opacity factor;
// a pull of 0 and a factor of 1 leave the texel as it is.
// One fetch serves both: a quad that samples exactly takes the centre of
// the texel its fragment lies in, where sampling between texels weighs
// that texel alone (the software GL runs both sides of a branch, and would
// fetch both ways for every fragment).
// A stretched quad's texel row is worked out from the fragment's window y
// by constants of the quad that its cut corners keep (the GL's
// interpolation between cut corners would round otherwise): texel.y plus
// texel.w times the window y, where window maps backing y to window y,
// window.x * y + window.y. The GL interpolates a value that all corners
// share exactly; texel.w is 0 for a quad that samples texels exactly.
constexpr const char* kVertexShader = R"(#version 130
uniform vec2 window;
in vec2 position;
in vec4 picture;
in vec4 shade;
in vec2 rows;
out vec4 texel;
out vec4 glow;
void main()
{
  bool stretched = picture.w > 0.5;
  float perWindowY = stretched ? rows.y / window.x : 0.0;
  texel = vec4(picture.x, stretched ? rows.x - perWindowY * window.y : picture.y, picture.z, perWindowY);
  glow = shade;
  gl_Position = gl_ModelViewProjectionMatrix * vec4(position, 0.0, 1.0);
}
)";

constexpr const char* kFragmentShader = R"(#version 130
uniform sampler2DArray between;
in vec4 texel;
in vec4 glow;
void main()
{
  vec2 at = vec2(texel.x, texel.y + texel.w * gl_FragCoord.y);
  if (texel.w == 0.0) at = floor(at) + 0.5;
  vec4 colour = texture(between, vec3(at * (1.0 / 2048.0), texel.z));
  gl_FragColor = vec4(mix(colour.rgb, vec3(1.0), glow.rgb), min(colour.a * glow.a, 1.0));
}
)";

// The same for runs with no stretched quad, the frames of a still or
// scrolling view: one fetch of the texel a fragment covers, where the
// program above weighs four (on the software GL a quarter of the frame's
// processor time).
constexpr const char* kExactFragmentShader = R"(#version 130
uniform sampler2DArray exact;
in vec4 texel;
in vec4 glow;
void main()
{
  vec4 colour = texelFetch(exact, ivec3(ivec2(floor(texel.xy)), int(texel.z + 0.5)), 0);
  gl_FragColor = vec4(mix(colour.rgb, vec3(1.0), glow.rgb), min(colour.a * glow.a, 1.0));
}
)";
static_assert(kNotePicturePageSize == 2048, "the fragment shader divides by the page size");

// The texture units of the two ways of sampling the pages.
constexpr GLint kExactUnit = 0;
constexpr GLint kSmoothUnit = 1;

GLuint CompileShader(GLenum kind, const char* source)
{
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled == GL_TRUE) return shader;
  glDeleteShader(shader);
  return 0;
}

GLuint LinkPictureProgram(const char* fragmentShader)
{
  const GLuint vertex = CompileShader(GL_VERTEX_SHADER, kVertexShader);
  const GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, fragmentShader);
  GLuint program = 0;
  if (vertex != 0 && fragment != 0) {
    program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glBindAttribLocation(program, kPositionAttribute, "position");
    glBindAttribLocation(program, kPictureAttribute, "picture");
    glBindAttribLocation(program, kShadeAttribute, "shade");
    glBindAttribLocation(program, kRowsAttribute, "rows");
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
      glDeleteProgram(program);
      program = 0;
    }
  }
  if (vertex != 0) glDeleteShader(vertex);
  if (fragment != 0) glDeleteShader(fragment);
  if (program != 0) {
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "exact"), kExactUnit);
    const GLint between = glGetUniformLocation(program, "between");
    if (between >= 0) glUniform1i(between, kSmoothUnit);
    glUseProgram(0);
  }
  return program;
}

int32_t GlVersionTimesTen()
{
  GLint major = 0;
  GLint minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  return major * 10 + minor;
}

GLuint MakePageTexture(int32_t layers)
{
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D_ARRAY, texture);
  glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, kNotePicturePageSize, kNotePicturePageSize, layers, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
  return texture;
}

uint64_t AtlasCopies = 0;

bool PageInUse(const PageLayout& page)
{
  return std::ranges::any_of(page.shelves, [](const Shelf& shelf) { return shelf.slots > 0; });
}

// The GL work of making pictures (the atlas grown, strokes drawn into its
// pages), done on a thread of its own while a walk makes many of them (the
// first frame, a zoom): the thread holds the view's GL context meanwhile
// and does the work in the order the walk asks for it, while the walk goes
// on making the next pictures' strokes. The same calls in the same order
// on the same context draw the same texels. What the atlas's layout and
// counts say stays with the walk's thread: only the GL and what holds GL
// objects (the texture, the drawing into pages, the waiting strokes) go
// over.
class GlWorkAside {
 public:
  ~GlWorkAside()
  {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  bool Active() const { return active_; }

  // Hands the calling thread's context over to the thread; false when it
  // is not taken over (the work stays on the calling thread, the context
  // current there).
  bool Begin()
  {
    const EglBinding binding = CurrentEglBinding();
    if (active_ || binding.context == EGL_NO_CONTEXT || !Start()) return false;
    if (!ReleaseEglBinding(binding)) return false;
    std::unique_lock lock(mutex_);
    binding_ = binding;
    taking_ = true;
    wake_.notify_all();
    done_.wait(lock, [this] { return !taking_; });
    active_ = holding_;
    lock.unlock();
    if (!active_) MakeEglBindingCurrent(binding);
    return active_;
  }

  // Queues the work after all queued before; waits while the work queued
  // holds many vertices.
  void Post(std::function<void()> work, size_t vertices)
  {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return queuedVertices_ < kMostQueuedVertices; });
    queue_.push_back({std::move(work), vertices});
    queuedVertices_ += vertices;
    wake_.notify_all();
  }

  // Waits for the queued work to end, and takes the context back.
  void End()
  {
    if (!active_) return;
    std::unique_lock lock(mutex_);
    giving_ = true;
    wake_.notify_all();
    done_.wait(lock, [this] { return !holding_; });
    giving_ = false;
    active_ = false;
    if (filling_.capacity() > 0) {
      filling_.clear();
      spare_.push_back(std::move(filling_));
      filling_ = {};
    }
    lock.unlock();
    MakeEglBindingCurrent(binding_);
  }

  // Copies the strokes to memory that stays until the work queued after
  // this is done: blocks of it, which serve again once drawn from.
  const BatchVertex* Keep(const BatchVertex* strokes, size_t count)
  {
    if (filling_.size() + count > filling_.capacity()) {
      if (filling_.capacity() > 0) {
        Post([this, block = std::move(filling_)]() mutable { ReturnBlock(std::move(block)); }, 0);
      }
      filling_ = TakeBlock();
      filling_.reserve(std::max(count, kBlockVertices));
    }
    const size_t at = filling_.size();
    filling_.insert(filling_.end(), strokes, strokes + count);
    return filling_.data() + at;
  }

 private:
  // The strokes the walk may get ahead of the GL by (5 MB): each block of
  // them is fresh memory the first time.
  static constexpr size_t kMostQueuedVertices = size_t{1} << 18;
  static constexpr size_t kBlockVertices = size_t{1} << 16;

  struct Work {
    std::function<void()> run;
    size_t vertices = 0;
  };

  std::vector<BatchVertex> TakeBlock()
  {
    const std::lock_guard lock(mutex_);
    if (spare_.empty()) return {};
    std::vector<BatchVertex> block = std::move(spare_.back());
    spare_.pop_back();
    return block;
  }
  void ReturnBlock(std::vector<BatchVertex> block)
  {
    block.clear();
    const std::lock_guard lock(mutex_);
    spare_.push_back(std::move(block));
  }

  bool Start()
  {
    if (thread_.joinable()) return true;
    try {
      thread_ = std::thread([this] { Serve(); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  void Serve()
  {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return quit_ || taking_ || !queue_.empty() || (giving_ && holding_); });
      if (quit_) return;
      if (taking_) {
        // Without the surfaces: the thread draws into the atlas alone, and
        // a window's surface would have it talk to the window system.
        holding_ = MakeEglBindingCurrent({binding_.display, EGL_NO_SURFACE, EGL_NO_SURFACE, binding_.context});
        taking_ = false;
        done_.notify_all();
        continue;
      }
      if (!queue_.empty()) {
        Work work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        work.run();
        lock.lock();
        queuedVertices_ -= work.vertices;
        done_.notify_all();
        continue;
      }
      ReleaseEglBinding(binding_);
      holding_ = false;
      done_.notify_all();
    }
  }

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Work> queue_;
  size_t queuedVertices_ = 0;
  std::vector<BatchVertex> filling_;  // the walk's thread's block
  std::vector<std::vector<BatchVertex>> spare_;
  EglBinding binding_;
  bool taking_ = false;   // the thread is to take the context over
  bool holding_ = false;  // the thread holds it
  bool giving_ = false;   // the thread is to give it back once the queue is empty
  bool quit_ = false;
  bool active_ = false;   // the walk's thread has handed its context over
};

GlWorkAside& glWorkAside()
{
  static GlWorkAside aside;
  return aside;
}

// Runs the GL work now, or queues it while the work is aside.
void DoGlWork(std::function<void()> work, size_t vertices = 0)
{
  if (glWorkAside().Active()) {
    glWorkAside().Post(std::move(work), vertices);
  } else {
    work();
  }
}

// Gives the texture at least the layers needed (at most the atlas's
// pages): as many while it holds no picture; else, since each growth
// copies the pictures, a quarter more than it had when that is more. A
// texture made anew is cleared by the GL, a pass over all its memory, so a
// growth that doubled would clear far more than a scroll needs (one page,
// as a rule); growing by a quarter still copies each picture a few times at
// most while the atlas fills up page by page.
void GrowLayers(int32_t needed)
{
  Atlas& a = atlas();
  const size_t kept = std::min(static_cast<size_t>(a.layers), a.pages.size());
  const bool holdsPictures = std::ranges::any_of(std::span(a.pages).first(kept), PageInUse);
  const int32_t layers =
      std::min(holdsPictures ? std::max(needed, a.layers + a.layers / 4) : needed, kMostNotePicturePages);
  if (holdsPictures) ++AtlasCopies;
  DoGlWork([layers, copied = holdsPictures ? a.layers : 0] {
    Atlas& gl = atlas();
    const GLuint grown = MakePageTexture(layers);
    if (copied > 0) {
      glCopyImageSubData(gl.texture, GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, grown, GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0,
                         kNotePicturePageSize, kNotePicturePageSize, copied);
    }
    glDeleteTextures(1, &gl.texture);
    gl.texture = grown;
    if (gl.drawing != nullptr) gl.drawing->layer = -1;  // the texture is another one now
  });
  CountWholeAtlasChange();
  a.layers = layers;
}

// Gives the texture a layer for every page in use. False when it cannot.
bool EnsureLayers()
{
  Atlas& a = atlas();
  const auto used = static_cast<int32_t>(a.pages.size());
  if (used <= a.layers) return true;
  if (!a.growable) return false;
  GrowLayers(used);
  return true;
}

// Takes the first gap of the shelf as wide as the width, or as much of it;
// the x of the room taken, or -1.
int32_t TakeGap(Shelf& shelf, int32_t width)
{
  const auto gap = std::ranges::find_if(shelf.gaps, [width](const ShelfGap& g) { return g.width >= width; });
  if (gap == shelf.gaps.end()) return -1;
  const int32_t x = gap->x;
  gap->x += width;
  gap->width -= width;
  if (gap->width == 0) shelf.gaps.erase(gap);
  return x;
}

// Gives a freed slot's room back to its shelf, joined with the gaps beside
// it; room reaching nextX moves nextX back.
void ReturnGap(Shelf& shelf, int32_t x, int32_t width)
{
  auto after = std::ranges::find_if(shelf.gaps, [x](const ShelfGap& g) { return g.x > x; });
  if (after != shelf.gaps.begin() && std::prev(after)->x + std::prev(after)->width == x) {
    --after;
    after->width += width;
  } else {
    after = shelf.gaps.insert(after, {x, width});
  }
  if (const auto next = std::next(after); next != shelf.gaps.end() && after->x + after->width == next->x) {
    after->width += next->width;
    shelf.gaps.erase(next);
  }
  if (after->x + after->width == shelf.nextX) {
    shelf.nextX = after->x;
    shelf.gaps.erase(after);
  }
}

// A glowing picture is stretched and sampled between texel rows, half a row
// beyond its band: up to the row above its slot and the row below. Shelves
// are kept a row apart, and a slot's strokes clear those two rows, so that
// what it samples there is transparent and never another picture's texels.
constexpr int32_t kRowsBetweenShelves = 1;

// A shelf of the page with room for the width, opened when there is none;
// *x is where the slot goes in it.
Shelf* ShelfFor(PageLayout& page, int32_t width, int32_t height, int32_t* x)
{
  for (Shelf& shelf : page.shelves) {
    if (shelf.height != height) continue;
    if ((*x = TakeGap(shelf, width)) >= 0) return &shelf;
  }
  for (Shelf& shelf : page.shelves) {
    if (shelf.height == height && shelf.nextX + width <= kNotePicturePageSize) {
      *x = shelf.nextX;
      shelf.nextX += width;
      return &shelf;
    }
  }
  *x = 0;
  for (Shelf& shelf : page.shelves) {
    if (shelf.slots == 0 && shelf.height >= height) {
      shelf.nextX = width;
      return &shelf;
    }
  }
  if (page.nextY + height > kNotePicturePageSize) return nullptr;
  page.shelves.push_back({page.nextY, height, width, 0, {}});
  page.nextY += height + kRowsBetweenShelves;
  return &page.shelves.back();
}

Shelf* ShelfOf(const NotePictureSlot& slot)
{
  Atlas& a = atlas();
  if (!slot.Placed() || slot.generation != a.generation || slot.page >= static_cast<int32_t>(a.pages.size())) {
    return nullptr;
  }
  for (Shelf& shelf : a.pages[static_cast<size_t>(slot.page)].shelves) {
    if (shelf.y == slot.y) return &shelf;
  }
  return nullptr;
}

// Copies the bytes into the bound array buffer, whose store grows when too
// small and is otherwise overwritten (a store made anew each time would be
// allocated and cleared by the GL each time).
void UploadToStore(size_t& store, const void* data, size_t bytes)
{
  if (bytes > store) {
    store = std::max(bytes, 2 * store);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(store), nullptr, GL_STREAM_DRAW);
  }
  glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), data);
}

// Stretches of a run's quads drawn with one program: those that sample
// between texels need the program that samples between them, which costs
// the software GL several fetches a fragment; the rest of the run is drawn with
// the exact one (the same texels), save short stretches between stretched
// quads, which would cost a draw of their own.
constexpr int32_t kShortestExactStretch = 64;  // quads

struct ProgramStretch {
  int32_t first = 0;  // vertices
  int32_t count = 0;
  bool between = false;
};

// Appends the run's stretches to those given (the run follows them in the
// order of drawing).
void AddProgramStretches(const PictureRun& run, std::span<const NotePictureVertex> vertices,
                         std::vector<ProgramStretch>& stretches)
{
  std::vector<ProgramStretch> alike;
  for (int32_t v = run.first; v < run.first + run.count; v += 4) {
    const bool stretched = vertices[static_cast<size_t>(v)].stretched > 0.5f;
    if (alike.empty() || alike.back().between != stretched) alike.push_back({v, 0, stretched});
    alike.back().count += 4;
  }
  const size_t before = stretches.size();
  for (ProgramStretch stretch : alike) {
    const bool shortOrAll = !ExactPictureStretches || stretch.count < 4 * kShortestExactStretch;
    stretch.between = stretch.between || (run.stretched && shortOrAll);
    if (stretches.size() > before && stretches.back().between == stretch.between) {
      stretches.back().count += stretch.count;
    } else {
      stretches.push_back(stretch);
    }
  }
}

// How backing y maps to window y under the GL's projection, model view and
// viewport now (the picture quads are drawn unrotated): scale and offset.
std::array<float, 2> BackingToWindowY()
{
  std::array<GLfloat, 16> projection{};
  std::array<GLfloat, 16> modelView{};
  std::array<GLint, 4> viewport{};
  glGetFloatv(GL_PROJECTION_MATRIX, projection.data());
  glGetFloatv(GL_MODELVIEW_MATRIX, modelView.data());
  glGetIntegerv(GL_VIEWPORT, viewport.data());
  // Row r, column c of projection times model view.
  const auto entry = [&](int32_t r, int32_t c) {
    double sum = 0.0;
    for (int32_t k = 0; k < 4; ++k) sum += static_cast<double>(projection[k * 4 + r]) * modelView[c * 4 + k];
    return sum;
  };
  const double w = entry(3, 3);
  const double half = 0.5 * viewport[3];
  return {static_cast<float>(entry(1, 1) / w * half), static_cast<float>((entry(1, 3) / w + 1.0) * half + viewport[1])};
}

// Draws the stretches in order: those that follow one another with the
// same program in one call.
void DrawProgramStretches(const std::vector<ProgramStretch>& stretches)
{
  if (stretches.empty()) return;
  Atlas& a = atlas();
  for (const GLint unit : {kExactUnit, kSmoothUnit}) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D_ARRAY, a.texture);
  }
  glBindSampler(kSmoothUnit, a.smoothSampler);
  glBindBuffer(GL_ARRAY_BUFFER, a.pictureBuffer);
  for (const GLuint attribute : {kPositionAttribute, kPictureAttribute, kShadeAttribute, kRowsAttribute}) {
    glEnableVertexAttribArray(attribute);
  }
  const auto stride = static_cast<GLsizei>(sizeof(NotePictureVertex));
  glVertexAttribPointer(kPositionAttribute, 2, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(offsetof(NotePictureVertex, x)));
  glVertexAttribPointer(kPictureAttribute, 4, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(offsetof(NotePictureVertex, u)));
  glVertexAttribPointer(kShadeAttribute, 4, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(offsetof(NotePictureVertex, pull)));
  glVertexAttribPointer(kRowsAttribute, 2, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(offsetof(NotePictureVertex, rowOrigin)));
  const std::array<float, 2> window = BackingToWindowY();
  if (window != a.window) {
    a.window = window;
    for (const GLuint program : {a.program, a.exactProgram}) {
      glUseProgram(program);
      glUniform2fv(glGetUniformLocation(program, "window"), 1, window.data());
    }
  }
  std::vector<GLint> firsts;
  std::vector<GLsizei> counts;
  for (size_t i = 0; i < stretches.size();) {
    const bool between = stretches[i].between;
    firsts.clear();
    counts.clear();
    for (; i < stretches.size() && stretches[i].between == between; ++i) {
      if (!counts.empty() && firsts.back() + counts.back() == stretches[i].first) {
        counts.back() += stretches[i].count;
      } else {
        firsts.push_back(stretches[i].first);
        counts.push_back(stretches[i].count);
      }
    }
    glUseProgram(between ? a.program : a.exactProgram);
    glMultiDrawArrays(GL_QUADS, firsts.data(), counts.data(), static_cast<GLsizei>(firsts.size()));
  }
  for (const GLuint attribute : {kPositionAttribute, kPictureAttribute, kShadeAttribute, kRowsAttribute}) {
    glDisableVertexAttribArray(attribute);
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindSampler(kSmoothUnit, 0);
  for (const GLint unit : {kSmoothUnit, kExactUnit}) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
  }
  glUseProgram(0);
}

void DrawPictureRun(const PictureRun& run)
{
  if (run.count <= 0) return;
  std::vector<ProgramStretch> stretches;
  AddProgramStretches(run, atlas().frameVertices, stretches);
  DrawProgramStretches(stretches);
}

// Makes the page the one the strokes go into.
void BindPage(int32_t page)
{
  Atlas& a = atlas();
  if (a.drawing->layer == page) return;
  glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, a.texture, 0, page);
  a.drawing->layer = page;
}

// Draws a picture's strokes, from the first vertex given, into its slot of
// the page drawn into.
void DrawStrokes(const BatchVertex* vertices, const WaitingStrokes& strokes)
{
  const BatchVertex* first = vertices + strokes.first;
  glLoadIdentity();
  glTranslatef(strokes.dx, strokes.dy, 0.0f);
  glVertexPointer(4, GL_FLOAT, sizeof(BatchVertex), &first->x);
  glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(BatchVertex), &first->red);
  glDrawArrays(GL_QUADS, 0, strokes.count);
  Atlas& a = atlas();
  a.strokesUnflushed += strokes.count;
  if (a.strokesUnflushed >= kStrokeVerticesAFlush) {
    glFlush();
    a.strokesUnflushed = 0;
  }
}

// Draws the waiting strokes page by page, each page's in the order they
// came (a slot freed and placed again takes the later picture).
void DrawWaitingStrokes()
{
  Atlas& a = atlas();
  for (size_t i = 0; i < a.waiting.size(); ++i) {
    const int32_t page = a.waiting[i].page;
    if (page < 0) continue;
    BindPage(page);
    for (size_t j = i; j < a.waiting.size(); ++j) {
      if (a.waiting[j].page != page) continue;
      DrawStrokes(a.waitingVertices.data(), a.waiting[j]);
      a.waiting[j].page = -1;
    }
  }
  a.waiting.clear();
  a.waitingVertices.clear();
}

void ForgetFrame()
{
  Atlas& a = atlas();
  a.frameVertices.clear();
  a.frameRows.clear();
  a.frameFacts.clear();
  a.frameRuns.clear();
  a.frameUploaded = false;
}

}  // namespace

NotePicture::~NotePicture() { FreeNotePictureSlot(slot); }

// --- The atlas ------------------------------------------------------------------------

bool NotePicturesAvailable() { return atlas().available; }

bool CreateNotePictures()
{
  DeleteNotePictures();
  Atlas& a = atlas();
  if (GlVersionTimesTen() < 33) return false;
  a.growable = GlVersionTimesTen() >= 43 || HasGlExtension("GL_ARB_copy_image");
  a.layers = a.growable ? 1 : kMostNotePicturePages;
  a.texture = MakePageTexture(a.layers);
  glGenFramebuffers(1, &a.framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, a.framebuffer);
  glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, a.texture, 0, 0);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  a.program = LinkPictureProgram(kFragmentShader);
  a.exactProgram = LinkPictureProgram(kExactFragmentShader);
  glGenSamplers(1, &a.smoothSampler);
  glSamplerParameteri(a.smoothSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glSamplerParameteri(a.smoothSampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(a.smoothSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(a.smoothSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glGenBuffers(1, &a.pictureBuffer);
  a.strokes.reset(new (std::nothrow) BatchVertex[kQuadBatchCapacity]);
  a.available = complete && a.program != 0 && a.exactProgram != 0 && a.smoothSampler != 0 && a.pictureBuffer != 0 && a.strokes != nullptr &&
                glGetError() == GL_NO_ERROR;
  if (!a.available) DeleteNotePictures();
  return a.available;
}

void DeleteNotePictures()
{
  Atlas& a = atlas();
  a.drawing.reset();
  if (a.texture != 0) glDeleteTextures(1, &a.texture);
  if (a.framebuffer != 0) glDeleteFramebuffers(1, &a.framebuffer);
  for (const GLuint program : {a.program, a.exactProgram}) {
    if (program != 0) glDeleteProgram(program);
  }
  if (a.smoothSampler != 0) glDeleteSamplers(1, &a.smoothSampler);
  if (a.pictureBuffer != 0) glDeleteBuffers(1, &a.pictureBuffer);
  const uint32_t generation = a.generation + 1;  // the slots handed out so far are void
  a = {};
  a.generation = generation;
  CountWholeAtlasChange();
}

namespace {

// Places a slot of width x height texels on the pages, opening a page when
// none has room and the atlas may have another; false when full.
bool PlaceOnPages(std::vector<PageLayout>& pages, int32_t width, int32_t height, NotePictureSlot& slot)
{
  const Atlas& a = atlas();
  if (width <= 0 || height <= 0 || width > kNotePicturePageSize || height > kNotePicturePageSize) return false;
  const int32_t shelfHeight = ShelfHeight(height);
  for (size_t p = 0; p <= pages.size() && p < kMostNotePicturePages; ++p) {
    if (p == pages.size()) {
      if (!a.growable && static_cast<int32_t>(p) >= a.layers) break;
      pages.emplace_back();
    }
    int32_t x = 0;
    Shelf* shelf = ShelfFor(pages[p], width, shelfHeight, &x);
    if (shelf == nullptr) continue;
    slot = {static_cast<int32_t>(p), x, shelf->y, width, height, a.generation};
    ++shelf->slots;
    return true;
  }
  return false;
}

}  // namespace

bool PlaceNotePicture(int32_t width, int32_t height, NotePictureSlot& slot)
{
  Atlas& a = atlas();
  return a.available && PlaceOnPages(a.pages, width, height, slot);
}

namespace {

// The pages that slots of the sizes, with the height given, take when
// placed in order after those in use.
int32_t PagesToPlace(std::span<const NotePictureSize> sizes, int32_t NotePictureSize::*height)
{
  std::vector<PageLayout> pages = atlas().pages;
  NotePictureSlot slot;
  for (const NotePictureSize& size : sizes) PlaceOnPages(pages, size.width, size.*height, slot);
  return static_cast<int32_t>(pages.size());
}

}  // namespace

void ReserveNotePictures(std::span<const NotePictureSize> sizes)
{
  Atlas& a = atlas();
  if (!a.available || !a.growable) return;
  const int32_t pages = PagesToPlace(sizes, &NotePictureSize::height);
  if (pages > a.layers && PagesToPlace(sizes, &NotePictureSize::leastHeight) > a.layers) GrowLayers(pages);
}

int32_t NotePictureLayers() { return atlas().layers; }

int32_t NotePicturePagesInUse() { return static_cast<int32_t>(std::ranges::count_if(atlas().pages, PageInUse)); }

uint64_t NotePictureAtlasCopies() { return AtlasCopies; }

void FreeNotePictureSlot(NotePictureSlot& slot)
{
  Shelf* shelf = ShelfOf(slot);
  if (shelf != nullptr && shelf->slots > 1) {
    --shelf->slots;
    ReturnGap(*shelf, slot.x, slot.width);
  } else if (shelf != nullptr && shelf->slots == 1) {
    *shelf = {shelf->y, shelf->height, 0, 0, {}};
    // A page left empty is laid out afresh: its shelves' heights suit the
    // pictures it held, which may be unlike the next ones (another zoom, a
    // Rip read anew).
    PageLayout& page = atlas().pages[static_cast<size_t>(slot.page)];
    if (!PageInUse(page)) page = {};
  }
  slot = {};
}

bool IsNotePictureSlotCurrent(const NotePictureSlot& slot)
{
  return slot.Placed() && slot.generation == atlas().generation && atlas().available;
}

BatchVertex* NotePictureStrokes() { return atlas().strokes.get(); }

namespace {

// Draws the strokes (the slot's clear first) into the slot's page, moved
// by (dx, dy): now when that page is drawn into, else once it is.
void DrawSlotStrokes(const BatchVertex* strokes, int32_t end, int32_t page, float dx, float dy)
{
  Atlas& a = atlas();
  if (a.drawing == nullptr) a.drawing = std::make_unique<DrawingIntoPages>(a.framebuffer);
  const WaitingStrokes placed{page, 0, end, dx, dy};
  if (a.drawing->layer < 0) {
    DrawWaitingStrokes();
    if (a.drawing->layer < 0) BindPage(page);
  }
  // The page drawn into never has strokes waiting: those drawn now come
  // after every earlier one of their page.
  if (page == a.drawing->layer) {
    DrawStrokes(strokes, placed);
    return;
  }
  a.waiting.push_back({page, static_cast<int32_t>(a.waitingVertices.size()), end, dx, dy});
  a.waitingVertices.insert(a.waitingVertices.end(), strokes, strokes + end);
  if (a.waitingVertices.size() >= kMostWaitingVertices) DrawWaitingStrokes();
}

void EndDrawingIntoPages()
{
  Atlas& a = atlas();
  if (a.drawing == nullptr) return;
  DrawWaitingStrokes();
  a.drawing.reset();
}

}  // namespace

void DrawNotePictureStrokes(const NotePictureSlot& slot, int32_t left, int32_t top, int32_t end)
{
  Atlas& a = atlas();
  if (!slot.Placed() || slot.generation != a.generation || end <= kNotePictureStrokesStart) return;
  if (slot.page >= a.layers && !EnsureLayers()) return;
  // The slot's rectangle on the screen with the rows above and below it,
  // cleared before the strokes, all moved into the slot.
  const auto x0 = static_cast<float>(left);
  const auto y0 = static_cast<float>(top - kRowsBetweenShelves);
  const float x1 = x0 + static_cast<float>(slot.width);
  const float y1 = static_cast<float>(top + slot.height + kRowsBetweenShelves);
  BatchVertex* strokes = a.strokes.get();
  strokes[0] = {x0, y0, 0.0f, 1.0f, 0, 0, 0, 0};
  strokes[1] = {x0, y1, 0.0f, 1.0f, 0, 0, 0, 0};
  strokes[2] = {x1, y1, 0.0f, 1.0f, 0, 0, 0, 0};
  strokes[3] = {x1, y0, 0.0f, 1.0f, 0, 0, 0, 0};
  CountAtlasWrite(slot);
  const auto dx = static_cast<float>(slot.x - left);
  const auto dy = static_cast<float>(slot.y - top);
  GlWorkAside& aside = glWorkAside();
  if (!aside.Active()) {
    DrawSlotStrokes(strokes, end, slot.page, dx, dy);
    return;
  }
  const BatchVertex* kept = aside.Keep(strokes, static_cast<size_t>(end));
  aside.Post([kept, end, page = slot.page, dx, dy] { DrawSlotStrokes(kept, end, page, dx, dy); },
             static_cast<size_t>(end));
}

uint64_t WorksAside = 0;

void MakeNotePicturesAside()
{
  if (NotePictureWorkAside && atlas().available && glWorkAside().Begin()) ++WorksAside;
}

uint64_t NotePictureWorksAside() { return WorksAside; }

void EndNotePictureStrokes()
{
  DoGlWork(EndDrawingIntoPages);
  glWorkAside().End();
}

uint64_t NotePicturesMade() { return PicturesMade; }

void CountNotePictureMade() { ++PicturesMade; }

// --- The frame -------------------------------------------------------------------------

void BeginNotePictureFrame() { ForgetFrame(); }

namespace {

// The quad as four vertices, appended, with its rows and facts.
void AppendQuad(const NotePictureQuad& quad, std::vector<NotePictureVertex>& vertices, std::vector<NotePictureRows>& rows,
                std::vector<NotePictureQuadFacts>& facts)
{
  const auto page = static_cast<float>(quad.page);
  const float stretched = quad.stretched ? 1.0f : 0.0f;
  float rowOrigin = 0.0f;
  float rowsPerY = 0.0f;
  if (quad.stretched && quad.bottom != quad.top) {
    const double perY = (static_cast<double>(quad.v1) - quad.v0) / (static_cast<double>(quad.bottom) - quad.top);
    rowOrigin = static_cast<float>(quad.v0 - perY * quad.top);
    rowsPerY = static_cast<float>(perY);
  }
  // The corners share all but their place and texel: each is the one
  // before it moved.
  NotePictureVertex corner{quad.left, quad.top, quad.u0, quad.v0, page, stretched,
                           {quad.pull[0], quad.pull[1], quad.pull[2]}, quad.factor, rowOrigin, rowsPerY};
  vertices.push_back(corner);
  corner.y = quad.bottom;
  corner.v = quad.v1;
  vertices.push_back(corner);
  corner.x = quad.right;
  corner.u = quad.u1;
  vertices.push_back(corner);
  corner.y = quad.top;
  corner.v = quad.v0;
  vertices.push_back(corner);
  rows.push_back(quad.rows);
  FindNotePictureQuadFacts(std::span<const NotePictureVertex, 4>(vertices.end() - 4, 4), facts.emplace_back());
}

// The frame's run of picture quads drawn after the batch's first
// batchCount vertices, begun when the quads before were drawn elsewhere.
PictureRun& FrameRunAt(int32_t batchCount)
{
  Atlas& a = atlas();
  if (a.frameRuns.empty() || a.frameRuns.back().batchPosition != batchCount) {
    a.frameRuns.push_back({batchCount, static_cast<int32_t>(a.frameVertices.size()), 0, false});
  }
  return a.frameRuns.back();
}

}  // namespace

// The vectors keep their memory frame after frame: appended to, they
// seldom grow, where making room first would write every byte twice.
void AddNotePictureQuad(int32_t batchCount, const NotePictureQuad& quad)
{
  Atlas& a = atlas();
  PictureRun& run = FrameRunAt(batchCount);
  AppendQuad(quad, a.frameVertices, a.frameRows, a.frameFacts);
  run.stretched = run.stretched || quad.stretched;
  run.count += 4;
}

void NotePictureQuadBlock::Add(const NotePictureQuad& quad)
{
  AppendQuad(quad, vertices_, rows_, facts_);
  stretchedBefore_.push_back(stretchedBefore_.back() + (quad.stretched ? 1 : 0));
}

void NotePictureQuadBlock::Clear()
{
  vertices_.clear();
  rows_.clear();
  facts_.clear();
  stretchedBefore_.resize(1);
}

std::span<const NotePictureVertex> NotePictureQuadBlock::VerticesOf(size_t first, size_t end) const
{
  return std::span(vertices_).subspan(4 * first, 4 * (end - first));
}

std::span<const NotePictureRows> NotePictureQuadBlock::RowsOf(size_t first, size_t end) const
{
  return std::span(rows_).subspan(first, end - first);
}

std::span<const NotePictureQuadFacts> NotePictureQuadBlock::FactsOf(size_t first, size_t end) const
{
  return std::span(facts_).subspan(first, end - first);
}

void AddNotePictureQuads(int32_t batchCount, const NotePictureQuadBlock& block, size_t first, size_t end)
{
  if (first == end) return;
  Atlas& a = atlas();
  PictureRun& run = FrameRunAt(batchCount);
  const std::span<const NotePictureVertex> vertices = block.VerticesOf(first, end);
  const std::span<const NotePictureRows> rows = block.RowsOf(first, end);
  const std::span<const NotePictureQuadFacts> facts = block.FactsOf(first, end);
  a.frameVertices.insert(a.frameVertices.end(), vertices.begin(), vertices.end());
  a.frameRows.insert(a.frameRows.end(), rows.begin(), rows.end());
  a.frameFacts.insert(a.frameFacts.end(), facts.begin(), facts.end());
  run.stretched = run.stretched || block.AnyStretched(first, end);
  run.count += static_cast<int32_t>(vertices.size());
}

NotePictureQuad NotePictureQuadOf(const NotePictureSlot& slot, float x0, float y0, float x1, float y1, float left,
                                  float top)
{
  // Texel rows count up from the page's bottom; the page was drawn with
  // its rows from the top, as the screen is.
  const auto pageTop = static_cast<float>(kNotePicturePageSize - slot.y);
  NotePictureQuad quad;
  quad.left = left + x0;
  quad.right = left + x1;
  quad.top = top + y0;
  quad.bottom = top + y1;
  quad.u0 = static_cast<float>(slot.x) + x0;
  quad.u1 = static_cast<float>(slot.x) + x1;
  quad.v0 = pageTop - y0;
  quad.v1 = pageTop - y1;
  quad.page = slot.page;
  return quad;
}

namespace {

// The frame's picture vertices into the picture buffer, once a frame.
void UploadFrameVertices()
{
  Atlas& a = atlas();
  if (a.frameUploaded) return;
  glBindBuffer(GL_ARRAY_BUFFER, a.pictureBuffer);
  UploadToStore(a.pictureStore, a.frameVertices.data(), a.frameVertices.size() * sizeof(NotePictureVertex));
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  a.frameUploaded = true;
}

}  // namespace

void DrawQuadBatchWithNotePictures(int32_t count)
{
  DrawQuadBatchAndNotePictures(count);
  ForgetFrame();
}

void DrawQuadBatchAndNotePictures(int32_t count)
{
  Atlas& a = atlas();
  EndNotePictureStrokes();
  if (a.frameRuns.empty() || !a.available) {
    DrawQuadBatch(count);
    return;
  }
  UploadFrameVertices();
  int32_t drawn = 0;
  for (const PictureRun& run : a.frameRuns) {
    const int32_t upTo = std::min(run.batchPosition, count);
    DrawQuadBatchRange(drawn, upTo - drawn);
    DrawPictureRun(run);
    drawn = std::max(drawn, upTo);
  }
  DrawQuadBatchRange(drawn, count - drawn);
}

void UploadNotePicturePart(std::span<const NotePictureVertex> part)
{
  Atlas& a = atlas();
  if (!a.available) return;
  glBindBuffer(GL_ARRAY_BUFFER, a.pictureBuffer);
  UploadToStore(a.pictureStore, part.data(), part.size_bytes());
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  a.frameUploaded = false;
}

void DrawNotePicturePartRange(std::span<const NotePictureVertex> part, int32_t first, int32_t count)
{
  if (!atlas().available || first < 0 || count <= 0 || static_cast<size_t>(first) + static_cast<size_t>(count) > part.size()) {
    return;
  }
  const auto range = part.subspan(static_cast<size_t>(first), static_cast<size_t>(count));
  const bool stretched =
      std::ranges::any_of(range, [](const NotePictureVertex& vertex) { return vertex.stretched > 0.5f; });
  std::vector<ProgramStretch> stretches;
  AddProgramStretches({0, first, count, stretched}, part, stretches);
  DrawProgramStretches(stretches);
}

void SkipNotePictureFrame()
{
  EndNotePictureStrokes();
  ForgetFrame();
}

std::span<const std::byte> NotePictureFrameQuads()
{
  const Atlas& a = atlas();
  return std::as_bytes(std::span(a.frameVertices));
}

std::span<const NotePictureRows> NotePictureFrameRows() { return atlas().frameRows; }

std::span<const NotePictureQuadFacts> NotePictureFrameFacts() { return atlas().frameFacts; }

void ReadNotePictureFrameRuns(std::vector<int32_t>& runs)
{
  runs.clear();
  for (const PictureRun& run : atlas().frameRuns) runs.insert(runs.end(), {run.batchPosition, run.count});
}

void HandOverNotePictureFrame(NotePictureFrame& frame)
{
  ReadNotePictureFrameRuns(frame.runs);
  std::swap(frame.vertices, atlas().frameVertices);
  SkipNotePictureFrame();
}

bool IsCurrentNotePictureFrame(const NotePictureFrame& frame)
{
  const Atlas& a = atlas();
  if (frame.vertices.size() != a.frameVertices.size() ||
      frame.runs.size() != 2 * a.frameRuns.size()) {
    return false;
  }
  for (size_t i = 0; i < a.frameRuns.size(); ++i) {
    if (frame.runs[2 * i] != a.frameRuns[i].batchPosition || frame.runs[2 * i + 1] != a.frameRuns[i].count) return false;
  }
  return frame.vertices.empty() ||
         std::memcmp(frame.vertices.data(), a.frameVertices.data(), a.frameVertices.size() * sizeof(NotePictureVertex)) == 0;
}

uint64_t NotePictureAtlasChanges() { return AtlasChanges; }

bool NotePictureSlotsWrittenSince(uint64_t since, std::vector<NotePictureSlot>& written)
{
  written.clear();
  if (since < AtlasWritesSince || since > AtlasChanges) return false;
  const auto first = std::partition_point(AtlasWrites.begin(), AtlasWrites.end(),
                                          [since](const AtlasWrite& write) { return write.change <= since; });
  for (auto at = first; at != AtlasWrites.end(); ++at) written.push_back(at->slot);
  return true;
}
