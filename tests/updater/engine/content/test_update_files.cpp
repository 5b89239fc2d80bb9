// The file side of an update session under the real Windows run time: the choice of transfer
// form, the refused masks, the up-to-date test, selection and fetching with CRC checks, the
// download target, and the local-source mode. A folder plays the server.
#include "BinaryPatch.h"
#include "Crc32.h"
#include "FolderServer.h"
#include "LzmaPack.h"
#include "UnpackTestFiles.h"
#include "UpdateFiles.h"
#include "UpdateTestSeams.h"
#include "Win32UpdatePlatform.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace unpacktest;
using Requests = std::vector<std::string>;

namespace {

uint32_t Crc(const std::string& s)
{
    return Crc32Update(0, s.data(), s.size());
}

std::string Hex8(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}

std::string Lzma(const std::string& data)
{
    std::string c;
    LzmaPackOptions o;
    o.dictSize = 1u << 16;
    o.level = 3;
    EXPECT_TRUE(PackLzma(data, c, o));
    return c;
}

// A whole-file "BSDIFF40" patch from old to new: one add run over the common length, the
// rest from the extra block.
std::string SimplePatch(const std::string& oldData, const std::string& newData)
{
    size_t common = oldData.size() < newData.size() ? oldData.size() : newData.size();
    std::string diff(common, '\0');
    for (size_t i = 0; i < common; ++i)
        diff[i] = char((unsigned char)newData[i] - (unsigned char)oldData[i]);
    std::string extra = newData.substr(common);
    unsigned char n[8];
    std::string out = "BSDIFF40";
    for (int64_t v : {int64_t(24), int64_t(diff.size()), int64_t(newData.size()), int64_t(common),
                      int64_t(extra.size()), int64_t(0)}) {
        WritePatchNumber(v, n);
        out.append(reinterpret_cast<char*>(n), 8);
    }
    return out + diff + extra;
}

class UpdateFilesTest : public ::testing::Test {
protected:
    TempFolder root;
    std::string serverDir, updateDir, downloadDir;
    UpdateSelectionSettings settings;
    RecordingReporter reporter;
    Win32FolderOps folderOps;
    std::unique_ptr<CUpdateFiles> files;
    std::unique_ptr<FolderServer> server;
    volatile int cancel = 0;

    void SetUp() override
    {
        std::string base = root.Path().string() + "\\";
        serverDir = base + "server\\";
        updateDir = base + "upd\\";
        downloadDir = updateDir + "Tavro32.tmp\\";
        CreateDirectoryA(serverDir.c_str(), nullptr);
        CreateDirectoryA(updateDir.c_str(), nullptr);
        CreateDirectoryA(downloadDir.c_str(), nullptr);
        FillPlatformSettings(settings);
        settings.updateFolder = updateDir;
        settings.downloadFolder = downloadDir;
        settings.cancelRequested = &cancel;
        Recreate();
    }
    void Recreate()
    {
        files = std::make_unique<CUpdateFiles>(settings, reporter, folderOps);
        server = std::make_unique<FolderServer>(*files, serverDir, downloadDir);
        files->SetTransport(server.get());
    }
    void Serve(const std::string& name, const std::string& data)
    {
        WriteFile(serverDir + name, data);
    }
    // Publishes a file the way the publisher does: plain, ".lzma", and a patch from old.
    void Publish(const std::string& name, const std::string& data, const std::string* old = nullptr)
    {
        Serve(name, data);
        Serve(name + ".lzma", Lzma(data));
        if (old)
            Serve(name + ".patch_" + Hex8(Crc(*old)) + "_" + Hex8(Crc(data)),
                  Lzma(SimplePatch(*old, data)));
    }
    void ServeList(const std::string& body, bool compressed = true)
    {
        std::string text = "[TavroUpdateList]\r\n" + body + "[TavroUpdateListEnd]\r\n";
        Serve("tavro32.lst", text);
        if (compressed) Serve("tavro32.lst.lzma", Lzma(text));
    }
    static std::string Entry(char action, const std::string& name, const std::string& data)
    {
        char sum[16];
        std::snprintf(sum, sizeof sum, "%08X", Crc(data));
        return std::string(1, action) + name + "," + sum + "\r\n";
    }
    bool FetchListAndParse() { return files->FetchFile("tavro32.lst") && files->ParseUpdateList(); }
    std::string Downloaded(const std::string& name) { return ReadFile(downloadDir + name); }
};

}  // namespace

TEST_F(UpdateFilesTest, ListIsFetchedCompressedAndThenFilesByPatch)
{
    std::string oldData = SampleData(20000, 1), newData = SampleData(21000, 2);
    WriteFile(updateDir + "mod.dll", oldData);
    Publish("mod.dll", newData, &oldData);
    ServeList(Entry('+', "mod.dll", newData));

    ASSERT_TRUE(FetchListAndParse());
    EXPECT_TRUE(files->CompressedAvailable());
    ASSERT_TRUE(files->SelectAndFetchUpdates());
    std::string patchName = "mod.dll.patch_" + Hex8(Crc(oldData)) + "_" + Hex8(Crc(newData));
    EXPECT_EQ(server->requests, (Requests{"tavro32.lst.lzma", patchName}));
    EXPECT_EQ(Downloaded("mod.dll"), newData);
    EXPECT_FALSE(FileExists(downloadDir + "mod.dll.lzma"));
    EXPECT_TRUE(files->FilesFetched());
    ASSERT_EQ(files->UpdateList().Count(), 1);
    EXPECT_EQ(files->UpdateList().Items()[0]->action, '+');
}

struct FormCase {
    const char* name;
    bool noLzma, noPatch, servePatch, serveLzma, installed;
    Requests expect;  // after the list; "P" stands for the patch name
};

class FormChoice : public UpdateFilesTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(FormChoice, FollowsOptionsAndWhatTheServerHas)
{
    const FormCase& c = GetParam();
    settings.noLzma = c.noLzma;
    settings.noPatch = c.noPatch;
    std::string oldData = SampleData(5000, 3), newData = SampleData(6000, 4);
    std::string patchName = "a.dll.patch_" + Hex8(Crc(oldData)) + "_" + Hex8(Crc(newData));
    if (c.installed) WriteFile(updateDir + "a.dll", oldData);
    Serve("a.dll", newData);
    if (c.serveLzma) Serve("a.dll.lzma", Lzma(newData));
    if (c.servePatch) Serve(patchName, Lzma(SimplePatch(oldData, newData)));
    ServeList(Entry('+', "a.dll", newData));

    ASSERT_TRUE(FetchListAndParse());
    EXPECT_EQ(files->CompressedAvailable(), !c.noLzma);
    server->requests.clear();
    ASSERT_TRUE(files->SelectAndFetchUpdates());
    Requests expect;
    for (const auto& r : c.expect) expect.push_back(r == "P" ? patchName : r);
    EXPECT_EQ(server->requests, expect);
    EXPECT_EQ(Downloaded("a.dll"), newData);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormChoice,
    ::testing::Values(
        FormCase{"Patch", false, false, true, true, true, {"P"}},
        FormCase{
            "MissingPatchFallsBackToLzma", false, false, false, true, true, {"P", "a.dll.lzma"}},
        FormCase{"MissingPatchAndLzmaFallBackToPlain",
                 false,
                 false,
                 false,
                 false,
                 true,
                 {"P", "a.dll.lzma", "a.dll"}},
        FormCase{"NoPatchOption", false, true, true, true, true, {"a.dll.lzma"}},
        FormCase{"NoLzmaOptionFetchesEverythingPlain", true, false, true, true, true, {"a.dll"}},
        FormCase{"NotInstalledGetsNoPatch", false, false, true, true, false, {"a.dll.lzma"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateFilesTest, NoLzmaFetchesTheListPlain)
{
    settings.noLzma = true;
    ServeList("");
    ASSERT_TRUE(files->FetchFile("tavro32.lst"));
    EXPECT_EQ(server->requests, Requests{"tavro32.lst"});
    EXPECT_FALSE(files->CompressedAvailable());
}

TEST_F(UpdateFilesTest, RefusedMasksAreNeverRequestedInVariantForms)
{
    ServeList("");
    ASSERT_TRUE(files->FetchFile("tavro32.lst"));
    Serve("timestamp", "20261213");
    Serve("timestamp.lzma", Lzma("20261213"));
    Serve("base.vdb", "virus base");
    Serve("base.vdb.lzma", Lzma("virus base"));
    Serve("tavro32.flg", "flag");
    files->SetPatch("_00000001_00000002", updateDir + "timestamp");
    server->requests.clear();
    EXPECT_TRUE(files->FetchFile("timestamp"));
    EXPECT_TRUE(files->FetchFile("base.vdb"));
    EXPECT_TRUE(files->FetchFile("tavro32.flg"));
    // Only the announcement's compressed name is refused; its patch name is asked for.
    EXPECT_EQ(server->requests, (Requests{"timestamp", "base.vdb",
                                          "tavro32.flg.patch_00000001_00000002", "tavro32.flg"}));
    EXPECT_EQ(Downloaded("timestamp"), "20261213");
    for (const char* n : {"timestamp.lzma", "timestamp.patch_1_2", "x.vdb.lzma", "X.VDB.PATCH_a_b",
                          "tavro32.flg.lzma"})
        EXPECT_TRUE(CUpdateFiles::RequestRefused(n)) << n;
    for (const char* n : {"timestamp", "x.vdb", "x.dll.lzma", "tavro32.lst.lzma"})
        EXPECT_FALSE(CUpdateFiles::RequestRefused(n)) << n;
}

TEST_F(UpdateFilesTest, PatchThatAppliesToTheWrongBaseIsCaughtByTheCrc)
{
    std::string realBase = SampleData(4000, 5), installed = SampleData(4000, 6);
    std::string newData = SampleData(4100, 7);
    WriteFile(updateDir + "m.dll", installed);
    // The server's patch carries the installed file's CRC in its name but was made from
    // another base: it applies cleanly and gives the wrong bytes.
    Serve("m.dll.patch_" + Hex8(Crc(installed)) + "_" + Hex8(Crc(newData)),
          Lzma(SimplePatch(realBase, newData)));
    ServeList(Entry('+', "m.dll", newData));
    ASSERT_TRUE(FetchListAndParse());
    EXPECT_FALSE(files->SelectAndFetchUpdates());
    EXPECT_TRUE(reporter.Logged("m.dll - invalid check sum"));
    EXPECT_EQ(reporter.errorSounds, 1);
    ASSERT_FALSE(reporter.status.empty());
    EXPECT_EQ(reporter.status.back(), "2:3:m.dll - invalid check sum");
}

TEST_F(UpdateFilesTest, CorruptPatchAndCorruptLzmaFallBackToTheNextForm)
{
    std::string oldData = SampleData(3000, 8), newData = SampleData(3300, 9);
    WriteFile(updateDir + "c.dll", oldData);
    std::string patchName = "c.dll.patch_" + Hex8(Crc(oldData)) + "_" + Hex8(Crc(newData));
    std::string badPatch = SimplePatch(oldData, newData) + "unused";
    Serve(patchName, Lzma(badPatch));
    std::string lz = Lzma(newData);
    Serve("c.dll.lzma", lz.substr(0, lz.size() / 2));
    Serve("c.dll", newData);
    ServeList(Entry('+', "c.dll", newData));
    ASSERT_TRUE(FetchListAndParse());
    server->requests.clear();
    ASSERT_TRUE(files->SelectAndFetchUpdates());
    EXPECT_EQ(server->requests, (Requests{patchName, "c.dll.lzma", "c.dll"}));
    EXPECT_EQ(Downloaded("c.dll"), newData);
    EXPECT_FALSE(FileExists(downloadDir + "c.dll.lzma"));
}

TEST_F(UpdateFilesTest, ShorterPlainFileCutsLongerLeftover)
{
    ServeList("");
    ASSERT_TRUE(files->FetchFile("tavro32.lst"));
    WriteFile(downloadDir + "s.txt", std::string(5000, 'x'));
    Serve("s.txt.lzma", Lzma("short"));
    ASSERT_TRUE(files->FetchFile("s.txt"));
    EXPECT_EQ(Downloaded("s.txt"), "short");
}

TEST_F(UpdateFilesTest, LeftoverSideFileIsNeverContinued)
{
    ServeList("");
    ASSERT_TRUE(files->FetchFile("tavro32.lst"));
    // A side file left by an earlier, failed attempt (for instance of a patch).
    WriteFile(downloadDir + "v.dll.lzma", "garbage from another form");
    std::string data = SampleData(70000, 12);
    Serve("v.dll.lzma", Lzma(data));
    ASSERT_TRUE(files->FetchFile("v.dll"));
    EXPECT_EQ(Downloaded("v.dll"), data);
    EXPECT_FALSE(FileExists(downloadDir + "v.dll.lzma"));
}

TEST_F(UpdateFilesTest, PlainTargetResumesAtTheOffsetAndVariantStartsEmpty)
{
    WriteFile(downloadDir + "r.bin", "0123456789");
    {
        DownloadTarget t;
        ASSERT_TRUE(files->OpenDownloadTarget(downloadDir + "r.bin", false, 4, t));
        EXPECT_EQ(t.BodyOffset(), 4u);
        EXPECT_EQ(t.Side(), nullptr);
        std::fputs("ab", t.Target());
        ASSERT_TRUE(files->FinishPlainTransfer(t));
    }
    EXPECT_EQ(Downloaded("r.bin"), "0123ab");
    WriteFile(downloadDir + "r.bin.lzma", "old side content");
    {
        DownloadTarget t;
        ASSERT_TRUE(files->OpenDownloadTarget(downloadDir + "r.bin", true, 16, t));
        EXPECT_EQ(t.BodyOffset(), 0u);
        ASSERT_NE(t.Side(), nullptr);
    }
    EXPECT_EQ(ReadFile(downloadDir + "r.bin.lzma"), "");
    EXPECT_EQ(Downloaded("r.bin"), "0123ab");  // the target keeps its content until completion
}

TEST_F(UpdateFilesTest, CancelDuringOpeningFailsTheTransfer)
{
    cancel = 1;
    DownloadTarget t;
    const tavro::WinStatus opened = files->OpenDownloadTarget(downloadDir + "c.bin", false, 0, t);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.failure().error, static_cast<uint32_t>(ERROR_CANCELLED));
    EXPECT_EQ(t.Target(), nullptr);
}

TEST_F(UpdateFilesTest, UpToDateLooksAtTargetNewTwinAndDownloadFolder)
{
    CUpdateElement e;
    e.folder = updateDir;
    e.name = "u.dll";
    std::string want = "wanted content";
    struct {
        const char* target;
        const char* twin;
        const char* download;
        bool up;
        int where;
    } cases[] = {
        {"wanted content", nullptr, nullptr, true, 1},
        {"other", "wanted content", nullptr, true, 2},
        {"other", "other2", "wanted content", true, 3},
        {nullptr, nullptr, "wanted content", true, 3},
        {"other", nullptr, nullptr, false, 0},
    };
    for (const auto& c : cases) {
        DeleteFileA((updateDir + "u.dll").c_str());
        DeleteFileA((updateDir + "u.dll.new").c_str());
        DeleteFileA((downloadDir + "u.dll").c_str());
        if (c.target) WriteFile(updateDir + "u.dll", c.target);
        if (c.twin) WriteFile(updateDir + "u.dll.new", c.twin);
        if (c.download) WriteFile(downloadDir + "u.dll", c.download);
        uint32_t local = 0;
        int where = -1;
        EXPECT_EQ(files->IsUpToDate(e, Crc(want), &local, &where), c.up) << c.where;
        EXPECT_EQ(where, c.where);
        if (c.target) {
            EXPECT_EQ(local, Crc(c.target));
        }
    }
    // No checksum: never up to date.
    int where = -1;
    EXPECT_FALSE(files->IsUpToDate(e, kNoChecksum, nullptr, &where));
    EXPECT_FALSE(files->IsUpToDate(e, 0, nullptr, &where));
    EXPECT_EQ(where, 0);
}

TEST_F(UpdateFilesTest, SelectionMarksEntriesWithoutFetchingWhatIsThere)
{
    std::string a = "new a", b = "new b", c = "new c", p = "program", inst = "installed d";
    WriteFile(updateDir + "a.dll", "old a");
    WriteFile(updateDir + "a.dll.new", a);  // waiting from an earlier run
    WriteFile(downloadDir + "b.dll", b);    // already downloaded
    WriteFile(updateDir + "p.exe", p);      // program already run
    WriteFile(updateDir + "d.dll", inst);   // '=' entry, installed and current
    ServeList(Entry('+', "a.dll", a) + Entry('+', "b.dll", b) + Entry('=', "c.dll", c) +
              Entry('!', "p.exe", p) + Entry('=', "d.dll", inst) + "-gone*.tmp\r\n");
    ASSERT_TRUE(FetchListAndParse());
    server->requests.clear();
    ASSERT_TRUE(files->SelectAndFetchUpdates());
    EXPECT_TRUE(server->requests.empty());
    std::vector<std::string> marks;
    for (CUpdateElement* e : files->UpdateList().Items())
        marks.push_back(e->name + "=" + std::to_string(int(e->action)));
    EXPECT_EQ(marks, (std::vector<std::string>{"a.dll=0", "b.dll=1", "c.dll=0", "d.dll=0",
                                               "gone*.tmp=" + std::to_string(int('-'))}));
    EXPECT_TRUE(reporter.Logged("c.dll - not installed - skipped"));
}

TEST_F(UpdateFilesTest, ReplaceAbsentModeFetchesEqualsEntries)
{
    settings.fetchNotInstalled = true;
    Publish("c.dll", "content c");
    ServeList(Entry('=', "c.dll", "content c"));
    ASSERT_TRUE(FetchListAndParse());
    ASSERT_TRUE(files->SelectAndFetchUpdates());
    EXPECT_EQ(Downloaded("c.dll"), "content c");
    EXPECT_EQ(files->UpdateList().Items()[0]->action, '=');
}

TEST_F(UpdateFilesTest, EntryWithoutChecksumIsFetchedAndAccepted)
{
    WriteFile(updateDir + "n.txt", "anything");
    Publish("n.txt", "whatever arrives");
    ServeList("+n.txt,0\r\n");
    ASSERT_TRUE(FetchListAndParse());
    ASSERT_TRUE(files->SelectAndFetchUpdates());
    EXPECT_EQ(Downloaded("n.txt"), "whatever arrives");
}

TEST_F(UpdateFilesTest, MissingFileOnTheServerFailsTheSelection)
{
    ServeList(Entry('+', "absent.dll", "x"));
    ASSERT_TRUE(FetchListAndParse());
    EXPECT_FALSE(files->SelectAndFetchUpdates());
    EXPECT_FALSE(files->FilesFetched());
}

TEST_F(UpdateFilesTest, CancelStopsBeforeTheNextRecord)
{
    Publish("a.dll", "a");
    ServeList(Entry('+', "a.dll", "a"));
    ASSERT_TRUE(FetchListAndParse());
    cancel = 1;
    server->requests.clear();
    EXPECT_FALSE(files->SelectAndFetchUpdates());
    EXPECT_TRUE(server->requests.empty());
}

TEST_F(UpdateFilesTest, TargetThatCannotBeCreatedEndsTheSessionWithAnException)
{
    // A folder stands where the downloaded file should go.
    CreateDirectoryA((downloadDir + "blocked.dll").c_str(), nullptr);
    Serve("blocked.dll", "data");
    try {
        files->FetchFile("blocked.dll");
        FAIL() << "no exception";
    } catch (const nUpdate::exception_FileAccessDenied& e) {
        EXPECT_EQ(e.Path(), downloadDir + "blocked.dll");
        // The cause travels with it: the open that failed and the system's error.
        EXPECT_EQ(e.Cause().operation, "_fsopen");
        EXPECT_EQ(e.Cause().subject, downloadDir + "blocked.dll");
        EXPECT_EQ(e.Cause().error, static_cast<uint32_t>(ERROR_ACCESS_DENIED));
    }
    EXPECT_TRUE(reporter.Logged("Cannot create file " + downloadDir + "blocked.dll"));
    EXPECT_EQ(reporter.status.size(), 1u);

    files->SetQuiet(true);
    EXPECT_THROW(files->FetchFile("blocked.dll"), nUpdate::exception_FileAccessDenied);
    EXPECT_EQ(reporter.status.size(), 1u);
}

TEST_F(UpdateFilesTest, LocalSourceModeTestsPresenceOnly)
{
    settings.localSource = true;
    settings.downloadFolder = serverDir;
    Recreate();
    Serve("here.dll", "content");
    EXPECT_TRUE(files->FetchFile("here.dll"));
    EXPECT_FALSE(files->FetchFile("missing.dll"));
    EXPECT_TRUE(server->requests.empty());
    EXPECT_TRUE(reporter.Logged("here.dll present"));
    EXPECT_TRUE(reporter.Logged("missing.dll not found"));

    // Selection against the source folder: the copy there is checked, never deleted.
    ServeList(Entry('+', "here.dll", "content"), false);
    ASSERT_TRUE(files->ParseUpdateList());
    ASSERT_TRUE(files->SelectAndFetchUpdates());
    EXPECT_TRUE(FileExists(serverDir + "here.dll"));
}

TEST_F(UpdateFilesTest, ListIsReadFromTheDownloadFolderAndDailyBaseLast)
{
    WriteFile(downloadDir + "tavro32.lst",
              "[TavroUpdateList]\r\n+tvrtoday.vdb,1\r\n+a.vdb,2\r\n[---]\r\n+b.vdb\r\n["
              "TavroUpdateListEnd]\r\n");
    ASSERT_TRUE(files->ParseUpdateList());
    EXPECT_TRUE(files->SeparatorSeen());
    auto items = files->UpdateList().Items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->name, "a.vdb");
    EXPECT_EQ(items[1]->name, "tvrtoday.vdb");
    DeleteFileA((downloadDir + "tavro32.lst").c_str());
    EXPECT_FALSE(files->ParseUpdateList());
}

// The list's own macros and the administrator's are expanded and their folders made; an
// environment variable in a target reaches any folder of the machine and is refused.
TEST_F(UpdateFilesTest, MacroFoldersAreExpandedAndCreatedOnTheRealSystem)
{
    std::string base = root.Path().string();
    settings.userMacros = {{"%TOOLS%", base + "\\tools"}};
    SetEnvironmentVariableA("TAVRO_TEST_ROOT", base.c_str());
    Recreate();
    WriteFile(downloadDir + "tavro32.lst",
              "[TavroUpdateList]\r\n+%TOOLS%\\bin\\t.exe,1\r\n+%TAVRO_TEST_ROOT%\\env\\e.dll,2\r\n"
              "+%SYSDIR%drivers\\s.sys,3\r\n+%TOOLS%\\..\\..\\x.dll,4\r\n[TavroUpdateListEnd]\r\n");
    ASSERT_TRUE(files->ParseUpdateList());
    std::vector<std::string> paths;
    for (CUpdateElement* e : files->UpdateList().Items()) paths.push_back(e->Path());
    EXPECT_EQ(paths, (std::vector<std::string>{base + "\\tools\\bin\\t.exe",
                                               settings.systemFolder + "drivers\\s.sys"}));
    EXPECT_TRUE(folderOps.IsDirectory(base + "\\tools\\bin\\"));
    EXPECT_FALSE(folderOps.IsDirectory(base + "\\env\\"));
    EXPECT_TRUE(
        reporter.Logged("Entry refused, unsafe target folder - +%TAVRO_TEST_ROOT%\\env\\e.dll,2"));
    EXPECT_TRUE(reporter.Logged("Folder created - " + base + "\\tools\\bin\\"));
    EXPECT_TRUE(reporter.Logged("Entry refused, unsafe target folder - +%TOOLS%\\..\\..\\x.dll,4"));
}

TEST_F(UpdateFilesTest, Sysdir64EntriesAreTestedInTheSystemFolder)
{
    CUpdateElement e;
    e.folder = "%SYSDIR64%drivers\\";
    e.name = "tavro_test_absent.sys";
    int where = -1;
    EXPECT_FALSE(files->IsUpToDate(e, 0x12345678, nullptr, &where));
    EXPECT_EQ(where, 0);
    // An existing system file is found through the macro.
    e.folder = "%SYSDIR64%";
    e.name = "kernel32.dll";
    uint32_t crc = 0;
    ASSERT_TRUE(FileCrc32(settings.systemFolder + "kernel32.dll", crc));
    EXPECT_TRUE(files->IsUpToDate(e, crc, nullptr, &where));
    EXPECT_EQ(where, 1);
}

TEST(Win32FolderOpsTest, CreatesMissingLevelsOfDrivePathsOnly)
{
    TempFolder root;
    Win32FolderOps ops;
    std::string deep = root.Path().string() + "\\one\\two\\three\\";
    EXPECT_FALSE(ops.IsDirectory(deep));
    EXPECT_TRUE(ops.CreateFolderPath(deep));
    EXPECT_TRUE(ops.IsDirectory(deep));
    EXPECT_FALSE(ops.CreateFolderPath("\\\\server\\share\\x\\"));
    SetEnvironmentVariableA("TAVRO_TEST_VAR", "C:\\value");
    EXPECT_EQ(ops.ExpandEnvironment("%TAVRO_TEST_VAR%\\x\\%NOT_SET_ANYWHERE%"),
              "C:\\value\\x\\%NOT_SET_ANYWHERE%");
}
