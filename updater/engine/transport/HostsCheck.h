// The hosts-file redirection check: whether a line of the system's hosts file sends an update
// server's host name to another address, and the once-per-run warning about it.
#pragma once

#include <string>

#include "UpdatePrompts.h"
#include "UpdateSelectionSettings.h"

namespace tavro {

// The host of a server address, lower-cased: the text after "//" (or from the start) up to
// the next "/"; a port stays part of it.
std::string ServerHostOf(const std::string& server);

// The check of one hosts text: true when the server may be used; false when a line (trimmed,
// lower-cased, neither empty nor "#...") has the server's host as its second token, with that
// line's first token in `address`.
bool CheckHostsText(const std::string& text, const std::string& server, std::string& address);

// The same on a hosts file: a missing file, a folder or an unreadable file count as no
// redirection.
bool CheckHostsFileAt(const std::string& hostsPath, const std::string& server,
                      std::string& address);

#ifdef _WIN32
// The system's hosts file: the system folder followed by "\drivers\etc\hosts"; empty when
// the system folder is unknown.
std::string SystemHostsFilePath();
// CheckHostsFileAt on the system's hosts file.
bool CheckHostsFile(const std::string& server, std::string& address);
#endif

// What the session does with a failed check: the warning box the first time in a run (never
// in silent runs), and a log line for every redirected server.
class HostsRedirectionWarning {
public:
    HostsRedirectionWarning(UpdateReporter& reporter, UpdatePrompts& prompts, bool silent)
        : reporter_(reporter), prompts_(prompts), silent_(silent)
    {}
    void Report(const std::string& server, const std::string& address);
    bool Warned() const { return warned_; }

private:
    UpdateReporter& reporter_;
    UpdatePrompts& prompts_;
    bool silent_;
    bool warned_ = false;
};

}  // namespace tavro
