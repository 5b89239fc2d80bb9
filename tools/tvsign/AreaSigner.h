// The maker's side of update-area statements: signing a statement body with an area key
// (OpenSSL, RSA PKCS #1 v1.5 over SHA-256), signing a whole area folder into its
// "tavro32.area", and checking a folder against its statement with the updater's own code.
// Used by tvsign (sign-area, verify-area), tvpublish (build) and the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AreaStatement.h"

namespace tvsign {

constexpr int64_t kDefaultAreaLifetime = 30 * 86400;  // expiry default: 30 days on

// The signed text of a statement: fills statement.keyId from the key, then the body and the
// signature line. No check of the key's size (tests sign with small keys on purpose).
bool SignAreaStatement(const std::string& keyFile, tvarea::AreaStatement& statement,
                       std::string& text, std::string& error);

// The signature line's value over an arbitrary body (tests: damaged bodies signed whole).
bool SignAreaBody(const std::string& keyFile, const std::string& body, std::string& signatureHex,
                  std::string& error);

// The key id of the public half of a PEM private key file.
bool AreaKeyIdOfFile(const std::string& keyFile, std::string& keyId, std::string& error);

struct AreaSignRequest {
    std::string area;      // folder holding the update list and the objects
    std::string keyFile;   // area private key, RSA of 3072 bits or more
    uint64_t release = 0;  // 0: the current UTC time as YYYYMMDDhhmmss
    int64_t expires = 0;   // seconds since 1970; 0: kDefaultAreaLifetime on
};

// Signs every regular file of the folder (not recursive, the statement itself left out; in
// byte order of their names) and writes AREA/tavro32.area. `signedStatement` receives what
// was signed.
bool SignAreaFolder(const AreaSignRequest& request, tvarea::AreaStatement& signedStatement,
                    std::string& error);

// Checks AREA/tavro32.area with the given keys and the freshness rules at nowUtc, then every
// object against the folder: each named object present with its size and SHA-256, and no
// regular file that the statement does not name. False with `problems` (one line each) or
// `error` (the statement itself refused).
bool VerifyAreaFolder(const std::string& area, const tvarea::AreaKeys& keys, int64_t nowUtc,
                      tvarea::AreaStatement& statement, std::vector<std::string>& problems,
                      std::string& error);

// The current UTC time as the number YYYYMMDDhhmmss.
uint64_t ReleaseOfTime(int64_t nowUtc);
// "YYYY-MM-DD" to 00:00:00 UTC of that day; false for a malformed or impossible date.
bool ParseExpiryDate(const std::string& text, int64_t& seconds);
// "YYYY-MM-DD hh:mm:ss UTC".
std::string DisplayTime(int64_t seconds);
// A release number as the statement takes it (1 to 18 digits, no leading zero).
bool ParseRelease(const std::string& text, uint64_t& release);

}  // namespace tvsign
