#!/usr/bin/env bash
# Writes a folder of sample mail messages for trying the scanner:
#   clean.eml            plain text, nothing found
#   attachment.eml       the standard anti-virus test file as a base64 attachment
#   zipped.eml           the test file inside a ZIP attachment
#   nested.eml           the test file in a ZIP inside a ZIP inside a ZIP
#   quoted.eml           the test file in a quoted-printable body
#   encrypted.eml        a password-protected ZIP attachment
#   too-deep.eml         the test file nested deeper than the archive-level limit allows
#   twice.eml            the test file attached twice (one name reported)
#   mailer-b.eml         a mass-mailer sample that only the next daily base names
#                        (engine/bases/next/tvrtoday-added.txt: Tavro.Sample.Mailer.B)
#
#   make-samples.sh FOLDER [DEPTH]      DEPTH: nesting of too-deep.eml (default 70)
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: make-samples.sh FOLDER [DEPTH]" >&2; exit 2; }
out="$1"
depth="${2:-70}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The test file, assembled from two halves so that this script is not itself one.
printf '%s%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$EICAR-STANDARD-' 'ANTIVIRUS-TEST-FILE!$H+H*' > "$work/eicar.com"

# message FILE SUBJECT [ATTACHMENT-NAME ATTACHMENT-FILE]...
message() {
  local file="$1" subject="$2"
  shift 2
  {
    printf 'From: sender@example.test\r\nTo: rcpt@example.test\r\nSubject: %s\r\n' "$subject"
    printf 'MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary="tvsample"\r\n\r\n'
    printf -- '--tvsample\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nSample message: %s\r\n\r\n' "$subject"
    while [ $# -ge 2 ]; do
      printf -- '--tvsample\r\nContent-Type: application/octet-stream; name="%s"\r\n' "$1"
      printf 'Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename="%s"\r\n\r\n' "$1"
      base64 -w 76 "$2" | sed 's/$/\r/'
      printf '\r\n'
      shift 2
    done
    printf -- '--tvsample--\r\n'
  } > "$out/$file"
}

printf 'From: sender@example.test\r\nTo: rcpt@example.test\r\nSubject: hello\r\n\r\nNothing to see here.\r\n' > "$out/clean.eml"
message attachment.eml "test file attached" eicar.com "$work/eicar.com"
message twice.eml "test file twice" one.com "$work/eicar.com" two.com "$work/eicar.com"

# The mass-mailer sample: its mark is assembled from two halves, like the test file.
printf '%s%s\r\n' 'TAVRO-SAMPLE-MAILER-' 'B:4d2e88' > "$work/mailer.txt"
message mailer-b.eml "your invoice" invoice.txt "$work/mailer.txt"

(cd "$work" && zip -q -X level1.zip eicar.com)
message zipped.eml "test file zipped" eicar.zip "$work/level1.zip"

(cd "$work" && cp level1.zip inner.zip && zip -q -X level2.zip inner.zip && mv level2.zip middle.zip \
   && zip -q -X level3.zip middle.zip)
message nested.eml "test file in nested archives" nested.zip "$work/level3.zip"

(cd "$work" && zip -q -X -P secret encrypted.zip eicar.com)
message encrypted.eml "password-protected archive" encrypted.zip "$work/encrypted.zip"

(cd "$work" && cp level1.zip deep.zip && for ((i = 0; i < depth; i++)); do
   mv deep.zip d.zip && zip -q -X -0 deep.zip d.zip && rm d.zip; done)
message too-deep.eml "test file nested $depth archives deep" deep.zip "$work/deep.zip"

{
  printf 'From: sender@example.test\r\nTo: rcpt@example.test\r\nSubject: quoted-printable\r\n'
  printf 'MIME-Version: 1.0\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n'
  sed 's/=/=3D/g' "$work/eicar.com"
  printf '\r\n'
} > "$out/quoted.eml"

ls "$out"/*.eml
