// The products' access lists as SDDL (one table), their application to a real file and key,
// and the account checks: whose process, whose pipe server, whose file.
#include "AccessControl.h"

#include "AccessLists.h"
#include "TempFolder.h"

#include <aclapi.h>
#include <gtest/gtest.h>

#include <string>

namespace tavro {
namespace {

// The system's own rendering of an SDDL text (aliases such as FA for full file access).
std::string Rendered(const std::string& sddl)
{
    auto descriptor = DescriptorFromSddl(sddl);
    if (!descriptor) return "unparsable: " + sddl;
    auto text = DaclSddlOf(descriptor.value().get());
    return text ? text.value() : "unrenderable: " + sddl;
}

struct ListCase {
    const char* name;
    std::string (*build)();
    const char* expected;
};

// Every list written out by hand: 0x1f01ff full file access, 0x1200a9 read and execute,
// 0xf003f full key access; SY the system, BA the administrators, BU the users.
const ListCase kLists[] = {
    {"service_log_file", ServiceLogFileSddl, "D:P(A;;0x1f01ff;;;SY)(A;;0x1f01ff;;;BA)"},
    {"service_log_folder", ServiceLogFolderSddl,
     "D:P(A;OICI;0x1f01ff;;;SY)(A;OICI;0x1f01ff;;;BA)(A;OICI;0x1200a9;;;BU)"},
    {"secrets_key", SecretsKeySddl, "D:P(A;CI;0xf003f;;;SY)(A;CI;0xf003f;;;BA)"},
    {"download_folder", DownloadFolderSddl, "D:P(A;OICI;0x1f01ff;;;SY)(A;OICI;0x1f01ff;;;BA)"},
};

class AccessList : public ::testing::TestWithParam<ListCase> {};

TEST_P(AccessList, IsWrittenAsExpectedAndParses)
{
    const ListCase& c = GetParam();
    EXPECT_EQ(c.build(), c.expected);
    EXPECT_EQ(Rendered(c.build()).rfind("D:P", 0), 0u) << Rendered(c.build());
    EXPECT_EQ(Rendered(c.build()).find("WD"), std::string::npos) << "no entry for everyone";
}

INSTANTIATE_TEST_SUITE_P(Products, AccessList, ::testing::ValuesIn(kLists),
                         [](const ::testing::TestParamInfo<ListCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(AccessControl, AppliedFileListReadsBackAsWritten)
{
    tvtest::TempFolder folder("acl");
    const std::string file = folder.File("secret.txt");
    UniqueHandle made(::CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(made);
    made.reset();
    ASSERT_TRUE(ApplyProtectedDacl(file, SE_FILE_OBJECT, ServiceLogFileSddl()));
    auto read = DaclSddlOfObject(file, SE_FILE_OBJECT);
    ASSERT_TRUE(read) << read.failure().Describe();
    // Wine accepts the list and keeps the file's Unix mode instead: there only the call is
    // proved (and the list itself by the table above).
    if (tvtest::SystemKeepsFileLists()) {
        EXPECT_EQ(read.value(), Rendered(ServiceLogFileSddl()));
    }

    const WinStatus missing =
        ApplyProtectedDacl(file + ".none\\x", SE_FILE_OBJECT, ServiceLogFileSddl());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.failure().operation, "SetNamedSecurityInfoA");
}

TEST(AccessControl, AppliedKeyListReadsBackAsWritten)
{
    const std::string sub =
        "Software\\TavroTests\\AccessControl" + std::to_string(::GetCurrentProcessId());
    UniqueRegKey key;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    const WinStatus applied = ApplyProtectedDacl(key.get(), SE_REGISTRY_KEY, SecretsKeySddl(), sub);
    EXPECT_TRUE(applied) << (applied ? "" : applied.failure().Describe());
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(::GetSecurityInfo(key.get(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, nullptr, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    UniqueLocalMemory hold(descriptor);
    auto read = DaclSddlOf(descriptor);
    ASSERT_TRUE(read);
    // Wine keeps a key's entries but not the protected flag.
    EXPECT_EQ(tvtest::AcesOf(read.value()), tvtest::RenderedAces(SecretsKeySddl()));
    key.reset();
    ::RegDeleteKeyA(HKEY_CURRENT_USER, sub.c_str());
}

TEST(AccountChecks, ThisProcessIsItsOwnAccountAndServesItsOwnPipe)
{
    auto own = CurrentUserSid();
    ASSERT_TRUE(own) << own.failure().Describe();
    EXPECT_EQ(own.value().rfind("S-1-", 0), 0u) << own.value();
    auto same = ProcessUserSid(::GetCurrentProcessId());
    ASSERT_TRUE(same) << same.failure().Describe();
    EXPECT_EQ(same.value(), own.value());

    const std::string pipe =
        "\\\\.\\pipe\\tavro_acl_test_" + std::to_string(::GetCurrentProcessId());
    UniqueHandle server(::CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 512,
                                           512, 0, nullptr));
    ASSERT_TRUE(server);
    auto serverId = NamedPipeServerProcessId(pipe);
    ASSERT_TRUE(serverId) << serverId.failure().Describe();
    EXPECT_EQ(serverId.value(), ::GetCurrentProcessId());

    auto none = NamedPipeServerProcessId(pipe + "_absent");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.failure().error, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
}

TEST(AccountChecks, FileOwnerIsReadable)
{
    tvtest::TempFolder folder("owner");
    auto owner = FileOwnerSid(folder.Path().string());
    ASSERT_TRUE(owner) << owner.failure().Describe();
    EXPECT_EQ(owner.value().rfind("S-1-", 0), 0u) << owner.value();
}

struct TrustCase {
    const char* server;
    const char* own;
    bool trusted;
};

TEST(AccountChecks, OnlyLocalSystemOrOurOwnAccountServeUs)
{
    const TrustCase cases[] = {
        {"S-1-5-18", "S-1-5-21-1-2-3-500", true},              // LocalSystem
        {"S-1-5-21-1-2-3-500", "S-1-5-21-1-2-3-500", true},    // our own account
        {"S-1-5-21-1-2-3-1001", "S-1-5-21-1-2-3-500", false},  // a customer's account
        {"S-1-5-19", "S-1-5-21-1-2-3-500", false},             // LocalService
        {"S-1-5-32-544", "S-1-5-21-1-2-3-500", false},         // a group is no process account
        {"", "", false},
    };
    for (const TrustCase& c : cases)
        EXPECT_EQ(IsTrustedServerAccount(c.server, c.own), c.trusted) << c.server;
}

}  // namespace
}  // namespace tavro
