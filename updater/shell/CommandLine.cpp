// Command-line splitting, the option word list and the option table of the updater.
#include "CommandLine.h"

#include <cctype>
#include <cstring>
#include <string_view>

#include "CaseCompare.h"

namespace tvupd {
namespace {

// Only spaces and tabs separate words; other white space stays inside a word.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// At most the first n characters of a string, up to its terminator.
std::string_view Head(const char* text, std::size_t n)
{
    // strnlen stops at the terminator or after n characters, whichever comes first.
    return std::string_view(text, strnlen(text, n));
}

// The first n characters of word and name equal ignoring case, a shorter string ending the
// comparison like a terminator (so a name shorter than n matches only itself).
bool PrefixEqualNoCase(const std::string& word, const char* name, std::size_t n)
{
    // Example: row "NOPATCH" with length 8 matches only the word NOPATCH in any case, because the
    // name's view ends at 7 characters; row "URL" with length 3 matches every word that starts
    // with URL.
    return tavro::EqualsNoCase(Head(word.c_str(), n), Head(name, n));
}

// ---- rows with effect ----

bool OnIni(const std::string& w, UpdateOptions& o)
{
    // Reached through the table after a name match, the word is at least the row's compare length
    // long; "INI:" alone is refused for having no file name.
    if (w.size() <= 4) return false;
    o.iniFile = w.substr(4);
    return true;
}

bool OnLanguage(const std::string& w, UpdateOptions& o)
{
    // LNG alone clears the language file; LNG:name sets it, and any other fourth character refuses
    // the word.
    if (w.size() == 3) {
        o.languageFile.clear();
        return true;
    }
    if (w[3] != ':') return false;
    o.languageFile = w.substr(4);
    return true;
}

bool OnDebug(const std::string& w, UpdateOptions& o)
{
    if (w.size() == 3) {
        o.debugLevel = -1;
        return true;
    }
    // The size limit allows 1 to 9 digits, so the value stays below 1000000000 and fits an int;
    // DBG alone sets -1.
    if (w[3] != ':' || w.size() == 4 || w.size() > 13) return false;  // at most 9 digits
    int value = 0;
    for (std::size_t i = 4; i < w.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(w[i]))) return false;
        value = value * 10 + (w[i] - '0');
    }
    o.debugLevel = value;
    return true;
}

bool OnOld(const std::string&, UpdateOptions& o)
{
    o.fetchNotInstalled = true;
    return true;
}
bool OnNoIni(const std::string&, UpdateOptions& o)
{
    o.noIni = true;
    return true;
}

bool OnReport(const std::string& w, UpdateOptions& o)
{
    o.loggingEnabled = true;
    std::string file;
    // RP alone overwrites and keeps the current log file; RP+name appends to name; RPname
    // overwrites into name. An empty name, as in RP+, leaves the log file as it was.
    if (w.size() == 2) {
        o.logOverwrite = true;
    } else if (w[2] == '+') {
        o.logOverwrite = false;
        file = w.substr(3);
    } else {
        o.logOverwrite = true;
        file = w.substr(2);
    }
    if (!file.empty()) o.logFile = file;
    return true;
}

bool OnNoReport(const std::string&, UpdateOptions& o)
{
    o.loggingEnabled = false;
    return true;
}
bool OnQuit(const std::string&, UpdateOptions& o)
{
    o.quitAfterUpdate = true;
    return true;
}
bool OnHelp(const std::string&, UpdateOptions& o)
{
    o.showHelp = true;
    return true;
}
bool OnGo(const std::string&, UpdateOptions& o)
{
    o.autoStart = true;
    return true;
}

bool OnSounds(const std::string& w, UpdateOptions& o)
{
    if (w.size() == 2) {
        o.playSounds = true;
        return true;
    }
    // SO turns sounds on and SO- turns them off; any other third character refuses the word.
    if (w[2] != '-') return false;
    o.playSounds = false;
    return true;
}

bool OnStealth(const std::string&, UpdateOptions& o)
{
    o.stealth = true;
    return true;
}

bool OnUpdateAll(const std::string& w, UpdateOptions& o)
{
    // Only UA or UA- are accepted; the row's length limit of 3 leaves room for this one character.
    if (w.size() == 3 && w[2] != '-') return false;
    // When bases-only is set and a /UVB- came earlier, the word is accepted but changes nothing;
    // otherwise UA sets update-all, UA- clears it, and both clear bases-only.
    if (o.basesOnly && o.basesOnlyCleared) return true;
    o.basesOnly = false;
    o.updateAll = w.size() == 2;
    return true;
}

bool OnBasesOnly(const std::string& w, UpdateOptions& o)
{
    // UVB sets bases-only; UVB- clears it and records that it was cleared.
    if (w.size() == 3) {
        o.basesOnly = true;
        return true;
    }
    if (w[3] != '-') return false;
    o.basesOnly = false;
    // A later /UA reads this record when bases-only has been set again.
    o.basesOnlyCleared = true;
    return true;
}

bool OnLanguagesOnly(const std::string&, UpdateOptions& o)
{
    // Later words can still change these, since each option takes effect in command-line order.
    o.languagesOnly = o.stealth = o.autoStart = true;
    o.basesOnly = o.updateAll = false;
    return true;
}

// NAME:text into a bounded field: the colon right after the name; the field is emptied, then
// takes the rest of the word (possibly empty). A value longer than the field is refused.
bool TakeText(const std::string& w, std::size_t nameLength, std::string& field)
{
    if (w.size() <= nameLength || w[nameLength] != ':') return false;
    std::string value = w.substr(nameLength + 1);
    if (value.size() > kOptionFieldMax) return false;
    field = value;
    return true;
}

bool OnUrl(const std::string& w, UpdateOptions& o)
{
    return TakeText(w, 3, o.cmdUrl);
}
bool OnUser(const std::string& w, UpdateOptions& o)
{
    return TakeText(w, 4, o.cmdUser);
}
bool OnPass(const std::string& w, UpdateOptions& o)
{
    return TakeText(w, 4, o.cmdPassword);
}
bool OnProxyUrl(const std::string& w, UpdateOptions& o)
{
    return TakeText(w, 4, o.cmdProxy);
}
bool OnProxyUser(const std::string& w, UpdateOptions& o)
{
    return TakeText(w, 5, o.cmdProxyUser);
}
bool OnProxyPass(const std::string& w, UpdateOptions& o)
{
    return TakeText(w, 5, o.cmdProxyPassword);
}
bool OnDir(const std::string& w, UpdateOptions& o)
{
    if (!TakeText(w, 3, o.dirOverride)) return false;
    // Set only when the folder text was accepted.
    o.dirGiven = true;
    return true;
}

bool OnMacro(const std::string& w, UpdateOptions& o)
{
    // A malformed definition is ignored, never refused.
    if (w.size() <= 5 || w[4] != ':') return true;
    std::string def = w.substr(5);
    std::size_t eq = def.find('=');
    // Example: "MDEF:%A%=x" gives def "%A%=x" of size 5 with "=" at 3, the name "%A%" with two
    // percent signs and the value "x", and is stored; a word short of this shape is accepted and
    // dropped.
    if (def.size() <= 4 || def[0] != '%' || eq == std::string::npos || eq < 2) return true;
    std::string name = def.substr(0, eq);
    std::size_t percents = 0;
    for (char c : name) percents += c == '%';
    if (percents != 2 || name.back() != '%' || eq + 1 >= def.size()) return true;
    o.userMacros.push_back({name, def.substr(eq + 1)});
    return true;
}

bool OnProxyMode(const std::string& w, UpdateOptions& o)
{
    // The mode is reset to kProxyIE before the word is checked, so a refused /UPM still leaves
    // kProxyIE; a negative answer from ProxyModeFromName refuses the name.
    o.proxyMode = kProxyIE;
    if (w.size() < 4 || w[3] != ':') return false;
    int mode = ProxyModeFromName(w.substr(4));
    if (mode < 0) return false;
    o.proxyMode = mode;
    return true;
}

bool OnRebootMode(const std::string& w, UpdateOptions& o)
{
    // Same pattern: kRebootPrompt stays when the word is refused.
    o.rebootMode = kRebootPrompt;
    if (w.size() < 4 || w[3] != ':') return false;
    int mode = RebootModeFromName(w.substr(4));
    if (mode < 0) return false;
    o.rebootMode = mode;
    return true;
}

// Accepts the word with no effect on the options.
bool OnAccepted(const std::string&, UpdateOptions&)
{
    return true;
}
bool OnNoPatch(const std::string&, UpdateOptions& o)
{
    o.noPatch = true;
    return true;
}
bool OnNoLzma(const std::string&, UpdateOptions& o)
{
    o.noLzma = true;
    return true;
}
bool OnSettings(const std::string&, UpdateOptions& o)
{
    o.showSettings = true;
    return true;
}

// ---- rows of the scanner that shares the option library: checked, no effect here ----

bool LettersFrom(const std::string& w, std::size_t from, const char* allowed)
{
    for (std::size_t i = from; i < w.size(); ++i) {
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(w[i])));
        // strchr finds the terminator when asked for '\0', so a zero character is refused here on
        // purpose. Example for AR: "ARdm" passes after uppercasing, "ARx" fails, and AR alone
        // passes.
        if (c == '\0' || !std::strchr(allowed, c)) return false;
    }
    return true;
}

bool ScanActionsDMNPR(const std::string& w, UpdateOptions&)
{
    return LettersFrom(w, 2, "-DMNPR");
}
bool ScanActionsDMPR(const std::string& w, UpdateOptions&)
{
    return LettersFrom(w, 2, "-DMPR");
}
bool ScanActionsIDMPR2(const std::string& w, UpdateOptions&)
{
    return LettersFrom(w, 2, "-IDMPR");
}
bool ScanActionsIDMPR3(const std::string& w, UpdateOptions&)
{
    return LettersFrom(w, 3, "-IDMPR");
}
bool ScanSwitch2(const std::string& w, UpdateOptions&)
{
    // The rows that use these checks allow one character past the name, and that character may
    // only be '-'.
    return w.size() == 2 || w[2] == '-';
}
bool ScanSwitch3(const std::string& w, UpdateOptions&)
{
    return w.size() == 3 || w[3] == '-';
}

bool ScanDays(const std::string& w, UpdateOptions&)
{
    // DA alone passes; DA:n needs digits only and n of at least 1, and the row's limit of 10
    // leaves room for 7 digits.
    if (w.size() == 2) return true;
    if (w[2] != ':' || w.size() == 3) return false;
    unsigned long n = 0;
    for (std::size_t i = 3; i < w.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(w[i]))) return false;
        n = n * 10 + static_cast<unsigned long>(w[i] - '0');
    }
    return n >= 1;
}

bool ScanListFile(const std::string& w, UpdateOptions&)
{
    // An @ followed by at least one character.
    return w.size() > 1;
}

// A maximum length that means no limit.
constexpr std::uint8_t kAny = 255;

// Rows are tried in order, and the first whose name matches decides the word even when its length
// test or handler then refuses it; the row with compare length 0 ends the search.
const OptionRow kTable[kOptionTableRows] = {
    {4, kAny, "INI:", OnIni},
    {3, kAny, "LNG", OnLanguage},
    {3, kAny, "DBG", OnDebug},
    {3, 3, "OLD", OnOld},
    {2, 2, "NI", OnNoIni},
    {2, kAny, "RP", OnReport},
    {2, 2, "NR", OnNoReport},
    {2, 2, "QU", OnQuit},
    {1, 1, "?", OnHelp},
    {4, 4, "help", OnHelp},
    {2, 2, "GO", OnGo},
    {2, 3, "SO", OnSounds},
    {5, 5, "ST", OnStealth},
    {2, 3, "UA", OnUpdateAll},
    {3, 4, "UVB", OnBasesOnly},
    {4, 4, "ULNG", OnLanguagesOnly},
    {3, kAny, "URL", OnUrl},
    {4, kAny, "USER", OnUser},
    {4, kAny, "PASS", OnPass},
    {4, kAny, "PURL", OnProxyUrl},
    {5, kAny, "PUSER", OnProxyUser},
    {5, kAny, "PPASS", OnProxyPass},
    {3, kAny, "DIR", OnDir},
    {4, kAny, "MDEF", OnMacro},
    {3, kAny, "UPM", OnProxyMode},
    {3, kAny, "URM", OnRebootMode},
    {6, 6, "REBOOT", OnAccepted},
    {8, 8, "NOPATCH", OnNoPatch},
    {8, 8, "NOLZMA", OnNoLzma},
    {8, 8, "SETTINGS", OnSettings},
    {2, kAny, "AR", ScanActionsDMNPR},
    {2, kAny, "ML", ScanActionsDMNPR},
    {2, kAny, "CN", ScanActionsDMNPR},
    {2, kAny, "CU", ScanActionsDMPR},
    {2, kAny, "SP", ScanActionsDMPR},
    {2, kAny, "IC", ScanActionsDMPR},
    {2, kAny, "MW", ScanActionsIDMPR2},
    {3, kAny, "ADW", ScanActionsIDMPR3},
    {3, kAny, "DLS", ScanActionsIDMPR3},
    {3, kAny, "JOK", ScanActionsIDMPR3},
    {3, kAny, "RSK", ScanActionsIDMPR3},
    {3, kAny, "HCK", ScanActionsIDMPR3},
    {2, 3, "HA", ScanSwitch2},
    {2, 3, "SS", ScanSwitch2},
    {2, 3, "SD", ScanSwitch2},
    {2, 3, "PR", ScanSwitch2},
    {2, 3, "PF", ScanSwitch2},
    {2, 3, "TB", ScanSwitch2},
    {2, 3, "TM", ScanSwitch2},
    {2, 3, "OK", ScanSwitch2},
    {2, 3, "CL", ScanSwitch2},
    {2, 3, "WA", ScanSwitch2},
    {2, 2, "NM", OnAccepted},
    {2, 2, "EX", OnAccepted},
    {2, 2, "AL", OnAccepted},
    {2, 2, "CH", OnAccepted},
    {2, 2, "DS", OnAccepted},
    {2, 2, "NS", OnAccepted},
    {3, 4, "DVS", ScanSwitch3},
    {3, 3, "CFG", OnAccepted},
    {2, 10, "DA", ScanDays},
    {1, kAny, "@", ScanListFile},
    {0, 0, nullptr, nullptr},
};

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& modulePath,
                                          const std::string& rawCommandLine)
{
    std::vector<std::string> words;
    // The module path always comes first, so option words start at index 1.
    words.push_back(modulePath);
    std::size_t i = 0;
    const std::string& s = rawCommandLine;
    // Splitting stops once kMaxCommandWords words, the module path included, are collected; the
    // rest of the line is dropped.
    while (i < s.size() && static_cast<int>(words.size()) < kMaxCommandWords) {
        while (i < s.size() && IsBlank(s[i])) ++i;
        if (i >= s.size()) break;
        std::string word;
        bool quoted = false;
        for (; i < s.size(); ++i) {
            char c = s[i];
            // A quote opens a quoted part anywhere in a word, and the next quote ends the word.
            // Example: /URL:"a b" c gives "/URL:a b" and "c"; an unclosed quote runs to the end of
            // the line, and "" gives an empty word.
            if (c == '"') {
                if (quoted) {
                    ++i;
                    break;
                }  // the closing quote ends the word
                quoted = true;
                continue;
            }
            if (!quoted && IsBlank(c)) break;
            word += c;
        }
        words.push_back(word);
    }
    return words;
}

OptionWords CollectOptionWords(const std::vector<std::string>& words, UpdateOptions& options)
{
    OptionWords result;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        // A word is an option only when it starts with '/'; the slash is dropped, and every other
        // word, empty ones included, is rejected.
        if (!w.empty() && w[0] == '/')
            result.options.push_back(w.substr(1));
        else
            result.rejected.push_back(w);
    }
    // NI and INI: are taken before the table runs and in command-line order, so the last of them
    // wins; INI: with no name sets an empty ini file here.
    for (const std::string& w : result.options) {
        if (tavro::EqualsNoCase(w, "NI")) {
            options.noIni = true;
        } else if (PrefixEqualNoCase(w, "INI:", 4) && w.size() >= 4) {
            options.iniFile = w.substr(4);
            options.noIni = false;
        }
    }
    return result;
}

const OptionRow* OptionTable()
{
    return kTable;
}

bool ParseOptions(const std::vector<std::string>& optionWords, UpdateOptions& options,
                  std::vector<std::string>& rejected)
{
    bool allAccepted = true;
    for (const std::string& w : optionWords) {
        // Only the exact uppercase NI is skipped as already handled; other spellings go through
        // the table row, which sets noIni again.
        if (w == "NI") continue;
        bool accepted = false;
        for (const OptionRow* row = kTable; row->compareLength != 0; ++row) {
            if (!PrefixEqualNoCase(w, row->name, row->compareLength)) continue;
            // A word longer than the row's maximum is refused without calling its handler.
            accepted =
                (row->maxLength == kAny || w.size() <= row->maxLength) && row->handler(w, options);
            break;
        }
        if (!accepted) {
            // The slash is put back so the rejected word reads as it was typed.
            rejected.push_back("/" + w);
            allAccepted = false;
        }
    }
    return allAccepted;
}

void AppendFlagParameter(std::string& collected, const std::string& argument)
{
    // Only arguments starting with '/' or '-' are collected, and both are written with '/'.
    if (argument.empty() || (argument[0] != '/' && argument[0] != '-')) return;
    if (!collected.empty()) collected += ' ';
    collected += '/';
    std::string parameter = argument.substr(1);
    // The collected text goes to the log: a password stands there only as present or empty.
    for (const char* name : {"PASS:", "PPASS:"}) {
        std::size_t n = std::strlen(name);
        // Example: PASS:secret is written as PASS:<present> and PASS: alone as PASS:<empty>; PASS:
        // is tested first but does not match PPASS:, which its own name then catches.
        if (PrefixEqualNoCase(parameter, name, n) && parameter.size() >= n) {
            parameter = parameter.substr(0, n) + PasswordPresence(parameter.substr(n));
            break;
        }
    }
    collected += parameter;
}

}  // namespace tvupd
