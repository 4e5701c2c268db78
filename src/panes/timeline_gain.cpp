/*
 * Turns a timeline record's effect into one whole-decibel level change for one note. TimelineGain
 * settles factors at or beyond 0 and 1 and kinds outside 1-12 first, then rounds pitch and width
 * to bytes and picks a fade, an edge sweep or a band. With the factor strictly between 0 and 1 the
 * width stays in 0..64, so no edge wraps.
 */
#include "panes/timeline_gain.h"

#include <algorithm>
#include <cmath>

#include "document/note_accessors.h"
#include "document/note_record.h"
#include "panes/mix_timeline.h"

namespace {

constexpr int8_t kFullGainDb = 0;

float Ramp(float x, float lo, float hi) { return (x - lo) / (hi - lo); }

// A result in dB, truncated toward zero.
int8_t Db(float value) { return static_cast<int8_t>(static_cast<int32_t>(value)); }

// A quantity of the byte arithmetic: wraps at 256.
uint8_t Byte(int32_t value) { return static_cast<uint8_t>(value); }

// The -0.5 before truncation rounds a negative result to the nearest dB: 0.98 gives -20.1, hence
// -20.
int8_t Fade(float amount) { return Db(amount * -20.0f - 0.5f); }

int8_t SweepFromBass(uint8_t kind, uint8_t p, uint8_t d)
{
  // The edge runs from l to h. With d = 32 that is 46 to 58, so pitch 52 gets -15 dB for either
  // kind.
  const uint8_t h = Byte(d + 26);
  const uint8_t l = Byte(h - std::min<int32_t>(h, 12));
  const float r = Ramp(p, l, h);
  if (kind == 5) return p >= h ? kFullGainDb : p <= l ? kSilentGainDb : Db((1.0f - r) * -30.0f - 0.5f);
  return p >= h ? kSilentGainDb : p <= l ? kFullGainDb : Db(r * -30.0f - 0.5f);
}

int8_t SweepFromTreble(uint8_t kind, uint8_t p, uint8_t d)
{
  // Here d lowers the edge: d = 32 puts it at 70 to 82, and pitch 76 gets -15 dB.
  const uint8_t f = Byte(102 - d);
  const uint8_t g = Byte(114 - d);
  const float share = static_cast<float>(g - p) / static_cast<float>(g - f);
  if (kind == 7) return p <= f ? kFullGainDb : p >= g ? kSilentGainDb : Db((1.0f - share) * -30.0f - 0.5f);
  return p <= f ? kSilentGainDb : p >= g ? kFullGainDb : Db(share * -30.0f - 0.5f);
}

// The level 0..1 of kinds 9-12: a gap (9, 10) or a band (11, 12) around the
// middle of the keyboard whose width follows d.
float BandLevel(uint8_t kind, uint8_t p, uint8_t d)
{
  const uint8_t m = Byte(std::max(70 - static_cast<int32_t>(d), 0));
  const uint8_t u = Byte(d + 58);
  const uint8_t t = Byte(u - std::min<int32_t>(u, 12));
  const uint8_t v = Byte(m + 12);
  float gap = 0.0f;  // 1 outside the gap, 0 inside it
  // With d = 32 the slopes are 38-50 and 78-90. Up to d = 6 the limits meet or cross, so every
  // pitch counts as outside.
  if (p >= u || p <= m) {
    gap = 1.0f;
  } else if (p <= t && p >= v) {
    gap = 0.0f;
  } else {
    gap = p >= v ? Ramp(p, t, u) : 1.0f - Ramp(p, m, v);
  }
  const float r = kind <= 10 ? gap : 1.0f - gap;
  // Kinds 9 and 12 return the gap, 10 and 11 its complement.
  return kind == 10 || kind == 12 ? 1.0f - r : r;
}

int8_t BandGain(float r)
{
  if (r <= 0.001f) return kSilentGainDb;
  if (r >= 0.999f) return kFullGainDb;
  return Db((1.0f - r) * -30.0f - 0.5f);
}

}  // namespace

int8_t TimelineGain(const NoteRecord& note, const TimelineRecord& record)
{
  const float factor = record.effect.factor;
  const uint8_t kind = record.effect.kind;
  if (factor >= 1.0f) return kFullGainDb;
  if (factor <= 0.0f) return kSilentGainDb;
  if (kind == 0 || kind > 12) return kFullGainDb;

  const uint8_t p = Byte(static_cast<int32_t>(note.pitch + 0.5f));
  const uint8_t d = Byte(static_cast<int32_t>(factor * 64.0f + 0.5f));
  switch (kind) {
    case 1: return Fade(factor);
    case 2: return Fade(1.0f - factor);
    case 3: return IsPercussionNote(note) ? kSilentGainDb : Fade(factor);
    case 4: return IsPercussionNote(note) ? kFullGainDb : Fade(1.0f - factor);
    case 5:
    case 6: return SweepFromBass(kind, p, d);
    case 7:
    case 8: return SweepFromTreble(kind, p, d);
    default: {
      const uint8_t width = kind <= 10 ? d : Byte(static_cast<int32_t>((1.0f - factor) * 64.0f + 0.5f));
      return BandGain(BandLevel(kind, p, width));
    }
  }
}

float ApplyGainDb(float value, float dB)
{
  if (value == 0.0f || dB == 0.0f) return value;
  return value * std::pow(10.0f, dB / 20.0f);
}
