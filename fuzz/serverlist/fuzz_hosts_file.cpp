// Fuzz target of the hosts-file check: the first line of the input is the server address, the
// rest the hosts text. Judged apart from the check: a host name holds no "/", and a reported
// redirection names an address and a host that both occur in the text (ignoring case).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "CaseCompare.h"
#include "HostsCheck.h"

namespace {

std::string Folded(std::string text)
{
    for (char& c : text) c = tavro::FoldAsciiCase(c);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t end = input.find('\n');
    const std::string server = input.substr(0, end);
    const std::string text = end == std::string::npos ? std::string() : input.substr(end + 1);

    const std::string host = tavro::ServerHostOf(server);
    if (host.find('/') != std::string::npos) std::abort();

    std::string address;
    if (!tavro::CheckHostsText(text, server, address)) {
        const std::string folded = Folded(text);
        if (address.empty() || host.empty()) std::abort();
        if (folded.find(Folded(address)) == std::string::npos) std::abort();
        if (folded.find(host) == std::string::npos) std::abort();
    }
    return 0;
}
