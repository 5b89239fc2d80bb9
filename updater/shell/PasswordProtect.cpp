// Password protection: the legacy scrambled form and, on Windows, the data-protection service.
#include "PasswordProtect.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>

#include "ScopeExit.h"
#include "UniqueHandle.h"
#endif

namespace tvupd {

// An empty password or name gives an empty string. Otherwise the output is at least 64 bytes, so
// short passwords are padded with name bytes added to zero. Example: byte 'a' (0x61) plus name
// byte 'X' (0x58) stores 0xB9.
std::string ScrambleLegacyPassword(const std::string& password, const std::string& valueName)
{
    if (password.empty() || valueName.empty()) return std::string();
    std::size_t size = std::max<std::size_t>(64, password.size());
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char p = i < password.size() ? static_cast<unsigned char>(password[i]) : 0;
        unsigned char k = static_cast<unsigned char>(valueName[i % valueName.size()]);
        // The sum is taken in unsigned char, so it wraps modulo 256.
        out[i] = static_cast<char>(static_cast<unsigned char>(p + k));
    }
    return out;
}

std::string UnscrambleLegacyPassword(const std::string& stored, const std::string& valueName)
{
    if (valueName.empty()) return std::string();
    std::string out;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        unsigned char k = static_cast<unsigned char>(valueName[i % valueName.size()]);
        unsigned char p = static_cast<unsigned char>(static_cast<unsigned char>(stored[i]) - k);
        // The first byte that comes back as zero is the start of the padding, so reading stops
        // there. Padding bytes therefore never reach the result.
        if (p == 0) break;
        out += static_cast<char>(p);
    }
    return out;
}

#ifdef _WIN32

namespace {

const wchar_t kDescription[] = L"TavroUpdate";

// Copies the block the system allocated for the result into out, then wipes and frees it.
void TakeResult(DATA_BLOB& result, std::string& out)
{
    // wipe is declared after owner, so it is destroyed first: the block is zeroed before owner
    // releases it.
    const tavro::UniqueLocalMemory owner(result.pbData);
    const auto wipe = tavro::MakeScopeExit([&] { SecureZeroMemory(result.pbData, result.cbData); });
    out.assign(reinterpret_cast<const char*>(result.pbData), result.cbData);
}

}  // namespace

tavro::WinStatus ProtectPassword(const std::string& password, std::string& out)
{
    DATA_BLOB in;
    in.cbData = static_cast<DWORD>(password.size());
    in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(password.data()));
    DATA_BLOB result{0, nullptr};
    // Machine scope means any account on this machine can unprotect the blob. UI_FORBIDDEN makes
    // the call fail instead of showing a prompt.
    if (!CryptProtectData(&in, kDescription, nullptr, nullptr, nullptr,
                          CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &result))
        return tavro::LastFailure("CryptProtectData");
    TakeResult(result, out);
    return tavro::WinStatus::Ok();
}

tavro::WinStatus UnprotectPassword(const std::string& blob, std::string& password)
{
    DATA_BLOB in;
    in.cbData = static_cast<DWORD>(blob.size());
    in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()));
    DATA_BLOB result{0, nullptr};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &result))
        return tavro::LastFailure("CryptUnprotectData");
    TakeResult(result, password);
    return tavro::WinStatus::Ok();
}

#endif

}  // namespace tvupd
