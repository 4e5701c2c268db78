#include "panes/key_transitions.h"

#include <algorithm>
#include <cstdlib>

#include "panes/mix_timeline.h"

namespace {

constexpr int32_t kLowestPosition = -6;
constexpr int32_t kHighestPosition = 6;
constexpr uint16_t kEveryPitchClass = 0x0FFF;

// One candidate key: its circle position and mode.
struct Key {
  int32_t position = 0;
  bool minor = false;
};

bool HasCandidate(uint32_t keyValue, const Key& key)
{
  const uint32_t half = key.minor ? keyValue >> 16 : keyValue & 0xFFFFu;
  return ((half >> (key.position + 6)) & 1u) != 0;
}

// Steps apart on the circle of fifths, plus one for a change of mode.
int32_t KeyDistance(const Key& a, const Key& b)
{
  int32_t steps = std::abs(a.position - b.position);
  if (steps > 6) steps = 12 - steps;
  return steps + (a.minor != b.minor ? 1 : 0);
}

// The candidate pair of least distance, ties to the pair nearer the
// circle's top, then to the first found. False when a key has none.
bool ClosestCandidates(uint32_t fromKey, uint32_t toKey, Key& from, Key& to)
{
  bool found = false;
  int32_t bestCost = 0;
  int32_t bestSpread = 0;
  for (int32_t pa = kLowestPosition; pa <= kHighestPosition; ++pa) {
    for (const bool aMinor : {false, true}) {
      const Key a{pa, aMinor};
      if (!HasCandidate(fromKey, a)) continue;
      for (int32_t pb = kLowestPosition; pb <= kHighestPosition; ++pb) {
        for (const bool bMinor : {false, true}) {
          const Key b{pb, bMinor};
          if (!HasCandidate(toKey, b)) continue;
          const int32_t cost = KeyDistance(a, b);
          const int32_t spread = std::abs(pa) + std::abs(pb);
          if (!found || cost < bestCost || (cost == bestCost && spread < bestSpread)) {
            found = true;
            bestCost = cost;
            bestSpread = spread;
            from = a;
            to = b;
          }
        }
      }
    }
  }
  return found;
}

// Whether the walk from c has come close enough to the target: next to it
// in the same mode, or at the far edge of the circle when the target lies
// there too.
bool WalkArrived(const Key& c, const Key& target)
{
  if (c.position == target.position) return true;
  if (c.minor != target.minor) return false;
  const int32_t edge = std::abs(target.position);
  const int32_t reach = std::abs(c.position);
  return std::abs(c.position - target.position) < 2 || (edge > 4 && reach > 5) || (edge > 5 && reach > 4);
}

// One step of c towards the target the shorter way round the circle,
// wrapping past the sixth sharp or flat.
int32_t StepTowards(int32_t c, int32_t target)
{
  const int32_t ahead = target - c;
  const bool up = (ahead > 0 && ahead < 7) || -ahead > 6;
  int32_t next = up ? c + 1 : c - 1;
  if (next == 7) next = -5;
  if (next == -7) next = 5;
  return next;
}

}  // namespace

uint8_t IncomingTransitionKind(uint8_t kind)
{
  return kind >= 1 && kind <= 11 && kind % 2 == 1 ? static_cast<uint8_t>(kind + 1) : 0;
}

uint16_t KeyPitchClassSet(int32_t position, bool minor)
{
  const int32_t tonic = position >= 0 ? 7 * position : -5 * position;
  uint16_t set = 0;
  for (const int32_t degree : {0, 2, 4, 5, 7, 9, 11}) set |= static_cast<uint16_t>(1u << ((tonic + degree) % 12));
  if (minor) {
    for (const int32_t degree : {6, 8}) set |= static_cast<uint16_t>(1u << ((tonic + degree) % 12));
  }
  return set;
}

uint8_t KeyTransitionPath(uint32_t fromKey, uint32_t toKey, uint16_t* sets)
{
  Key c;
  Key target;
  if (!ClosestCandidates(fromKey, toKey, c, target)) return kNoKeyPath;
  uint16_t path[kMaxKeyPathSets] = {};
  path[0] = KeyPitchClassSet(c.position, c.minor);
  // The last slot is kept for the target, however long the walk.
  int32_t k = 1;
  for (; k < kMaxKeyPathSets - 1 && !WalkArrived(c, target); ++k) {
    if (c.minor != target.minor) {
      c.minor = target.minor;
    } else {
      c.position = StepTowards(c.position, target.position);
    }
    path[k] = KeyPitchClassSet(c.position, c.minor);
  }
  path[k] = KeyPitchClassSet(target.position, target.minor);
  const int32_t count = k + 1;
  if (sets != nullptr) std::copy(path, path + count, sets);
  return count >= 3 ? static_cast<uint8_t>(count) : 0;
}

void TransitionEffect(TimelineEffect& effect, int32_t bar, int32_t length, uint8_t kind, const uint16_t* sets,
                      int32_t n)
{
  effect.factor = std::min(static_cast<float>(bar + 1) / static_cast<float>(length + 1), 1.0f);
  effect.kind = kind;
  n = std::min(n, kMaxKeyPathSets);
  if (sets == nullptr || n <= 3) {
    effect.pitchClassMask = kEveryPitchClass;
    return;
  }
  const bool outgoing = IncomingTransitionKind(kind) != 0;
  const int32_t g = std::clamp(static_cast<int32_t>(static_cast<float>(n - 2) * effect.factor + 1.0f), 1, n - 1);
  uint16_t neighbour = 0;
  if (g < n / 2) {
    neighbour = g == 1 && outgoing ? kEveryPitchClass : sets[g - 1];
  } else if (!outgoing && g == n - 2) {
    neighbour = kEveryPitchClass;
  } else {
    // The path's last set has no neighbour beyond it.
    neighbour = sets[std::min(g + 1, n - 1)];
  }
  effect.pitchClassMask = static_cast<uint16_t>(sets[g] | neighbour);
}
