#!/usr/bin/env bash
# Real servers for the updater's transport tests, on 127.0.0.1 with free ports:
#   nginx      serving DIR/www; /auth/ behind basic authentication; /r416/ answers 416;
#              /moved/X redirects (302) to /X;
#              access log DIR/access.log with the Range header and the status of each request
#   tinyproxy  with basic authentication, in front of anything on 127.0.0.1
#   small disk a 1 MiB tmpfs at DIR/smalldisk, seen by the Wine prefix as drive T: (when the
#              machine allows mounting; otherwise the drive is absent and servers.env says so)
#
#   http_servers.sh start DIR [WINEPREFIX]   writes the configurations, password files and
#                                            DIR/servers.env (KEY=VALUE lines), starts them
#   http_servers.sh stop DIR [WINEPREFIX]    stops everything start started, removes the drive,
#                                            and fails when a server log holds a test password
#
# Used as a CTest fixture (setup and cleanup), so the servers stop also when a test fails.
set -euo pipefail

cmd="${1:-}"
dir="${2:-}"
prefix="${3:-}"
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: http_servers.sh start|stop DIR [WINEPREFIX]" >&2; exit 2; }
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"

# Test credentials: made up for the test servers only.
server_user=tvserver
server_password=srv-Pw-4417
proxy_user=tvproxy
proxy_password=prx-Pw-8823
small_drive=t

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

stop_pid_file() {
  local file="$1" pid
  [ -f "$file" ] || return 0
  pid="$(cat "$file" 2>/dev/null || true)"
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$file"
}

wait_port() {
  local port="$1"
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "http_servers: nothing listens on port $port" >&2
  return 1
}

stop_all() {
  stop_pid_file "$dir/nginx.pid"
  stop_pid_file "$dir/tinyproxy.pid"
  if [ -n "$prefix" ] && [ -L "$prefix/dosdevices/$small_drive:" ]; then
    rm -f "$prefix/dosdevices/$small_drive:"
  fi
  if mountpoint -q "$dir/smalldisk" 2>/dev/null; then
    umount "$dir/smalldisk" || umount -l "$dir/smalldisk" || true
  fi
}

start_all() {
  stop_all
  mkdir -p "$dir/www" "$dir/tmp" "$dir/smalldisk"
  rm -f "$dir/access.log" "$dir/nginx-error.log" "$dir/tinyproxy.log"
  local nginx_port proxy_port mirror_port user_line=""
  nginx_port="$(free_port)"
  proxy_port="$(free_port)"
  mirror_port="$(free_port)"
  [ "$(id -u)" = 0 ] && user_line="user root root;"

  printf '%s:%s\n' "$server_user" "$(openssl passwd -apr1 "$server_password")" > "$dir/htpasswd"

  cat > "$dir/nginx.conf" <<CONF
$user_line
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/nginx-error.log;
events { worker_connections 64; }
http {
  log_format tvtest '\$request_method \$uri \$status range="\$http_range" user="\$remote_user"';
  access_log $dir/access.log tvtest;
  client_body_temp_path $dir/tmp/body;
  proxy_temp_path $dir/tmp/proxy;
  fastcgi_temp_path $dir/tmp/fastcgi;
  uwsgi_temp_path $dir/tmp/uwsgi;
  scgi_temp_path $dir/tmp/scgi;
  default_type application/octet-stream;
  keepalive_timeout 30;
  server {
    listen 127.0.0.1:$nginx_port;
    root $dir/www;
    location /auth/ {
      auth_basic "update area";
      auth_basic_user_file $dir/htpasswd;
    }
    location /r416/ { return 416; }
    location /moved/ {
      absolute_redirect off;
      rewrite ^/moved/(.*)\$ /\$1 redirect;
    }
    # Another server (a mirror on its own port) serves what is asked for here.
    location /tomirror/ {
      rewrite ^/tomirror/(.*)\$ http://127.0.0.1:$mirror_port/\$1 redirect;
    }
  }
  # The mirror: the same files on another port.
  server {
    listen 127.0.0.1:$mirror_port;
    root $dir/www;
  }
}
CONF
  nginx -p "$dir" -c "$dir/nginx.conf" </dev/null >"$dir/nginx-start.log" 2>&1

  cat > "$dir/tinyproxy.conf" <<CONF
Port $proxy_port
Listen 127.0.0.1
Timeout 60
LogFile "$dir/tinyproxy.log"
LogLevel Connect
PidFile "$dir/tinyproxy.pid"
MaxClients 20
Allow 127.0.0.1
BasicAuth $proxy_user $proxy_password
DisableViaHeader Yes
CONF
  [ "$(id -u)" = 0 ] && printf 'User root\nGroup root\n' >> "$dir/tinyproxy.conf"
  tinyproxy -c "$dir/tinyproxy.conf" </dev/null >"$dir/tinyproxy-start.log" 2>&1

  wait_port "$nginx_port"
  wait_port "$mirror_port"
  wait_port "$proxy_port"

  # The small disk: a real full disk for the disk-full transfer.
  local drive=""
  if [ -n "$prefix" ] && mount -t tmpfs -o size=1m tavro-smalldisk "$dir/smalldisk" 2>/dev/null; then
    "$(dirname "$0")/../../scripts/wine.sh" prepare "$prefix" >/dev/null
    mkdir -p "$prefix/dosdevices"
    ln -sfn "$dir/smalldisk" "$prefix/dosdevices/$small_drive:"
    drive="T:"
  fi

  cat > "$dir/servers.env" <<ENV
NGINX_PORT=$nginx_port
MIRROR_PORT=$mirror_port
PROXY_PORT=$proxy_port
SERVER_USER=$server_user
SERVER_PASSWORD=$server_password
PROXY_USER=$proxy_user
PROXY_PASSWORD=$proxy_password
SMALL_DRIVE=$drive
ENV
}

# No password, plain or as a Basic credential, may reach a log of the servers.
check_logs() {
  local secret found=0
  for secret in "$server_password" "$proxy_password" \
      "$(printf '%s:%s' "$server_user" "$server_password" | base64)" \
      "$(printf '%s:%s' "$proxy_user" "$proxy_password" | base64)"; do
    for log in "$dir/access.log" "$dir/nginx-error.log" "$dir/tinyproxy.log"; do
      if [ -f "$log" ] && grep -qF "$secret" "$log"; then
        echo "http_servers: a test password appears in $log" >&2
        found=1
      fi
    done
  done
  return "$found"
}

case "$cmd" in
  start) start_all ;;
  stop) stop_all; rm -f "$dir/servers.env"; check_logs ;;
  *) echo "http_servers: unknown command $cmd" >&2; exit 2 ;;
esac
