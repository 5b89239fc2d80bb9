// ScanMail end to end in one process: the real reference engine mapped by the pool, real
// threads, heaps and files; verdicts, names, log lines, limits, time-outs and faults.
#include "ScanFixture.h"
#include "Bstr.h"
#include "SampleMail.h"

#include <gmock/gmock.h>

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

struct VerdictCase {
    const char* what;
    std::function<std::string()> message;
    long action, reason, notify;
    const char* names;
    const char* logText;
};

const std::string kEicar = samples::TestFile();

const VerdictCase kVerdicts[] = {
    {"clean", [] { return samples::PlainMessage("hi", "nothing here"); }, 0, 0, 15, "<null>",
     " - ok\r\n"},
    {"attachment",
     [] {
         return Mail({{"eicar.com", kEicar}});
     },
     1, 0x1, 15, "EICAR-Test-File\n.\n", "infected with EICAR-Test-File"},
    {"nested zips",
     [] {
         return Mail({{"outer.zip", NestedZip(3, kEicar)}});
     },
     1, 0x1, 15, "EICAR-Test-File\n.\n",
     "\\outer.zip\\level2.zip\\level3.zip\\eicar.com infected with"},
    {"twice",
     [] {
         return Mail({{"a.com", kEicar}, {"b.zip", samples::Zip({{"c.com", kEicar}})}});
     },
     1, 0x1, 15, "EICAR-Test-File\n.\n", "infected object(s) found"},
    {"mass mailers",
     [] {
         return Mail({{"k.exe", "TAVRO-TEST-KLEZ-SAMPLE"}, {"d.exe", "TAVRO-TEST-DUMARU-SAMPLE"}});
     },
     1, 0x1, 1, "Win32.Klez.Sample\n.\nWin32.Dumaru.Sample\n.\n", "infected with Win32.Klez"},
    {"suspicious",
     [] {
         return Mail({{"m.doc", "TAVRO-SUSPICIOUS-MACRO-LOADER"}});
     },
     1, 0x14, 15, "Tavro.Heur.Suspicious.Loader\n.\n", "suspicious object(s) found"},
    {"encrypted zip",
     [] {
         return Mail({{"x.zip", samples::Zip({{"secret.txt", "zzzz", false, true}})}});
     },
     0, 0x80, 15, "<null>", " - password protected, skipped"},
    {"missing file", [] { return std::string(); }, 1, 0x2000, 15, "<null>", "errors detected"},
};

struct Verdicts : ScanCore, ::testing::WithParamInterface<VerdictCase> {};

TEST_P(Verdicts, MessageGivesItsVerdictNamesAndLogLine)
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
    EXPECT_THAT(LogText(), HasSubstr(c.logText)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, Verdicts, ::testing::ValuesIn(kVerdicts), [](const auto& info) {
    std::string n = info.param.what;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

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

struct BadInput : ScanCore, ::testing::WithParamInterface<const char*> {};

TEST_P(BadInput, GivesAVerdictAndALogLineWithoutCrashOrHang)
{
    std::string kind = GetParam();
    std::string path;
    if (kind == "directory") {
        path = dir + "adir";
        CreateDirectoryA(path.c_str(), nullptr);
    } else if (kind == "empty") {
        path = Write("empty.eml", "");
    } else if (kind == "truncated zip") {
        std::string zip = samples::Zip({{"a.txt", std::string(5000, 'a')}});
        path = Write("t.zip", zip.substr(0, zip.size() / 2));
    } else if (kind == "malformed mime") {
        path = Write("bad.eml",
                     "Content-Type: multipart/mixed; boundary=\"zz\"\r\n\r\n--zz\r\n"
                     "Content-Transfer-Encoding: base64\r\n\r\n!!!!====\r\n--z");
    } else if (kind == "unreadable") {
        path = Write("locked.eml", samples::PlainMessage("s", "b"));
    }
    UniqueHandle lock;
    if (kind == "unreadable")
        lock.reset(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    Verdict v = Scan(path);
    lock.reset();
    EXPECT_EQ(v.hr, S_OK);
    EXPECT_EQ(v.reason & 0x800, 0) << "no time-out";
    EXPECT_THAT(LogText(), HasSubstr("File=" + path));
    EXPECT_TRUE(
        std::regex_search(LogText(), std::regex("\\] [^\\r]* - (ok|errors detected while "
                                                "checking|some object\\(s\\) not checked)\r\n")))
        << LogText();
}

INSTANTIATE_TEST_SUITE_P(Inputs, BadInput,
                         ::testing::Values("directory", "empty", "truncated zip", "malformed mime",
                                           "unreadable"),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST_F(ScanCore, GetInfoReportsVersionRecordsAndNewestBaseDate)
{
    long records = 0, version = 0;
    tvtest::Bstr date;
    ASSERT_EQ(static_cast<ITavroInfo*>(nullptr) == nullptr, true);
    ITavroInfo* info = nullptr;
    ASSERT_EQ(mail->QueryInterface(IID_ITavroInfo, reinterpret_cast<void**>(&info)), S_OK);
    ASSERT_EQ(info->GetInfo(&records, &version, date.put()), S_OK);
    EXPECT_EQ(version, 102);
    EXPECT_GT(records, 5);
    ASSERT_TRUE(date);
    EXPECT_EQ(date.Length(), 16u);  // "DD.MM.YYYY HH:MM"
    EXPECT_EQ(info->GetInfo(nullptr, nullptr, nullptr), S_OK);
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

// Limits taken from the settings.
struct Limits : ScanCore {
    void Configure() override
    {
        cfg.MaxArchiveLevel = 2;
        cfg.MaxFileSizeToExtract = 100000;
        cfg.MaxCompressionRatio = 50;
        cfg.CheckAdware = 0;
    }
};

TEST_F(Limits, NestingBeyondMaxArchiveLevelIsSkipped)
{
    Verdict v = Scan(Write("deep.eml", Mail({{"o.zip", NestedZip(3, kEicar)}})));
    EXPECT_EQ(v.reason, 0x200);
    EXPECT_EQ(v.action, 0);
    EXPECT_THAT(LogText(), HasSubstr(" - too big archive level, skipped\r\n"));
}

TEST_F(Limits, ItemAboveMaxFileSizeToExtractIsSkipped)
{
    std::string big(200000, 'q');
    for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + (i * 31) % 26);
    Verdict v = Scan(Write("big.eml", Mail({{"big.bin", big}})));
    EXPECT_EQ(v.reason, 0x400);
    EXPECT_THAT(LogText(), HasSubstr("big.bin - file too large, skipped\r\n"));
}

TEST_F(Limits, ItemOverMaxCompressionRatioIsSkipped)
{
    Verdict v = Scan(
        Write("r.eml", Mail({{"r.zip", samples::Zip({{"zeros.bin", std::string(90000, '\0')}})}})));
    EXPECT_EQ(v.reason, 0x100);
    EXPECT_THAT(LogText(), HasSubstr("zeros.bin - too big compression ratio, skipped\r\n"));
}

TEST_F(Limits, DisabledAdwareIsIgnoredAndNamesNothing)
{
    Verdict v = Scan(Write("ad.eml", Mail({{"ad.exe", "TAVRO-ADWARE-SAMPLE-BANNER"}})));
    EXPECT_EQ(v.reason, 0);
    EXPECT_EQ(v.action, 0);
    EXPECT_EQ(v.names, "<null>");
    EXPECT_THAT(LogText(), HasSubstr("is adware program Tavro.Adware.Sample.Banner - ignored\r\n"));
}

// Without CheckArchives a ZIP is opened without unpacking, while a message is still unpacked.
struct NoArchives : ScanCore {
    void Configure() override { cfg.CheckArchives = 0; }
};

TEST_F(NoArchives, OnlyContainersOfTheAlwaysUnpackedTypesAreUnpacked)
{
    std::string zipped = Write("z.eml", Mail({{"a.zip", samples::Zip({{"eicar.com", kEicar}})}}));
    Verdict v = Scan(zipped);
    EXPECT_EQ(v.reason, 0);
    EXPECT_EQ(v.names, "<null>");
    EXPECT_THAT(LogText(), HasSubstr(zipped + "\\a.zip - archive ZIP\r\n"));
    EXPECT_THAT(LogText(), Not(HasSubstr("a.zip\\eicar.com")));
    EXPECT_EQ(Scan(Write("p.eml", Mail({{"eicar.com", kEicar}}))).reason, 0x1)
        << "the message itself is unpacked";
}

TEST_F(ScanCore, EnabledAdwareIsNamed)
{
    Verdict v = Scan(Write("ad.eml", Mail({{"ad.exe", "TAVRO-ADWARE-SAMPLE-BANNER"}})));
    EXPECT_EQ(v.reason, 0x1);
    EXPECT_EQ(v.names, "Tavro.Adware.Sample.Banner\n.\n");
}

// Time limit and faults.
struct TimeLimit : ScanCore {
    void Configure() override { cfg.ScanTimeout = 1000; }
};

TEST_F(TimeLimit, EngineThatHonoursTheStopFlagIsStoppedGracefullyAndKept)
{
    int before = 0;
    pool->Info(nullptr, nullptr, nullptr);
    before = pool->InstancesLoaded();
    Verdict v = Scan(Write("stall.eml", Mail({{"s.bin", "TAVRO-TEST-STALL-UNTIL-STOP"}})));
    EXPECT_EQ(v.reason & 0x800, 0x800);
    EXPECT_THAT(LogText(), HasSubstr("Scan timeout occurs (stopped gracefully)"));
    EXPECT_THAT(LogText(), HasSubstr(" - scan timeout\r\n"));
    EXPECT_THAT(LogText(), Not(HasSubstr("Unloading engine")));
    EXPECT_EQ(pool->InstancesLoaded(), before);
}

TEST_F(TimeLimit, HangingEngineIsKilledAndItsInstanceReplaced)
{
    Verdict v = Scan(Write("hang.eml", Mail({{"h.bin", "TAVRO-TEST-HANG-FOREVER"}})));
    EXPECT_EQ(v.reason, 0x800);
    EXPECT_EQ(v.action, 0);  // ActionNotChecked
    std::string text = LogText();
    EXPECT_THAT(text, HasSubstr("Scan timeout occurs (raw terminated)"));
    EXPECT_THAT(text, HasSubstr("Unloading engine (#1)"));
    EXPECT_THAT(text, HasSubstr("Tavro32 Engine v1.2 (#2) loaded"));  // the preloaded replacement
    // the pool still scans
    Verdict after = Scan(Write("ok.eml", samples::PlainMessage("s", "fine")));
    EXPECT_EQ(after.reason, 0);
}

TEST_F(ScanCore, EngineFaultIsReportedAndTheInstanceDiscarded)
{
    Verdict v = Scan(Write("fault.eml", Mail({{"f.bin", "TAVRO-TEST-FAULT-NOW"}})));
    EXPECT_EQ(v.reason, 0x2000);
    EXPECT_EQ(v.action, 1);  // ActionFailed
    std::string text = LogText();
    EXPECT_THAT(text, HasSubstr("Fault occurs when scanning\r\n"));
    EXPECT_THAT(text, HasSubstr(" - fatal error\r\n"));
    EXPECT_THAT(text, HasSubstr(" - errors detected while checking\r\n"));
    EXPECT_THAT(text, HasSubstr("Unloading engine (#1)"));
    Verdict after = Scan(Write("ok.eml", Mail({{"eicar.com", kEicar}})));
    EXPECT_EQ(after.reason, 0x1);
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
    DWORD cleanDone = 0, stallDone = 0;
    std::thread first([&] {
        Scan(stall);
        stallDone = GetTickCount();
    });
    Sleep(300);
    std::thread second([&] {
        Verdict v = Scan(clean);
        EXPECT_EQ(v.reason, 0);
        cleanDone = GetTickCount();
    });
    first.join();
    second.join();
    EXPECT_EQ(pool->SlotCount(), 1);
    EXPECT_GE(cleanDone, stallDone) << "the second scan waited for the only instance";
}

TEST_F(ScanCore, TouchingTheFlagFileDuringAScanReloadsAfterIt)
{
    cfg.ScanTimeout = 2500;
    cfg.UpdatePeriod = 200;
    pool->Shutdown();
    Write("flag.vdb", "1");
    ASSERT_TRUE(pool->Initialise(true));
    std::string stall = Write("stall.eml", Mail({{"s.bin", "TAVRO-TEST-STALL-UNTIL-STOP"}}));
    std::thread scan([&] { Scan(stall); });
    Sleep(500);
    UniqueHandle f(CreateFileA(cfg.UpdateFlagFile, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr));
    FILETIME later;
    GetSystemTimeAsFileTime(&later);
    SetFileTime(f.get(), nullptr, nullptr, &later);
    f.reset();
    Sleep(600);
    EXPECT_EQ(pool->ReloadCount(), 0) << "the reload waits for the running scan";
    scan.join();
    for (int i = 0; i < 100 && pool->ReloadCount() == 0; ++i) Sleep(50);
    EXPECT_EQ(pool->ReloadCount(), 1);
    std::string text = LogText();
    size_t graceful = text.find("stopped gracefully");
    size_t bases = text.rfind("Loading virus bases");
    ASSERT_NE(graceful, std::string::npos);
    EXPECT_GT(bases, graceful);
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
