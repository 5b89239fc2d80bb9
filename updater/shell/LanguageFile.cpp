// Language-file header, body rules and loading.
#include "LanguageFile.h"

#include <cstdio>
#include <cstring>

#include "CaseCompare.h"
#include "IniTokenizer.h"
#include "SplayCoder.h"
#include "UniqueHandle.h"

namespace tvupd {
namespace {

// A keyboard line is kept only when it is exactly this long.
constexpr std::size_t kKeyboardLine = 53;
// The three non-empty lines after the two keyboard lines carry no messages.
constexpr int kSkippedLines = 3;

// The method strips leading blanks and one opening quote, trailing bytes below '!' and one closing
// quote, then turns \n, \t and \" into newline, tab and quote; other backslashes stay. For
// example, a line holding a quote, a, backslash-t, b and a quote becomes a, tab, b.
std::string MessageFromLine(const std::string& line)
{
    std::size_t begin = 0;
    while (begin < line.size() && line[begin] == ' ') ++begin;
    if (begin < line.size() && line[begin] == '"') ++begin;
    std::size_t end = line.size();
    while (end > begin && static_cast<unsigned char>(line[end - 1]) < '!') --end;
    if (end > begin && line[end - 1] == '"') --end;
    std::string text;
    for (std::size_t i = begin; i < end; ++i) {
        char c = line[i];
        if (c == '\\' && i + 1 < end) {
            char n = line[i + 1];
            if (n == 'n') {
                text += '\n';
                ++i;
                continue;
            }
            if (n == 't') {
                text += '\t';
                ++i;
                continue;
            }
            if (n == '"') {
                text += '"';
                ++i;
                continue;
            }
        }
        text += c;
    }
    return text;
}

}  // namespace

const char* const kLanguageSignature = "Tavro 32 bit Language File";

DecodedLanguage ParseLanguageBody(const std::string& body)
{
    DecodedLanguage result;
    int index = 0;  // non-empty lines seen
    bool counting = true;
    std::vector<std::string> tokens;
    std::size_t start = 0;
    // Reading stops once kMessageCount messages are held, and later lines are ignored; the <= test
    // lets a last line without a line break be read.
    while (start <= body.size() && static_cast<int>(result.messages.size()) < kMessageCount) {
        std::size_t end = body.find_first_of("\r\n", start);
        if (end == std::string::npos) end = body.size();
        std::string line = body.substr(start, end - start);
        start = end + 1;
        // Empty lines, including the empty piece between CR and LF, do not advance index.
        if (line.empty()) {
            if (end == body.size()) break;
            continue;
        }
        int position = index++;
        // The first two non-empty lines are always used up as keyboard lines, even when their
        // length makes them be dropped.
        if (position < 2) {
            if (line.size() == kKeyboardLine)
                (position == 0 ? result.keyboardLower : result.keyboardUpper) = line;
            continue;
        }
        if (position < 2 + kSkippedLines) continue;
        int count = TokenizeIniLine(line, tokens);
        if (count == 0) continue;
        // A single token starting with byte 0x7F is a section marker. Only the lines after a
        // marker equal (case ignored) to the updater's own marker are counted, until the next
        // marker; lines before any marker count.
        if (count == 1 && static_cast<unsigned char>(tokens[0][0]) == 0x7F) {
            counting = tavro::EqualsNoCase(tokens[0], "\x7FTvUpdate\x7F");
            continue;
        }
        if (!counting) continue;
        int n = static_cast<int>(result.messages.size());
        // Each message is cut to the maximum length of table entry n.
        result.messages.push_back(MessageFromLine(line).substr(0, UpdaterMessages::MaxLength(n)));
        if (end == body.size()) break;
    }
    // Too few lines means the file is rejected, with a reason such as "only 580 of 583 messages".
    if (static_cast<int>(result.messages.size()) == kMessageCount) {
        result.accepted = true;
    } else {
        result.reason = "only " + std::to_string(result.messages.size()) + " of " +
                        std::to_string(kMessageCount) + " messages";
    }
    return result;
}

DecodedLanguage DecodeLanguageFile(const std::string& bytes)
{
    DecodedLanguage result;
    if (bytes.size() < kLanguageHeaderSize) {
        result.reason = "file shorter than its header";
        return result;
    }
    const char* h = bytes.data();
    // strncmp stops at the signature's terminator, so the header must hold the signature followed
    // by a zero byte; the remaining bytes of the 32 are not compared.
    if (std::strncmp(h, kLanguageSignature, 32) != 0) {
        result.reason = "not a language file";
        return result;
    }
    auto le16 = [h](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(h[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(h[at + 1])) << 8;
    };
    // The version is read from two little-endian 16-bit words, major at byte 32 and minor at 34.
    // For example, 6 and 0 give 600.
    unsigned version = le16(32) * 100 + le16(34);
    if (version != kLanguageVersion) {
        result.reason = "version " + std::to_string(version) + " instead of 600";
        return result;
    }
    // The 32-byte name field at offset 36 is cut at its first zero byte; a field with no zero
    // keeps all 32 bytes.
    std::string name(h + 36, 32);
    name.resize(std::strlen(name.c_str()));
    std::string body = SplayExpand(reinterpret_cast<const std::uint8_t*>(h) + kLanguageHeaderSize,
                                   bytes.size() - kLanguageHeaderSize);
    result = ParseLanguageBody(body);
    // The name is set after parsing because the assignment above replaces the whole result.
    result.languageName = name;
    return result;
}

std::string EncodeLanguageFile(const std::string& body, const std::string& languageName)
{
    std::string header(kLanguageHeaderSize, '\0');
    std::memcpy(&header[0], kLanguageSignature, std::strlen(kLanguageSignature));
    // Bytes 33 to 35 stay zero, so the major word reads 6 and the minor word reads 0.
    header[32] = 6;  // major 6, minor 0, little-endian
    // Up to 31 bytes are copied, so the 32-byte name field always ends in a zero byte.
    std::string name = languageName.substr(0, 31);
    std::memcpy(&header[36], name.data(), name.size());
    return header + SplayCompress(body);
}

bool LoadLanguageFile(const std::string& path, UpdaterMessages& messages)
{
    if (path.empty()) return false;
    std::string bytes;
    {
        // The file is closed at the end of this block, before decoding.
        const tavro::UniqueStdioFile f(std::fopen(path.c_str(), "rb"));
        if (!f) return false;
        char buffer[16384];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) bytes.append(buffer, n);
    }
    DecodedLanguage decoded = DecodeLanguageFile(bytes);
    // The defaults are restored before the acceptance check, so a rejected file leaves the
    // defaults and an accepted one overwrites every entry.
    messages.ResetDefaults();
    if (!decoded.accepted) return false;
    for (int i = 0; i < kMessageCount; ++i) messages.Set(i, decoded.messages[i]);
    return true;
}

bool LoadLanguageFile(const std::string& path)
{
    return LoadLanguageFile(path, TheUpdaterMessages());
}

}  // namespace tvupd
