// A stand-in for the product's resident service, run by the notification tests as a process of
// its own: it serves the notification interface (widl server stub of ResidentNotify.idl) on the
// protocol sequences and endpoints named on its command line and appends one line per call it
// receives to a record file.
//
//   resident_server --record FILE --ready EVENT --stop EVENT [--answer N]
//                   [--register-endpoints] --listen PROTSEQ[:ENDPOINT]...
//
// A line reads "call=N text=T" (T in UTF-8). Which protocol a call used shows in which
// protocols the server was told to listen on (the run time does not tell the server everywhere). The ready event is set once the server
// listens; the server ends when the stop event is set.
#include <windows.h>
#include <rpc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ResidentNotify.h"
#include "UniqueHandle.h"

namespace {

std::string g_recordPath;
long g_answer = 0;

struct ServerOptions {
    std::string record, ready, stop;
    std::vector<std::string> listen;
    bool registerEndpoints = false;
};

bool ParseOptions(int argc, char** argv, ServerOptions* options)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--register-endpoints") {
            options->registerEndpoints = true;
        } else if (arg == "--record" && hasValue) {
            options->record = argv[++i];
        } else if (arg == "--ready" && hasValue) {
            options->ready = argv[++i];
        } else if (arg == "--stop" && hasValue) {
            options->stop = argv[++i];
        } else if (arg == "--answer" && hasValue) {
            g_answer = std::strtol(argv[++i], nullptr, 10);
        } else if (arg == "--listen" && hasValue) {
            options->listen.push_back(argv[++i]);
        } else {
            std::fprintf(stderr, "resident_server: unknown argument %s\n", arg.c_str());
            return false;
        }
    }
    return !options->record.empty() && !options->ready.empty() && !options->stop.empty() &&
           !options->listen.empty();
}

std::string Utf8(const wchar_t* text)
{
    if (text == nullptr) return "<null>";
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return "<unconvertible>";
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n) - 1);
    return out;
}

// Appends one line to the record file; the file is closed again at once so that the test can
// read it while the server runs.
void Record(int procedure, const std::string& text)
{
    std::string line = "call=" + std::to_string(procedure) + " text=" + text + "\n";
    tavro::UniqueHandle file(CreateFileA(g_recordPath.c_str(), FILE_APPEND_DATA,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    DWORD written = 0;
    WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// Anyone on this machine may call; the client's authentication is the client's business.
RPC_STATUS CALLBACK AllowEveryCaller(RPC_IF_HANDLE, void*)
{
    return RPC_S_OK;
}

int Serve(const ServerOptions& options)
{
    for (const std::string& listen : options.listen) {
        size_t colon = listen.find(':');
        std::string protseq = listen.substr(0, colon);
        std::string endpoint = colon == std::string::npos ? "" : listen.substr(colon + 1);
        RPC_STATUS rc =
            endpoint.empty()
                ? RpcServerUseProtseqA(reinterpret_cast<RPC_CSTR>(&protseq[0]),
                                       RPC_C_PROTSEQ_MAX_REQS_DEFAULT, nullptr)
                : RpcServerUseProtseqEpA(reinterpret_cast<RPC_CSTR>(&protseq[0]),
                                         RPC_C_PROTSEQ_MAX_REQS_DEFAULT,
                                         reinterpret_cast<RPC_CSTR>(&endpoint[0]), nullptr);
        if (rc != RPC_S_OK) {
            std::fprintf(stderr, "resident_server: listening on %s failed: %ld\n", listen.c_str(),
                         static_cast<long>(rc));
            return 2;
        }
    }
    RPC_STATUS rc = RpcServerRegisterIfEx(ResidentNotify_v1_8_s_ifspec, nullptr, nullptr, 0,
                                          RPC_C_LISTEN_MAX_CALLS_DEFAULT, AllowEveryCaller);
    if (rc != RPC_S_OK) {
        std::fprintf(stderr, "resident_server: registering the interface failed: %ld\n",
                     static_cast<long>(rc));
        return 3;
    }
    if (options.registerEndpoints) {
        RPC_BINDING_VECTOR* bindings = nullptr;
        rc = RpcServerInqBindings(&bindings);
        if (rc == RPC_S_OK) {
            rc = RpcEpRegisterA(ResidentNotify_v1_8_s_ifspec, bindings, nullptr, nullptr);
            RpcBindingVectorFree(&bindings);
        }
        if (rc != RPC_S_OK) {
            std::fprintf(stderr, "resident_server: endpoint registration failed: %ld\n",
                         static_cast<long>(rc));
            return 4;
        }
    }
    rc = RpcServerListen(1, RPC_C_LISTEN_MAX_CALLS_DEFAULT, TRUE);
    if (rc != RPC_S_OK) {
        std::fprintf(stderr, "resident_server: listen failed: %ld\n", static_cast<long>(rc));
        return 5;
    }

    tavro::UniqueHandle ready(OpenEventA(EVENT_MODIFY_STATE, FALSE, options.ready.c_str()));
    tavro::UniqueHandle stop(OpenEventA(SYNCHRONIZE, FALSE, options.stop.c_str()));
    if (!ready || !stop) {
        std::fprintf(stderr, "resident_server: the test's events are missing\n");
        return 6;
    }
    SetEvent(ready.get());
    WaitForSingleObject(stop.get(), INFINITE);

    if (options.registerEndpoints) {
        RPC_BINDING_VECTOR* bindings = nullptr;
        rc = RpcServerInqBindings(&bindings);
        if (rc == RPC_S_OK) {
            rc = RpcEpUnregister(ResidentNotify_v1_8_s_ifspec, bindings, nullptr);
            RpcBindingVectorFree(&bindings);
        }
        if (rc != RPC_S_OK)
            std::fprintf(stderr, "resident_server: endpoint unregistration failed: %ld\n",
                         static_cast<long>(rc));
    }
    RpcMgmtStopServerListening(nullptr);
    RpcMgmtWaitServerListen();
    RpcServerUnregisterIf(ResidentNotify_v1_8_s_ifspec, nullptr, FALSE);
    return 0;
}

}  // namespace

extern "C" {

LONG __cdecl ResidentQueryState(handle_t)
{
    Record(0, "");
    return g_answer;
}

LONG __cdecl ResidentControl(handle_t, LONG code)
{
    Record(1, std::to_string(code));
    return g_answer;
}

LONG __cdecl ResidentBasesChanged(handle_t, const wchar_t* text)
{
    Record(2, Utf8(text));
    return g_answer;
}

void* __RPC_USER midl_user_allocate(size_t size)
{
    return std::malloc(size);
}

void __RPC_USER midl_user_free(void* block)
{
    std::free(block);
}

}  // extern "C"

int main(int argc, char** argv)
{
    ServerOptions options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr, "resident_server: missing arguments\n");
        return 1;
    }
    g_recordPath = options.record;
    return Serve(options);
}
