// The installation tests' fixture.
#include "InstallFixture.h"
#include "ProcessStart.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

#include "Sha256.h"
#include "SignatureAnchors.h"
#include "TestFiles.h"
#include "UniqueHandle.h"
#include "UpdaterMessages.h"

namespace insttest {
namespace {

constexpr DWORD kHolderPollMs = 10;
constexpr int kHolderPollLimit = 3000;  // polls before the holder counts as not started

bool WaitForFile(const std::string& path, HANDLE process)
{
    for (int i = 0; i < kHolderPollLimit; ++i) {
        if (Exists(path)) return true;
        // The file test comes before the exit test, so a holder that wrote the ready file and then
        // ended still counts as started; a null process handle skips the exit test, and at most
        // 3000 polls of 10 ms give about 30 seconds.
        if (process && WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return false;
        Sleep(kHolderPollMs);
    }
    return false;
}

}  // namespace

std::string MessageReporter::Message(int number)
{
    // Returns the text of the default message table for number, so expected lines in tests match
    // what the installer logs.
    return tvupd::DefaultMessage(number).text;
}

bool MessageReporter::Logged(const std::string& line) const
{
    for (const auto& l : log)
        if (l == line) return true;
    return false;
}

bool MessageReporter::LoggedPart(const std::string& part) const
{
    for (const auto& l : log)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

std::string MessageReporter::All() const
{
    std::string all;
    // Each line ends with a newline; an empty log gives an empty string.
    for (const auto& l : log) all += l + "\n";
    return all;
}

std::string WindowsPathOf(const std::string& linuxPath)
{
    std::string path = linuxPath;
    for (char& c : path)
        if (c == '/') c = '\\';
    // Only the slashes change; a path already carrying a drive letter is kept, any other gets
    // "Z:", so "/build/data" becomes "Z:\build\data" and "C:/x" becomes "C:\x".
    return path.size() > 1 && path[1] == ':' ? path : "Z:" + path;
}

std::string DataFile(const std::string& name)
{
    return WindowsPathOf(TAVRO_INSTALL_DATA) + "\\" + name;
}

std::string ReadWhole(const std::string& path)
{
    return tvtest::ReadFile(path);
}

bool WriteWhole(const std::string& path, const std::string& content)
{
    return tvtest::WriteFile(path, content);
}

bool Exists(const std::string& path)
{
    // Any attributes count, so a folder also exists here.
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

FileHolder::FileHolder(const std::string& path, const std::string& share,
                       const std::string& workFolder)
    : ready_(workFolder + "holder.ready"),
      stop_(workFolder + "holder.stop"),
      report_(workFolder + "holder.report")
{
    // Old marker files from an earlier holder in the same work folder are removed first: a stale
    // ready file would end the wait at once, and a stale stop file would make the new holder stop
    // right after it starts.
    DeleteFileA(ready_.c_str());
    DeleteFileA(stop_.c_str());
    DeleteFileA(report_.c_str());
    // The order of arguments follows the holder's PATH SHARE READY STOP REPORT; share is a single
    // word and is left unquoted.
    std::string commandLine = "\"" + DataFile("lockholder-plain.exe") + "\" \"" + path + "\" " +
                              share + " \"" + ready_ + "\" \"" + stop_ + "\" \"" + report_ + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created = {};
    // On failure holding_ stays false and process_ stays empty, so Release later returns an empty
    // string.
    if (!tvtest::StartProcess(nullptr, &commandLine[0], FALSE, 0, nullptr, &startup, &created))
        return;
    // Only the process handle is kept; the thread handle is closed when this scope ends.
    tavro::UniqueHandle thread(created.hThread);
    process_.reset(created.hProcess);
    holding_ = WaitForFile(ready_, process_.get());
}

std::string FileHolder::Release()
{
    // Moving process_ out below empties it, so the destructor's call after an explicit Release
    // returns here with nothing to do.
    if (!process_) return std::string();
    // The holder only checks that the stop file exists; its content does not matter.
    WriteWhole(stop_, "stop");
    tavro::UniqueHandle process = std::move(process_);
    // The holder writes its report before it exits, so waiting for the exit first means the whole
    // report is there to read.
    WaitForSingleObject(process.get(), INFINITE);
    holding_ = false;
    // The report is "same" or "changed", a newline, then the bytes the holder read first.
    return ReadWhole(report_);
}

FileHolder::~FileHolder()
{
    // Ends the hold if the test did not, so no holder process outlives its test.
    Release();
}

void InstallTest::SetUp()
{
    root = temp.Dir();
    dest = root + "dest\\";
    app = root + "app";
    settings.updateFolder = root + "upd\\";
    settings.downloadFolder = settings.updateFolder + "Tavro32.tmp\\";
    settings.appPath = app;
    settings.windowsFolder = root + "windows\\";
    settings.systemFolder = root + "system\\";
    // The targets are the bases folder, one of the product's own folders.
    settings.baseFolder = dest;
    // The update folder comes before the download folder, which lies inside it; CreateDirectoryA
    // fails when the parent is missing or the folder already exists, and a failed assertion ends
    // SetUp.
    for (const std::string& folder : {settings.updateFolder, settings.downloadFolder, dest,
                                      app + "\\", settings.windowsFolder, settings.systemFolder})
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
    // The common files folder is only named here and is not created.
    host.commonFiles = root + "common\\";
}

void InstallTest::TearDown()
{
    // Ends the installer while the temporary folder and the other members it was built with still
    // exist.
    installer.reset();
}

CUpdateElement* InstallTest::Add(char action, const std::string& name, const std::string& folder,
                                 const std::string& arguments)
{
    auto* element = new CUpdateElement;
    element->action = action;
    element->name = name;
    // An empty folder means the target folder dest.
    element->folder = folder.empty() ? dest : folder;
    element->arguments = arguments;
    EXPECT_TRUE(list.Append(element));
    return element;
}

void InstallTest::Fetched(const std::string& name, const std::string& content)
{
    ASSERT_TRUE(WriteWhole(settings.downloadFolder + name, content)) << name;
}

void InstallTest::Signed(const std::string& name, const std::string& content)
{
    tvarea::AreaObject object;
    object.name = name;
    object.size = content.size();
    tavro::Sha256Digest(content.data(), content.size(), object.sha256);
    statement.objects.push_back(object);
    // From here on Installer passes the statement, but only if the installer has not been built
    // yet.
    signedArea = true;
}

tvinstall::CUpdateInstaller& InstallTest::Installer()
{
    // The installer is built once, on the first call; later changes to settings, options or Signed
    // do not reach it.
    if (!installer)
        installer = std::make_unique<tvinstall::CUpdateInstaller>(
            settings, options, reporter, host, tavro::BuiltInFileAnchors(),
            signedArea ? &statement : nullptr);
    return *installer;
}

}  // namespace insttest

namespace insttest {
namespace {

constexpr char kSessionManagerKey[] = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingValue[] = "PendingFileRenameOperations";

// A path of the list as the tests write it: without "!" (replace existing) and "\\??\\",
// lower case.
std::string Plain(std::string path)
{
    if (!path.empty() && path[0] == '!') path.erase(0, 1);
    if (path.rfind("\\??\\", 0) == 0) path.erase(0, 4);
    std::transform(path.begin(), path.end(), path.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return path;
}

std::string RawValue(bool& existed)
{
    existed = false;
    tavro::UniqueRegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_READ, key.put()) !=
        ERROR_SUCCESS)
        return {};
    // The first query, without a buffer, only asks for the size; the second fills the buffer, and
    // resize keeps the size it actually returned.
    DWORD size = 0;
    if (RegQueryValueExA(key.get(), kPendingValue, nullptr, nullptr, nullptr, &size) !=
        ERROR_SUCCESS)
        return {};
    std::string raw(size, '\0');
    if (RegQueryValueExA(key.get(), kPendingValue, nullptr, nullptr,
                         reinterpret_cast<BYTE*>(&raw[0]), &size) != ERROR_SUCCESS)
        return {};
    raw.resize(size);
    // existed is true only when both queries succeeded.
    existed = true;
    return raw;
}

}  // namespace

PendingRenames::PendingRenames() : saved_(RawValue(existed_)) {}

PendingRenames::~PendingRenames()
{
    tavro::UniqueRegKey key;
    // When the key cannot be opened for writing, the value is left as it is.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_SET_VALUE, key.put()) !=
        ERROR_SUCCESS)
        return;
    if (existed_)
        RegSetValueExA(key.get(), kPendingValue, 0, REG_MULTI_SZ,
                       reinterpret_cast<const BYTE*>(saved_.data()), DWORD(saved_.size()));
    else
        RegDeleteValueA(key.get(), kPendingValue);
}

std::vector<std::string> PendingRenames::Read()
{
    bool existed = false;
    const std::string raw = RawValue(existed);
    std::vector<std::string> strings;
    // Pairs of strings; an empty destination (a deletion) is an empty string of its own.
    size_t at = 0;
    while (at < raw.size()) {
        const size_t end = raw.find('\0', at);
        const size_t stop = end == std::string::npos ? raw.size() : end;
        strings.push_back(raw.substr(at, stop - at));
        // Steps past the null that ended this string.
        at = stop + 1;
    }
    return strings;
}

bool PendingRenames::Holds(const std::string& source, const std::string& destination) const
{
    const std::vector<std::string> strings = Read();
    // The value's final terminator adds one empty string after the last pair; stepping by two
    // while i + 1 < size skips it. For example, "src\0\0\0" gives "src", "", "", and only the pair
    // at 0 is tested.
    for (size_t i = 0; i + 1 < strings.size(); i += 2)
        if (Plain(strings[i]) == Plain(source) && Plain(strings[i + 1]) == Plain(destination))
            return true;
    return false;
}

std::string PendingRenames::All() const
{
    std::string all;
    // Brackets keep empty strings visible, for example "[a] [] ".
    for (const std::string& s : Read()) all += "[" + s + "] ";
    return all;
}

}  // namespace insttest
