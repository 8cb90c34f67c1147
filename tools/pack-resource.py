#!/usr/bin/env python3
"""Packs programs and libraries for an installer's resources (see
installer/sevenzip/packed_resource.h): LZMA properties, the unpacked size, then raw LZMA
of the bytes after the x86 branch filter.
  pack-resource.py input output
Programs that share most of their code are packed together, as one stream over all of
them, and each gets a slice resource that names the shared one and where its bytes lie:
  pack-resource.py --together SHARED_ID shared_output input=slice_output ..."""
import lzma
import struct
import sys

DICT_SIZE = 1 << 24
LC, LP, PB = 3, 0, 2
SLICE_MAGIC = b'ORVSLICE'


def pack(data):
    body = lzma.compress(data, format=lzma.FORMAT_RAW, filters=[
        {'id': lzma.FILTER_X86},
        {'id': lzma.FILTER_LZMA1, 'preset': 9 | lzma.PRESET_EXTREME,
         'dict_size': DICT_SIZE, 'lc': LC, 'lp': LP, 'pb': PB}])
    props = struct.pack('<BI', (PB * 5 + LP) * 9 + LC, DICT_SIZE)
    return props + struct.pack('<Q', len(data)) + body


def slice_record(shared_id, offset, length):
    return SLICE_MAGIC + struct.pack('<HQQ', shared_id, offset, length)


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)


def main():
    if sys.argv[1] != '--together':
        write(sys.argv[2], pack(read(sys.argv[1])))
        return
    shared_id = int(sys.argv[2])
    joined = b''
    for pair in sys.argv[4:]:
        source, slice_output = pair.split('=', 1)
        data = read(source)
        write(slice_output, slice_record(shared_id, len(joined), len(data)))
        joined += data
    write(sys.argv[3], pack(joined))


if __name__ == '__main__':
    main()
