// Ini settings: key table, reader and writer.
#include "IniSettings.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "CaseCompare.h"
#include "FileAttributes.h"
#include "IniTokenizer.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include "UniqueHandle.h"

namespace tvupd {
namespace {

using tavro::EqualsNoCase;

using StreamOwner = tavro::UniqueStdioFile;

// Writes text to a file at path, flushed out of the program. False on any failure; a file
// this made is then removed again.
bool WriteWholeFile(const std::string& path, const std::string& text)
{
    // Binary mode writes the CRLF line ends of the rendered text exactly as they stand.
    StreamOwner f(std::fopen(path.c_str(), "wb"));
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f.get()) == text.size();
    // The flush and the close are checked too, since a full disk may show only when buffered data
    // goes out. The && keeps an earlier failure.
    ok = std::fflush(f.get()) == 0 && ok;
    // release hands the stream over to fclose, so the owner does not close it a second time.
    ok = std::fclose(f.release()) == 0 && ok;
    // No partial file is left behind.
    if (!ok) std::remove(path.c_str());
    return ok;
}

// Puts the file at from in the place of the one at to, in one step.
bool ReplaceFile(const std::string& from, const std::string& to)
{
#ifdef _WIN32
    // REPLACE_EXISTING lets the move overwrite the ini file. WRITE_THROUGH makes the call return
    // only after the move has been flushed to disk.
    return MoveFileExA(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    // On POSIX, rename replaces an existing target in one step.
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

std::string Value(const std::vector<std::string>& t)
{
    // A key with no value token reads as empty. For example, a lone "UserName", allowed by its
    // minimum of one token, clears the user name.
    return t.size() > 1 ? t[1] : std::string();
}

// A value as the tokenizer gives it back: quoted when it holds a separator.
std::string Quoted(const std::string& v)
{
    // A value with a blank, control character, ',', ';' or '=', or a leading quote, gets quotes.
    // For example, C:\Program Files is written as "C:\Program Files". An empty value stays empty.
    bool plain = !v.empty() && v[0] != '"';
    for (char c : v)
        if (static_cast<unsigned char>(c) <= ' ' || c == ',' || c == ';' || c == '=') plain = false;
    if (v.empty() || plain) return v;
    return "\"" + v + "\"";
}

bool ParseYesNo(const std::string& v, bool& out)
{
    // Only these six spellings are accepted, the words in any case. Anything else makes the line
    // bad and leaves the field unchanged.
    if (EqualsNoCase(v, "Yes") || EqualsNoCase(v, "On") || v == "1") {
        out = true;
        return true;
    }
    if (EqualsNoCase(v, "No") || EqualsNoCase(v, "Off") || v == "0") {
        out = false;
        return true;
    }
    return false;
}

std::optional<std::string> YesNo(bool v)
{
    return std::string(v ? "Yes" : "No");
}

// A text copy unless it holds the moved-to-registry marker.
std::optional<std::string> CopyText(const std::string& v)
{
    // Returning no value leaves the key out of the written file.
    if (v == kObsoleteMarker) return std::nullopt;
    return Quoted(v);
}

using R = const IniKeyRow&;
using T = const std::vector<std::string>&;
using O = UpdateOptions&;
using S = IniSettings&;
using CO = const UpdateOptions&;
using CS = const IniSettings&;

// ---- readers and writers of the updater's keys ----
bool RdUpdateUrl(R, T t, O o, S)
{
    o.ini.updateUrl = Value(t);
    return true;
}
std::optional<std::string> WrUpdateUrl(R, CO o, CS)
{
    return CopyText(o.ini.updateUrl);
}
bool RdUserName(R, T t, O o, S)
{
    o.ini.userName = Value(t);
    return true;
}
std::optional<std::string> WrUserName(R, CO o, CS)
{
    return CopyText(o.ini.userName);
}
bool RdPassword(R, T t, O o, S)
{
    o.ini.password = Value(t);
    return true;
}
std::optional<std::string> WrPassword(R, CO o, CS)
{
    return CopyText(o.ini.password);
}

bool RdProxyMode(R, T t, O o, S)
{
    // t[1] exists because the row needs exactly two tokens. The name is stored as read, so the
    // writer can tell when it was the marker.
    int mode = ProxyModeFromName(t[1]);
    if (mode < 0) return false;
    o.proxyMode = mode;
    o.ini.proxyModeName = t[1];
    return true;
}
std::optional<std::string> WrProxyMode(R, CO o, CS)
{
    // The mode is written by its canonical name, taken from the numeric mode rather than the text
    // read.
    if (o.ini.proxyModeName == kObsoleteMarker) return std::nullopt;
    return std::string(ProxyModeName(o.proxyMode));
}

// A proxy credential longer than 63 characters makes the line bad and keeps the earlier value.
constexpr std::size_t kProxyCredentialMax = 63;
bool RdProxyUser(R, T t, O o, S)
{
    if (Value(t).size() > kProxyCredentialMax) return false;
    o.ini.proxyUserName = Value(t);
    return true;
}
std::optional<std::string> WrProxyUser(R, CO o, CS)
{
    return CopyText(o.ini.proxyUserName);
}
bool RdProxyPassword(R, T t, O o, S)
{
    if (Value(t).size() > kProxyCredentialMax) return false;
    o.ini.proxyPassword = Value(t);
    return true;
}
std::optional<std::string> WrProxyPassword(R, CO o, CS)
{
    return CopyText(o.ini.proxyPassword);
}

bool RdRebootMode(R, T t, O o, S)
{
    int mode = RebootModeFromName(t[1]);
    if (mode < 0) return false;
    o.rebootMode = mode;
    return true;
}
std::optional<std::string> WrRebootMode(R, CO o, CS)
{
    return std::string(RebootModeName(o.rebootMode));
}

// Each use defines a reader and writer pair. For example, TV_YESNO(LimitLog, limitLog) yields
// RdLimitLog and WrLimitLog on o.limitLog.
#define TV_YESNO(Name, field)                        \
    bool Rd##Name(R, T t, O o, S)                    \
    {                                                \
        return ParseYesNo(t[1], o.field);            \
    }                                                \
    std::optional<std::string> Wr##Name(R, CO o, CS) \
    {                                                \
        return YesNo(o.field);                       \
    }
TV_YESNO(UpdateAll, updateAll)
TV_YESNO(BasesOnly, basesOnly)
TV_YESNO(LogToFile, loggingEnabled)
TV_YESNO(OverwriteLog, logOverwrite)
TV_YESNO(LimitLog, limitLog)
TV_YESNO(PlaySounds, playSounds)
TV_YESNO(ShowTrayIcon, iniShowTrayIcon)
TV_YESNO(AcceptUnsignedUpdates, acceptUnsignedUpdates)
#undef TV_YESNO

bool RdOnUpdateRun(R, T t, O o, S)
{
    o.onUpdateRun = Value(t);
    return true;
}
std::optional<std::string> WrOnUpdateRun(R, CO o, CS)
{
    // An empty command is still written. The key's minimum of one token lets "OnUpdateRun = " read
    // back as empty.
    return Quoted(o.onUpdateRun);
}

bool RdMaxLogSize(R, T t, O o, S)
{
    const std::string& v = t[1];
    // At most nine digits keeps n below 10^9, within an unsigned. Zero, signs, blanks and other
    // characters are refused.
    if (v.empty() || v.size() > 9) return false;
    unsigned n = 0;
    for (char c : v) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n == 0) return false;
    o.maxLogSizeKb = n;
    return true;
}
std::optional<std::string> WrMaxLogSize(R, CO o, CS)
{
    return std::to_string(o.maxLogSizeKb);
}

bool RdLogFormat(R, T t, O o, S)
{
    if (EqualsNoCase(t[1], "ANSI"))
        o.logFormat = kLogAnsi;
    else if (EqualsNoCase(t[1], "OEM"))
        o.logFormat = kLogOem;
    else if (EqualsNoCase(t[1], "None"))
        o.logFormat = kLogNone;
    else
        return false;
    return true;
}
std::optional<std::string> WrLogFormat(R, CO o, CS)
{
    static const char* const kNames[] = {"ANSI", "OEM", "None"};
    // A format outside 0..2 is written as "ANSI", the first name.
    return std::string(kNames[o.logFormat >= 0 && o.logFormat < 3 ? o.logFormat : 0]);
}

bool RdLogFileName(R, T, O o, S)
{
    // Only the presence of the key is noted; this reader does not store its value.
    o.logFileNameSeen = true;
    return true;
}
std::optional<std::string> WrLogFileName(R, CO o, CS)
{
    if (o.logFile.empty()) return std::nullopt;  // the default location
    return Quoted(o.logFile);
}

bool RdLngFileName(R, T t, O o, S)
{
    // t[1] is present because the row needs two tokens.
    o.languageFile = t[1];
    return true;
}
std::optional<std::string> WrLngFileName(R, CO o, CS)
{
    // An empty language file leaves the key out.
    if (o.languageFile.empty()) return std::nullopt;
    return Quoted(o.languageFile);
}
bool RdErrorWav(R, T t, O o, S)
{
    o.errorWav = t[1];
    return true;
}
std::optional<std::string> WrErrorWav(R, CO o, CS)
{
    return Quoted(o.errorWav);
}
bool RdEnginePath(R, T t, O o, S)
{
    o.enginePath = t[1];
    return true;
}
std::optional<std::string> WrEnginePath(R, CO o, CS)
{
    return Quoted(o.enginePath);
}

bool RdVirusBase(R, T t, O o, S s)
{
    // Within one section, the first VirusBase line replaces the bases held so far and later lines
    // append, so "a, b" then "c" gives a, b, c. Each section read starts afresh, so a "[Windows]"
    // VirusBase replaces the bases from "[Common]".
    if (!s.virusBaseSeen) o.virusBases.clear();
    s.virusBaseSeen = true;
    // Every token after the key is a base, and the minimum of two tokens ensures at least one.
    for (std::size_t i = 1; i < t.size(); ++i) o.virusBases.push_back(t[i]);
    return true;
}
std::optional<std::string> WrVirusBase(R, CO o, CS)
{
    if (o.virusBases.empty()) return std::nullopt;
    std::string v;
    // Bases are joined by ", ", each quoted as needed; a and b c give: a, "b c".
    for (const std::string& b : o.virusBases) v += (v.empty() ? "" : ", ") + Quoted(b);
    return v;
}

// ---- obsolete keys: accepted, dropped on write ----
bool RdObsolete(R, T, O, S)
{
    return true;
}
std::optional<std::string> WrNothing(R, CO, CS)
{
    return std::nullopt;
}

// ---- scanner keys: kept as read ----
bool RdScanner(R row, T t, O, S s)
{
    // The value tokens are stored under the row's name, so the writer can emit them unchanged. A
    // repeated key keeps its last line.
    s.scannerValues[row.name] = std::vector<std::string>(t.begin() + 1, t.end());
    return true;
}
std::optional<std::string> WrScanner(R row, CO, CS s)
{
    auto it = s.scannerValues.find(row.name);
    // A scanner key absent from the "[Windows]" section read is not written.
    if (it == s.scannerValues.end()) return std::nullopt;
    std::string v;
    for (const std::string& part : it->second) v += (v.empty() ? "" : ", ") + Quoted(part);
    return v;
}

#define TV_SCANNER(name)                             \
    {                                                \
        name, RdScanner, WrScanner, 1, kMaxIniTokens \
    }
#define TV_OBSOLETE(name)                             \
    {                                                 \
        name, RdObsolete, WrNothing, 1, kMaxIniTokens \
    }

// Each row gives the key name, its reader and writer, and the minimum and maximum token counts
// with the key counted. The row with a null name ends the table.
const IniKeyRow kKeys[kIniKeyTableRows] = {
    {"UpdateURL", RdUpdateUrl, WrUpdateUrl, 2, 2},
    {"UserName", RdUserName, WrUserName, 1, 2},
    {"Password", RdPassword, WrPassword, 1, 2},
    {"ProxyMode", RdProxyMode, WrProxyMode, 2, 2},
    {"ProxyUserName", RdProxyUser, WrProxyUser, 1, 2},
    {"ProxyPassword", RdProxyPassword, WrProxyPassword, 1, 2},
    {"UpdateRebootMode", RdRebootMode, WrRebootMode, 2, 2},
    {"UpdateAllFiles", RdUpdateAll, WrUpdateAll, 2, 2},
    {"UpdateVirusBasesOnly", RdBasesOnly, WrBasesOnly, 2, 2},
    {"OnUpdateRun", RdOnUpdateRun, WrOnUpdateRun, 1, 2},
    {"LogToFile", RdLogToFile, WrLogToFile, 2, 2},
    {"OverwriteLog", RdOverwriteLog, WrOverwriteLog, 2, 2},
    {"LimitLog", RdLimitLog, WrLimitLog, 2, 2},
    {"MaxLogSize", RdMaxLogSize, WrMaxLogSize, 2, 2},
    {"LogFormat", RdLogFormat, WrLogFormat, 2, 2},
    {"LogFileName", RdLogFileName, WrLogFileName, 2, 2},
    {"LngFileName", RdLngFileName, WrLngFileName, 2, 2},
    {"PlaySounds", RdPlaySounds, WrPlaySounds, 2, 2},
    {"ErrorWav", RdErrorWav, WrErrorWav, 2, 2},
    {"EnginePath", RdEnginePath, WrEnginePath, 2, 2},
    {"VirusBase", RdVirusBase, WrVirusBase, 2, kMaxIniTokens},
    {"ShowTrayIcon", RdShowTrayIcon, WrShowTrayIcon, 2, 2},
    {"AcceptUnsignedUpdates", RdAcceptUnsignedUpdates, WrAcceptUnsignedUpdates, 2, 2},
    TV_OBSOLETE("AutoUpdate"),
    TV_OBSOLETE("UpdateMode"),
    TV_OBSOLETE("DayOfWeek"),
    TV_OBSOLETE("DayOfMonth"),
    TV_OBSOLETE("InfectedEvent"),
    TV_OBSOLETE("LogInfo"),
    TV_OBSOLETE("ShowFilesInScanTree"),
    TV_SCANNER("FilesTypes"),
    TV_SCANNER("UserMasks"),
    TV_SCANNER("ScanFiles"),
    TV_SCANNER("HeuristicAnalysis"),
    TV_SCANNER("CheckPackedFiles"),
    TV_SCANNER("CheckArchives"),
    TV_SCANNER("CheckEMailFiles"),
    TV_SCANNER("InfectedFiles"),
    TV_SCANNER("SuspiciousFiles"),
    TV_SCANNER("IncurableFiles"),
    TV_SCANNER("ActionAdware"),
    TV_SCANNER("ActionDialers"),
    TV_SCANNER("ActionJokes"),
    TV_SCANNER("ActionRiskware"),
    TV_SCANNER("ActionHacktools"),
    TV_SCANNER("ActionInfectedArchive"),
    TV_SCANNER("ActionInfectedMail"),
    TV_SCANNER("ActionInfectedContainer"),
    TV_SCANNER("RebootMode"),
    TV_SCANNER("CheckHOSTSFile"),
    TV_SCANNER("RenameFilesTo"),
    TV_SCANNER("MoveFilesTo"),
    TV_SCANNER("ExcludePaths"),
    TV_SCANNER("ExcludeFiles"),
    TV_SCANNER("LogScanned"),
    TV_SCANNER("LogPacked"),
    TV_SCANNER("LogArchived"),
    TV_SCANNER("TempPath"),
    TV_SCANNER("MaxFileSizeToExtract"),
    TV_SCANNER("ShowProgressBar"),
    TV_SCANNER("ProgressBar"),
    TV_SCANNER("ProgressBarColor"),
    TV_SCANNER("ScanPriority"),
    TV_SCANNER("TestMemory"),
    TV_SCANNER("TestStartup"),
    TV_SCANNER("AutoSaveSettings"),
    TV_SCANNER("ScanSubDirectories"),
    TV_SCANNER("PromptFloppy"),
    TV_SCANNER("TestBootSectors"),
    TV_SCANNER("PromptOnAction"),
    TV_SCANNER("PromptOnInfectedAction"),
    TV_SCANNER("PromptOnIncurableAction"),
    TV_SCANNER("PromptOnSuspiciousAction"),
    TV_SCANNER("PromptOnAdwareAction"),
    TV_SCANNER("PromptOnDialersAction"),
    TV_SCANNER("PromptOnJokesAction"),
    TV_SCANNER("PromptOnRiskwareAction"),
    TV_SCANNER("PromptOnHacktoolsAction"),
    TV_SCANNER("PromptOnInfectedArchiveAction"),
    TV_SCANNER("PromptOnInfectedMailAction"),
    TV_SCANNER("PromptOnInfectedContainerAction"),
    TV_SCANNER("UseDiskForSwap"),
    TV_SCANNER("UseMaxMemory"),
    TV_SCANNER("AlertWav"),
    TV_SCANNER("CuredWav"),
    TV_SCANNER("DeletedWav"),
    TV_SCANNER("RenamedWav"),
    TV_SCANNER("MovedWav"),
    TV_SCANNER("FinishWav"),
    TV_SCANNER("ScanFDD"),
    TV_SCANNER("ScanHDD"),
    TV_SCANNER("ScanCD"),
    TV_SCANNER("ScanNet"),
    TV_SCANNER("RestoreAccessDate"),
    TV_SCANNER("NextCheck"),
    TV_SCANNER("WaitAfterScan"),
    TV_SCANNER("LogStatistics"),
    TV_SCANNER("MaxCompressionRatio"),
    TV_SCANNER("CompressionCheckThreshold"),
    TV_SCANNER("AlertPath"),
    TV_SCANNER("EnableDeleteArchiveAction"),
    TV_SCANNER("DisableHotReconfigure"),
    {nullptr, nullptr, nullptr, 0, 0},
};

#undef TV_SCANNER
#undef TV_OBSOLETE

const IniKeyRow* FindByName(const std::string& key)
{
    // Linear search by name in any case; the first matching row wins.
    for (const IniKeyRow* row = kKeys; row->name; ++row)
        if (EqualsNoCase(key, row->name)) return row;
    return nullptr;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // CR, LF or a CRLF pair each end a line. A final newline adds no empty last line, so
        // "a\n\nb" gives "a", "" and "b".
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Overlong lines are cut to kMaxIniLine characters rather than refused.
        if (line.size() > kMaxIniLine) line.resize(kMaxIniLine);
        lines.push_back(line);
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
            text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return lines;
}

// The section a header line opens, or empty when the line is not a header.
std::string SectionOf(const std::string& line)
{
    std::vector<std::string> t;
    // A header is a line of exactly one token that starts with '['.
    if (TokenizeIniLine(line, t) == 1 && !t[0].empty() && t[0][0] == '[') return t[0];
    return std::string();
}

void ReadSection(const char* wanted, UpdateOptions& options, IniSettings& settings)
{
    // Bad lines are cleared on each call, so after both sections are read only the bad lines of
    // "[Windows]" remain and are counted.
    settings.badLines.clear();
    settings.virusBaseSeen = false;
    settings.scannerValues.clear();  // the values written back are those of "[Windows]"
    bool inside = false;
    std::vector<std::string> t;
    for (std::size_t i = 0; i < settings.lines.size(); ++i) {
        const std::string& line = settings.lines[i];
        int count = TokenizeIniLine(line, t);
        if (count == 0) continue;
        // Every header switches the state, so keys are read only between a wanted header and the
        // next header of any name. A section repeated later in the file is read again.
        if (count == 1 && t[0][0] == '[') {
            inside = EqualsNoCase(t[0], wanted);
            continue;
        }
        if (!inside) continue;
        // Unknown keys, token counts outside the row's range and values the reader refuses are all
        // recorded with their 1-based line number and text.
        const IniKeyRow* row = FindIniKey(t[0], count);
        if (!row || !row->reader(*row, t, options, settings))
            settings.badLines.push_back({static_cast<int>(i + 1), line});
    }
}

// The writer's value; an empty value of a key that needs one is left out, since it would
// read back as a bad line.
std::optional<std::string> Written(const IniKeyRow& row, const UpdateOptions& options,
                                   const IniSettings& settings)
{
    std::optional<std::string> value = row.writer(row, options, settings);
    // A minTokens of 2 means the key needs a value. An empty ErrorWav would be written as
    // "ErrorWav = " and refused on the next read, so it is dropped.
    if (value && value->empty() && row.minTokens >= 2) return std::nullopt;
    return value;
}

}  // namespace

const IniKeyRow* IniKeyTable()
{
    return kKeys;
}

const IniKeyRow* FindIniKey(const std::string& key, int tokenCount)
{
    const IniKeyRow* row = FindByName(key);
    // The name must match in any case, and the token count, key included, must fall within the
    // row's range. A lone "UpdateURL" (one token) fails its minimum of 2.
    if (!row || tokenCount < row->minTokens || tokenCount > row->maxTokens) return nullptr;
    return row;
}

std::string IniFilePath(const UpdateOptions& options, const std::string& modulePath)
{
    // An INI:file word from the command line wins. Otherwise the file is tavro32.ini next to the
    // module, or the bare name when the module path has no slash.
    if (!options.iniFile.empty()) return options.iniFile;
    std::size_t slash = modulePath.find_last_of("\\/");
    return (slash == std::string::npos ? std::string() : modulePath.substr(0, slash + 1)) +
           "tavro32.ini";
}

int ReadIniText(const std::string& text, UpdateOptions& options, IniSettings& settings)
{
    settings.lines = SplitLines(text);
    // "[Common]" is read first and then "[Windows]", so a key set in both takes the "[Windows]"
    // value.
    ReadSection("[Common]", options, settings);
    ReadSection("[Windows]", options, settings);
    return static_cast<int>(settings.badLines.size());
}

int ReadIniSettings(const std::string& path, UpdateOptions& options, IniSettings& settings)
{
    settings.path = path;
    settings.fileExisted = false;
    settings.lines.clear();
    // With noIni set, or when the file cannot be opened, the options keep their values and 0 bad
    // lines are reported. The path is still stored for a later save.
    if (options.noIni) return 0;
    const StreamOwner f(std::fopen(path.c_str(), "rb"));
    if (!f) return 0;
    settings.fileExisted = true;
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) text.append(buffer, n);
    return ReadIniText(text, options, settings);
}

std::string RenderIniText(const UpdateOptions& options, const IniSettings& settings)
{
    // Split the lines read into the part before any header, the "[Windows]" lines and the
    // other sections (each with its header).
    std::vector<std::string> preamble, windows;
    std::vector<std::vector<std::string>> others;
    // Lines go to the group of the last header seen. Lines before any header form the preamble.
    enum { kPreamble, kWindows, kOther } where = kPreamble;
    for (const std::string& line : settings.lines) {
        std::string section = SectionOf(line);
        if (!section.empty()) {
            if (EqualsNoCase(section, "[Windows]")) {
                where = kWindows;
            } else {
                where = kOther;
                // Each other header starts a new group with its header line. A repeated
                // "[Windows]" header merges its lines into the one Windows group.
                others.push_back({line});
            }
            continue;
        }
        if (where == kPreamble)
            preamble.push_back(line);
        else if (where == kWindows)
            windows.push_back(line);
        else
            others.back().push_back(line);
    }
    auto trimBlankTail = [](std::vector<std::string>& v, std::size_t keep) {
        std::vector<std::string> t;
        // Trailing lines are dropped while they hold no token and no ';', so blank lines go but
        // comment lines stay. keep spares a section's header line.
        while (v.size() > keep && TokenizeIniLine(v.back(), t) == 0 &&
               v.back().find(';') == std::string::npos)
            v.pop_back();
    };

    std::string out;
    auto put = [&out](const std::string& line) {
        out += line;
        out += "\r\n";
    };
    trimBlankTail(preamble, 0);
    for (const std::string& line : preamble) put(line);
    // A blank line separates a non-empty preamble from the Windows header.
    if (!preamble.empty()) put("");
    // "[Windows]" is always written right after the preamble, whatever its place in the file read.
    put("[Windows]");
    std::set<const IniKeyRow*> written;
    std::vector<std::string> t;
    trimBlankTail(windows, 0);
    for (const std::string& line : windows) {
        // Blank and comment lines keep their place in the section.
        if (TokenizeIniLine(line, t) == 0) {
            put(line);
            continue;
        }
        const IniKeyRow* row = FindByName(t[0]);
        // Lines with unknown keys are kept as written.
        if (!row) {
            put(line);
            continue;
        }
        if (!written.insert(row).second) continue;  // a key is written once
        std::optional<std::string> value = Written(*row, options, settings);
        // A known key is rewritten in its place as "Name = value" with the current value. When its
        // writer gives nothing, the line is dropped.
        if (value) put(std::string(row->name) + " = " + *value);
    }
    // Table keys not met in the section are appended in table order, so a new file gets every key
    // that has a value.
    for (const IniKeyRow* row = kKeys; row->name; ++row) {
        if (written.count(row)) continue;
        std::optional<std::string> value = Written(*row, options, settings);
        if (value) put(std::string(row->name) + " = " + *value);
    }
    for (std::vector<std::string>& section : others) {
        // Each other section follows after one blank line, its lines unchanged apart from trimmed
        // trailing blanks.
        trimBlankTail(section, 1);
        put("");
        for (const std::string& line : section) put(line);
    }
    return out;
}

std::string IniTemporaryPath(const std::string& iniPath)
{
    return iniPath + kIniTemporarySuffix;
}

bool SaveIniSettings(const UpdateOptions& options, IniSettings& settings)
{
    const std::string text = RenderIniText(options, settings);
    const std::string temporary = IniTemporaryPath(settings.path);
    // Made before the write, so a read-only ini file can be replaced. Its attributes are put back
    // when keep goes out of scope, on every return path.
    FileAttributesKeeper keep(settings.path);
    // The old file stays whole until the new one is complete.
    if (!WriteWholeFile(temporary, text)) return false;
    // A failed replace leaves the old file as it was and removes the temporary one.
    if (!ReplaceFile(temporary, settings.path)) {
        std::remove(temporary.c_str());
        return false;
    }
    settings.fileExisted = true;
    // The lines are taken from the text just written, so a later save starts from this file's
    // layout.
    settings.lines = SplitLines(text);
    return true;
}

IniSettings& TheIniSettings()
{
    // Built once, on the first call, and shared by every caller.
    static IniSettings settings;
    return settings;
}

}  // namespace tvupd
