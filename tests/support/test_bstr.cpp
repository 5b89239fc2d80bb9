// The BSTR owner: texts round-trip, null stays null, the out-parameter slot and release hand
// the string over, and a move leaves the source empty.
#include "Bstr.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using tvtest::Bstr;

namespace {

TEST(Bstr, TextRoundTrips)
{
    const struct {
        const char* what;
        std::string text;
    } cases[] = {{"plain", "C:\\mail\\a.eml"},
                 {"empty", ""},
                 {"inner nul", std::string("a\0b", 3)},
                 {"upper half", "caf\xE9"}};
    for (const auto& c : cases) {
        Bstr s(c.text);
        ASSERT_TRUE(s) << c.what;
        EXPECT_EQ(s.Length(), c.text.size()) << c.what;
        EXPECT_EQ(s.Narrow(), c.text) << c.what;
    }
    EXPECT_STREQ(Bstr(std::string("caf\xE9")).get(), L"caf\u00e9");
    Bstr wide(L"sender@example.org");
    EXPECT_STREQ(wide.get(), L"sender@example.org");
    EXPECT_EQ(wide.Narrow(), "sender@example.org");
}

TEST(Bstr, NullIsHandled)
{
    Bstr none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_EQ(none.Length(), 0u);
    EXPECT_EQ(none.Narrow(), "");
    Bstr fromNull(static_cast<const wchar_t*>(nullptr));
    EXPECT_FALSE(fromNull);
}

TEST(Bstr, PutReleaseAndMoveHandTheStringOver)
{
    Bstr out(std::string("old"));
    BSTR* slot = out.put();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, nullptr);  // the old string is freed and the slot empty
    *slot = SysAllocString(L"from callee");
    EXPECT_EQ(out.Narrow(), "from callee");

    Bstr moved(std::move(out));
    EXPECT_FALSE(out);
    EXPECT_EQ(moved.Narrow(), "from callee");
    Bstr assigned;
    assigned = std::move(moved);
    EXPECT_FALSE(moved);
    EXPECT_EQ(assigned.Narrow(), "from callee");

    BSTR raw = assigned.release();
    EXPECT_FALSE(assigned);
    ASSERT_NE(raw, nullptr);
    EXPECT_STREQ(raw, L"from callee");
    SysFreeString(raw);  // released: this test frees it itself
}

}  // namespace
