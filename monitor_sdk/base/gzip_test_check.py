"""Checks that Python's gzip module reads what sdk_base_gzip_test compressed."""
import gzip
import pathlib
import sys

samples = pathlib.Path(sys.argv[1])
count = int((samples / "count").read_text())
for i in range(count):
    packed = (samples / f"{i}.gz").read_bytes()
    plain = (samples / f"{i}.bin").read_bytes()
    if gzip.decompress(packed) != plain:
        sys.exit(f"sample {i}: gzip output does not decompress to the input")
print(f"{count} samples decompress")
