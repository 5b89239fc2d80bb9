// The ini line tokenizer: separators, '=', quotes, comments and the token limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IniTokenizer.h"

using namespace tvupd;

namespace {

// One tokenizer case: the input line and the expected tokens, whose count is also the expected
// return value.
struct TokenCase {
    std::string line;
    std::vector<std::string> tokens;
};

class TokenizeIniLineTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenizeIniLineTest, SplitsIntoTokens)
{
    // The vector starts with a "stale" entry, so the test shows that TokenizeIniLine clears it
    // before filling.
    std::vector<std::string> tokens{"stale"};
    int n = TokenizeIniLine(GetParam().line, tokens);
    EXPECT_EQ(tokens, GetParam().tokens);
    EXPECT_EQ(n, static_cast<int>(GetParam().tokens.size()));
}

// Blanks, tabs and commas separate tokens, and ';' outside quotes ends the line. The first '='
// separates, but later ones stay as text. Quotes group text and are removed, except that "" or ""
// followed by text is kept as written. An unterminated quote runs to the end of the line. A line
// with only a marker or a section name is one token.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenizeIniLineTest,
    ::testing::Values(
        TokenCase{"", {}}, TokenCase{"   , ,\t", {}}, TokenCase{"; a comment", {}},
        TokenCase{"[Windows]", {"[Windows]"}}, TokenCase{"LogToFile = Yes", {"LogToFile", "Yes"}},
        TokenCase{"LogToFile=Yes", {"LogToFile", "Yes"}}, TokenCase{"Key=a=b", {"Key", "a=b"}},
        TokenCase{"Key==b", {"Key", "b"}}, TokenCase{"= Key value", {"Key", "value"}},
        TokenCase{"Key = = value", {"Key", "", "value"}},
        TokenCase{"UpdateURL = http://a/, http://b/", {"UpdateURL", "http://a/", "http://b/"}},
        TokenCase{"VirusBase = a.vdb,b.vdb c.vdb", {"VirusBase", "a.vdb", "b.vdb", "c.vdb"}},
        TokenCase{"Key = value ; trailing comment", {"Key", "value"}},
        TokenCase{"Key = \"C:\\Program Files\\x; y\" next",
                  {"Key", "C:\\Program Files\\x; y", "next"}},
        TokenCase{"Key = \"a=b, c\"", {"Key", "a=b, c"}}, TokenCase{"Key = \"\"", {"Key", "\"\""}},
        TokenCase{"Key = \"\"kept\"", {"Key", "\"\"kept\""}},
        TokenCase{"Key = \"unterminated value", {"Key", "unterminated value"}},
        TokenCase{"Key\t=\tTab", {"Key", "Tab"}},
        TokenCase{"\x7FTvUpdate\x7F", {"\x7FTvUpdate\x7F"}}));

// With 80 values after the key, the key plus v0 to v62 make the 64 tokens returned. Everything
// after them is dropped.
TEST(TokenizeIniLine, TakesAtMostSixtyFourTokens)
{
    std::string line = "Key =";
    for (int i = 0; i < 80; ++i) line += " v" + std::to_string(i);
    std::vector<std::string> tokens;
    EXPECT_EQ(TokenizeIniLine(line, tokens), kMaxIniTokens);
    EXPECT_EQ(tokens.back(), "v62");
}

// Only kMaxIniLine characters are read. "Key = " uses 6 of them, so the value keeps kMaxIniLine -
// 6 letters and " beyond" is never seen.
TEST(TokenizeIniLine, ReadsAtMostTheLineLimit)
{
    std::string line = "Key = " + std::string(kMaxIniLine, 'a') + " beyond";
    std::vector<std::string> tokens;
    ASSERT_EQ(TokenizeIniLine(line, tokens), 2);
    EXPECT_EQ(tokens[1].size(), kMaxIniLine - 6);
}

}  // namespace
