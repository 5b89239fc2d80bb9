// The process-wide options record and the mode names shared by the command line, the ini
// file and the registry.
#include "UpdateOptions.h"

#include "CaseCompare.h"

namespace tvupd {
namespace {

const char* const kProxyModes[] = {"Direct", "IEProxy", "UserProxy"};
const char* const kRebootModes[] = {"prompt", "noprompt", "force", "disable"};

template <std::size_t N>
int IndexNoCase(const char* const (&names)[N], const std::string& name)
{
    for (std::size_t i = 0; i < N; ++i)
        if (tavro::EqualsNoCase(name, names[i])) return static_cast<int>(i);
    return -1;
}

}  // namespace

const char* const kObsoleteMarker = "<obsolete parameter>";

const char* ProxyModeName(int mode)
{
    return mode >= 0 && mode < 3 ? kProxyModes[mode] : kProxyModes[kProxyIE];
}
int ProxyModeFromName(const std::string& name)
{
    return IndexNoCase(kProxyModes, name);
}
const char* RebootModeName(int mode)
{
    return mode >= 0 && mode < 4 ? kRebootModes[mode] : kRebootModes[kRebootPrompt];
}
int RebootModeFromName(const std::string& name)
{
    return IndexNoCase(kRebootModes, name);
}

UpdateOptions& TheUpdateOptions()
{
    static UpdateOptions options;
    return options;
}

}  // namespace tvupd
