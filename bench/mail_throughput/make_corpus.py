#!/usr/bin/env python3
"""Writes the mail benchmark's corpus: stored messages as a mail server hands them over.

    make_corpus.py FOLDER [--count N] [--seed S]    (messages in FOLDER/mail)

A fixed seed gives the same files every time: plain-text and quoted-printable notes,
base64 attachments of 20-200 KB, ZIP archives (deflated and stored), and a share of
messages carrying the standard anti-virus test file (as an attachment of its own, inside a
deflated ZIP, inside a stored ZIP). FOLDER/expected.txt lists the carrying messages, one
name a line, for the run script to hold both scanners' findings against.
"""
import argparse
import base64
import io
import os
import random
import sys
import zipfile

WORDS = ("account invoice meeting report quarter shipment delivery schedule figures budget "
         "review draft contract customer supplier order payment reminder holiday office "
         "server backup update notice agenda minutes project summary attached please find "
         "regards thanks kind the a of and to in for with on at from by this that is are").split()

MESSAGES = 400
CARRIERS = 60          # messages with the test file
ATTACHMENT_MIN = 20 * 1024
ATTACHMENT_MAX = 200 * 1024


def test_file():
    # Kept in pieces so that no source file holds the test string itself.
    return ("X5O!P%@AP[4" + chr(0x5C) + "PZX54(P^)7CC)7}$" + "EICAR-STANDARD-" +
            "ANTIVIRUS-TEST-FILE!$H+H*").encode("ascii")


def text(rng, size):
    """Readable lines of words, CRLF line breaks, about size bytes."""
    out, line, n = [], [], 0
    while n < size:
        w = rng.choice(WORDS)
        line.append(w)
        n += len(w) + 1
        if sum(len(x) + 1 for x in line) > 66:
            out.append(" ".join(line))
            line = []
            n += 1
    if line:
        out.append(" ".join(line))
    return "\r\n".join(out) + "\r\n"


def binary(rng, size):
    """Bytes that do not compress: a random block with a small structured header."""
    return b"\x25PDF-1.4\n" + rng.randbytes(size)


def base64_lines(data):
    enc = base64.b64encode(data).decode("ascii")
    return "\r\n".join(enc[i:i + 76] for i in range(0, len(enc), 76)) + "\r\n"


def quoted_printable(s):
    out, col = [], 0
    for ch in s:
        if ch in "\r\n":
            out.append(ch)
            col = 0
            continue
        piece = ch if (32 <= ord(ch) < 127 and ch != "=") else "=%02X" % ord(ch)
        if col + len(piece) > 75:
            out.append("=\r\n")
            col = 0
        out.append(piece)
        col += len(piece)
    return "".join(out)


def make_zip(members, deflate):
    buf = io.BytesIO()
    method = zipfile.ZIP_DEFLATED if deflate else zipfile.ZIP_STORED
    with zipfile.ZipFile(buf, "w", method) as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, date_time=(2026, 12, 1, 9, 30, 0))
            info.compress_type = method
            z.writestr(info, data)
    return buf.getvalue()


def headers(i, subject, content_type, extra=""):
    return ("Return-Path: <sender%d@example.test>\r\n"
            "Received: from mx%d.example.test (127.0.0.1) by mail.example.test\r\n"
            "From: Sender %d <sender%d@example.test>\r\n"
            "To: desk@example.test\r\n"
            "Subject: %s\r\n"
            "Date: Mon, 14 Dec 2026 09:%02d:%02d +0000\r\n"
            "Message-ID: <%06d@example.test>\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: %s\r\n%s\r\n") % (i, i % 7, i, i, subject, (i // 60) % 60, i % 60, i,
                                            content_type, extra)


def multipart(i, subject, body, attachments):
    boundary = "----=_Part_%d_%d" % (i, 4711 + i)
    out = [headers(i, subject, 'multipart/mixed; boundary="%s"' % boundary),
           "This is a multi-part message in MIME format.\r\n\r\n",
           "--%s\r\nContent-Type: text/plain; charset=us-ascii\r\n"
           "Content-Transfer-Encoding: 7bit\r\n\r\n%s\r\n" % (boundary, body)]
    for name, ctype, data in attachments:
        out.append("--%s\r\nContent-Type: %s; name=\"%s\"\r\n"
                   "Content-Transfer-Encoding: base64\r\n"
                   "Content-Disposition: attachment; filename=\"%s\"\r\n\r\n%s\r\n"
                   % (boundary, ctype, name, name, base64_lines(data)))
    out.append("--%s--\r\n" % boundary)
    return "".join(out)


def message(rng, i, carrier_kind):
    """One message; carrier_kind is None or how it carries the test file."""
    size = rng.randint(ATTACHMENT_MIN, ATTACHMENT_MAX)
    note = text(rng, rng.randint(300, 2500))
    if carrier_kind == "attachment":
        return multipart(i, "Tool for you", note,
                         [("tool.com", "application/octet-stream", test_file())])
    if carrier_kind == "zip-deflated":
        z = make_zip([("readme.txt", text(rng, 4000).encode()), ("tool.com", test_file())], True)
        return multipart(i, "Tools archive", note, [("tools.zip", "application/zip", z)])
    if carrier_kind == "zip-stored":
        z = make_zip([("tool.com", test_file())], False)
        return multipart(i, "Stored archive", note, [("stored.zip", "application/zip", z)])

    kind = rng.random()
    if kind < 0.36:
        return headers(i, "Note %d" % i, "text/plain; charset=us-ascii",
                       "Content-Transfer-Encoding: 7bit\r\n") + text(rng, rng.randint(2000, 20000))
    if kind < 0.48:
        html = "<html><body><p>" + text(rng, rng.randint(3000, 20000)).replace(
            "\r\n", "</p>\r\n<p>") + "</p></body></html>\r\n"
        return headers(i, "Newsletter %d" % i, "text/html; charset=utf-8",
                       "Content-Transfer-Encoding: quoted-printable\r\n") + quoted_printable(html)
    if kind < 0.70:
        return multipart(i, "Document %d" % i, note,
                         [("document%d.pdf" % i, "application/pdf", binary(rng, size))])
    if kind < 0.80:
        return multipart(i, "Report %d" % i, note,
                         [("report%d.txt" % i, "text/plain", text(rng, size).encode())])
    members = [("sheet%d.csv" % k, text(rng, size // 2).encode()) for k in range(2)]
    return multipart(i, "Archive %d" % i, note,
                     [("archive%d.zip" % i, "application/zip", make_zip(members, True))])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--count", type=int, default=MESSAGES)
    parser.add_argument("--seed", type=int, default=19)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    mail = os.path.join(args.folder, "mail")
    os.makedirs(mail, exist_ok=True)
    carriers = set(rng.sample(range(args.count), min(CARRIERS, args.count)))
    kinds = ("attachment", "zip-deflated", "zip-stored")
    expected, total = [], 0
    for i in range(args.count):
        kind = kinds[i % 3] if i in carriers else None
        data = message(rng, i, kind).encode("latin-1")
        name = "msg%04d.eml" % i
        with open(os.path.join(mail, name), "wb") as f:
            f.write(data)
        total += len(data)
        if kind:
            expected.append(name)
    with open(os.path.join(args.folder, "expected.txt"), "w") as f:
        f.write("".join(n + "\n" for n in expected))
    print("corpus: %d messages, %.1f MB, %d carry the test file, in %s"
          % (args.count, total / 1e6, len(expected), mail), file=sys.stderr)


if __name__ == "__main__":
    main()
