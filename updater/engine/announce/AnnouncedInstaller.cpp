// The install step of an announcement: signature first, then the installer, then the mark.
#include "AnnouncedInstaller.h"

#include <windows.h>

#include <vector>

#include "CheckNewVersion.h"
#include "FileSignature.h"
#include "UniqueHandle.h"

namespace tvannounce {
namespace {

// The system's code for a file whose digital signature cannot be verified
// (ERROR_INVALID_IMAGE_HASH, missing from some SDK headers).
constexpr uint32_t kErrorInvalidImageHash = 577;

std::wstring Wide(const std::string& text)
{
    const int length = ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0) return {};
    std::vector<wchar_t> wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), length);
    return std::wstring(wide.data());
}

}  // namespace

// An empty wide path is refused the same way as a failed signature check, so a path that does not
// convert never reaches RunProgram. The refused result carries the invalid-image-hash code with
// the check's name and the original path.
tvinstall::ProgramRun RunAnnouncedInstaller(const std::string& installerPath, const Announcement& a,
                                            const std::string& workingFolder)
{
    const std::wstring widePath = Wide(installerPath);
    if (widePath.empty() || !tavro::VerifyFileSignature(widePath.c_str())) {
        tvinstall::ProgramRun refused;
        refused.status =
            tavro::FailureOf(kErrorInvalidImageHash, "VerifyFileSignature", installerPath);
        return refused;
    }
    // Only bit 3 of Type decides visibility. For example, Type 9 (bits 0 and 3) starts the
    // installer hidden, and Type 1 starts it normally.
    const int show = (a.type & kTypeRunHidden) != 0 ? SW_HIDE : SW_SHOWNORMAL;
    return tvinstall::RunProgram(installerPath, a.cmdLine, show, true, workingFolder);
}

// Creates the key when missing. The stored size counts the terminating null, as REG_SZ expects.
// IsAnnouncementDue later reads this value back and compares it with the announcement's signature
// text, so a marked announcement is not shown again.
tavro::WinStatus MarkAnnouncementHandled(const std::string& settingsKey,
                                         const std::string& signatureText)
{
    tavro::UniqueRegKey key;
    LSTATUS rc = ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, settingsKey.c_str(), 0, nullptr, 0,
                                   KEY_READ | KEY_WRITE, nullptr, key.put(), nullptr);
    if (rc != ERROR_SUCCESS)
        return tavro::FailureOf(static_cast<uint32_t>(rc), "RegCreateKeyExA", settingsKey);
    rc = ::RegSetValueExA(key.get(), kSignUpdateValue, 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(signatureText.c_str()),
                          static_cast<DWORD>(signatureText.size() + 1));
    if (rc != ERROR_SUCCESS)
        return tavro::FailureOf(static_cast<uint32_t>(rc), "RegSetValueExA", kSignUpdateValue);
    return tavro::WinStatus::Ok();
}

tvinstall::ProgramRun InstallAnnouncedVersion(const std::string& installerPath,
                                              const Announcement& a,
                                              const std::string& workingFolder,
                                              const std::string& settingsKey)
{
    tvinstall::ProgramRun run = RunAnnouncedInstaller(installerPath, a, workingFolder);
    // started is tested first: a refused or unstarted run has no installer exit code worth
    // judging. Any exit code other than 0 or 1 leaves the announcement unmarked, so it can be
    // offered again.
    if (run.started && (run.exitCode == kInstallerDone || run.exitCode == kInstallerDoneRestart)) {
        tavro::WinStatus marked = MarkAnnouncementHandled(settingsKey, a.signatureText);
        // A marking failure replaces the run's status but keeps started and exitCode. The caller
        // can therefore see that the installer finished while the mark was not stored.
        if (!marked) run.status = marked;
    }
    return run;
}

}  // namespace tvannounce
