// CHttpTransport: opening an update source and fetching one file from it over WinInet.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "HttpTransport.h"

#include "LocalFolderPath.h"
#include "RangeValidator.h"
#include "ResponseHeaders.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <io.h>
#include <optional>

#include "ScopeExit.h"
#include "TransportMessages.h"

namespace transport {

namespace {

// Body reads use a fixed block and are written through at once.
constexpr DWORD kReadBlock = 1024;
// A transfer whose sending fails is tried this many times in all.
constexpr int kMaxSendAttempts = 3;
// Longest raw header block and status text taken from a response.
constexpr DWORD kMaxHeaderText = 16 * 1024;

// Answer416 records this status in lastSpecialStatus_ after discarding the partial file.
constexpr int kStatusRangeNotSatisfiable = 416;
// Redirections followed for one transfer; WinInet's own following is off, because a server
// redirecting to itself would keep it sending forever.
constexpr int kMaxRedirects = 5;

// Status line icon kinds.
constexpr int kIconNone = 0;
constexpr int kIconActivity = 1;
constexpr int kIconProgress = 2;
constexpr int kIconError = 3;

// Request headers whose values carry credentials; the detailed log shows "<present>".
const char* const kCredentialHeaders[] = {"Authorization:", "Proxy-Authorization:"};

// Appends '\' unless the text already ends in one; an empty text becomes "\".
std::string WithBackslash(std::string path)
{
    if (path.empty() || path.back() != '\\') path += '\\';
    return path;
}

// Winsock for one name look-up.
class WinsockScope {
public:
    WinsockScope()
    {
        WSADATA data;
        // Winsock 2.2 is requested; started_ makes the destructor call WSACleanup only to balance
        // a successful start.
        started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~WinsockScope()
    {
        if (started_) ::WSACleanup();
    }
    bool Started() const { return started_; }

private:
    bool started_ = false;
};

// The first IPv4 address of host in dotted form; empty when it does not resolve.
std::string ResolveIPv4(const std::string& host)
{
    WinsockScope winsock;
    if (!winsock.Started()) return {};
    addrinfo hints = {};
    // Only IPv4 is asked for; a host without an IPv4 address gives empty, and the status line then
    // shows no address.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return {};
    // From here the result list is freed on every return.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, ::freeaddrinfo);
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&address->sin_addr);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

// A header query as text; empty when the header is missing.
std::string QueryText(HINTERNET request, DWORD info)
{
    // The buffer holds kMaxHeaderText chars and one less is offered; on success length becomes the
    // chars written and the string is cut to it, and any failure, including a header longer than
    // the buffer, gives empty.
    std::string text(kMaxHeaderText, '\0');
    DWORD length = kMaxHeaderText - 1;
    if (!::HttpQueryInfoA(request, info, &text[0], &length, nullptr)) return {};
    text.resize(length);
    return text;
}

// Whether the response carries at least one header line after its status line.
bool AnswerHasHeaderLines(HINTERNET request)
{
    return transport::HasHeaderLines(QueryText(request, HTTP_QUERY_RAW_HEADERS_CRLF));
}

// Raw request headers with the values of credential headers replaced.
std::string RedactCredentials(const std::string& headers)
{
    std::string out;
    size_t start = 0;
    while (start < headers.size()) {
        // Each line keeps its '\n'; a last line without one runs to the end, since end is then the
        // last index.
        size_t end = headers.find('\n', start);
        if (end == std::string::npos) end = headers.size() - 1;
        std::string line = headers.substr(start, end - start + 1);
        for (const char* name : kCredentialHeaders) {
            const size_t n = std::char_traits<char>::length(name);
            // Header names match case-insensitively at the line start, and the whole line is
            // replaced, e.g. "authorization: Basic ..." becomes "Authorization: <present>\r\n".
            if (line.size() >= n && _strnicmp(line.c_str(), name, n) == 0)
                line = std::string(name) + " <present>\r\n";
        }
        out += line;
        start = end + 1;
    }
    return out;
}

// The failure of a write through a C stream: the system's error, with a full disk named as
// such whichever way the run time reported it.
tavro::WinFailure WriteFailure(const char* operation, const std::string& path)
{
    // The system error is read before anything else can overwrite it.
    DWORD error = ::GetLastError();
    // Both ways a full disk can show up are folded into ERROR_DISK_FULL, which FailFile turns into
    // kTransferDiskFull.
    if (errno == ENOSPC || error == ERROR_HANDLE_DISK_FULL) error = ERROR_DISK_FULL;
    // A failed write with no system error recorded still reports a failure code, never success.
    if (error == ERROR_SUCCESS) error = ERROR_WRITE_FAULT;
    return tavro::FailureOf(error, operation, path);
}

void ClearErrors()
{
    // Called before a write or a finishing step, so errno and the last error afterwards come from
    // that step, not from an earlier call.
    errno = 0;
    ::SetLastError(ERROR_SUCCESS);
}

bool DiskFullReported()
{
    return errno == ENOSPC || ::GetLastError() == ERROR_DISK_FULL ||
           ::GetLastError() == ERROR_HANDLE_DISK_FULL;
}

}  // namespace

std::string AgentString(const AgentVersion& v, unsigned osMajor, unsigned osMinor, unsigned osBuild)
{
    char text[128];
    // Example: version 2.5.130, release 7, day 3, patch 1 on OS 10.0.19045 gives
    // "TavroUpdate-2.05.130.07031 (windows: 10.00.19045)"; snprintf cuts longer text at 127 chars.
    std::snprintf(text, sizeof text, "TavroUpdate-%u.%02u.%u.%02u%02u%1u (windows: %u.%02u.%04u)",
                  v.major, v.minor, v.build, v.release, v.day, v.patch, osMajor, osMinor, osBuild);
    return text;
}

bool IsLocalFolderPath(const std::string& path)
{
    // The probe counts a folder as present only when its attributes can be read and mark a
    // directory.
    return tavro::IsLocalFolderPath(path, [](const std::string& folder) {
        const DWORD attributes = ::GetFileAttributesA(folder.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    });
}

// One transfer in progress.
struct CHttpTransport::Transfer {
    std::string name;       // as requested
    std::string localName;  // without the variant suffix
    // A variant body goes to the ".lzma" side file and is checked and decoded after the transfer.
    bool variant = false;
    bool patch = false;
    std::string object;  // the object asked for: the path of the source + name, or a redirection
    // Counts send attempts (not redirections) against kMaxSendAttempts.
    int attempt = 0;
    int redirects = 0;
    uint64_t partial = 0;  // bytes already in the download folder, continued on 206
    // Each login kind is tried once per transfer; a second request for the same kind is refused.
    bool serverAuthTried = false;
    bool proxyAuthTried = false;
    TransferBound bound;
    // While set, ReturnFromRedirect reconnects to the source's own host when DownloadFile ends.
    bool away = false;  // redirected to another host or port than the attempt's server
    DownloadTarget target;
};

// ---- OpenUpdateSource ----------------------------------------------------------------------

bool CHttpTransport::OpenUpdateSource(const UpdateServer& server)
{
    // Any session of a previous source is dropped before the new one is set up.
    CloseSource();
    server_ = server;
    // A local folder source opens no network session: the folder itself becomes downloadFolder_
    // and opening succeeds at once.
    localSource_ = IsLocalFolderPath(server.url);
    if (localSource_) {
        downloadFolder_ = WithBackslash(server.url);
        const std::string text = reporter_.Message(kMsgConnectingToHost) + ": " + server.url;
        reporter_.StatusLine(1, kIconProgress, text);
        Log(text);
        return true;
    }
    downloadFolder_ = settings_.updateFolder + kDownloadFolderName + "\\";
    // A failed preparation returns false without a status line or log entry here.
    if (!host_.PrepareDownloadFolder(downloadFolder_)) return false;
    return OpenHttpSource(server);
}

void CHttpTransport::ReportOpenFailure(int message, bool box)
{
    const std::string text = reporter_.Message(message);
    reporter_.StatusLine(1, kIconError, text);
    if (box) host_.ErrorBox(text);
    Log(text);
    // The session is closed, so a half-opened source is never used for a transfer.
    CloseSource();
}

bool CHttpTransport::OpenHttpSource(const UpdateServer& server)
{
    const std::string agent =
        AgentString(AgentVersion(), settings_.osMajor, settings_.osMinor, settings_.osBuild);
    // Default is the system's configured proxy; word only labels the mode in the detail log.
    DWORD accessType = INTERNET_OPEN_TYPE_PRECONFIG;
    const char* word = "ieproxy";
    if (server.proxyMode == kProxyDirect) {
        accessType = INTERNET_OPEN_TYPE_DIRECT;
        word = "direct";
    } else if (server.proxyMode == kProxyUser) {
        accessType = INTERNET_OPEN_TYPE_PROXY;
        word = "userproxy";
    }
    Detail("Make connection");
    Detail(std::string("Internet open type: ") + word);
    if (server.proxyMode == kProxyUser) Detail("PURL: " + server.proxyAddress);
    Log("Create network session");

    try {
        // A failed Open is thrown as exception_Internet, which is not caught here and leaves this
        // method; only bad_alloc is reported with a box.
        auto opened =
            CTavroInternetSession::Open(agent, accessType, server.proxyAddress, reporter_, host_);
        if (!opened) {
            const uint32_t error = opened.failure().error;
            throw nUpdate::exception_Internet(error, InternetErrorText(error));
        }
        session_ = std::move(opened.value());
    } catch (const std::bad_alloc&) {
        ReportOpenFailure(kMsgCannotInitSession, true);
        return false;
    }

    // The URL's parts; a URL without a scheme is taken as "http://" + URL.
    char hostName[INTERNET_MAX_HOST_NAME_LENGTH + 1] = {};
    char urlPath[INTERNET_MAX_PATH_LENGTH + 1] = {};
    URL_COMPONENTSA parts = {};
    auto crack = [&](const std::string& url) {
        // Each try resets parts and points it at the buffers again, since a crack overwrites the
        // lengths the next one needs.
        parts = URL_COMPONENTSA{};
        parts.dwStructSize = sizeof parts;
        parts.lpszHostName = hostName;
        parts.dwHostNameLength = sizeof hostName;
        parts.lpszUrlPath = urlPath;
        parts.dwUrlPathLength = sizeof urlPath;
        return ::InternetCrackUrlA(url.c_str(), 0, 0, &parts) != FALSE;
    };
    // A text without the scheme separator is never taken as a URL with a scheme ("host:port/x"
    // would otherwise read as scheme "host").
    const bool hasScheme = server.url.find("://") != std::string::npos;
    if (!(hasScheme && crack(server.url)) && !crack("http://" + server.url)) {
        ReportOpenFailure(kMsgInvalidUrl, true);
        return false;
    }
    urlHost_ = hostName;
    port_ = parts.nPort;
    objectPath_ = urlPath;
    // Remote names are appended to objectPath_ directly, so it must end in '/'.
    if (objectPath_.empty() || objectPath_.back() != '/') objectPath_ += '/';
    // Only the http scheme is accepted; any other scheme, or an empty host, is refused.
    if (parts.nScheme != INTERNET_SCHEME_HTTP || urlHost_.empty()) {
        ReportOpenFailure(kMsgCannotInitSession, true);
        return false;
    }

    std::string text = reporter_.Message(kMsgConnectingToHost) + ": " + server.url;
    // The resolved address is only shown; the connection itself is made to the host name.
    const std::string address = ResolveIPv4(urlHost_);
    if (!address.empty()) text += " (" + address + ")";
    reporter_.StatusLine(1, kIconProgress, text);
    Log(text);

    const tavro::WinStatus connected = session_->Connect(urlHost_, parts.nPort);
    if (!connected) {
        const uint32_t error = connected.failure().error;
        const std::string errorText = InternetErrorText(error);
        const std::string message = reporter_.Message(kMsgCannotInitSession);
        reporter_.StatusLine(1, kIconError, message);
        Log(message + " (" + errorText + " - " + std::to_string(error) + ")");
        reporter_.StatusLine(1, kIconError, errorText);
        CloseSource();
        return false;
    }
    return true;
}

void CHttpTransport::CloseSource()
{
    session_.reset();
}

// ---- DownloadFile --------------------------------------------------------------------------

bool CHttpTransport::DownloadFile(const std::string& remoteName)
{
    // Reset on each call; each failure path sets its own outcome.
    outcome_ = kTransferOk;
    if (CUpdateFiles::RequestRefused(remoteName)) {
        outcome_ = kTransferOtherFailure;
        return false;
    }
    // Every exit closes the side or base file and the target (Transfer) before the request.
    auto closeRequest = tavro::ScopeExit([this] {
        if (session_) session_->CloseRequest();
    });
    lastStatusCode_ = 0;
    Transfer t;
    t.name = remoteName;
    t.variant = files_.VariantMode();
    t.patch = files_.PatchMode();
    t.localName = files_.PlainNameOf(remoteName);
    t.bound = files_.BoundOf(remoteName);
    // A name the area's statement does not bound is never requested.
    if (!t.bound.allowed) {
        Log(remoteName + ": not named in the signed statement of the area, not fetched");
        return FailOther(t);
    }
    // Without an open session (a local source or a failed open) nothing is requested.
    if (!session_) return FailOther(t);
    // Declared after t, so it runs first on exit and the next transfer starts connected to the
    // source's own host.
    auto returnHome = tavro::ScopeExit([&] { ReturnFromRedirect(t); });

    const std::string searching = reporter_.Message(kMsgSearching) + " " + remoteName + "...";
    Status(2, kIconProgress, searching);
    Log(searching);

    t.object = objectPath_ + remoteName;
    bool newAttempt = true;
    // Each pass opens a fresh request: Done means an answer is ready for the body, Retry counts a
    // new attempt after a failed send, and Redirect reuses the attempt with the new t.object, so
    // redirections never use up the three sends.
    for (;;) {
        if (newAttempt) {
            ++t.attempt;
            host_.KickWatchdog();
        }
        Step step = OpenRequestAndHeaders(t);
        if (step == Step::Fail) return false;
        step = SendLoop(t);
        if (step == Step::Fail) return false;
        if (step == Step::Done) break;
        newAttempt = step == Step::Retry;
    }
    return ReceiveBody(t);
}

CHttpTransport::Step CHttpTransport::OpenRequestAndHeaders(Transfer& t)
{
    const tavro::WinStatus opened = session_->OpenRequest(t.object);
    if (Cancelled()) return FailCancelled(), Step::Fail;
    if (!opened) return FailNotFound(t), Step::Fail;

    // Built once and kept for later transfers: the Host header names the URL's host or the
    // configured default.
    if (headerBlock_.empty())
        headerBlock_ = "Host: " + (server_.useUrlHost ? urlHost_ : settings_.defaultHost);

    // A partial file of this name is continued: only the rest is asked for. A compressed or
    // patch variant is always fetched whole (its side file starts empty).
    WIN32_FILE_ATTRIBUTE_DATA data;
    t.partial = 0;
    // The partial size is taken from the file named as requested; a variant never continues it.
    if (::GetFileAttributesExA((downloadFolder_ + t.name).c_str(), GetFileExInfoStandard, &data) &&
        !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        t.partial = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (t.bound.limited && t.partial >= t.bound.maxBytes) {
        // Nothing of a signed object's size can follow: the leftover is not continued.
        const std::string leftover = downloadFolder_ + t.name;
        ::SetFileAttributesA(leftover.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileA(leftover.c_str());
        t.partial = 0;
    }
    // A redirection to another host carries that host's own Host header.
    std::string headers = t.away ? std::string() : headerBlock_ + "\r\n";
    // Reset here so lastRangeStart_ describes only this request's Range.
    lastRangeStart_ = 0;
    if (!t.variant && t.partial > 0) ContinuePartial(t, headers);
    // Empty headers need no call and count as added; after a redirection away, headers can still
    // hold a Range.
    const BOOL added =
        headers.empty() || ::HttpAddRequestHeadersA(session_->Request(), headers.c_str(),
                                                    DWORD(headers.size()), HTTP_ADDREQ_FLAG_ADD);
    if (Cancelled()) return FailCancelled(), Step::Fail;
    if (!added) return FailNotFound(t), Step::Fail;
    return Step::Done;
}

// A partial file is continued only when the server's file is still the one it began: the
// byte range goes with If-Range and the validator kept beside it. Without one nothing tells,
// and the file is fetched whole (the body then rewrites it from its start).
void CHttpTransport::ContinuePartial(Transfer& t, std::string& headers)
{
    // The validator is read from the file kept beside the partial one.
    const std::string validator = ReadValidator(downloadFolder_ + t.name);
    if (validator.empty()) {
        Detail(t.name + ": partial file without a validator, fetched whole");
        t.partial = 0;
        return;
    }
    // Example: 5000 bytes present gives "Range: bytes=5000-"; with If-Range a changed server file
    // answers whole, which the Whole action takes from byte 0.
    headers += "Range: bytes=" + std::to_string(t.partial) + "-\r\n";
    headers += "If-Range: " + validator + "\r\n";
    lastRangeStart_ = t.partial;
}

CHttpTransport::Step CHttpTransport::SendLoop(Transfer& t)
{
    for (;;) {
        // Kicked before each send, since HttpSendRequestA can block for long.
        host_.KickWatchdog();
        BOOL sent = ::HttpSendRequestA(session_->Request(), nullptr, 0, nullptr, 0);
        // The send error is read at once, before the logging calls below can change it.
        DWORD sendError = sent ? ERROR_SUCCESS : ::GetLastError();
        DWORD code = 0;
        DWORD size = sizeof code;
        BOOL queried = FALSE;
        if (sent) {
            Detail("Client request:\n" +
                   RedactCredentials(
                       QueryText(session_->Request(),
                                 HTTP_QUERY_RAW_HEADERS_CRLF | HTTP_QUERY_FLAG_REQUEST_HEADERS)));
            if (Cancelled()) return FailCancelled(), Step::Fail;
            host_.KickWatchdog();
            queried = ::HttpQueryInfoA(session_->Request(),
                                       HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code,
                                       &size, nullptr);
            // A server that closes without a status line leaves status 0, and bytes without a
            // single header line are taken by WinInet as an old-style body: neither is an
            // HTTP answer.
            if (queried && (code == 0 || !AnswerHasHeaderLines(session_->Request())))
                sendError = ERROR_HTTP_INVALID_SERVER_RESPONSE;
        }
        // A failed send or non-HTTP answer is retried on a fresh request until t.attempt reaches
        // kMaxSendAttempts: a failure on attempt 3 ends with kTransferNetworkError.
        if (sendError != ERROR_SUCCESS) {
            const std::string text = FillPlaces(reporter_.Message(kMsgTransferFailed), {t.name});
            Status(2, kIconError, text);
            Log(text + " (" + InternetErrorText(sendError) + " - " + std::to_string(sendError) +
                ")");
            if (t.attempt >= kMaxSendAttempts) {
                outcome_ = kTransferNetworkError;
                return Step::Fail;
            }
            session_->CloseRequest();
            return Step::Retry;
        }
        if (!queried) return FailNotFound(t), Step::Fail;

        // Set only once a status was read; it stays 0 for transfers that never got one.
        lastStatusCode_ = int(code);
        Detail("Status code: " + std::to_string(code) + "\n");
        Detail("Server response:\n" + QueryText(session_->Request(), HTTP_QUERY_RAW_HEADERS_CRLF));

        const StatusAction action = ActionForStatus(code);
        switch (action) {
            case StatusAction::ContinuePartial:
                // A 206 whose Content-Range does not fit the partial file fails the transfer.
                if (!PlacePartialAnswer(t)) return FailOther(t), Step::Fail;
                return Step::Done;
            // A full answer despite a Range: the body is written from the file's start.
            case StatusAction::Whole: t.partial = 0; return Step::Done;
            case StatusAction::ServerLogin:
            case StatusAction::ProxyLogin:
                if (!Answer401(t, action == StatusAction::ProxyLogin))
                    return FailOther(t), Step::Fail;
                // After a login challenge the same request is sent again with the credentials set.
                continue;
            case StatusAction::RangeRefused: Answer416(t); return FailOther(t), Step::Fail;
            case StatusAction::Redirect:
                if (FollowRedirect(t)) return Step::Redirect;
                // An unfollowed redirection is reported below like a server error, with its own
                // status text.
                break;
            case StatusAction::ServerError: break;
        }
        const std::string statusText = QueryText(session_->Request(), HTTP_QUERY_STATUS_TEXT);
        const std::string text =
            statusText.empty()
                ? reporter_.Message(kMsgUnknownError) + " (" + std::to_string(code) + ")"
                : reporter_.Message(kMsgServerError) + ": " + statusText;
        Status(2, kIconError, text);
        Detail(text);
        return FailOther(t), Step::Fail;
    }
}

bool CHttpTransport::PlacePartialAnswer(Transfer& t)
{
    const std::string range = QueryText(session_->Request(), HTTP_QUERY_CONTENT_RANGE);
    // PlacePartialBody decides from Content-Range and the partial size: continue, start over, or
    // unusable.
    switch (PlacePartialBody(range, t.partial)) {
        case PartialBody::Continue: return true;
        case PartialBody::Whole: t.partial = 0; return true;
        case PartialBody::Unusable: break;
    }
    Detail("Content-Range " + range + " does not continue the partial file of " +
           std::to_string(t.partial) + " bytes");
    return false;
}

bool CHttpTransport::FollowRedirect(Transfer& t)
{
    // The count spans the whole transfer, so the sixth redirection fails.
    if (++t.redirects > kMaxRedirects) {
        Log(t.name + ": more than " + std::to_string(kMaxRedirects) + " redirections");
        return false;
    }
    const std::string location = QueryText(session_->Request(), HTTP_QUERY_LOCATION);
    if (location.empty()) return false;
    // A path-only Location keeps the current connection, e.g. "/mirror/file" just becomes the
    // object; any other Location must crack as an absolute http URL with a host.
    if (location[0] == '/') {
        Log(t.name + ": redirected to " + location);
        t.object = location;
        return true;
    }
    char hostName[INTERNET_MAX_HOST_NAME_LENGTH + 1] = {};
    char urlPath[INTERNET_MAX_PATH_LENGTH + 1] = {};
    URL_COMPONENTSA parts = {};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = hostName;
    parts.dwHostNameLength = sizeof hostName;
    parts.lpszUrlPath = urlPath;
    parts.dwUrlPathLength = sizeof urlPath;
    if (!::InternetCrackUrlA(location.c_str(), 0, 0, &parts) ||
        parts.nScheme != INTERNET_SCHEME_HTTP || hostName[0] == '\0') {
        Log(t.name + ": redirection to " + location + " not followed (not an HTTP address)");
        return false;
    }
    // Home means the source's own host (ASCII case ignored) and the same port.
    const bool home = _stricmp(hostName, urlHost_.c_str()) == 0 && parts.nPort == port_;
    if (!home && !t.bound.limited) {
        // Without a statement the bytes would depend on who serves them.
        Log(t.name + ": redirection to " + location +
            " not followed (another server, and the area is not signed)");
        return false;
    }
    Log(t.name + ": redirected to " + location);
    // Reconnects when leaving home or coming back from away: home to B connects to B, B to home
    // reconnects home, home to home reuses the connection.
    if (!home || t.away) {
        session_->CloseRequest();
        const tavro::WinStatus connected = session_->Connect(hostName, parts.nPort);
        // Set before the result is checked, so a failed connection away is still reconnected home
        // at exit.
        t.away = !home;
        if (!connected) {
            Log(connected.failure().Describe());
            return false;
        }
    }
    // An empty URL path asks for "/".
    t.object = urlPath[0] ? urlPath : "/";
    return true;
}

void CHttpTransport::ReturnFromRedirect(Transfer& t)
{
    if (!t.away || !session_) return;
    t.away = false;
    session_->CloseRequest();
    const tavro::WinStatus connected = session_->Connect(urlHost_, port_);
    if (!connected) Log(connected.failure().Describe());
}

bool CHttpTransport::Answer401(Transfer& t, bool proxy)
{
    // A reference into t, so setting it marks this login kind as tried for the rest of the
    // transfer.
    bool& tried = proxy ? t.proxyAuthTried : t.serverAuthTried;
    if (!proxy && t.away) {
        // The update server's credentials go to the update server only.
        Log(t.name + ": the redirected server asks for a login; the server's is not sent there");
        return false;
    }
    auto refuse = [&](int message) {
        const std::string text = reporter_.Message(message);
        if (!quiet_) {
            host_.ErrorBox(text);
            reporter_.StatusLine(2, kIconError, text);
        }
        Log(text);
        return false;
    };
    // Asked again after credentials were set: they were rejected.
    if (tried) return refuse(proxy ? kMsgInvalidProxyLogin : kMsgInvalidServerLogin);
    tried = true;

    const std::string& user = proxy ? server_.proxyUser : server_.serverUser;
    const std::string& password = proxy ? server_.proxyPassword : server_.serverPassword;
    Detail(proxy ? "Proxy Authentication Required:" : "Server Authentication Required:");
    Detail((proxy ? "proxyuser: " : "user: ") + user);
    Detail(std::string(proxy ? "proxypass: " : "pass: ") + PasswordPresence(password));

    auto setOption = [&](DWORD option, const std::string& value) {
        // An empty value sets nothing and counts as a failed setting.
        return !value.empty() &&
               ::InternetSetOptionA(session_->Connection(), option,
                                    const_cast<char*>(value.c_str()), DWORD(value.size())) != FALSE;
    };
    // The password is set only when the user name was set.
    const bool set =
        setOption(proxy ? INTERNET_OPTION_PROXY_USERNAME : INTERNET_OPTION_USERNAME, user) &&
        setOption(proxy ? INTERNET_OPTION_PROXY_PASSWORD : INTERNET_OPTION_PASSWORD, password);
    if (!set) return refuse(proxy ? kMsgProxyAuthFailed : kMsgServerAuthFailed);
    Detail("parameters set\n");
    return true;
}

void CHttpTransport::Answer416(Transfer& t)
{
    // Closed first so the file can be deleted.
    t.target.Close();
    const std::string local = downloadFolder_ + t.localName;
    ::SetFileAttributesA(local.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileA(local.c_str());
    // An empty validator replaces the old one, so nothing is continued from the discarded file.
    KeepValidator(local, std::string());
    // A variant also loses its side file.
    if (t.variant) ::DeleteFileA((local + ".lzma").c_str());
    lastSpecialStatus_ = kStatusRangeNotSatisfiable;
    Log("HTTP Error 416");
}

std::string CHttpTransport::AnswerValidator() const
{
    return ChooseValidator(QueryText(session_->Request(), HTTP_QUERY_ETAG),
                           QueryText(session_->Request(), HTTP_QUERY_LAST_MODIFIED));
}

bool CHttpTransport::ReceiveBody(Transfer& t)
{
    const std::string targetPath = downloadFolder_ + t.localName;
    const tavro::WinStatus opened =
        files_.OpenDownloadTarget(targetPath, t.variant, t.partial, t.target);
    if (!opened) {
        if (Cancelled()) return FailCancelled();
        return FailFile(t, opened.failure());
    }
    const std::string transferring = reporter_.Message(kMsgTransferring) + " " + t.name + "...";
    Status(2, kIconActivity, transferring);
    Log(transferring);

    // The length of this response's body; after a 206 the file is partial + that length.
    const std::optional<uint64_t> length =
        ParseContentLength(QueryText(session_->Request(), HTTP_QUERY_CONTENT_LENGTH));
    const bool lengthKnown = length.has_value();
    const uint64_t contentLength = length.value_or(0);
    // Where this body begins in the target; after a 206 the partial bytes come before it.
    const uint64_t start = t.target.BodyOffset();
    // Written as maxBytes - start so start + contentLength is never summed: with a bound of 10000
    // and 4000 bytes present, an announced length over 6000 is refused before any write.
    if (t.bound.limited && lengthKnown && contentLength > t.bound.maxBytes - start)
        return FailSignedObject(
            t, t.name + ": announced length " + std::to_string(start + contentLength) +
                   " exceeds the signed size " + std::to_string(t.bound.maxBytes));
    if (lengthKnown) host_.ShowTransferProgress(start, start + contentLength);

    // The plain file's validator is kept before its first byte, for a continuation later.
    if (!t.variant && !KeepValidator(targetPath, AnswerValidator()))
        Detail(targetPath + kValidatorSuffix + " not written: " + std::strerror(errno));

    std::FILE* sink = t.variant ? t.target.Side() : t.target.Target();
    const std::string sinkPath = t.variant ? targetPath + ".lzma" : targetPath;
    char block[kReadBlock];
    uint64_t done = 0;
    for (;;) {
        DWORD got = 0;
        if (!::InternetReadFile(session_->Request(), block, kReadBlock, &got))
            return FailInternet(t, ::GetLastError());
        if (got == 0) break;
        // The same bound per block: with 10000, start 4000 and 5500 written, a block over 500
        // bytes is refused.
        if (t.bound.limited && got > t.bound.maxBytes - start - done)
            return FailSignedObject(t, t.name + ": body longer than the signed size " +
                                           std::to_string(t.bound.maxBytes));
        ClearErrors();
        // A short write fails the transfer, with a full disk classed as such by WriteFailure.
        if (std::fwrite(block, 1, got, sink) != got)
            return FailFile(t, WriteFailure("fwrite", sinkPath));
        done += got;
        if (lengthKnown) host_.ShowTransferProgress(start + done, start + contentLength);
        host_.KickWatchdog();
        // Cancellation is checked after each block, after its bytes are written.
        if (Cancelled()) return FailCancelled();
    }

    // Cleared so the disk-full test below sees only the finishing steps.
    ClearErrors();
    if (t.variant) {
        // The compressed or patch bytes are the signed ones before the decoder reads them.
        const tvarea::ObjectCheckResult check = files_.CheckReceived(t.target, t.name);
        if (!check) return FailSignedObject(t, check.Describe(t.name));
        if (!files_.CompleteVariantTransfer(t.target)) {
            // A decoding or patching failure caused by a full disk is reported as a full disk.
            if (DiskFullReported())
                return FailFile(t, tavro::FailureOf(ERROR_DISK_FULL, "fwrite", targetPath));
            return FailOther(t);
        }
    } else if (!files_.FinishPlainTransfer(t.target)) {
        return FailFile(t, WriteFailure("fflush", targetPath));
    } else {
        const tvarea::ObjectCheckResult check = files_.CheckReceived(t.target, t.name);
        if (!check) return FailSignedObject(t, check.Describe(t.name));
    }

    // The plain body must be as long as announced (a variant's target holds what its decoding
    // produced, checked by the decoder and the patch applier).
    if (!t.variant && lengthKnown && contentLength > 0) {
        const int64_t size = _filelengthi64(_fileno(t.target.Target()));
        // Example: 4000 bytes continued and a length of 6000 require a file of exactly 10000
        // bytes.
        if (size < 0 || uint64_t(size) != contentLength + start) return FailOther(t);
    }
    return FinishTarget(t);
}

bool CHttpTransport::FinishTarget(Transfer& t)
{
    const std::string targetPath = downloadFolder_ + t.localName;
    // Closed before its time is set, since the file is opened again below.
    t.target.Close();
    const std::optional<HttpDate> modified =
        ParseHttpDate(QueryText(session_->Request(), HTTP_QUERY_LAST_MODIFIED));
    // The server's Last-Modified becomes the file's write time, read as UTC; without a parsable
    // date the time is left alone.
    if (modified) {
        SYSTEMTIME utc = {};
        utc.wYear = WORD(modified->year);
        utc.wMonth = WORD(modified->month);
        utc.wDay = WORD(modified->day);
        utc.wHour = WORD(modified->hour);
        utc.wMinute = WORD(modified->minute);
        utc.wSecond = WORD(modified->second);
        FILETIME time;
        // Date fields the system cannot convert fail the transfer.
        if (!::SystemTimeToFileTime(&utc, &time))
            return FailFile(t, tavro::LastFailure("SystemTimeToFileTime", targetPath));
        tavro::UniqueHandle file(::CreateFileA(targetPath.c_str(), FILE_WRITE_ATTRIBUTES,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return FailFile(t, tavro::LastFailure("CreateFileA", targetPath));
        if (!::SetFileTime(file.get(), nullptr, nullptr, &time))
            return FailFile(t, tavro::LastFailure("SetFileTime", targetPath));
    }
    // Whole now: nothing is left to continue.
    if (!t.variant) KeepValidator(targetPath, std::string());
    const std::string text = t.name + " " + reporter_.Message(kMsgTransferred);
    Status(2, kIconNone, text);
    Log(text);
    outcome_ = kTransferOk;
    return true;
}

// ---- Failures ------------------------------------------------------------------------------

bool CHttpTransport::FailCancelled()
{
    outcome_ = kTransferOtherFailure;
    Status(2, kIconNone, "");
    return false;
}

bool CHttpTransport::FailNotFound(const Transfer& t)
{
    const std::string text = t.name + " " + reporter_.Message(kMsgNotFound);
    Status(2, kIconError, text);
    Log(text);
    // The not-found line is logged, then FailOther sets the outcome and may sound.
    return FailOther(t);
}

bool CHttpTransport::FailOther(const Transfer& t)
{
    const std::string text = FillPlaces(reporter_.Message(kMsgTransferFailed), {t.name});
    Status(2, kIconError, text);
    Detail(text);
    outcome_ = kTransferOtherFailure;
    // The sound is played only in non-quiet runs and for plain transfers.
    if (!quiet_ && !t.variant) reporter_.PlayErrorSound();
    return false;
}

bool CHttpTransport::FailInternet(const Transfer& t, DWORD error)
{
    const std::string text = FillPlaces(reporter_.Message(kMsgTransferFailed), {t.name});
    const std::string errorText = InternetErrorText(error);
    Status(2, kIconError, text);
    Log(text + " (" + errorText + " - " + std::to_string(error) + ")");
    Status(1, kIconError, errorText);
    // Network failures get their own outcome, apart from file and other failures.
    outcome_ = kTransferNetworkError;
    return false;
}

bool CHttpTransport::FailSignedObject(Transfer& t, const std::string& why)
{
    t.target.Close();
    const std::string local = downloadFolder_ + t.localName;
    // Both the target and the side file are deleted, so rejected bytes are never continued later.
    for (const std::string& path : {local, local + ".lzma"}) {
        ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileA(path.c_str());
    }
    const std::string line = t.name + " - " + reporter_.Message(kMsgInvalidCheckSum);
    Status(2, kIconError, line);
    Log(line);
    Log(why);
    outcome_ = kTransferOtherFailure;
    if (!quiet_) reporter_.PlayErrorSound();
    return false;
}

bool CHttpTransport::FailFile(const Transfer& t, const tavro::WinFailure& failure)
{
    const std::string text = FillPlaces(reporter_.Message(kMsgTransferFailed), {t.name});
    Status(2, kIconError, text);
    Log(text);
    std::string description = tavro::SystemErrorText(failure.error);
    // Errors the system cannot describe are logged as "File Exception".
    if (description.empty()) description = "File Exception";
    const std::string detail = description + " (" + std::to_string(failure.error) + ")";
    Status(2, kIconError, detail);
    Log(detail);
    outcome_ = failure.error == ERROR_DISK_FULL ? kTransferDiskFull : kTransferFileError;
    // diskFullSeen_ is set here and never cleared in this file, so it stays set for later
    // transfers.
    if (outcome_ == kTransferDiskFull) diskFullSeen_ = true;
    return false;
}

}  // namespace transport
