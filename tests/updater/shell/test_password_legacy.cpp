// The older scrambled form of stored passwords.
#include <gtest/gtest.h>

#include <string>

#include "PasswordProtect.h"

using namespace tvupd;

namespace {

// The value name is added byte by byte, cycling: 'a'+'X' and then 'b'+'y'. Short results are
// padded to 64 bytes, and position 2, past the password, holds 'X'. An empty password gives an
// empty string, not 64 bytes.
TEST(PasswordProtect, LegacyFormAddsTheValueName)
{
    std::string s = ScrambleLegacyPassword("ab", "Xy");
    ASSERT_EQ(s.size(), 64u);
    EXPECT_EQ(static_cast<unsigned char>(s[0]), static_cast<unsigned char>('a' + 'X'));
    EXPECT_EQ(static_cast<unsigned char>(s[1]), static_cast<unsigned char>('b' + 'y'));
    EXPECT_EQ(static_cast<unsigned char>(s[2]), static_cast<unsigned char>('X'));
    EXPECT_EQ(UnscrambleLegacyPassword(s, "Xy"), "ab");
    EXPECT_EQ(ScrambleLegacyPassword("", "Xy"), "");
}

// A 100-character password is longer than 64, so the scrambled form keeps its length of 100
// instead of being padded.
TEST(PasswordProtect, LegacyFormOfLongPasswordsHasTheirLength)
{
    std::string s = ScrambleLegacyPassword(std::string(100, 'z'), "UrlPassword");
    EXPECT_EQ(s.size(), 100u);
    EXPECT_EQ(UnscrambleLegacyPassword(s, "UrlPassword"), std::string(100, 'z'));
}

}  // namespace
