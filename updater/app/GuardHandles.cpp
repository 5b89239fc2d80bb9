// Opening and holding the resident guard's control devices.
#include "GuardHandles.h"

namespace tvapp {

const char* const kWardenDevice = "\\\\.\\WARDEN";
const char* const kWardenG3Device = "\\\\.\\WardenG3";

GuardDeviceHandle::GuardDeviceHandle(const char* device) : deviceName_(device)
{
    // GetHandleInformation is looked up at run time; without it Refresh returns at once, so the
    // device is never opened.
    if (HMODULE kernel = ::GetModuleHandleA("Kernel32.dll")) {
        getHandleInformation_ = reinterpret_cast<HandleInformationCall>(
            reinterpret_cast<void*>(::GetProcAddress(kernel, "GetHandleInformation")));
    }
    Refresh();
}

void GuardDeviceHandle::Refresh()
{
    if (getHandleInformation_ == nullptr) return;
    DWORD flags = 0;
    // A held handle the system still answers for is kept; otherwise reset closes it before opening
    // again.
    if (device_ && getHandleInformation_(device_.get(), &flags)) return;
    // Share mode 0 means no other open of the device is allowed while this handle is held.
    device_.reset(::CreateFileA(deviceName_, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // Cleared on success, so openError reflects only the latest attempt.
    openError_ = device_ ? 0 : ::GetLastError();
}

}  // namespace tvapp
