#!/usr/bin/env bash
# Seeds of the updater shell's fuzzers.   seeds.sh language_file|ini_text|command_line LNGPACK FOLDER
# LNGPACK (the maker's language-file packer) makes a valid language file for the first kind.
set -euo pipefail
kind="$1" lngpack="$2" seeds="$3"
mkdir -p "$seeds"
case "$kind" in
  language_file)
    body="$seeds/body.txt"
    {
      printf '%s\r\n' "qwertyuiop[]asdfghjkl;'zxcvbnm,./qwertyuiopasdfghjklz" \
                      "QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>?QWERTYUIOPASDFGHJKLZ" \
                      "skipped one" "skipped two" "skipped three"
      for ((i = 0; i < 583; i++)); do printf '"Meldung %d mit Text"\r\n' "$i"; done
    } > "$body"
    "$lngpack" pack "$body" "$seeds/de.lng" Deutsch >/dev/null
    head -c 200 "$body" > "$seeds/body-start"
    rm -f "$body"
    ;;
  ini_text)
    printf '[Common]\r\nLngFileName=deutsch.lng\r\nLogFileName=tavroupw.log\r\nLimitLog=1\r\n[Windows]\r\nAutoUpdate=1\r\nProxyMode=2\r\nProxyAddress=proxy.example:3128\r\nCheckHOSTSFile=1\r\n' > "$seeds/settings"
    printf 'stray line\n[windows]\nActionAdware=2\n[Other]\nX=1\n[Windows]\nDayOfWeek=3\n' > "$seeds/sections"
    ;;
  command_line)
    printf '/GO /ST /QU' > "$seeds/unattended"
    printf '/PURL:127.0.0.1:3128 /PUSER:name /PPASS:"a b" /DBG:3 /LNG:deutsch.lng' > "$seeds/proxy"
    printf '/UA /NOLZMA /NOPATCH /DIR:"C:\\Program Files\\Tavro" /MDEF:X=1 /unknown "quoted \\" word"' > "$seeds/mixed"
    ;;
  *) echo "seeds: unknown kind $kind" >&2; exit 2 ;;
esac
