// The resident guard's two control devices, opened at start and held for the program's whole
// life without a request on them. Opening either may fail (no guard installed): not an error.
#pragma once

#include <windows.h>

#include "UniqueHandle.h"

namespace tvapp {

extern const char* const kWardenDevice;    // "\\.\WARDEN"
extern const char* const kWardenG3Device;  // "\\.\WardenG3"

// One device handle: opened with read and write access, no sharing, open-existing. Nothing is
// opened when the system lacks GetHandleInformation; a held handle the system still accepts is
// kept, any other is closed and opened again.
class GuardDeviceHandle {
public:
    explicit GuardDeviceHandle(const char* device);
    virtual ~GuardDeviceHandle() = default;
    GuardDeviceHandle(const GuardDeviceHandle&) = delete;
    GuardDeviceHandle& operator=(const GuardDeviceHandle&) = delete;

    // Opens the device unless a valid handle is held (see above).
    void Refresh();
    bool isOpen() const { return static_cast<bool>(device_); }
    // The system error of the last failed opening; 0 when none failed.
    DWORD openError() const { return openError_; }

private:
    using HandleInformationCall = BOOL(WINAPI*)(HANDLE, LPDWORD);
    const char* deviceName_;
    tavro::UniqueHandle device_;
    HandleInformationCall getHandleInformation_ = nullptr;
    DWORD openError_ = 0;
};

class WardenHandle : public GuardDeviceHandle {
public:
    WardenHandle() : GuardDeviceHandle(kWardenDevice) {}
};

class WardenG3Handle : public GuardDeviceHandle {
public:
    WardenG3Handle() : GuardDeviceHandle(kWardenG3Device) {}
};

}  // namespace tvapp
