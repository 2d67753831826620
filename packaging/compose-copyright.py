#!/usr/bin/env python3
"""Writes the package's copyright file (Debian's machine-readable format): our own
stanza, then the stanzas and licence texts of the third-party code compiled into our
binaries, taken from the JUCE source tree's own debian/copyright.

Then the same for system libraries linked in statically, from their Debian
packages' copyright files: each LIBRARY is NAME=COPYRIGHT_FILE=FILES_PATTERN, the
stanza of that file whose Files field starts with the pattern, its licence text
carried inline and named after the library (these texts differ from the same-named
licences above).

Usage: compose-copyright.py JUCE_TREE OUTPUT [LIBRARY...]
"""
import re
import sys

# The parts of the JUCE tree compiled into the plug-ins and programs, as that file
# names them.
COMPILED_IN = [
    "*",
    "modules/juce_audio_processors/format_types/VST3_SDK/*",
    "modules/juce_audio_processors/format_types/VST3_SDK/base/*",
    "modules/juce_audio_processors/format_types/LV2_SDK/*/*",
    "modules/juce_audio_processors/format_types/LV2_SDK/lv2/*",
    "modules/juce_audio_processors/format_types/pslextensions/*",
    "modules/juce_graphics/fonts/harfbuzz/*",
    "modules/juce_graphics/unicode/sheenbidi/*",
]

HEADER = """Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Velmarind Noisegate
Upstream-Contact: Korvel Audio <support@korvel-audio.com>
Source: https://www.korvel-audio.com
Comment: The plug-ins and programs in this package are built with JUCE 8 (from
 Debian's source package juce), parts of which are compiled into them: the JUCE
 modules, the VST3 SDK, the LV2 headers and JUCE's copies of lilv, serd, sord and
 sratom, HarfBuzz and SheenBidi (and JUCE's MP3 decoder, part of its modules); and,
 linked in statically, zlib, libpng, libjpeg-turbo, libFLAC, libogg and libvorbis. Their copyright holders and licences follow, as
 the JUCE source tree states them (its files are listed under juce/), then as the
 Debian packages of those libraries state them. JUCE is used under the AGPLv3, so the
 whole is distributed under the AGPLv3.

Files: *
Copyright: 2026 Korvel Audio
License: AGPL-3
"""


def paragraphs(text):
    return [p for p in re.split(r"\n\s*\n", text) if p.strip()]


def field(paragraph, name):
    match = re.search(rf"^{name}:[ \t]*(.*)$", paragraph, re.MULTILINE)
    return match.group(1).strip() if match else None


def main(juce_tree, output, *static_libraries):
    with open(f"{juce_tree}/debian/copyright", encoding="utf-8") as source:
        upstream = paragraphs(source.read())

    stanzas, licences = [], set()
    for paragraph in upstream:
        files = field(paragraph, "Files")
        if files in COMPILED_IN:
            stanzas.append(rewrite_files(paragraph, files))
            licences.add(field(paragraph, "License"))

    missing = [pattern for pattern in COMPILED_IN if not any(s.startswith("Files: juce/" + pattern + "\n") for s in stanzas)]
    if missing:
        sys.exit(f"compose-copyright: no stanza for {', '.join(missing)} in {juce_tree}/debian/copyright")

    texts = []
    licences.add("AGPL-3")
    for paragraph in upstream:
        if paragraph.startswith("License:") and field(paragraph, "License") in licences:
            texts.append(paragraph)
            licences.discard(field(paragraph, "License"))
    # Licences whose text the stanza itself carries (public-domain) need no paragraph.
    licences = {name for name in licences if not any(f"License: {name}\n " in s for s in stanzas)}
    if licences:
        sys.exit(f"compose-copyright: no licence text for {', '.join(sorted(licences))}")

    linked = [linked_stanza(*library.split("=", 2)) for library in static_libraries]

    with open(output, "w", encoding="utf-8") as out:
        out.write(HEADER + "\n" + "\n\n".join(stanzas + linked + texts) + "\n")


def linked_stanza(name, copyright_file, pattern):
    with open(copyright_file, encoding="utf-8") as source:
        found = paragraphs(source.read())
    for paragraph in found:
        if (field(paragraph, "Files") or "").startswith(pattern):
            licence = field(paragraph, "License")
            lines = []
            in_files = False
            for line in paragraph.splitlines():
                if line.startswith("Files:"):
                    in_files = True
                    lines.append("Files:" + "".join(f" {name}/{f}" for f in line[len("Files:"):].split()))
                elif in_files and line.startswith(" "):
                    lines.append("".join(f" {name}/{f}" for f in line.split()))
                else:
                    if in_files:
                        lines.append(f"Comment: {name}, linked in statically, from its Debian package's copyright file")
                    in_files = False
                    lines.append(line)
            if not any(line.startswith(" ") for line in lines[lines.index(f"License: {licence}"):]):
                text = next((p for p in found if p.startswith("License:") and field(p, "License") == licence and "\n " in p), None)
                if text is None:
                    sys.exit(f"compose-copyright: no text for {licence} in {copyright_file}")
                lines.extend(text.splitlines()[1:])
            # Named apart from the licences of the same name above, whose texts differ.
            lines[lines.index(f"License: {licence}")] = f"License: {licence}~{name}"
            return "\n".join(lines)
    sys.exit(f"compose-copyright: no stanza for {pattern} in {copyright_file}")


def rewrite_files(paragraph, pattern):
    lines = paragraph.splitlines()
    kept, in_files = [], False
    for line in lines:
        if line.startswith("Files:"):
            kept.append("Files: juce/" + pattern)
            in_files = True
        elif in_files and line.startswith(" "):
            continue  # further files of the same stanza are not compiled in
        else:
            in_files = False
            kept.append(line)
    return "\n".join(kept)


if __name__ == "__main__":
    main(*sys.argv[1:])
