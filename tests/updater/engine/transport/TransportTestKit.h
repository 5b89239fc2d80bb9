// What the transport tests share: a reporter and a session host that record everything they
// are told, the servers of the fixture, an update area of the test's own under nginx's root,
// and a transport wired to a CUpdateFiles the way the session driver wires them.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FaultServer.h"
#include "HttpServers.h"
#include "HttpTransport.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "UniqueHandle.h"
#include "UpdaterMessages.h"

namespace httptest {

struct StatusEntry {
    int line;
    int kind;
    std::string text;
};

// Texts are the system's own message table.
class RecordingReporter : public UpdateReporter {
public:
    std::string Message(int number) override { return tvupd::DefaultMessage(number).text; }
    void LogLine(const std::string& text) override
    {
        std::lock_guard<std::mutex> guard(lock);
        log.push_back(text);
    }
    void StatusLine(int line, int kind, const std::string& text) override
    {
        std::lock_guard<std::mutex> guard(lock);
        status.push_back({line, kind, text});
    }
    void PlayErrorSound() override { ++errorSounds; }
    void InternalError(const std::string& what) override { internalErrors.push_back(what); }

    // Whether a log line contains text.
    bool Logged(const std::string& text) const
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    bool Shown(int line, int kind, const std::string& text) const
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::any_of(status.begin(), status.end(), [&](const StatusEntry& s) {
            return s.line == line && s.kind == kind && s.text == text;
        });
    }
    std::string AllLog() const
    {
        std::lock_guard<std::mutex> guard(lock);
        std::string all;
        for (const std::string& l : log) all += l + "\n";
        for (const StatusEntry& s : status) all += s.text + "\n";
        return all;
    }

    mutable std::mutex lock;
    std::vector<std::string> log;
    std::vector<StatusEntry> status;
    std::vector<std::string> internalErrors;
    int errorSounds = 0;
};

class RecordingHost : public transport::TransportHost {
public:
    void KickWatchdog() override { ++kicks; }
    void ShowTransferProgress(uint64_t done, uint64_t total) override
    {
        lastDone = done;
        lastTotal = total;
        if (onProgress) onProgress(done, total);
    }
    void ErrorBox(const std::string& text) override { boxes.push_back(text); }
    bool AskYesNo(const std::string& text) override
    {
        questions.push_back(text);
        return answerYes;
    }
    bool MainWindowExists() override { return mainWindow; }
    bool PrepareDownloadFolder(const std::string& folder) override
    {
        ::CreateDirectoryA(folder.c_str(), nullptr);
        return (::GetFileAttributesA(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
               ::GetFileAttributesA(folder.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    std::atomic<int> kicks{0};
    std::atomic<uint64_t> lastDone{0};
    std::atomic<uint64_t> lastTotal{0};
    std::function<void(uint64_t, uint64_t)> onProgress;
    std::vector<std::string> boxes;
    std::vector<std::string> questions;
    bool answerYes = false;
    bool mainWindow = false;
};

// Folder work of the list reader: nothing the transport tests reach.
class PlainFolders : public UpdateFolderOps {
public:
    std::string ExpandEnvironment(const std::string& text) override { return text; }
    bool IsDirectory(const std::string& path) override
    {
        const DWORD a = ::GetFileAttributesA(path.c_str());
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
    }
    bool CreateFolderPath(const std::string& path) override
    {
        return ::CreateDirectoryA(path.c_str(), nullptr) || IsDirectory(path);
    }
};

// Where the fixture's folder is, as the build made it.
#ifndef TAVRO_HTTP_FIXTURE_DIR
#error "TAVRO_HTTP_FIXTURE_DIR must name the folder of the HTTP server fixture"
#endif

// A transport over the fixture's servers, with an update area under nginx's root that no
// other test (or test program) uses, and an update folder of its own.
class TransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(tvtest::HttpServers::Load(TAVRO_HTTP_FIXTURE_DIR, servers, why)) << why;
        static int sequence = 0;
        areaName = "area-" + std::to_string(tvtest::ProcessId()) + "-" + std::to_string(++sequence);
        area = servers.WwwRoot() / areaName;
        std::filesystem::create_directories(area);
        settings.detailedLogging = true;
        MakeTransport(updateTemp.Dir());
    }
    void TearDown() override
    {
        transport.reset();
        files.reset();
        tvtest::RemoveFolderTree(area);
        for (const auto& extra : extraAreas) tvtest::RemoveFolderTree(extra);
    }

    // (Re)builds the file side and the transport for an update folder.
    void MakeTransport(const std::string& updateFolder)
    {
        transport.reset();
        files.reset();
        settings.updateFolder = updateFolder;
        settings.osMajor = 6;
        settings.osMinor = 1;
        settings.osBuild = 7601;
        settings.cancelRequested = &cancel;
        selection.updateFolder = updateFolder;
        selection.downloadFolder = updateFolder + transport::kDownloadFolderName + "\\";
        selection.cancelRequested = &cancel;
        files = std::make_unique<CUpdateFiles>(selection, reporter, folders);
        transport = std::make_unique<transport::CHttpTransport>(*files, reporter, host, settings);
        files->SetTransport(transport.get());
    }

    // The update URL of the test's area on nginx (optionally under /auth/).
    std::string AreaUrl(const std::string& under = "") const
    {
        return servers.NginxUrl(under + areaName + "/");
    }
    // Writes a file into the served area (optionally under a location such as "auth/").
    void Serve(const std::string& name, const std::string& content, const std::string& under = "")
    {
        const std::filesystem::path dir = servers.WwwRoot() / under / areaName;
        std::filesystem::create_directories(dir);
        ASSERT_TRUE(tvtest::WriteFile(dir / name, content));
        if (!under.empty()) extraAreas.push_back(dir);
    }
    // Sets the served file's last-write time to kServedTime, which nginx gives as the
    // Last-Modified kServedDate.
    void ServeAtFixedTime(const std::string& name) const
    {
        const std::string path = tvtest::WinePathOf((servers.WwwRoot() / areaName / name).string());
        tavro::UniqueHandle file(::CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file) << path << ": error " << ::GetLastError();
        FILETIME time;
        ASSERT_TRUE(::SystemTimeToFileTime(&kServedTime, &time));
        ASSERT_TRUE(::SetFileTime(file.get(), nullptr, nullptr, &time));
    }
    // Writes validator as the one kept beside the partial download of name.
    void KeepValidatorOf(const std::string& name, const std::string& validator) const
    {
        ASSERT_TRUE(tvtest::WriteFile(selection.downloadFolder + name + ".validator", validator));
    }
    static constexpr SYSTEMTIME kServedTime = {2026, 1, 5, 2, 3, 4, 5, 0};
    static constexpr const char* kServedDate = "Fri, 02 Jan 2026 03:04:05 GMT";

    std::string Downloaded(const std::string& name) const
    {
        return tvtest::ReadFile(selection.downloadFolder + name);
    }
    bool DownloadedExists(const std::string& name) const
    {
        return ::GetFileAttributesA((selection.downloadFolder + name).c_str()) !=
               INVALID_FILE_ATTRIBUTES;
    }
    // nginx's access-log lines of this test's area, as "NAME STATUS range".
    std::vector<std::string> AreaRequests() const
    {
        std::vector<std::string> out;
        const std::string marker = "/" + areaName + "/";
        for (const std::string& line : servers.AccessLog()) {
            const size_t at = line.find(marker);
            if (at == std::string::npos) continue;
            std::string rest = line.substr(at + marker.size());
            const size_t userAt = rest.find(" user=");
            if (userAt != std::string::npos) rest.resize(userAt);
            out.push_back(rest);
        }
        return out;
    }
    transport::UpdateServer Direct(const std::string& url) const
    {
        transport::UpdateServer s;
        s.url = url;
        s.proxyMode = transport::kProxyDirect;
        return s;
    }

    tvtest::HttpServers servers;
    std::string areaName;
    std::filesystem::path area;
    std::vector<std::filesystem::path> extraAreas;
    tvtest::TempFolder updateTemp{"tvhttp"};
    volatile int cancel = 0;
    RecordingReporter reporter;
    RecordingHost host;
    PlainFolders folders;
    transport::TransportSettings settings;
    UpdateSelectionSettings selection;
    std::unique_ptr<CUpdateFiles> files;
    std::unique_ptr<transport::CHttpTransport> transport;
};

}  // namespace httptest
