#!/usr/bin/env python3
"""Draws the forum's pictures and writes them as GIF89a files beside this script.

Plain Python 3, no imaging library: a small canvas, a few drawing primitives
and a GIF encoder with its own LZW coder. The output depends on nothing but
this file, so running it again gives the same bytes.

    python3 draw_images.py [output-folder]
"""

import os
import struct
import sys

TRANSPARENT = None

# The toolbar sits on #FFCC66 and the column headers on #128DB9; the icons
# keep their outlines dark so they read on both, and leave the rest clear.
INK = (0x20, 0x20, 0x20)
PAPER = (0xFF, 0xFF, 0xFF)
FOLD = (0xC8, 0xC8, 0xC8)
BLUE = (0x12, 0x5A, 0xB9)
LIGHT_BLUE = (0xB8, 0xD8, 0xF0)
GREEN = (0x1E, 0x8C, 0x2A)
RED = (0xD0, 0x20, 0x20)
YELLOW = (0xFF, 0xF0, 0x90)
SAND = (0xE8, 0xC0, 0x70)
SHADOW = (0xCE, 0x8E, 0x00)
HIGHLIGHT = (0xFF, 0xF4, 0xD8)
GREY = (0x90, 0x90, 0x90)


class Canvas:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = [[TRANSPARENT] * width for _ in range(height)]

    def set(self, x, y, color):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = color

    def rect(self, x0, y0, x1, y1, color):
        """Fills the rectangle with both corners included."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, color)

    def frame(self, x0, y0, x1, y1, color):
        for x in range(x0, x1 + 1):
            self.set(x, y0, color)
            self.set(x, y1, color)
        for y in range(y0, y1 + 1):
            self.set(x0, y, color)
            self.set(x1, y, color)

    def line(self, x0, y0, x1, y1, color):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx = 1 if x0 < x1 else -1
        sy = 1 if y0 < y1 else -1
        err = dx + dy
        while True:
            self.set(x0, y0, color)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def polygon(self, points, color):
        """Fills a polygon by the even-odd rule at pixel centres."""
        ys = [p[1] for p in points]
        for y in range(max(0, int(min(ys))), min(self.height, int(max(ys)) + 1)):
            cy = y + 0.5
            xs = []
            for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
                if (ay <= cy) != (by <= cy):
                    xs.append(ax + (cy - ay) * (bx - ax) / (by - ay))
            xs.sort()
            for left, right in zip(xs[0::2], xs[1::2]):
                for x in range(self.width):
                    if left <= x + 0.5 <= right:
                        self.set(x, y, color)

    def map(self, fn):
        for row in self.pixels:
            for x, color in enumerate(row):
                if color is not TRANSPARENT:
                    row[x] = fn(color)


def greyed(color):
    """The disabled look of a button: its picture washed out to light grey."""
    r, g, b = color
    level = (r * 30 + g * 59 + b * 11) // 100
    level = 0x70 + level * 0x70 // 0xFF
    return (level, level, level)


# --- GIF89a encoder -------------------------------------------------------

def lzw_encode(indices, min_code_size):
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    bit_buffer = 0
    bit_count = 0

    def emit(code, size):
        nonlocal bit_buffer, bit_count
        bit_buffer |= code << bit_count
        bit_count += size
        while bit_count >= 8:
            out.append(bit_buffer & 0xFF)
            bit_buffer >>= 8
            bit_count -= 8

    def fresh_table():
        return {bytes([i]): i for i in range(clear)}

    table = fresh_table()
    next_code = end + 1
    code_size = min_code_size + 1
    emit(clear, code_size)
    prefix = b""
    for index in indices:
        candidate = prefix + bytes([index])
        if candidate in table:
            prefix = candidate
            continue
        emit(table[prefix], code_size)
        if next_code < 4096:
            table[candidate] = next_code
            # The decoder widens its codes one entry later than the table
            # grows, so the width follows the code just assigned.
            if next_code == (1 << code_size) and code_size < 12:
                code_size += 1
            next_code += 1
        else:
            emit(clear, code_size)
            table = fresh_table()
            next_code = end + 1
            code_size = min_code_size + 1
        prefix = bytes([index])
    if prefix:
        emit(table[prefix], code_size)
    emit(end, code_size)
    if bit_count:
        out.append(bit_buffer & 0xFF)
    return bytes(out)


def encode_gif(canvas):
    colors = []
    for row in canvas.pixels:
        for color in row:
            if color is not TRANSPARENT and color not in colors:
                colors.append(color)
    palette = [(0, 0, 0)] + colors      # index 0 is the transparent slot
    bits = 1
    while (1 << bits) < len(palette):
        bits += 1
    palette += [(0, 0, 0)] * ((1 << bits) - len(palette))
    lookup = {color: i + 1 for i, color in enumerate(colors)}
    indices = [0 if c is TRANSPARENT else lookup[c] for row in canvas.pixels for c in row]

    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", canvas.width, canvas.height, 0x80 | ((bits - 1) << 4) | (bits - 1), 0, 0)
    for r, g, b in palette:
        data += bytes((r, g, b))
    # Graphic control extension: no disposal, no delay, index 0 transparent.
    data += bytes((0x21, 0xF9, 4, 0x01, 0, 0, 0, 0))
    data += b"\x2C" + struct.pack("<HHHHB", 0, 0, canvas.width, canvas.height, 0)
    min_code_size = max(2, bits)
    data.append(min_code_size)
    stream = lzw_encode(indices, min_code_size)
    for start in range(0, len(stream), 255):
        block = stream[start:start + 255]
        data.append(len(block))
        data += block
    data += b"\x00\x3B"
    return bytes(data)


# --- pictures -------------------------------------------------------------

BUTTON_W, BUTTON_H = 32, 18     # toolbar buttons are shown 32 by 18
OX = 8                          # left edge of the 16-pixel glyph in a button


def document(c, x, y):
    """A sheet of paper 11 by 14 with a folded corner, top left at x, y."""
    c.polygon([(x, y), (x + 8, y), (x + 11, y + 3), (x + 11, y + 14), (x, y + 14)], PAPER)
    c.line(x, y, x + 7, y, INK)
    c.line(x, y, x, y + 14, INK)
    c.line(x, y + 14, x + 11, y + 14, INK)
    c.line(x + 11, y + 3, x + 11, y + 14, INK)
    c.line(x + 8, y, x + 11, y + 3, INK)
    c.rect(x + 8, y + 1, x + 8, y + 3, FOLD)
    c.rect(x + 8, y + 3, x + 10, y + 3, FOLD)
    c.set(x + 9, y + 2, FOLD)
    for row in range(y + 5, y + 13, 2):
        c.line(x + 2, row, x + 8, row, GREY)


def balloon(c, x, y):
    """A speech balloon 15 by 10 with its tail below, top left at x, y."""
    c.rect(x + 1, y + 1, x + 13, y + 8, YELLOW)
    c.frame(x, y, x + 14, y + 9, INK)
    c.polygon([(x + 3, y + 9), (x + 7, y + 9), (x + 3, y + 13)], YELLOW)
    c.line(x + 3, y + 9, x + 3, y + 13, INK)
    c.line(x + 3, y + 13, x + 7, y + 9, INK)
    c.line(x + 4, y + 9, x + 6, y + 9, YELLOW)
    for row in (y + 3, y + 6):
        c.line(x + 3, row, x + 11, row, GREY)


def envelope(c, x, y):
    """An envelope 15 by 10, top left at x, y."""
    c.rect(x, y, x + 14, y + 9, PAPER)
    c.frame(x, y, x + 14, y + 9, INK)
    c.line(x, y, x + 7, y + 5, INK)
    c.line(x + 14, y, x + 7, y + 5, INK)


def plus_badge(c, x, y):
    """A green plus 5 by 5 centred on x, y."""
    c.rect(x - 3, y - 1, x + 3, y + 1, PAPER)
    c.rect(x - 1, y - 3, x + 1, y + 3, PAPER)
    c.line(x - 2, y, x + 2, y, GREEN)
    c.line(x, y - 2, x, y + 2, GREEN)


def arrow_right(c, x, y, color):
    """A thick arrow 7 wide pointing right, its shaft on row y, starting at x."""
    c.rect(x, y - 1, x + 3, y + 1, color)
    c.polygon([(x + 3, y - 3.5), (x + 7, y + 0.5), (x + 3, y + 4.5)], color)


def arrow_up(c, x, y, color):
    """A thick arrow 7 high pointing up, its shaft on column x, tip at y."""
    c.polygon([(x - 3, y + 4), (x + 0.5, y), (x + 4, y + 4)], color)
    c.rect(x - 1, y + 4, x + 1, y + 7, color)


def draw_newfile():
    c = Canvas(BUTTON_W, BUTTON_H)
    document(c, OX + 1, 1)
    plus_badge(c, OX + 12, 12)
    return c


def draw_sendfile():
    c = Canvas(BUTTON_W, BUTTON_H)
    document(c, OX, 1)
    arrow_up(c, OX + 13, 6, BLUE)
    return c


def draw_newmsg():
    c = Canvas(BUTTON_W, BUTTON_H)
    balloon(c, OX, 1)
    plus_badge(c, OX + 13, 12)
    return c


def draw_sendmsg():
    c = Canvas(BUTTON_W, BUTTON_H)
    envelope(c, OX - 2, 4)
    arrow_right(c, OX + 11, 9, BLUE)
    return c


def draw_repmsg():
    c = Canvas(BUTTON_W, BUTTON_H)
    balloon(c, OX + 1, 1)
    # A hooked arrow bending back to the left: the answer to a message.
    c.line(OX + 7, 13, OX + 13, 13, BLUE)
    c.line(OX + 7, 14, OX + 13, 14, BLUE)
    c.line(OX + 14, 12, OX + 14, 10, BLUE)
    c.line(OX + 13, 12, OX + 13, 10, BLUE)
    c.polygon([(OX + 3.5, 13.5), (OX + 7, 10), (OX + 7, 17)], BLUE)
    return c


def draw_delete():
    c = Canvas(BUTTON_W, BUTTON_H)
    for offset in (-1, 0, 1):
        c.line(OX + 3 + offset, 3, OX + 12 + offset, 14, RED)
        c.line(OX + 12 + offset, 3, OX + 3 + offset, 14, RED)
    return c


def draw_close():
    c = Canvas(BUTTON_W, BUTTON_H)
    # A small window whose title bar carries the closing cross.
    c.rect(OX, 2, OX + 15, 15, PAPER)
    c.rect(OX, 2, OX + 15, 5, BLUE)
    c.frame(OX, 2, OX + 15, 15, INK)
    c.rect(OX + 11, 3, OX + 14, 4, BLUE)
    for offset in (0, 1):
        c.line(OX + 4 + offset, 8, OX + 10 + offset, 13, RED)
        c.line(OX + 10 + offset, 8, OX + 4 + offset, 13, RED)
    return c


def disabled(draw):
    c = draw()
    c.map(greyed)
    return c


def draw_null():
    return Canvas(1, 1)


def draw_wait():
    c = Canvas(32, 32)
    # An hourglass with its sand half run through.
    c.rect(8, 2, 23, 3, SHADOW)
    c.rect(8, 28, 23, 29, SHADOW)
    c.polygon([(10, 4), (22, 4), (17, 16), (22, 28), (10, 28), (15, 16)], LIGHT_BLUE)
    c.polygon([(12.5, 9), (19.5, 9), (16.5, 15), (15.5, 15)], SAND)
    c.polygon([(15.5, 20), (16.5, 20), (21, 28), (11, 28)], SAND)
    c.line(16, 15, 16, 20, SAND)
    c.line(10, 4, 15, 16, INK)
    c.line(15, 16, 10, 27, INK)
    c.line(21, 4, 16, 16, INK)
    c.line(16, 16, 21, 27, INK)
    return c


def draw_sort(ascending):
    c = Canvas(8, 7)
    # White on the blue caption cells; the point shows the order's direction.
    if ascending:
        c.polygon([(0, 6), (4, 1), (8, 6)], PAPER)
    else:
        c.polygon([(0, 1), (4, 6), (8, 1)], PAPER)
    return c


def draw_lineh():
    c = Canvas(8, 3)
    c.rect(0, 0, 7, 0, SHADOW)
    c.rect(0, 1, 7, 1, HIGHLIGHT)
    return c


def draw_linev(height, sunken):
    c = Canvas(3, height)
    left, right = (SHADOW, HIGHLIGHT) if sunken else (HIGHLIGHT, SHADOW)
    c.rect(0, 0, 0, height - 1, left)
    c.rect(1, 0, 1, height - 1, right)
    return c


def draw_tree_box(expanded):
    c = Canvas(13, 13)
    c.rect(2, 2, 10, 10, PAPER)
    c.frame(2, 2, 10, 10, GREY)
    c.line(4, 6, 8, 6, INK)
    if not expanded:
        c.line(6, 4, 6, 8, INK)
    return c


def draw_marker(selected):
    c = Canvas(6, 11)
    points = [(0, 1), (5.5, 5.5), (0, 10)]
    if selected:
        c.polygon(points, RED)
    else:
        c.line(0, 2, 0, 8, GREY)
        c.line(0, 2, 3, 5, GREY)
        c.line(0, 8, 3, 5, GREY)
    return c


def draw_newforum():
    c = Canvas(BUTTON_W, BUTTON_H)
    # Two overlapping balloons: a forum of several discussions.
    balloon(c, OX - 3, 1)
    balloon(c, OX + 3, 4)
    plus_badge(c, OX + 14, 13)
    return c


def draw_save():
    c = Canvas(BUTTON_W, BUTTON_H)
    # A diskette: its body, the label above and the shutter below.
    c.rect(OX, 1, OX + 14, 15, BLUE)
    c.frame(OX, 1, OX + 14, 15, INK)
    c.rect(OX + 3, 2, OX + 11, 7, PAPER)
    c.rect(OX + 4, 10, OX + 10, 15, GREY)
    c.rect(OX + 8, 11, OX + 9, 14, INK)
    return c


def draw_newdisc():
    c = Canvas(BUTTON_W, BUTTON_H)
    balloon(c, OX, 1)
    plus_badge(c, OX + 13, 12)
    c.rect(OX + 3, 3, OX + 11, 3, BLUE)
    return c


def draw_newfileroom():
    c = Canvas(BUTTON_W, BUTTON_H)
    # A folder with a plus: a new room of files.
    c.rect(OX, 4, OX + 14, 14, SAND)
    c.rect(OX, 2, OX + 5, 4, SAND)
    c.frame(OX, 4, OX + 14, 14, INK)
    c.line(OX, 2, OX + 5, 2, INK)
    c.line(OX, 2, OX, 4, INK)
    c.line(OX + 5, 2, OX + 6, 4, INK)
    plus_badge(c, OX + 13, 13)
    return c


def draw_preview():
    c = Canvas(BUTTON_W, BUTTON_H)
    # A magnifying glass over a page.
    document(c, OX, 1)
    c.frame(OX + 6, 4, OX + 12, 10, INK)
    c.rect(OX + 7, 5, OX + 11, 9, LIGHT_BLUE)
    c.line(OX + 12, 10, OX + 15, 14, INK)
    c.line(OX + 13, 10, OX + 16, 14, INK)
    return c


GLYPHS = {
    "O": ["0110", "1001", "1001", "1001", "1001", "1001", "0110"],
    "K": ["1001", "1010", "1100", "1100", "1010", "1001", "1001"],
}


def draw_ok():
    c = Canvas(32, 15)
    c.rect(1, 1, 30, 13, PAPER)
    c.frame(0, 0, 31, 14, INK)
    c.line(1, 13, 30, 13, FOLD)
    c.line(30, 1, 30, 13, FOLD)
    x = 11
    for letter in "OK":
        for dy, bits in enumerate(GLYPHS[letter]):
            for dx, bit in enumerate(bits):
                if bit == "1":
                    c.set(x + dx, 4 + dy, BLUE)
        x += 6
    return c


PICTURES = [
    ("null.gif", draw_null),
    ("wait.gif", draw_wait),
    ("sort_up.gif", lambda: draw_sort(True)),
    ("sort_down.gif", lambda: draw_sort(False)),
    ("newfilea.gif", draw_newfile),
    ("newfiled.gif", lambda: disabled(draw_newfile)),
    ("sendfila.gif", draw_sendfile),
    ("sendfild.gif", lambda: disabled(draw_sendfile)),
    ("newmsga.gif", draw_newmsg),
    ("newmsgd.gif", lambda: disabled(draw_newmsg)),
    ("sendmsga.gif", draw_sendmsg),
    ("sendmsgd.gif", lambda: disabled(draw_sendmsg)),
    ("repmsga.gif", draw_repmsg),
    ("repmsgd.gif", lambda: disabled(draw_repmsg)),
    ("deletea.gif", draw_delete),
    ("deleted.gif", lambda: disabled(draw_delete)),
    ("close.gif", draw_close),
    ("lineh.gif", draw_lineh),
    ("linevin.gif", lambda: draw_linev(30, True)),
    ("linevout.gif", lambda: draw_linev(30, False)),
    ("linevshort.gif", lambda: draw_linev(22, True)),
    ("plus.gif", lambda: draw_tree_box(False)),
    ("minus.gif", lambda: draw_tree_box(True)),
    ("unselected.gif", lambda: draw_marker(False)),
    ("selected.gif", lambda: draw_marker(True)),
    ("Ok.gif", draw_ok),
    ("newa.gif", draw_newforum),
    ("savea.gif", draw_save),
    ("saved.gif", lambda: disabled(draw_save)),
    ("disca.gif", draw_newdisc),
    ("discd.gif", lambda: disabled(draw_newdisc)),
    ("filea.gif", draw_newfileroom),
    ("filed.gif", lambda: disabled(draw_newfileroom)),
    ("previewa.gif", draw_preview),
    ("previewd.gif", lambda: disabled(draw_preview)),
]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, draw in PICTURES:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(encode_gif(draw()))


if __name__ == "__main__":
    main()
