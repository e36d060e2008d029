"""The published 4,000-segment pocket (bench/jobs.h, publishedJob) as a G-code program, for the
benches and tests that run it through zelmo gcode and zelmo.simulate: a 200 x 100 x 20 block,
top at z 0, a 6 mm flat end mill at tip z -5 along 22 rows of 178 one-millimetre G1 segments,
joined by four along Y, and the volume it removes worked out by hand."""

import math

STOCK = "box 0,0,-20,200,100,0"
TOOLS = "T1 P1 D6.0 ;6 mm flat end mill corner=0 length=20\n"


def removed_volume() -> float:
    lens = 18 * math.acos(2 / 3) - 4 * math.sqrt(5)
    gap = 12 - (9 * math.pi / 2 - lens / 2)
    return 5 * (178 * 84 + 2 * 3 * (178 + 84) + 9 * math.pi - 21 * gap)


def program(rows: int = 22) -> str:
    lines = ["G21 G17 G90", "T1 M6", "G0 X11 Y8 Z2", "G1 Z-5 F300"]
    for row in range(rows):
        y = 8 + 4 * row
        forward = row % 2 == 0
        for i in range(178):
            lines.append(f"G1 X{(12 + i) if forward else (188 - i)}")
        if row == rows - 1:
            break
        for i in range(1, 5):
            lines.append(f"G1 Y{y + i}")
    lines += ["G0 Z10", "M2"]
    return "\n".join(lines) + "\n"


def write(folder: str, rows: int = 22) -> tuple[str, str]:
    """The program (rows of it) and its tool table written into `folder`; their paths."""
    import os

    path = os.path.join(folder, f"published-{rows}.ngc")
    tools = os.path.join(folder, "published.tbl")
    with open(path, "w") as f:
        f.write(program(rows))
    with open(tools, "w") as f:
        f.write(TOOLS)
    return path, tools
