// A deliberately broken HTTP server on 127.0.0.1, run on a thread of the test program.
//
// Why it exists: the transport must survive answers that no real server gives on demand (a
// body shorter than its Content-Length, a connection closed without any reply, a body that
// stalls, garbage instead of headers, an absurd Content-Length, a redirect that points back at
// itself, a 206 whose range is not the one asked for). nginx and tinyproxy cover every well-formed answer; this server covers only these
// faults (and a proxy that refuses every login, since tinyproxy answers a wrong login with 401
// rather than a second 407), one fault per instance, and records the request heads it received.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "UniqueHandle.h"

namespace tvtest {

enum class Fault {
    None,               // 200 with the whole body and its length (no Last-Modified unless
                        // given with SetExtraHeaders)
    ShortBody,          // 200 announcing the whole body, half of it sent, then closed
    CloseWithoutReply,  // the request is read, the connection closed without a byte
    StalledBody,        // 200, half of the body, then silence until ReleaseStall, then closed
    GarbageHeaders,     // bytes that are no HTTP response, then closed
    HugeContentLength,  // 200 announcing an absurd length, a few bytes, then closed
    RedirectLoop,       // 302 to the very same path, forever
    ProxyAuthAlways,    // as a proxy: 407 to every request, whatever credentials it carries
    PartialFromStart,   // 206 whatever was asked, the range and body of the whole file
    PartialFromHalf,    // 206 whatever was asked, the range and body of the file's second half
    EndlessBody,        // 200 without a length, the body repeated until the client goes away
};

class FaultServer {
public:
    // Listens on a free port of 127.0.0.1. The first faultyConnections connections get the
    // fault, later ones are served with Fault::None (-1: every connection gets the fault).
    FaultServer(Fault fault, std::string body, int faultyConnections = -1);
    ~FaultServer();  // stops the thread and closes every socket
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    bool Listening() const { return port_ != 0; }
    int Port() const { return port_; }
    // "http://127.0.0.1:<port>/" + path.
    std::string Url(const std::string& path = "") const;
    // The head of every request received, in order.
    std::vector<std::string> Requests() const;
    // Header lines (each ending with CR LF) added to the answers of Fault::None and
    // Fault::ShortBody from now on.
    void SetExtraHeaders(const std::string& lines);
    // Ends a stalled body: the connection is closed.
    void ReleaseStall();
    // Whether a connection is stalled right now.
    bool Stalled() const { return stalled_; }

private:
    void Serve();
    void Answer(uintptr_t client, const std::string& head, bool faulty);

    Fault fault_;
    std::string body_;
    int faultyConnections_;
    int port_ = 0;
    uintptr_t listener_ = ~uintptr_t(0);
    tavro::UniqueHandle stop_;     // manual-reset: the server ends
    tavro::UniqueHandle release_;  // manual-reset: a stalled body ends
    std::atomic<bool> stalled_{false};
    mutable std::mutex lock_;
    std::vector<std::string> requests_;
    std::string extraHeaders_;
    std::thread thread_;
};

}  // namespace tvtest
