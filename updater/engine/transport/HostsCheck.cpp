// Hosts-file lines against a server's host, and the report of a redirection.
#include "HostsCheck.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "ServerMessages.h"
#include "ServerListPlatform.h"
#include "UniqueHandle.h"
#include "UpdaterMessages.h"

namespace tavro {

namespace {

// Blanks trimmed from a whole hosts line and from each token; '\r' is among them, so a line from a
// CRLF file still compares equal to the host.
constexpr char kWhiteSpace[] = " \t\r\n\v\f";
// Tokens split on blank and tab only, because line ends are already trimmed away before any split.
constexpr char kTokenSeparators[] = " \t";

// ASCII-only lower-casing: bytes outside 'A'..'Z' stay as they are, so any other byte of a host
// name compares exactly.
std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// Empty when text holds only blanks; otherwise the span from the first to the last non-blank, e.g.
// "  a b \r" gives "a b".
std::string Trim(const std::string& text, const char* blanks)
{
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// The first token of text (separated by blanks or tabs) and what follows it.
std::string SplitToken(const std::string& text, std::string& rest)
{
    size_t end = text.find_first_of(kTokenSeparators);
    if (end == std::string::npos) {
        rest.clear();
        return text;
    }
    rest = Trim(text.substr(end), kTokenSeparators);
    return text.substr(0, end);
}

}  // namespace

std::string ServerHostOf(const std::string& server)
{
    std::string lower = Lower(server);
    size_t slashes = lower.find("//");
    size_t start = slashes == std::string::npos ? 0 : slashes + 2;
    size_t end = lower.find('/', start);
    return lower.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool CheckHostsText(const std::string& text, const std::string& server, std::string& address)
{
    const std::string host = ServerHostOf(server);
    size_t pos = 0;
    // Lines are split on '\n'; a last line without one is still checked, since end then becomes
    // text.size().
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = Lower(Trim(text.substr(pos, end - pos), kWhiteSpace));
        pos = end + 1;
        if (line.empty() || line[0] == '#') continue;
        std::string rest, ignored;
        // Only the first name after the address is compared; any further names on the line land in
        // ignored.
        std::string first = Trim(SplitToken(line, rest), kWhiteSpace);
        std::string second = Trim(SplitToken(rest, ignored), kWhiteSpace);
        // The first matching line decides: its address is returned and later lines are not read.
        if (!second.empty() && second == host) {
            address = first;
            return false;
        }
    }
    return true;
}

bool CheckHostsFileAt(const std::string& hostsPath, const std::string& server, std::string& address)
{
    // The error_code overloads keep filesystem errors from throwing; an error reads as "not there"
    // and so as no redirection.
    std::error_code error;
    if (!std::filesystem::exists(hostsPath, error) ||
        std::filesystem::is_directory(hostsPath, error))
        return true;
    UniqueStdioFile file(std::fopen(hostsPath.c_str(), "r"));
    if (!file) return true;
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        text.append(buffer, got);
        // Reading stops once the text passes kMaxServerListFileSize, so at most that plus one
        // 4096-byte block is checked.
        if (text.size() > kMaxServerListFileSize) break;
    }
    return CheckHostsText(text, server, address);
}

void HostsRedirectionWarning::Report(const std::string& server, const std::string& address)
{
    // The box appears at most once per object; in silent runs warned_ stays false, so Warned()
    // tells whether a box was actually shown.
    if (!warned_ && !silent_) {
        prompts_.ShowBox(reporter_.Message(kMsgHostsWarning),
                         reporter_.Message(kMsgHostsAssociation) +
                             reporter_.Message(kMsgHostsVirusActivity) +
                             reporter_.Message(kMsgHostsContactSupport),
                         PromptIcon::kInformation, PromptButtons::kOk);
        warned_ = true;
    }
    // The log line is written on every call, also after the box has been shown or when silent.
    reporter_.LogLine(
        tvupd::FillMessage(reporter_.Message(kMsgHostsRedirected), {server, address}));
}

}  // namespace tavro
