// CHttpTransport: the updater's road to one update source. OpenUpdateSource opens an HTTP
// server (WinInet session and connection) or takes a folder as it is; DownloadFile fetches one
// file of the source into the download folder through the download target of CUpdateFiles,
// with credentials on 401/407, a byte-range request to continue a partial file, the completion
// of compressed and patch variants, the size check and the server's file time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "InternetSession.h"
#include "TransportHost.h"
#include "UpdateFiles.h"
#include "UpdateServer.h"

namespace transport {

// The program's version numbers in the agent string.
struct AgentVersion {
    unsigned major = 6, minor = 0, build = 16, release = 6, day = 24, patch = 0;
};

// "TavroUpdate-6.00.16.06240 (windows: 5.02.3790)" for the given program and system versions.
std::string AgentString(const AgentVersion& version, unsigned osMajor, unsigned osMinor,
                        unsigned osBuild);

// Whether an update URL names a folder rather than a server (tavro::IsLocalFolderPath with the
// system's directory look-up).
bool IsLocalFolderPath(const std::string& urlOrPath);

class CHttpTransport : public UpdateTransport {
public:
    CHttpTransport(CUpdateFiles& files, UpdateReporter& reporter, TransportHost& host,
                   TransportSettings settings)
        : files_(files), reporter_(reporter), host_(host), settings_(std::move(settings))
    {}
    ~CHttpTransport() override { CloseSource(); }

    // Opens the source of one server attempt; false (with the status line, box and log
    // already written) when it cannot be opened. Throws nUpdate::exception_Internet when the
    // WinInet session itself cannot be opened.
    bool OpenUpdateSource(const UpdateServer& server);
    // Fetches one file (the name may carry ".lzma" or a ".patch" suffix); see Outcome().
    bool DownloadFile(const std::string& remoteName) override;
    // Closes the connection, then the session (the end of a server attempt).
    void CloseSource();

    // The session driver empties the Host header block at the start of each server attempt.
    void ClearRequestHeaders() { headerBlock_.clear(); }
    void SetQuiet(bool quiet) { quiet_ = quiet; }

    bool LocalSource() const { return localSource_; }
    const std::string& DownloadFolder() const { return downloadFolder_; }
    // Outcome of the last DownloadFile (TransferOutcome).
    int Outcome() const { return outcome_; }
    // Whether any DownloadFile since the last ResetDiskFull met a full disk, whatever the
    // later transfer forms of the same file did.
    bool DiskFullSeen() const { return diskFullSeen_; }
    void ResetDiskFull() { diskFullSeen_ = false; }
    // 416 after a server answered 416; 0 at session start.
    int LastSpecialStatus() const { return lastSpecialStatus_; }
    void ResetSpecialStatus() { lastSpecialStatus_ = 0; }
    // Offset asked for with the last byte-range request (0 = the whole file was asked for).
    uint64_t LastRangeStart() const { return lastRangeStart_; }
    // The HTTP status of the last answer DownloadFile received (0: none, or a folder source).
    int LastStatusCode() const { return lastStatusCode_; }

private:
    // Done: go on; Retry: a new attempt; Redirect: the same attempt asks for another object.
    enum class Step { Done, Retry, Redirect, Fail };
    struct Transfer;

    bool Cancelled() const { return settings_.Cancelled(); }
    void Log(const std::string& line) { reporter_.LogLine(line); }
    void Detail(const std::string& line)
    {
        if (settings_.detailedLogging) reporter_.LogLine(line);
    }
    void Status(int line, int kind, const std::string& text)
    {
        if (!quiet_) reporter_.StatusLine(line, kind, text);
    }

    bool OpenHttpSource(const UpdateServer& server);
    void ReportOpenFailure(int message, bool box);

    // Steps of DownloadFile.
    Step OpenRequestAndHeaders(Transfer& t);
    Step SendLoop(Transfer& t);
    bool Answer401(Transfer& t, bool proxy);
    // A 206 answer: its body continues the partial file, or rewrites it whole when its range
    // starts at 0; false when its Content-Range puts it anywhere else (a hole or a seam).
    bool PlacePartialAnswer(Transfer& t);
    // Adds the byte range and If-Range for the partial file of t, or, without a validator
    // kept for it, sets t.partial to 0 (fetched whole).
    void ContinuePartial(Transfer& t, std::string& headers);
    // The validator of the answer at hand (its strong ETag, else Last-Modified), or empty.
    std::string AnswerValidator() const;
    // A redirection within the limit: t.object becomes its target. Another host or port is
    // followed only for a bounded transfer (the statement, or an object it names: the bytes
    // are checked whoever serves them); the connection then goes there for this transfer.
    bool FollowRedirect(Transfer& t);
    // Back to the server of the attempt after a transfer that was redirected elsewhere.
    void ReturnFromRedirect(Transfer& t);
    void Answer416(Transfer& t);
    bool ReceiveBody(Transfer& t);
    bool FinishTarget(Transfer& t);

    // Failure reports; each sets the outcome and returns false.
    bool FailCancelled();
    bool FailNotFound(const Transfer& t);
    bool FailOther(const Transfer& t);
    bool FailInternet(const Transfer& t, DWORD error);
    bool FailFile(const Transfer& t, const tavro::WinFailure& failure);
    // A body longer than the signed size, or received bytes that are not the signed object:
    // what was received is deleted (never continued) and the file counts as a bad check sum.
    bool FailSignedObject(Transfer& t, const std::string& why);

    CUpdateFiles& files_;
    UpdateReporter& reporter_;
    TransportHost& host_;
    TransportSettings settings_;

    std::unique_ptr<CTavroInternetSession> session_;
    UpdateServer server_;
    std::string urlHost_;
    INTERNET_PORT port_ = 0;
    std::string objectPath_;  // always ends with "/"
    std::string headerBlock_;
    std::string downloadFolder_;
    bool localSource_ = false;
    bool quiet_ = false;
    int outcome_ = kTransferOk;
    bool diskFullSeen_ = false;
    int lastSpecialStatus_ = 0;
    uint64_t lastRangeStart_ = 0;
    int lastStatusCode_ = 0;
};

}  // namespace transport
