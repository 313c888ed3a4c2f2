#!/usr/bin/env python3
# The icon is drawn in cindrel-16.txt and cindrel-32.txt (one character per pixel, colours in palette.txt).
# After editing them run `python3 shell/icon/make_icon.py shell/cindrel.ico`; `--check ICO` verifies, `--preview PNG` draws them.

import argparse
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
PALETTE = os.path.join(HERE, "palette.txt")
MAPS = [(16, os.path.join(HERE, "cindrel-16.txt")),
        (32, os.path.join(HERE, "cindrel-32.txt"))]
DEFAULT_ICO = os.path.normpath(os.path.join(HERE, os.pardir, "cindrel.ico"))

TRANSPARENT = "."


class ArtError(Exception):
    """A palette or pixel map that cannot be turned into an icon."""


def read_palette(path):
    """Returns {char: (index, (r, g, b))}; indices follow file order from 1,
    because index 0 is kept black for the transparent pixels."""
    legend = {}
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as e:
        raise ArtError(f"{path}: cannot read: {e.strerror}")
    for n, line in enumerate(lines, 1):
        text = line.strip()
        if not text or text.startswith("#"):
            continue
        fields = text.split()
        where = f"{path}:{n}"
        if len(fields) < 4:
            raise ArtError(f"{where}: expected 'CHAR RED GREEN BLUE [description]', got {line!r}")
        char = fields[0]
        if len(char) != 1 or char == TRANSPARENT or char == "#":
            raise ArtError(f"{where}: {char!r} must be a single character other than '.' and '#'")
        if char in legend:
            raise ArtError(f"{where}: {char!r} is defined twice")
        try:
            rgb = tuple(int(v) for v in fields[1:4])
        except ValueError:
            raise ArtError(f"{where}: colour values must be integers, got {' '.join(fields[1:4])!r}")
        if any(not 0 <= v <= 255 for v in rgb):
            raise ArtError(f"{where}: colour values must be 0..255, got {' '.join(fields[1:4])!r}")
        if len(legend) == 255:
            raise ArtError(f"{where}: too many colours (an 8-bit icon has room for 255 besides black)")
        legend[char] = (len(legend) + 1, rgb)
    if not legend:
        raise ArtError(f"{path}: no colours defined")
    return legend


def read_map(path, size, legend):
    """Returns the map as a list of `size` strings of `size` characters, top row first."""
    try:
        with open(path, encoding="utf-8") as f:
            rows = f.read().splitlines()
    except OSError as e:
        raise ArtError(f"{path}: cannot read: {e.strerror}")
    while rows and rows[-1] == "":
        rows.pop()
    if len(rows) != size:
        raise ArtError(f"{path}: expected {size} rows, found {len(rows)}")
    for y, row in enumerate(rows, 1):
        if len(row) != size:
            raise ArtError(f"{path}:{y}: expected {size} characters, found {len(row)}")
        for x, char in enumerate(row, 1):
            if char != TRANSPARENT and char not in legend:
                raise ArtError(f"{path}:{y}:{x}: unknown character {char!r} (not in {os.path.basename(PALETTE)})")
    return rows


def icon_image(rows, legend):
    """One icon image: BITMAPINFOHEADER, 256-entry colour table, 8-bit pixels, AND mask."""
    size = len(rows)
    mask_stride = ((size + 31) // 32) * 4
    pixels = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # both bitmaps are stored bottom-up
        mask_row = bytearray(mask_stride)
        for x, char in enumerate(row):
            if char == TRANSPARENT:
                pixels.append(0)
                mask_row[x // 8] |= 0x80 >> (x % 8)
            else:
                pixels.append(legend[char][0])
        mask += mask_row

    table = bytearray(256 * 4)  # unused entries, and index 0, stay black
    for index, (r, g, b) in legend.values():
        table[index * 4:index * 4 + 4] = bytes((b, g, r, 0))

    header = struct.pack("<IiiHHIIiiII",
                         40,                       # header size
                         size, size * 2,           # height covers colour image + mask
                         1, 8,                     # planes, bits per pixel
                         0,                        # BI_RGB
                         len(pixels) + len(mask),  # image size
                         0, 0, 0, 0)               # resolution, colours used, important
    return header + bytes(table) + bytes(pixels) + bytes(mask)


def build_icon():
    """Reads the palette and maps; returns (ico bytes, [(size, rows)])."""
    legend = read_palette(PALETTE)
    art = [(size, read_map(path, size, legend)) for size, path in MAPS]
    images = [icon_image(rows, legend) for _, rows in art]

    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for (size, _), image in zip(art, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 8, len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    return bytes(out), art, legend


def write_preview(path, art, legend, scale=8, gap=8):
    """Writes a PNG of every map enlarged `scale` times side by side, with an
    actual-size copy under each, on a light checkerboard standing for transparency."""
    colours = {char: rgb for char, (_, rgb) in legend.items()}
    width = gap + sum(size * scale + gap for size, _ in art)
    height = gap + max(size for size, _ in art) * (scale + 1) + 2 * gap
    canvas = [[(0, 0, 0)] * width for _ in range(height)]
    for y in range(height):
        for x in range(width):
            light = ((x // 4) + (y // 4)) % 2 == 0
            canvas[y][x] = (236, 236, 236) if light else (204, 204, 204)

    def put(rows, left, top, k):
        for y, row in enumerate(rows):
            for x, char in enumerate(row):
                if char == TRANSPARENT:
                    continue
                for dy in range(k):
                    line = canvas[top + y * k + dy]
                    for dx in range(k):
                        line[left + x * k + dx] = colours[char]

    left = gap
    big = max(size for size, _ in art) * scale
    for size, rows in art:
        put(rows, left, gap, scale)
        put(rows, left, gap + big + gap, 1)
        left += size * scale + gap

    raw = b"".join(b"\0" + bytes(c for px in line for c in px) for line in canvas)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw, 9))
           + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


def main(argv):
    parser = argparse.ArgumentParser(description="Build cindrel.ico from the text pixel maps.")
    parser.add_argument("output", nargs="?",
                        help="icon to write (default: shell/cindrel.ico, unless only --preview is given)")
    parser.add_argument("--check", metavar="ICO",
                        help="compare ICO with a fresh build instead of writing; exit 1 if it differs")
    parser.add_argument("--preview", metavar="PNG",
                        help="also write an enlarged PNG of both images for review")
    args = parser.parse_args(argv)
    if args.check and args.output:
        parser.error("--check compares an existing icon; give it no output file")

    try:
        ico, art, legend = build_icon()
    except ArtError as e:
        print(f"make_icon: {e}", file=sys.stderr)
        return 2

    if args.preview:
        write_preview(args.preview, art, legend)

    if args.check:
        try:
            with open(args.check, "rb") as f:
                current = f.read()
        except OSError as e:
            print(f"make_icon: {args.check}: cannot read: {e.strerror}", file=sys.stderr)
            return 1
        if current != ico:
            first = next((i for i, (a, b) in enumerate(zip(current, ico)) if a != b),
                         min(len(current), len(ico)))
            print(f"make_icon: {args.check} is out of date with the pixel maps "
                  f"({len(current)} bytes, expected {len(ico)}; first difference at byte {first}). "
                  f"Regenerate it with: python3 {os.path.relpath(__file__)} {args.check}",
                  file=sys.stderr)
            return 1
        print(f"make_icon: {args.check} is up to date")
        return 0

    if args.output or not args.preview:
        with open(args.output or DEFAULT_ICO, "wb") as f:
            f.write(ico)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
