#!/usr/bin/env python3
"""Writes the archives the command-line comparison runs on: ordinary ones written by
Python's zipfile and hostile ones whose names aim outside the destination, in both the POSIX
and the Windows forms (drive letters, shares, device names)."""
import io
import os
import struct
import sys
import zipfile
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def write(name, entries, compression=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(os.path.join(out, name), "w", compression) as z:
        for entry in entries:
            if isinstance(entry, tuple):
                arcname, data = entry
            else:
                arcname, data = entry, b""
            info = zipfile.ZipInfo(arcname, date_time=(2024, 5, 17, 10, 30, 0))
            info.compress_type = compression
            info.external_attr = (0o40755 << 16) | 0x10 if arcname.endswith("/") else 0o644 << 16
            z.writestr(info, data)


text = b"nota fiscal eletronica\n" * 500
write("ordinary.zip", [("bin/", b""), ("bin/velmo.exe", os.urandom(3000)), ("readme.txt", text),
                       ("docs/a/b/c/deep.txt", b"deep"), ("empty.txt", b"")])
write("stored.zip", [("one.txt", b"1"), ("two/three.txt", text)], zipfile.ZIP_STORED)
write("unicode.zip", [("relatórios/ação ç.txt", "çãõé".encode()), ("日本/名前.txt", b"x")])
write("dotdot.zip", [("../evil.txt", b"evil"), ("ok.txt", b"ok")])
write("dotdot_inner.zip", [("a/../../evil.txt", b"evil"), ("ok.txt", b"ok")])
write("absolute.zip", [("/tmp/quillon-parity-evil.txt", b"evil"), ("ok.txt", b"ok")])
write("drive.zip", [("C:\\quillon-parity-evil.txt", b"evil"), ("C:/quillon-evil2.txt", b"e"),
                    ("ok.txt", b"ok")])
write("drive_relative.zip", [("C:quillon-evil3.txt", b"evil"), ("ok.txt", b"ok")])
write("unc.zip", [("\\\\server\\share\\evil.txt", b"evil"), ("//server/share/evil2.txt", b"e"),
                  ("ok.txt", b"ok")])
write("devices.zip", [("CON", b"x"), ("nul.txt", b"x"), ("aux", b"x"), ("COM1.log", b"x"),
                      ("lpt9", b"x"), ("dir/prn.txt", b"x"), ("ok.txt", b"ok")])
write("badchars.zip", [("a:b.txt", b"x"), ("what?.txt", b"x"), ("star*.txt", b"x"),
                       ("pipe|.txt", b"x"), ("trailing. ", b"x"), ("ok.txt", b"ok")])
write("backslash.zip", [("win\\style\\path.txt", b"backslashes"), ("ok.txt", b"ok")])

# A Unix symbolic link entry: extracted as a plain file holding the target's name, never a link.
with zipfile.ZipFile(os.path.join(out, "symlink.zip"), "w") as z:
    info = zipfile.ZipInfo("link", date_time=(2024, 5, 17, 10, 30, 0))
    info.create_system = 3
    info.external_attr = (0o120777 << 16)
    z.writestr(info, "ok.txt")
    z.writestr("ok.txt", b"ok")

# A damaged entry: the stored CRC does not match the data.
buf = io.BytesIO()
with zipfile.ZipFile(buf, "w", zipfile.ZIP_STORED) as z:
    z.writestr("good.txt", b"good data")
    z.writestr("bad.txt", b"bad data!")
data = bytearray(buf.getvalue())
i = data.find(b"bad data!")
data[i] ^= 0x20
open(os.path.join(out, "badcrc.zip"), "wb").write(bytes(data))

# Truncated in the middle and not an archive at all.
whole = open(os.path.join(out, "ordinary.zip"), "rb").read()
open(os.path.join(out, "truncated.zip"), "wb").write(whole[: len(whole) // 2])
open(os.path.join(out, "notzip.zip"), "wb").write(b"this is not an archive\n" * 40)

# An entry without a name, and one whose name nests 1,000 folders deep (past Windows' classic
# path limit, within both systems' real ones).
write("emptyname.zip", [("", b"nameless"), ("ok.txt", b"ok")])
write("deep.zip", [("d/" * 1000 + "f.txt", b"deep"), ("ok.txt", b"ok")])

# Two central-directory records for one local entry: the second entry's data overlaps the
# first's (the layout of the known overlap bombs).
buf = io.BytesIO()
with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr(zipfile.ZipInfo("a.txt", date_time=(2024, 5, 17, 10, 30, 0)), text)
data = buf.getvalue()
eocd = data.rfind(b"PK\x05\x06")
cd_size, cd_offset = struct.unpack_from("<II", data, eocd + 12)
record = data[cd_offset:cd_offset + cd_size]
eocd_record = bytearray(data[eocd:])
struct.pack_into("<HHI", eocd_record, 8, 2, 2, 2 * cd_size)
open(os.path.join(out, "overlap.zip"), "wb").write(
    data[:cd_offset] + record + record + bytes(eocd_record))
