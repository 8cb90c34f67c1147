#!/usr/bin/env python3
"""Packs a program or library for an installer's resources (see
installer/sevenzip/packed_resource.h): LZMA properties, the unpacked size, then raw LZMA
of the bytes after the x86 branch filter.
  pack-resource.py input output"""
import lzma
import struct
import sys

DICT_SIZE = 1 << 24
LC, LP, PB = 3, 0, 2


def pack(data):
    body = lzma.compress(data, format=lzma.FORMAT_RAW, filters=[
        {'id': lzma.FILTER_X86},
        {'id': lzma.FILTER_LZMA1, 'preset': 9 | lzma.PRESET_EXTREME,
         'dict_size': DICT_SIZE, 'lc': LC, 'lp': LP, 'pb': PB}])
    props = struct.pack('<BI', (PB * 5 + LP) * 9 + LC, DICT_SIZE)
    return props + struct.pack('<Q', len(data)) + body


def main():
    with open(sys.argv[1], 'rb') as f:
        data = f.read()
    with open(sys.argv[2], 'wb') as f:
        f.write(pack(data))


if __name__ == '__main__':
    main()
