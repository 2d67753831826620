#!/usr/bin/env python3
"""32-bit float WAV files for the architecture comparison.
  float-wav.py make FILE RATE               four seconds of stereo: bursts of a tone
                                            over hiss at -60 dBFS, the channels apart
  float-wav.py compare A B WHAT LIMIT       how many samples differ, and by how much;
                                            fails on a different length or a difference
                                            above LIMIT"""
import math
import random
import struct
import sys


def make(path, rate):
    random.seed(11)
    samples = []
    for i in range(4 * rate):
        t = i / rate
        for channel in range(2):
            burst = int(t * (3 + channel)) % 3 == 0
            tone = 0.4 * math.sin(2 * math.pi * (220 + 110 * channel) * t) if burst else 0.0
            samples.append(tone + random.uniform(-1e-3, 1e-3))
    data = struct.pack(f"<{len(samples)}f", *samples)
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 3, 2, rate,
                         rate * 8, 8, 32, b"data", len(data))
    with open(path, "wb") as out:
        out.write(header + data)


def read(path):
    with open(path, "rb") as file:
        blob = file.read()
    position, fmt = 12, None
    while position + 8 <= len(blob):
        chunk, size = struct.unpack_from("<4sI", blob, position)
        body = blob[position + 8:position + 8 + size]
        if chunk == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body)
        elif chunk == b"data":
            if fmt is None or fmt[0] not in (3, 0xFFFE) or fmt[5] != 32:
                sys.exit(f"FAIL: {path} is not 32-bit float")
            return struct.unpack(f"<{size // 4}f", body)
        position += 8 + size + (size & 1)
    sys.exit(f"FAIL: {path} has no audio")


def compare(a_path, b_path, what, limit):
    a, b = read(a_path), read(b_path)
    if len(a) != len(b):
        sys.exit(f"FAIL: {what}: {len(b)} samples against {len(a)}")
    differences = [abs(x - y) for x, y in zip(a, b) if struct.pack("<f", x) != struct.pack("<f", y)]
    largest = max(differences, default=0.0)
    print(f"{what}: {len(differences)} of {len(a)} samples differ, the largest difference {largest:.3g}")
    if largest > limit:
        sys.exit(f"FAIL: {what}: a difference of {largest:.3g} is more than rounding")


if sys.argv[1] == "make":
    make(sys.argv[2], int(sys.argv[3]))
else:
    compare(sys.argv[2], sys.argv[3], sys.argv[4], float(sys.argv[5]))
