// Password protection: the legacy scrambled form and, on Windows, the data-protection service.
#include "PasswordProtect.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>
#endif

namespace tvupd {

std::string ScrambleLegacyPassword(const std::string& password, const std::string& valueName)
{
    if (password.empty() || valueName.empty()) return std::string();
    std::size_t size = std::max<std::size_t>(64, password.size());
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char p = i < password.size() ? static_cast<unsigned char>(password[i]) : 0;
        unsigned char k = static_cast<unsigned char>(valueName[i % valueName.size()]);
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
        if (p == 0) break;
        out += static_cast<char>(p);
    }
    return out;
}

#ifdef _WIN32

namespace {

struct LocalBlob {
    DATA_BLOB blob{0, nullptr};
    ~LocalBlob()
    {
        if (blob.pbData) {
            SecureZeroMemory(blob.pbData, blob.cbData);
            LocalFree(blob.pbData);
        }
    }
};

}  // namespace

bool ProtectPassword(const std::string& password, std::string& out)
{
    DATA_BLOB in;
    in.cbData = static_cast<DWORD>(password.size());
    in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(password.data()));
    LocalBlob result;
    if (!CryptProtectData(&in, L"TavroUpdate", nullptr, nullptr, nullptr,
                          CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &result.blob))
        return false;
    out.assign(reinterpret_cast<const char*>(result.blob.pbData), result.blob.cbData);
    return true;
}

bool UnprotectPassword(const std::string& blob, std::string& password)
{
    DATA_BLOB in;
    in.cbData = static_cast<DWORD>(blob.size());
    in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()));
    LocalBlob result;
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &result.blob))
        return false;
    password.assign(reinterpret_cast<const char*>(result.blob.pbData), result.blob.cbData);
    return true;
}

#endif

}  // namespace tvupd
