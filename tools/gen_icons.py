#!/usr/bin/env python3
"""Draws the debugger's own icons and writes them with their Qt resource file.

  gen_icons.py <icons.tsv> <output folder>
      one PNG per row of icons.tsv into <output folder>/Icons/, and
      <output folder>/icons.qrc listing them under the prefix /Resources.

Each row of icons.tsv is: file name, size in pixels, then drawing commands
separated by ';'. Coordinates are fractions of the size (0..1). Commands:
  circle cx cy r #rrggbb[aa]         filled circle
  ring cx cy r width #colour         circle outline
  rect x0 y0 x1 y1 #colour           filled rectangle
  poly x0 y0 x1 y1 ... #colour       filled polygon (even-odd)
  line x0 y0 x1 y1 width #colour     thick line with round ends
Shapes are drawn in order with 4x4 supersampling. Errors read `file:line: error:`.
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_common import GenError, read_rows, run, write_if_changed  # noqa: E402

SAMPLES = 4


def parse_colour(text):
    if not text.startswith("#") or len(text) not in (7, 9):
        raise ValueError(f"colour {text!r} is not #rrggbb or #rrggbbaa")
    r, g, b = (int(text[i:i + 2], 16) for i in (1, 3, 5))
    a = int(text[7:9], 16) if len(text) == 9 else 255
    return r, g, b, a


def inside_poly(x, y, pts):
    inside = False
    n = len(pts)
    for i in range(n):
        x0, y0 = pts[i]
        x1, y1 = pts[(i + 1) % n]
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            inside = not inside
    return inside


def segment_distance(x, y, x0, y0, x1, y1):
    dx, dy = x1 - x0, y1 - y0
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length))
    px, py = x0 + t * dx, y0 + t * dy
    return ((x - px) ** 2 + (y - py) ** 2) ** 0.5


def shape_test(cmd, args):
    if cmd == "circle":
        cx, cy, r = args
        return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    if cmd == "ring":
        cx, cy, r, w = args
        return lambda x, y: abs(((x - cx) ** 2 + (y - cy) ** 2) ** 0.5 - r) <= w / 2
    if cmd == "rect":
        x0, y0, x1, y1 = args
        return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1
    if cmd == "poly":
        if len(args) < 6 or len(args) % 2:
            raise ValueError("poly needs at least three points")
        pts = list(zip(args[0::2], args[1::2]))
        return lambda x, y: inside_poly(x, y, pts)
    if cmd == "line":
        x0, y0, x1, y1, w = args
        return lambda x, y: segment_distance(x, y, x0, y0, x1, y1) <= w / 2
    raise ValueError(f"unknown command {cmd!r}")


ARGUMENTS = {"circle": 3, "ring": 4, "rect": 4, "line": 5}


def draw(size, commands):
    pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]
    for cmd, args, colour in commands:
        test = shape_test(cmd, args)
        r, g, b, a = colour
        for py in range(size):
            for px in range(size):
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        if test((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size):
                            hits += 1
                if not hits:
                    continue
                cover = hits / (SAMPLES * SAMPLES) * a / 255
                p = pixels[py * size + px]
                # "over" compositing with premultiplied channels
                p[0] = r / 255 * cover + p[0] * (1 - cover)
                p[1] = g / 255 * cover + p[1] * (1 - cover)
                p[2] = b / 255 * cover + p[2] * (1 - cover)
                p[3] = cover + p[3] * (1 - cover)
    rows = []
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            pr, pg, pb, pa = pixels[py * size + px]
            if pa > 0:
                row += bytes([round(pr / pa * 255), round(pg / pa * 255), round(pb / pa * 255), round(pa * 255)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return png(size, b"".join(rows))


def png(size, raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def read_icons(path):
    icons = []
    for line, cols in read_rows(path, tabs=True):
        if len(cols) != 3:
            raise GenError(path, line, f"expected 3 columns, found {len(cols)}")
        name, size, script = cols
        if not size.isdigit() or not 4 <= int(size) <= 256:
            raise GenError(path, line, f"size {size!r} is not 4..256")
        commands = []
        for part in script.split(";"):
            words = part.split()
            if not words:
                continue
            try:
                cmd = words[0]
                colour = parse_colour(words[-1])
                args = [float(w) for w in words[1:-1]]
                if cmd in ARGUMENTS and len(args) != ARGUMENTS[cmd]:
                    raise ValueError(f"{cmd} takes {ARGUMENTS[cmd]} numbers, found {len(args)}")
                shape_test(cmd, args)
            except ValueError as e:
                raise GenError(path, line, str(e))
            commands.append((cmd, args, colour))
        icons.append((name, int(size), commands))
    return icons


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    src, out = argv
    icons = read_icons(src)
    os.makedirs(os.path.join(out, "Icons"), exist_ok=True)
    qrc = ['<!DOCTYPE RCC><RCC version="1.0">', '<qresource prefix="/Resources">']
    for name, size, commands in icons:
        data = draw(size, commands)
        target = os.path.join(out, "Icons", name)
        try:
            with open(target, "rb") as f:
                same = f.read() == data
        except OSError:
            same = False
        if not same:  # binary: written beside and renamed over, like write_if_changed
            with open(target + ".tmp", "wb") as f:
                f.write(data)
            os.replace(target + ".tmp", target)
        qrc.append(f"  <file>Icons/{name}</file>")
    qrc += ["</qresource>", "</RCC>"]
    write_if_changed(os.path.join(out, "icons.qrc"), "\n".join(qrc) + "\n")
    return 0


if __name__ == "__main__":
    run(main)
