#!/usr/bin/env python3
"""Compares Ardour's render of the gated session with velmarind-gate's output for the
signal Ardour gave the gate (its "dry" render), bit for bit once the two are aligned:
Ardour may start a render a few samples apart. Also checks that the comparison tells the
expected threshold from each one a wrong restore would give (OTHER, velmarind-gate at
that threshold).
Usage: compare.py WHAT GATED EXPECTED OTHER..."""
import sys

import numpy as np


def read(path):
    with open(path, "rb") as file:
        blob = file.read()
    position, fmt = 12, None
    while position + 8 <= len(blob):
        chunk = blob[position:position + 4]
        size = int.from_bytes(blob[position + 4:position + 8], "little")
        body = blob[position + 8:position + 8 + size]
        if chunk == b"fmt ":
            fmt = (int.from_bytes(body[0:2], "little"), int.from_bytes(body[2:4], "little"),
                   int.from_bytes(body[14:16], "little"))
        elif chunk == b"data":
            if fmt is None or fmt[0] not in (3, 0xFFFE) or fmt[2] != 32:
                sys.exit(f"FAIL: {path} is not 32-bit float")
            return np.frombuffer(body, dtype="<f4").reshape(-1, fmt[1]).view(np.uint32)
        position += 8 + size + (size & 1)
    sys.exit(f"FAIL: {path} has no audio")


def differing(a, b, shift):
    """Samples that differ with b's frame i set against a's frame i + shift."""
    a, b = (a[shift:], b) if shift >= 0 else (a, b[-shift:])
    n = min(len(a), len(b))
    return int(np.count_nonzero(a[:n] != b[:n])), n


def main():
    what = sys.argv[1]
    gated, expected = read(sys.argv[2]), read(sys.argv[3])
    others = [read(path) for path in sys.argv[4:]]
    if gated.shape[1] != expected.shape[1]:
        sys.exit(f"FAIL: {what}: {gated.shape[1]} channels rendered, {expected.shape[1]} expected")
    sound = np.flatnonzero(expected.any(axis=1))
    if len(sound) == 0:
        sys.exit(f"FAIL: {what}: the dry render is silent")
    # Ardour's renders start within a few blocks of each other.
    candidates = sorted(range(-8192, 8193), key=abs)
    shift = next((s for s in candidates if differing(gated, expected, s)[0] == 0), None)
    if shift is None:
        best = min(candidates, key=lambda s: differing(gated, expected, s)[0])
        count, n = differing(gated, expected, best)
        sys.exit(f"FAIL: {what}: at best (shifted {best} samples) {count} of {n * gated.shape[1]} samples differ")
    count, n = differing(gated, expected, shift)
    wrong = [differing(gated, other, shift)[0] for other in others]
    if 0 in wrong:
        sys.exit(f"FAIL: {what}: the render cannot tell the expected threshold from a wrong one")
    print(f"{what}: Ardour's render equals velmarind-gate's bit for bit ({n * gated.shape[1]} samples, "
          f"aligned {shift} samples apart); at the wrong thresholds {' and '.join(map(str, wrong))} would differ")


main()
