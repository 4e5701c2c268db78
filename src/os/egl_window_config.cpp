/*
 * Lists the EGL configs that can draw OpenGL into an X window and picks among them by score. Both
 * entry points take their candidates from the same filter and rate them with the same scoring
 * function: one settles on a visual for a window, the other on a config once the window's visual
 * is fixed. Nothing is kept between calls, so each one queries EGL afresh.
 */
#include "os/egl_window_config.h"

#include <cstdlib>
#include <tuple>
#include <vector>

namespace {

// A failed query leaves the 0 in place, which the filter below treats as a missing capability.
EGLint ConfigValue(EGLDisplay display, EGLConfig config, EGLint attribute) {
    EGLint value = 0;
    eglGetConfigAttrib(display, config, attribute, &value);
    return value;
}

GlBufferConfig BuffersOf(EGLDisplay display, EGLConfig config) {
    GlBufferConfig buffers;
    buffers.redBits = ConfigValue(display, config, EGL_RED_SIZE);
    buffers.greenBits = ConfigValue(display, config, EGL_GREEN_SIZE);
    buffers.blueBits = ConfigValue(display, config, EGL_BLUE_SIZE);
    buffers.alphaBits = ConfigValue(display, config, EGL_ALPHA_SIZE);
    buffers.depthBits = ConfigValue(display, config, EGL_DEPTH_SIZE);
    buffers.stencilBits = ConfigValue(display, config, EGL_STENCIL_SIZE);
    buffers.samples = ConfigValue(display, config, EGL_SAMPLES);
    buffers.preservesBackBuffer = (ConfigValue(display, config, EGL_SURFACE_TYPE) & EGL_SWAP_BEHAVIOR_PRESERVED_BIT) != 0;
    return buffers;
}

// The window-capable OpenGL configs with at least 8 bits per colour.
std::vector<EGLConfig> WindowConfigs(EGLDisplay display) {
    EGLint count = 0;
    // The first call only asks for the number of configs; the second fills the array and may store
    // a smaller count, hence the resize after it.
    eglGetConfigs(display, nullptr, 0, &count);
    std::vector<EGLConfig> configs(static_cast<size_t>(count));
    if (count > 0) eglGetConfigs(display, configs.data(), count, &count);
    configs.resize(static_cast<size_t>(count));
    std::vector<EGLConfig> suitable;
    for (EGLConfig config : configs) {
        if ((ConfigValue(display, config, EGL_SURFACE_TYPE) & EGL_WINDOW_BIT) != 0 &&
            (ConfigValue(display, config, EGL_RENDERABLE_TYPE) & EGL_OPENGL_BIT) != 0 &&
            ConfigValue(display, config, EGL_RED_SIZE) >= 8 &&
            ConfigValue(display, config, EGL_GREEN_SIZE) >= 8 &&
            ConfigValue(display, config, EGL_BLUE_SIZE) >= 8 &&
            ConfigValue(display, config, EGL_NATIVE_VISUAL_ID) != 0) {
            suitable.push_back(config);
        }
    }
    return suitable;
}

// Lower is better: the fallback rank first, then the distances.
using Score = std::tuple<int, int, int, int, int, int>;

// Tuples compare from left to right, so a later distance matters only when all the fields before
// it are equal. For a request of 24 depth bits, 8 stencil bits and 4 samples, a 24/8/0 config gets
// rank 1 and a 24/0/4 config rank 2, so the first wins although its sample count is further off.
Score ScoreOf(const GlBufferConfig& buffers, const GlBufferRequest& request) {
    const bool depth = buffers.depthBits >= request.depthBits;
    const bool stencil = buffers.stencilBits >= request.stencilBits;
    const bool samples = buffers.samples >= request.samples;
    const int rank = depth && stencil && samples ? 0 : depth && stencil ? 1 : depth ? 2 : 3;
    return {rank,
            std::abs(buffers.samples - request.samples),
            buffers.preservesBackBuffer ? 0 : 1,
            std::abs(buffers.depthBits - request.depthBits),
            std::abs(buffers.stencilBits - request.stencilBits),
            buffers.alphaBits};
}

}  // namespace

EGLConfig ChooseWindowConfig(EGLDisplay display, EGLint visualId, const GlBufferRequest& request,
                             GlBufferConfig* chosen) {
    EGLConfig best = nullptr;
    Score bestScore{};
    for (EGLConfig config : WindowConfigs(display)) {
        if (ConfigValue(display, config, EGL_NATIVE_VISUAL_ID) != visualId) continue;
        const GlBufferConfig buffers = BuffersOf(display, config);
        const Score score = ScoreOf(buffers, request);
        // The null test admits the first candidate, since the all-zero starting score could not be
        // beaten. The strict comparison keeps the earlier config on a tie, and *chosen stays
        // untouched when nothing matches.
        if (best == nullptr || score < bestScore) {
            best = config;
            bestScore = score;
            *chosen = buffers;
        }
    }
    return best;
}

EGLint VisualForRequest(EGLDisplay display, EGLint preferredVisual, const GlBufferRequest& request) {
    EGLint bestVisual = 0;
    Score bestScore{};
    for (EGLConfig config : WindowConfigs(display)) {
        const EGLint visual = ConfigValue(display, config, EGL_NATIVE_VISUAL_ID);
        // Only the rank counts here: the config itself is chosen later.
        Score score = ScoreOf(BuffersOf(display, config), request);
        score = {std::get<0>(score), visual == preferredVisual ? 0 : 1, 0, 0, 0, 0};
        // 0 can mean "none yet" because the filter drops configs whose visual id is 0.
        if (bestVisual == 0 || score < bestScore) {
            bestVisual = visual;
            bestScore = score;
        }
    }
    return bestVisual;
}
