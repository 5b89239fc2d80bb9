#!/usr/bin/env bash
# Seeds of the hosts-file fuzzer: a server address line, then a hosts text.   hosts_seeds.sh FOLDER
set -euo pipefail
seeds="$1"
mkdir -p "$seeds"
printf 'http://update.example.com/tavro/\n127.0.0.1 localhost\r\n# 10.0.0.1 update.example.com\r\n10.1.2.3\tUpdate.Example.COM  alias\r\n' > "$seeds/redirected"
printf 'update.example.com:8080\n\n   \n::1 localhost\n' > "$seeds/clean"
printf 'C:\\mirror\\\n127.0.0.1 c:\n' > "$seeds/folder"
