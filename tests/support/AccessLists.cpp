// Access-list helpers of the tests.
#include "AccessLists.h"

#include "AccessControl.h"

namespace tvtest {

std::string AcesOf(const std::string& sddl)
{
    const size_t first = sddl.find('(');
    return first == std::string::npos ? std::string() : sddl.substr(first);
}

std::string RenderedAces(const std::string& sddl)
{
    auto descriptor = tavro::DescriptorFromSddl(sddl);
    if (!descriptor) return "unparsable: " + sddl;
    auto text = tavro::DaclSddlOf(descriptor.value().get());
    return text ? AcesOf(text.value()) : "unrenderable: " + sddl;
}

bool SystemKeepsFileLists()
{
    // Wine's ntdll names its version; Windows' does not.
    return ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") == nullptr;
}

}  // namespace tvtest
