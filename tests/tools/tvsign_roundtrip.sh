#!/usr/bin/env bash
# The signer's round trips: what tvsign signs, tvsign's verification (the updater's own code
# with the built-in anchors) calls valid, and a tampered copy invalid, with the exit codes.
#   tvsign_roundtrip.sh TVSIGN WORKDIR PROGRAM.exe
set -u
tvsign="$1" work="$2" program="$3"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failures=0
expect() {  # expect EXIT-CODE OUTPUT-PREFIX COMMAND...
  local code="$1" prefix="$2"; shift 2
  local out rc
  out="$("$@" 2>/dev/null)"; rc=$?
  if [ "$rc" -ne "$code" ] || [[ "$out" != "$prefix"* ]]; then
    echo "FAIL: $* -> exit $rc, '$out' (wanted exit $code, '$prefix...')"
    failures=$((failures + 1))
  else
    echo "ok: $* -> $out"
  fi
}

printf '[windows]\r\nVersion=7.2\r\n[signature]\r\n' > news.flg
expect 0 "" "$tvsign" sign-text news.flg
expect 0 "valid" "$tvsign" verify-text news.flg
sed 's/7\.2/7.3/' news.flg > tampered.flg
expect 1 "invalid: signature does not match" "$tvsign" verify-text tampered.flg
expect 2 "" "$tvsign" sign-text news.flg   # already signed

printf 'srv1=http://127.0.0.1/a\nsrv2=http://127.0.0.1/b\n' > list.tvl
expect 0 "" "$tvsign" sign-list list.tvl -o signed.tvl
expect 0 "valid" "$tvsign" verify-list signed.tvl
expect 0 "" "$tvsign" sign-list list.tvl --scramble -o scrambled.tvl
expect 0 "valid" "$tvsign" verify-list scrambled.tvl
{ cat signed.tvl; echo 'late=line'; } > late.tvl
expect 1 "invalid:" "$tvsign" verify-list late.tvl

# Server lists in each layout from the maker's list writer: signed, the line layout also
# scrambled; section layouts keep the signature line outside the servers' section, and the
# writer refuses what the updater could not read.
expect 0 "" "$tvsign" make-list lines.tvl --layout lines a=http://127.0.0.1/a b=http://127.0.0.1/b
expect 0 "valid" "$tvsign" verify-list lines.tvl
expect 0 "" "$tvsign" make-list lines-s.tvl --layout lines --scramble a=http://127.0.0.1/a
expect 0 "valid" "$tvsign" verify-list lines-s.tvl
expect 0 "" "$tvsign" make-list custom.tvl --layout custom own=http://own.example/upd
expect 0 "valid" "$tvsign" verify-list custom.tvl
expect 0 "" "$tvsign" make-list windows.tvl --layout windows w=http://w.example/upd
expect 0 "valid" "$tvsign" verify-list windows.tvl
expect 2 "" "$tvsign" make-list bad.tvl --layout windows --scramble w=http://w.example/upd
expect 2 "" "$tvsign" make-list bad.tvl --layout sideways w=http://w.example/upd
expect 2 "" "$tvsign" make-list bad.tvl --layout lines no-equal-sign
wanted_custom=$'[windows.custom]\r\nown=http://own.example/upd\r\n[signature]\r\nsign='
if [[ "$(cat custom.tvl)" == "$wanted_custom"* ]]; then echo "ok: custom.tvl layout"
else echo "FAIL: custom.tvl layout: $(head -c 80 custom.tvl | od -c | head -3)"; failures=$((failures + 1)); fi
if grep -q 'sign=' lines-s.tvl; then echo "FAIL: scrambled list holds sign="; failures=$((failures + 1))
else echo "ok: scrambled list holds no sign="; fi
[ ! -e bad.tvl ] && echo "ok: refused lists are not written" || { echo "FAIL: bad.tvl written"; failures=$((failures + 1)); }

# Announcements from the maker's writer: signed, read back valid, tampered invalid; a line
# the updater would not take as a key line is refused and nothing is written.
expect 0 "" "$tvsign" make-announcement ann.flg "LinkDownload=http://127.0.0.1/dl" Type=4 isTime=1
expect 0 "valid" "$tvsign" verify-text ann.flg
wanted_ann=$'[windows]\r\nLinkDownload=http://127.0.0.1/dl\r\nType=4\r\nisTime=1\r\n[signature]\r\nsign='
if [[ "$(cat ann.flg)" == "$wanted_ann"* ]]; then echo "ok: ann.flg layout"
else echo "FAIL: ann.flg layout: $(head -c 80 ann.flg | od -c | head -3)"; failures=$((failures + 1)); fi
sed 's/Type=4/Type=2/' ann.flg > ann-tampered.flg
expect 1 "invalid: signature does not match" "$tvsign" verify-text ann-tampered.flg
expect 2 "" "$tvsign" make-announcement bad.flg Type=4 Colour=red
expect 2 "" "$tvsign" make-announcement bad.flg ""
[ ! -e bad.flg ] && echo "ok: refused announcements are not written" || { echo "FAIL: bad.flg written"; failures=$((failures + 1)); }

cp "$program" program.exe
expect 1 "invalid: security directory not present" "$tvsign" verify-file program.exe
expect 0 "" "$tvsign" sign-file program.exe
expect 0 "valid" "$tvsign" verify-file program.exe
cp program.exe changed.exe
printf 'Z' | dd of=changed.exe bs=1 seek=600 conv=notrunc 2>/dev/null
expect 1 "invalid: invalid indirect content hash value" "$tvsign" verify-file changed.exe
expect 2 "" "$tvsign" frobnicate program.exe

# Private key files are owner-only from the moment they exist: under a permissive umask they
# are made 0600, and a key file already in the folder (with looser access) is never written
# into: the key set is refused and the file left as it was.
(umask 000 && "$tvsign" keygen keys-new > /dev/null 2>&1)
for key in text-key.pem signer.key issuer1.key issuer2.key; do
  mode="$(stat -c %a "keys-new/$key" 2>/dev/null)"
  if [ "$mode" = 600 ]; then echo "ok: keys-new/$key mode $mode"
  else echo "FAIL: keys-new/$key mode '$mode' (wanted 600)"; failures=$((failures + 1)); fi
done
mkdir -p keys-taken && printf 'old\n' > keys-taken/text-key.pem && chmod 644 keys-taken/text-key.pem
expect 2 "" "$tvsign" keygen keys-taken
if [ "$(cat keys-taken/text-key.pem)" = old ] && [ "$(stat -c %a keys-taken/text-key.pem)" = 644 ]; then
  echo "ok: an existing key file is left as it was"
else
  echo "FAIL: an existing key file was written into"; failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || { echo "$failures round trip(s) failed"; exit 1; }
echo "all round trips as expected"
