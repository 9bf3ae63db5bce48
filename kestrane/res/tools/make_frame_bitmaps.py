#!/usr/bin/env python3
"""Draws the main frame's images (splash pictures, view and replay-control icons) and writes them
as PNG bytes into FrameBitmapsENU.cpp. Run it from this folder after changing a drawing."""

import math
import struct
import zlib

TRANSPARENT = (0, 0, 0, 0)


class Canvas:
    def __init__(self, w, h, fill=TRANSPARENT):
        self.w, self.h = w, h
        self.px = [[fill for _ in range(w)] for _ in range(h)]

    def put(self, x, y, c):
        x, y = int(x), int(y)
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y][x] = c

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1):
            self.put(x, y0, c)
            self.put(x, y1 - 1, c)
        for y in range(y0, y1):
            self.put(x0, y, c)
            self.put(x1 - 1, y, c)

    def polygon(self, pts, c):
        ys = [p[1] for p in pts]
        for y in range(int(min(ys)), int(max(ys)) + 1):
            xs = []
            n = len(pts)
            for i in range(n):
                (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % n]
                if (y0 <= y + 0.5 < y1) or (y1 <= y + 0.5 < y0):
                    xs.append(x0 + (y + 0.5 - y0) * (x1 - x0) / (y1 - y0))
            xs.sort()
            for a, b in zip(xs[::2], xs[1::2]):
                for x in range(int(round(a)), int(round(b))):
                    self.put(x, y, c)

    def disc(self, cx, cy, r, c):
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.put(x, y, c)

    def ring(self, cx, cy, r, t, c, a0=0, a1=360):
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                ang = math.degrees(math.atan2(-(y + 0.5 - cy), x + 0.5 - cx)) % 360
                inside = a0 <= ang <= a1 if a0 <= a1 else (ang >= a0 or ang <= a1)
                if r - t <= d <= r and inside:
                    self.put(x, y, c)

    def line(self, x0, y0, x1, y1, c, width=1):
        steps = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
        for i in range(steps + 1):
            x = x0 + (x1 - x0) * i / steps
            y = y0 + (y1 - y0) * i / steps
            for dy in range(width):
                for dx in range(width):
                    self.put(x + dx - width // 2, y + dy - width // 2, c)

    def blit(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                if other.px[y][x][3]:
                    self.put(ox + x, oy + y, other.px[y][x])

    def png(self):
        raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in self.px)

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# A 5 x 7 font for the few letters the splash needs.
FONT = {
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "C": ["01111", "10000", "10000", "10000", "10000", "10000", "01111"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    " ": ["00000"] * 7,
}


def text(c, s, x, y, scale, colour):
    for ch in s:
        for row, bits in enumerate(FONT[ch]):
            for col, bit in enumerate(bits):
                if bit == "1":
                    c.rect(x + col * scale, y + row * scale, x + (col + 1) * scale, y + (row + 1) * scale, colour)
        x += 6 * scale


def splash(accent, tag):
    w, h = 420, 240
    c = Canvas(w, h)
    top, bottom = (221, 236, 254), (70, 110, 170)
    for y in range(h):
        t = y / (h - 1)
        col = tuple(int(top[i] + (bottom[i] - top[i]) * t) for i in range(3)) + (255,)
        c.rect(0, y, w, y + 1, col)
    # A spectrum trace over a noise floor.
    pts = []
    for x in range(20, 400):
        f = (x - 20) / 380
        level = 0.08 * math.sin(f * 90) * math.sin(f * 31)
        for centre, width, height in ((0.18, 0.035, 0.55), (0.45, 0.06, 0.75), (0.72, 0.02, 0.4), (0.86, 0.05, 0.6)):
            level += height * math.exp(-((f - centre) / width) ** 2)
        pts.append((x, 200 - 110 * max(0.0, level + 0.1)))
    for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
        c.line(x0, y0, x1, y1, accent + (255,), 2)
    c.rect(20, 201, 400, 203, (255, 255, 255, 255))
    text(c, "KESTRANE", 24, 24, 5, (20, 40, 80, 255))
    if tag:
        text(c, tag, 330, 24, 3, accent + (255,))
    c.frame(0, 0, w, h, (40, 60, 100, 255))
    return c


def view_icon(size, index):
    c = Canvas(size, size)
    s = size / 16.0
    ink = (30, 60, 120, 255)
    if index in (0, 1):  # spectrum views: a trace in a frame, numbered by its accent
        accent = (220, 120, 0, 255) if index == 0 else (0, 150, 60, 255)
        c.frame(int(1 * s), int(2 * s), int(15 * s), int(14 * s), ink)
        prev = None
        for i in range(int(2 * s), int(14 * s)):
            f = (i - 2 * s) / (12 * s)
            y = 12 * s - 8 * s * math.exp(-((f - (0.35 if index == 0 else 0.65)) / 0.15) ** 2)
            if prev:
                c.line(prev[0], prev[1], i, y, accent, max(1, int(s)))
            prev = (i, y)
    elif index == 2:  # devices: three device blocks
        for i, x in enumerate((2, 7, 12)):
            c.rect(int(x * s), int((4 + i * 2) * s), int((x + 3) * s), int(14 * s), (30 + 60 * i, 90, 170, 255))
    elif index == 3:  # channels: bars of a channel chart
        for i, hgt in enumerate((6, 10, 4, 8)):
            c.rect(int((2 + i * 3.3) * s), int((14 - hgt) * s), int((4.5 + i * 3.3) * s), int(14 * s), (0, 130, 160, 255))
        c.rect(int(1 * s), int(14 * s), int(15 * s), int(15 * s), ink)
    elif index == 4:  # device finder: a target
        c.ring(8 * s, 8 * s, 7 * s, 1.6 * s, (200, 40, 40, 255))
        c.ring(8 * s, 8 * s, 4 * s, 1.6 * s, (200, 40, 40, 255))
        c.disc(8 * s, 8 * s, 1.5 * s, (200, 40, 40, 255))
    elif index == 5:  # temporary view and the device pane: a list
        c.frame(int(2 * s), int(2 * s), int(14 * s), int(14 * s), ink)
        for i in range(3):
            c.rect(int(4 * s), int((4 + i * 3.2) * s), int(12 * s), int((5.5 + i * 3.2) * s), (90, 110, 150, 255))
    else:  # control panel: sliders
        for i, knob in enumerate((5, 10, 7)):
            y = (4 + i * 4) * s
            c.rect(int(2 * s), int(y), int(14 * s), int(y + max(1, s)), ink)
            c.rect(int((knob - 1) * s), int(y - 1.5 * s), int((knob + 1) * s), int(y + 2.5 * s), (220, 120, 0, 255))
    return c


def replay_icon(index):
    w, h = 16, 15
    c = Canvas(w, h)
    ink = (30, 60, 120, 255)
    red = (200, 30, 30, 255)
    green = (20, 140, 60, 255)
    if index == 0:  # open a capture: a folder
        c.polygon([(1, 4), (6, 4), (7, 5), (14, 5), (14, 13), (1, 13)], (220, 180, 60, 255))
        c.frame(1, 4, 15, 14, (140, 100, 20, 255))
    elif index == 1:  # save the instant replay: a disk
        c.rect(2, 1, 14, 14, ink)
        c.rect(4, 2, 12, 6, (230, 230, 230, 255))
        c.rect(5, 9, 11, 13, (180, 190, 210, 255))
    elif index == 2:  # instant replay: an arrow turning back
        c.ring(8, 8, 6, 2, green, 40, 300)
        c.polygon([(9, 0), (14, 3), (9, 6)], green)
    elif index == 3:  # record
        c.disc(8, 7.5, 5.5, red)
    elif index == 4:  # back to live: an antenna
        c.line(8, 5, 8, 14, ink, 2)
        c.ring(8, 5, 5, 1.5, green, 20, 160)
        c.ring(8, 5, 3, 1.5, green, 20, 160)
    elif index == 5:  # play
        c.polygon([(4, 2), (13, 7.5), (4, 13)], green)
    elif index == 6:  # pause
        c.rect(4, 2, 7, 13, ink)
        c.rect(9, 2, 12, 13, ink)
    elif index == 7:  # stop
        c.rect(3, 3, 13, 13, ink)
    elif index in (8, 9):  # loop on / off
        c.ring(8, 7.5, 6, 2, green if index == 8 else (150, 150, 150, 255))
        c.polygon([(11, 0), (15, 3), (11, 5)], green if index == 8 else (150, 150, 150, 255))
        if index == 9:
            c.line(2, 13, 14, 1, red, 2)
    elif index == 10:  # previous event
        c.rect(2, 2, 4, 13, ink)
        c.polygon([(13, 2), (5, 7.5), (13, 13)], ink)
    elif index == 11:  # next event
        c.rect(12, 2, 14, 13, ink)
        c.polygon([(3, 2), (11, 7.5), (3, 13)], ink)
    elif index == 12:  # position
        c.rect(1, 7, 15, 9, ink)
        c.rect(6, 3, 9, 13, (220, 120, 0, 255))
    elif index == 13:  # time: a clock
        c.ring(8, 7.5, 6.5, 1.5, ink)
        c.line(8, 7.5, 8, 3, ink)
        c.line(8, 7.5, 11, 9, ink)
    else:  # size: a stack
        for i in range(3):
            c.rect(3, 3 + i * 4, 13, 5 + i * 4, ink)
    return c


def strip(icons):
    w = sum(i.w for i in icons)
    out = Canvas(w, icons[0].h)
    x = 0
    for i in icons:
        out.blit(i, x, 0)
        x += i.w
    return out


def emit(name, data):
    lines = []
    for i in range(0, len(data), 20):
        lines.append("    " + ", ".join("0x%02X" % b for b in data[i:i + 20]) + ",")
    return "extern const unsigned char %s[] = {\n%s\n};\nextern const std::size_t %sSize = sizeof(%s);\n" % (
        name, "\n".join(lines), name, name)


images = [
    ("kFrameSplashPng", splash((230, 120, 0), None)),
    ("kFrameSplashLocpPng", splash((0, 150, 60), "LOCP")),
    ("kFrameViewIcons24Png", strip([view_icon(24, i) for i in range(7)])),
    ("kFrameViewIcons16Png", strip([view_icon(16, i) for i in range(7)])),
    ("kFrameReplayIconsPng", strip([replay_icon(i) for i in range(15)])),
]
with open("../FrameBitmapsENU.cpp", "w") as out:
    out.write("// The main frame's images as PNG bytes: the splash pictures, the view and pane icons (24 and 16\n"
              "// pixels) and the replay controls' icons. Made by tools/make_frame_bitmaps.py; edit that, not this.\n"
              "#include <cstddef>\n\n")
    for name, canvas in images:
        out.write(emit(name, canvas.png()) + "\n")
