#!/usr/bin/env python3
"""Writes a Qtractor session as Qtractor itself keeps one (a .qtr file): a stereo audio
track on the Master buses with one CLAP plug-in on it, its Threshold at the given value.
Also reads back what a saved session holds of the plug-in: its Threshold parameter and
the 8 bytes of its state.
Usage: session.py write FILE DIRECTORY CLAP_FILE INDEX LABEL THRESHOLD   (DIRECTORY: the
                                          session's folder as Qtractor will see it)
       session.py read FILE"""
import base64
import struct
import sys
import xml.etree.ElementTree as ET
import zlib


def element(parent, tag, text=None, **attributes):
    node = ET.SubElement(parent, tag, {key.replace("_", "-"): str(value) for key, value in attributes.items()})
    if text is not None:
        node.text = str(text)
    return node


def write(path, directory, clap, index, label, threshold):
    session = ET.Element("session", name="velmarind", version="1.5.4")
    properties = element(session, "properties")
    element(properties, "directory", directory)
    for tag, value in [("sample-rate", 48000), ("tempo", 120), ("ticks-per-beat", 960), ("beats-per-bar", 4),
                       ("beat-divisor", 2)]:
        element(properties, tag, value)
    tracks = element(session, "tracks")
    track = element(tracks, "track", name="Gate", type="audio")
    track_properties = element(track, "properties")
    element(track_properties, "input-bus", "Master")
    element(track_properties, "output-bus", "Master")
    state = element(track, "state")
    for tag, value in [("mute", 0), ("solo", 0), ("record", 0), ("monitor", 0), ("gain", 1), ("panning", 0)]:
        element(state, tag, value)
    plugins = element(track, "plugins")
    plugin = element(plugins, "plugin", type="CLAP")
    element(plugin, "filename", clap)
    element(plugin, "index", index)
    element(plugin, "label", label)
    element(plugin, "activated", 1)
    # The plug-in's state as Qtractor keeps it: Qt's qCompress of the 8 bytes (their
    # length, big-endian, then zlib), in base64.
    state = struct.pack("<ff", float(threshold), 1.0)
    configs = element(plugin, "configs")
    element(configs, "config", base64.b64encode(struct.pack(">I", len(state)) + zlib.compress(state)).decode(),
            key="state")
    params = element(plugin, "params")
    element(params, "param", threshold, index=0, name="Threshold")
    # Where the editor and the parameter window open, apart.
    element(plugin, "editor-pos", "640,60")
    element(plugin, "form-pos", "20,420")
    element(track, "clips")
    ET.indent(session, " ")
    with open(path, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE qtractorSession>\n')
        out.write(ET.tostring(session, encoding="unicode") + "\n")


def read(path):
    plugin = ET.parse(path).getroot().find("./tracks/track/plugins/plugin")
    threshold = next(float(p.text) for p in plugin.iter("param") if p.get("index") == "0")
    state = next((c.text for c in plugin.iter("config") if c.get("key") == "state"), None)
    if state is None:
        sys.exit(f"FAIL: {path} holds no state of the plug-in")
    packed = base64.b64decode(state)  # Qt's qCompress: the length, big-endian, then zlib
    raw = zlib.decompress(packed[4:])
    if len(raw) != 8:
        sys.exit(f"FAIL: the saved state holds {len(raw)} bytes, not 8")
    saved_threshold, saved_on = struct.unpack("<ff", raw)
    print(f"{threshold!r} {saved_threshold!r} {saved_on!r}")


if sys.argv[1] == "write":
    write(*sys.argv[2:8])
else:
    read(sys.argv[2])
