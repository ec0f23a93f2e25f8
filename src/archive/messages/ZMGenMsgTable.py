#!/usr/bin/env python3
"""Builds the component's built-in message block from the message source text.

Block layout: CRC-32 (little-endian) of the unpacked text, then the text as a raw deflate
stream (no zlib or gzip wrapper). The unpacked text has one entry per line, each line ending
in a carriage return.

usage: ZMGenMsgTable.py SOURCE.txt OUTPUT.inc
"""
import sys
import zlib


def main(source, output):
    with open(source, "rb") as f:
        lines = f.read().decode("ascii").splitlines()
    lines = [ln for ln in lines if ln.strip()]
    if len(lines) != 224:
        sys.exit(f"{source}: expected 224 message lines, found {len(lines)}")
    text = "".join(ln + "\r" for ln in lines).encode("ascii")
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    packed = packer.compress(text) + packer.flush()
    block = (zlib.crc32(text) & 0xFFFFFFFF).to_bytes(4, "little") + packed
    rows = []
    for i in range(0, len(block), 16):
        rows.append("  " + ", ".join(f"0x{b:02X}" for b in block[i:i + 16]) + ",")
    with open(output, "w") as f:
        f.write("// Generated from ZMMessages.txt by ZMGenMsgTable.py; do not edit.\n")
        f.write(f"// Unpacked text: {len(text)} bytes.\n")
        f.write("static const unsigned char kZMDefMsgBlock[] = {\n")
        f.write("\n".join(rows))
        f.write("\n};\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
