#!/usr/bin/env bash
# Seeds of the differential signature fuzzer: valid inputs for each of its checks, made with
# the development key set and the build's signed material.
#   differential_seeds.sh KEYDIR SIGDATA FOLDER
set -euo pipefail
keys="$1" sigdata="$2" seeds="$3"
mkdir -p "$seeds"
python3 - "$seeds" <<'PY'
import hashlib, os, sys
out = sys.argv[1]
def put(name, data):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
digest = hashlib.sha1(b'tavro').digest()
info = bytes.fromhex('3021300906052b0e03021a05000414') + digest
put('rsa-block', b'\x00' + b'\x00\x01' + b'\xff' * (256 - 3 - len(info)) + b'\x00' + info)
bare = bytes.fromhex('301f300706052b0e03021a0414') + digest
put('rsa-block-bare', b'\x00' + b'\x00\x01' + b'\xff' * (256 - 3 - len(bare)) + b'\x00' + bare)
garbage = bytes([0x04, 0x10]) + bytes(16)
alg = bytes([0x30, 7 + len(garbage)]) + bytes.fromhex('06052b0e03021a') + garbage
body = alg + bytes([0x04, 20]) + digest
forged = bytes([0x30, len(body)]) + body
put('rsa-block-garbage-parameters',
    b'\x00' + b'\x00\x01' + b'\xff' * (256 - 3 - len(forged)) + b'\x00' + forged)
put('rsa-raw', b'\x01' + digest + os.urandom(256))
put('dsa-signed', b'\x0c' + bytes(40) + b'[windows]\r\nVersion=7.2\r\n')
put('dsa-raw', b'\x02' + os.urandom(40) + b'text')
digest256 = hashlib.sha256(b'tavro').digest()
info256 = bytes.fromhex('3031300d060960864801650304020105000420') + digest256
put('rsa-sha256-block', b'\xf1' + b'\x00\x01' + b'\xff' * (384 - 3 - len(info256)) + b'\x00' + info256)
put('rsa-sha256-raw', b'\xf3' + digest256 + os.urandom(384))
put('sha256-pieces', b'\xf0' + bytes(range(256)) * 3)
put('text-unsigned', b'\x04[windows]\r\nVersion=7.2\r\n[signature]\r\n')
PY
openssl x509 -in "$keys/signer-chain.pem" -outform DER | { printf '\x03'; cat; } > "$seeds/certificate"
{ printf '\x04'; cat "$sigdata/announce.flg"; } > "$seeds/text-signed"
