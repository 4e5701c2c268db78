#!/usr/bin/python3
"""Builds the view's icon font, an OpenType (CFF) font of our own glyphs.

    make_icon_font.py --family "Sonabelle Icons" OUTPUT.otf

Every glyph is drawn here from lines, arcs and polygons at 1000 units per
em, in light strokes. The same fontTools gives the same file: the head
table's dates are fixed.
"""

import argparse
import math

from fontTools.fontBuilder import FontBuilder
from fontTools.misc.timeTools import timestampFromString
from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.t2CharStringPen import T2CharStringPen

UNITS_PER_EM = 1000
ASCENT = 850
DESCENT = -150
STROKE = 64          # the light stroke width
SIDE_BEARING = 60
FIXED_DATE = timestampFromString("Mon Jan  1 00:00:00 2024")


# Contours -----------------------------------------------------------------
#
# A contour is (start, segments), closed back to its start, each segment
# ("L", point) or ("C", control1, control2, point). Filled contours run
# counter-clockwise and counters (holes) clockwise, as CFF fonts have them;
# overlapping filled contours are fine under the non-zero rule.

def signed_area(contour):
    start, segments = contour
    points = [start] + [p for segment in segments for p in segment[1:]]
    return sum(points[i - 1][0] * points[i][1] - points[i][0] * points[i - 1][1]
               for i in range(len(points))) / 2


def reversed_contour(contour):
    start, segments = contour
    nodes = [start] + [segment[-1] for segment in segments]
    if nodes[-1] != start:
        segments = segments + [("L", start)]
        nodes.append(start)
    result = []
    for i in range(len(segments) - 1, -1, -1):
        segment = segments[i]
        if segment[0] == "L":
            result.append(("L", nodes[i]))
        else:
            result.append(("C", segment[2], segment[1], nodes[i]))
    return (nodes[-1], result)


def oriented(contour, hole=False):
    counter_clockwise = signed_area(contour) > 0
    return contour if counter_clockwise != hole else reversed_contour(contour)


def polygon(points, hole=False):
    return oriented((points[0], [("L", p) for p in points[1:]]), hole)


def arc_segments(cx, cy, r, a0, a1):
    """Cubic segments along a circle from angle a0 to a1 (radians)."""
    count = max(1, math.ceil(abs(a1 - a0) / (math.pi / 2) - 1e-9))
    step = (a1 - a0) / count
    k = 4 / 3 * math.tan(step / 4)
    segments = []
    for i in range(count):
        t0, t1 = a0 + i * step, a0 + (i + 1) * step
        p0 = (cx + r * math.cos(t0), cy + r * math.sin(t0))
        p1 = (cx + r * math.cos(t1), cy + r * math.sin(t1))
        c1 = (p0[0] - k * r * math.sin(t0), p0[1] + k * r * math.cos(t0))
        c2 = (p1[0] + k * r * math.sin(t1), p1[1] - k * r * math.cos(t1))
        segments.append(("C", c1, c2, p1))
    return segments


def disc(cx, cy, r, hole=False):
    return oriented(((cx + r, cy), arc_segments(cx, cy, r, 0, 2 * math.pi)), hole)


def ring(cx, cy, r, width=STROKE):
    return [disc(cx, cy, r + width / 2), disc(cx, cy, r - width / 2, hole=True)]


def _offset_points(points, width, closed):
    """The left and right offsets of a polyline, with mitred corners."""
    h = width / 2
    n = len(points)

    def normal(p, q):
        dx, dy = q[0] - p[0], q[1] - p[1]
        length = math.hypot(dx, dy)
        return (-dy / length, dx / length)

    left, right = [], []
    for i in range(n):
        p = points[i]
        before = normal(points[i - 1], p) if (closed or i > 0) else None
        after = normal(p, points[(i + 1) % n]) if (closed or i < n - 1) else None
        if before and after:
            mx, my = before[0] + after[0], before[1] + after[1]
            length = math.hypot(mx, my)
            mx, my = mx / length, my / length
            scale = h / (mx * before[0] + my * before[1])
        else:
            mx, my = before or after
            scale = h
        left.append((p[0] + mx * scale, p[1] + my * scale))
        right.append((p[0] - mx * scale, p[1] - my * scale))
    return left, right


def stroke(points, width=STROKE, closed=False):
    """A polyline drawn with a pen of the given width: round ends when it is
    open, an outline with a counter when it is closed."""
    left, right = _offset_points(points, width, closed)
    if closed:
        outer, inner = (left, right) if abs(signed_area(polygon(left))) > \
            abs(signed_area(polygon(right))) else (right, left)
        return [polygon(outer), polygon(inner, hole=True)]
    return [polygon(left + right[::-1]),
            disc(points[0][0], points[0][1], width / 2),
            disc(points[-1][0], points[-1][1], width / 2)]


def arc_stroke(cx, cy, r, a0, a1, width=STROKE):
    """An arc from angle a0 to a1 drawn with the pen, with round ends."""
    h = width / 2
    outer = arc_segments(cx, cy, r + h, a0, a1)
    inner = arc_segments(cx, cy, r - h, a1, a0)
    start = (cx + (r + h) * math.cos(a0), cy + (r + h) * math.sin(a0))
    inner_start = (cx + (r - h) * math.cos(a1), cy + (r - h) * math.sin(a1))
    band = oriented((start, outer + [("L", inner_start)] + inner))
    ends = [disc(cx + r * math.cos(a), cy + r * math.sin(a), h) for a in (a0, a1)]
    return [band] + ends


def transformed(contours, function):
    """Contours with every point mapped; a mirroring map turns their
    direction, which is set right again."""
    result = []
    for contour in contours:
        start, segments = contour
        mapped = (function(start),
                  [(s[0],) + tuple(function(p) for p in s[1:]) for s in segments])
        hole = signed_area(contour) < 0
        result.append(oriented(mapped, hole))
    return result


# Glyphs ---------------------------------------------------------------------

CX, CY, R = 500, 350, 400   # the circle of the circled glyphs


def circled(*inner):
    return ring(CX, CY, R) + [c for part in inner for c in part]


def chevron(direction, size=180):
    """A chevron about the circle's middle pointing right, left, up or down."""
    pointing_right = [(CX - size / 2, CY - size), (CX + size / 2, CY), (CX - size / 2, CY + size)]
    turns = {"right": 0, "up": math.pi / 2, "left": math.pi, "down": -math.pi / 2}
    angle = turns[direction]

    def turn(p):
        dx, dy = p[0] - CX, p[1] - CY
        return (CX + dx * math.cos(angle) - dy * math.sin(angle),
                CY + dx * math.sin(angle) + dy * math.cos(angle))
    return stroke([turn(p) for p in pointing_right])


def tick(scale=1.0):
    points = [(-190, 10), (-60, -120), (210, 150)]
    return stroke([(CX + x * scale, CY + y * scale) for x, y in points])


def plus(half):
    return stroke([(CX - half, CY), (CX + half, CY)]) + stroke([(CX, CY - half), (CX, CY + half)])


def pencil():
    """A pencil at 45 degrees, its point at the lower left."""
    h = 110
    outline = stroke([(0, 0), (200, h), (880, h), (880, -h), (200, -h)], closed=True)
    ferrule = stroke([(740, h), (740, -h)])
    point = [polygon([(0, 0), (80, h * 0.4), (80, -h * 0.4)])]
    c, s = math.cos(math.pi / 4), math.sin(math.pi / 4)
    return transformed(outline + ferrule + point,
                       lambda p: (110 + p[0] * c - p[1] * s, -90 + p[0] * s + p[1] * c))


def padlock(open_shackle):
    body = stroke([(170, -100), (830, -100), (830, 360), (170, 360)], closed=True)
    keyhole = stroke([(500, 70), (500, 190)])
    top = 580 if open_shackle else 480
    shackle = arc_stroke(500, top, 210, 0, math.pi)
    right_leg = stroke([(710, 360), (710, top)])
    left_leg = stroke([(290, top), (290, top - 110 if open_shackle else 360)])
    return body + keyhole + shackle + right_leg + left_leg


def bin_glyph():
    return (stroke([(120, 640), (880, 640)])
            + stroke([(370, 640), (400, 760), (600, 760), (630, 640)])
            + stroke([(210, 640), (260, -100), (740, -100), (790, 640)])
            + stroke([(410, 500), (420, 40)])
            + stroke([(590, 500), (580, 40)]))


def speaker():
    return stroke([(60, 220), (240, 220), (460, 30), (460, 670), (240, 480), (60, 480)],
                  closed=True)


def speaker_with_waves():
    spread = math.radians(50)
    return (speaker() + arc_stroke(470, 350, 190, -spread, spread)
            + arc_stroke(470, 350, 340, -spread, spread))


def speaker_struck_through():
    return speaker() + stroke([(80, -60), (900, 760)])


GLYPHS = {
    0xF058: ("tickedcircle", lambda: circled(tick(0.95))),
    0xF057: ("crossedcircle", lambda: circled(
        stroke([(CX - 150, CY - 150), (CX + 150, CY + 150)]),
        stroke([(CX - 150, CY + 150), (CX + 150, CY - 150)]))),
    0xF138: ("circledchevronright", lambda: circled(chevron("right"))),
    0xF137: ("circledchevronleft", lambda: circled(chevron("left"))),
    0xF139: ("circledchevronup", lambda: circled(chevron("up"))),
    0xF13A: ("circledchevrondown", lambda: circled(chevron("down"))),
    0xF055: ("circledplus", lambda: circled(plus(200))),
    0xF056: ("circledminus", lambda: circled(stroke([(CX - 200, CY), (CX + 200, CY)]))),
    0xF044: ("pencil", pencil),
    0xF054: ("chevronright", lambda: chevron("right", 270)),
    0xF00C: ("tick", lambda: tick(1.9)),
    0xF111: ("circle", lambda: ring(CX, CY, R)),
    0xF023: ("padlock", lambda: padlock(False)),
    0xF3C1: ("padlockopen", lambda: padlock(True)),
    0xF067: ("plus", lambda: plus(380)),
    0xF2ED: ("bin", bin_glyph),
    0xF6A8: ("speaker", speaker_with_waves),
    0xF6A9: ("speakermuted", speaker_struck_through),
}


def draw(contours, pen):
    for start, segments in contours:
        pen.moveTo(start)
        for segment in segments:
            if segment[0] == "L":
                pen.lineTo(segment[1])
            else:
                pen.curveTo(segment[1], segment[2], segment[3])
        pen.closePath()


def rounded(contours):
    """Whole units, as the font stores them."""
    return transformed(contours, lambda p: (round(p[0]), round(p[1])))


def bounds(contours):
    """The exact bounding box of the outlines: x min, y min, x max, y max."""
    pen = BoundsPen(None)
    draw(contours, pen)
    return pen.bounds


def build(family, output):
    notdef = stroke([(100, -100), (600, -100), (600, 750), (100, 750)], closed=True)
    outlines = {".notdef": notdef}
    cmap = {}
    for code_point, (name, make) in GLYPHS.items():
        outlines[name] = make()
        cmap[code_point] = name

    char_strings, metrics = {}, {}
    for name, contours in outlines.items():
        # Each glyph sits in the middle of its advance, so that text
        # measured by advance centres it.
        shift = SIDE_BEARING - bounds(contours)[0]
        contours = rounded(transformed(contours, lambda p, d=shift: (p[0] + d, p[1])))
        x_min, _, x_max, _ = bounds(contours)
        advance = round(x_max) + SIDE_BEARING
        pen = T2CharStringPen(advance, None)
        draw(contours, pen)
        char_strings[name] = pen.getCharString()
        metrics[name] = (advance, math.floor(x_min))

    ps_name = family.replace(" ", "") + "-Light"
    builder = FontBuilder(UNITS_PER_EM, isTTF=False)
    builder.updateHead(created=FIXED_DATE, modified=FIXED_DATE)
    builder.setupGlyphOrder(list(outlines))
    builder.setupCharacterMap(cmap)
    builder.setupCFF(ps_name, {"FullName": family + " Light", "FamilyName": family,
                               "Weight": "Light"}, char_strings, {})
    builder.setupHorizontalMetrics(metrics)
    builder.setupHorizontalHeader(ascent=ASCENT, descent=DESCENT)
    builder.setupNameTable({
        "familyName": family,
        "styleName": "Light",
        "fullName": family + " Light",
        "psName": ps_name,
        "uniqueFontIdentifier": ps_name + " 1.000",
        "version": "Version 1.000",
    })
    builder.setupOS2(sTypoAscender=ASCENT, sTypoDescender=DESCENT, sTypoLineGap=0,
                     usWinAscent=ASCENT, usWinDescent=-DESCENT, usWeightClass=300)
    builder.setupPost()
    builder.save(output)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--family", required=True)
    parser.add_argument("output")
    arguments = parser.parse_args()
    build(arguments.family, arguments.output)


if __name__ == "__main__":
    main()
