#!/usr/bin/env bash
# Seeds of the update-list, LZMA and patch fuzzers: valid inputs of each kind and a few hostile
# ones.   seeds.sh list|lzma|patch FOLDER
set -euo pipefail
kind="$1" seeds="$2"
mkdir -p "$seeds"
case "$kind" in
  list)
    printf '\x00[TavroUpdateList]\r\n+a.vdb,1A2B3C4D\r\n!setup.exe|/q,5\r\n-*.tmp\r\n+<x64>%%SYSDIR64%%drivers\\x.sys\r\n+%%A%%\\sub\\b.dll\r\n+tvrtoday.vdb\r\n[---]\r\n+c.dll\r\n[TavroUpdateListEnd]\r\n' > "$seeds/current"
    printf '\x03[5]\n+a.vdb,1\n[600]\n=b.dll,2\n+twfmlw1.tws\n[---]\n' > "$seeds/old"
    printf '\x00[TavroUpdateList]\n+sub\\a.dll\n+%%A%%\\b.dll\n+%%UNC%%\\c.dll\n+%%DOTS%%\\d.dll\n+C:\\w\\e.dll\n+\\\\?\\C:\\f.dll\n+x.dll:s\n-<wnt>\n+%%SYSDIR%%..\\g.dll\n+%%PF%%\\h.dll\n[TavroUpdateListEnd]\n' > "$seeds/hostile"
    ;;
  lzma)
    head -c 3000 /dev/urandom | base64 | xz --format=lzma --lzma1=preset=6,dict=64KiB > "$seeds/known" 2>/dev/null || true
    printf "alpha beta alpha beta gamma" | xz --format=lzma --lzma1=preset=1,dict=4KiB > "$seeds/small"
    head -c 20000000 /dev/zero | xz --format=lzma --lzma1=preset=0 > "$seeds/endless"
    printf '\x5d\x00\x00\x01\x00\x00\x00\x00\x80\x00\x00\x00\x00\x00' > "$seeds/declares-2gib"
    ;;
  patch)
    python3 - "$seeds/patch" <<'PY'
import struct, sys
def num(v):
    m = abs(v); b = bytearray(struct.pack('<Q', m))
    if v < 0: b[7] |= 0x80
    return bytes(b)
old = b'The quick brown fox jumps over the lazy dog'
new = b'The quick brown cat jumps over the lazy dog!!'
diff = bytes((n - o) & 0xFF for n, o in zip(new, old))
extra = new[len(old):]
ctrl = num(len(diff)) + num(len(extra)) + num(0)
p40 = b'BSDIFF40' + num(len(ctrl)) + num(len(diff)) + num(len(new)) + ctrl + diff + extra
ctrl30 = num(len(old)) + num(0)
p30 = b'QSUFDIFF' + num(len(ctrl30)) + num(len(old)) + num(len(old)) + ctrl30 + bytes(len(old))
for name, p in (('', p40), ('30', p30)):
    with open(sys.argv[1] + name, 'wb') as f:
        f.write(struct.pack('<H', len(old)) + old + p)
PY
    ;;
esac
