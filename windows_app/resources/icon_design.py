"""The program icon, as a list of shapes drawn in order onto a transparent square.

This file is the icon's source: edit it and rebuild (scripts/gen_icon.py renders it at every
size the icon group holds). Coordinates are fractions of the icon's edge, (0, 0) top left; colours
are "#RRGGBB" or "#RRGGBBAA".

Shapes:
  ("roundrect", cx, cy, w, h, radius, fill)
  ("circle", cx, cy, r, fill)
  ("ellipse", cx, cy, rx, ry, angle_degrees, fill)
  ("arc", cx, cy, r, thickness, from_degrees, to_degrees, fill)   angles clockwise from 3 o'clock
Fills:
  "#RRGGBB"                                  one colour
  ("vertical", top, bottom)                  a gradient from the shape's top to its bottom edge
  ("radial", fx, fy, inner, outer)           a gradient from the point (fx, fy), relative to the
                                             shape's centre in units of its radius, to its rim

The design: a bramble berry (a cluster of drupelets with a leaf) on a deep purple tile, with two
signal arcs for the link to the phone. The drupelets carry a highlight so the berry reads as round
even at 16 pixels.
"""

TILE = ("vertical", "#8E3FD0", "#3A1670")
DRUPE = ("radial", -0.35, -0.4, "#F3E6FF", "#B784E8")
LEAF = ("vertical", "#8BE07A", "#3E9B3A")
SIGNAL = "#FFFFFFD0"

SHAPES = [
    ("roundrect", 0.5, 0.5, 0.94, 0.94, 0.22, TILE),
    # signal arcs, top right
    ("arc", 0.70, 0.30, 0.13, 0.045, -90, 0, SIGNAL),
    ("arc", 0.70, 0.30, 0.22, 0.045, -90, 0, SIGNAL),
    # leaf and stem above the berry
    ("ellipse", 0.38, 0.25, 0.15, 0.065, -30, LEAF),
    ("ellipse", 0.56, 0.24, 0.12, 0.055, 25, LEAF),
    # drupelets, back row first
    ("circle", 0.36, 0.45, 0.105, DRUPE),
    ("circle", 0.56, 0.45, 0.105, DRUPE),
    ("circle", 0.27, 0.60, 0.105, DRUPE),
    ("circle", 0.46, 0.60, 0.105, DRUPE),
    ("circle", 0.65, 0.60, 0.105, DRUPE),
    ("circle", 0.36, 0.75, 0.105, DRUPE),
    ("circle", 0.56, 0.75, 0.105, DRUPE),
]
