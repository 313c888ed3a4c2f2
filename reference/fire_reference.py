#!/usr/bin/env python3
"""Reference model of the Cindrel fire engine, in plain Python.

This is an independent implementation of the fire engine (palette, fire
surface and frame step), written so that its frames can be compared byte for
byte with the C++ engine's.  It uses only the standard library.

Command line:

    python3 fire_reference.py --seed N --frames K
        Seeds the generator with N, steps K frames and prints one line per
        frame: the frame number (from 1), a space and the 64-bit FNV-1a hash
        of the 60000 surface bytes, as 16 lowercase hex digits.

    python3 fire_reference.py --palette
        Prints the 256 palette entries, one per line, as
        "index red green blue" in decimal.

As a module:

    build_palette()            -> list of 256 (red, green, blue) tuples
    color_to_index(r, g, b)    -> heat index 0..255
    FireEngine(seed)           -> engine with .step(), .surface, .heat_row
    fnv1a64(data)              -> 64-bit FNV-1a hash as an int
"""

import argparse
import math
import struct
import sys

# Engine size constants.
WIDTH = 200
HEIGHT = 100
BPP = 3
STRIDE = WIDTH * BPP
SURFACE_SIZE = WIDTH * HEIGHT * BPP
PALETTE_SIZE = 256

# Heat row: 180 cells drawn along row 0 starting at x = 10.
HEAT_CELLS = 180
FIRE_LEFT = 10

# Tuning values for the growth of the heat row.
HOT_BOOST = 3
WARM_RANGE = 3


def f32(value):
    """Round a Python float (a double) to the nearest single-precision value."""
    return struct.unpack("f", struct.pack("f", value))[0]


# The engine's real-valued constants are single-precision floats.
PI_F = f32(3.14159)
SCALE_F = f32(63.999)
HUE_START_F = f32(4.6)
VALUE_GAIN_F = f32(1.1)


# ---------------------------------------------------------------------------
# Palette
# ---------------------------------------------------------------------------

def hsv_to_color(h, s, v):
    """Turn hue (radians), saturation and value into (red, green, blue).

    The channels come out on the 0..63 scale (they may reach 64); the final
    widening to 0..255 happens at the end of build_palette().
    h, s and v are expected to be single-precision values already.
    """
    t = 2.0 * PI_F / 3.0
    r1 = f32(math.sin(h - t) * s + 1.0)
    g1 = f32(math.sin(h) * s + 1.0)
    b1 = f32(math.sin(h + t) * s + 1.0)
    m = f32(SCALE_F * v / 2.0)
    red = int(r1 * m) & 0xFF
    green = int(g1 * m) & 0xFF
    blue = int(b1 * m) & 0xFF
    return (red, green, blue)


def build_palette():
    """Build the 256-entry fire palette as a list of (red, green, blue)."""
    # Entry 0 is never computed by the first two passes and stays black.
    pal = [[0, 0, 0] for _ in range(PALETTE_SIZE)]

    # Pass 1: the hue sweep from black through red to orange, entries 1..110.
    for i in range(1, 111):
        h = f32(HUE_START_F - (i / 110.0) * 1.5)
        s = f32(i / 110.0)
        v = f32(i * VALUE_GAIN_F / 110.0)
        pal[i] = list(hsv_to_color(h, s, v))

    # Pass 2: from 110 on, each entry grows out of the previous one
    # (this replaces the entry 110 computed above).
    for i in range(110, 256):
        red, green, blue = pal[i - 1]
        if red < 63:
            red += 1
        if red < 63:
            red += 1
        if i % 2 == 0:
            if green < 53:
                green += 1
            if blue < 63:
                blue += 1
        pal[i] = [red, green, blue]

    # Pass 3: widen every channel from the 0..63 scale to 0..255.
    result = []
    for red, green, blue in pal:
        channels = []
        for c in (red, green, blue):
            c4 = 4 * c
            channels.append(255 if c4 >= 256 else c4)
        result.append(tuple(channels))
    return result


PALETTE = build_palette()


def palette_color(index):
    """Forward lookup: heat index -> (red, green, blue)."""
    assert (index >= 0) and (index < PALETTE_SIZE), \
        "(index >= 0) and (index < PALETTE_SIZE)"
    return PALETTE[index]


def color_to_index(r, g, b):
    """Reverse lookup: colour -> heat index, searched in a small window.

    Returns the first palette index in the window whose colour matches,
    or 0 when nothing in the window matches.
    """
    if b == 252:
        return 226

    if g == 212:
        c = (g + b) // 2
        first = max(c - 6, 144)
        last = c
    elif g >= 164:
        first = 120
        last = 143
    else:
        c = ((r + g + b) // 3 + (g + b) // 2) // 2
        first = max(c - 6, 0)
        last = min(c + 3, 119)

    for index in range(first, last + 1):
        if PALETTE[index] == (r, g, b):
            return index
    return 0


# ---------------------------------------------------------------------------
# Fire surface
# ---------------------------------------------------------------------------

def new_surface():
    """A fresh, all-black fire surface: 200 x 100 pixels, blue-green-red."""
    return bytearray(SURFACE_SIZE)


def pixel_offset(x, y):
    offset = y * STRIDE + x * BPP
    assert offset < SURFACE_SIZE, "offset < WIDTH*HEIGHT*BPP"
    return offset


def set_fire_pixel(surface, x, y, index):
    """Write the palette colour of `index` at (x, y)."""
    offset = pixel_offset(x, y)
    red, green, blue = palette_color(index)
    surface[offset] = blue
    surface[offset + 1] = green
    surface[offset + 2] = red


def get_fire_pixel(surface, x, y):
    """Read the pixel at (x, y) back as a heat index."""
    offset = pixel_offset(x, y)
    blue = surface[offset]
    green = surface[offset + 1]
    red = surface[offset + 2]
    return color_to_index(red, green, blue)


# ---------------------------------------------------------------------------
# Random generator
# ---------------------------------------------------------------------------

class Lcg:
    """The classic linear congruential generator, giving values 0..32767."""

    def __init__(self, seed=0):
        self.state = seed & 0xFFFFFFFF

    def seed(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 214013 + 2531011) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF


# ---------------------------------------------------------------------------
# Fire step
# ---------------------------------------------------------------------------

class FireEngine:
    """The fire: a surface, the heat row under it and the generator."""

    def __init__(self, seed, surface=None):
        self.rng = Lcg(seed)
        self.surface = surface if surface is not None else new_surface()
        self.heat_row = [0] * HEAT_CELLS

        # Lookup tables for the hot loop.  Every colour that ever lands on the
        # surface is a palette colour, so the reverse lookup is memoised by
        # packed colour; a miss simply calls color_to_index().
        self._pal_bytes = [(b, g, r) for (r, g, b) in PALETTE]
        self._index_of = {}

    def _lookup(self, blue, green, red):
        key = (red << 16) | (green << 8) | blue
        index = self._index_of.get(key)
        if index is None:
            index = color_to_index(red, green, blue)
            self._index_of[key] = index
        return index

    def step(self):
        """Advance the fire by one frame."""
        surface = self.surface
        heat = self.heat_row
        rand = self.rng.next
        pal_bytes = self._pal_bytes
        index_of = self._index_of
        lookup = self._lookup

        # 1. Draw the heat row (as left by the previous frame) into row 0.
        for i in range(HEAT_CELLS):
            offset = (FIRE_LEFT + i) * BPP
            blue, green, red = pal_bytes[heat[i]]
            surface[offset] = blue
            surface[offset + 1] = green
            surface[offset + 2] = red

        # 2. Let the heat rise one row, cooling and drifting, in place.
        #    Columns 10..190, each from row 98 down to row 0.  A heat pushed
        #    to the right lands in the next column before that column reads
        #    it, so it can climb again this frame; that is intended.
        for x in range(10, 191):
            edge = x <= 10 or x >= 190
            for y in range(98, -1, -1):
                src = y * STRIDE + x * BPP
                blue = surface[src]
                green = surface[src + 1]
                red = surface[src + 2]
                key = (red << 16) | (green << 8) | blue
                v = index_of.get(key)
                if v is None:
                    v = lookup(blue, green, red)

                if v < 6 or edge:
                    dst = src + STRIDE
                    surface[dst] = 0
                    surface[dst + 1] = 0
                    surface[dst + 2] = 0
                else:
                    d = rand() % 6
                    j = rand() % 3
                    # j = 0: one column right, 1: straight up, 2: one left.
                    dst = (y + 1) * STRIDE + (x - (j - 1)) * BPP
                    blue, green, red = pal_bytes[v - d]
                    surface[dst] = blue
                    surface[dst + 1] = green
                    surface[dst + 2] = red

        # 3. Burst of full heat, five cells wide.
        p = rand() % 175
        for i in range(p, p + 5):
            heat[i] = 255

        # 4. Warm cells grow; cold ones (10 or less) draw nothing.
        for i in range(HEAT_CELLS):
            c = heat[i]
            if c >= 50:
                c = c + rand() % 20 + HOT_BOOST
            elif c > 10:
                c = c + rand() % WARM_RANGE
            heat[i] = 255 if c > 255 else c

        # 5. Random ramps at both ends of the row.
        for _ in range(21):
            n = rand() % 1010
            k = (22 * n * n) // (1000 * 1000)
            heat[k] = 10 * k
            heat[HEAT_CELLS - 1 - k] = 10 * k

        # 6. Smooth in place; the two left neighbours are already smoothed.
        for i in range(2, HEAT_CELLS - 2):
            heat[i] = (heat[i - 2] + heat[i - 1] + heat[i]
                       + heat[i + 1] + heat[i + 2]) // 5


# ---------------------------------------------------------------------------
# Hashing and command line
# ---------------------------------------------------------------------------

FNV_OFFSET_BASIS = 14695981039346656037
FNV_PRIME = 1099511628211


def fnv1a64(data):
    """64-bit FNV-1a hash of a bytes-like object."""
    h = FNV_OFFSET_BASIS
    prime = FNV_PRIME
    for byte in data:
        h = ((h ^ byte) * prime) & 0xFFFFFFFFFFFFFFFF
    return h


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Reference model of the Cindrel fire engine.")
    parser.add_argument("--seed", type=int, default=0,
                        help="32-bit generator seed (default 0)")
    parser.add_argument("--frames", type=int, default=0,
                        help="number of frames to step and hash")
    parser.add_argument("--palette", action="store_true",
                        help="print the palette as 'index red green blue'")
    args = parser.parse_args(argv)

    out = sys.stdout
    if args.palette:
        for index, (red, green, blue) in enumerate(PALETTE):
            out.write("%d %d %d %d\n" % (index, red, green, blue))

    if args.frames > 0:
        engine = FireEngine(args.seed)
        for frame in range(1, args.frames + 1):
            engine.step()
            out.write("%d %016x\n" % (frame, fnv1a64(engine.surface)))
            out.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
