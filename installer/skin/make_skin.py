#!/usr/bin/env python3
"""Draws the installer skin's images and packs them with the layouts into the skin zip.

    make_skin.py <layout folder> <output zip> <work folder>

PNG images are drawn here pixel by pixel (standard library only); the JPEG images (the
slides and the message box avatar) are drawn by ImageMagick's convert. The archive is
refused when a layout does not parse or names an image that is not in it.
"""
import math
import re
import os
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
import zipfile
import zlib

BLUE = (0x33, 0x70, 0xFF)
TEAL = (0x00, 0xD6, 0xB9)
INK = (0x1F, 0x23, 0x29)


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a) with straight alpha."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            r, g, b, a = pixel(x + 0.5, y + 0.5)
            rows += bytes((int(r), int(g), int(b), max(0, min(255, int(a)))))

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(bytes(rows), 9)) +
                chunk(b'IEND', b''))


def coverage(distance):
    """Anti-aliased coverage of a pixel whose centre is `distance` inside a shape's edge."""
    return max(0.0, min(1.0, distance + 0.5))


def round_rect_distance(x, y, left, top, right, bottom, radius):
    """Signed distance inside a rounded rectangle (positive inside)."""
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    if left + radius <= x <= right - radius or top + radius <= y <= bottom - radius:
        return min(x - left, right - x, y - top, bottom - y)
    return radius - math.hypot(x - cx, y - cy)


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def strokes(segments, width, color, scale):
    """A shape of line segments given on a unit square, drawn `width` units thick."""
    def pixel(x, y):
        d = min(segment_distance(x / scale, y / scale, *s) for s in segments) * scale
        return color + (255 * coverage(width * scale / 2 - d),)
    return pixel


def frame(x, y):
    # The white window with a soft shadow below and around it (39, 27, 39, 51).
    d = round_rect_distance(x, y, 39, 27, 101, 89, 8)
    if d >= 0:
        return (255, 255, 255, 255 * coverage(d) + (1 - coverage(d)) * 0)
    shadow = 60 * math.exp(-((-d) / 12.0) ** 2) * (1.0 if y > 40 else 0.7)
    return (0, 0, 0, shadow)


def old_frame(x, y):
    # The frame of the older layouts: a harder, shorter shadow and smaller corners.
    d = round_rect_distance(x, y, 39, 27, 81, 69, 4)
    if d >= 0:
        return (255, 255, 255, 255 * coverage(d))
    return (0, 0, 0, 80 * math.exp(-((-d) / 6.0) ** 2))


def button(x, y):
    d = round_rect_distance(x, y, 0, 0, 124, 32, 4)
    return BLUE + (255 * coverage(d),)


ORANGE = (0xFF, 0x88, 0x00)


def exclamation(size, disc, mark):
    """An exclamation mark in a disc: the warning icon and the box avatar's PNG forms."""
    def pixel(x, y):
        u, v = x / size, y / size
        inside = coverage((0.48 - math.hypot(u - 0.5, v - 0.5)) * size)
        stroke = min(segment_distance(u, v, 0.5, 0.28, 0.5, 0.58), math.hypot(u - 0.5, v - 0.75) - 0.02)
        share = coverage((0.055 - stroke) * size)
        color = tuple(disc[i] * (1 - share) + mark[i] * share for i in range(3))
        return color + (255 * inside,)
    return pixel


def logo(size):
    def pixel(x, y):
        u, v = x / size, y / size
        d = round_rect_distance(u, v, 0.04, 0.04, 0.96, 0.96, 0.24) * size
        t = (u + v) / 2
        base = tuple(BLUE[i] * (1 - t) + TEAL[i] * t for i in range(3))
        # A white "M" across the middle.
        m = [(0.28, 0.70, 0.28, 0.32), (0.28, 0.32, 0.50, 0.56), (0.50, 0.56, 0.72, 0.32), (0.72, 0.32, 0.72, 0.70)]
        stroke = min(segment_distance(u, v, *s) for s in m) * size
        white = coverage(0.06 * size - stroke)
        color = tuple(base[i] * (1 - white) + 255 * white for i in range(3))
        return color + (255 * coverage(d),)
    return pixel


# A 5 x 7 pixel font for the product name.
GLYPHS = {
    'M': ['10001', '11011', '10101', '10101', '10001', '10001', '10001'],
    'i': ['00100', '00000', '01100', '00100', '00100', '00100', '01110'],
    'v': ['00000', '00000', '10001', '10001', '10001', '01010', '00100'],
    'o': ['00000', '00000', '01110', '10001', '10001', '10001', '01110'],
}


def name(width, height, color=INK):
    text = 'Mivo'
    cell = height / 9.0
    text_width = len(text) * 6 * cell - cell
    left = (width - text_width) / 2

    def pixel(x, y):
        gx = int((x - left) // cell)
        gy = int((y - cell) // cell)
        if 0 <= gy < 7 and gx >= 0:
            index, col = divmod(gx, 6)
            if index < len(text) and col < 5 and GLYPHS[text[index]][gy][col] == '1':
                return color + (255,)
        return color + (0,)
    return pixel


def checkbox(on, state):
    tone = {'normal': 1.0, 'hover': 0.85, 'disable': 0.45}[state]

    def pixel(x, y):
        d = round_rect_distance(x, y, 1, 1, 15, 15, 3)
        if on:
            mark = segment_distance(x, y, 4, 8, 7, 11)
            mark = min(mark, segment_distance(x, y, 7, 11, 12, 5))
            white = coverage(1.0 - mark)
            color = tuple(BLUE[i] * (1 - white) + 255 * white for i in range(3))
            return color + (255 * coverage(d) * tone,)
        ring = coverage(d) * (1 - coverage(d - 1.2))
        return (0x8F, 0x95, 0x9E, 255 * ring * tone)
    return pixel


def chevron(up, state):
    tone = {'hover': 1.0, 'press': 0.8, 'disable': 0.4}[state]
    segments = [(0.2, 0.65, 0.5, 0.35), (0.5, 0.35, 0.8, 0.65)] if up else [(0.2, 0.35, 0.5, 0.65), (0.5, 0.65, 0.8, 0.35)]
    color = tuple(int(c * tone + 255 * (1 - tone)) for c in BLUE)
    return strokes(segments, 0.12, color, 20)


def caption(kind, state, size):
    color = {'normal': (0x64, 0x6A, 0x73), 'hover': INK, 'press': (0x00, 0x00, 0x00)}[state]
    segments = [(0.1, 0.5, 0.9, 0.5)] if kind == 'min' else [(0.1, 0.1, 0.9, 0.9), (0.1, 0.9, 0.9, 0.1)]
    return strokes(segments, 0.16, color, size)


def folder(state, size):
    color = {'normal': (0x64, 0x6A, 0x73), 'hover': BLUE, 'press': (0x24, 0x5B, 0xDB)}[state]
    segments = [(0.08, 0.25, 0.40, 0.25), (0.40, 0.25, 0.50, 0.36), (0.50, 0.36, 0.92, 0.36), (0.92, 0.36, 0.92, 0.85),
                (0.92, 0.85, 0.08, 0.85), (0.08, 0.85, 0.08, 0.25)]
    return strokes(segments, 0.10, color, size)


def draw_pngs(skin):
    write_png(f'{skin}/frame140x140.png', 140, 140, frame)
    write_png(f'{skin}/frame.png', 120, 120, old_frame)
    write_png(f'{skin}/button.png', 124, 32, button)
    for suffix, size in (('', 130), ('@200', 260), ('@300', 390)):
        write_png(f'{skin}/logo{suffix}.png', size, size, logo(size))
    for suffix, (w, h) in (('', (68, 18)), ('@200', (136, 32)), ('@300', (204, 54))):
        write_png(f'{skin}/name{suffix}.png', w, h, name(w, h))
        write_png(f'{skin}/name_white{suffix}.png', w, h, name(w, h, (255, 255, 255)))
    for suffix, size in (('', 58), ('@200', 116), ('@300', 174)):
        write_png(f'{skin}/warning{suffix}.png', size, size, exclamation(size, ORANGE, (255, 255, 255)))
        write_png(f'{skin}/cancel_avatar{suffix}.png', size, size, exclamation(size, (0xFF, 0xF1, 0xE6), ORANGE))
    write_png(f'{skin}/cancel_avatar_grey.png', 58, 58, exclamation(58, (0xF2, 0xF3, 0xF5), (0x8F, 0x95, 0x9E)))
    for state in ('normal', 'hover', 'press'):
        for kind in ('min', 'close'):
            write_png(f'{skin}/{kind}_{state}.png', 8, 8, caption(kind, state, 8))
            write_png(f'{skin}/{kind}_{state}@200.png', 20, 20, caption(kind, state, 20))
        write_png(f'{skin}/folder_{state}.png', 14, 14, folder(state, 14))
        write_png(f'{skin}/folder_{state}@200.png', 28, 28, folder(state, 28))
    for state in ('normal', 'hover', 'disable'):
        write_png(f'{skin}/check_off_{state}.png', 16, 16, checkbox(False, state))
        write_png(f'{skin}/check_on_{state}.png', 16, 16, checkbox(True, state))
    for state in ('hover', 'press', 'disable'):
        write_png(f'{skin}/expand_{state}.png', 20, 20, chevron(False, state))
        write_png(f'{skin}/foldup_{state}.png', 20, 20, chevron(True, state))


SLIDE_COLOURS = {1: ('#3370FF', '#00D6B9'), 2: ('#7B61FF', '#3370FF'), 3: ('#00B386', '#FFC53D')}
LANGUAGE_MARKS = {'cn': 'circle', 'en': 'rectangle', 'jp': 'roundrectangle'}


def draw_jpegs(skin):
    def convert(*args):
        subprocess.run(['convert', *args], check=True)

    for lang, shape in LANGUAGE_MARKS.items():
        for n, (top, bottom) in SLIDE_COLOURS.items():
            figure = {'circle': 'circle 300,136 300,56', 'rectangle': 'rectangle 200,66 400,206',
                      'roundrectangle': 'roundrectangle 200,66 400,206 30,30'}[shape]
            convert('-size', '600x272', f'gradient:{top}-{bottom}', '-fill', '#FFFFFF66', '-draw', figure,
                    '-fill', '#FFFFFFCC', '-draw', f'rectangle {40 + 60 * n},230 {80 + 60 * n},240',
                    '-quality', '90', f'{skin}/slide_image_{lang}_{n}.jpg')
    for suffix, size in (('', 58), ('@200', 116), ('@300', 174)):
        r = size // 2
        convert('-size', f'{size}x{size}', 'xc:white', '-fill', '#FFF1E6', '-draw', f'circle {r},{r} {r},1',
                '-fill', '#FF8800', '-draw', f'roundrectangle {r - size // 16},{size // 4} {r + size // 16},{size * 5 // 8} '
                f'{size // 20},{size // 20}', '-draw', f'circle {r},{size * 3 // 4} {r},{size * 3 // 4 + size // 14}',
                '-quality', '92', f'{skin}/cancel_avatar{suffix}.jpg')
    # The slide of a sister product that shares this skin.
    convert('-size', '600x272', 'gradient:#FF7A45-#FFC53D', '-fill', '#FFFFFF66', '-draw',
            'polygon 300,56 380,206 220,206', '-quality', '90', f'{skin}/tamsel_slide_image.jpg')


def named_images(layout):
    """Every image path a layout names: bare paths and the file='...' of descriptors."""
    paths = set()
    for element in ElementTree.parse(layout).iter():
        for value in element.attrib.values():
            match = re.fullmatch(r"file='([^']*)'.*", value) or re.fullmatch(r'(skin/[^\s\'"]+)', value)
            if match:
                paths.add(match.group(1))
    return paths


def check_layouts(layouts, names, entries):
    for name in names:
        missing = named_images(os.path.join(layouts, name)) - entries
        if missing:
            sys.exit(f'make_skin: {name} names images that are not in the skin: {sorted(missing)}')


def main():
    layouts, output, work = sys.argv[1:4]
    skin = os.path.join(work, 'skin')
    os.makedirs(skin, exist_ok=True)
    draw_pngs(skin)
    draw_jpegs(skin)
    layout_names = sorted(n for n in os.listdir(layouts) if n.endswith('.xml'))
    check_layouts(layouts, layout_names, {'skin/' + n for n in os.listdir(skin)})
    temp = output + '.tmp'
    with zipfile.ZipFile(temp, 'w', zipfile.ZIP_DEFLATED) as archive:
        for name in layout_names:
            archive.write(os.path.join(layouts, name), name)
        for name in sorted(os.listdir(skin)):
            archive.write(os.path.join(skin, name), 'skin/' + name)
    os.replace(temp, output)


if __name__ == '__main__':
    main()
