// FaultServer: one accepting thread, one connection at a time, one fault per instance.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "FaultServer.h"

namespace tvtest {

namespace {

// How often the accepting thread looks at the stop event while idle.
constexpr long kPollMicroseconds = 100 * 1000;
// Longest request head read.
constexpr size_t kMaxHead = 64 * 1024;
// Most an EndlessBody answer sends before it gives up by itself.
constexpr uint64_t kEndlessCapBytes = uint64_t(1) << 30;
// The length a HugeContentLength answer announces (beyond any 32-bit and any sane file).
constexpr const char* kHugeLength = "99999999999999999";

bool SendAll(SOCKET s, const std::string& data)
{
    // send may take fewer bytes than offered, so it is called again on the remainder; false on an
    // error or a closed connection, with the rest unsent.
    size_t done = 0;
    while (done < data.size()) {
        const int n = ::send(s, data.data() + done, int(data.size() - done), 0);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Reads up to the blank line that ends a request head; empty when the client went away.
std::string ReadHead(SOCKET s, HANDLE stop)
{
    std::string head;
    char buffer[1024];
    // Stops at the blank line or once kMaxHead is reached; a head cut off at the limit is still
    // returned and answered, and can pass the limit by up to one buffer.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s, &readable);
        timeval wait = {0, kPollMicroseconds};
        // The timeout bounds each wait to kPollMicroseconds, so the stop event below is seen
        // within about 100 ms even while the client stays silent.
        const int ready = ::select(0, &readable, nullptr, nullptr, &wait);
        if (::WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) return {};
        if (ready <= 0) continue;
        const int n = ::recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) return {};
        head.append(buffer, size_t(n));
    }
    return head;
}

std::string PathOf(const std::string& head)
{
    // The path is the second word of the request line: "GET /a/b HTTP/1.1" gives "/a/b"; a line
    // with fewer than two spaces gives "/".
    const size_t start = head.find(' ');
    const size_t end = head.find(' ', start + 1);
    if (start == std::string::npos || end == std::string::npos) return "/";
    return head.substr(start + 1, end - start - 1);
}

}  // namespace

FaultServer::FaultServer(Fault fault, std::string body, int faultyConnections)
    : fault_(fault), body_(std::move(body)), faultyConnections_(faultyConnections)
{
    // Both events start unsignalled and are manual-reset, so once set they stay set for every
    // later wait.
    stop_.reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    release_.reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    WSADATA data;
    if (!stop_ || !release_ || ::WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return;
    // Stored before bind so the destructor closes the socket even if a later step fails.
    listener_ = s;
    // A zeroed address has port 0, so bind picks a free port, which getsockname then reads back.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(s, 8) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    // port_ is set only when every step succeeded, so after any failure Listening stays false and
    // no thread starts.
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

FaultServer::~FaultServer()
{
    // release_ is set too, so an Answer blocked on a stalled body returns and the join can finish.
    if (stop_) ::SetEvent(stop_.get());
    if (release_) ::SetEvent(release_.get());
    if (thread_.joinable()) thread_.join();
    if (listener_ != ~uintptr_t(0)) ::closesocket(SOCKET(listener_));
    if (listener_ != ~uintptr_t(0) || port_) ::WSACleanup();
}

std::string FaultServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

std::vector<std::string> FaultServer::Requests() const
{
    // Copied under the lock because Serve appends on its own thread.
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

void FaultServer::ReleaseStall()
{
    ::SetEvent(release_.get());
}

void FaultServer::Serve()
{
    int served = 0;
    while (::WaitForSingleObject(stop_.get(), 0) != WAIT_OBJECT_0) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(SOCKET(listener_), &readable);
        timeval wait = {0, kPollMicroseconds};
        // Timed out or failed: go round again to recheck the stop event.
        if (::select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
        SOCKET client = ::accept(SOCKET(listener_), nullptr, nullptr);
        if (client == INVALID_SOCKET) continue;
        // served counts the connections accepted before this one: with faultyConnections_ 2,
        // connections 0 and 1 get the fault and the third gets Fault::None; 0 means none do.
        const bool faulty = faultyConnections_ < 0 || served < faultyConnections_;
        ++served;
        // One request per connection: every answer closes it.
        const std::string head = ReadHead(client, stop_.get());
        // An empty head means the client left or the server is stopping, so nothing is recorded or
        // answered.
        if (!head.empty()) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                requests_.push_back(head);
            }
            Answer(client, head, faulty);
        }
        ::shutdown(client, SD_SEND);
        ::closesocket(client);
    }
}

void FaultServer::Answer(uintptr_t socketValue, const std::string& head, bool faulty)
{
    const SOCKET client = SOCKET(socketValue);
    // For a 10-byte body, whole is "10" and half its first 5 bytes.
    const std::string whole = std::to_string(body_.size());
    const std::string half = body_.substr(0, body_.size() / 2);
    const Fault fault = faulty ? fault_ : Fault::None;
    std::string extra;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Copied under the lock since SetExtraHeaders may change it from the test thread.
        extra = extraHeaders_;
    }
    switch (fault) {
        case Fault::None:
            SendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: " + whole +
                                "\r\nConnection: close\r\n" + extra + "\r\n" + body_);
            break;
        case Fault::ShortBody:
            SendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: " + whole +
                                "\r\nConnection: close\r\n" + extra + "\r\n" + half);
            break;
        case Fault::CloseWithoutReply: break;
        case Fault::StalledBody:
            SendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: " + whole +
                                "\r\nConnection: close\r\n\r\n" + half);
            // stalled_ stays true while this thread blocks until ReleaseStall or the destructor
            // sets release_; this answer carries no extra headers.
            stalled_ = true;
            ::WaitForSingleObject(release_.get(), INFINITE);
            stalled_ = false;
            break;
        case Fault::GarbageHeaders:
            // The explicit length keeps the embedded zero bytes that would otherwise end the
            // literal.
            SendAll(client,
                    std::string("\x01\x7f garbage \xff\xfe\r\nno: header: line\r\n\x00\x00\r\n\r\n",
                                40) +
                        half);
            break;
        case Fault::HugeContentLength:
            SendAll(client, std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + kHugeLength +
                                "\r\nConnection: close\r\n\r\n" + half);
            break;
        case Fault::ProxyAuthAlways:
            SendAll(client,
                    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
                    "realm=\"fault\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            break;
        case Fault::PartialFromStart:
        case Fault::PartialFromHalf: {
            // For a 10-byte body, PartialFromHalf sends Content-Range bytes 5-9/10 with the last 5
            // bytes, PartialFromStart bytes 0-9/10 with all 10.
            const size_t first = fault == Fault::PartialFromStart ? 0 : half.size();
            const std::string rest = body_.substr(first);
            SendAll(client, "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                                std::to_string(first) + "-" + std::to_string(body_.size() - 1) +
                                "/" + whole + "\r\nContent-Length: " + std::to_string(rest.size()) +
                                "\r\nConnection: close\r\n\r\n" + rest);
            break;
        }
        case Fault::EndlessBody: {
            // No length: the body ends when the client stops reading, the server is stopped,
            // or after kEndlessCapBytes (the loop ends by itself).
            if (!SendAll(client, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")) break;
            // An empty body is replaced by a 64 KiB block of 'x' so each round still sends data.
            const std::string block = body_.empty() ? std::string(64 * 1024, 'x') : body_;
            for (uint64_t sent = 0; sent < kEndlessCapBytes; sent += block.size()) {
                if (::WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0) break;
                if (!SendAll(client, block)) break;
            }
            break;
        }
        case Fault::RedirectLoop:
            // Location is the requested path itself, so a client that follows it is redirected to
            // the same URL on every hop.
            SendAll(client, "HTTP/1.1 302 Found\r\nLocation: " + PathOf(head) +
                                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            break;
    }
}

}  // namespace tvtest

namespace tvtest {

void FaultServer::SetExtraHeaders(const std::string& lines)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Read by Answer for each later connection; an answer already being built keeps the copy it
    // took.
    extraHeaders_ = lines;
}

}  // namespace tvtest
