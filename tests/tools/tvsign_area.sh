#!/usr/bin/env bash
# Signed update areas from the command line: "tvsign keygen" makes the two area keys
# (owner-only) and puts their public halves in anchors.pem; "tvsign sign-area" signs a
# folder and "verify-area" accepts it with the updater's code, printing release and expiry;
# a file changed, removed or added after signing is named, a statement with a byte appended
# is refused; the next key signs too; "tvpublish build" signs its area unless --unsigned.
#   tvsign_area.sh TVSIGN TVPUBLISH
set -euo pipefail
tvsign="$1" tvpublish="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "tvsign_area: $*" >&2; exit 1; }
# expect_fail PATTERN COMMAND...: the command exits non-zero and prints PATTERN.
expect_fail() {
  local pattern="$1"; shift
  local out rc=0
  out="$("$@" 2>&1)" || rc=$?
  [ "$rc" -ne 0 ] || fail "accepted: $* ($out)"
  grep -q -- "$pattern" <<<"$out" || fail "no \"$pattern\" in: $out"
}

# keygen: the area keys, private and owner-only; their public halves in the anchor file.
"$tvsign" keygen "$work/keys" >/dev/null
for key in area-key.pem area-next-key.pem; do
  [ "$(stat -c %a "$work/keys/$key")" = 600 ] || fail "$key is not mode 0600"
  openssl rsa -in "$work/keys/$key" -noout -text 2>/dev/null | grep -q 'Private-Key: (3072 bit' ||
    fail "$key is not RSA 3072"
done
[ "$(grep -c 'BEGIN PUBLIC KEY' "$work/keys/anchors.pem")" = 3 ] ||
  fail "anchors.pem lacks the two area public keys"
for key in area-key.pem area-next-key.pem; do
  openssl pkey -in "$work/keys/$key" -pubout | tr -d '\n' > "$work/pubkey"
  tr -d '\n' < "$work/keys/anchors.pem" | grep -qF -- "$(cat "$work/pubkey")" ||
    fail "the public half of $key is not in anchors.pem"
done

# An area signed with the build's development keys, as the updater has them built in.
area="$work/area"
mkdir -p "$area/sub"
printf '[TavroUpdateList]\n+tvrtoday.vdb\n[TavroUpdateListEnd]\n' > "$area/tavro32.lst"
head -c 100000 /dev/urandom > "$area/tvrtoday.vdb"
echo nested > "$area/sub/ignored.txt"
out="$("$tvsign" sign-area "$area" --release 20261214213000 --expires 2030-01-02)"
grep -qx 'release 20261214213000' <<<"$out" || fail "sign-area printed no release: $out"
grep -qx 'expires 2030-01-02 00:00:00 UTC' <<<"$out" || fail "sign-area printed no expiry: $out"
grep -q '^object 100000 [0-9a-f]\{64\} tvrtoday.vdb$' "$area/tavro32.area" || fail "no object line"
! grep -q 'ignored.txt' "$area/tavro32.area" || fail "a subfolder's file was signed"
out="$("$tvsign" verify-area "$area")" || fail "a good area does not verify: $out"
grep -qx 'valid' <<<"$out" && grep -qx 'release 20261214213000' <<<"$out" &&
  grep -qx 'expires 2030-01-02 00:00:00 UTC' <<<"$out" || fail "verify-area printed: $out"

# The defaults: release now (YYYYMMDDhhmmss), expiry 30 days on.
out="$("$tvsign" sign-area "$area")"
release="$(sed -n 's/^release //p' <<<"$out")"
[ "${release:0:8}" = "$(date -u +%Y%m%d)" ] || fail "default release $release is not today"
grep -q "^expires $(date -u -d '+30 days' +%Y-%m-%d) " <<<"$out" || fail "default expiry: $out"
"$tvsign" verify-area "$area" >/dev/null || fail "the default statement does not verify"

# The next key signs too, and the statement names its key.
"$tvsign" sign-area "$area" --next >/dev/null
"$tvsign" verify-area "$area" >/dev/null || fail "a statement of the next key does not verify"

# Damage after signing: each is named and refused.
cp -a "$area" "$work/changed"
printf 'X' | dd of="$work/changed/tvrtoday.vdb" bs=1 seek=5000 conv=notrunc status=none
expect_fail 'tvrtoday.vdb: SHA-256 differs' "$tvsign" verify-area "$work/changed"
cp -a "$area" "$work/longer" && echo more >> "$work/longer/tvrtoday.vdb"
expect_fail 'tvrtoday.vdb: size differs' "$tvsign" verify-area "$work/longer"
cp -a "$area" "$work/removed" && rm "$work/removed/tvrtoday.vdb"
expect_fail 'tvrtoday.vdb: missing' "$tvsign" verify-area "$work/removed"
cp -a "$area" "$work/added" && echo evil > "$work/added/evil.bat"
expect_fail 'evil.bat: not named' "$tvsign" verify-area "$work/added"
cp -a "$area" "$work/appended" && printf 'x' >> "$work/appended/tavro32.area"
expect_fail 'text after the signature line' "$tvsign" verify-area "$work/appended"
cp -a "$area" "$work/expired"
"$tvsign" sign-area "$work/expired" --expires 2020-01-01 >/dev/null
expect_fail 'expired' "$tvsign" verify-area "$work/expired"
# Signed with a key set the updater does not carry.
cp -a "$area" "$work/foreign"
"$tvsign" sign-area "$work/foreign" --keys "$work/keys" >/dev/null
expect_fail 'not a trusted area key' "$tvsign" verify-area "$work/foreign"

# Refusals of the signer itself.
expect_fail 'release' "$tvsign" sign-area "$area" --release 0123
expect_fail 'expires' "$tvsign" sign-area "$area" --expires 2030-02-30
mkdir "$work/nolist" && echo x > "$work/nolist/a.vdb"
expect_fail 'tavro32.lst' "$tvsign" sign-area "$work/nolist"
cp -a "$area" "$work/badname" && echo x > "$work/badname/a%b.vdb"
expect_fail "'%'" "$tvsign" sign-area "$work/badname"

# tvpublish signs what it writes, unless told not to.
mkdir -p "$work/r1"
echo base > "$work/r1/main.vdb"
printf '+main.vdb\n' > "$work/r1/MANIFEST"
out="$("$tvpublish" build "$work/r1" --out "$work/pub" --release 7 --expires 2031-05-06)"
grep -q 'release 7, expires 2031-05-06 00:00:00 UTC' <<<"$out" || fail "tvpublish printed: $out"
out="$("$tvsign" verify-area "$work/pub")" || fail "tvpublish's area does not verify: $out"
grep -q 'tavro32.lst.lzma' "$work/pub/tavro32.area" || fail "the .lzma list is not signed"
"$tvpublish" build "$work/r1" --out "$work/pub" --unsigned >/dev/null
[ ! -e "$work/pub/tavro32.area" ] || fail "--unsigned left a statement"
expect_fail 'area key' "$tvpublish" build "$work/r1" --out "$work/pub2" --keys "$work/nokeys"
echo "tvsign_area: keys, signing, verification and every damage behave"
