#!/usr/bin/env python3
"""Writes the ZIP and 7z archives that the extraction tests open.

    make-archive-fixtures.py OUT_DIR

ZIP archives come from Python's zipfile, 7z archives from 7zz. Entry names that try to
leave the destination are stored as they are: zipfile keeps any name given to ZipInfo,
and 7zz's rename command does the same for 7z.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

# Stored names that would land outside the destination (or in a stream of a file),
# each ending in ESCAPED so that a test can look for the file.
ESCAPED = "escaped.txt"
ESCAPES = [
    "../" + ESCAPED,
    "..\\" + ESCAPED,
    "sub/../../" + ESCAPED,
    "C:\\" + ESCAPED,
    "C:" + ESCAPED,
    "/" + ESCAPED,
    "\\" + ESCAPED,
    ESCAPED + ":stream",
]

MADE = [("bin/made1/made2/y.txt", b"y")]
# Names a Windows path would trim to "dot", "space" and "dir".
TRAILING = [("dot.", b"dot"), ("space ", b"space"), ("dir./f.txt", b"f")]

LARGE_ENTRY_MIB = (64, 512)
LARGE_ENTRY_MIB_DATA = (b"0123456789 a line of the large entry, over and over\n" * 20165)[:1 << 20]


def write_zip(path, entries):
    """entries: (name, bytes or None for a directory entry)."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name)
            if data is None:
                info.external_attr = 0x10
                z.writestr(info, b"")
            else:
                info.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(info, data)


def zips(out):
    write_zip(os.path.join(out, "four.zip"),
              [("%c.txt" % c, (c * 100).encode()) for c in "abcd"])
    write_zip(os.path.join(out, "many.zip"), [("f%03d.txt" % i, b"x") for i in range(300)])
    write_zip(os.path.join(out, "empty.zip"), [])
    write_zip(os.path.join(out, "tree.zip"), [
        ("dir/", None),
        ("dir/sub/file.txt", b"nested file\n"),
        ("dir/empty.txt", b""),
        ("\u65e5\u672c\u8a9e.txt", "utf-8 name".encode()),
        ("top.bin", bytes(range(256)) * 64),
    ])
    # Folders on the way to an entry, with no folder entries of their own.
    write_zip(os.path.join(out, "made.zip"), MADE)
    write_zip(os.path.join(out, "trailing.zip"), TRAILING)
    for i, name in enumerate(ESCAPES + ["../escaped_dir/"]):
        data = None if name.endswith("/") else b"should not be written"
        write_zip(os.path.join(out, "escape%d.zip" % i), [("ok.txt", b"ok"), (name, data)])

    # A stored entry whose data no longer matches its CRC.
    path = os.path.join(out, "crc.zip")
    payload = b"A" * 1000
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        z.writestr("first.txt", b"first")
        z.writestr("data.bin", payload)
    raw = bytearray(open(path, "rb").read())
    raw[raw.find(payload) + 500] ^= 0xFF
    open(path, "wb").write(raw)

    # Deflated entries whose headers lie: one declares more bytes than its data holds, the
    # other a CRC its data does not have.
    for name, field, value in (("short.zip", "size", 2000), ("badcrc.zip", "crc", 0x12345678)):
        path = os.path.join(out, name)
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("first.txt", b"first")
            z.writestr("data.bin", b"B" * 1000)
        raw = bytearray(open(path, "rb").read())
        local = raw.find(b"data.bin") - 30  # the first mention is in the local header
        central = raw.rfind(b"PK\x01\x02")
        if field == "size":
            struct.pack_into("<I", raw, local + 22, value)
            struct.pack_into("<I", raw, central + 24, value)
        else:
            struct.pack_into("<I", raw, local + 14, value)
            struct.pack_into("<I", raw, central + 16, value)
        open(path, "wb").write(raw)

    # An entry marked encrypted (bit 0 of the flags, local and central header).
    path = os.path.join(out, "encrypted.zip")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        z.writestr("secret.txt", b"not really secret")
    raw = bytearray(open(path, "rb").read())
    local = raw.find(b"PK\x03\x04")
    central = raw.find(b"PK\x01\x02")
    raw[local + 6] |= 1
    raw[central + 8] |= 1
    open(path, "wb").write(raw)

    open(os.path.join(out, "notzip.zip"), "wb").write(os.urandom(4096))

    # Larger than the reader's windows of the file (1 MiB): entries straddle their edges,
    # and a long comment puts the end record far from the end. The entries' data also
    # lies beside the archive, in large/, for the test to compare with.
    entries = [("a.bin", os.urandom((1 << 20) + 3), zipfile.ZIP_STORED),
               ("b.bin", os.urandom(3 << 19), zipfile.ZIP_DEFLATED),
               ("c.txt", b"between two large entries\n" * 100, zipfile.ZIP_DEFLATED),
               ("d.bin", os.urandom(700 << 10), zipfile.ZIP_STORED)]
    os.makedirs(os.path.join(out, "large"), exist_ok=True)
    with zipfile.ZipFile(os.path.join(out, "large.zip"), "w") as z:
        for name, data, method in entries:
            z.writestr(name, data, compress_type=method)
            open(os.path.join(out, "large", name), "wb").write(data)
        z.comment = b"c" * 60000


def put_backslashes(path):
    """Turns every '|' of the (uncompressed) 7z header into '\\' and mends its CRCs."""
    raw = bytearray(open(path, "rb").read())
    offset, size, _ = struct.unpack_from("<QQI", raw, 12)
    start = 32 + offset
    assert raw[start] == 0x01, "header is compressed"
    header = raw[start:start + size].replace("|".encode("utf-16-le"), "\\".encode("utf-16-le"))
    raw[start:start + size] = header
    struct.pack_into("<I", raw, 28, zlib.crc32(header) & 0xFFFFFFFF)
    struct.pack_into("<I", raw, 8, zlib.crc32(raw[12:32]) & 0xFFFFFFFF)
    open(path, "wb").write(raw)


def sevenzip(out, work):
    def run(*args):
        subprocess.run(["7zz", *args], cwd=work, check=True, stdout=subprocess.DEVNULL)

    def fresh(files):
        for name in os.listdir(work):
            full = os.path.join(work, name)
            shutil.rmtree(full) if os.path.isdir(full) else os.remove(full)
        for name, data in files:
            full = os.path.join(work, name)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            if data is not None:
                open(full, "wb").write(data)
            else:
                os.makedirs(full, exist_ok=True)

    def archive(name, files, *switches, paths=None):
        """paths: what is added, by default the top entries with all below them."""
        fresh(files)
        target = os.path.join(out, name)
        if os.path.exists(target):
            os.remove(target)
        top = sorted({f.split("/")[0] for f, _ in files})
        run("a", "-bd", "-mx=5", "-m0=LZMA2", *switches, target, *(paths or top))
        return target

    archive("package.7z", [
        ("readme.txt", b"read me\r\n"),
        ("bin/app.exe", bytes(range(256)) * 512),
        ("bin/sub/data.dat", b"data " * 1000),
        ("empty.txt", b""),
        ("emptydir", None),
    ])
    # Files only, no folder entries: the folders on the way are made for the file.
    archive("nofolders.7z", [("bin/sub/data.dat", b"data " * 100)], paths=["bin/sub/data.dat"])
    archive("made.7z", MADE, paths=[MADE[0][0]])
    # With the folder entry "dir.".
    archive("trailing.7z", TRAILING)
    for i, name in enumerate(ESCAPES):
        target = archive("escape%d.7z" % i, [("ok.txt", b"ok"), ("zz.txt", b"no")], "-mhc=off")
        # 7zz on Linux keeps a backslash as part of a name (U+F05C inside the archive);
        # a Windows-made archive has a real one, which goes into the header afterwards.
        run("rn", "-bd", "-mhc=off", target, "zz.txt", name.replace("\\", "|"))
        if "\\" in name:
            put_backslashes(target)
    archive("encrypted.7z", [("secret.txt", b"secret " * 100)], "-psecret", "-mhe=off")
    archive("encrypted-headers.7z", [("secret.txt", b"secret " * 100)], "-psecret", "-mhe=on")

    # Damaged packed data: the header still opens, the entry fails its check.
    target = archive("corrupt.7z", [("good.txt", b"fine"), ("data.bin", os.urandom(1 << 16))],
                     "-ms=off", "-m0=Copy")
    raw = bytearray(open(target, "rb").read())
    raw[32 + 4 + 1000] ^= 0xFF
    open(target, "wb").write(raw)

    # One large entry each, for the extraction memory test: text in 16 MB-dictionary
    # LZMA2, which the library decodes in blocks of 64 MB; a few hundred kilobytes packed.
    for mib in LARGE_ENTRY_MIB:
        target = os.path.join(out, "large-%dm.7z" % mib)
        if os.path.exists(target):
            os.remove(target)
        seven = subprocess.Popen(["7zz", "a", "-bd", "-mx=1", "-m0=LZMA2:d=16m", "-silarge.bin",
                                  target], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        for _ in range(mib):
            seven.stdin.write(LARGE_ENTRY_MIB_DATA)
        seven.stdin.close()
        if seven.wait() != 0:
            raise SystemExit("7zz failed on " + target)

    # No entries: what 7zz leaves after deleting the last one.
    target = archive("empty.7z", [("x.txt", b"x")])
    run("d", "-bd", target, "x.txt")


def main():
    out = os.path.abspath(sys.argv[1])
    os.makedirs(out, exist_ok=True)
    zips(out)
    with tempfile.TemporaryDirectory() as work:
        sevenzip(out, work)
    open(os.path.join(out, "stamp"), "w").write("")


if __name__ == "__main__":
    main()
