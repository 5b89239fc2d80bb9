// The target rules of an update: path normalisation, containment and the verdict per use.
#include "TargetRules.h"

#include "CaseCompare.h"

namespace tvtargets {
namespace {

constexpr char kSeparator = '\\';
// The drive letter, colon and one separator; SplitRoot keeps only the first two as the root.
constexpr size_t kDriveRootLength = 3;  // "X:\"

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// NormalisedPath refuses any path that contains a byte below 0x20.
bool HasControlCharacter(const std::string& path)
{
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x20) return true;
    return false;
}

// The component as Windows reads it: trailing dots and blanks dropped, except for the
// components "." and "..", whose dots are the step itself. ". ." and "..." are the parent
// step too (only dots and blanks remain otherwise nothing).
std::string EffectiveComponent(const std::string& part)
{
    // Examples: "." stays ".", while "..", "..." and ". ." become "..". A part of blanks alone
    // becomes empty and is skipped. "a. ." becomes "a".
    if (part.find_first_not_of(". ") == std::string::npos) {
        if (part.find('.') == std::string::npos) return std::string();  // blanks only
        return part == "." ? "." : "..";
    }
    size_t end = part.find_last_not_of(". ");
    return part.substr(0, end + 1);
}

// Splits the root ("X:" or "\\server\share") from the rest; false when there is no root.
bool SplitRoot(const std::string& path, std::string& root, std::string& rest)
{
    // "C:\x" gives root "C:" and rest "x"; "C:x" has no separator after the colon and is refused.
    if (path.size() >= kDriveRootLength && IsAsciiLetter(path[0]) && path[1] == ':' &&
        IsSeparator(path[2])) {
        root = path.substr(0, 2);
        rest = path.substr(kDriveRootLength);
        return true;
    }
    // "\\srv\share\a" gives root "\\srv\share" and rest "a". An empty server ("\\\...") or an
    // empty share ("\\srv\\...") is refused.
    if (path.size() > 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        // "\\?\" and "\\.\" reach devices and raw NT paths: never a target.
        if (path[2] == '?' || path[2] == '.') return false;
        size_t server = path.find_first_of("\\/", 2);
        if (server == std::string::npos || server == 2) return false;
        size_t share = path.find_first_of("\\/", server + 1);
        if (share == server + 1) return false;
        root = "\\\\" + path.substr(2, server - 2) + "\\" +
               path.substr(server + 1,
                           share == std::string::npos ? std::string::npos : share - server - 1);
        rest = share == std::string::npos ? std::string() : path.substr(share + 1);
        return true;
    }
    return false;
}

bool IsInsideAny(const std::vector<std::string>& folders, const std::string& path)
{
    for (const std::string& folder : folders)
        if (IsBelow(path, folder)) return true;
    return false;
}

}  // namespace

std::string NormalisedPath(const std::string& path)
{
    // An empty result means refused; every caller treats it that way.
    if (HasControlCharacter(path)) return std::string();
    std::string root, rest;
    if (!SplitRoot(path, root, rest)) return std::string();
    if (rest.find(':') != std::string::npos) return std::string();  // streams, second drives
    std::vector<std::string> parts;
    size_t start = 0;
    // Using <= lets the last part be read even when rest is empty or ends in a separator. Empty
    // parts from doubled separators are skipped, and ".." at the root is dropped. Example:
    // "C:\a\..\..\b" gives "C:\b".
    while (start <= rest.size()) {
        size_t end = rest.find_first_of("\\/", start);
        if (end == std::string::npos) end = rest.size();
        const std::string part = EffectiveComponent(rest.substr(start, end - start));
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    // Parts are joined with backslashes, and a bare root gets one: "C:" becomes "C:\".
    std::string out = root;
    for (const std::string& part : parts) out += kSeparator + part;
    if (parts.empty()) out += kSeparator;
    return out;
}

// The folder itself does not count as below it, because p must be longer than f. The trailing
// separator keeps "C:\AppData\x" from matching folder "C:\App". Matching ignores case.
bool IsBelow(const std::string& path, const std::string& folder)
{
    const std::string p = NormalisedPath(path);
    std::string f = NormalisedPath(folder);
    if (p.empty() || f.empty()) return false;
    if (f.back() != kSeparator) f += kSeparator;
    return p.size() > f.size() && tavro::StartsWithNoCase(p, f);
}

// Settings files are checked before the folders, so one inside an own folder is still refused. Own
// folders admit any use; system folders admit only kPlace.
TargetVerdict JudgeTarget(const ProductFolders& folders, const std::string& path, TargetUse use)
{
    const std::string normalised = NormalisedPath(path);
    if (normalised.empty()) return TargetVerdict::kMalformed;
    for (const std::string& file : folders.settingsFiles) {
        const std::string settings = NormalisedPath(file);
        if (!settings.empty() && tavro::EqualsNoCase(normalised, settings))
            return TargetVerdict::kSettingsFile;
    }
    if (IsInsideAny(folders.own, normalised)) return TargetVerdict::kAllowed;
    if (use == TargetUse::kPlace && IsInsideAny(folders.system, normalised))
        return TargetVerdict::kProgramOnly;
    return TargetVerdict::kOutside;
}

// The fallback text is returned for values outside the listed verdicts.
const char* VerdictReason(TargetVerdict verdict)
{
    switch (verdict) {
        case TargetVerdict::kAllowed: return "";
        case TargetVerdict::kProgramOnly:
            return "only signed program modules may go to a system folder";
        case TargetVerdict::kOutside: return "outside the product's folders";
        case TargetVerdict::kSettingsFile: return "the updater's settings file";
        case TargetVerdict::kMalformed: return "not a plain absolute path";
    }
    return "refused";
}

}  // namespace tvtargets
