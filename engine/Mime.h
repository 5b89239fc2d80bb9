// MIME messages as containers: the leaf parts of a multipart message are its items (decoded
// from base64 or quoted-printable), a nested multipart part or an attached message is an
// item holding that entity (itself a container), and the body of a single-part message is
// the message's one item.
#pragma once

#include "EngineCore.h"

struct MimeSpan {
    uint32_t start;
    uint32_t length;
};

enum MimeEncoding : uint8_t { MIME_IDENTITY = 0, MIME_BASE64 = 1, MIME_QUOTED_PRINTABLE = 2 };

struct MimePart {
    MimeSpan body;  // the encoded body, or the whole nested entity
    MimeSpan name;  // raw file name parameter (may be quoted); length 0 when none
    uint8_t encoding;
    uint8_t entity;  // 1: the item is a nested entity, passed on as it is
};

struct MimeMessage {
    MimePart* parts;
    uint32_t count;
};

constexpr uint32_t kMimeMaxParts = 65536;

// True when the data starts with a header block of a message (fields, then an empty line).
bool MimeDetect(const unsigned char* data, uint32_t size);
// Splits the message into items; false when out of memory.
bool MimeOpen(const unsigned char* data, uint32_t size, MimeMessage* message);
void MimeClose(MimeMessage* message);
// The item's name: the file name parameter, or "body" / "partN" (N from 1).
void MimeItemName(const unsigned char* data, const MimeMessage& message, uint32_t index, char* out,
                  uint32_t outSize);
// Size of the item's decoded content.
uint32_t MimeDecodedSize(const unsigned char* data, const MimePart& part);
// The item's decoded content (a view into data for an identity-encoded part). False when out
// of memory.
bool MimeExtract(const unsigned char* data, const MimePart& part, Blob* out);

// Decoders, also used on their own: they write to out when it is not null and return the
// number of bytes produced.
uint32_t DecodeBase64(const unsigned char* in, uint32_t size, unsigned char* out);
uint32_t DecodeQuotedPrintable(const unsigned char* in, uint32_t size, unsigned char* out);
