// MIME structure: header blocks, fields and parameters, multipart splitting, and the
// base64 and quoted-printable decoders.
#include "Mime.h"

namespace {

constexpr uint32_t kMaxHeaderBlock = 256 * 1024;

unsigned char Lower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

bool EqualNoCase(const unsigned char* a, const char* b, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (Lower(a[i]) != Lower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

bool IsFieldNameChar(unsigned char c)
{
    return c > 32 && c < 127 && c != ':';
}
bool IsSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// End of the line starting at pos (the index of its '\n', or size).
uint32_t LineEnd(const unsigned char* d, uint32_t size, uint32_t pos)
{
    return EngineFindByte(d, size, pos, '\n');
}

// Length of the line's text without its line break.
uint32_t TextEnd(const unsigned char* d, uint32_t start, uint32_t end)
{
    return (end > start && d[end - 1] == '\r') ? end - 1 : end;
}

// Finds the empty line ending the header block of the entity at d[0..size): *bodyStart is
// the first byte after it. False when there is none (within the block limit).
bool HeaderBlock(const unsigned char* d, uint32_t size, uint32_t* headerEnd, uint32_t* bodyStart)
{
    uint32_t pos = 0;
    while (pos < size && pos < kMaxHeaderBlock) {
        const uint32_t end = LineEnd(d, size, pos);
        if (TextEnd(d, pos, end) == pos) {
            *headerEnd = pos;
            *bodyStart = end < size ? end + 1 : size;
            return true;
        }
        pos = end + 1;
    }
    return false;
}

// The raw value of a header field (unfolding left to the readers, which treat line breaks as
// spaces); false when the field is absent.
bool Field(const unsigned char* d, uint32_t headerEnd, const char* name, MimeSpan* value)
{
    const uint32_t nameLength = uint32_t(EngineStrLen(name, 64));
    uint32_t pos = 0;
    while (pos < headerEnd) {
        uint32_t end = LineEnd(d, headerEnd, pos);
        if (end - pos > nameLength && d[pos + nameLength] == ':' &&
            EqualNoCase(d + pos, name, nameLength)) {
            const uint32_t start = pos + nameLength + 1;
            // Continuation lines start with a space or a tab.
            while (end + 1 < headerEnd && (d[end + 1] == ' ' || d[end + 1] == '\t'))
                end = LineEnd(d, headerEnd, end + 1);
            value->start = start;
            value->length = end - start;
            return true;
        }
        pos = end + 1;
    }
    return false;
}

// True when the field value's first token (the media type or the encoding) starts with the
// given lower-case text.
bool ValueStartsWith(const unsigned char* d, const MimeSpan& v, const char* text)
{
    uint32_t i = v.start;
    const uint32_t end = v.start + v.length;
    while (i < end && IsSpace(d[i])) ++i;
    const uint32_t n = uint32_t(EngineStrLen(text, 64));
    return end - i >= n && EqualNoCase(d + i, text, n);
}

// A parameter of a field value ("name=value" or name="value" after a ';'). The span covers
// the value with its quotes, if any.
bool Parameter(const unsigned char* d, const MimeSpan& v, const char* name, MimeSpan* out)
{
    const uint32_t n = uint32_t(EngineStrLen(name, 64));
    const uint32_t end = v.start + v.length;
    bool quoted = false;
    for (uint32_t i = v.start; i < end; ++i) {
        if (d[i] == '"') quoted = !quoted;
        if (quoted || d[i] != ';') continue;
        uint32_t p = i + 1;
        while (p < end && IsSpace(d[p])) ++p;
        if (end - p <= n || !EqualNoCase(d + p, name, n)) continue;
        p += n;
        while (p < end && IsSpace(d[p])) ++p;
        if (p >= end || d[p] != '=') continue;
        ++p;
        while (p < end && IsSpace(d[p])) ++p;
        uint32_t q = p;
        if (q < end && d[q] == '"') {
            ++q;
            while (q < end && d[q] != '"') {
                if (d[q] == '\\' && q + 1 < end) ++q;
                ++q;
            }
            if (q < end) ++q;
        } else {
            while (q < end && d[q] != ';' && !IsSpace(d[q])) ++q;
        }
        out->start = p;
        out->length = q - p;
        return true;
    }
    return false;
}

// Copies a parameter value without its quotes and escapes.
uint32_t Unquote(const unsigned char* d, const MimeSpan& s, char* out, uint32_t outSize)
{
    uint32_t i = s.start, end = s.start + s.length, n = 0;
    if (i < end && d[i] == '"') {
        ++i;
        if (end > i && d[end - 1] == '"') --end;
    }
    for (; i < end && n + 1 < outSize; ++i) {
        if (d[i] == '\\' && i + 1 < end) ++i;
        if (d[i] == '\r' || d[i] == '\n') continue;
        out[n++] = char(d[i]);
    }
    out[n] = 0;
    return n;
}

// Describes the entity at d[start..start+size) as one part.
void DescribeEntity(const unsigned char* d, uint32_t start, uint32_t size, MimePart* part,
                    bool* multipart, MimeSpan* boundary)
{
    *multipart = false;
    part->encoding = MIME_IDENTITY;
    part->entity = 0;
    part->name = {0, 0};
    uint32_t headerEnd = 0, bodyStart = 0;
    if (!HeaderBlock(d + start, size, &headerEnd, &bodyStart)) {
        // No header block: the whole entity is plain body.
        part->body = {start, size};
        return;
    }
    const unsigned char* e = d + start;
    part->body = {start + bodyStart, size - bodyStart};
    MimeSpan type = {0, 0}, value = {0, 0};
    const bool hasType = Field(e, headerEnd, "content-type", &type);
    if (Field(e, headerEnd, "content-transfer-encoding", &value)) {
        if (ValueStartsWith(e, value, "base64"))
            part->encoding = MIME_BASE64;
        else if (ValueStartsWith(e, value, "quoted-printable"))
            part->encoding = MIME_QUOTED_PRINTABLE;
    }
    if (Field(e, headerEnd, "content-disposition", &value) &&
        Parameter(e, value, "filename", &part->name)) {
        part->name.start += start;
    } else if (hasType && Parameter(e, type, "name", &part->name)) {
        part->name.start += start;
    }
    if (hasType && ValueStartsWith(e, type, "multipart/") &&
        Parameter(e, type, "boundary", boundary)) {
        boundary->start += start;
        *multipart = true;
    }
    if (hasType && ValueStartsWith(e, type, "message/rfc822")) {
        part->entity = 1;  // the attached message as it stands
        part->encoding = MIME_IDENTITY;
    }
}

// Is there a delimiter line "--boundary" at pos (start of a line)? *close is set for the
// closing "--boundary--"; *next is the start of the following line.
bool Delimiter(const unsigned char* d, uint32_t size, uint32_t pos, const char* b, uint32_t bl,
               bool* close, uint32_t* next)
{
    if (size - pos < bl + 2 || d[pos] != '-' || d[pos + 1] != '-' ||
        !EngineEqual(d + pos + 2, b, bl))
        return false;
    uint32_t p = pos + 2 + bl;
    *close = size - p >= 2 && d[p] == '-' && d[p + 1] == '-';
    if (*close) p += 2;
    while (p < size && (d[p] == ' ' || d[p] == '\t')) ++p;
    if (p < size && d[p] != '\r' && d[p] != '\n') return false;
    const uint32_t end = LineEnd(d, size, p);
    *next = end < size ? end + 1 : size;
    return true;
}

bool AddPart(MimeMessage* m, uint32_t* capacity, const MimePart& part)
{
    if (m->count >= kMimeMaxParts) return true;  // further parts are not listed
    if (m->count == *capacity) {
        const uint32_t grown = *capacity ? *capacity * 2 : 8;
        MimePart* parts = static_cast<MimePart*>(EngineAlloc(grown * sizeof(MimePart)));
        if (!parts) return false;
        EngineCopy(parts, m->parts, m->count * sizeof(MimePart));
        EngineFree(m->parts);
        m->parts = parts;
        *capacity = grown;
    }
    m->parts[m->count++] = part;
    return true;
}

// Base64 characters by byte: the six-bit value, or one of two marks (both above 63).
constexpr uint8_t kBase64Skip = 0xFF;     // line breaks and stray characters
constexpr uint8_t kBase64Padding = 0xFE;  // '=': the data ends here

struct Base64Table {
    uint8_t value[256];
    constexpr Base64Table() : value()
    {
        for (int c = 0; c < 256; ++c) value[c] = kBase64Skip;
        for (int c = 0; c < 26; ++c) {
            value['A' + c] = uint8_t(c);
            value['a' + c] = uint8_t(c + 26);
        }
        for (int c = 0; c < 10; ++c) value['0' + c] = uint8_t(c + 52);
        value['+'] = 62;
        value['/'] = 63;
        value['='] = kBase64Padding;
    }
};
constexpr Base64Table kBase64;

// The same values already in place within a group of four characters (18, 12, 6 and 0 bits
// up), and a bit of their own for the characters that are not base64 or are padding.
constexpr uint32_t kBase64GroupMark = 0x80000000u;
struct Base64GroupTable {
    uint32_t at[4][256];
    constexpr Base64GroupTable() : at()
    {
        constexpr Base64Table values;
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 256; ++c)
                at[k][c] = values.value[c] < 64 ? uint32_t(values.value[c]) << (18 - 6 * k)
                                                : kBase64GroupMark;
    }
};
constexpr Base64GroupTable kBase64Group;

int HexValue(unsigned char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool MimeDetect(const unsigned char* d, uint32_t size)
{
    if (!d || size == 0) return false;
    // Line by line up to the empty line ending the header block: every line before it must be
    // a field, a continuation of one, or a leading mbox "From " line. Most objects that are
    // not messages fail on their first line.
    uint32_t pos = 0;
    bool first = true;
    while (pos < size && pos < kMaxHeaderBlock) {
        const uint32_t end = LineEnd(d, size, pos);
        if (TextEnd(d, pos, end) == pos) return !first;  // a header block needs a field
        const bool mboxLine = first && end - pos >= 5 && EngineEqual(d + pos, "From ", 5);
        if (!mboxLine) {
            if (d[pos] == ' ' || d[pos] == '\t') {
                if (first) return false;  // a continuation needs a field before it
            } else {
                uint32_t i = pos;
                while (i < end && IsFieldNameChar(d[i])) ++i;
                if (i == pos || i >= end || d[i] != ':') return false;
            }
        }
        first = false;
        pos = end + 1;
    }
    return false;
}

bool MimeOpen(const unsigned char* d, uint32_t size, MimeMessage* m)
{
    m->parts = nullptr;
    m->count = 0;
    uint32_t capacity = 0;
    MimePart top;
    bool multipart = false;
    MimeSpan boundarySpan = {0, 0};
    DescribeEntity(d, 0, size, &top, &multipart, &boundarySpan);
    char boundary[80];
    const uint32_t bl = multipart ? Unquote(d, boundarySpan, boundary, sizeof boundary) : 0;
    if (bl == 0) return AddPart(m, &capacity, top);  // single part: the body is the item

    // Skip the preamble up to the first delimiter, then take each part in turn.
    const uint32_t bodyEnd = top.body.start + top.body.length;
    uint32_t pos = top.body.start;
    uint32_t partStart = 0;
    bool inPart = false, close = false;
    while (pos < bodyEnd) {
        uint32_t next = 0;
        if (Delimiter(d, bodyEnd, pos, boundary, bl, &close, &next)) {
            if (inPart) {
                // The line break before the delimiter belongs to the delimiter.
                uint32_t partEnd = pos;
                if (partEnd > partStart && d[partEnd - 1] == '\n') --partEnd;
                if (partEnd > partStart && d[partEnd - 1] == '\r') --partEnd;
                MimePart part;
                bool nested = false;
                MimeSpan unused;
                DescribeEntity(d, partStart, partEnd - partStart, &part, &nested, &unused);
                if (nested) {
                    part.entity = 1;
                    part.encoding = MIME_IDENTITY;
                    part.body = {partStart, partEnd - partStart};
                }
                if (!AddPart(m, &capacity, part)) return false;
            }
            if (close) return true;
            inPart = true;
            partStart = next;
            pos = next;
            continue;
        }
        const uint32_t end = LineEnd(d, bodyEnd, pos);
        pos = end < bodyEnd ? end + 1 : bodyEnd;
    }
    if (inPart && partStart < bodyEnd) {  // a message cut short: the last part runs to its end
        MimePart part;
        bool nested = false;
        MimeSpan unused;
        DescribeEntity(d, partStart, bodyEnd - partStart, &part, &nested, &unused);
        if (nested) {
            part.entity = 1;
            part.encoding = MIME_IDENTITY;
            part.body = {partStart, bodyEnd - partStart};
        }
        if (!AddPart(m, &capacity, part)) return false;
    }
    return true;
}

void MimeClose(MimeMessage* m)
{
    EngineFree(m->parts);
    m->parts = nullptr;
    m->count = 0;
}

void MimeItemName(const unsigned char* d, const MimeMessage& m, uint32_t index, char* out,
                  uint32_t outSize)
{
    const MimePart& part = m.parts[index];
    if (part.name.length && Unquote(d, part.name, out, outSize) > 0) return;
    if (m.count == 1 && index == 0 && !part.entity) {
        EngineStrCopy(out, outSize, "body", 4);
        return;
    }
    char text[16] = "part";
    uint32_t n = index + 1, digits = 0;
    char reversed[12];
    do {
        reversed[digits++] = char('0' + n % 10);
        n /= 10;
    } while (n);
    for (uint32_t i = 0; i < digits; ++i) text[4 + i] = reversed[digits - 1 - i];
    text[4 + digits] = 0;
    EngineStrCopy(out, outSize, text, 4 + digits);
}

uint32_t MimeDecodedSize(const unsigned char* d, const MimePart& part)
{
    const unsigned char* body = d + part.body.start;
    switch (part.encoding) {
        case MIME_BASE64: return DecodeBase64(body, part.body.length, nullptr);
        case MIME_QUOTED_PRINTABLE: return DecodeQuotedPrintable(body, part.body.length, nullptr);
        default: return part.body.length;
    }
}

bool MimeExtract(const unsigned char* d, const MimePart& part, Blob* out)
{
    const unsigned char* body = d + part.body.start;
    out->owned = nullptr;
    if (part.encoding == MIME_IDENTITY) {
        out->data = body;
        out->size = part.body.length;
        return true;
    }
    // Decoded in one pass into a block of the largest size the encoding allows: four base64
    // characters give three bytes, quoted-printable never grows.
    const uint32_t length = part.body.length;
    const uint32_t bound =
        part.encoding == MIME_BASE64 ? uint32_t(uint64_t(length) * 3 / 4 + 3) : length;
    unsigned char* block = static_cast<unsigned char*>(EngineAlloc(size_t(bound) + 1));
    if (!block) return false;
    const uint32_t size = part.encoding == MIME_BASE64 ? DecodeBase64(body, length, block)
                                                       : DecodeQuotedPrintable(body, length, block);
    out->data = block;
    out->size = size;
    out->owned = block;
    return true;
}

uint32_t DecodeBase64(const unsigned char* in, uint32_t size, unsigned char* out)
{
    if (!out) {
        // Only the size: six bits for each character before the padding.
        const uint32_t end = EngineFindByte(in, size, 0, '=');
        uint64_t characters = 0;
        for (uint32_t i = 0; i < end; ++i) characters += kBase64.value[in[i]] < 64;
        return uint32_t(characters * 6 / 8);
    }
    uint32_t n = 0, bits = 0;
    int have = 0;
    uint32_t i = 0;
    while (i < size) {
        // Whole groups of four characters while no bits are pending: three bytes at once.
        if (have == 0) {
            const auto& t = kBase64Group.at;
            while (size - i >= 4) {
                const uint32_t group =
                    t[0][in[i]] | t[1][in[i + 1]] | t[2][in[i + 2]] | t[3][in[i + 3]];
                if (group & kBase64GroupMark) break;
                out[n] = uint8_t(group >> 16);
                out[n + 1] = uint8_t(group >> 8);
                out[n + 2] = uint8_t(group);
                n += 3;
                i += 4;
            }
            if (i >= size) break;
        }
        const uint8_t v = kBase64.value[in[i++]];
        if (v == kBase64Padding) break;
        if (v == kBase64Skip) continue;
        bits = (bits << 6) | v;
        have += 6;
        if (have >= 8) {
            have -= 8;
            out[n++] = uint8_t(bits >> have);
        }
    }
    return n;
}

uint32_t DecodeQuotedPrintable(const unsigned char* in, uint32_t size, unsigned char* out)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < size; ++i) {
        unsigned char c = in[i];
        if (c == '=') {
            // A soft line break: '=' at the end of a line, possibly after trailing blanks.
            uint32_t j = i + 1;
            while (j < size && (in[j] == ' ' || in[j] == '\t')) ++j;
            if (j < size && (in[j] == '\r' || in[j] == '\n')) {
                if (in[j] == '\r' && j + 1 < size && in[j + 1] == '\n') ++j;
                i = j;
                continue;
            }
            if (j == size) break;
            if (i + 2 < size && HexValue(in[i + 1]) >= 0 && HexValue(in[i + 2]) >= 0) {
                c = uint8_t(HexValue(in[i + 1]) * 16 + HexValue(in[i + 2]));
                i += 2;
            }
        }
        if (out) out[n] = c;
        ++n;
    }
    return n;
}
