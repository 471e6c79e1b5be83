#!/usr/bin/env python3
"""Holds the include lines of the libraries to the layout the README describes.

Each part may include only itself and the parts of lower rank; parts of the same rank never include
each other. A sub-library's internal/ headers are included from that sub-library alone (tests,
benchmarks and fuzz targets may reach them). Only engine/pixels/ uses the toolkit's picture readers,
and support/ and imagelib/ use no toolkit at all.

Usage: layoutIncludes.py [REPOSITORY]; prints one line per breach and exits 1 when there is any.
"""
import pathlib
import re
import sys

RANKS = {
    "support": 0,
    "imagelib": 1,
    "engine/pixels": 2,
    "engine/features": 2,
    "engine/detect": 3,
    "engine/match": 3,
    "engine/geometry": 3,
    "engine/evaluate": 4,
    "pictures": 5,
    "viewer": 5,
    "python": 5,
    "cli": 6,
}
# Code that is not a library: it may use any part, internal headers included.
OUTSIDE = ("tests", "bench", "fuzz", "examples", "build")
PICTURE_READERS = re.compile(
    r"fl_register_images|Fl_Shared_Image::get|<FL/Fl_(JPEG|PNG|PNM|BMP|GIF|XPM|XBM|SVG)_Image\.H>")
INCLUDE = re.compile(r'^\s*#\s*include\s+([<"])([^>"]+)[>"]')


def part_of(path):
    """The part a repository-relative path belongs to, or None."""
    for part in sorted(RANKS, key=len, reverse=True):
        if path == part or path.startswith(part + "/"):
            return part
    return None


def breaches(root):
    found = []
    for file in sorted(root.rglob("*")):
        if file.suffix not in (".h", ".cpp") or not file.is_file():
            continue
        path = file.relative_to(root).as_posix()
        if path.split("/")[0] in OUTSIDE:
            continue
        part = part_of(path)
        if part is None:
            continue
        for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
            where = f"{path}:{number}"
            if PICTURE_READERS.search(line) and part != "engine/pixels":
                found.append(f"{where}: the toolkit's picture readers are used only in engine/pixels/")
            match = INCLUDE.match(line)
            if not match:
                continue
            bracket, target = match.groups()
            if bracket == "<":
                if target.startswith("FL/") and part in ("support", "imagelib"):
                    found.append(f"{where}: {part}/ uses no toolkit, but includes <{target}>")
                continue
            other = part_of(target)
            if other is None:
                continue
            if "/internal/" in target and other != part:
                found.append(f"{where}: {target} is internal to {other}/")
            elif other != part and RANKS[other] >= RANKS[part]:
                found.append(f"{where}: {part}/ may not include {other}/ ({target})")
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    found = breaches(root.resolve())
    for line in found:
        print(line)
    print(f"layout: {len(found)} breaches")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
