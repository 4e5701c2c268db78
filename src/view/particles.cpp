/*
 * Runs the sparks' whole life in one table: SpawnParticle fills free entries, StepParticles ages
 * and moves them, and DrawParticles turns the live ones into textured quads. An entry is live as
 * long as its startTime is not kFreeParticle, so freeing a spark is a single store. Horizontal
 * positions are kept without zoom or scroll, and each step and draw converts them with the current
 * time axis, so sparks stay with their notes while the view scrolls or zooms. CreateParticleTable
 * has to run first; while the table is null nothing is spawned, moved or drawn.
 */
#include "view/particles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "view/frame_composition.h"
#include "view/interface_textures.h"
#include "view/png_texture.h"
#include "view/smooth_scroll_zoom.h"
#include "view/time_axis.h"
#include "view/view_clock.h"

Particle* ParticleTable = nullptr;

namespace {

// Default-constructed, the engine starts from its fixed seed, so the sequence repeats from run to
// run until SeedViewRandom is called.
std::mt19937 viewRandom;

// The strip below the note area, points.
constexpr int32_t kTimeStripHeight = 32;

// How close (unzoomed pixels and points) a live spark must sit to a new
// burst's point to refuse it.
constexpr float kSamePointDistance = 1.001f;

bool IsLive(const Particle& particle) { return particle.startTime != kFreeParticle; }

int32_t Age(const Particle& particle) { return ClockElapsed(FrameTimeMs, particle.startTime); }

// Compares current positions, not starting points, in a square rather than a circle. Two bursts at
// one point in the same frame collide, but once the first has flown off the point is free again.
bool SparkAtPoint(float x, float y)
{
    return std::any_of(ParticleTable, ParticleTable + kParticleTableSize, [&](const Particle& particle) {
        return IsLive(particle) && std::fabs(particle.position.x - x) <= kSamePointDistance &&
               std::fabs(particle.position.y - y) <= kSamePointDistance;
    });
}

// The first free entry; when there is none, the oldest spark if it has
// lived half its lifetime; else null.
Particle* SlotForSpark()
{
    Particle* const end = ParticleTable + kParticleTableSize;
    Particle* slot = std::find_if(ParticleTable, end, [](const Particle& particle) { return !IsLive(particle); });
    if (slot != end) return slot;
    // Only the spark with the greatest age is tested: with a lifetime of 1000 ms it is given up at
    // age 500 but not at 499. A younger spark with a shorter life is not considered, even past its
    // own half.
    slot = std::max_element(ParticleTable, end,
                            [](const Particle& a, const Particle& b) { return Age(a) < Age(b); });
    return Age(*slot) < slot->lifetime / 2 ? nullptr : slot;
}

// A direction uniform on the unit sphere.
Vector3f RandomDirection()
{
    // A uniform z with a uniform angle around it covers the sphere evenly. The max below keeps
    // rounding from handing sqrt a negative number.
    const float z = ViewRandomUniform(-1.0f, 1.0f);
    const float angle = ViewRandomUniform(-std::numbers::pi_v<float>, std::numbers::pi_v<float>);
    const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
    return {r * std::cos(angle), r * std::sin(angle), z};
}

// A quarter to all of value, at random.
float RandomShare(float value) { return ViewRandomUniform(0.25f, 1.0f) * value; }

// A float view coordinate as the int the rectangle test takes, held within
// int32 so that a spark flung far away still tests as outside.
int32_t ViewCoordinate(float value)
{
    // Just under the int32 maximum of 2147483647, because casting a float beyond that range is
    // undefined. NaN takes the limit too and so tests as outside.
    constexpr float kLimit = 2.0e9f;
    return static_cast<int32_t>(std::isnan(value) ? kLimit : std::clamp(value, -kLimit, kLimit));
}

void DrawSparksOfSize(bool large, GLuint texture, const TimeAxis& axis, float noteAreaBottom)
{
    // Static so that the buffer keeps its capacity from frame to frame; it must be cleared on
    // entry.
    static std::vector<TexturedVertex> corners;
    corners.clear();
    for (const Particle* particle = ParticleTable; particle != ParticleTable + kParticleTableSize; ++particle) {
        if (!IsLive(*particle) || (particle->kind != kSmallSpark) != large) continue;
        const float left = static_cast<float>(particle->lifetime - Age(*particle));
        // The share of life left drives both size and opacity. With a lifetime of 800 ms and an
        // age of 600 it is 0.25, so a 12-point spark is drawn 3 points wide and an alpha of 255
        // becomes 64.
        const float remaining = std::clamp(left / static_cast<float>(particle->lifetime), 0.0f, 1.0f);
        const float side = std::max(1.0f, particle->size * remaining);
        const uint32_t colour = particle->colour;
        const auto alpha = static_cast<int32_t>(static_cast<float>(colour >> 24) * remaining + 0.5f);
        // Taking off half the side keeps the shrinking quad centred on the spark. Subtracting y
        // from the note area's bottom turns the upward y into a downward view coordinate.
        const std::array<TexturedVertex, 4> quad =
            TexturedQuadCorners(alpha, false, colour >> 16 & 0xff, colour >> 8 & 0xff, colour & 0xff,
                                particle->position.x * axis.zoom - axis.scroll - side / 2,
                                noteAreaBottom - particle->position.y - side / 2, side, side);
        corners.insert(corners.end(), quad.begin(), quad.end());
    }
    DrawTexturedQuads(texture, corners);
}

}  // namespace

void SeedViewRandom(uint32_t seed) { viewRandom.seed(seed); }

float ViewRandomUniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(viewRandom); }

bool CreateParticleTable()
{
    if (ParticleTable == nullptr) ParticleTable = new Particle[kParticleTableSize];
    // Runs for a new table as well, since new leaves startTime unset and the scans would otherwise
    // read garbage as live sparks.
    for (Particle* particle = ParticleTable; particle != ParticleTable + kParticleTableSize; ++particle) {
        particle->startTime = kFreeParticle;
    }
    return true;
}

void FreeParticleTable()
{
    delete[] ParticleTable;
    // The null is what the other functions test, and it makes a second call harmless.
    ParticleTable = nullptr;
}

bool SpawnParticle(uint32_t colour, int32_t kind, int32_t count, float x, float y, float speed, float size,
                   float life)
{
    if (count <= 0) return true;
    if (ParticleTable == nullptr) return false;
    const TimeAxis axis = GetTimeAxis();
    // The inverse of the mapping used for drawing: with scroll 100 and zoom 2, view x 30 is stored
    // as 65, and 65 x 2 - 100 gives 30 again.
    const float storedX = (axis.scroll + x) / axis.zoom;
    // Tested once before the loop, as the burst's own sparks all start at this point and would
    // refuse each other.
    if (SparkAtPoint(storedX, y)) return false;
    for (int32_t spark = 0; spark < count; ++spark) {
        Particle* const particle = SlotForSpark();
        if (particle == nullptr) return false;
        const float sparkSpeed = RandomShare(speed);
        const float sparkSize = RandomShare(size);
        // A spark lives at least a millisecond, so that the fraction of its
        // life left is always defined.
        const int32_t lifetime = std::max(1, static_cast<int32_t>(RandomShare(life) * 1000.0f));
        Vector3f velocity = RandomDirection() * sparkSpeed;
        // Speed is in points but x is stored unzoomed, so dividing by the zoom gives the same
        // speed on screen at any zoom.
        velocity.x /= axis.zoom;

        particle->position = {storedX, y, 0.0f};
        particle->startX = storedX;
        particle->startY = y;
        particle->velocity = velocity;
        particle->size = sparkSize;
        particle->startTime = FrameTimeMs;
        particle->lastUpdateTime = FrameTimeMs;
        particle->lifetime = lifetime;
        particle->colour = colour;
        particle->kind = kind;
    }
    return true;
}

void StepParticles(const LongRect& bounds)
{
    if (ParticleTable == nullptr) return;
    const TimeAxis axis = GetTimeAxis();
    const float noteAreaBottom = static_cast<float>(bounds.bottom - bounds.top - kTimeStripHeight);
    const bool zooming = IsSmoothZoomRunning();
    for (Particle* particle = ParticleTable; particle != ParticleTable + kParticleTableSize; ++particle) {
        if (!IsLive(*particle)) continue;
        // Expired sparks go before they are moved, so the draw that follows does not meet them.
        if (Age(*particle) >= particle->lifetime) {
            particle->startTime = kFreeParticle;
            continue;
        }
        const float dt = static_cast<float>(ClockElapsed(FrameTimeMs, particle->lastUpdateTime)) / 1000.0f;
        // Velocity is updated first and the move uses the new value. Over 0.1 s gravity takes 9.8
        // off a small spark's upward speed, while a large spark closes a tenth of the gap between
        // its velocity and the wind.
        if (particle->kind == kSmallSpark) {
            particle->velocity += kParticleGravity * dt;
        } else {
            Vector3f pull = kParticleWind;
            pull -= particle->velocity;
            particle->velocity += pull * dt;
        }
        particle->position += particle->velocity * dt;
        particle->lastUpdateTime = FrameTimeMs;

        const float viewY = noteAreaBottom - particle->position.y;
        // During a smooth zoom the horizontal position is ignored, so a spark that the zoom
        // carries past the side is kept.
        const bool gone = zooming ? viewY < 0.0f
                                  : !PointInRect(bounds, ViewCoordinate(particle->position.x * axis.zoom - axis.scroll),
                                                 ViewCoordinate(viewY));
        if (gone) particle->startTime = kFreeParticle;
    }
}

void DrawParticles(int32_t viewHeight)
{
    if (ParticleTable == nullptr) return;
    const TimeAxis axis = GetTimeAxis();
    // The same baseline as in StepParticles, so viewHeight has to be the height of the bounds
    // passed there.
    const auto noteAreaBottom = static_cast<float>(viewHeight - kTimeStripHeight);
    DrawSparksOfSize(false, InterfaceTextures[kStarburstSmallImage], axis, noteAreaBottom);
    DrawSparksOfSize(true, InterfaceTextures[kStarburstLargeImage], axis, noteAreaBottom);
}
