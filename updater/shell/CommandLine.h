// The updater's command line: splitting into words, the option word list with its early scan
// for "NI" and "INI:", the option table and the parser that turns option words into
// UpdateOptions values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UpdateOptions.h"

namespace tvupd {

constexpr int kMaxCommandWords = 64;  // word 0 (the module path) and 63 more

// Word 0 is the module path; then the words of the raw command line (quotes removed, blanks
// inside quotes kept, a closing quote ends the word); at most kMaxCommandWords in all.
std::vector<std::string> SplitCommandLine(const std::string& modulePath,
                                          const std::string& rawCommandLine);

struct OptionWords {
    std::vector<std::string> options;   // words that began with "/", without it
    std::vector<std::string> rejected;  // words refused, as written
};

// Sorts the words after word 0 into options and rejected ones, and runs the early scan:
// "NI" (any case) sets noIni, "INI:file" sets iniFile and clears noIni.
OptionWords CollectOptionWords(const std::vector<std::string>& words, UpdateOptions& options);

using OptionHandler = bool (*)(const std::string& word, UpdateOptions& options);

struct OptionRow {
    std::uint8_t compareLength;  // 0 ends the table
    std::uint8_t maxLength;      // 255: no limit
    const char* name;
    OptionHandler handler;
};

constexpr int kOptionTableRows = 63;  // the terminating row included
const OptionRow* OptionTable();

// Applies the option words in order; refused words are appended to rejected. True when no
// word was refused.
bool ParseOptions(const std::vector<std::string>& optionWords, UpdateOptions& options,
                  std::vector<std::string>& rejected);

// Collects what the framework shows on the "Command line:" log line: each flag parameter
// (leading "/" or "-") as "/" and the parameter without its first character, blank-separated;
// other arguments add nothing. The value of PASS: and PPASS: is shown as "<present>" or
// "<empty>", never in the clear.
void AppendFlagParameter(std::string& collected, const std::string& argument);

}  // namespace tvupd
