#!/usr/bin/env python3
"""Draws the pictures of the picture-naming demo as PNG files: simple, clear coloured drawings
with black outlines on white, like the line drawings of naming studies. Standard library only.

usage: draw-pictures.py OUTPUT_FOLDER
"""
import math
import os
import struct
import sys
import zlib

SIZE = 400  # pixels per side
SS = 3  # samples per pixel per side (anti-aliasing)
OUTLINE = 7.0  # outline width in pixels

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)


class Canvas:
    def __init__(self):
        n = SIZE * SS
        self.n = n
        self.samples = [WHITE] * (n * n)

    def _fill(self, bbox, inside, colour):
        x0, y0, x1, y1 = bbox
        n = self.n
        sx0 = max(0, int(x0 * SS))
        sy0 = max(0, int(y0 * SS))
        sx1 = min(n - 1, int(x1 * SS) + 1)
        sy1 = min(n - 1, int(y1 * SS) + 1)
        samples = self.samples
        for sy in range(sy0, sy1 + 1):
            y = (sy + 0.5) / SS
            row = sy * n
            for sx in range(sx0, sx1 + 1):
                if inside((sx + 0.5) / SS, y):
                    samples[row + sx] = colour

    def polygon(self, points, colour, outline=True):
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        edges = list(zip(points, points[1:] + points[:1]))

        def inside(x, y):
            crossings = False
            for (ax, ay), (bx, by) in edges:
                if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                    crossings = not crossings
            return crossings

        self._fill((min(xs), min(ys), max(xs), max(ys)), inside, colour)
        if outline:
            self.stroke(points + points[:1], OUTLINE, BLACK)

    def stroke(self, points, width, colour):
        half = width / 2.0
        for (ax, ay), (bx, by) in zip(points, points[1:]):
            dx, dy = bx - ax, by - ay
            length2 = dx * dx + dy * dy or 1e-9

            def inside(x, y, ax=ax, ay=ay, dx=dx, dy=dy, length2=length2):
                t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
                px, py = ax + t * dx - x, ay + t * dy - y
                return px * px + py * py <= half * half

            self._fill((min(ax, bx) - half, min(ay, by) - half, max(ax, bx) + half,
                        max(ay, by) + half), inside, colour)

    def ellipse(self, cx, cy, rx, ry, colour, outline=True):
        self.polygon(ellipse_points(cx, cy, rx, ry), colour, outline)

    def rect(self, x0, y0, x1, y1, colour, outline=True):
        self.polygon([(x0, y0), (x1, y0), (x1, y1), (x0, y1)], colour, outline)

    def png(self, path):
        n, s = self.n, SS
        raw = bytearray()
        for y in range(SIZE):
            raw.append(0)  # no filter
            for x in range(SIZE):
                r = g = b = 0
                for sy in range(y * s, y * s + s):
                    row = sy * n
                    for sx in range(x * s, x * s + s):
                        c = self.samples[row + sx]
                        r += c[0]
                        g += c[1]
                        b += c[2]
                k = s * s
                raw += bytes(((r + k // 2) // k, (g + k // 2) // k, (b + k // 2) // k))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                    chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def ellipse_points(cx, cy, rx, ry, count=96):
    return [(cx + rx * math.cos(2 * math.pi * i / count), cy + ry * math.sin(2 * math.pi * i / count))
            for i in range(count)]


def sun(c):
    for i in range(12):
        a = 2 * math.pi * i / 12
        inner, outer = 105, 175
        p = [(200 + inner * math.cos(a), 200 + inner * math.sin(a)),
             (200 + outer * math.cos(a), 200 + outer * math.sin(a))]
        c.stroke(p, 22, BLACK)
        c.stroke(p, 22 - 2 * OUTLINE, (255, 200, 0))
    c.ellipse(200, 200, 100, 100, (255, 215, 0))


def house(c):
    c.rect(90, 190, 310, 350, (240, 220, 170))
    c.polygon([(60, 200), (200, 70), (340, 200)], (200, 40, 40))
    c.rect(170, 255, 230, 350, (130, 80, 40))
    c.rect(110, 215, 155, 260, (150, 200, 255))
    c.rect(245, 215, 290, 260, (150, 200, 255))


def tree(c):
    c.rect(175, 230, 225, 370, (130, 85, 45))
    c.ellipse(140, 180, 80, 75, (40, 150, 50))
    c.ellipse(260, 180, 80, 75, (40, 150, 50))
    c.ellipse(200, 120, 95, 85, (50, 165, 60))


def fish(c):
    c.polygon([(270, 200), (370, 120), (350, 200), (370, 280)], (255, 140, 30))
    c.polygon([(170, 135), (230, 95), (250, 145)], (255, 140, 30))
    c.ellipse(180, 200, 130, 80, (255, 160, 40))
    c.ellipse(110, 185, 18, 18, WHITE)
    c.ellipse(105, 185, 8, 8, BLACK, outline=False)
    c.stroke([(230, 160), (215, 200), (230, 240)], OUTLINE, BLACK)


def star(c):
    points = []
    for i in range(10):
        r = 170 if i % 2 == 0 else 70
        a = -math.pi / 2 + math.pi * i / 5
        points.append((200 + r * math.cos(a), 215 + r * math.sin(a)))
    c.polygon(points, (255, 210, 0))


def car(c):
    c.polygon([(120, 190), (150, 120), (260, 120), (300, 190)], (210, 30, 30))
    c.rect(40, 185, 360, 270, (210, 30, 30))
    c.polygon([(140, 185), (160, 135), (200, 135), (200, 185)], (170, 215, 255))
    c.polygon([(215, 185), (215, 135), (250, 135), (280, 185)], (170, 215, 255))
    for x in (110, 290):
        c.ellipse(x, 275, 42, 42, (40, 40, 40))
        c.ellipse(x, 275, 16, 16, (190, 190, 190))


PICTURES = {"sun": sun, "house": house, "tree": tree, "fish": fish, "star": star, "car": car}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, draw in PICTURES.items():
        canvas = Canvas()
        draw(canvas)
        canvas.png(os.path.join(out, name + ".png"))
        print("drew", name + ".png")


if __name__ == "__main__":
    main()
