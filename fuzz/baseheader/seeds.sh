#!/usr/bin/env bash
# Seeds of the base-header fuzzer: a header at the start, one ending at byte 512, a main base,
# a near miss.   seeds.sh FOLDER
set -euo pipefail
seeds="$1"
mkdir -p "$seeds"
python3 - "$seeds" <<'PY'
import struct, sys
def header(records, key1, key2, key3, kind, created):
    h = bytearray(96)
    h[0:4] = b'ITVR'; h[44:48] = b'nayk'
    struct.pack_into('<IHH', h, 64, records, key1, key2)
    struct.pack_into('<HHI', h, 88, key3, kind, created)
    return bytes(h)
def write(name, data):
    with open(sys.argv[1] + '/' + name, 'wb') as f: f.write(data)
write('start', header(1234, 300, 0x2005, 7, 0x8001, 1796083200) + bytes(200))
write('end', b'\xee' * 416 + header(5, 10, 1, 2, 3, 0))
write('main', b'ITVRxx' + header(9, 1000, 0, 0, 0x8000, 1700000000))
write('miss', b'\xee' * 417 + header(5, 10, 1, 2, 3, 0))
PY
