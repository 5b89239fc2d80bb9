// What the session does with the statement a server offers: a verified, fresh statement is
// used; none is refused unless the administrator accepts unsigned areas; a statement that does
// not verify is refused even then (dropping it is the attacker's other choice, so its presence
// is never read as "unsigned"); an expired one is refused; an older release is skipped.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "AreaAdmission.h"
#include "AreaSigner.h"
#include "CaseNames.h"

#ifndef TAVRO_TEST_DEVKEYS
#error "TAVRO_TEST_DEVKEYS: the development key set folder"
#endif

namespace {

using tvarea::Admission;

const std::string kCurrentKey = std::string(TAVRO_TEST_DEVKEYS) + "/area-key.pem";
constexpr int64_t kNow = 1765800000;           // 2025-12-15
constexpr int64_t kLater = kNow + 30 * 86400;  // the statement's expiry
constexpr uint64_t kRelease = 20251215000000;

std::string SignedStatement(uint64_t release = kRelease, int64_t expires = kLater)
{
    tvarea::AreaStatement statement;
    statement.release = release;
    statement.expires = expires;
    tvarea::AreaObject list;
    list.name = tvarea::kUpdateListName;
    list.size = 10;
    statement.objects.push_back(list);
    std::string text, error;
    EXPECT_TRUE(tvsign::SignAreaStatement(kCurrentKey, statement, text, error)) << error;
    return text;
}

struct AdmissionCase {
    const char* what;
    std::optional<std::string> bytes;
    bool acceptUnsigned;
    uint64_t lastRelease;
    Admission admission;
    const char* logged;  // the start of the log line
};

class Admissions : public ::testing::TestWithParam<AdmissionCase> {};

TEST_P(Admissions, DecideWhatTheAttemptDoes)
{
    const AdmissionCase& c = GetParam();
    tvarea::AreaStatement statement;
    const tvarea::AdmissionResult result = tvarea::AdmitArea(
        c.bytes, c.acceptUnsigned, tvarea::BuiltInAreaKeys(), kNow, c.lastRelease, statement);
    EXPECT_EQ(result.admission, c.admission) << result.logLine;
    EXPECT_EQ(result.logLine.rfind(c.logged, 0), 0u) << result.logLine;
    const bool verified = c.admission == Admission::kSigned || c.admission == Admission::kOlder;
    EXPECT_EQ(statement.release, verified ? kRelease : 0u);
    EXPECT_EQ(statement.objects.empty(), !verified);
}

std::string Tampered()
{
    std::string text = SignedStatement();
    text.replace(text.find("release "), 8, "release 9");
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Area, Admissions,
    ::testing::Values(
        AdmissionCase{"signed_and_fresh", SignedStatement(), false, 0, Admission::kSigned, ""},
        AdmissionCase{"same_release_again", SignedStatement(), false, kRelease, Admission::kSigned,
                      ""},
        AdmissionCase{"older_than_installed", SignedStatement(), false, kRelease + 1,
                      Admission::kOlder, "The update area is older than the installed release"},
        AdmissionCase{"no_statement", std::nullopt, false, 0, Admission::kUnsignedRefused,
                      "The update area is not signed"},
        AdmissionCase{"no_statement_accepted", std::nullopt, true, 0, Admission::kUnsignedAccepted,
                      "Warning: The update area is not signed"},
        AdmissionCase{"tampered_even_when_unsigned_is_accepted", Tampered(), true, 0,
                      Admission::kRefused, "The signed statement of the update area is refused"},
        AdmissionCase{"empty_statement", std::string(), true, 0, Admission::kRefused,
                      "The signed statement of the update area is refused"},
        AdmissionCase{"expired", SignedStatement(kRelease, kNow - 1), false, 0, Admission::kRefused,
                      "The signed statement of the update area is refused: the statement expired"}),
    tvtest::NameOfRow());

}  // namespace
