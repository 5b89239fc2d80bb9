// ScanMail end to end in one process: the real reference engine mapped by the pool, real
// threads, heaps and files; verdicts, names, log lines, limits, time-outs and faults.
#include "CaseNames.h"
#include "ScanFixture.h"
#include "Bstr.h"
#include "SampleMail.h"
#include "Waits.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

using namespace tavro;
using namespace tavro::test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::string NestedZip(int depth, const std::string& inner)
{
    std::string data = inner;
    std::string name = "eicar.com";
    for (int i = 0; i < depth; ++i) {
        data = samples::Zip({{name, data}});
        name = "level" + std::to_string(depth - i) + ".zip";
    }
    return data;
}

// Each verdict kind answers with an action of its own, so that a verdict mapped to another
// kind's action shows in the Action (the "ok" verdict always answers 0; "not checked" keeps
// its default 0 and is told apart by its Reason and log line).
constexpr long kInfectedAction = 1, kSuspiciousAction = 2, kFailedAction = 3, kNotCheckedAction = 0,
               kOkAction = 0;

void DistinctActions(ServiceConfig& cfg)
{
    cfg.ActionInfected = kInfectedAction;
    cfg.ActionSuspicious = kSuspiciousAction;
    cfg.ActionFailed = kFailedAction;
    cfg.ActionNotChecked = kNotCheckedAction;
}

// "{file}" in a text stands for the scanned message's path.
std::string WithFile(const std::string& text, const std::string& file)
{
    static const std::string kMark = "{file}";
    std::string out = text;
    for (size_t at = out.find(kMark); at != std::string::npos;
         at = out.find(kMark, at + file.size()))
        out.replace(at, kMark.size(), file);
    return out;
}

// Archives damaged on purpose, one stored or deflated item each. A local header is 30 bytes
// and the item's name; the item's data follows it.
constexpr size_t kLocalHeaderSize = 30;

std::string ZipWithChangedData(const std::string& name)
{
    std::string zip = samples::Zip({{name, "plain stored text", false}});
    zip[kLocalHeaderSize + name.size()] ^= 0x20;  // the CRC no longer matches
    return zip;
}

// The second item's local header no longer starts with its signature (the first item keeps
// the archive recognisable as a ZIP).
std::string ZipWithBrokenLocalHeader(const std::string& name)
{
    const std::string first = "first", firstName = "a.txt";
    std::string zip = samples::Zip({{firstName, first, false}, {name, "plain stored text", false}});
    zip[kLocalHeaderSize + firstName.size() + first.size()] = 'X';
    return zip;
}

std::string ZipWithBadDeflateStream(const std::string& name)
{
    std::string zip = samples::Zip({{name, std::string(400, 'd') + "deflated text"}});
    zip[kLocalHeaderSize + name.size()] = char(0xFF);  // a block of the reserved type
    return zip;
}

struct VerdictCase {
    const char* what;
    std::function<void(ServiceConfig&)> settings;  // what a row changes besides the actions
    std::function<std::string()> message;          // an empty text: no such file
    long action, reason, notify;
    const char* names;
    const char* verdict;     // the verdict line's text after the message path
    const char* objectLine;  // a further line the log holds ("{file}" is the message path)
    const char* absent;      // a text the log must not hold, or null
};

const std::string kEicar = samples::TestFile();
const auto kDefaults = [](ServiceConfig&) {};
const char kOk[] = " - ok\r\n", kInfected[] = " - infected object(s) found\r\n",
           kSuspicious[] = " - suspicious object(s) found\r\n",
           kErrors[] = " - errors detected while checking\r\n",
           kNotChecked[] = " - some object(s) not checked\r\n";

const VerdictCase kVerdicts[] = {
    {"clean", kDefaults, [] { return samples::PlainMessage("hi", "nothing here"); }, kOkAction, 0,
     15, "<null>", kOk, "{file} - archive MIME\r\n", "infected"},
    {"attachment", kDefaults,
     [] {
         return Mail({{"eicar.com", kEicar}});
     },
     kInfectedAction, 0x1, 15, "EICAR-Test-File\n.\n", kInfected,
     "{file}\\eicar.com infected with EICAR-Test-File", nullptr},
    {"nested zips", kDefaults,
     [] {
         return Mail({{"outer.zip", NestedZip(3, kEicar)}});
     },
     kInfectedAction, 0x1, 15, "EICAR-Test-File\n.\n", kInfected,
     "{file}\\outer.zip\\level2.zip\\level3.zip\\eicar.com infected with", nullptr},
    {"twice", kDefaults,
     [] {
         return Mail({{"a.com", kEicar}, {"b.zip", samples::Zip({{"c.com", kEicar}})}});
     },
     kInfectedAction, 0x1, 15, "EICAR-Test-File\n.\n", kInfected,
     "{file}\\b.zip\\c.com infected with EICAR-Test-File", nullptr},
    {"mass mailers", kDefaults,
     [] {
         return Mail({{"k.exe", "TAVRO-TEST-KLEZ-SAMPLE"}, {"d.exe", "TAVRO-TEST-DUMARU-SAMPLE"}});
     },
     kInfectedAction, 0x1, 1, "Win32.Klez.Sample\n.\nWin32.Dumaru.Sample\n.\n", kInfected,
     "{file}\\d.exe infected with Win32.Dumaru.Sample", nullptr},
    {"suspicious", kDefaults,
     [] {
         return Mail({{"m.doc", "TAVRO-SUSPICIOUS-MACRO-LOADER"}});
     },
     kSuspiciousAction, 0x14, 15, "Tavro.Heur.Suspicious.Loader\n.\n", kSuspicious,
     "{file}\\m.doc probably infected with Tavro.Heur.Suspicious.Loader", nullptr},
    {"encrypted zip", kDefaults,
     [] {
         return Mail({{"x.zip", samples::Zip({{"secret.txt", "zzzz", false, true}})}});
     },
     kNotCheckedAction, 0x80, 15, "<null>", kNotChecked,
     "{file}\\x.zip\\secret.txt - password protected, skipped\r\n", nullptr},
    {"missing file", kDefaults, [] { return std::string(); }, kFailedAction, 0x2000, 15, "<null>",
     kErrors, "{file} - cannot be opened as the caller: CreateFileA(", "fatal error"},
    {"CRC error", kDefaults,
     [] {
         return Mail({{"c.zip", ZipWithChangedData("c.txt")}});
     },
     kNotCheckedAction, 0x20, 15, "<null>", kNotChecked, "{file}\\c.zip\\c.txt - CRC error",
     nullptr},
    {"bad header of an item", kDefaults,
     [] {
         return Mail({{"h.zip", ZipWithBrokenLocalHeader("h.txt")}});
     },
     kNotCheckedAction, 0x20, 15, "<null>", kNotChecked, "{file}\\h.zip - archive ZIP\r\n",
     "h.txt - Ok"},
    {"damaged archive", kDefaults,
     [] {
         // Cut in the stored item's data: the directory at the end is gone as well.
         const std::string zip = samples::Zip({{"d.txt", std::string(5000, 'd'), false}});
         return Mail({{"d.zip", zip.substr(0, zip.size() / 2)}});
     },
     kNotCheckedAction, 0x20, 15, "<null>", kNotChecked,
     "{file}\\d.zip\\ - invalid archive header\r\n", nullptr},
    {"unpacking error", kDefaults,
     [] {
         return Mail({{"u.zip", ZipWithBadDeflateStream("u.txt")}});
     },
     kNotCheckedAction, 0x20, 15, "<null>", kNotChecked, "{file}\\u.zip\\u.txt - unpacking error",
     nullptr},
    // Limits from the settings.
    {"nesting beyond MaxArchiveLevel", [](ServiceConfig& c) { c.MaxArchiveLevel = 2; },
     [] {
         return Mail({{"o.zip", NestedZip(3, kEicar)}});
     },
     kNotCheckedAction, 0x200, 15, "<null>", kNotChecked, " - too big archive level, skipped\r\n",
     "infected with"},
    {"item above MaxFileSizeToExtract", [](ServiceConfig& c) { c.MaxFileSizeToExtract = 100000; },
     [] {
         std::string big(200000, 'q');
         for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + (i * 31) % 26);
         return Mail({{"big.bin", big}});
     },
     kNotCheckedAction, 0x400, 15, "<null>", kNotChecked,
     "{file}\\big.bin - file too large, skipped\r\n", nullptr},
    {"item over MaxCompressionRatio", [](ServiceConfig& c) { c.MaxCompressionRatio = 50; },
     [] {
         return Mail({{"r.zip", samples::Zip({{"zeros.bin", std::string(90000, '\0')}})}});
     },
     kNotCheckedAction, 0x100, 15, "<null>", kNotChecked,
     "{file}\\r.zip\\zeros.bin - too big compression ratio, skipped\r\n", nullptr},
    {"adware disabled", [](ServiceConfig& c) { c.CheckAdware = 0; },
     [] {
         return Mail({{"ad.exe", "TAVRO-ADWARE-SAMPLE-BANNER"}});
     },
     kOkAction, 0, 15, "<null>", kOk,
     "{file}\\ad.exe is adware program Tavro.Adware.Sample.Banner - ignored\r\n", nullptr},
    {"adware enabled", [](ServiceConfig& c) { c.CheckAdware = 1; },
     [] {
         return Mail({{"ad.exe", "TAVRO-ADWARE-SAMPLE-BANNER"}});
     },
     kInfectedAction, 0x1, 15, "Tavro.Adware.Sample.Banner\n.\n", kInfected,
     "{file}\\ad.exe is adware program Tavro.Adware.Sample.Banner\r\n", nullptr},
    // Without CheckArchives a ZIP is opened without unpacking, while a message still is.
    {"zip without CheckArchives", [](ServiceConfig& c) { c.CheckArchives = 0; },
     [] {
         return Mail({{"a.zip", samples::Zip({{"eicar.com", kEicar}})}});
     },
     kOkAction, 0, 15, "<null>", kOk, "{file}\\a.zip - archive ZIP\r\n", "a.zip\\eicar.com"},
    {"message without CheckArchives", [](ServiceConfig& c) { c.CheckArchives = 0; },
     [] {
         return Mail({{"eicar.com", kEicar}});
     },
     kInfectedAction, 0x1, 15, "EICAR-Test-File\n.\n", kInfected,
     "{file}\\eicar.com infected with EICAR-Test-File", nullptr},
};

void PrintTo(const VerdictCase& c, std::ostream* os)
{
    *os << c.what;
}

struct Verdicts : ScanCore, ::testing::WithParamInterface<VerdictCase> {
    void Configure() override
    {
        DistinctActions(cfg);
        GetParam().settings(cfg);
    }
};

TEST_P(Verdicts, MessageGivesItsVerdictNamesAndLogLines)
{
    const VerdictCase& c = GetParam();
    std::string data = c.message();
    std::string path = data.empty() ? dir + "no-such-file.eml" : Write("m.eml", data);
    Verdict v = Scan(path);
    EXPECT_EQ(v.hr, S_OK);
    EXPECT_EQ(v.action, c.action) << c.what;
    EXPECT_EQ(v.reason, c.reason) << c.what;
    EXPECT_EQ(v.notify, c.notify) << c.what;
    EXPECT_EQ(v.names, c.names) << c.what;
    const std::string text = LogText();
    EXPECT_THAT(text, HasSubstr("] " + path + c.verdict)) << c.what;
    EXPECT_THAT(text, HasSubstr(WithFile(c.objectLine, path))) << c.what;
    if (c.absent) {
        EXPECT_THAT(text, Not(HasSubstr(c.absent))) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Verdicts, ::testing::ValuesIn(kVerdicts), tvtest::NameOfRow());

TEST_F(ScanCore, ScanMailCallIsLoggedWithSenderRecipientsAndFile)
{
    std::string path = Write("c.eml", samples::PlainMessage("s", "b"));
    Scan(path);
    EXPECT_THAT(
        LogText(),
        HasSubstr("ScanMail: From=sender@example.org, RcptsList=rcpt@example.org, File=" + path));
    EXPECT_THAT(LogText(), HasSubstr(path + " - ok\r\n"));
}

TEST_F(ScanCore, NullRequiredPointerIsRefusedWithErrorInformation)
{
    long a, n;
    tvtest::Bstr file(L"x");
    EXPECT_EQ(mail->ScanMail(file.get(), nullptr, nullptr, &a, nullptr, &n, nullptr), E_FAIL);
    IErrorInfo* info = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    tvtest::Bstr text, source;
    info->GetDescription(text.put());
    info->GetSource(source.put());
    EXPECT_STREQ(text.get(), L"Invalid arguments passed to ScanMail.");
    EXPECT_STREQ(source.get(), L"Tavro.ScanMail.1");
    info->Release();
    EXPECT_THAT(LogText(), Not(HasSubstr("ScanMail:")));
}

TEST_F(ScanCore, NullVirusesListPointerIsAccepted)
{
    std::string path = Write("v.eml", Mail({{"eicar.com", kEicar}}));
    tvtest::Bstr file(path);
    long a = -1, r = -1, n = -1;
    EXPECT_EQ(mail->ScanMail(file.get(), nullptr, nullptr, &a, &r, &n, nullptr), S_OK);
    EXPECT_EQ(r, 0x1);
    EXPECT_THAT(LogText(), HasSubstr("From=(null), RcptsList=(null)"));
}

// Input that is no proper message: each kind pinned to its Reason, Action and log lines.
struct BadInputCase {
    const char* what;
    std::function<std::string(ScanCore&)> make;  // writes the input, returns its path
    bool locked;                                 // held open without sharing during the scan
    long action, reason;
    const char* verdict;     // the verdict line's text after the path
    const char* objectLine;  // "{file}" is the input's path
};

const BadInputCase kBadInputs[] = {
    {"directory",
     [](ScanCore& t) {
         const std::string path = t.dir + "adir";
         EXPECT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << GetLastError();
         return path;
     },
     false, kFailedAction, 0x2000, kErrors,
     "{file} - cannot be opened as the caller: CreateFileA("},
    {"empty", [](ScanCore& t) { return t.Write("empty.eml", ""); }, false, kOkAction, 0, kOk,
     "{file} - Ok\r\n"},
    {"truncated zip",
     [](ScanCore& t) {
         // Cut in the stored item's data: the directory at the end is gone as well.
         std::string zip = samples::Zip({{"a.txt", std::string(5000, 'a'), false}});
         return t.Write("t.zip", zip.substr(0, zip.size() / 2));
     },
     false, kNotCheckedAction, 0x20, kNotChecked, "{file} - archive ZIP\r\n"},
    {"malformed mime",
     [](ScanCore& t) {
         return t.Write("bad.eml",
                        "Content-Type: multipart/mixed; boundary=\"zz\"\r\n\r\n--zz\r\n"
                        "Content-Transfer-Encoding: base64\r\n\r\n!!!!====\r\n--z");
     },
     false, kOkAction, 0, kOk, "{file} - archive MIME\r\n"},
    {"unreadable",
     [](ScanCore& t) { return t.Write("locked.eml", samples::PlainMessage("s", "b")); }, true,
     kFailedAction, 0x2000, kErrors, "{file} - cannot be opened as the caller: CreateFileA("},
};

void PrintTo(const BadInputCase& c, std::ostream* os)
{
    *os << c.what;
}

struct BadInput : ScanCore, ::testing::WithParamInterface<BadInputCase> {
    void Configure() override { DistinctActions(cfg); }
};

TEST_P(BadInput, GivesItsVerdictAndLogLinesWithoutCrashOrHang)
{
    const BadInputCase& c = GetParam();
    const std::string path = c.make(*this);
    UniqueHandle lock;
    if (c.locked) {
        lock.reset(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(lock) << GetLastError();
    }
    Verdict v = Scan(path);
    lock.reset();
    EXPECT_EQ(v.hr, S_OK);
    EXPECT_EQ(v.action, c.action) << c.what;
    EXPECT_EQ(v.reason, c.reason) << c.what;
    EXPECT_EQ(v.names, "<null>") << c.what;
    const std::string text = LogText();
    EXPECT_THAT(text, HasSubstr("File=" + path + "\r\n"));
    EXPECT_THAT(text, HasSubstr("] " + path + c.verdict)) << c.what;
    EXPECT_THAT(text, HasSubstr(WithFile(c.objectLine, path))) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Inputs, BadInput, ::testing::ValuesIn(kBadInputs), tvtest::NameOfRow());

// ScanMail opens the message as its caller: impersonate, open, revert, and the scan reads
// through that handle. Wine gives every process and thread the same token and enforces no
// access list on files, so a file denied to the caller by its list cannot be staged here; the
// caller's identity below stands in for it: while it is impersonated the file is held without
// sharing (as a denying list would make the caller's open fail), and the service itself can
// read the file before and after.
struct CallerSteps {
    static std::vector<std::string> steps;
    static std::string denied;  // a file the "caller" cannot open while impersonated
    static UniqueHandle hold;
    static HRESULT Impersonate()
    {
        steps.push_back("impersonate");
        if (!ImpersonateSelf(SecurityImpersonation)) return HRESULT_FROM_WIN32(GetLastError());
        if (!denied.empty())
            hold.reset(
                CreateFileA(denied.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        return S_OK;
    }
    static HRESULT Revert()
    {
        HANDLE token = nullptr;
        const bool impersonating = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
        UniqueHandle owner(token);
        steps.push_back(impersonating ? "revert while impersonating" : "revert as itself");
        hold.reset();
        return RevertToSelf() ? S_OK : HRESULT_FROM_WIN32(GetLastError());
    }
    static HRESULT Refuse()
    {
        steps.push_back("impersonate refused");
        return E_ACCESSDENIED;
    }
};
std::vector<std::string> CallerSteps::steps;
std::string CallerSteps::denied;
UniqueHandle CallerSteps::hold;

struct AsCaller : ScanCore {
    CallerIdentity recorded{"impersonate", CallerSteps::Impersonate, CallerSteps::Revert};
    void Configure() override { DistinctActions(cfg); }
    void SetUp() override
    {
        ScanCore::SetUp();
        CallerSteps::steps.clear();
        CallerSteps::denied.clear();
        env.caller = &recorded;
    }
    static bool ThreadImpersonates()
    {
        HANDLE token = nullptr;
        const bool has = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
        UniqueHandle owner(token);
        return has;
    }
};

TEST_F(AsCaller, MessageIsOpenedWhileImpersonatingAndTheThreadRevertsBeforeTheScan)
{
    const std::string path = Write("seq.eml", Mail({{"eicar.com", kEicar}}));
    Verdict v = Scan(path);
    EXPECT_EQ(v.reason, 0x1);  // the engine read the file through the caller's handle
    EXPECT_EQ(CallerSteps::steps,
              (std::vector<std::string>{"impersonate", "revert while impersonating"}));
    EXPECT_FALSE(ThreadImpersonates());
}

TEST_F(AsCaller, FileTheCallerCannotOpenIsRefusedThoughTheServiceCouldReadIt)
{
    const std::string path = Write("denied.eml", Mail({{"eicar.com", kEicar}}));
    CallerSteps::denied = path;
    Verdict v = Scan(path);
    EXPECT_EQ(v.action, kFailedAction);
    EXPECT_EQ(v.reason, 0x2000);
    EXPECT_EQ(v.names, "<null>");  // the engine never saw it: no finding
    const std::string text = LogText();
    EXPECT_THAT(text, HasSubstr("] " + path + " - cannot be opened as the caller: CreateFileA(" +
                                path + ") failed: error 32"));
    EXPECT_THAT(text, HasSubstr("] " + path + kErrors));
    EXPECT_THAT(text, Not(HasSubstr("infected")));
    EXPECT_FALSE(ThreadImpersonates());
    // The service itself can read it: the refusal came from the caller's open alone.
    UniqueHandle service(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(service);
}

TEST_F(AsCaller, CallerThatCannotBeImpersonatedGetsNothingOpened)
{
    const std::string path = Write("anon.eml", Mail({{"eicar.com", kEicar}}));
    recorded = {"CoImpersonateClient", CallerSteps::Refuse, CallerSteps::Revert};
    Verdict v = Scan(path);
    EXPECT_EQ(v.action, kFailedAction);
    EXPECT_EQ(v.reason, 0x2000);
    EXPECT_EQ(CallerSteps::steps, (std::vector<std::string>{"impersonate refused"}));
    EXPECT_THAT(LogText(),
                HasSubstr(path + " - cannot be opened as the caller: CoImpersonateClient(" + path +
                          ") failed: error "));
}

// A call without a COM call context comes from this process: COM's identity then acts as
// this process, and the thread is itself again afterwards.
TEST_F(AsCaller, OutsideAnyComCallTheCallerIsThisProcess)
{
    env.caller = &ComCallerIdentity();
    const std::string path = Write("inproc.eml", Mail({{"eicar.com", kEicar}}));
    Verdict v = Scan(path);
    EXPECT_EQ(v.reason, 0x1);
    EXPECT_FALSE(ThreadImpersonates());
    EXPECT_THAT(LogText(), Not(HasSubstr("cannot be opened as the caller")));
}

// The test bases: tvrmain (5 records), tvrtoday (3) and scantest (12); the newest of them was
// made at 2026-12-02 00:00 UTC.
constexpr long kTestBaseRecords = 20;
constexpr long kEngineVersion = 102;  // the reference engine's 1.2
const SYSTEMTIME kNewestBaseUtc = {2026, 12, 3, 2, 0, 0, 0, 0};

// The newest base's time as the local "DD.MM.YYYY HH:MM".
std::string NewestBaseLocalText()
{
    SYSTEMTIME local = {};
    EXPECT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &kNewestBaseUtc, &local));
    char text[32];
    snprintf(text, sizeof text, "%02u.%02u.%04u %02u:%02u", unsigned(local.wDay),
             unsigned(local.wMonth), unsigned(local.wYear), unsigned(local.wHour),
             unsigned(local.wMinute));
    return text;
}

struct InfoAnswer {
    HRESULT hr;
    long records = -1, version = -1;
    std::string date;  // "<null>" when none was written
};

InfoAnswer AskInfo(ITavroScanMail* mail)
{
    InfoAnswer a;
    a.hr = E_UNEXPECTED;
    ITavroInfo* info = nullptr;
    a.hr = mail->QueryInterface(IID_ITavroInfo, reinterpret_cast<void**>(&info));
    if (FAILED(a.hr)) return a;
    tvtest::Bstr date;
    a.hr = info->GetInfo(&a.records, &a.version, date.put());
    a.date = date ? date.Narrow() : "<null>";
    info->Release();
    return a;
}

TEST_F(ScanCore, GetInfoReportsVersionRecordsAndNewestBaseDate)
{
    const InfoAnswer a = AskInfo(mail);
    ASSERT_EQ(a.hr, S_OK);
    EXPECT_EQ(a.version, kEngineVersion);
    EXPECT_EQ(a.records, kTestBaseRecords);
    EXPECT_EQ(a.date, NewestBaseLocalText());
    ITavroInfo* info = nullptr;
    ASSERT_EQ(mail->QueryInterface(IID_ITavroInfo, reinterpret_cast<void**>(&info)), S_OK);
    EXPECT_EQ(info->GetInfo(nullptr, nullptr, nullptr), S_OK);
    info->Release();
}

// With no instance loaded the answer comes from an instance loaded for the question and
// removed again.
struct NoInstanceLoaded : ScanCore {
    void Configure() override { cfg.PreloadEngines = 0; }
};

TEST_F(NoInstanceLoaded, GetInfoLoadsAnInstanceForTheAnswerAndRemovesIt)
{
    ASSERT_EQ(pool->InstancesLoaded(), 0);
    const InfoAnswer a = AskInfo(mail);
    ASSERT_EQ(a.hr, S_OK);
    EXPECT_EQ(a.version, kEngineVersion);
    EXPECT_EQ(a.records, kTestBaseRecords);
    EXPECT_EQ(a.date, NewestBaseLocalText());
    EXPECT_EQ(Count(LogText(), "Loading virus bases"), 1u);
    EXPECT_EQ(pool->InstancesLoaded(), 0) << "the instance loaded for the answer was removed";
}

// Without a main base no instance can be loaded, and GetInfo says so.
struct NoBasesForInfo : ScanCore {
    void Configure() override
    {
        cfg.PreloadEngines = 0;
        snprintf(cfg.BasesPath, sizeof cfg.BasesPath, "%s",
                 WinPath(TAVRO_NOMAIN_BASES_DIR).c_str());
    }
};

TEST_F(NoBasesForInfo, GetInfoFailsWithErrorInformation)
{
    const InfoAnswer a = AskInfo(mail);
    EXPECT_EQ(a.hr, E_FAIL);
    EXPECT_EQ(a.date, "<null>");
    IErrorInfo* info = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    tvtest::Bstr text;
    info->GetDescription(text.put());
    EXPECT_STREQ(text.get(), L"Error get Tavro engine parameters.");
    info->Release();
}

TEST_F(ScanCore, QueryInterfaceAnswersItsInterfacesAndTheMarshaler)
{
    void* p = nullptr;
    for (const IID* iid : {&IID_IUnknown, &IID_ITavroScanMail, &IID_ITavroInfo,
                           &IID_ISupportErrorInfo, &IID_IMarshal}) {
        ASSERT_EQ(mail->QueryInterface(*iid, &p), S_OK);
        static_cast<IUnknown*>(p)->Release();
    }
    EXPECT_EQ(mail->QueryInterface(IID_IDispatch, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    ISupportErrorInfo* sei = nullptr;
    ASSERT_EQ(mail->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&sei)), S_OK);
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_ITavroScanMail), S_OK);
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_ITavroInfo), S_OK);
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IUnknown), S_FALSE);
    sei->Release();
}

TEST_F(ScanCore, FactoryRefusesAggregation)
{
    ComponentRow row = {&CLSID_TavroMailScan, CreateTavroMail, "", "", "", nullptr, 0};
    auto* factory = new CFactory(&row, &env);
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(mail, IID_ITavroScanMail, &p), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, &p), E_NOINTERFACE);
    EXPECT_THAT(LogText(), HasSubstr("Error (80004002): "));
    LONG before = CFactory::ServerLocks();
    factory->LockServer(TRUE);
    EXPECT_EQ(CFactory::ServerLocks(), before + 1);
    factory->LockServer(FALSE);
    EXPECT_EQ(CFactory::ServerLocks(), before);
    factory->Release();
}

// Time limit and faults: an engine that stops when asked, one that never returns and one that
// faults, each with its verdict, log lines and what becomes of its instance.
struct EndCase {
    const char* what;
    const char* sample;  // the attachment's content
    long reason;
    long nameBit;             // a Reason bit the scan may or may not have reached, or 0
    long action;              // Action without that bit
    bool replaced;            // the instance is thrown away and a replacement loaded
    const char* logTexts[4];  // up to four texts the log holds; null ends the list
};

const EndCase kEnds[] = {
    {"stalling engine stopped gracefully",
     "TAVRO-TEST-STALL-UNTIL-STOP",
     0x800,
     0x1,
     kNotCheckedAction,
     false,
     {"Scan timeout occurs (stopped gracefully)\r\n", "{file} - scan timeout\r\n"}},
    {"hanging engine killed",
     "TAVRO-TEST-HANG-FOREVER",
     0x800,
     0,
     kNotCheckedAction,
     true,
     {"Scan timeout occurs (raw terminated)\r\n", "{file} - scan timeout\r\n"}},
    {"faulting engine",
     "TAVRO-TEST-FAULT-NOW",
     0x2000,
     0,
     kFailedAction,
     true,
     {"Fault occurs when scanning\r\n", "{file} - fatal error\r\n",
      "{file} - errors detected while checking\r\n"}},
};

// The number of the last instance a log text reports loaded; 0 if none. Instance numbers are
// process-wide, so a test reads them rather than assuming its own start at 1.
int LastLoadedInstance(const std::string& text)
{
    static const std::regex loaded(R"(Tavro32 Engine v1\.2 \(#(\d+)\) loaded)");
    int last = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), loaded), end; it != end; ++it)
        last = std::stoi((*it)[1].str());
    return last;
}

void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.what;
}

struct Ends : ScanCore, ::testing::WithParamInterface<EndCase> {
    void Configure() override
    {
        DistinctActions(cfg);
        cfg.ScanTimeout = 1000;
    }
};

TEST_P(Ends, ScanEndsWithItsVerdictAndThePoolScansOn)
{
    const EndCase& c = GetParam();
    const int before = pool->InstancesLoaded();
    const size_t logBefore = LogText().size();
    const int instance = LastLoadedInstance(LogText());
    ASSERT_GT(instance, 0) << "a preloaded instance";
    const std::string path = Write("m.eml", Mail({{"s.bin", c.sample}}));
    Verdict v = Scan(path);
    EXPECT_EQ(v.hr, S_OK);
    EXPECT_EQ(v.reason & ~c.nameBit, c.reason) << c.what;
    EXPECT_EQ(v.action, (v.reason & c.nameBit) ? kInfectedAction : c.action) << c.what;
    const std::string text = LogText().substr(logBefore);
    for (const char* t : c.logTexts) {
        if (!t) break;
        EXPECT_THAT(text, HasSubstr(WithFile(t, path))) << c.what;
    }
    if (c.replaced) {
        EXPECT_THAT(text, HasSubstr("Unloading engine (#" + std::to_string(instance) + ")"))
            << c.what;
        EXPECT_GT(LastLoadedInstance(text), instance) << c.what << ": a replacement was loaded";
    } else {
        EXPECT_THAT(text, Not(HasSubstr("Unloading engine"))) << c.what;
    }
    EXPECT_EQ(pool->InstancesLoaded(), before) << c.what;
    EXPECT_EQ(Scan(Write("e.eml", Mail({{"eicar.com", kEicar}}))).reason, 0x1) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, Ends, ::testing::ValuesIn(kEnds), tvtest::NameOfRow());

// The ready and stop events seen from a ScanMail call.
struct Events : ScanCore {
    static constexpr long kNotReadyAction = 2;  // told apart from ActionFailed
    void Configure() override
    {
        DistinctActions(cfg);
        cfg.ActionNotChecked = kNotReadyAction;
        // Only the stop event can end a stalling scan within the hang bound.
        cfg.ScanTimeout = DWORD(2 * tvtest::kHangBound.count());
    }

    // A ScanMail call on a thread of its own; a test that ends early stops the service's
    // side before the call is joined.
    struct Call {
        Events& t;
        std::atomic<bool> done{false};
        Verdict v{};
        std::thread thread;
        Call(Events& owner, const std::string& path) : t(owner)
        {
            thread = std::thread([this, path] {
                v = t.Scan(path);
                done = true;
            });
        }
        ~Call()
        {
            SetEvent(t.stop.get());
            thread.join();
        }
        bool Ended(std::chrono::milliseconds bound = tvtest::kHangBound)
        {
            return tvtest::WaitUntil([this] { return done.load(); }, bound);
        }
    };
    bool LogHolds(const std::string& text)
    {
        return tvtest::WaitUntil([&] { return LogText().find(text) != std::string::npos; });
    }
};

TEST_F(Events, ScanWaitsForTheReadyEvent)
{
    ResetEvent(ready.get());
    const std::string path = Write("e.eml", Mail({{"eicar.com", kEicar}}));
    Call call(*this, path);
    ASSERT_TRUE(LogHolds("File=" + path + "\r\n")) << "the call is logged before it waits";
    // Given time to run on, the call still waits: nothing of the message is scanned.
    Sleep(300);
    EXPECT_FALSE(call.done.load());
    EXPECT_THAT(LogText(), Not(HasSubstr(path + " - ")));
    SetEvent(ready.get());
    ASSERT_TRUE(call.Ended());
    EXPECT_EQ(call.v.reason, 0x1);
    EXPECT_EQ(call.v.action, kInfectedAction);
    EXPECT_THAT(LogText(), HasSubstr(path + kInfected));
}

TEST_F(Events, StopEventEndsTheWaitForReadiness)
{
    ResetEvent(ready.get());
    const std::string path = Write("c.eml", samples::PlainMessage("s", "b"));
    Call call(*this, path);
    ASSERT_TRUE(LogHolds("File=" + path + "\r\n"));
    SetEvent(stop.get());
    // Readiness is waited for at most 30 s: an answer well within that came from the stop.
    ASSERT_TRUE(call.Ended(std::chrono::seconds(15)));
    EXPECT_EQ(call.v.reason, 0x2000);
    EXPECT_EQ(call.v.action, kNotReadyAction);
    EXPECT_EQ(call.v.notify, 15);
    const std::string text = LogText();
    EXPECT_THAT(text, HasSubstr(path + " - fatal error\r\n"));
    EXPECT_THAT(text, Not(HasSubstr(path + " - archive"))) << "nothing was scanned";
}

TEST_F(Events, StopEventEndsARunningScan)
{
    const std::string path = Write("s.eml", Mail({{"s.bin", "TAVRO-TEST-STALL-UNTIL-STOP"}}));
    Call call(*this, path);
    ASSERT_TRUE(LogHolds(path + " - archive MIME")) << "the scan is on its instance";
    SetEvent(stop.get());
    ASSERT_TRUE(call.Ended()) << "the stop, not the time limit, ends the scan";
    EXPECT_EQ(call.v.reason & ~0x1L, 0x800);
    const std::string text = LogText();
    EXPECT_THAT(text, HasSubstr("Scan timeout occurs (stopped gracefully)\r\n"));
    EXPECT_THAT(text, HasSubstr(path + " - scan timeout\r\n"));
}

// Pool behaviour.
struct OneEngine : ScanCore {
    void Configure() override
    {
        cfg.MaxLoadEngines = 1;
        cfg.ScanTimeout = 20000;
    }
};

TEST_F(OneEngine, TwoConcurrentScansAreSerialised)
{
    std::string stall = Write("stall.eml", Mail({{"s.bin", "TAVRO-TEST-STALL-UNTIL-STOP"}}));
    std::string clean = Write("clean.eml", samples::PlainMessage("s", "b"));
    cfg.ScanTimeout = 1500;
    std::thread first([&] { Scan(stall); });
    // The first scan holds the only instance once its message's line is written.
    const bool onInstance = tvtest::WaitUntil(
        [&] { return LogText().find(stall + " - archive MIME") != std::string::npos; });
    std::thread second([&] { EXPECT_EQ(Scan(clean).reason, 0); });
    first.join();
    second.join();
    ASSERT_TRUE(onInstance);
    EXPECT_EQ(pool->SlotCount(), 1);
    const std::string text = LogText();
    EXPECT_THAT(text, HasSubstr(stall + " - scan timeout\r\n"));
    // The runner writes its time-out line before it gives the instance back; the caller's own
    // line of the time-out may come after the next scan's lines on a busy machine.
    const size_t stallEnd = text.find("Scan timeout occurs (stopped gracefully)\r\n");
    const size_t cleanStart = text.find(clean + " - archive MIME");
    ASSERT_NE(stallEnd, std::string::npos) << text;
    ASSERT_NE(cleanStart, std::string::npos) << text;
    EXPECT_GT(cleanStart, stallEnd) << "the second scan waited for the only instance";
}

TEST_F(ScanCore, TouchingTheFlagFileDuringAScanLoadsTheNewGenerationBesideIt)
{
    cfg.ScanTimeout = 4000;
    cfg.UpdatePeriod = 200;
    pool->Shutdown();
    Write("flag.vdb", "1");
    ASSERT_TRUE(pool->Initialise(true));
    std::string stall = Write("stall.eml", Mail({{"s.bin", "TAVRO-TEST-STALL-UNTIL-STOP"}}));
    std::thread scan([&] { Scan(stall); });
    const bool onInstance = tvtest::WaitUntil(
        [&] { return LogText().find(stall + " - archive MIME") != std::string::npos; });
    UniqueHandle f(CreateFileA(cfg.UpdateFlagFile, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr));
    FILETIME later;
    GetSystemTimeAsFileTime(&later);
    SetFileTime(f.get(), nullptr, nullptr, &later);
    f.reset();
    // The new generation loads beside the running scan and takes over before it ends.
    EXPECT_TRUE(tvtest::WaitUntil([&] { return pool->ReloadCount() != 0; }));
    EXPECT_TRUE(pool->Retiring()) << "the old instance still scans";
    scan.join();
    ASSERT_TRUE(onInstance);
    EXPECT_TRUE(tvtest::WaitUntil([&] { return !pool->Retiring(); }));
    EXPECT_EQ(pool->ReloadCount(), 1);
    std::string text = LogText();
    size_t graceful = text.find("stopped gracefully");
    size_t bases = text.rfind("Loading virus bases");
    size_t unload = text.rfind("Unload bases...");
    ASSERT_NE(graceful, std::string::npos);
    ASSERT_NE(unload, std::string::npos) << text;
    EXPECT_LT(bases, graceful) << "the new bases loaded while the old instance scanned";
    EXPECT_GT(unload, graceful) << "the old bases went after its last scan";
    EXPECT_EQ(Scan(Write("e.eml", Mail({{"eicar.com", kEicar}}))).reason, 0x1);
}

struct NoMainBase : ScanCore {
    void Configure() override
    {
        snprintf(cfg.BasesPath, sizeof cfg.BasesPath, "%s",
                 WinPath(TAVRO_NOMAIN_BASES_DIR).c_str());
    }
};

TEST_F(NoMainBase, EveryLoadFailsWithCannotLoadMainVirusBase)
{
    EXPECT_FALSE(pool->Initialised());
    Verdict v = Scan(Write("m.eml", samples::PlainMessage("s", "b")));
    EXPECT_EQ(v.reason, 0x2000);
    std::string text = LogText();
    EXPECT_THAT(text, HasSubstr("Cannot load main virus base\r\n"));
    EXPECT_THAT(text, HasSubstr("Cannot load Tavro engine from"));
    EXPECT_THAT(text, HasSubstr(" - fatal error\r\n"));
}

TEST_F(ScanCore, BaseLoadingIsLoggedInLoadOrder)
{
    std::string text = LogText();
    size_t main = text.find("tvrmain.vdb 1000 00 ");
    size_t today = text.find("tvrtoday.vdb 10 01 ");
    size_t test = text.find("scantest.vdb 5 07 ");
    ASSERT_NE(main, std::string::npos) << text;
    ASSERT_NE(today, std::string::npos);
    ASSERT_NE(test, std::string::npos);
    EXPECT_LT(main, today);
    EXPECT_LT(today, test);
    EXPECT_THAT(text, HasSubstr("Total 3 virus bases are loaded from: "));
    EXPECT_THAT(text, HasSubstr("Virus bases loaded. Virus records: "));
}

TEST_F(ScanCore, ConcurrentScansWriteWholeLines)
{
    std::string a = Write(
        "a.eml", Mail({{"eicar.com", kEicar}, {"x.zip", samples::Zip({{"y.txt", "plain"}})}}));
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) EXPECT_EQ(Scan(a).reason, 0x1);
        });
    for (auto& t : threads) t.join();
    std::istringstream in(LogText());
    std::string line;
    while (std::getline(in, line)) {
        ASSERT_TRUE(std::regex_search(
            line, std::regex(R"(^\[\d\d/\d\d/\d\d \d\d:\d\d:\d\d [0-9a-f]{8}\] .*\r$)")))
            << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '['), 1) << line;
    }
}

}  // namespace
