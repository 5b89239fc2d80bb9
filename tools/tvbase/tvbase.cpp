// tvbase: the virus-base compiler. Turns a readable text source into a *.vdb base file of
// the reference engine, or prints the header and records of a base file.
//
//   tvbase SOURCE.txt OUTPUT.vdb
//   tvbase --dump FILE.vdb
//
// Source lines (# starts a comment):
//   title "text"                 up to 31 characters
//   kind main | extra            main sets the main-base kind bit
//   number N                     base number (0-32767)
//   sort K1 K2 K3                the three sort keys
//   created SECONDS              creation time, seconds since 1970-01-01 UTC
//   record CATEGORY "Name" text "bytes" [at OFFSET] [action ACTION]
//                                ACTION: hang, fault, stall, spill, allocloop, infohang,
//                                infofault or ownfault (test-only behaviour of the engine)
//   record CATEGORY "Name" text "bytes" at OFFSET action packed|immunized
//                                (a packer or immunizer mark: reported, never a finding)
//   record CATEGORY "Name" hex 0011AABB [at OFFSET] [action ...]
//   record CATEGORY "Name" md5 HEX32 size N
//   record CATEGORY "Name" file "path"          (MD5 and size of the file, relative to the source)
// Quoted strings take the escapes \\ \" \n \r \t and \xHH.
#include "format/Checksums.h"
#include "format/VdbFormat.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Holds one base record. offset is the match position for an at-pattern and the file size for a
// hash record. action defaults to VDB_REPORT when no action is given.
struct Record {
    uint8_t type = 0, category = 0, action = VDB_REPORT;
    std::string name;
    std::string data;
    uint32_t offset = 0;
};

// Records keep their source order. A keyword given twice keeps its last value.
struct Base {
    std::string title;
    bool main = false;
    uint32_t number = 0;
    uint32_t sort[3] = {0, 0, 0};
    uint32_t created = 0;
    std::vector<Record> records;
};

// Its own type lets ParseSource add path:line only to parse errors; other exceptions reach main
// without that prefix.
struct SourceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Returns -1 for a character that is not a hex digit; each caller checks for it.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits a line into words; quoted words have their escapes resolved.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isspace(static_cast<unsigned char>(line[i]))) ++i;
        // '#' starts a comment only at the start of a word. "a#b" stays one word, and inside
        // quotes '#' is plain text.
        if (i >= line.size() || line[i] == '#') break;
        std::string word;
        // A quoted word ends at its closing quote even with no space after it, so "ab"cd yields
        // the two words ab and cd. An empty "" yields an empty word.
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c != '\\') {
                    word += c;
                    continue;
                }
                // A backslash as the last character of the line has nothing to escape.
                if (i >= line.size()) throw SourceError("escape at end of line");
                c = line[i++];
                switch (c) {
                    case 'n': word += '\n'; break;
                    case 'r': word += '\r'; break;
                    case 't': word += '\t'; break;
                    case '\\': word += '\\'; break;
                    case '"': word += '"'; break;
                    case 'x': {
                        // \x takes exactly two hex digits: "\x41z" gives the byte 0x41 and then
                        // 'z', while "\x4" is rejected.
                        if (i + 2 > line.size() || HexDigit(line[i]) < 0 ||
                            HexDigit(line[i + 1]) < 0)
                            throw SourceError("bad \\x escape");
                        word += char(HexDigit(line[i]) * 16 + HexDigit(line[i + 1]));
                        i += 2;
                        break;
                    }
                    default: throw SourceError(std::string("unknown escape \\") + c);
                }
            }
            if (!closed) throw SourceError("unterminated string");
        } else {
            // An unquoted word runs to the next whitespace, so a quote inside it, as in ab"c,
            // stays literal.
            while (i < line.size() && !isspace(static_cast<unsigned char>(line[i])))
                word += line[i++];
        }
        words.push_back(word);
    }
    return words;
}

// Base 0 follows C prefixes: "16", "0x10" and "020" all give 16. Trailing characters ("12a"), an
// empty text, ERANGE and values above max are rejected; "-1" wraps to the largest value and fails
// the max check.
uint32_t Number(const std::string& text, uint32_t max)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = strtoull(text.c_str(), &end, 0);
    if (text.empty() || *end || errno || v > max) throw SourceError("bad number '" + text + "'");
    return uint32_t(v);
}

std::string Hex(const std::string& text)
{
    // Needs an even, non-zero digit count, upper or lower case: "0011AABB" becomes 4 bytes.
    if (text.empty() || text.size() % 2) throw SourceError("bad hex bytes '" + text + "'");
    std::string out;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) throw SourceError("bad hex bytes '" + text + "'");
        out += char(hi * 16 + lo);
    }
    return out;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SourceError("cannot read '" + path + "'");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string FolderOf(const std::string& path)
{
    // Keeps the trailing slash so the folder joins a name directly: "bases/src.txt" gives
    // "bases/". Only '/' is searched, so a path without it gives an empty folder, and files then
    // resolve against the working directory.
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

Record ParseRecord(const std::vector<std::string>& w, const std::string& folder)
{
    // Five words are the least a record can have: record, category, name, kind and value.
    if (w.size() < 5) throw SourceError("record needs a category, a name, a kind and a value");
    Record r;
    const uint32_t category = Number(w[1], 255);
    // Accepts 1, 2 and 4 to 9; 0, 3 and anything above 9 are rejected.
    if (category != 1 && category != 2 && !(category >= 4 && category <= 9))
        throw SourceError("category must be 1, 2 or 4-9");
    r.category = uint8_t(category);
    r.name = w[2];
    if (r.name.empty() || r.name.size() > 255) throw SourceError("name must have 1-255 characters");
    const std::string& kind = w[3];
    // Index of the first optional key/value pair. An md5 record uses "size N" as words 5 and 6, so
    // its options start at 7.
    size_t next = 5;
    if (kind == "text" || kind == "hex") {
        r.data = kind == "text" ? w[4] : Hex(w[4]);
        r.type = VDB_PATTERN_ANYWHERE;
    } else if (kind == "md5") {
        r.data = Hex(w[4]);
        if (r.data.size() != 16) throw SourceError("md5 needs 32 hex digits");
        if (w.size() < 7 || w[5] != "size") throw SourceError("md5 needs 'size N'");
        // For hash records, the offset field carries the expected file size.
        r.offset = Number(w[6], 0xFFFFFFFFu);
        r.type = VDB_HASH;
        next = 7;
    } else if (kind == "file") {
        // The path is taken relative to the source file's folder; the file's MD5 and length become
        // the record's data and offset.
        const std::string content = ReadFile(folder + w[4]);
        unsigned char digest[16];
        Md5::Digest(reinterpret_cast<const unsigned char*>(content.data()), content.size(), digest);
        r.data.assign(reinterpret_cast<const char*>(digest), 16);
        r.offset = uint32_t(content.size());
        r.type = VDB_HASH;
    } else {
        throw SourceError("unknown record kind '" + kind + "'");
    }
    // Hash data is always 16 bytes, so only patterns can be empty. The 4096 cap keeps header +
    // 255-byte name + data within the 16-bit record size.
    if ((r.type != VDB_HASH && r.data.empty()) || r.data.size() > 4096)
        throw SourceError("pattern must have 1-4096 bytes");
    // Options come in key/value pairs, and a later action overrides an earlier one. "at" is
    // accepted only while the type is still PATTERN_ANYWHERE, so a second "at", or "at" on a hash
    // record, ends up as unexpected.
    while (next < w.size()) {
        if (next + 1 >= w.size()) throw SourceError("'" + w[next] + "' needs a value");
        const std::string& key = w[next];
        const std::string& value = w[next + 1];
        if (key == "at" && r.type == VDB_PATTERN_ANYWHERE) {
            r.offset = Number(value, 0xFFFFFFFFu);
            r.type = VDB_PATTERN_AT;
        } else if (key == "action") {
            if (value == "hang")
                r.action = VDB_HANG;
            else if (value == "fault")
                r.action = VDB_FAULT;
            else if (value == "stall")
                r.action = VDB_STALL;
            else if (value == "spill")
                r.action = VDB_SPILL;
            else if (value == "packed")
                r.action = VDB_PACKED;
            else if (value == "immunized")
                r.action = VDB_IMMUNIZED;
            else if (value == "allocloop")
                r.action = VDB_ALLOC_LOOP;
            else if (value == "infohang")
                r.action = VDB_INFO_HANG;
            else if (value == "infofault")
                r.action = VDB_INFO_FAULT;
            else if (value == "ownfault")
                r.action = VDB_OWN_FAULT;
            else
                throw SourceError(
                    "action must be hang, fault, stall, spill, packed, immunized, allocloop, "
                    "infohang, infofault or ownfault");
        } else {
            throw SourceError("unexpected '" + key + "'");
        }
        next += 2;
    }
    // Checked after all options, so "action packed at 10" and "at 10 action packed" are treated
    // the same.
    if (VdbIsMarker(r.action) && r.type != VDB_PATTERN_AT)
        throw SourceError("a packed or immunized mark needs 'at OFFSET'");
    return r;
}

Base ParseSource(const std::string& path)
{
    std::ifstream in(path);
    if (!in) throw SourceError("cannot read '" + path + "'");
    Base base;
    const std::string folder = FolderOf(path);
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        try {
            // Every SourceError thrown while handling the line, including those from Words and
            // ParseRecord, is rethrown with a "path:line: " prefix.
            const std::vector<std::string> w = Words(line);
            if (w.empty()) continue;
            const std::string& key = w[0];
            if (key == "record") {
                base.records.push_back(ParseRecord(w, folder));
                continue;
            }
            if (key == "sort") {
                if (w.size() != 4) throw SourceError("sort needs three keys");
                // Each sort key is limited to 16 bits, because Serialize stores it with VdbPut16.
                for (int i = 0; i < 3; ++i) base.sort[i] = Number(w[i + 1], 0xFFFF);
                continue;
            }
            // Every other keyword takes exactly one word, so a title must be quoted if it contains
            // spaces.
            if (w.size() != 2) throw SourceError("'" + key + "' needs one value");
            if (key == "title") {
                // The title must be shorter than kTitleSize, so the zero-filled header keeps at
                // least one zero byte after it.
                if (w[1].size() >= vdb::kTitleSize) throw SourceError("title too long");
                base.title = w[1];
            } else if (key == "kind") {
                if (w[1] != "main" && w[1] != "extra")
                    throw SourceError("kind must be main or extra");
                base.main = w[1] == "main";
            } else if (key == "number") {
                // The limit matches the 0x7FFF mask Dump applies when it reads the number back
                // from the kind field.
                base.number = Number(w[1], 0x7FFF);
            } else if (key == "created") {
                base.created = Number(w[1], 0xFFFFFFFFu);
            } else {
                throw SourceError("unknown keyword '" + key + "'");
            }
        } catch (const SourceError& e) {
            throw SourceError(path + ":" + std::to_string(lineNumber) + ": " + e.what());
        }
    }
    return base;
}

// The record area is built first, because the header stores its size, CRC and record count.
std::string Serialize(const Base& base)
{
    std::string area;
    for (const Record& r : base.records) {
        unsigned char h[kVdbRecordHeaderSize];
        // Record size is header plus name plus data. For example, a 5-character name with MD5 data
        // is kVdbRecordHeaderSize + 21.
        VdbPut16(h, uint16_t(kVdbRecordHeaderSize + r.name.size() + r.data.size()));
        h[2] = r.type;
        h[3] = r.category;
        h[4] = r.action;
        // The name length takes one byte, which is why ParseRecord caps names at 255 characters.
        h[5] = uint8_t(r.name.size());
        VdbPut16(h + 6, uint16_t(r.data.size()));
        VdbPut32(h + 8, r.offset);
        area.append(reinterpret_cast<const char*>(h), sizeof h);
        area += r.name;
        area += r.data;
    }
    // Starts zeroed, so unset fields and the bytes after the title stay zero.
    unsigned char header[kVdbHeaderSize] = {};
    memcpy(header + vdb::kSignatureOffset, "ITVR", 4);
    VdbPut16(header + vdb::kVersionOffset, kVdbFormatVersion);
    VdbPut16(header + vdb::kHeaderSizeOffset, uint16_t(kVdbHeaderSize));
    memcpy(header + vdb::kTitleOffset, base.title.data(), base.title.size());
    VdbPut32(header + vdb::kAreaSizeOffset, uint32_t(area.size()));
    memcpy(header + vdb::kMarkerOffset, "nayk", 4);
    // The CRC covers only the record area, starting from 0.
    VdbPut32(header + vdb::kAreaCrcOffset,
             Crc32Update(0, reinterpret_cast<const unsigned char*>(area.data()), area.size()));
    VdbPut32(header + vdb::kRecordCountOffset, uint32_t(base.records.size()));
    VdbPut16(header + vdb::kSortKey1Offset, uint16_t(base.sort[0]));
    VdbPut16(header + vdb::kSortKey2Offset, uint16_t(base.sort[1]));
    VdbPut16(header + vdb::kSortKey3Offset, uint16_t(base.sort[2]));
    // The main-kind bit is ORed with the base number in the same 16-bit field.
    VdbPut16(header + vdb::kKindOffset, uint16_t((base.main ? kVdbMainBaseKind : 0) | base.number));
    VdbPut32(header + vdb::kCreatedOffset, base.created);
    return std::string(reinterpret_cast<const char*>(header), sizeof header) + area;
}

int Dump(const std::string& path)
{
    const std::string file = ReadFile(path);
    // A file shorter than a header is rejected before any field is read.
    if (file.size() < kVdbHeaderSize) throw SourceError(path + ": shorter than a header");
    const unsigned char* h = reinterpret_cast<const unsigned char*>(file.data());
    const uint16_t kind = VdbGet16(h + vdb::kKindOffset);
    printf("%s: %s base %u \"%.31s\", %u records, sort keys %u %u %u, created %u\n", path.c_str(),
           (kind & kVdbMainBaseKind) ? "main" : "extra", kind & 0x7FFF,
           reinterpret_cast<const char*>(h + vdb::kTitleOffset),
           VdbGet32(h + vdb::kRecordCountOffset), VdbGet16(h + vdb::kSortKey1Offset),
           VdbGet16(h + vdb::kSortKey2Offset), VdbGet16(h + vdb::kSortKey3Offset),
           VdbGet32(h + vdb::kCreatedOffset));
    size_t pos = kVdbHeaderSize;
    // pos never passes the file size, because each step is checked against the bytes left. So the
    // subtraction cannot wrap, and the loop stops once fewer bytes than a record header remain.
    while (file.size() - pos >= kVdbRecordHeaderSize) {
        const unsigned char* r = h + pos;
        const uint16_t size = VdbGet16(r);
        // A size smaller than a record header would not move past the header, and a larger size
        // than the bytes left would run past the end; either stops the listing.
        if (size < kVdbRecordHeaderSize || size > file.size() - pos) break;
        // The name is printed with its length byte, since it is not zero-terminated in the file.
        printf("  type %u category %u action %u %.*s\n", r[2], r[3], r[4], r[5],
               reinterpret_cast<const char*>(r + kVdbRecordHeaderSize));
        pos += size;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        // "--dump" is tested first, so the same two-argument form otherwise means SOURCE OUTPUT.
        if (argc == 3 && std::string(argv[1]) == "--dump") return Dump(argv[2]);
        if (argc != 3) {
            fprintf(stderr, "usage: tvbase SOURCE.txt OUTPUT.vdb | tvbase --dump FILE.vdb\n");
            return 2;
        }
        const std::string out = Serialize(ParseSource(argv[1]));
        // The base is written under a temporary name and renamed afterwards, so a failed write
        // leaves nothing half-written under the output name.
        const std::string temporary = std::string(argv[2]) + ".tmp";
        {
            // The inner scope closes the stream before the rename.
            std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
            if (!file.write(out.data(), std::streamsize(out.size())) || !file.flush())
                throw SourceError("cannot write '" + temporary + "'");
        }
        if (std::rename(temporary.c_str(), argv[2]) != 0)
            throw SourceError(std::string("cannot write '") + argv[2] + "'");
        return 0;
    } catch (const std::exception& e) {
        fprintf(stderr, "tvbase: %s\n", e.what());
        return 1;
    }
}
