#!/usr/bin/env python3
"""Reads what hushkit plot drew, for its end-to-end tests.

    plot_probe.py svg FILE.svg            the picture's size and its rect.gap elements, as JSON
    plot_probe.py png FILE.png X...       per pixel column X: shaded pixels and the envelope's extent, as JSON
    plot_probe.py ink FILE.png            the box of the pixels that are not transparent, as JSON

The SVG is parsed with xml.etree, so a picture that is not well-formed XML
fails here. PNGs are decoded with zlib alone (8-bit RGB or RGBA, no
interlace, as rsvg-convert and Chromium write them).
"""
import json
import struct
import sys
import xml.etree.ElementTree as ElementTree
import zlib

SVG = "{http://www.w3.org/2000/svg}"
GAP = (0xF5, 0xB7, 0x00)          # the gap shading's colour ...
GAP_OPACITY = 0.45                # ... and opacity
LANE = (0xF2, 0xF2, 0xF2)         # the lane background under it
ENVELOPE = (0x1F, 0x5F, 0xA8)


def probe_svg(path):
    root = ElementTree.parse(path).getroot()
    gaps = []
    for rect in root.iter(SVG + "rect"):
        if rect.get("class") == "gap":
            gaps.append({"x": float(rect.get("x")), "width": float(rect.get("width")),
                         "y": float(rect.get("y")), "height": float(rect.get("height")),
                         "start": rect.get("data-start"), "end": rect.get("data-end")})
    scripts = sum(1 for _ in root.iter(SVG + "script"))
    return {"width": int(root.get("width")), "height": int(root.get("height")), "gaps": gaps, "scripts": scripts}


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, header
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + paeth(left, up, corner)) & 0xFF
        rows.append(line)
        previous = line
    return width, height, channels, rows


def near(pixel, colour, tolerance):
    return all(abs(p - c) <= tolerance for p, c in zip(pixel, colour))


def probe_png(path, columns):
    width, height, channels, rows = read_png(path)
    shade = tuple(round(GAP_OPACITY * g + (1 - GAP_OPACITY) * l) for g, l in zip(GAP, LANE))
    result = {"width": width, "height": height, "columns": {}}
    for x in columns:
        shaded, envelope = 0, []
        for y in range(height):
            pixel = rows[y][x * channels:x * channels + 3]
            if near(pixel, shade, 12):
                shaded += 1
            if near(pixel, ENVELOPE, 60):
                envelope.append(y)
        extent = envelope[-1] - envelope[0] + 1 if envelope else 0
        result["columns"][str(x)] = {"shaded": shaded, "envelope_extent": extent}
    return result


def probe_ink(path):
    width, height, channels, rows = read_png(path)
    assert channels == 4, "ink needs an alpha channel"
    xs, ys = [], []
    for y in range(height):
        for x in range(width):
            if rows[y][x * 4 + 3] != 0:
                xs.append(x)
                ys.append(y)
    if not xs:
        return {"empty": True}
    return {"empty": False, "left": min(xs), "right": max(xs) + 1, "top": min(ys), "bottom": max(ys) + 1}


def main():
    if sys.argv[1] == "svg":
        print(json.dumps(probe_svg(sys.argv[2])))
    elif sys.argv[1] == "ink":
        print(json.dumps(probe_ink(sys.argv[2])))
    else:
        print(json.dumps(probe_png(sys.argv[2], [int(x) for x in sys.argv[3:]])))


if __name__ == "__main__":
    main()
