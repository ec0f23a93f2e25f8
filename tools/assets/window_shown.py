#!/usr/bin/env python3
"""Answers (exit status 0) whether the X server's framebuffer dump shows something other than the
stand-in desktop of desktop.py at a point: window_shown.py <Xvfb_screen0> <x> <y>. The dump is the
file Xvfb keeps with -fbdir, a 24/32-bit ZPixmap xwd image."""
import struct
import sys

DESKTOP = {0x7FAE5F, 0x5B8A3F}  # the two greens of desktop.py's check pattern


def main(path, x, y):
    with open(path, "rb") as f:
        header = f.read(100)
        fields = struct.unpack(">25I", header)
        header_size, bits_per_pixel, bytes_per_line = fields[0], fields[11], fields[12]
        ncolors = fields[19]
        step = bits_per_pixel // 8
        f.seek(header_size + ncolors * 12 + y * bytes_per_line + x * step)
        raw = f.read(step)
    if len(raw) < 3:
        return 1
    pixel = int.from_bytes(raw[:3], "little")
    return 0 if pixel not in DESKTOP else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3])))
