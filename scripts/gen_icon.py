#!/usr/bin/env python3
"""Renders the program icon from its source, windows_app/resources/icon_design.py, into the
pieces the resource script builds into bramblink.exe, and into a plain .ico file.

Usage: scripts/gen_icon.py OUTPUT_DIR [--design FILE] [--png SIZE FILE]

Writes into OUTPUT_DIR:
  icon_3.bin ... icon_7.bin   the images of the icon group, 256 (PNG-compressed), 64, 48, 32 and
                              16 pixels, each 32 bits per pixel, as RT_ICON resource data
  icon_group.bin              the RT_GROUP_ICON directory naming those images by id 3 to 7
  bramblink.ico               the same five images as an icon file
With --png it also writes the image of one size as a PNG file (for looking at the design).

Only the standard library is used: shapes are drawn by their signed distance, which gives
antialiased edges at every size without supersampling.
"""
import argparse
import importlib.util
import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_DESIGN = os.path.join(HERE, "..", "windows_app", "resources", "icon_design.py")

# Edge length and resource id of each image, in the group's order.
IMAGES = [(256, 3), (64, 4), (48, 5), (32, 6), (16, 7)]
PNG_FROM = 256  # images this large are stored PNG-compressed, as Windows expects


def load_design(path):
    found = importlib.util.spec_from_file_location("icon_design", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module.SHAPES


def parse_colour(text):
    text = text.lstrip("#")
    r, g, b = (int(text[i:i + 2], 16) / 255 for i in (0, 2, 4))
    a = int(text[6:8], 16) / 255 if len(text) == 8 else 1.0
    return (r, g, b, a)


def mix(c0, c1, t):
    t = min(max(t, 0.0), 1.0)
    return tuple(a + (b - a) * t for a, b in zip(c0, c1))


class Shape:
    """One shape of the design: its signed distance (negative inside), its bounding box and its
    fill, all in unit coordinates."""

    def __init__(self, entry):
        kind, *args = entry
        self.kind = kind
        self.fill = args[-1]
        if kind == "circle":
            self.cx, self.cy, self.r = args[:3]
            half_w = half_h = self.r
        elif kind == "roundrect":
            self.cx, self.cy, w, h, self.radius = args[:5]
            half_w, half_h = w / 2, h / 2
            self.inner = (half_w - self.radius, half_h - self.radius)
        elif kind == "ellipse":
            self.cx, self.cy, self.rx, self.ry, angle = args[:5]
            self.cos, self.sin = math.cos(math.radians(angle)), math.sin(math.radians(angle))
            half_w = half_h = max(self.rx, self.ry)
        elif kind == "arc":
            self.cx, self.cy, self.r, thickness, a0, a1 = args[:6]
            self.half_t = thickness / 2
            self.a0, self.a1 = math.radians(a0), math.radians(a1)
            self.ends = [(self.cx + self.r * math.cos(a), self.cy + self.r * math.sin(a)) for a in (self.a0, self.a1)]
            half_w = half_h = self.r + self.half_t
        else:
            raise ValueError("unknown shape " + kind)
        self.box = (self.cx - half_w, self.cy - half_h, self.cx + half_w, self.cy + half_h)
        self.extent = max(half_w, half_h)
        self.colour = self.make_fill(self.fill)

    def distance(self, x, y):
        dx, dy = x - self.cx, y - self.cy
        if self.kind == "circle":
            return math.hypot(dx, dy) - self.r
        if self.kind == "roundrect":
            qx, qy = abs(dx) - self.inner[0], abs(dy) - self.inner[1]
            return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - self.radius
        if self.kind == "ellipse":
            u = dx * self.cos + dy * self.sin
            v = -dx * self.sin + dy * self.cos
            return (math.hypot(u / self.rx, v / self.ry) - 1) * min(self.rx, self.ry)
        # arc: a ring between two angles, with round ends
        angle = math.atan2(dy, dx)
        if self.a0 <= angle <= self.a1:
            return abs(math.hypot(dx, dy) - self.r) - self.half_t
        return min(math.hypot(x - ex, y - ey) for ex, ey in self.ends) - self.half_t

    def make_fill(self, fill):
        if isinstance(fill, str):
            colour = parse_colour(fill)
            return lambda x, y: colour
        kind, *args = fill
        if kind == "vertical":
            top, bottom = parse_colour(args[0]), parse_colour(args[1])
            y0, y1 = self.box[1], self.box[3]
            return lambda x, y: mix(top, bottom, (y - y0) / (y1 - y0))
        if kind == "radial":
            fx, fy = self.cx + args[0] * self.extent, self.cy + args[1] * self.extent
            inner, outer = parse_colour(args[2]), parse_colour(args[3])
            reach = self.extent * (1 + math.hypot(args[0], args[1]))
            return lambda x, y: mix(inner, outer, math.hypot(x - fx, y - fy) / reach)
        raise ValueError("unknown fill " + kind)


def render(shapes, size):
    """Rows of (r, g, b, a) floats, top row first."""
    pixel = 1.0 / size
    rows = []
    for py in range(size):
        y = (py + 0.5) * pixel
        row = []
        for px in range(size):
            x = (px + 0.5) * pixel
            r = g = b = a = 0.0
            for s in shapes:
                x0, y0, x1, y1 = s.box
                if x < x0 - pixel or x > x1 + pixel or y < y0 - pixel or y > y1 + pixel:
                    continue
                cover = min(max(0.5 - s.distance(x, y) * size, 0.0), 1.0)
                if cover <= 0:
                    continue
                sr, sg, sb, sa = s.colour(x, y)
                sa *= cover
                out_a = sa + a * (1 - sa)
                if out_a > 0:
                    r = (sr * sa + r * a * (1 - sa)) / out_a
                    g = (sg * sa + g * a * (1 - sa)) / out_a
                    b = (sb * sa + b * a * (1 - sa)) / out_a
                a = out_a
            row.append((r, g, b, a))
        rows.append(row)
    return rows


def to_bytes(c):
    return tuple(int(round(min(max(v, 0.0), 1.0) * 255)) for v in c)


def png_bytes(rows):
    size = len(rows)

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))

    raw = b"".join(b"\0" + bytes(v for c in row for v in to_bytes(c)) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib_bytes(rows):
    """A 32-bit device-independent bitmap as icons hold it: the header counts the colour rows and
    the mask rows together (twice the height), rows go bottom-up, and a 1-bit mask follows that
    marks the fully transparent pixels for renderers that ignore alpha."""
    size = len(rows)
    mask_stride = ((size + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, c in enumerate(row):
            r, g, b, a = to_bytes(c)
            colour += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("out_dir")
    parser.add_argument("--design", default=DEFAULT_DESIGN)
    parser.add_argument("--png", nargs=2, metavar=("SIZE", "FILE"))
    args = parser.parse_args()

    shapes = [Shape(s) for s in load_design(args.design)]
    os.makedirs(args.out_dir, exist_ok=True)
    images = []
    for size, res_id in IMAGES:
        rows = render(shapes, size)
        data = png_bytes(rows) if size >= PNG_FROM else dib_bytes(rows)
        images.append((size, res_id, data))
        with open(os.path.join(args.out_dir, "icon_%d.bin" % res_id), "wb") as f:
            f.write(data)
        if args.png and int(args.png[0]) == size:
            with open(args.png[1], "wb") as f:
                f.write(png_bytes(rows))

    # An edge of 256 is written as 0 in both directories. Group entries name images by resource
    # id; file entries by offset.
    def entry(size, data):
        edge = size % 256
        return struct.pack("<BBBBHHI", edge, edge, 0, 0, 1, 32, len(data))

    group = struct.pack("<HHH", 0, 1, len(images))
    group += b"".join(entry(size, data) + struct.pack("<H", res_id) for size, res_id, data in images)
    with open(os.path.join(args.out_dir, "icon_group.bin"), "wb") as f:
        f.write(group)

    offset = 6 + 16 * len(images)
    ico = struct.pack("<HHH", 0, 1, len(images))
    for size, _, data in images:
        ico += entry(size, data) + struct.pack("<I", offset)
        offset += len(data)
    ico += b"".join(data for _, _, data in images)
    with open(os.path.join(args.out_dir, "bramblink.ico"), "wb") as f:
        f.write(ico)
    return 0


if __name__ == "__main__":
    sys.exit(main())
