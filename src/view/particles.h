// Short-lived sparks thrown from notes: a fixed table of 512, moved once a
// frame by a small physics step (small sparks fall under gravity, large ones
// drift with the wind) and drawn with the two starburst images. Times are
// FrameTimeMs. Main thread only, inside frames.
#pragma once

#include <cstdint>

#include "platform/rects.h"
#include "view/vector3f.h"

struct Particle {
    // x in unzoomed timeline pixels (view x = x x zoom - scroll), y in
    // points upwards from the bottom of the note area.
    Vector3f position;
    float startX;
    float startY;
    // x in unzoomed pixels a second, y in points a second.
    Vector3f velocity;
    float size;          // points
    int32_t startTime;   // kFreeParticle marks a free entry
    int32_t lastUpdateTime;
    int32_t lifetime;    // ms, at least 1
    uint32_t colour;     // 0xAARRGGBB
    int32_t kind;        // kSmallSpark, or any other value for a large spark
};

inline constexpr int32_t kFreeParticle = -1;
inline constexpr int32_t kSmallSpark = 0;
inline constexpr int32_t kLargeSpark = 1;

inline constexpr int32_t kParticleTableSize = 512;

// The table of kParticleTableSize entries; null while the view's resources
// do not exist.
extern Particle* ParticleTable;

inline constexpr Vector3f kParticleGravity{0.0f, -98.0f, 0.0f};
inline constexpr Vector3f kParticleWind{-100.0f, 0.0f, 0.0f};

// The view's one random source (uniform floats); tests seed it.
void SeedViewRandom(uint32_t seed);
float ViewRandomUniform(float low, float high);

// Makes the table when there is none and frees every entry. Always true.
bool CreateParticleTable();
void FreeParticleTable();

// Throws count sparks from the view point (x, y) (x from the scrolled left
// edge of the timeline, y upwards from the bottom of the note area): speed
// in points a second, size in points, life in seconds, each spark taking a
// random quarter to all of them, flying in a random direction. False when
// a live spark already sits at that point (nothing thrown), or when the
// table is full and its oldest spark is younger than half its lifetime
// (the sparks placed until then stay). A count of 0 answers true.
bool SpawnParticle(uint32_t colour, int32_t kind, int32_t count, float x, float y, float speed, float size,
                   float life);

// One physics step up to FrameTimeMs in the view's bounds: frees sparks at
// the end of their life, accelerates and moves the others, and frees those
// that left the bounds (during a smooth zoom: those that rose above the
// note area).
void StepParticles(const LongRect& bounds);

// Draws the live sparks, small ones first, shrinking (to 1 point at least)
// and fading with the life they have left.
void DrawParticles(int32_t viewHeight);
