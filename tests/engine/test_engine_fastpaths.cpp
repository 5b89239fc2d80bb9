// The engine core's fast paths held against plain, obviously right versions of the same
// work: the one-pass search for "anywhere" records against a search offset by offset and
// record by record, the base64 decoder's four-character groups against bit-by-bit decoding,
// the word-at-a-time byte search against a byte loop, the line-by-line message detection
// against splitting the header block first, and the table-driven deflate decoder on streams
// that change block kinds mid-byte.
#include "Bases.h"
#include "EngineCore.h"
#include "Inflate.h"
#include "Mime.h"
#include "SampleMail.h"
#include "Scanner.h"
#include "format/Checksums.h"
#include "format/VdbFormat.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <random>
#include <string>
#include <vector>

extern std::atomic<int> g_engineCoreStop;

namespace {

const unsigned char* Bytes(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

void Put16(std::string& s, size_t at, uint32_t v)
{
    s[at] = char(v & 0xFF);
    s[at + 1] = char((v >> 8) & 0xFF);
}
void Put32(std::string& s, size_t at, uint32_t v)
{
    Put16(s, at, v & 0xFFFF);
    Put16(s, at + 2, v >> 16);
}

// A base file holding one "anywhere" record per pattern, named "r<index>".
std::string BaseOf(const std::vector<std::string>& patterns)
{
    std::string area;
    for (size_t i = 0; i < patterns.size(); ++i) {
        const std::string name = "r" + std::to_string(i);
        std::string record(kVdbRecordHeaderSize, '\0');
        Put16(record, 0, uint32_t(kVdbRecordHeaderSize + name.size() + patterns[i].size()));
        record[2] = char(VDB_PATTERN_ANYWHERE);
        record[3] = 1;  // category: infected
        record[4] = char(VDB_REPORT);
        record[5] = char(name.size());
        Put16(record, 6, uint32_t(patterns[i].size()));
        area += record + name + patterns[i];
    }
    std::string header(kVdbHeaderSize, '\0');
    header.replace(vdb::kSignatureOffset, 4, "ITVR");
    Put16(header, vdb::kVersionOffset, kVdbFormatVersion);
    Put16(header, vdb::kHeaderSizeOffset, kVdbHeaderSize);
    Put32(header, vdb::kAreaSizeOffset, uint32_t(area.size()));
    header.replace(vdb::kMarkerOffset, 4, "nayk");
    Put32(header, vdb::kAreaCrcOffset, Crc32Update(0, Bytes(area), area.size()));
    Put32(header, vdb::kRecordCountOffset, uint32_t(patterns.size()));
    return header + area;
}

// The record a plain search finds: the lowest offset, and at one offset the first record in
// base order. -1 when none.
int PlainSearch(const std::vector<std::string>& patterns, const std::string& data)
{
    for (size_t at = 0; at < data.size(); ++at)
        for (size_t i = 0; i < patterns.size(); ++i)
            if (data.compare(at, patterns[i].size(), patterns[i]) == 0 &&
                at + patterns[i].size() <= data.size())
                return int(i);
    return -1;
}

int FoundIndex(const VdbRecord* r)
{
    if (!r) return -1;
    return std::stoi(std::string(reinterpret_cast<const char*>(r->name) + 1, r->nameLength - 1));
}

struct RecordSet {
    const char* what;
    std::vector<std::string> patterns;
};

std::string Long(size_t n, char first)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(first + i % 7);
    return s;
}

// Objects drawn from a small alphabet (so that partial matches are frequent), with patterns
// and their prefixes planted at random places, at the very start and the very end.
std::vector<std::string> Objects(const std::vector<std::string>& patterns, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<std::string> objects = {"", "a", std::string(70000, 'a')};
    for (int n = 0; n < 60; ++n) {
        std::string o(rng() % 3000, '\0');
        for (char& c : o) c = "abcAB\x00\xff"[rng() % 7];
        for (int k = rng() % 3; k > 0; --k) {
            const std::string& p = patterns[rng() % patterns.size()];
            const std::string piece = (rng() % 2) ? p : p.substr(0, p.size() - 1);
            const size_t at = rng() % (o.size() + 1);
            o.insert(at, piece);
        }
        if (n % 5 == 0) o += patterns[rng() % patterns.size()];
        if (n % 7 == 0) o = patterns[rng() % patterns.size()] + o;
        objects.push_back(o);
    }
    // A record beyond the first stop-check interval of a large object.
    objects.push_back(std::string(200000, 'b') + patterns.back() + "tail");
    return objects;
}

TEST(AnywhereSearch, FindsWhatAPlainSearchFinds)
{
    const RecordSet sets[] = {
        {"one byte record among longer ones", {"abcab", "B", "ca"}},
        {"two-byte window", {"ab", "ba", "Bab"}},
        {"shared prefixes, base order decides", {"abcA", "abc", "abcAB", "bc"}},
        {"long records only", {Long(40, 'a'), Long(70, 'b'), "abcabcabcabcabcabcabcAB"}},
        {"records longer than the window limit", {Long(300, 'a'), Long(600, 'A')}},
        {"zero and high bytes", {std::string("\x00\xff\x00", 3), std::string("a\x00", 2)}},
        {"the test file", {samples::TestFile()}},
    };
    uint32_t seed = 1;
    for (const RecordSet& set : sets) {
        SCOPED_TRACE(set.what);
        const std::string file = BaseOf(set.patterns);
        VirusBases* bases = BasesCreate();
        ASSERT_EQ(BasesAddFile(bases, Bytes(file), uint32_t(file.size())),
                  int(set.patterns.size()));
        ASSERT_TRUE(BasesFinish(bases));
        for (const std::string& o : Objects(set.patterns, seed++)) {
            bool stopped = true;
            const int found = FoundIndex(BasesMatch(bases, Bytes(o), uint32_t(o.size()), &stopped));
            EXPECT_FALSE(stopped);
            EXPECT_EQ(found, PlainSearch(set.patterns, o)) << "object of " << o.size() << " bytes";
        }
        BasesDestroy(bases);
    }
}

TEST(AnywhereSearch, StopFlagEndsALongSearchWithoutAFinding)
{
    const std::vector<std::string> patterns = {Long(30, 'a')};
    const std::string file = BaseOf(patterns);
    VirusBases* bases = BasesCreate();
    ASSERT_EQ(BasesAddFile(bases, Bytes(file), uint32_t(file.size())), 1);
    ASSERT_TRUE(BasesFinish(bases));
    // Nothing in the object lets the window rest: every step is a long shift.
    const std::string object = std::string(1 << 20, 'z') + patterns[0];
    bool stopped = false;
    g_engineCoreStop = 1;
    const VdbRecord* r = BasesMatch(bases, Bytes(object), uint32_t(object.size()), &stopped);
    g_engineCoreStop = 0;
    EXPECT_EQ(r, nullptr);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(FoundIndex(BasesMatch(bases, Bytes(object), uint32_t(object.size()), &stopped)), 0);
    EXPECT_FALSE(stopped);
    BasesDestroy(bases);
}

// --- Base64 -----------------------------------------------------------------------------

std::string PlainBase64(const std::string& in)
{
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int have = 0;
    for (char c : in) {
        if (c == '=') break;
        const size_t v = alphabet.find(c);
        if (v == std::string::npos) continue;
        bits = (bits << 6) | uint32_t(v);
        have += 6;
        if (have >= 8) {
            have -= 8;
            out += char((bits >> have) & 0xFF);
        }
    }
    return out;
}

TEST(Base64, GroupsOfFourDecodeAsBitByBit)
{
    std::mt19937 rng(64);
    std::vector<std::string> inputs = {
        "", "TWFu", "TWE=", "TQ==", "TWFuTWFu\r\nTWE", "=TWFu", "TW\r\nFu", "T W F u", "TWFu=TWFu"};
    for (int n = 0; n < 300; ++n) {
        const std::string data(rng() % 400, '\0');
        std::string encoded = samples::Base64(data, 1 + rng() % 80);
        // Stray characters, odd line breaks and early padding at random places.
        for (int k = rng() % 4; k > 0; --k)
            encoded.insert(rng() % (encoded.size() + 1), 1, " \r\n\t*=-"[rng() % 7]);
        inputs.push_back(encoded);
    }
    for (const std::string& in : inputs) {
        const std::string expected = PlainBase64(in);
        std::vector<unsigned char> out(in.size() + 8, 0xAA);
        const uint32_t n = DecodeBase64(Bytes(in), uint32_t(in.size()), out.data());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), n), expected) << in;
        EXPECT_EQ(DecodeBase64(Bytes(in), uint32_t(in.size()), nullptr), expected.size()) << in;
    }
}

TEST(Base64, ExtractedPartsHaveTheirDecodedSize)
{
    const std::string data = std::string(5000, 'x') + samples::TestFile();
    const std::string message =
        samples::MessageWithAttachments("note", {{"a.bin", data}, {"b.txt", "short"}});
    MimeMessage m;
    ASSERT_TRUE(MimeOpen(Bytes(message), uint32_t(message.size()), &m));
    ASSERT_EQ(m.count, 3u);
    for (uint32_t i = 0; i < m.count; ++i) {
        Blob blob;
        ASSERT_TRUE(MimeExtract(Bytes(message), m.parts[i], &blob));
        EXPECT_EQ(blob.size, MimeDecodedSize(Bytes(message), m.parts[i]));
        if (i == 1) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob.data), blob.size), data);
        }
        BlobRelease(blob);
    }
    MimeClose(&m);
}

// Items listed and skipped, listed and scanned: each scanned item is the decoded part, its
// listed size is the decoded size, and nothing decoded for a skipped item outlives the walk
// (the leak checker of the host build sees to that).
TEST(Base64, ItemsAreDecodedOnceWhetherScannedOrSkipped)
{
    const std::string main = BaseOf({samples::TestFile()});
    VirusBases* bases = BasesCreate();
    ASSERT_EQ(BasesAddFile(bases, Bytes(main), uint32_t(main.size())), 1);
    ASSERT_TRUE(BasesFinish(bases));
    const std::string infected = "prefix " + samples::TestFile() + " suffix";
    const std::string message = samples::MessageWithAttachments(
        "note", {{"a.bin", std::string(3000, 'a')}, {"b.com", infected}, {"c.txt", "clean"}});
    for (int scanned = -1; scanned < 4; ++scanned) {
        SCOPED_TRACE(scanned);
        Scanner s = {};
        s.bases = bases;
        ScannerReset(&s);
        unsigned char* copy = static_cast<unsigned char*>(EngineAlloc(message.size()));
        memcpy(copy, message.data(), message.size());
        ASSERT_EQ(ScannerScanObject(&s, {copy, uint32_t(message.size()), copy}),
                  tvEngineValue(RESULT_CONTAINER));
        ASSERT_EQ(ScannerArchiveOpen(&s, 1), 0);
        const uint32_t sizes[] = {4, 3000, uint32_t(infected.size()), 5};  // "note" first
        for (int i = 0; i < 4; ++i) {
            EngineItem item = {};
            ASSERT_EQ(ScannerArchiveNext(&s, &item), 0);
            EXPECT_EQ(item.unpackedSize, sizes[i]);
            if (i != scanned) continue;
            EXPECT_EQ(ScannerArchiveScanItem(&s, &item),
                      i == 2 ? tvEngineValue(RESULT_INFECTED) : tvEngineValue(0));
        }
        EngineItem end = {};
        EXPECT_EQ(ScannerArchiveNext(&s, &end), tvEngineValue(RESULT_END));
        ScannerCloseAll(&s);
    }
    BasesDestroy(bases);
}

// --- Byte search and message detection --------------------------------------------------

TEST(FindByte, FindsTheFirstOccurrenceFromAnyStart)
{
    std::mt19937 rng(8);
    for (int n = 0; n < 200; ++n) {
        std::string s(rng() % 40, '\0');
        for (char& c : s) c = "ab\n\x80\xff"[rng() % 5];
        for (uint32_t from = 0; from <= s.size() + 2; ++from) {
            for (unsigned char value : {0x0A, 0x61, 0x80, 0xFF, 0x7A}) {
                size_t expected = from >= s.size() ? from : s.find(char(value), from);
                if (expected == std::string::npos) expected = s.size();
                EXPECT_EQ(EngineFindByte(Bytes(s), uint32_t(s.size()), from, value), expected);
            }
        }
    }
}

// Message detection as first written: find the end of the header block, then check the
// lines before it.
bool PlainDetect(const std::string& d)
{
    size_t pos = 0, headerEnd = std::string::npos;
    while (pos < d.size() && pos < 256 * 1024) {
        size_t end = d.find('\n', pos);
        if (end == std::string::npos) end = d.size();
        const size_t text = (end > pos && d[end - 1] == '\r') ? end - 1 : end;
        if (text == pos) {
            headerEnd = pos;
            break;
        }
        pos = end + 1;
    }
    if (headerEnd == std::string::npos || headerEnd == 0) return false;
    bool first = true;
    for (pos = 0; pos < headerEnd;) {
        size_t end = d.find('\n', pos);
        if (end == std::string::npos || end > headerEnd) end = headerEnd;
        const bool mbox = first && d.compare(pos, 5, "From ") == 0 && end - pos >= 5;
        if (!mbox) {
            if (d[pos] == ' ' || d[pos] == '\t') {
                if (first) return false;
            } else {
                size_t i = pos;
                while (i < end && d[i] > 32 && d[i] < 127 && d[i] != ':') ++i;
                if (i == pos || i >= end || d[i] != ':') return false;
            }
        }
        first = false;
        pos = end + 1;
    }
    return true;
}

TEST(MessageDetection, LineByLineAgreesWithTheHeaderBlockFirst)
{
    const char* lines[] = {"Subject: x",    "From: a@b",   " folded", "\tfolded", "From someone",
                           "no colon here", ":empty name", "X-A:",    "",         "\r",
                           "body text"};
    std::mt19937 rng(11);
    for (int n = 0; n < 3000; ++n) {
        std::string d;
        for (int k = rng() % 6; k >= 0; --k) {
            d += lines[rng() % (sizeof lines / sizeof *lines)];
            d += (rng() % 2) ? "\r\n" : "\n";
        }
        if (rng() % 4 == 0) d.pop_back();
        EXPECT_EQ(MimeDetect(Bytes(d), uint32_t(d.size())), PlainDetect(d)) << d;
    }
}

// --- Deflate ----------------------------------------------------------------------------

// A stream whose blocks change kind in the middle of a byte: chunks compressed at alternating
// levels (stored, fast, best) with flushes that leave empty stored blocks between them.
std::string MixedStream(const std::string& data, int flush)
{
    z_stream z = {};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(data.size() * 2 + 4096, '\0');
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = uInt(out.size());
    const size_t chunk = 7001;
    int level = 0;
    for (size_t at = 0; at < data.size(); at += chunk) {
        deflateParams(&z, level, Z_DEFAULT_STRATEGY);
        level = (level + 4) % 10;
        z.next_in = const_cast<Bytef*>(Bytes(data) + at);
        z.avail_in = uInt(std::min(chunk, data.size() - at));
        const bool last = at + chunk >= data.size();
        EXPECT_NE(deflate(&z, last ? Z_FINISH : flush), Z_STREAM_ERROR);
    }
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

TEST(InflateBlocks, StoredBlocksAfterCodedOnesStartAtTheNextByte)
{
    std::string data;
    std::mt19937 rng(5);
    while (data.size() < 100000)
        data += (rng() % 3) ? "mail and archives " : std::string(1, char(rng()));
    for (int flush : {Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_PARTIAL_FLUSH, Z_BLOCK, Z_NO_FLUSH}) {
        SCOPED_TRACE(flush);
        const std::string packed = MixedStream(data, flush);
        std::string out(data.size(), '\0');
        size_t produced = 0;
        ASSERT_EQ(Inflate(Bytes(packed), packed.size(), reinterpret_cast<unsigned char*>(&out[0]),
                          out.size(), &produced),
                  INFLATE_OK);
        EXPECT_EQ(produced, data.size());
        EXPECT_TRUE(out == data);
        // Every cut of the stream's tail is a truncation, never success.
        for (size_t cut = 1; cut < 40 && cut < packed.size(); ++cut)
            EXPECT_NE(Inflate(Bytes(packed), packed.size() - cut,
                              reinterpret_cast<unsigned char*>(&out[0]), out.size(), &produced),
                      INFLATE_OK)
                << cut;
    }
}

// Writes a deflate stream bit by bit: fields first bit lowest, Huffman codes first bit
// highest.
class BitWriter {
public:
    void Field(uint32_t value, int bits)
    {
        for (int i = 0; i < bits; ++i) Bit((value >> i) & 1);
    }
    void Code(uint32_t code, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) Bit((code >> i) & 1);
    }
    const std::string& Bytes() const { return bytes_; }

private:
    void Bit(uint32_t b)
    {
        if (used_ % 8 == 0) bytes_ += '\0';
        bytes_.back() = char(bytes_.back() | (b << (used_ % 8)));
        ++used_;
    }
    std::string bytes_;
    int used_ = 0;
};

// A dynamic block whose distance code has no codes at all (legal while no match needs one):
// literal 'A' (code 10), end of block (11), length 3 (0), and one distance length of 0. Used
// with literals only it decodes; a match in it must fail. A stream with real distance codes
// is decoded first, so that the tables' memory is not fresh.
TEST(InflateBlocks, ADistanceCodeWithoutCodesFailsWhenAMatchNeedsIt)
{
    std::string text;  // long and varied enough for zlib to choose dynamic codes
    for (int i = 0; text.size() < 3000; ++i)
        text += "distance " + std::to_string(i * 7919 % 1000) + " codes; ";
    const std::string previous = samples::Deflate(text, 9);
    for (bool match : {false, true}) {
        SCOPED_TRACE(match);
        BitWriter w;
        w.Field(1, 1);   // the last block
        w.Field(2, 2);   // dynamic codes
        w.Field(1, 5);   // 258 literal/length codes
        w.Field(0, 5);   // 1 distance code
        w.Field(14, 4);  // 18 code-length code lengths, in their order
        for (int symbol : {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1})
            w.Field(symbol == 18 ? 1 : symbol == 2 ? 2 : (symbol == 0 || symbol == 1) ? 3 : 0, 3);
        // Code-length codes: 18 -> 0, 2 -> 10, 0 -> 110, 1 -> 111.
        w.Code(0, 1);  // 65 zeros (symbols 0-64)
        w.Field(65 - 11, 7);
        w.Code(2, 2);  // 'A': 2
        w.Code(0, 1);  // 138 + 52 zeros (symbols 66-255)
        w.Field(138 - 11, 7);
        w.Code(0, 1);
        w.Field(52 - 11, 7);
        w.Code(2, 2);             // 256: 2
        w.Code(7, 3);             // 257: 1
        w.Code(6, 3);             // the distance code: 0
        w.Code(2, 2);             // 'A'
        if (match) w.Code(0, 1);  // length 3, which needs a distance
        w.Code(2, 2);             // 'A'
        w.Code(3, 2);             // end of block
        w.Field(0, 24);           // room for a code of any length
        const std::string stream = w.Bytes();

        unsigned char out[4096];
        size_t produced = 0;
        ASSERT_EQ(Inflate(Bytes(previous), previous.size(), out, sizeof out, &produced),
                  INFLATE_OK);
        ASSERT_EQ(std::string(reinterpret_cast<char*>(out), produced), text);
        const InflateStatus status =
            Inflate(Bytes(stream), stream.size(), out, sizeof out, &produced);
        if (match) {
            EXPECT_EQ(status, INFLATE_BAD_DATA);
        } else {
            EXPECT_EQ(status, INFLATE_OK);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out), produced), "AA");
        }
    }
}

}  // namespace
