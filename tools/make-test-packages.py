#!/usr/bin/env python3
"""Writes the application packages that the install tests download and install.

    make-test-packages.py OUT_DIR VERSION=MAIN_EXE ...      one 7z and one zip per version
    make-test-packages.py OUT_DIR --big NAME SIZE_MB MAIN_EXE  one large 7z (benchmarks)

A package holds the application as the version service's packages do: the main
executable "Mivo.exe", the icon "icon.ico" (its bytes differ per version) and a resource
folder. 7z archives come from 7zz, zip archives from Python's zipfile. OUT_DIR/packages.json
maps each file name to its MD5, and "broken.7z" / "broken.zip" carry an archive's first
bytes and nothing valid after them. Whole archives that hold no main executable:
"refused.7z" (its one entry leaves the destination), "noname.7z" (one entry without a
name), "empty.7z" (no entries) and "nomain.7z" / "nomain.zip" (all but "Mivo.exe").
"padded.7z" is a whole package of 1 MiB and more.
"""
import hashlib
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zipfile


def icon_bytes(seed):
    """A one-image 16x16 32-bit .ico whose colour follows seed."""
    colour = bytes([seed * 37 % 256, seed * 91 % 256, seed * 53 % 256, 255])
    header = (40).to_bytes(4, "little") + (16).to_bytes(4, "little") + (32).to_bytes(4, "little")
    header += (1).to_bytes(2, "little") + (32).to_bytes(2, "little") + bytes(24)
    image = header + colour * 256 + bytes(64)
    entry = bytes([16, 16, 0, 0]) + (1).to_bytes(2, "little") + (32).to_bytes(2, "little")
    entry += len(image).to_bytes(4, "little") + (22).to_bytes(4, "little")
    return bytes([0, 0, 1, 0, 1, 0]) + entry + image


def lay_out(root, version, main_exe, extra_mb=0):
    shutil.copyfile(main_exe, os.path.join(root, "Mivo.exe"))
    with open(os.path.join(root, "icon.ico"), "wb") as f:
        f.write(icon_bytes(sum(version.encode())))
    os.makedirs(os.path.join(root, "resources"))
    with open(os.path.join(root, "resources", "app.txt"), "w") as f:
        f.write("Mivo %s\n" % version)
    if extra_mb:
        rng = random.Random(version)
        with open(os.path.join(root, "resources", "app.bin"), "wb") as f:
            for _ in range(extra_mb):
                f.write(rng.randbytes(1 << 20))


def make_7z(root, path):
    if os.path.exists(path):
        os.remove(path)
    subprocess.run(["7zz", "a", "-bd", "-bso0", "-mx=1", path, "."], cwd=root, check=True)


def make_zip(root, path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for folder, _, files in sorted(os.walk(root)):
            for name in sorted(files):
                full = os.path.join(folder, name)
                z.write(full, os.path.relpath(full, root).replace(os.sep, "/"))


def make_bad_packages(out, main_exe):
    def fresh(name):
        path = os.path.join(out, name)
        if os.path.exists(path):
            os.remove(path)
        return path

    with tempfile.TemporaryDirectory() as root:
        with open(os.path.join(root, "zz.txt"), "w") as f:
            f.write("no\n")
        target = fresh("refused.7z")
        subprocess.run(["7zz", "a", "-bd", "-bso0", target, "zz.txt"], cwd=root, check=True)
        subprocess.run(["7zz", "rn", "-bd", "-bso0", target, "zz.txt", "../escaped.txt"], cwd=root,
                       check=True)
        # Read from standard input, the entry is stored without a name.
        with open(os.path.join(root, "zz.txt"), "rb") as f:
            subprocess.run(["7zz", "a", "-bd", "-bso0", "-si", fresh("noname.7z")], stdin=f,
                           check=True)
        target = fresh("empty.7z")
        subprocess.run(["7zz", "a", "-bd", "-bso0", target, "zz.txt"], cwd=root, check=True)
        subprocess.run(["7zz", "d", "-bd", "-bso0", target, "zz.txt"], cwd=root, check=True)
    with tempfile.TemporaryDirectory() as root:
        lay_out(root, "nomain", main_exe)
        os.remove(os.path.join(root, "Mivo.exe"))
        make_7z(root, fresh("nomain.7z"))
        make_zip(root, fresh("nomain.zip"))
    with tempfile.TemporaryDirectory() as root:
        lay_out(root, "padded", main_exe, 1)
        make_7z(root, fresh("padded.7z"))


def md5(path):
    digest = hashlib.md5()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def write_index(out):
    index = {name: md5(os.path.join(out, name)) for name in sorted(os.listdir(out))
             if name.endswith((".7z", ".zip"))}
    with open(os.path.join(out, "packages.json"), "w") as f:
        json.dump(index, f, indent=1)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    if sys.argv[2] == "--big":
        name, size_mb, main_exe = sys.argv[3], int(sys.argv[4]), sys.argv[5]
        with tempfile.TemporaryDirectory() as root:
            lay_out(root, name, main_exe, size_mb)
            make_7z(root, os.path.join(out, name + ".7z"))
    else:
        for pair in sys.argv[2:]:
            version, main_exe = pair.split("=", 1)
            with tempfile.TemporaryDirectory() as root:
                lay_out(root, version, main_exe)
                make_7z(root, os.path.join(out, version + ".7z"))
                make_zip(root, os.path.join(out, version + ".zip"))
        with open(os.path.join(out, "broken.7z"), "wb") as f:
            f.write(b"7z\xbc\xaf\x27\x1c" + bytes(58))
        with open(os.path.join(out, "broken.zip"), "wb") as f:
            f.write(b"PK\x03\x04" + bytes(60))
        make_bad_packages(out, sys.argv[2].split("=", 1)[1])
    write_index(out)
    with open(os.path.join(out, "stamp"), "w") as f:
        f.write("")


if __name__ == "__main__":
    main()
