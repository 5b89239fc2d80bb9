// Language files: the splay-tree coder, the header check and the body rules.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "LanguageFile.h"
#include "SplayCoder.h"
#include "TempFolder.h"

using namespace tvupd;

namespace {

// Passes the string's bytes to SplayExpand as unsigned data.
std::string Expand(const std::string& packed)
{
    return SplayExpand(reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size());
}

TEST(SplayCoder, FirstSymbolCodeIsItsPathInTheInitialTree)
{
    // Leaf 257 + 'A' = 322 = 0b101000010: below the root the path is 01000010, then the end
    // symbol follows in the splayed tree.
    SplayTree tree;
    // Encode writes one bit per array byte and returns how many it wrote.
    std::uint8_t bits[600];
    ASSERT_EQ(tree.Encode('A', bits), 8);
    const std::uint8_t expected[] = {0, 1, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bits[i], expected[i]) << i;
    // Packed output holds these bits most significant first, so 01000010 becomes the first byte,
    // 0x42.
    EXPECT_EQ(static_cast<unsigned char>(SplayCompress("A")[0]), 0x42);
}

// The round trips cover empty text, one byte, all 256 byte values, 20000 random bytes and
// repetitive lines. Seed 7 gives the same noise on every run.
TEST(SplayCoder, RoundTripsTextAndEveryByteValue)
{
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    std::mt19937 random(7);
    std::string noise;
    for (int i = 0; i < 20000; ++i) noise += static_cast<char>(random() % 256);
    std::string text;
    for (int i = 0; i < 500; ++i) text += "Message number " + std::to_string(i) + "\r\n";
    for (const std::string& plain : {std::string(), std::string("a"), all, noise, text}) {
        std::string packed = SplayCompress(plain);
        EXPECT_EQ(Expand(packed), plain);
    }
    EXPECT_LT(SplayCompress(text).size(), text.size() * 3 / 4);  // repetitive text shrinks
}

// Expanding only the first half of the packed data stops at the end of input with no end symbol.
// The result is a nonempty, shorter prefix of the text.
TEST(SplayCoder, EndOfDataWithoutEndSymbolEndsTheText)
{
    const std::string plain = "Hello, world: a text long enough to be cut in the middle";
    std::string packed = SplayCompress(plain);
    std::string got = Expand(packed.substr(0, packed.size() / 2));
    EXPECT_EQ(plain.compare(0, got.size(), got), 0);
    EXPECT_GT(got.size(), 0u);
    EXPECT_LT(got.size(), plain.size());
}

// Body text: the keyboard lines, three skipped lines, then the given message lines.
std::string Body(const std::vector<std::string>& messageLines,
                 const std::string& lower = std::string(53, 'q'),
                 const std::string& upper = std::string(53, 'Q'))
{
    // The two keyboard lines come first, then three lines the parser skips, each ending in CRLF.
    std::string body = lower + "\r\n" + upper + "\r\nskipped 1\r\nskipped 2\r\nskipped 3\r\n";
    for (const std::string& l : messageLines) body += l + "\r\n";
    return body;
}

// Quoted lines "Text 0", "Text 1" and so on, so each message shows its index once unquoted.
std::vector<std::string> Numbered(int count)
{
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back("\"Text " + std::to_string(i) + "\"");
    return lines;
}

// A body needs at least 583 messages: 582 are rejected. With 600, the file is accepted but only
// the first 583 are kept, so the last is "Text 582". The name passed to the encoder comes back as
// languageName.
TEST(LanguageFile, AcceptsExactlyFiveHundredEightyThreeMessages)
{
    DecodedLanguage ok = DecodeLanguageFile(EncodeLanguageFile(Body(Numbered(583)), "Deutsch"));
    ASSERT_TRUE(ok.accepted) << ok.reason;
    EXPECT_EQ(ok.languageName, "Deutsch");
    ASSERT_EQ(ok.messages.size(), 583u);
    EXPECT_EQ(ok.messages[0], "Text 0");
    EXPECT_EQ(ok.messages[582], "Text 582");
    EXPECT_EQ(ok.keyboardLower, std::string(53, 'q'));

    DecodedLanguage shortFile = DecodeLanguageFile(EncodeLanguageFile(Body(Numbered(582)), "x"));
    EXPECT_FALSE(shortFile.accepted);

    DecodedLanguage longFile = DecodeLanguageFile(EncodeLanguageFile(Body(Numbered(600)), "x"));
    EXPECT_TRUE(longFile.accepted);
    EXPECT_EQ(longFile.messages.back(), "Text 582");
}

TEST(LanguageFile, HeaderIsChecked)
{
    // A good header starts with the 27-byte name including its null. Bytes 32 and 34 carry the
    // version values.
    std::string good = EncodeLanguageFile(Body(Numbered(583)), "x");
    ASSERT_EQ(good.compare(0, 27, std::string("Tavro 32 bit Language File") + '\0'), 0);
    EXPECT_EQ(good[32], 6);
    EXPECT_EQ(good[34], 0);

    std::string wrongName = good;
    wrongName[0] = 'X';
    std::string wrongMinor = good;
    wrongMinor[34] = 1;
    std::string wrongMajor = good;
    wrongMajor[32] = 5;
    wrongMajor[34] = 100;  // 5 * 100 + 100 is 600 too: the check is on the sum
    // Input shorter than kLanguageHeaderSize is rejected, and so is empty input.
    std::string truncated = good.substr(0, kLanguageHeaderSize - 1);
    EXPECT_FALSE(DecodeLanguageFile(wrongName).accepted);
    EXPECT_FALSE(DecodeLanguageFile(wrongMinor).accepted);
    EXPECT_TRUE(DecodeLanguageFile(wrongMajor).accepted);
    EXPECT_FALSE(DecodeLanguageFile(truncated).accepted);
    EXPECT_FALSE(DecodeLanguageFile(std::string()).accepted);
}

// Blanks around a quoted line are dropped. \n, \t and \" become characters, while a backslash
// before any other letter stays. Text over 128 characters is cut to 128. An unquoted line is taken
// whole, comma included.
TEST(LanguageBody, LineRules)
{
    std::vector<std::string> lines = Numbered(583);
    lines[0] = "   \"Quoted with blanks\"   ";
    lines[1] = "Line\\nbreak\\ttab \\\"quote\\\" back\\slash";
    lines[2] = "\"" + std::string(200, 'x') + "\"";  // cut to 128
    lines[3] = "unquoted, with comma";
    // The empty, separator-only and comment lines inserted at 4 are not messages, so message 4 is
    // still "Text 4".
    lines.insert(lines.begin() + 4, "; a comment line");
    lines.insert(lines.begin() + 4, "  , ,  ");
    lines.insert(lines.begin() + 4, "");
    DecodedLanguage d = ParseLanguageBody(Body(lines));
    ASSERT_TRUE(d.accepted) << d.reason;
    EXPECT_EQ(d.messages[0], "Quoted with blanks");
    EXPECT_EQ(d.messages[1], "Line\nbreak\ttab \"quote\" back\\slash");
    EXPECT_EQ(d.messages[2], std::string(128, 'x'));
    EXPECT_EQ(d.messages[3], "unquoted, with comma");
    EXPECT_EQ(d.messages[4], "Text 4");
}

// A keyboard line is kept only at exactly 53 characters. "short" leaves keyboardLower empty, and
// the messages still start after the three skipped lines.
TEST(LanguageBody, KeyboardLinesKeptOnlyAtFiftyThreeCharacters)
{
    DecodedLanguage d = ParseLanguageBody(Body(Numbered(583), "short", std::string(53, 'U')));
    ASSERT_TRUE(d.accepted);
    EXPECT_EQ(d.keyboardLower, "");
    EXPECT_EQ(d.keyboardUpper, std::string(53, 'U'));
    EXPECT_EQ(d.messages[0], "Text 0");
}

// A foreign section marker stops lines from counting until an updater marker appears, which
// matches in any case. So the two foreign lines inserted at 10 do not shift message 10.
TEST(LanguageBody, SectionMarkersSelectTheUpdaterLines)
{
    std::vector<std::string> lines = Numbered(583);
    std::vector<std::string> other{
        "\x7F"
        "Scanner"
        "\x7F",
        "\"not mine 1\"", "\"not mine 2\""};
    lines.insert(lines.begin() + 10, other.begin(), other.end());
    lines.insert(lines.begin() + 10 + 3, "\x7Ftvupdate\x7F");
    lines.insert(lines.begin(), "\x7FTvUpdate\x7F");
    DecodedLanguage d = ParseLanguageBody(Body(lines));
    ASSERT_TRUE(d.accepted) << d.reason;
    EXPECT_EQ(d.messages[10], "Text 10");
    EXPECT_EQ(d.messages[582], "Text 582");
}

// Every line after the foreign marker at 300 is ignored, which leaves fewer than 583 messages.
TEST(LanguageBody, LinesAfterAForeignMarkerCountForNothing)
{
    std::vector<std::string> lines = Numbered(583);
    lines.insert(lines.begin() + 300, "\x7FScanner\x7F");
    EXPECT_FALSE(ParseLanguageBody(Body(lines)).accepted);
}

// An empty path, a missing file and a file with too few messages each return false.
TEST(LoadLanguageFile, ReplacesAllMessagesOrKeepsTheDefaults)
{
    UpdaterMessages m;
    ASSERT_TRUE(m.Build());
    EXPECT_FALSE(LoadLanguageFile("", m));
    tvtest::TempFolder temp("tvupd");
    EXPECT_FALSE(LoadLanguageFile(temp.File("tvupd_missing.lng"), m));

    std::string good = temp.Write("tvupd_good.lng", EncodeLanguageFile(Body(Numbered(583)), "x"));
    ASSERT_TRUE(LoadLanguageFile(good, m));
    EXPECT_STREQ(m.Text(390), "Text 390");

    std::string bad = temp.Write("tvupd_bad.lng", EncodeLanguageFile(Body(Numbered(582)), "x"));
    EXPECT_FALSE(LoadLanguageFile(bad, m));
    // After the bad file, message 390 reads its built-in text again instead of the text loaded
    // from the good file.
    EXPECT_STREQ(m.Text(390), "Help file not found");
}

}  // namespace
