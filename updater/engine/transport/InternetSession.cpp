// CTavroInternetSession: WinInet session, connection and request owners and the status
// call-back table; the error text of a WinInet error.
#include <winsock2.h>

#include "InternetSession.h"

#include <cstring>

#include "TransportHost.h"
#include "TransportMessages.h"

namespace transport {

namespace {

// US English, the language of WinInet's own message table.
constexpr DWORD kLangUsEnglish = 1033;

// WinInet calls back with the context value only; the session whose call this thread is
// inside is found here. WinInet is used synchronously, so the call-back runs on the thread
// that made the call, and one session at a time is open per thread.
thread_local CTavroInternetSession* tActiveSession = nullptr;

// With no session registered for this thread, the event is dropped.
void CALLBACK StatusCallback(HINTERNET, DWORD_PTR context, DWORD status, void* info,
                             DWORD infoLength)
{
    if (tActiveSession) tActiveSession->OnStatusCallback(context, status, info, infoLength);
}

std::string TrimLineEnd(std::string text)
{
    // Message tables end their texts with CR LF and sometimes a space; these are cut so the text
    // fits one status or log line.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string MessageFromModule(HMODULE module, DWORD error, DWORD language)
{
    // The buffer holds kMaxErrorText characters plus the terminator; a null module selects the
    // system's table instead of the module's.
    char buffer[kMaxErrorText + 1] = {};
    const DWORD flags = FORMAT_MESSAGE_IGNORE_INSERTS |
                        (module ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
    const DWORD length =
        ::FormatMessageA(flags, module, error, language, buffer, sizeof buffer - 1, nullptr);
    // A zero length means that table has no text for this error in that language.
    return length ? TrimLineEnd(std::string(buffer, length)) : std::string();
}

// The status information as text: WinInet hands over a host name or a dotted address as a
// string; a socket address is formatted.
std::string StatusInfoText(const void* info, DWORD length)
{
    if (!info || length == 0) return {};
    const char* text = static_cast<const char*>(info);
    const size_t n = strnlen(text, length);
    bool printable = n > 0;
    for (size_t i = 0; i < n && printable; ++i) printable = text[i] >= 0x20 && text[i] < 0x7F;
    if (printable) return std::string(text, n);
    if (length >= sizeof(sockaddr_in)) {
        const auto* address = static_cast<const sockaddr_in*>(info);
        if (address->sin_family == AF_INET) {
            // sin_addr is in network order, so b[0] is the first dotted number.
            const unsigned char* b = reinterpret_cast<const unsigned char*>(&address->sin_addr);
            return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) +
                   "." + std::to_string(b[3]);
        }
    }
    // Non-IPv4 addresses and other binary info give an empty text.
    return {};
}

}  // namespace

std::string FillPlaces(std::string text, std::initializer_list<std::string> args)
{
    size_t from = 0;
    for (const std::string& arg : args) {
        // The search resumes after the inserted argument, so a "%s" inside an argument is never
        // filled: "Connecting to %s (%s)" with {"a"} gives "Connecting to a (%s)".
        const size_t at = text.find("%s", from);
        if (at == std::string::npos) break;
        text.replace(at, 2, arg);
        from = at + arg.size();
    }
    return text;
}

std::string InternetErrorText(DWORD error)
{
    std::string text;
    // For an extended error the text is the server's last response; length goes in as the buffer
    // size and comes back as the text length.
    if (error == ERROR_INTERNET_EXTENDED_ERROR) {
        char buffer[kMaxErrorText + 1] = {};
        DWORD code = 0;
        DWORD length = sizeof buffer - 1;
        if (::InternetGetLastResponseInfoA(&code, buffer, &length))
            text = TrimLineEnd(std::string(buffer, strnlen(buffer, length)));
    } else {
        text = MessageFromModule(::GetModuleHandleA("wininet.dll"), error, kLangUsEnglish);
        // Language 0 lets the system pick its own language order when WinInet's table has no US
        // English text.
        if (text.empty()) text = MessageFromModule(nullptr, error, 0);
    }
    // The cap applies to both sources, so no text exceeds kMaxErrorText characters.
    if (text.size() > kMaxErrorText) text.resize(kMaxErrorText);
    return text.empty() ? "Internet exception" : text;
}

tavro::WinResult<std::unique_ptr<CTavroInternetSession>> CTavroInternetSession::Open(
    const std::string& agent, DWORD accessType, const std::string& proxyName,
    UpdateReporter& reporter, TransportHost& host)
{
    // On failure the unique_ptr destroys the half-built session; its destructor copes with a null
    // session handle.
    std::unique_ptr<CTavroInternetSession> session(new CTavroInternetSession(reporter, host));
    session->session_.reset(::InternetOpenA(
        agent.c_str(), accessType,
        accessType == INTERNET_OPEN_TYPE_PROXY ? proxyName.c_str() : nullptr, nullptr, 0));
    if (!session->session_) return tavro::LastFailure("InternetOpenA", agent);
    // The session is registered before the call-back is set, and it replaces any session
    // registered earlier on this thread.
    tActiveSession = session.get();
    // The call-back is a convenience for the status line; a session without it still works.
    ::InternetSetStatusCallbackA(session->session_.get(), StatusCallback);
    return session;
}

CTavroInternetSession::~CTavroInternetSession()
{
    // The request and connection close before the session. The call-back is unhooked first, so
    // closing events are not reported.
    CloseConnection();
    if (session_) ::InternetSetStatusCallbackA(session_.get(), nullptr);
    session_.reset();
    // Only this session's own registration is cleared; a session registered later on this thread
    // stays.
    if (tActiveSession == this) tActiveSession = nullptr;
}

tavro::WinStatus CTavroInternetSession::Connect(const std::string& host, INTERNET_PORT port)
{
    CloseConnection();
    // The session registers itself again because another session may have taken this thread's slot
    // since Open.
    tActiveSession = this;
    connection_.reset(::InternetConnectA(session_.get(), host.c_str(), port, nullptr, nullptr,
                                         INTERNET_SERVICE_HTTP, 0, kInternetContext));
    if (!connection_) return tavro::LastFailure("InternetConnectA", host);
    return tavro::WinStatus::Ok();
}

tavro::WinStatus CTavroInternetSession::OpenRequest(const std::string& object)
{
    request_.reset();
    tActiveSession = this;
    const char* acceptTypes[] = {"*/*", nullptr};
    request_.reset(::HttpOpenRequestA(
        connection_.get(), "GET", object.c_str(), "HTTP/1.1", nullptr, acceptTypes,
        INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION |
            INTERNET_FLAG_NO_AUTO_REDIRECT,
        kInternetContext));
    if (!request_) return tavro::LastFailure("HttpOpenRequestA", object);
    return tavro::WinStatus::Ok();
}

void CTavroInternetSession::CloseConnection()
{
    // The request belongs to the connection, so it is closed first.
    request_.reset();
    connection_.reset();
}

void CTavroInternetSession::OnStatusCallback(DWORD_PTR, DWORD status, void* info, DWORD infoLength)
{
    // Without a main window the event is ignored and lastStatus_ is left unchanged.
    if (!host_.MainWindowExists()) return;
    int message = 0;
    bool withInfo = false;
    switch (status) {
        case INTERNET_STATUS_RESOLVING_NAME: message = kMsgLookingUp, withInfo = true; break;
        case INTERNET_STATUS_NAME_RESOLVED: message = kMsgAddressFound, withInfo = true; break;
        case INTERNET_STATUS_CONNECTING_TO_SERVER:
            message = kMsgConnectingTo, withInfo = true;
            break;
        case INTERNET_STATUS_CONNECTED_TO_SERVER:
            message = kMsgConnectedWith, withInfo = true;
            break;
        case INTERNET_STATUS_SENDING_REQUEST: message = kMsgSendingRequest; break;
        case INTERNET_STATUS_REQUEST_SENT: message = kMsgRequestSent; break;
        case INTERNET_STATUS_RECEIVING_RESPONSE:
            reporter_.StatusLine(1, 1, lastStatus_);  // the icon changes, the text stays
            return;
        case INTERNET_STATUS_RESPONSE_RECEIVED: message = kMsgResponseReceived; break;
        case INTERNET_STATUS_CLOSING_CONNECTION: message = kMsgClosingConnection; break;
        case INTERNET_STATUS_CONNECTION_CLOSED: message = kMsgConnectionClosed; break;
        case INTERNET_STATUS_REQUEST_COMPLETE: message = kMsgRequestComplete; break;
        default: return;
    }
    // The event's info fills the first "%s" of the message text.
    std::string text = reporter_.Message(message);
    if (withInfo) text = FillPlaces(text, {StatusInfoText(info, infoLength)});
    // The text is kept so that INTERNET_STATUS_RECEIVING_RESPONSE can send it again.
    lastStatus_ = text;
    reporter_.StatusLine(1, 1, text);
}

}  // namespace transport
