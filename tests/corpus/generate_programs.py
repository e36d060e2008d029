#!/usr/bin/python3
"""Writes the corpus's own programs, the way a CAM system writes them, into a folder.

    generate_programs.py OUT_DIR

Each program is deterministic (no randomness, fixed number formats) and names its stock in a
comment `(corpus stock x0,y0,z0,x1,y1,z1)`, mm, top at Z 0. Each is hundreds of moves, not
thousands, so it cuts in seconds to a minute.
"""

import math
import os
import sys


def number(value):
    text = f"{value:.4f}".rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


class Program:
    def __init__(self, title, stock):
        self.lines = [f"({title})", "(corpus stock " + ",".join(number(v) for v in stock) + ")",
                      "G21 G17 G90 G94 G40 G49 G80", "T1 M6", "S10000 M3", "G0 Z5"]

    def rapid(self, **axes):
        self.lines.append("G0 " + self.words(axes))

    def feed(self, feed=600, **axes):
        self.lines.append("G1 " + self.words(axes) + f" F{feed}")

    def arc(self, clockwise, feed=600, **axes):
        self.lines.append(("G2 " if clockwise else "G3 ") + self.words(axes) + f" F{feed}")

    @staticmethod
    def words(axes):
        return " ".join(f"{k.upper()}{number(v)}" for k, v in axes.items())

    def text(self):
        return "\n".join(self.lines + ["G0 Z5", "M5", "M2"]) + "\n"


def raster(title, surface, size, step_over, step):
    """3D raster finishing: lines along X, stepping over in Y, the tip on `surface` (G1 in small
    XYZ steps), lifted and returned between lines."""
    p = Program(title, (-8, -8, -20, size + 8, size + 8, 0))
    columns = int(round(size / step))
    y = 0.0
    row = 0
    while y <= size + 1e-9:
        xs = [i * step for i in range(columns + 1)]
        if row % 2:
            xs.reverse()
        p.rapid(x=xs[0], y=y)
        p.feed(z=surface(xs[0], y), feed=300)
        for x in xs[1:]:
            p.feed(x=x, y=y, z=surface(x, y), feed=1200)
        p.rapid(z=1)
        y += step_over
        row += 1
    return p


def dome(size):
    c = size / 2

    def z(x, y):
        r2 = ((x - c) ** 2 + (y - c) ** 2) / (c * c)
        return -9 + 7 * max(0.0, 1 - r2) ** 1.5
    return z


def sine_surface(x, y):
    return -5 + 2 * math.sin(x / 5) * math.cos(y / 7)


def ramp_pocket():
    """A rectangular pocket entered by ramping: zigzag ramps down along X to each level, then a
    lap round the pocket's wall at that level."""
    p = Program("ramping entry into a pocket in three levels", (-10, -10, -15, 50, 40, 0))
    p.rapid(x=10, y=15)
    p.rapid(z=0.5)
    z = 0.5
    for level in (-2, -4, -6):
        while z > level + 1e-9:
            z = max(level, z - 1)
            p.feed(x=30, z=z, feed=400)
            z = max(level, z - 1)
            p.feed(x=10, z=z, feed=400)
        for x, y in ((10, 5), (30, 5), (30, 25), (10, 25), (10, 15)):
            p.feed(x=x, y=y)
    return p


def helix_entry():
    """Helical entry: three turns of G2 with Z down to -6, a full circle at the floor, then
    circles out to a bore of radius 12."""
    p = Program("helical entry and bore", (-25, -25, -15, 25, 25, 0))
    p.rapid(x=4, y=0)
    p.rapid(z=0.5)
    for turn in range(1, 4):
        p.arc(True, x=4, y=0, z=0.5 - 6.5 * turn / 3, i=-4, j=0, feed=300)
    p.arc(True, x=4, y=0, i=-4, j=0)
    for r in (6, 8, 10, 12):
        p.feed(x=r, y=0)
        p.arc(True, x=r, y=0, i=-r, j=0)
    return p


def trochoidal_slot():
    """A trochoidal slot along X at depth 5: loops 6 mm across advancing 0.8 mm a turn, each
    loop two half turns about centres 0.4 mm apart."""
    p = Program("trochoidal slot", (-10, -15, -12, 60, 15, 0))
    r, pitch = 3.0, 0.8
    p.rapid(x=0, y=-r)
    p.feed(z=-5, feed=200)
    x = 0.0
    while x < 40:
        p.arc(False, x=x + pitch / 2, y=r, i=pitch / 4, j=r)
        p.arc(False, x=x + pitch, y=-r, i=pitch / 4, j=-r)
        x += pitch
    return p


def adaptive_clearing():
    """Adaptive-style clearing of a round pocket: an Archimedean spiral out at depth 4 in short
    G1 pieces of about 1 mm, then a full G3 circle round the wall where the spiral ends."""
    p = Program("adaptive-style spiral clearing", (-30, -30, -12, 30, 30, 0))
    p.rapid(x=0, y=0)
    p.feed(z=-4, feed=150)
    step_over, radius = 1.5, 20
    theta, x, y = 0.0, 0.0, 0.0
    while step_over * theta / (2 * math.pi) <= radius:
        r = step_over * theta / (2 * math.pi)
        x, y = r * math.cos(theta), r * math.sin(theta)
        p.feed(x=x, y=y, feed=900)
        theta += 1.0 / max(r, 1)
    p.arc(False, x=x, y=y, i=-x, j=-y)
    return p


def facing_at_top():
    """Facing: a zigzag pass whose tips lie exactly on the stock top, then one 1 mm below."""
    p = Program("facing at the stock top, then 1 mm down", (0, 0, -10, 40, 30, 0))
    for z in (0, -1):
        p.rapid(x=-6, y=0)
        p.feed(z=z, feed=300)
        y, forward = 0.0, True
        while y <= 30 + 1e-9:
            p.feed(x=46 if forward else -6, y=y, feed=1500)
            y += 4
            if y <= 30 + 1e-9:
                p.feed(y=y)
            forward = not forward
        p.rapid(z=5)
    return p


def touching_contours():
    """Contours whose tips touch earlier floors and walls: a rectangle with round corners at depth
    3, a second contour 2 mm inside at the same depth, a zigzag floor pass at exactly that depth,
    and a last contour 1 mm outside the first, 1 mm deeper."""
    p = Program("contours touching earlier floors and walls", (-15, -15, -15, 65, 45, 0))

    def contour(inset, z):
        x0, y0, x1, y1, c = inset, inset, 50 - inset, 30 - inset, 4
        p.rapid(x=x0 + c, y=y0)
        p.feed(z=z, feed=200)
        p.feed(x=x1 - c, y=y0)
        p.arc(False, x=x1, y=y0 + c, i=0, j=c)
        p.feed(x=x1, y=y1 - c)
        p.arc(False, x=x1 - c, y=y1, i=-c, j=0)
        p.feed(x=x0 + c, y=y1)
        p.arc(False, x=x0, y=y1 - c, i=0, j=-c)
        p.feed(x=x0, y=y0 + c)
        p.arc(False, x=x0 + c, y=y0, i=c, j=0)
        p.rapid(z=1)

    contour(0, -3)
    contour(2, -3)
    p.rapid(x=5, y=5)
    p.feed(z=-3, feed=200)
    y, forward = 5.0, True
    while y <= 25 + 1e-9:
        p.feed(x=45 if forward else 5, y=y)
        y += 3
        if y <= 25 + 1e-9:
            p.feed(y=y)
        forward = not forward
    p.rapid(z=1)
    contour(-1, -4)
    return p


def diagonal_zigzag():
    """Pocket clearing in a zigzag at 45 degrees, as CAM systems lay it: each line from wall to wall,
    joined to the next along the wall, two levels. A corner tool's straight moves there graze the
    end of the move before and its floor."""
    p = Program("zigzag at 45 degrees, two levels", (0, 0, -8, 50, 40, 0))
    # Lines 5 mm apart: half the width of a 10 mm tool.
    x0, y0, x1, y1, step = 5.0, 5.0, 45.0, 35.0, 5.0 * math.sqrt(2.0)

    def segment(c):
        # The line x + y = c clipped to the rectangle, from its upper left to its lower right.
        a = (max(x0, c - y1), min(y1, c - x0))
        b = (min(x1, c - y0), max(y0, c - x1))
        return a, b

    for z in (-1.5, -3.5):
        c = x1 + y1 - step
        first = True
        forward = True
        while c >= x0 + y0 + 1e-9:
            a, b = segment(c)
            start, end = (a, b) if forward else (b, a)
            if first:
                p.rapid(x=start[0], y=start[1])
                p.feed(z=z, feed=300)
                first = False
            else:
                p.feed(x=start[0], y=start[1], feed=1000)
            p.feed(x=end[0], y=end[1], feed=1000)
            c -= step
            forward = not forward
        p.rapid(z=5)
    return p


PROGRAMS = {
    "gen_dome_raster.ngc": lambda: raster("3D raster finishing of a dome", dome(30), 30, 2, 1),
    "gen_sine_raster.ngc": lambda: raster("3D raster finishing of a sine surface", sine_surface,
                                          30, 2.5, 1),
    "gen_ramp_pocket.ngc": ramp_pocket,
    "gen_helix_entry.ngc": helix_entry,
    "gen_trochoidal_slot.ngc": trochoidal_slot,
    "gen_adaptive_spiral.ngc": adaptive_clearing,
    "gen_facing_at_top.ngc": facing_at_top,
    "gen_touching_contours.ngc": touching_contours,
    "gen_diagonal_zigzag.ngc": diagonal_zigzag,
}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: generate_programs.py OUT_DIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, make in PROGRAMS.items():
        text = make().text()
        path = os.path.join(out, name)
        # Rewritten only when changed, so that a build does not see new files each time.
        try:
            with open(path) as f:
                if f.read() == text:
                    continue
        except FileNotFoundError:
            pass
        with open(path, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
