// Language files of the updater: a 68-byte header ("Tavro 32 bit Language File", version
// 6.0, language name) and a splay-coded body of text lines that replaces all 583 messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UpdaterMessages.h"

namespace tvupd {

constexpr std::size_t kLanguageHeaderSize = 68;
extern const char* const kLanguageSignature;  // "Tavro 32 bit Language File"
constexpr int kLanguageVersion = 600;         // major * 100 + minor

struct DecodedLanguage {
    bool accepted = false;
    std::string reason;  // why not, when not accepted
    std::string languageName;
    std::string keyboardLower, keyboardUpper;  // kept only when 53 characters long
    std::vector<std::string> messages;         // in order, each cut to its entry's maximum length
};

// Header check, body expansion and the body rules.
DecodedLanguage DecodeLanguageFile(const std::string& fileBytes);
// The body rules alone, over decoded text.
DecodedLanguage ParseLanguageBody(const std::string& body);

// A language file from body text (header with the signature, version 6.0 and the name).
std::string EncodeLanguageFile(const std::string& body, const std::string& languageName);

// Nothing for an empty path; otherwise true when 583 messages were read and placed in the
// table. On any failure the table holds its defaults.
bool LoadLanguageFile(const std::string& path, UpdaterMessages& messages);
bool LoadLanguageFile(const std::string& path);  // the process-wide table

}  // namespace tvupd
