// CTavroInternetSession: the owner of the WinInet session, the HTTP connection of one server
// attempt and the one request of a transfer, and the status call-back that turns WinInet's
// connection events into status texts. Also the error text of a WinInet error and the
// exception that carries such an error to the session driver.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "UniqueInternet.h"
#include "UpdateSelectionSettings.h"
#include "WinResult.h"

namespace nUpdate {

// A WinInet error that the transport leaves to the session driver (the session itself could
// not be opened).
class exception_Internet : public std::runtime_error {
public:
    exception_Internet(uint32_t error, const std::string& text)
        : std::runtime_error(text), error_(error)
    {}
    uint32_t Error() const { return error_; }

private:
    uint32_t error_;
};

}  // namespace nUpdate

namespace transport {

class TransportHost;

// Longest error text taken from a message table or a server response, in characters.
constexpr size_t kMaxErrorText = 1023;
// The context value of the session, the connection and every request: WinInet calls the
// status call-back only for a non-zero context.
constexpr DWORD_PTR kInternetContext = 1;

// The text of a WinInet error: WinInet's message table in US English, else the system's
// table; for 12003 (extended error) the server's last response text; "Internet exception"
// when there is none.
std::string InternetErrorText(DWORD error);

class CTavroInternetSession {
public:
    // Opens the WinInet session with the agent string, the access type and (for a named
    // proxy) the proxy name, no bypass list, and turns the status call-back on. Connection
    // events go to status line 1 of reporter while host says the main window exists.
    static tavro::WinResult<std::unique_ptr<CTavroInternetSession>> Open(
        const std::string& agent, DWORD accessType, const std::string& proxyName,
        UpdateReporter& reporter, TransportHost& host);
    ~CTavroInternetSession();
    CTavroInternetSession(const CTavroInternetSession&) = delete;
    CTavroInternetSession& operator=(const CTavroInternetSession&) = delete;

    // Opens the HTTP connection to host and port, without credentials.
    tavro::WinStatus Connect(const std::string& host, INTERNET_PORT port);
    // Opens a GET request for object on the connection (reload, no cache write, keep the
    // connection; redirections are left to the caller). The previous request is closed first.
    tavro::WinStatus OpenRequest(const std::string& object);
    void CloseRequest() { request_.reset(); }
    // Closes the connection (and a request still open).
    void CloseConnection();

    HINTERNET Session() const { return session_.get(); }
    HINTERNET Connection() const { return connection_.get(); }
    HINTERNET Request() const { return request_.get(); }

    // The status call-back's one job: a status text for the connection events of the table.
    void OnStatusCallback(DWORD_PTR context, DWORD status, void* info, DWORD infoLength);

private:
    CTavroInternetSession(UpdateReporter& reporter, TransportHost& host)
        : reporter_(reporter), host_(host)
    {}

    UpdateReporter& reporter_;
    TransportHost& host_;
    std::string lastStatus_;
    tavro::UniqueInternetHandle session_;
    tavro::UniqueInternetHandle connection_;
    tavro::UniqueInternetHandle request_;
};

// "%s" places of a message text filled in order; places without an argument stay.
std::string FillPlaces(std::string text, std::initializer_list<std::string> args);

}  // namespace transport
