// The updater's ini settings: the key table (the updater's keys, the obsolete keys and the
// keys of the desktop scanner kept and written back as read), the reader of the "[Common]"
// and "[Windows]" sections, and the writer that rewrites the file with "[Windows]" first.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "UpdateOptions.h"

namespace tvupd {

struct BadIniLine {
    int number;  // 1-based line number
    std::string text;
};

// What the settings library keeps between reading and writing the ini file.
struct IniSettings {
    std::string path;  // the file read and written
    bool fileExisted = false;
    std::vector<std::string> lines;    // the file as read, line by line
    std::vector<BadIniLine> badLines;  // of the last section read; never shown
    // Values of the scanner's keys (TavroMainSettings) in the section read last, by the table's
    // key name, as read; they are written back into "[Windows]".
    std::map<std::string, std::vector<std::string>> scannerValues;
    bool virusBaseSeen = false;  // first-occurrence marker of the list key
};

struct IniKeyRow;
using IniReader = bool (*)(const IniKeyRow& row, const std::vector<std::string>& tokens,
                           UpdateOptions& options, IniSettings& settings);
// The value written after "Key = ", or nothing when the key is to be left out.
using IniWriter = std::optional<std::string> (*)(const IniKeyRow& row, const UpdateOptions& options,
                                                 const IniSettings& settings);

struct IniKeyRow {
    const char* name;  // nullptr ends the table
    IniReader reader;
    IniWriter writer;
    int minTokens;  // the key included
    int maxTokens;
};

constexpr int kIniKeyTableRows = 103;  // the terminating row included
const IniKeyRow* IniKeyTable();
// The row for key with tokenCount tokens, or nullptr.
const IniKeyRow* FindIniKey(const std::string& key, int tokenCount);

// The ini file of a run: options.iniFile when set, else "tavro32.ini" beside the program.
std::string IniFilePath(const UpdateOptions& options, const std::string& modulePath);

// Reads "[Common]", then "[Windows]" from text (the file's content). Returns the number of bad
// lines of the last section read.
int ReadIniText(const std::string& text, UpdateOptions& options, IniSettings& settings);
// Unless options.noIni: reads the file at path (nothing when it cannot be opened).
int ReadIniSettings(const std::string& path, UpdateOptions& options, IniSettings& settings);

// The rewritten file: "[Windows]" and its lines first (known keys replaced by their writers'
// values, missing keys appended), then the other sections unchanged.
std::string RenderIniText(const UpdateOptions& options, const IniSettings& settings);
// The file a new ini is written to before it replaces the old one: in the same folder.
constexpr const char* kIniTemporarySuffix = ".new";
std::string IniTemporaryPath(const std::string& iniPath);
// Writes RenderIniText to IniTemporaryPath and then puts it in the place of settings.path in
// one step (so that a failure never leaves a cut file), keeping the file's attributes.
bool SaveIniSettings(const UpdateOptions& options, IniSettings& settings);

IniSettings& TheIniSettings();

}  // namespace tvupd
