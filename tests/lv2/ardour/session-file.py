#!/usr/bin/env python3
"""Prepares the Ardour test's session for rendering, in its files as Ardour keeps them:
  - both snapshots get a session range of four seconds (Ardour sets one from the regions
    a session holds; the test signal comes from a plug-in, not a region);
  - for the first-edition case, the gate becomes what the first LV2 edition left in a
    session: no threshold or switch ports (nor Ardour's controls of them), and a state of
    the 8 bytes alone (-20 dB, on).
Usage: session-file.py SESSION_FOLDER CASE"""
import pathlib
import re
import struct
import sys

RANGE = ('<Locations>\n    <Location id="99999" name="session" start="0" end="192000" flags="IsSessionRange" '
         'locked="0"/>\n  </Locations>')


def saved_text(data):
    """The plug-in's saved bytes as text: JUCE's base64 form, the byte count, a dot,
    then six bits a character, lowest first."""
    alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    bits = int.from_bytes(data, "little")
    return f"{len(data)}." + "".join(alphabet[(bits >> shift) & 63] for shift in range(0, len(data) * 8, 6))


def first_edition(folder, snapshot):
    text = snapshot.read_text()
    text, removed = re.subn(r'\s*<Port symbol="(threshold|on)" value="[^"]*"/>', "", text)
    if removed != 2:
        sys.exit(f"FAIL: {snapshot} does not hold the gate's threshold and switch ports")
    # ... nor Ardour's controls for them, which hold their values too.
    text, removed = re.subn(r'\s*<Controllable [^>]*symbol="(threshold|on)"[^>]*/>', "", text)
    if removed != 2:
        sys.exit(f"FAIL: {snapshot} does not hold Ardour's controls of the threshold and switch")
    snapshot.write_text(text)
    for state in folder.glob("plugins/*/state*/state.ttl"):
        turtle = state.read_text()
        turtle = re.sub(r'\s*;\s*<[^>]*:PortsHoldSettings>\s*(true|false)', "", turtle)
        turtle, replaced = re.subn(r'(:StateString>\s*)"[^"]*"', lambda m: m.group(1) + '"'
                                   + saved_text(struct.pack("<ff", -20.0, 1.0)) + '"', turtle)
        if replaced != 1:
            sys.exit(f"FAIL: {state} holds no saved bytes")
        state.write_text(turtle)


def main():
    folder, case = pathlib.Path(sys.argv[1]), sys.argv[2]
    for snapshot in (folder / "gate.ardour", folder / "dry.ardour"):
        text = snapshot.read_text()
        if "<Locations/>" not in text:
            sys.exit(f"FAIL: {snapshot} already has locations")
        snapshot.write_text(text.replace("<Locations/>", RANGE, 1))
        if case == "first-edition":
            first_edition(folder, snapshot)


main()
