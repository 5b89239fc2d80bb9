// Starting, watching and stopping resident_server.exe for the notification tests.
#include "ResidentServerProcess.h"
#include "ProcessStart.h"

#include <sstream>

namespace notifytest {
namespace {

// The start wait covers both the server becoming ready and the server exiting early; the stop wait
// is used twice in Stop, so a hung server can hold Stop for about twice that long.
constexpr DWORD kStartWaitMs = 20000;
constexpr DWORD kStopWaitMs = 10000;
constexpr UINT kKilledExitCode = 99;

// Looks for resident_server.exe in the test program's own folder: "C:\t\tests.exe" gives
// "C:\t\resident_server.exe". With no separator, npos + 1 is 0, so the bare name is used.
std::string ServerProgram()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n);
    return dir.substr(0, dir.find_last_of("\\/") + 1) + "resident_server.exe";
}

// The process id plus a counter shared by all threads keeps event names apart between test
// programs and between servers of one program.
std::string UniqueEventName(const char* role)
{
    static LONG sequence = 0;
    return "Local\\tavro-resident-test-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(InterlockedIncrement(&sequence)) + "-" + role;
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

}  // namespace

ResidentServerProcess::ResidentServerProcess(const ServerOptions& options)
{
    std::string readyName = UniqueEventName("ready"), stopName = UniqueEventName("stop");
    // Manual-reset events, initially unset; the server opens them by the names passed on its
    // command line.
    ready_.reset(CreateEventA(nullptr, TRUE, FALSE, readyName.c_str()));
    stop_.reset(CreateEventA(nullptr, TRUE, FALSE, stopName.c_str()));
    job_.reset(CreateJobObjectA(nullptr, nullptr));
    // Started() stays false here, and Stop returns false because no process was made.
    if (!ready_ || !stop_ || !job_) {
        error_ = "events or job not created: " + std::to_string(GetLastError());
        return;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    // Closing the last job handle kills the server, and that includes this test program ending
    // abruptly.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

    std::string program = ServerProgram();
    std::string line = Quoted(program) + " --record " + Quoted(folder_.File("calls.txt")) +
                       " --ready " + readyName + " --stop " + stopName + " --answer " +
                       std::to_string(options.answer);
    if (options.registerEndpoints) line += " --register-endpoints";
    for (const std::string& listen : options.listen) line += " --listen " + Quoted(listen);

    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // The server starts suspended so that it is already in the job before it runs any code.
    if (!tvtest::StartProcess(program.c_str(), &line[0], FALSE, CREATE_SUSPENDED, nullptr, &si,
                              &pi)) {
        error_ = "CreateProcess(" + program + ") failed: " + std::to_string(GetLastError());
        return;
    }
    process_.reset(pi.hProcess);
    tavro::UniqueHandle thread(pi.hThread);
    AssignProcessToJobObject(job_.get(), process_.get());
    ResumeThread(thread.get());

    HANDLE waits[] = {ready_.get(), process_.get()};
    // Wakes on whichever comes first. WAIT_OBJECT_0 + 1 means the server exited, for example with
    // code 2 when listening failed. On time-out the process is kept, so that Stop kills it.
    DWORD woke = WaitForMultipleObjects(2, waits, FALSE, kStartWaitMs);
    if (woke == WAIT_OBJECT_0) {
        started_ = true;
        return;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    error_ = woke == WAIT_OBJECT_0 + 1 ? "server ended with exit code " + std::to_string(code)
                                       : "server not ready in time";
}

ResidentServerProcess::~ResidentServerProcess()
{
    Stop();
}

bool ResidentServerProcess::Stop()
{
    if (!process_) return false;
    SetEvent(stop_.get());
    // A server that ignores the stop event is terminated. Because ended stays false, Stop then
    // reports false whatever the exit code.
    bool ended = WaitForSingleObject(process_.get(), kStopWaitMs) == WAIT_OBJECT_0;
    if (!ended) {
        TerminateProcess(process_.get(), kKilledExitCode);
        WaitForSingleObject(process_.get(), kStopWaitMs);
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    // After the reset, a second Stop (from the destructor) returns false at once.
    process_.reset();
    return ended && code == 0;
}

std::vector<std::string> ResidentServerProcess::Calls() const
{
    // Re-reads the record file on each call. The server closes the file after every line, so all
    // finished calls show.
    std::istringstream text(folder_.Read("calls.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

}  // namespace notifytest
