"""The rules the fire's picture keeps on a screen, whichever host draws it
(the Windows saver, the xscreensaver hack): the pixelated sample of each
screen pixel, the smooth blend's bounds, the square-cell box and the black
around it. Each takes rows of screen pixels as grab() returns them and
answers with a list of what is wrong, empty when the picture keeps the
rule.
"""
from harness import FIRE_HEIGHT, FIRE_WIDTH, rgb


def corner_sample(x, frame, size):
    """The frame pixel that screen pixel x of size shows: the saver's rule,
    rounding down from the pixel's top left corner."""
    return x * frame // size


def centre_sample(x, frame, size):
    """The same from the pixel's centre, another nearest-neighbour rule."""
    return (2 * x + 1) * frame // (2 * size)


def fire_image_problems(rows, width, height, fire_colours, origin=(0, 0), sample=corner_sample):
    """What keeps the screen area (rows, from origin within them) from being
    the nearest-neighbour image of one 200 x 100 frame scaled to width x
    height: every pixel (x, y) the frame's pixel (sample(x, 200, width),
    sample(y, 100, height)), each of those one of fire_colours (black
    included), and the fire lit. An empty list when it is."""
    ox, oy = origin
    columns = [sample(x, FIRE_WIDTH, width) for x in range(width)]
    first_x = [columns.index(c) for c in range(FIRE_WIDTH)]
    problems, lit = [], 0
    for r in range(FIRE_HEIGHT):
        ys = [y for y in range(height) if sample(y, FIRE_HEIGHT, height) == r]
        row = rows[oy + ys[0]][3 * ox:3 * (ox + width)]
        cells = [row[3 * x:3 * x + 3] for x in first_x]
        expected = b"".join(cells[c] for c in columns)
        if row != expected:
            problems.append(f"row {ys[0]} is not constant over its cells")
        for y in ys[1:]:
            if rows[oy + y][3 * ox:3 * (ox + width)] != row:
                problems.append(f"row {y} differs from row {ys[0]} of the same fire row")
        for c, cell in enumerate(cells):
            colour = rgb(cell, 0)
            if colour not in fire_colours:
                problems.append(f"fire pixel ({c}, {r}) shows {colour:06x}, not a fire colour")
            elif colour != 0:
                lit += 1
    if lit < FIRE_WIDTH * FIRE_HEIGHT // 10:
        problems.append(f"only {lit} of the frame's pixels are lit")
    return problems[:10]


def square_cell_box(width, height):
    """Where the fire lies on a monitor with square cells, (left, top,
    width, height): as wide as the monitor and half as tall at its bottom,
    or on one wider than 2:1 as tall as it and centred."""
    if width <= 2 * height:
        return 0, height - width // 2, width, width // 2
    return (width - 2 * height) // 2, 0, 2 * height, height


def black_problems(rows, rect):
    """What in rect (L T R B within rows) is not black; empty when all is."""
    left, top, right, bottom = rect
    for y in range(top, bottom):
        row = rows[y]
        for x in range(left, right):
            if rgb(row, x) != 0:
                return [f"({x}, {y}) shows {rgb(row, x):06x}, not black"]
    return []


def smooth_image_problems(rows, width, height):
    """What keeps the screen area from being smooth's bilinear image of a
    200 x 100 frame: no step between neighbouring pixels larger than one
    cell's whole range over the pixels a cell spans (plus rounding), and
    many colours in between; empty when it is. Every third row is read,
    with the row below it."""
    across = 255 * -(-FIRE_WIDTH * 64 // width) // 64 + 2
    down = 255 * -(-FIRE_HEIGHT * 64 // height) // 64 + 2
    problems, colours = [], set()
    for y in range(0, height, 3):
        row = rows[y]
        below = rows[y + 1] if y + 1 < height else None
        for x in range(width):
            here = row[3 * x:3 * x + 3]
            colours.add(bytes(here))
            if x + 1 < width and max(abs(a - b) for a, b in zip(here, row[3 * x + 3:3 * x + 6])) > across:
                problems.append(f"a step of more than {across} right of ({x}, {y})")
            if below is not None and max(abs(a - b) for a, b in zip(here, below[3 * x:3 * x + 3])) > down:
                problems.append(f"a step of more than {down} below ({x}, {y})")
            if len(problems) >= 10:
                return problems
    if len(colours) < 1000:
        problems.append(f"only {len(colours)} colours: not blended")
    return problems
