#!/usr/bin/env bash
# Update areas and signed server lists for the update-session tests, served by the nginx of the
# HTTP server fixture (tests/support/http_servers.sh, started first):
#   session_areas.sh start FIXTURE_DIR TVPUBLISH KEYTOOL KEYDIR
#   session_areas.sh stop FIXTURE_DIR
# start writes two releases (release 2 changes a little of a large file, changes the daily
# base and adds a base), publishes them with tvpublish under www/session/ (r1: release 1;
# r2: release 2 with patches from release 1; old: release 1 with an older timestamp), and signs
# server lists (custom layout) for the scenarios into FIXTURE_DIR/session/lists/:
#   r1.tvl r2.tvl           the one live server of each release
#   deadlive.tvl            a server nothing listens on, and r1
#   alldead.tvl             two servers nothing listens on
#   oldlive.tvl             the old area and r2
#   redirected.tvl          a host the tests' hosts file redirects, and r1
#   big.tvl                 an area with a file larger than the fixture's small disk, and r1
#   bigpacked.tvl           the big area with only the compressed form of the large file, and r1
#   badlive.tvl             release 1 with an unsigned program module (its installation fails
#                           after placing the bases), and r1
#   sep.tvl                 release 1 with the separator line of newer updaters' entries
#   ann.tvl                 release 1 with a new-version announcement "tavro32.flg", and r1
#   unsigned.tvl            release 1 without a signed statement
#   uoldlive.tvl            unsigned: release 1 with an older timestamp, then release 2
#   expired.tvl             release 1 under an expired statement
#   forged.tvl              release 1 whose statement was changed after signing
#   swapped.tvl             release 1 with a base swapped and its list made to match
#   mirror.tvl              release 1 through a redirection to the mirror nginx server
# Signed areas carry release 100 (r1), 200 (r2) and 50 (old).
# The list parser appends "/windows/" to each URL, so every area lies in a windows/ folder.
set -euo pipefail

# shellcheck source=../../../support/area_fixture.sh
. "$(dirname "$0")/../../../support/area_fixture.sh"
area_begin session_areas session "" "$@"
mkdir -p "$work/releases/r1" "$work/releases/r2" "$work/releases/big" "$work/releases/sep" \
  "$work/releases/bad"

# Release contents from a seeded generator: the same bytes on every run.
python3 - "$work/releases" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(20261214)
def data(n):
    return rng.randbytes(n)
main_vdb = data(64 * 1024)
engine = bytearray(data(512 * 1024))
daily1 = data(8 * 1024)
daily2 = data(8 * 1024)
extra = data(16 * 1024)
def write(rel, name, content):
    with open(os.path.join(root, rel, name), "wb") as f:
        f.write(content)
# The daily base is listed first: the updater still places it last.
write("r1", "MANIFEST", b"+tvrtoday.vdb\n+main.vdb\n+engine.dat\n")
write("r1", "main.vdb", main_vdb)
write("r1", "engine.dat", bytes(engine))
write("r1", "tvrtoday.vdb", daily1)
engine2 = bytearray(engine)
for i in range(200 * 1024, 200 * 1024 + 4096):
    engine2[i] ^= 0x5A
write("r2", "MANIFEST", b"+tvrtoday.vdb\n+main.vdb\n+engine.dat\n+extra.vdb\n")
write("r2", "main.vdb", main_vdb)
write("r2", "engine.dat", bytes(engine2))
write("r2", "tvrtoday.vdb", daily2)
write("r2", "extra.vdb", extra)
# Larger than the 1 MiB small disk, and incompressible.
write("big", "MANIFEST", b"+huge.dat\n+tvrtoday.vdb\n")
write("big", "huge.dat", data(2 * 1024 * 1024))
write("big", "tvrtoday.vdb", daily1)
# Release 1 and a program module without a signature, which the installation refuses.
write("bad", "MANIFEST", b"+tvrtoday.vdb\n+main.vdb\n+engine.dat\n+unsigned.dll\n")
write("bad", "main.vdb", main_vdb)
write("bad", "engine.dat", bytes(engine))
write("bad", "tvrtoday.vdb", daily1)
write("bad", "unsigned.dll", b"MZ" + data(4 * 1024))
write("sep", "MANIFEST", b"+tvrtoday.vdb\n+main.vdb\n+engine.dat\n[---]\n")
write("sep", "main.vdb", main_vdb)
write("sep", "engine.dat", bytes(engine))
write("sep", "tvrtoday.vdb", daily1)
PY

# Signed with the fixture's key set; release numbers as the scenarios need them.
publish() { "$tvpublish" build "$@" --keys "$keydir" >/dev/null; }
publish "$work/releases/r1" --out "$www/r1/windows" --timestamp 200 --release 100
publish "$work/releases/r2" --previous "$work/releases/r1" --out "$www/r2/windows" \
  --timestamp 300 --release 200
publish "$work/releases/r1" --out "$www/old/windows" --timestamp 100 --release 50
publish "$work/releases/big" --out "$www/big/windows" --timestamp 200 --release 100
publish "$work/releases/bad" --out "$www/bad/windows" --timestamp 200 --release 100
publish "$work/releases/sep" --out "$www/sep/windows" --timestamp 200 --release 100
# Unsigned areas, for the administrator who accepts them, with the timestamp rule between them.
publish "$work/releases/r1" --out "$www/unsigned/windows" --timestamp 200 --unsigned
publish "$work/releases/r1" --out "$www/uold/windows" --timestamp 100 --unsigned
publish "$work/releases/r2" --previous "$work/releases/r1" --out "$www/ur2/windows" \
  --timestamp 300 --unsigned
# A statement that expired.
publish "$work/releases/r1" --out "$www/expired/windows" --timestamp 200 --release 100 \
  --expires 2020-01-01
# A statement changed after it was signed (a higher release written into it).
cp -r "$www/r1" "$www/forged"
sed -i 's/^release 100$/release 999/' "$www/forged/windows/tavro32.area"
# A base swapped, published again with its list (and CRC-32) made to match, under the genuine
# statement of release 1.
mkdir -p "$work/releases/swapped"
cp "$work/releases/r1/"* "$work/releases/swapped/"
printf 'a swapped base that would blind the scanner\n' > "$work/releases/swapped/main.vdb"
publish "$work/releases/swapped" --out "$www/swapped/windows" --timestamp 200 --unsigned
cp "$www/r1/windows/tavro32.area" "$www/swapped/windows/tavro32.area"

# The big area without the plain form of the large file: its compressed form fills the disk,
# then the fall-back to the plain form fails otherwise (not found).
cp -r "$www/big" "$www/bigpacked"
rm "$www/bigpacked/windows/huge.dat"

# The announcement area: release 1's area with an announcement file beside it, signed again.
cp -r "$www/r1" "$www/ann"
printf 'new version announced\r\n' > "$www/ann/windows/tavro32.flg"
"$tvsign" --keys "$keydir" sign-area "$www/ann/windows" --release 100 >/dev/null

dead_port="$(area_free_port)"
live="http://127.0.0.1:$NGINX_PORT/session"
dead="http://127.0.0.1:$dead_port"
area_list r1.tvl "live=$live/r1"
area_list r2.tvl "live=$live/r2"
area_list deadlive.tvl "dead=$dead/session/r1" "live=$live/r1"
area_list alldead.tvl "dead1=$dead/one" "dead2=$dead/two"
area_list oldlive.tvl "old=$live/old" "live=$live/r2"
area_list redirected.tvl "redirected=http://update.redirected.test/session/r1" "live=$live/r1"
area_list big.tvl "big=$live/big" "live=$live/r1"
area_list bigpacked.tvl "big=$live/bigpacked" "live=$live/r1"
area_list badlive.tvl "bad=$live/bad" "live=$live/r1"
area_list sep.tvl "live=$live/sep"
area_list ann.tvl "ann=$live/ann" "live=$live/r1"
area_list unsigned.tvl "live=$live/unsigned"
area_list uoldlive.tvl "old=$live/uold" "live=$live/ur2"
area_list expired.tvl "live=$live/expired"
area_list forged.tvl "live=$live/forged"
area_list swapped.tvl "live=$live/swapped"
area_list mirror.tvl "mirror=http://127.0.0.1:$NGINX_PORT/tomirror/session/r1"
