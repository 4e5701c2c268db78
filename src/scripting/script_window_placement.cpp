#include "scripting/script_window_placement.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "scripting/ripscript_list.h"

namespace {

// Windows may overlap by this much sideways and vertically before one is
// in the other's way: their frames' edges are allowed to touch.
constexpr int64_t kSideOverlap = 10;
constexpr int64_t kVerticalOverlap = 2;

constexpr uint8_t kAllAnchors = kScriptWindowNorth | kScriptWindowSouth | kScriptWindowEast | kScriptWindowWest;

struct Sides {
    explicit Sides(uint8_t flags)
        : north((flags & kScriptWindowNorth) != 0),
          south((flags & kScriptWindowSouth) != 0),
          east((flags & kScriptWindowEast) != 0),
          west((flags & kScriptWindowWest) != 0) {}
    bool TopOnly() const { return north && !south; }
    bool BottomOnly() const { return south && !north; }
    bool LeftOnly() const { return west && !east; }
    bool RightOnly() const { return east && !west; }
    bool north, south, east, west;
};

// A rectangle in wide integers: sums of two coordinates never overflow.
struct Rect {
    int64_t top = 0, left = 0, bottom = 0, right = 0;

    explicit Rect(const TkWindowRect& r) : top(r.top), left(r.left), bottom(r.bottom), right(r.right) {}
    Rect(int64_t t, int64_t l, int64_t b, int64_t r) : top(t), left(l), bottom(b), right(r) {}
    int64_t Width() const { return right - left; }
    int64_t Height() const { return bottom - top; }
    Rect WithTop(int64_t newTop) const { return {newTop, left, newTop + Height(), right}; }
    Rect WithLeft(int64_t newLeft) const { return {top, newLeft, bottom, newLeft + Width()}; }
    Rect WithBottom(int64_t newBottom) const { return WithTop(newBottom - Height()); }
    Rect WithRight(int64_t newRight) const { return WithLeft(newRight - Width()); }
};

int32_t Limited(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

bool Overlaps(const Rect& c, const Rect& o) {
    return c.left < o.right - kSideOverlap && o.left + kSideOverlap < c.right && c.top < o.bottom - kVerticalOverlap &&
           o.top + kVerticalOverlap < c.bottom;
}

// The search for a first place when the first target C0 is in the way of
// the obstruction O: every candidate beside O that suits the window's sides
// is offered, and the free one with the lowest cost wins.
class FirstPlacement {
public:
    FirstPlacement(uint8_t flags, const Rect& target, std::vector<ScriptWindowObstacle> others)
        : flags_(flags), sides_(flags), c0_(target), others_(std::move(others)) {}

    // The first window on a common side that the rectangle overlaps.
    std::optional<Rect> Obstruction(const Rect& candidate) const {
        for (const ScriptWindowObstacle& other : others_) {
            const Rect outer(other.outer);
            if (ScriptWindowsShareASide(flags_, other.flags) && Overlaps(candidate, outer)) return outer;
        }
        return std::nullopt;
    }

    Rect Choose() {
        const std::optional<Rect> obstruction = Obstruction(c0_);
        if (!obstruction) return c0_;
        const Rect& o = *obstruction;
        const int64_t w = c0_.Width();
        const int64_t h = c0_.Height();
        const bool sideways = sides_.LeftOnly() || sides_.RightOnly();
        const bool vertical = sides_.TopOnly() || sides_.BottomOnly();
        if (sides_.TopOnly()) {
            const Rect below = c0_.WithTop(o.bottom - kVerticalOverlap);
            if (!Offer(below, Limit(below.bottom - c0_.top, sideways, w))) TrySideways(below, o);
        }
        if (sides_.BottomOnly()) {
            const Rect above = c0_.WithBottom(o.top + kVerticalOverlap);
            if (!Offer(above, Limit(c0_.bottom - above.top, sideways, w))) TrySideways(above, o);
        }
        if (sides_.LeftOnly()) {
            const Rect right = c0_.WithLeft(o.right - kSideOverlap);
            if (!Offer(right, Limit(right.right - c0_.left, vertical, h))) TryVertically(right, o);
        }
        if (sides_.RightOnly()) {
            const Rect left = c0_.WithRight(o.left + kSideOverlap);
            if (!Offer(left, Limit(c0_.right - left.left, vertical, h))) TryVertically(left, o);
        }
        // When nothing is free the window stays on its first target,
        // overlapping.
        return chosen_.value_or(c0_);
    }

private:
    static int64_t Limit(int64_t cost, bool limited, int64_t limit) { return limited ? std::min(cost, limit) : cost; }

    // Takes the candidate when it is free and cheaper than the best so far;
    // answers whether it was free.
    bool Offer(const Rect& candidate, int64_t cost) {
        if (Obstruction(candidate)) return false;
        if (!chosen_ || cost < bestCost_) {
            chosen_ = candidate;
            bestCost_ = cost;
        }
        return true;
    }

    // A window anchored to a left or right side, blocked above or below O:
    // beside O instead, on the side away from its anchor.
    void TrySideways(const Rect& candidate, const Rect& o) {
        std::optional<Rect> moved;
        int64_t cost = 0;
        if (sides_.RightOnly()) {
            moved = candidate.WithRight(o.left + kSideOverlap);
            cost = c0_.right - moved->left;
        } else if (sides_.LeftOnly()) {
            moved = candidate.WithLeft(o.right - kSideOverlap);
            cost = moved->right - c0_.left;
        } else {
            return;
        }
        if (sides_.TopOnly()) cost = std::min(cost, moved->bottom - c0_.top);
        if (sides_.BottomOnly()) cost = std::min(cost, c0_.bottom - moved->top);
        Offer(*moved, cost);
    }

    // A window anchored to the top or bottom, blocked beside O: above or
    // below O instead.
    void TryVertically(const Rect& candidate, const Rect& o) {
        std::optional<Rect> moved;
        int64_t cost = 0;
        if (sides_.BottomOnly()) {
            moved = candidate.WithBottom(o.top + kVerticalOverlap);
            cost = c0_.bottom - moved->top;
        } else if (sides_.TopOnly()) {
            moved = candidate.WithTop(o.bottom - kVerticalOverlap);
            cost = moved->bottom - c0_.top;
        } else {
            return;
        }
        if (sides_.LeftOnly()) cost = std::min(cost, moved->right - c0_.left);
        if (sides_.RightOnly()) cost = std::min(cost, c0_.right - moved->left);
        Offer(*moved, cost);
    }

    uint8_t flags_;
    Sides sides_;
    Rect c0_;
    std::vector<ScriptWindowObstacle> others_;
    std::optional<Rect> chosen_;
    int64_t bestCost_ = 0;
};

// The first target: on the anchored sides of the main view, the window's
// own position along a side it is not anchored to. Anchored both ways
// vertically, the window's centre goes to a third of top + bottom.
Rect FirstTarget(const Sides& sides, const Rect& window, const Rect& main) {
    const int64_t w = window.Width();
    const int64_t h = window.Height();
    int64_t top = window.top;
    if (sides.north && sides.south) {
        top = (main.top + main.bottom) / 3 - h / 2;
    } else if (sides.north) {
        top = main.top;
    } else if (sides.south) {
        top = window.top + main.bottom - window.bottom;
    }
    int64_t left = window.left;
    if (sides.west && sides.east) {
        left = (main.left + main.right) / 2 - w / 2;
    } else if (sides.west) {
        left = main.left;
    } else if (sides.east) {
        left = window.left + main.right - window.right;
    }
    return {top, left, top + h, left + w};
}

// How far the window follows the main view from `last` to `main`: the
// centre when anchored both ways, else the anchored edge; along a side it is
// not anchored to, the main view's top or left edge.
int64_t VerticalShift(const Sides& sides, const Rect& main, const Rect& last) {
    if (sides.north && sides.south) return (main.top + main.bottom) / 2 - (last.top + last.bottom) / 2;
    if (sides.north) return main.top - last.top;
    if (sides.south) return main.bottom - last.bottom;
    if (sides.west || sides.east) return main.top - last.top;
    return 0;
}

int64_t HorizontalShift(const Sides& sides, const Rect& main, const Rect& last) {
    if (sides.west && sides.east) return (main.left + main.right) / 2 - (last.left + last.right) / 2;
    if (sides.west) return main.left - last.left;
    if (sides.east) return main.right - last.right;
    if (sides.north || sides.south) return main.left - last.left;
    return 0;
}

}  // namespace

uint8_t ScriptWindowAnchorFlags(std::string_view anchors) {
    uint8_t flags = 0;
    for (const char c : anchors) {
        switch (c) {
            case 'N': case 'n': flags |= kScriptWindowNorth; break;
            case 'S': case 's': flags |= kScriptWindowSouth; break;
            case 'E': case 'e': flags |= kScriptWindowEast; break;
            case 'W': case 'w': flags |= kScriptWindowWest; break;
            default: break;
        }
    }
    return flags != 0 ? flags : kAllAnchors;
}

bool ScriptWindowsShareASide(uint8_t flags, uint8_t otherFlags) {
    const Sides a(flags);
    const Sides b(otherFlags);
    return (a.TopOnly() && b.TopOnly()) || (a.BottomOnly() && b.BottomOnly()) || (a.LeftOnly() && b.LeftOnly()) ||
           (a.RightOnly() && b.RightOnly());
}

void PlaceScriptWindow(PyObject* window, uint8_t flags, bool first, const TkWindowRect& mainView,
                       TkWindowRect& lastMainView, ScriptWindowOperations& operations) {
    if ((flags & kAllAnchors) == 0 || window == nullptr) return;
    const Sides sides(flags);
    const Rect outer(operations.OuterRect(window));
    const Rect main(mainView);
    if (!first) {
        const Rect last(lastMainView);
        const int64_t dx = HorizontalShift(sides, main, last);
        const int64_t dy = VerticalShift(sides, main, last);
        // Nothing to move: no needless geometry change for the window's
        // own bindings to see.
        if (dx != 0 || dy != 0) operations.MoveWindow(window, Limited(outer.left + dx), Limited(outer.top + dy));
        return;
    }
    lastMainView = mainView;
    const Rect target = FirstTarget(sides, outer, main);
    const Rect chosen = FirstPlacement(flags, target, operations.OtherShownWindows(window)).Choose();
    operations.MoveWindow(window, Limited(chosen.left), Limited(chosen.top));
}
