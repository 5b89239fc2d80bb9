// The test's handle on a running resident_server.exe: started in a job that kills it when the
// test program ends for any reason, told to stop (and killed if it does not) when the owner
// goes, so that a failing test never leaves a server holding the endpoints.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "TempFolder.h"
#include "UniqueHandle.h"

namespace notifytest {

constexpr const char* kListenNamedPipe = "ncacn_np:\\pipe\\Tavro";
constexpr const char* kListenLocal = "ncalrpc:Tavro";

struct ServerOptions {
    std::vector<std::string> listen;  // PROTSEQ[:ENDPOINT]
    long answer = 2026;               // what every procedure returns
    bool registerEndpoints = false;   // register the bindings with the endpoint mapper
};

class ResidentServerProcess {
public:
    // Starts the server and waits until it listens. Check Started() and, when false, Error().
    explicit ResidentServerProcess(const ServerOptions& options);
    ~ResidentServerProcess();
    ResidentServerProcess(const ResidentServerProcess&) = delete;
    ResidentServerProcess& operator=(const ResidentServerProcess&) = delete;

    bool Started() const { return started_; }
    const std::string& Error() const { return error_; }
    // The lines the server recorded so far, one per call received.
    std::vector<std::string> Calls() const;
    // Stops the server and waits for its end; true when it ended by itself with exit code 0.
    bool Stop();

private:
    tvtest::TempFolder folder_{"tvnotify"};
    tavro::UniqueHandle job_, process_, ready_, stop_;
    bool started_ = false;
    std::string error_;
};

}  // namespace notifytest
