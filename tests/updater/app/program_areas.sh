#!/usr/bin/env bash
# Update areas, signed server lists and a stalling server for the updater program's tests,
# beside the nginx of the HTTP server fixture (tests/support/http_servers.sh, started first):
#   program_areas.sh start FIXTURE_DIR TVPUBLISH KEYTOOL KEYDIR
#   program_areas.sh stop FIXTURE_DIR
# start publishes release 1 and release 2 (patches from release 1) under www/app/, starts a
# server that answers every request with the head of a long body and then stops sending, and
# signs one server list (custom layout) per scenario into FIXTURE_DIR/app/lists/:
#   r1.tvl  r2.tvl   the live area of each release
#   dead.tvl         one server nothing listens on
#   stall.tvl        the stalling server
# FIXTURE_DIR/app/releases/r1 and r2 hold the published files as they must arrive.
set -euo pipefail

# The stalling server of an earlier start, if any.
area_on_stop() {
  local pid
  [ -f "$work/stall.pid" ] || return 0
  pid="$(cat "$work/stall.pid")"
  kill "$pid" 2>/dev/null || true
  rm -f "$work/stall.pid"
}
# shellcheck source=../../support/area_fixture.sh
. "$(dirname "$0")/../../support/area_fixture.sh"
area_begin program_areas app "" "$@"
mkdir -p "$work/releases/r1" "$work/releases/r2"

# Release contents from a seeded generator: the same bytes on every run.
python3 - "$work/releases" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(17)
def data(n):
    return bytes(rng.getrandbits(8) for _ in range(n))
main_vdb = data(48 * 1024)
engine = bytearray(data(96 * 1024))
def write(rel, name, content):
    with open(os.path.join(root, rel, name), "wb") as f:
        f.write(content)
write("r1", "MANIFEST", b"+tvrtoday.vdb\n+main.vdb\n+engine.dat\n")
write("r1", "main.vdb", main_vdb)
write("r1", "engine.dat", bytes(engine))
write("r1", "tvrtoday.vdb", data(4 * 1024))
for i in range(40 * 1024, 42 * 1024):
    engine[i] ^= 0x3C
write("r2", "MANIFEST", b"+tvrtoday.vdb\n+main.vdb\n+engine.dat\n")
write("r2", "main.vdb", main_vdb)
write("r2", "engine.dat", bytes(engine))
write("r2", "tvrtoday.vdb", data(4 * 1024))
PY

"$tvpublish" build "$work/releases/r1" --out "$www/r1/windows" --timestamp 200 --release 100 \
  --keys "$keydir" >/dev/null
"$tvpublish" build "$work/releases/r2" --previous "$work/releases/r1" --out "$www/r2/windows" \
  --timestamp 300 --release 200 --keys "$keydir" >/dev/null

# The stalling server: every answer announces a long body, sends a little of it and then
# nothing more while the connection stays open.
stall_port="$(area_free_port)"
python3 - "$stall_port" >"$work/stall.log" 2>&1 <<'PY' &
import socket, sys, threading, time
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", int(sys.argv[1])))
listener.listen(16)
held = []
def serve(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return
        data += chunk
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n" + b"x" * 512)
    held.append(conn)
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
PY
echo $! >"$work/stall.pid"
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$stall_port") 2>/dev/null && break
  sleep 0.1
done

dead_port="$(area_free_port)"
live="http://127.0.0.1:$NGINX_PORT/app"
area_list r1.tvl "live=$live/r1"
area_list r2.tvl "live=$live/r2"
area_list dead.tvl "dead=http://127.0.0.1:$dead_port/app/r1"
area_list stall.tvl "stall=http://127.0.0.1:$stall_port/app/r1"
echo "STALL_PORT=$stall_port" >"$work/app.env"
