#!/usr/bin/env bash
# Seeds of the area-statement fuzzer: bodies for its signing mode (first byte 1: a good one,
# one with a name it must refuse) and, as fetched bytes (first byte 0), statements signed with
# the development area keys (current and next), one with CR LF line ends, one with text after
# the signature; and a UTC stamp.   seeds.sh KEYDIR FOLDER
set -euo pipefail
keys="$1" seeds="$2"
mkdir -p "$seeds"
python3 - "$keys" "$seeds" <<'PY'
import hashlib, os, subprocess, sys
keys, out = sys.argv[1], sys.argv[2]
def put(name, data):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
def body_of(key, objects):
    modulus = subprocess.run(['openssl', 'rsa', '-in', key, '-noout', '-modulus'],
                             check=True, capture_output=True, text=True).stdout.strip()
    n = bytes.fromhex(modulus.split('=', 1)[1]).lstrip(b'\0')
    body = 'tavro-area 1\nrelease 20261214213000\nexpires 20300101000000\n'
    body += 'key ' + hashlib.sha256(n).hexdigest()[:16] + '\n'
    for name, content in objects:
        body += 'object %d %s %s\n' % (len(content), hashlib.sha256(content).hexdigest(), name)
    return body
def signed(key, objects):
    body = body_of(key, objects)
    sig = subprocess.run(['openssl', 'dgst', '-sha256', '-sign', key], input=body.encode(),
                         check=True, capture_output=True).stdout
    return b'\0' + (body + 'signature ' + sig.hex() + '\n').encode()
objects = [('tavro32.lst', b'[TavroUpdateList]\n'), ('tavro32.lst.lzma', b'x' * 40),
           ('tvrtoday.vdb', b'base'), ('timestamp', b'20261214213000')]
good = signed(os.path.join(keys, 'area-key.pem'), objects)
put('current', good)
put('next', signed(os.path.join(keys, 'area-next-key.pem'), objects[:2]))
current = os.path.join(keys, 'area-key.pem')
put('body', b'\x01' + body_of(current, objects).encode())
put('body-bad-name', b'\x01' + body_of(current, objects + [('..\\x.dll', b'')]).encode())
put('crlf', good.replace(b'\n', b'\r\n'))
put('trailing', good + b'[windows]\nLinkDownload=x\n')
put('stamp', b'\x0020000229235959')
PY
