// UpdateListReader: pass one finds the end marker or a section meant for a newer program,
// pass two turns entry lines into records.
#include "UpdateListReader.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <vector>

#include "UpdateNameMatch.h"

#ifdef _WIN32
#include <share.h>
#endif

#include "UniqueHandle.h"

namespace {

using StreamOwner = tavro::UniqueStdioFile;

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
}

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Decimal number after '[': false when no digit follows.
bool SectionNumber(const std::string& line, uint64_t& value)
{
    value = 0;
    size_t i = 1;
    if (i >= line.size() || !std::isdigit(static_cast<unsigned char>(line[i]))) return false;
    for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
        value = value > 0xFFFFFFFFull ? value : value * 10 + unsigned(line[i] - '0');
    return true;
}

uint32_t ParseChecksum(const std::string& text)
{
    const char* s = text.c_str();
    while (*s && IsBlank(*s)) ++s;
    uint64_t value = 0;
    bool any = false;
    for (; std::isxdigit(static_cast<unsigned char>(*s)); ++s) {
        any = true;
        int d = std::isdigit(static_cast<unsigned char>(*s))
                    ? *s - '0'
                    : std::tolower(static_cast<unsigned char>(*s)) - 'a' + 10;
        value = value * 16 + unsigned(d);
        if (value > 0xFFFFFFFFull) return kNoChecksum;
    }
    if (!any || value == 0) return kNoChecksum;
    return uint32_t(value);
}

void ReplaceAll(std::string& s, const std::string& what, const std::string& with)
{
    if (what.empty()) return;
    for (size_t pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + with.size()))
        s.replace(pos, what.size(), with);
}

bool HasWildcard(const std::string& s)
{
    return s.find_first_of("*?") != std::string::npos;
}

bool MatchesAny(const std::string& name, std::initializer_list<const char*> masks)
{
    for (const char* m : masks)
        if (UpdateNameMatches(m, name)) return true;
    return false;
}

}  // namespace

bool UpdateListReader::ReadFile(const std::string& path, CUpdateElementList& list)
{
    // Others may read and write the list while it is read.
#ifdef _WIN32
    const StreamOwner f(_fsopen(path.c_str(), "rb", _SH_DENYNO));
#else
    const StreamOwner f(std::fopen(path.c_str(), "rb"));
#endif
    if (!f) return false;
    std::string text;
    char buf[16384];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f.get())) > 0) text.append(buf, got);
    if (std::ferror(f.get())) return false;
    return ReadText(text, list);
}

bool UpdateListReader::ReadText(const std::string& text, CUpdateElementList& list)
{
    separatorSeen_ = false;
    oldFormat_ = false;
    const std::vector<std::string> lines = SplitLines(text);

    size_t pos = 0;
    while (pos < lines.size() && lines[pos].empty()) ++pos;
    if (pos == lines.size()) return false;
    if (lines[pos] == kHeader) {
        ++pos;
    } else if (lines[pos][0] == '[') {
        oldFormat_ = true;
        pos = 0;
    } else {
        return false;
    }

    // Pass one.
    bool endFound = false, toPassTwo = false;
    for (; pos < lines.size() && !toPassTwo; ++pos) {
        const std::string& line = lines[pos];
        if (line.empty() || line[0] != '[') continue;
        if (line == kEndMarker) {
            endFound = true;
            toPassTwo = true;
            break;
        }
        uint64_t number;
        if (!SectionNumber(line, number) || number == 0 || number >= 0xFFFFFFFFull) continue;
        if (number >= kProgramVersion) toPassTwo = true;
    }
    if (!toPassTwo) return oldFormat_;

    // Pass two.
    bool ok = true;
    for (const std::string& line : lines) {
        if (line.empty()) continue;
        char first = line[0];
        if (first == '[') {
            if (line == kEndMarker) {
                endFound = true;
                break;
            }
            if (line == kSeparator && !separatorSeen_) {
                separatorSeen_ = true;
                if (oldFormat_) break;
            }
            continue;
        }
        if (first != '!' && first != '+' && first != '-' && first != '=') continue;
        if (separatorSeen_) continue;
        if (!ProcessEntry(line, list)) {
            ok = false;
            break;
        }
    }

    // The daily base goes last; losing it fails the read like any other lost record.
    if (heldDailyBase_ && !list.Append(heldDailyBase_.release())) {
        reporter_.InternalError("CUpdateElement");
        ok = false;
    }
    heldDailyBase_.reset();
    if (!ok) return false;
    return oldFormat_ || endFound;
}

void UpdateListReader::Refuse(const std::string& line)
{
    reporter_.LogLine(kRefusedEntry + line);
}

// The list's own macros, then the administrator's user macros; a '%' left after them is an
// environment variable, which the list may not name (it would reach any folder of the
// machine): false then.
bool UpdateListReader::ResolveFolder(std::string& folder)
{
    const auto& s = settings_;
    ReplaceAll(folder, "%SYSDIR%", s.systemFolder);
    ReplaceAll(folder, "%WINDIR%", s.windowsFolder);
    ReplaceAll(folder, "%TWUPDATER_APP_PATH%", s.appPath);
    // "%SYSDIR64%" stays for the test and the installation.
    const std::string sysdir64 = "%SYSDIR64%";
    bool keeps64 = folder.compare(0, sysdir64.size(), sysdir64) == 0;
    std::string rest = keeps64 ? folder.substr(sysdir64.size()) : folder;
    for (const auto& macro : s.userMacros) ReplaceAll(rest, macro.first, macro.second);
    if (rest.find('%') != std::string::npos) return false;
    folder = keeps64 ? sysdir64 + rest : rest;
    return true;
}

// Rules for target folders. The list arrives over plain HTTP, so the folder and name it
// writes are hostile: a literal folder may only name a place below the update folder; only
// the list's macros (checked before expansion, then again after it) lead elsewhere.
namespace {

constexpr const char* kSysDir64 = "%SYSDIR64%";

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// "X:\" or "X:/" with a letter X.
bool HasDriveRoot(const std::string& path)
{
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
           path[1] == ':' && IsSeparator(path[2]);
}

// A component of dots and blanks only, other than ".": Windows drops trailing dots and
// blanks, so "..", "...", ". ." and ".. " may all name the parent (and " " nothing).
bool HasParentComponent(const std::string& path)
{
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (!part.empty() && part != "." && part.find_first_not_of(". \t") == std::string::npos)
            return true;
        start = end + 1;
    }
    return false;
}

// A control character (a NUL among them) would cut or change the path Windows sees.
bool HasControlCharacter(const std::string& path)
{
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x20) return true;
    return false;
}

// Relative, without a drive, a stream, a parent step or a control character: what may stand
// below a folder.
bool IsPlainRelative(const std::string& path)
{
    return !path.empty() && !IsSeparator(path[0]) && path.find(':') == std::string::npos &&
           !HasParentComponent(path) && !HasControlCharacter(path);
}

}  // namespace

// The target as written (platform tag removed, macros not yet expanded): relative, no
// ':' (drive, stream), no parent step and no control character, whatever folder it names.
bool UpdateListReader::IsSafeLiteral(const std::string& target)
{
    return IsPlainRelative(target);
}

// A folder after macro expansion: "%SYSDIR64%" or a drive root followed by a plain relative
// rest, or a plain relative folder (which the caller places under the update folder). UNC
// paths, device and NT prefixes ("\\?\", "\??\"), root-relative and drive-relative folders
// are refused.
bool UpdateListReader::IsSafeExpandedFolder(const std::string& folder)
{
    std::string rest = folder;
    if (rest.compare(0, std::strlen(kSysDir64), kSysDir64) == 0)
        rest = rest.substr(std::strlen(kSysDir64));
    else if (HasDriveRoot(rest))
        rest = rest.substr(3);
    return rest.empty() || IsPlainRelative(rest);
}

bool UpdateListReader::ProcessEntry(const std::string& line, CUpdateElementList& list)
{
    const auto& s = settings_;
    const char action = line[0];
    std::string rest = line.substr(1);
    size_t comma = rest.find(',');
    std::string fileSpec = Trim(rest.substr(0, comma));
    uint32_t checksum =
        comma == std::string::npos ? kNoChecksum : ParseChecksum(rest.substr(comma + 1));
    if (fileSpec.empty()) return true;

    std::string arguments;
    if (action == '!') {
        size_t bar = fileSpec.find('|');
        if (bar != std::string::npos) {
            arguments = " " + fileSpec.substr(bar + 1);
            fileSpec = Trim(fileSpec.substr(0, bar));
            if (fileSpec.empty()) return true;
        }
    }

    if (s.languagesOnly && !UpdateNameMatches("*.twl", fileSpec)) return true;
    if (s.basesOnly && action != '-' &&
        !MatchesAny(fileSpec, {"*.vdb", "tavro32.dll", "timestamp"}))
        return true;
    if (!s.updateAll && !s.parentalControl && UpdateNameMatches("*.tws", fileSpec)) {
        if (!s.webGate) return true;
        if (!MatchesAny(fileSpec,
                        {"twfmlw*.tws", "white_twfmlw*.tws", "twffse*.tws", "white_twffse*.tws"}))
            return true;
    }

    if (fileSpec[0] == '<') {
        size_t close = fileSpec.find('>');
        if (s.updateAll) {
            if (action == '-' || close == std::string::npos) return true;
        } else {
            if (close == std::string::npos) return true;
            std::string tag = fileSpec.substr(0, close + 1);
            bool keep;
            if (EqualsNoCase(tag, "<w95>"))
                keep = s.platform9x;
            else if (EqualsNoCase(tag, "<wnt>"))
                keep = s.platformNT;
            else if (EqualsNoCase(tag, "<w2k>"))
                keep = s.platformNT || s.osMajor == 5 || s.osMinor == 0;
            else if (EqualsNoCase(tag, "<x64>"))
                keep = s.onWin64;
            else
                keep = false;
            if (!keep) return true;
        }
        fileSpec = fileSpec.substr(close + 1);
    }

    if (fileSpec.empty() || !IsSafeLiteral(fileSpec)) {
        Refuse(line);
        return true;
    }

    std::string folder, name;
    bool macroFolder = false;
    size_t slash = fileSpec.rfind('\\');
    std::string bareName = slash == std::string::npos ? fileSpec : fileSpec.substr(slash + 1);
    if (!s.updateAll && UpdateNameMatches("*.tws", bareName) && !s.filterFolder.empty()) {
        folder = s.filterFolder;
        name = bareName;
    } else if (slash == std::string::npos) {
        folder = s.updateFolder;
        name = fileSpec;
        if (!s.updateAll) {
            if (!s.baseFolder.empty() && MatchesAny(name, {"*.vdb", "*.txt"}))
                folder = s.baseFolder;
            else if (!s.engineFolder.empty() && EqualsNoCase(name, "tavro32.dll"))
                folder = s.engineFolder;
        }
    } else {
        folder = s.updateAll ? s.updateFolder : fileSpec.substr(0, slash + 1);
        name = bareName;
        if (name.empty()) return true;
        if (!s.updateAll) {
            if (folder[0] == '%') {
                macroFolder = true;
                if (!ResolveFolder(folder) || !IsSafeExpandedFolder(folder)) {
                    Refuse(line);
                    return true;
                }
            }
            // A relative folder (written so, or left so by its macros) lies below the update
            // folder, never below the process's current folder.
            if (folder.compare(0, std::strlen(kSysDir64), kSysDir64) != 0 && !HasDriveRoot(folder))
                folder = s.updateFolder + folder;
        }
    }

    if (macroFolder && !s.userMacros.empty() && folder.find('%') == std::string::npos &&
        !folders_.IsDirectory(folder)) {
        bool created = folders_.CreateFolderPath(folder);
        reporter_.LogLine(reporter_.Message(created ? kMsgFolderCreated : kMsgFolderNotCreated) +
                          " - " + folder);
    }

    // Earlier entries of the same folder that this one overrides.
    const bool maskDelete = action == '-' && HasWildcard(name);
    for (CUpdateElement* e : list.Items()) {
        if (!EqualsNoCase(e->folder, folder)) continue;
        if (!s.updateAll && action == '!' && e->action == '!') continue;
        bool hit = maskDelete ? UpdateNameMatches(name, e->name) : EqualsNoCase(e->name, name);
        if (hit) list.Remove(e);
    }

    std::unique_ptr<CUpdateElement> element(new (std::nothrow) CUpdateElement);
    if (!element) {
        reporter_.InternalError("CUpdateElement");
        return false;
    }
    element->folder = folder;
    element->checksum = checksum;
    element->action = action;
    element->name = name;
    element->arguments = arguments;
    if (name == kDailyBase) {
        heldDailyBase_ = std::move(element);
        return true;
    }
    if (!list.Append(element.release())) {
        reporter_.InternalError("CUpdateElement");
        return false;
    }
    return true;
}
