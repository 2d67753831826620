#!/usr/bin/env python3
"""The editor as Wine's X screen shows it (an XWD file of Xvfb's screen, the editor's
window at its top left) beside the Linux build's render of the same editor (a PNG of
the same size): writes the screen's part as a PNG, and fails unless the two show the
same pedal (nearly every pixel alike; fonts and image scaling may differ a little).
Usage: compare-pictures.py SCREEN.xwd LINUX.png OUT.png"""
import struct
import sys

import cairo
import numpy


def read_xwd(path):
    blob = open(path, "rb").read()
    fields = struct.unpack(">25I", blob[:100])
    header, width, height, bytes_per_line, colours = fields[0], fields[4], fields[5], fields[12], fields[19]
    start = header + colours * 12
    return width, height, bytes_per_line, blob[start:]


def main(screen_path, linux_path, out_path):
    linux = cairo.ImageSurface.create_from_png(linux_path)
    width, height = linux.get_width(), linux.get_height()
    screen_width, screen_height, stride, pixels = read_xwd(screen_path)
    if width > screen_width or height > screen_height:
        sys.exit("FAIL: the editor is larger than the screen")
    shot = cairo.ImageSurface(cairo.FORMAT_RGB24, width, height)
    data = shot.get_data()
    for y in range(height):
        row = pixels[y * stride:y * stride + width * 4]
        data[y * shot.get_stride():y * shot.get_stride() + width * 4] = row
    shot.mark_dirty()
    shot.write_to_png(out_path)

    a = numpy.frombuffer(bytes(shot.get_data()), numpy.uint8).reshape(height, shot.get_stride() // 4, 4)[:, :width, :3]
    b = numpy.frombuffer(bytes(linux.get_data()), numpy.uint8).reshape(height, linux.get_stride() // 4, 4)[:, :width, :3]
    a, b = a.astype(numpy.int16), b.astype(numpy.int16)
    # A window manager-less X server may place the window a pixel off: the best of the
    # alignments within two pixels counts.
    best = None
    for dy in range(-2, 3):
        for dx in range(-2, 3):
            part_a = a[max(dy, 0):height + min(dy, 0), max(dx, 0):width + min(dx, 0)]
            part_b = b[max(-dy, 0):height + min(-dy, 0), max(-dx, 0):width + min(-dx, 0)]
            difference = numpy.abs(part_a - part_b).max(axis=2)
            shares = ((difference <= 8).mean(), (difference <= 48).mean(), dx, dy)
            best = shares if best is None or shares[1] > best[1] else best
    alike, close, dx, dy = best
    print(f"Wine's screen against the Linux render, {width}x{height} (aligned {dx:+d},{dy:+d}): {100 * alike:.1f} % "
          f"of pixels within 8 levels, {100 * close:.1f} % within 48")
    if close < 0.97:
        sys.exit("FAIL: the editor under Wine does not show the pedal the Linux build draws")

main(*sys.argv[1:4])
