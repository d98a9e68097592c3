#!/usr/bin/env python3
"""Makes the Windows icon from the same artwork as the Linux one: svg-to-ico.py ICON.svg OUT.ico

Draws the few SVG shapes the icon uses (rect with rounded corners, circle, path of M/L/H/V/C/Z, groups that
pass on a fill; fill and stroke in #rrggbb, stroke-width) at 16, 24, 32, 48 and 64 pixels, each pixel from
a grid of samples, and writes them as 32-bit images with alpha into one .ico. Anything else in the file stops
it with a message, so a changed icon cannot come out half drawn."""
import math
import re
import struct
import sys
import xml.etree.ElementTree as ET

SIZES = (16, 24, 32, 48, 64)
SAMPLES = 4  # per pixel, each way
CURVE_STEPS = 24
SVG = "{http://www.w3.org/2000/svg}"


def colour(text):
    if not re.fullmatch(r"#[0-9a-fA-F]{6}", text or ""):
        return None
    return tuple(int(text[k:k + 2], 16) for k in (1, 3, 5))


def rounded_rect(x, y, w, h, r):
    r = min(r, w / 2, h / 2)
    if r <= 0:
        return [(x, y), (x + w, y), (x + w, y + h), (x, y + h)]
    points = []
    for cx, cy, start in ((x + w - r, y + r, -90), (x + w - r, y + h - r, 0), (x + r, y + h - r, 90),
                          (x + r, y + r, 180)):
        for k in range(7):
            a = math.radians(start + 15 * k)
            points.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return points


def circle(cx, cy, r):
    return [(cx + r * math.cos(2 * math.pi * k / 48), cy + r * math.sin(2 * math.pi * k / 48)) for k in range(48)]


def path(d):
    """The path's subpaths as (points, closed)."""
    tokens = re.findall(r"[MLHVCZmlhvcz]|-?\d*\.?\d+(?:e-?\d+)?", d)
    subpaths, points, at, command, k = [], [], (0.0, 0.0), None, 0

    def numbers(n):
        nonlocal k
        values = [float(v) for v in tokens[k:k + n]]
        k += n
        return values

    while k < len(tokens):
        if tokens[k].isalpha():
            command = tokens[k]
            k += 1
        if command in "mlhvc":
            raise SystemExit("svg-to-ico: relative path commands are not drawn: %s" % d)
        if command == "M":
            if points:
                subpaths.append((points, False))
            at = tuple(numbers(2))
            points = [at]
            command = "L"
        elif command == "L":
            at = tuple(numbers(2))
            points.append(at)
        elif command == "H":
            at = (numbers(1)[0], at[1])
            points.append(at)
        elif command == "V":
            at = (at[0], numbers(1)[0])
            points.append(at)
        elif command == "C":
            x1, y1, x2, y2, x, y = numbers(6)
            x0, y0 = at
            for step in range(1, CURVE_STEPS + 1):
                t = step / CURVE_STEPS
                u = 1 - t
                points.append((u ** 3 * x0 + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t ** 3 * x,
                               u ** 3 * y0 + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t ** 3 * y))
            at = (x, y)
        elif command == "Z":
            subpaths.append((points, True))
            points = []
        else:
            raise SystemExit("svg-to-ico: path command %r is not drawn" % command)
    if points:
        subpaths.append((points, False))
    return subpaths


def shapes(element, inherited, out):
    """(subpaths, fill, stroke, stroke width) in document order."""
    fill = element.get("fill", inherited)
    for child in element:
        tag = child.tag.replace(SVG, "")
        a = {name: float(value) for name, value in child.attrib.items()
             if re.fullmatch(r"-?\d*\.?\d+", value)}
        if tag == "g":
            shapes(child, child.get("fill", fill), out)
            continue
        if tag == "rect":
            subpaths = [(rounded_rect(a.get("x", 0), a.get("y", 0), a["width"], a["height"], a.get("rx", 0)), True)]
        elif tag == "circle":
            subpaths = [(circle(a["cx"], a["cy"], a["r"]), True)]
        elif tag == "path":
            subpaths = path(child.get("d"))
        else:
            raise SystemExit("svg-to-ico: <%s> is not drawn" % tag)
        own_fill = child.get("fill", fill)
        stroke = child.get("stroke")
        if own_fill not in (None, "none") and colour(own_fill) is None:
            raise SystemExit("svg-to-ico: fill %r is not drawn" % own_fill)
        out.append((subpaths, colour(own_fill), colour(stroke), a.get("stroke-width", 1.0)))
    return out


def inside(subpaths, x, y):
    winding = 0
    for points, _ in subpaths:
        for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
            if y0 <= y < y1 or y1 <= y < y0:
                if x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
                    winding += 1 if y1 > y0 else -1
    return winding != 0


def near(subpaths, x, y, half):
    for points, closed in subpaths:
        pairs = list(zip(points, points[1:] + (points[:1] if closed else [])))
        for (x0, y0), (x1, y1) in pairs or [(points[0], points[0])]:
            dx, dy = x1 - x0, y1 - y0
            length = dx * dx + dy * dy
            t = 0 if length == 0 else max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length))
            if (x - x0 - t * dx) ** 2 + (y - y0 - t * dy) ** 2 <= half * half:
                return True
    return False


def draw(drawing, viewbox, size):
    """Rows of (r, g, b, a), top row first."""
    scale = viewbox / size
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0.0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) * scale
                    y = (py + (sy + 0.5) / SAMPLES) * scale
                    top = None
                    for subpaths, fill, stroke, width in drawing:
                        if stroke and near(subpaths, x, y, width / 2):
                            top = stroke
                        elif fill and inside(subpaths, x, y):
                            top = fill
                    if top:
                        r, g, b, a = r + top[0], g + top[1], b + top[2], a + 1
            row.append((r / a, g / a, b / a, a / SAMPLES ** 2) if a else (0, 0, 0, 0))
        rows.append(row)
    return rows


def icon_image(rows):
    """One .ico image: a 32-bit bottom-up DIB with alpha, and its (all clear) AND mask."""
    size = len(rows)
    mask_stride = ((size + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, size * size * 4 + mask_stride * size,
                         0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((round(b), round(g), round(r), round(a * 255)))
    return header + bytes(pixels) + bytes(mask_stride * size)


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: svg-to-ico.py ICON.svg OUT.ico")
    root = ET.parse(sys.argv[1]).getroot()
    viewbox = [float(v) for v in root.get("viewBox", "0 0 64 64").split()]
    if viewbox[:2] != [0, 0] or viewbox[2] != viewbox[3]:
        raise SystemExit("svg-to-ico: only a square viewBox from 0 0 is drawn")
    drawing = shapes(root, None, [])
    images = [icon_image(draw(drawing, viewbox[2], size)) for size in SIZES]
    offset = 6 + 16 * len(images)
    out = struct.pack("<HHH", 0, 1, len(images))
    for size, image in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(sys.argv[2], "wb") as ico:
        ico.write(out + b"".join(images))


if __name__ == "__main__":
    main()
