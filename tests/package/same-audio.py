#!/usr/bin/env python3
"""Compares two PCM WAV files sample by sample: the same channels and length, and no
sample further apart than TOLERANCE steps of their resolution (writers may round a
float to integer samples differently). Prints how many samples differ.
Usage: same-audio.py EXPECTED ACTUAL WHAT TOLERANCE"""
import sys
import wave


def samples(path):
    with wave.open(path, "rb") as audio:
        width, channels, frames = audio.getsampwidth(), audio.getnchannels(), audio.readframes(audio.getnframes())
    values = [int.from_bytes(frames[i:i + width], "little", signed=True) for i in range(0, len(frames), width)]
    return width, channels, values


def main():
    expected_path, actual_path, what, tolerance = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    expected, actual = samples(expected_path), samples(actual_path)
    if expected[:2] != actual[:2] or len(expected[2]) != len(actual[2]):
        sys.exit(f"FAIL: {what}: {actual[1]} channels of {actual[0] * 8} bits, {len(actual[2])} samples; "
                 f"expected {expected[1]} channels of {expected[0] * 8} bits, {len(expected[2])} samples")
    differences = [abs(a - b) for a, b in zip(expected[2], actual[2]) if a != b]
    largest = max(differences, default=0)
    print(f"{what}: {len(differences)} of {len(expected[2])} samples differ, by at most {largest} step(s)")
    if largest > tolerance:
        sys.exit(f"FAIL: {what}: a sample is {largest} steps from the expected one (at most {tolerance} allowed)")


main()
