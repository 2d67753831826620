#!/usr/bin/python3
"""Draws every picture of the pedal editor, deterministically, into resources/.

  knob_000.png ... knob_300.png   221 x 222, 8-bit RGBA: the threshold knob, frame k
                                  pointing (k - 150) degrees clockwise from straight up
  floor.png                       581 x 777, 16-bit RGBA, opaque: dark wood backdrop
  effect_base_off.png / _on.png   730 x 1025, 8-bit RGBA: the pedal, lamp dark / lit

Needs Debian's python3-cairo and python3-numpy and the Liberation fonts. The same
inputs give the same bytes on every run.

usage: generate.py [--out DIR] [NAME.png ...]   (no names: all 304 pictures)
"""

import argparse
import math
import os
import struct
import sys
import zlib

import cairo
import numpy as np

FONT = "Liberation Sans"

# Where the editor's live controls land on the body picture. The editor keeps the
# width:height ratio 283.5:385 and draws the 730 x 1025 body into a box 90 % of
# its size, 5 % from the left and 6 % from the top, scaled to the box's height and
# centred across it. Controls sit at fixed fractions of the editor's size, so in
# body-picture pixels (any editor size) they are:
ASPECT = 283.5 / 385.0
BODY_W, BODY_H = 730, 1025
_SCALE = 0.9 / BODY_H  # editor heights per body pixel
_LEFT = 0.05 * ASPECT + (0.9 * ASPECT - BODY_W * _SCALE) / 2  # body's left edge, in editor heights


def _to_body(x_in_widths, y_in_heights):
    return ((x_in_widths * ASPECT - _LEFT) / _SCALE, (y_in_heights - 0.06) / _SCALE)


KNOB_CENTRE = _to_body(0.515, 0.34 + 0.5 * 0.275 * ASPECT)
KNOB_SIZE = 0.275 * ASPECT / _SCALE  # the 221 x 222 frame is drawn into this square
READOUT_CENTRE = _to_body(0.515, 0.545 + 0.5 * 0.25 * 0.25 * ASPECT)
READOUT_SIZE = (0.25 * ASPECT / _SCALE, 0.0625 * ASPECT / _SCALE)
SWITCH_TOP_LEFT = _to_body(0.375, 0.67)
SWITCH_BOTTOM_RIGHT = _to_body(0.375 + 0.28, 0.67 + 0.168)

KNOB_W, KNOB_H = 221, 222
KNOB_RING_RADIUS = 84.0  # outer edge of the black ring, in frame pixels
KNOB_CAP_RADIUS = 68.0


# ---------------------------------------------------------------- PNG writing

def _png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def encode_png(pixels, level=9):
    """RGBA pixels (uint8 or uint16, H x W x 4) as a non-interlaced PNG.

    Every row uses the Up filter: it compresses these smooth pictures well and is
    among the cheapest to undo, which keeps decoding in the editor fast."""
    height, width, _ = pixels.shape
    depth = 16 if pixels.dtype == np.uint16 else 8
    raw = pixels.astype(">u2").tobytes() if depth == 16 else pixels.tobytes()
    stride = width * 4 * depth // 8
    rows = np.frombuffer(raw, dtype=np.uint8).reshape(height, stride)
    up = rows.copy()
    up[1:] = rows[1:] - rows[:-1]  # uint8 arithmetic wraps, as PNG's filters do
    filtered = np.hstack([np.full((height, 1), 2, dtype=np.uint8), up])
    header = struct.pack(">IIBBBBB", width, height, depth, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _png_chunk(b"IHDR", header)
            + _png_chunk(b"IDAT", zlib.compress(filtered.tobytes(), level)) + _png_chunk(b"IEND", b""))


def surface_to_rgba(surface):
    """Cairo's premultiplied native-endian ARGB32 as straight RGBA bytes."""
    surface.flush()
    h, w = surface.get_height(), surface.get_width()
    data = np.ndarray((h, surface.get_stride() // 4, 4), dtype=np.uint8, buffer=surface.get_data())[:, :w]
    b, g, r, a = (data[..., i].astype(np.uint32) for i in range(4))
    safe = np.maximum(a, 1)
    straight = [np.where(a > 0, (c * 255 + safe // 2) // safe, 0).clip(0, 255) for c in (r, g, b)]
    return np.dstack(straight + [a]).astype(np.uint8)


# ---------------------------------------------------------------- drawing helpers

def rounded_rect(cr, x, y, w, h, r):
    cr.new_sub_path()
    cr.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    cr.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    cr.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    cr.arc(x + r, y + r, r, math.pi, 3 * math.pi / 2)
    cr.close_path()


def linear(x0, y0, x1, y1, stops):
    gradient = cairo.LinearGradient(x0, y0, x1, y1)
    for offset, colour in stops:
        gradient.add_color_stop_rgba(offset, *colour)
    return gradient


def radial(cx, cy, r0, r1, stops, fx=None, fy=None):
    gradient = cairo.RadialGradient(cx if fx is None else fx, cy if fy is None else fy, r0, cx, cy, r1)
    for offset, colour in stops:
        gradient.add_color_stop_rgba(offset, *colour)
    return gradient


def text(cr, s, x, y, size, colour, bold=True, anchor="centre", spacing=0.0):
    cr.select_font_face(FONT, cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
    cr.set_font_size(size)
    widths = [cr.text_extents(ch).x_advance for ch in s]
    total = sum(widths) + spacing * (len(s) - 1)
    ascent = cr.font_extents()[0]
    left = x - total / 2 if anchor == "centre" else (x - total if anchor == "right" else x)
    baseline = y + ascent * 0.36
    cr.set_source_rgba(*colour)
    for ch, advance in zip(s, widths):
        cr.move_to(left, baseline)
        cr.show_text(ch)
        left += advance + spacing


def engraved_text(cr, s, x, y, size, colour, **kwargs):
    text(cr, s, x, y + 1.2, size, (1, 1, 1, 0.18), **kwargs)
    text(cr, s, x, y, size, colour, **kwargs)


def soft_shadow(cr, draw_path, offset, blur_steps, alpha):
    """A blurred shadow from repeated, growing, faint strokes of the same path."""
    for i in range(blur_steps, 0, -1):
        cr.save()
        cr.translate(0, offset)
        draw_path()
        cr.set_line_width(i * 2.0)
        cr.set_source_rgba(0, 0, 0, alpha / blur_steps)
        cr.stroke_preserve()
        cr.fill()
        cr.restore()


# ---------------------------------------------------------------- knob frames

def draw_knob_base(cr):
    """Everything of the knob that does not turn."""
    cx, cy = KNOB_W / 2, KNOB_H / 2
    for i in range(14, 0, -1):  # contact shadow under the knob
        cr.arc(cx, cy + 5, KNOB_RING_RADIUS + i * 1.2, 0, 2 * math.pi)
        cr.set_source_rgba(0, 0, 0, 0.045)
        cr.fill()
    cr.arc(cx, cy, KNOB_RING_RADIUS, 0, 2 * math.pi)
    cr.set_source(radial(cx, cy, KNOB_CAP_RADIUS, KNOB_RING_RADIUS,
                         [(0, (0.02, 0.02, 0.02, 1)), (0.55, (0.09, 0.09, 0.1, 1)), (1, (0.01, 0.01, 0.01, 1))]))
    cr.fill()
    cr.arc(cx, cy, KNOB_RING_RADIUS - 1, 0, 2 * math.pi)  # light catching the ring's top edge
    cr.set_source(linear(0, cy - KNOB_RING_RADIUS, 0, cy + KNOB_RING_RADIUS,
                         [(0, (1, 1, 1, 0.35)), (0.5, (1, 1, 1, 0.0)), (1, (1, 1, 1, 0.06))]))
    cr.set_line_width(1.6)
    cr.stroke()
    for k in range(48):  # knurled grip on the ring
        angle = 2 * math.pi * k / 48
        cr.move_to(cx + math.cos(angle) * (KNOB_CAP_RADIUS + 5), cy + math.sin(angle) * (KNOB_CAP_RADIUS + 5))
        cr.line_to(cx + math.cos(angle) * (KNOB_RING_RADIUS - 4), cy + math.sin(angle) * (KNOB_RING_RADIUS - 4))
        shade = 0.16 + 0.1 * max(0.0, -math.sin(angle))
        cr.set_source_rgba(shade, shade, shade, 0.9)
        cr.set_line_width(1.4)
        cr.stroke()
    cr.arc(cx, cy, KNOB_CAP_RADIUS + 1.5, 0, 2 * math.pi)
    cr.set_source_rgba(0, 0, 0, 0.8)
    cr.fill()
    cr.arc(cx, cy, KNOB_CAP_RADIUS, 0, 2 * math.pi)
    cr.set_source(radial(cx, cy, 0, KNOB_CAP_RADIUS * 1.35,
                         [(0, (0.93, 0.93, 0.94, 1)), (0.6, (0.78, 0.78, 0.8, 1)), (1, (0.55, 0.55, 0.58, 1))],
                         fx=cx - 22, fy=cy - 28))
    cr.fill()
    for k in range(60):  # brushed, concentric finish
        radius = 4 + k * (KNOB_CAP_RADIUS - 6) / 60
        cr.arc(cx, cy, radius, 0, 2 * math.pi)
        cr.set_source_rgba(1, 1, 1, 0.05 if k % 2 else 0.0)
        cr.set_line_width(0.6)
        cr.stroke()


def draw_knob_pointer(cr, degrees):
    """The grip bar across the cap and the pointer line, turned by `degrees`."""
    cx, cy = KNOB_W / 2, KNOB_H / 2
    cr.save()
    cr.arc(cx, cy, KNOB_CAP_RADIUS - 0.5, 0, 2 * math.pi)
    cr.clip()
    cr.translate(cx, cy)
    cr.rotate(math.radians(degrees))
    half_length, half_width = KNOB_CAP_RADIUS - 4, 13.0
    for i in range(8, 0, -1):  # the bar's shadow falls down the screen, whatever its angle
        cr.save()
        cr.rotate(-math.radians(degrees))
        cr.translate(0, 2.5 + i * 0.4)
        cr.rotate(math.radians(degrees))
        rounded_rect(cr, -half_width - i * 0.5, -half_length, 2 * half_width + i, 2 * half_length, half_width)
        cr.set_source_rgba(0, 0, 0, 0.05)
        cr.fill()
        cr.restore()
    rounded_rect(cr, -half_width, -half_length, 2 * half_width, 2 * half_length, half_width)
    cr.save()
    cr.rotate(-math.radians(degrees))  # lit from above, whatever the bar's angle
    cr.set_source(linear(-half_length, -half_length, half_length, half_length,
                         [(0, (0.97, 0.97, 0.98, 1)), (0.5, (0.8, 0.8, 0.82, 1)), (1, (0.6, 0.6, 0.63, 1))]))
    cr.restore()
    cr.fill_preserve()
    cr.set_source_rgba(0.35, 0.35, 0.38, 0.9)
    cr.set_line_width(1.0)
    cr.stroke()
    cr.move_to(0, -10)
    cr.line_to(0, -(half_length - 3))
    cr.set_line_cap(cairo.LINE_CAP_ROUND)
    cr.set_source_rgba(0.08, 0.08, 0.09, 1)
    cr.set_line_width(4.5)
    cr.stroke()
    cr.restore()


def knob_frame(index, base):
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, KNOB_W, KNOB_H)
    cr = cairo.Context(surface)
    cr.set_source_surface(base)
    cr.paint()
    draw_knob_pointer(cr, index - 150)
    return encode_png(surface_to_rgba(surface))


def knob_base():
    base = cairo.ImageSurface(cairo.FORMAT_ARGB32, KNOB_W, KNOB_H)
    draw_knob_base(cairo.Context(base))
    return base


# ---------------------------------------------------------------- backdrop

def floor_png():
    width, height = 581, 777
    rng = np.random.default_rng(20261213)
    x = np.arange(width, dtype=np.float64)[None, :]
    y = np.arange(height, dtype=np.float64)[:, None]
    # Vertical grain: stripes across x whose position wanders slowly down the board.
    wander = np.zeros((height, 1))
    for _ in range(4):
        wander += rng.uniform(2, 7) * np.sin(y * rng.uniform(0.004, 0.02) + rng.uniform(0, 2 * np.pi))
    grain = np.zeros((height, width))
    for _ in range(10):
        freq = rng.uniform(0.03, 0.45)
        grain += rng.uniform(0.2, 1.0) / (1 + freq * 6) * np.sin((x + wander * rng.uniform(0.5, 1.5)) * freq
                                                                + rng.uniform(0, 2 * np.pi))
    fibres = rng.normal(0, 1, (1, width)).repeat(height, 0) + 0.35 * rng.normal(0, 1, (height, width))
    knots = np.zeros((height, width))
    for _ in range(3):
        kx, ky, r = rng.uniform(0, width), rng.uniform(0, height), rng.uniform(12, 30)
        d = np.sqrt(((x - kx) / r) ** 2 + ((y - ky) / (3.5 * r)) ** 2)
        knots += np.exp(-d * d) * np.sin(d * 9)
    plank = 0.5 + 0.5 * np.tanh(grain * 0.8 + fibres * 0.12 + knots * 0.6)
    seams = np.abs(((x + 0.5) % 194) - 97) > 95.5  # board joints
    light = 1.0 - 0.25 * ((y - height * 0.35) / height) ** 2 - 0.2 * ((x - width / 2) / width) ** 2
    brown = np.array([0.105, 0.072, 0.052]) * 0.65
    dark = np.array([0.035, 0.024, 0.02])
    rgb = (dark + (brown - dark) * plank[..., None]) * light[..., None]
    rgb = np.where(seams[..., None], rgb * 0.35, rgb)
    rgba = np.dstack([np.clip(rgb, 0, 1), np.ones((height, width))])
    return encode_png(np.round(rgba * 65535).astype(np.uint16))


# ---------------------------------------------------------------- effect body

ENCLOSURE = (KNOB_CENTRE[0] - 302, 22.0, 604.0, 978.0)  # x, y, w, h, centred on the controls
RED = (0.72, 0.07, 0.06)


def draw_enclosure(cr):
    x, y, w, h = ENCLOSURE
    for side, jx in (("left", x - 40), ("right", x + w)):  # jack stubs
        jy = 330.0
        cr.rectangle(jx, jy - 26, 40, 52)
        cr.set_source(linear(0, jy - 26, 0, jy + 26, [(0, (0.35, 0.35, 0.37, 1)), (0.35, (0.88, 0.88, 0.9, 1)),
                                                      (0.6, (0.55, 0.55, 0.58, 1)), (1, (0.2, 0.2, 0.22, 1))]))
        cr.fill()
        nut_x = jx + (6 if side == "left" else 22)
        cr.rectangle(nut_x, jy - 33, 12, 66)
        cr.set_source(linear(0, jy - 33, 0, jy + 33, [(0, (0.3, 0.3, 0.3, 1)), (0.5, (0.75, 0.75, 0.77, 1)),
                                                      (1, (0.22, 0.22, 0.24, 1))]))
        cr.fill()
    soft_shadow(cr, lambda: rounded_rect(cr, x, y, w, h, 46), 10, 12, 0.5)
    rounded_rect(cr, x, y, w, h, 46)
    cr.set_source(linear(x, 0, x + w, 0, [(0, (RED[0] * 0.55, RED[1] * 0.5, RED[2] * 0.5, 1)),
                                          (0.08, RED + (1,)), (0.92, RED + (1,)),
                                          (1, (RED[0] * 0.5, RED[1] * 0.45, RED[2] * 0.45, 1))]))
    cr.fill()
    rounded_rect(cr, x + 14, y + 14, w - 28, h - 28, 34)  # the flat top face
    cr.set_source(linear(0, y, 0, y + h, [(0, (0.86, 0.14, 0.11, 1)), (0.45, (0.76, 0.08, 0.07, 1)),
                                          (1, (0.6, 0.05, 0.05, 1))]))
    cr.fill()
    rounded_rect(cr, x + 14, y + 14, w - 28, h - 28, 34)
    cr.set_source(linear(0, y, 0, y + 300, [(0, (1, 1, 1, 0.22)), (1, (1, 1, 1, 0))]))
    cr.set_line_width(2)
    cr.stroke()
    speckle = np.random.default_rng(7)  # powder-coat texture
    for _ in range(5000):
        px, py = speckle.uniform(x + 18, x + w - 18), speckle.uniform(y + 18, y + h - 18)
        cr.rectangle(px, py, 1, 1)
        cr.set_source_rgba(0, 0, 0, 0.06) if speckle.random() < 0.5 else cr.set_source_rgba(1, 1, 1, 0.05)
        cr.fill()
    for sx, sy in ((x + 34, y + 34), (x + w - 34, y + 34), (x + 34, y + h - 34), (x + w - 34, y + h - 34)):
        cr.arc(sx, sy, 9, 0, 2 * math.pi)
        cr.set_source(radial(sx, sy, 0, 10, [(0, (0.85, 0.85, 0.87, 1)), (1, (0.35, 0.35, 0.38, 1))],
                             fx=sx - 3, fy=sy - 3))
        cr.fill()
        cr.move_to(sx - 6, sy + 2)
        cr.line_to(sx + 6, sy - 2)
        cr.set_source_rgba(0.15, 0.15, 0.17, 1)
        cr.set_line_width(2)
        cr.stroke()
    engraved_text(cr, "OUTPUT", x + 58, 330 - 44, 15, (0.98, 0.92, 0.85, 0.9), spacing=1.5)
    engraved_text(cr, "INPUT", x + w - 52, 330 - 44, 15, (0.98, 0.92, 0.85, 0.9), spacing=1.5)
    for ax, direction in ((x + 34, -1), (x + w - 34, -1)):  # signal-flow arrows under the labels
        cr.move_to(ax + 10 * direction, 330 - 24)
        cr.line_to(ax - 10 * direction, 330 - 24)
        cr.set_source_rgba(0.98, 0.92, 0.85, 0.7)
        cr.set_line_width(2)
        cr.stroke()


def draw_nameplate(cr):
    cx = KNOB_CENTRE[0]
    x, y, w, h = cx - 210, 118.0, 420.0, 128.0
    soft_shadow(cr, lambda: rounded_rect(cr, x, y, w, h, 12), 3, 5, 0.35)
    rounded_rect(cr, x, y, w, h, 12)
    cr.set_source(linear(0, y, 0, y + h, [(0, (0.97, 0.95, 0.9, 1)), (1, (0.84, 0.81, 0.75, 1))]))
    cr.fill()
    rounded_rect(cr, x + 6, y + 6, w - 12, h - 12, 8)
    cr.set_source_rgba(0.55, 0.08, 0.06, 0.8)
    cr.set_line_width(1.5)
    cr.stroke()
    text(cr, "Velmarind", cx, y + 42, 40, (0.12, 0.1, 0.1, 1))
    text(cr, "NOISEGATE", cx, y + 80, 24, (0.62, 0.07, 0.05, 1), spacing=7)
    text(cr, "silence between the notes", cx, y + 108, 15, (0.3, 0.27, 0.25, 1), bold=False, spacing=0.8)


def draw_lamp(cr, lit):
    cx, cy = KNOB_CENTRE[0], 72.0
    cr.arc(cx, cy, 19, 0, 2 * math.pi)  # chrome bezel
    cr.set_source(radial(cx, cy, 0, 20, [(0, (0.9, 0.9, 0.92, 1)), (0.8, (0.55, 0.55, 0.58, 1)),
                                         (1, (0.25, 0.25, 0.27, 1))], fx=cx - 6, fy=cy - 6))
    cr.fill()
    cr.arc(cx, cy, 13, 0, 2 * math.pi)
    if lit:
        cr.set_source(radial(cx, cy, 0, 13, [(0, (1, 0.85, 0.8, 1)), (0.45, (1, 0.2, 0.12, 1)),
                                             (1, (0.75, 0.02, 0.02, 1))], fx=cx - 3, fy=cy - 4))
    else:
        cr.set_source(radial(cx, cy, 0, 13, [(0, (0.38, 0.1, 0.09, 1)), (1, (0.16, 0.02, 0.02, 1))],
                             fx=cx - 3, fy=cy - 4))
    cr.fill()
    cr.arc(cx - 4, cy - 5, 4, 0, 2 * math.pi)  # specular glint
    cr.set_source_rgba(1, 1, 1, 0.55 if lit else 0.3)
    cr.fill()
    if lit:
        cr.arc(cx, cy, 60, 0, 2 * math.pi)
        cr.set_source(radial(cx, cy, 12, 60, [(0, (1, 0.25, 0.15, 0.55)), (1, (1, 0.1, 0.05, 0))]))
        cr.fill()
        x, y, w, _ = ENCLOSURE  # the glow caught by the rim just above the lamp
        cr.save()
        rounded_rect(cr, x, y, w, 30, 14)
        cr.clip()
        cr.arc(cx, y + 2, 110, 0, 2 * math.pi)
        cr.set_source(radial(cx, y + 2, 0, 110, [(0, (1, 0.45, 0.35, 0.45)), (1, (1, 0.2, 0.1, 0))]))
        cr.fill()
        cr.restore()


def draw_scale(cr):
    cx, cy = KNOB_CENTRE
    knob_radius = KNOB_RING_RADIUS * KNOB_SIZE / KNOB_W
    inner, outer, label = knob_radius + 8, knob_radius + 16, knob_radius + 32
    cr.new_path()
    cr.arc(cx, cy, inner - 3, math.radians(-240), math.radians(60))
    cr.set_source_rgba(0.98, 0.93, 0.86, 0.85)
    cr.set_line_width(1.5)
    cr.stroke()
    for step in range(0, 61):  # a tick every 5 dB: -100 dB at -150 degrees to 0 dB at +150
        angle = math.radians(-150 + step * 5)
        major = step % 6 == 0
        r1 = outer + (4 if major else 0)
        cr.move_to(cx + math.sin(angle) * (inner - 3), cy - math.cos(angle) * (inner - 3))
        cr.line_to(cx + math.sin(angle) * r1, cy - math.cos(angle) * r1)
        cr.set_line_width(3 if major else 1.5)
        cr.set_source_rgba(0.98, 0.93, 0.86, 0.95 if major else 0.7)
        cr.stroke()
    for value in range(-100, 1, 10):
        angle = math.radians(-150 + (value + 100) * 3)
        engraved_text(cr, str(value), cx + math.sin(angle) * label, cy - math.cos(angle) * label, 16,
                      (0.99, 0.95, 0.89, 1))
    engraved_text(cr, "dB", cx, cy - label - 24, 13, (0.99, 0.95, 0.89, 0.8), bold=False)


def draw_readout_window(cr):
    cx, cy = READOUT_CENTRE
    w, h = READOUT_SIZE[0] * 0.94, READOUT_SIZE[1] * 1.04
    x, y = cx - w / 2, cy - h / 2
    rounded_rect(cr, x - 3, y - 3, w + 6, h + 6, 9)
    cr.set_source(linear(0, y - 3, 0, y + h + 3, [(0, (0.3, 0.03, 0.03, 1)), (1, (1, 0.6, 0.55, 0.5))]))
    cr.fill()
    rounded_rect(cr, x, y, w, h, 7)
    cr.set_source(linear(0, y, 0, y + h, [(0, (0.02, 0.02, 0.025, 1)), (1, (0.09, 0.09, 0.1, 1))]))
    cr.fill()
    rounded_rect(cr, x + 3, y + 3, w - 6, h * 0.42, 5)
    cr.set_source_rgba(1, 1, 1, 0.05)
    cr.fill()
    engraved_text(cr, "MIN", x - 44, cy, 19, (0.99, 0.95, 0.89, 1), spacing=1)
    engraved_text(cr, "MAX", x + w + 44, cy, 19, (0.99, 0.95, 0.89, 1), spacing=1)
    engraved_text(cr, "THRESHOLD", cx, y + h + 28, 21, (0.99, 0.95, 0.89, 1), spacing=4)


def draw_footswitch(cr):
    (left, top), (right, bottom) = SWITCH_TOP_LEFT, SWITCH_BOTTOM_RIGHT
    cx, cy = (left + right) / 2, (top + bottom) / 2 - 6
    size = min(right - left, bottom - top) * 0.9
    x, y = cx - size / 2, cy - size / 2
    soft_shadow(cr, lambda: rounded_rect(cr, x, y, size, size, 16), 6, 8, 0.45)
    rounded_rect(cr, x, y, size, size, 16)  # black frame
    cr.set_source(linear(0, y, 0, y + size, [(0, (0.14, 0.14, 0.15, 1)), (1, (0.03, 0.03, 0.035, 1))]))
    cr.fill()
    pad = size - 26
    rounded_rect(cr, cx - pad / 2, cy - pad / 2, pad, pad, 10)  # rubber pad
    cr.set_source(linear(0, cy - pad / 2, 0, cy + pad / 2, [(0, (0.3, 0.3, 0.32, 1)), (1, (0.16, 0.16, 0.17, 1))]))
    cr.fill()
    for k in range(-6, 7):  # ribs
        cr.move_to(cx - pad / 2 + 10, cy + k * pad / 14)
        cr.line_to(cx + pad / 2 - 10, cy + k * pad / 14)
        cr.set_source_rgba(0, 0, 0, 0.22)
        cr.set_line_width(2)
        cr.stroke()
    radius = pad * 0.3
    cr.arc(cx, cy, radius + 4, 0, 2 * math.pi)  # emblem
    cr.set_source_rgba(0.06, 0.06, 0.07, 1)
    cr.fill()
    cr.arc(cx, cy, radius, 0, 2 * math.pi)
    cr.set_source(radial(cx, cy, 0, radius, [(0, (0.86, 0.86, 0.88, 1)), (1, (0.5, 0.5, 0.53, 1))],
                         fx=cx - radius * 0.3, fy=cy - radius * 0.4))
    cr.fill()
    cr.save()
    cr.arc(cx, cy, radius - 5, 0, 2 * math.pi)
    cr.clip()
    for i in range(121):  # a burst that the gate cuts off: loud wave, then flat
        t = i / 120
        u = -radius + 10 + t * (2 * radius - 20)
        amplitude = (radius * 0.55) * (1 - t * 1.6) if t < 0.62 else 0.0
        v = amplitude * math.sin(t * 2 * math.pi * 4.5)
        (cr.move_to if i == 0 else cr.line_to)(cx + u, cy + v)
    cr.set_source_rgba(0.62, 0.06, 0.05, 1)
    cr.set_line_width(3.2)
    cr.set_line_join(cairo.LINE_JOIN_ROUND)
    cr.stroke()
    cr.restore()
    engraved_text(cr, "ON/OFF", cx, y + size + 32, 22, (0.99, 0.95, 0.89, 1), spacing=3)


def effect_body_png(lit):
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, BODY_W, BODY_H)
    cr = cairo.Context(surface)
    draw_enclosure(cr)
    draw_nameplate(cr)
    draw_scale(cr)
    draw_readout_window(cr)
    draw_footswitch(cr)
    draw_lamp(cr, lit)
    return encode_png(surface_to_rgba(surface))


# ---------------------------------------------------------------- catalogue

def catalogue():
    """Every picture, in catalogue order, as (name, function returning its PNG bytes)."""
    base = knob_base()
    entries = [(f"knob_{k:03d}.png", (lambda k=k: knob_frame(k, base))) for k in range(301)]
    entries.append(("floor.png", floor_png))
    entries.append(("effect_base_off.png", lambda: effect_body_png(False)))
    entries.append(("effect_base_on.png", lambda: effect_body_png(True)))
    return entries


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", default=os.path.join(os.path.dirname(__file__), "..", "..", "resources"))
    parser.add_argument("names", nargs="*", help="pictures to draw (default: all)")
    args = parser.parse_args()

    entries = catalogue()
    known = {name for name, _ in entries}
    unknown = [name for name in args.names if name not in known]
    if unknown:
        sys.exit(f"error: no picture called {', '.join(unknown)}")

    os.makedirs(args.out, exist_ok=True)
    for name, draw in entries:
        if not args.names or name in args.names:
            with open(os.path.join(args.out, name), "wb") as f:
                f.write(draw())


if __name__ == "__main__":
    main()
