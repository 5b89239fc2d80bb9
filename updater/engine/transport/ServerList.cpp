// Server lists and the choice of the server for each attempt.
#include "ServerList.h"

#include <cstdlib>
#include <utility>

#include "IniSection.h"
#include "ListScramble.h"
#include "LocalFolderPath.h"
#include "ServerListParser.h"
#include "ServerMessages.h"
#include "TextSignature.h"
#include "UpdateOptions.h"

namespace tavro {

// AddGeoServers turns this host's IPv4 addresses into extra servers; the lookup itself uses
// whatever geoHost the constructor receives.
const char kGeoUpdateHost[] = "geo.update.tavrosoft.net";

namespace {

// A list file that holds this text anywhere is read as it stands; any other non-empty file is
// unscrambled in place before its signature is checked.
constexpr char kSignMark[] = "sign=";
constexpr char kServerListPlaceholder[] = "##";
// The path of a geo address starts at the first "/" from here: behind "http://" and the first
// character of the host.
constexpr size_t kGeoPathSearchStart = 7;
constexpr char kHttpPrefix[] = "http://";
// The pick is seeded with the uptime in these units.
constexpr std::uint64_t kSeedTickMilliseconds = 55;

// The command-line value wins only when it is non-empty, so an empty one cannot blank out the
// stored value. Each caller assigns the pointer to a std::string at once.
const char* Choose(const std::string& option, const std::string& stored)
{
    return option.empty() ? stored.c_str() : option.c_str();
}

std::string TrimBlanks(const std::string& text)
{
    // An all-blank text gives an empty string.
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string ReplaceAll(std::string text, const std::string& what, const std::string& with)
{
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // is not replaced again. "a\nb", with "\n" replaced by "\r\n", becomes "a\r\nb", and the next
    // search starts at index 3.
    for (size_t pos = text.find(what); pos != std::string::npos;
         pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
    return text;
}

}  // namespace

ServerListSettings ServerListSettingsFrom(const tvupd::UpdateOptions& options,
                                          const std::string& updateFolder,
                                          const std::string& programFolder, bool logDetailsChecked)
{
    ServerListSettings s;
    s.cmdUrl = options.cmdUrl;
    s.cmdUser = options.cmdUser;
    s.cmdPassword = options.cmdPassword;
    s.cmdProxy = options.cmdProxy;
    s.cmdProxyUser = options.cmdProxyUser;
    s.cmdProxyPassword = options.cmdProxyPassword;
    s.storedUrl = options.effective.updateUrl;
    s.storedUser = options.effective.urlUser;
    s.storedPassword = options.effective.urlPassword;
    s.storedProxy = options.effective.updateProxy;
    s.storedProxyUser = options.effective.proxyUser;
    s.storedProxyPassword = options.effective.proxyPassword;
    s.updateFolder = updateFolder;
    s.programFolder = programFolder;
    // Detailed logging is on when either the checkbox or the debug option asks for it.
    s.detailedLogging = logDetailsChecked || tvupd::DebugOptionAsksForDetail(options);
    return s;
}

EffectiveServerValues EffectiveValuesOf(const ServerListSettings& s)
{
    EffectiveServerValues v;
    v.url = Choose(s.cmdUrl, s.storedUrl);
    v.user = Choose(s.cmdUser, s.storedUser);
    v.password = Choose(s.cmdPassword, s.storedPassword);
    v.proxy = Choose(s.cmdProxy, s.storedProxy);
    v.proxyUser = Choose(s.cmdProxyUser, s.storedProxyUser);
    v.proxyPassword = Choose(s.cmdProxyPassword, s.storedProxyPassword);
    return v;
}

CServerList::CServerList(ServerListPlatform& platform, UpdateReporter& reporter,
                         UpdatePrompts& prompts, std::string geoHost)
    : platform_(platform), reporter_(reporter), prompts_(prompts), geoHost_(std::move(geoHost))
{}

bool CServerList::IsFolder(const std::string& text)
{
    return IsLocalFolderPath(
        text, [this](const std::string& path) { return platform_.IsDirectory(path); });
}

// Contract: the effective values with both passwords as "<present>"/"<empty>" only.
void CServerList::LogInitialSettings()
{
    reporter_.LogLine("Initial settings:\nUrl: " + effective_.url + "\nUser: " + effective_.user +
                      "\nPass: " + tvupd::PasswordPresence(effective_.password) +
                      "\nProxy: " + effective_.proxy + "\nProxyUser: " + effective_.proxyUser +
                      "\nProxyPass: " + tvupd::PasswordPresence(effective_.proxyPassword) + "\n");
}

bool CServerList::LoadServerList(const ServerListSettings& settings)
{
    settings_ = settings;
    effective_ = EffectiveValuesOf(settings);
    // The settings are logged before the trim below, so the log shows the URL with any blanks it
    // was given.
    if (settings.detailedLogging) LogInitialSettings();
    effective_.url = TrimBlanks(effective_.url);
    localSource_ = false;

    // A folder address becomes the only server; no list file is read and no geo servers are added.
    if (IsFolder(effective_.url)) {
        localSource_ = true;
        mainList_.push_back(effective_.url);
        return true;
    }

    bool unusableListExisted = false;
    bool existed = false;
    // The custom list wins when it yields servers. The URL's own host is then sent as Host, and
    // geo servers are not added.
    if (ReadServerListFile(kCustomServerList, existed)) {
        useUrlHost_ = true;
        return true;
    }
    useUrlHost_ = false;
    unusableListExisted = existed;

    if (ReadServerListFile(kStandardServerList, existed)) {
        AddGeoServers();
        return true;
    }
    // This chooses the error headline: a list file that existed but was unusable reads differently
    // from no list file at all.
    unusableListExisted = unusableListExisted || existed;
    ReportNoList(unusableListExisted);
    return false;
}

// Contract: one error box (headline 492 or 491, detail 493 for the standard list with CR LF
// line ends) and the headline in the log.
void CServerList::ReportNoList(bool unusableListExisted)
{
    std::string headline =
        reporter_.Message(unusableListExisted ? kMsgServerListUnusable : kMsgNoServerListFile);
    std::string detail = ReplaceAll(reporter_.Message(kMsgServerListFileName),
                                    kServerListPlaceholder, kStandardServerList);
    detail = ReplaceAll(detail, "\n", "\r\n");
    prompts_.ShowBox(headline, detail, PromptIcon::kError, PromptButtons::kOk);
    reporter_.LogLine(headline);
}

bool CServerList::ReadServerListFile(const std::string& name, bool& existed)
{
    // The update folder is tried before the program folder. The second try is skipped when both
    // paths are the same, so one file is not parsed twice.
    const std::string first = settings_.updateFolder + name;
    existed = platform_.FileExists(first);
    // A file that parses but lists no server counts as not found, so the next place or the next
    // list is tried.
    if (existed && ParseServerListFile(first, mainList_)) return !mainList_.empty();

    const std::string second = settings_.programFolder + name;
    if (second != first) {
        existed = platform_.FileExists(second);
        if (existed && ParseServerListFile(second, mainList_)) return !mainList_.empty();
    }
    return false;
}

bool CServerList::ParseServerListFile(const std::string& path, std::vector<std::string>& list)
{
    std::string bytes;
    bool ok = platform_.ReadWholeFile(path, bytes);
    if (ok) {
        if (bytes.find(kSignMark) == std::string::npos && !bytes.empty())
            ScrambleServerList(&bytes[0], bytes.size());
        // Read once: the sections come from the verified bytes, never from the file again.
        const std::string signedPart = VerifyListSignature(bytes);
        // Both section reading and the folder test run on the verified text in signedPart, and
        // entries are tested with the same folder check as the main address.
        ok = AppendListedServers(
            signedPart,
            [&](const std::string& section, std::vector<std::string>& lines) {
                return ReadIniSectionFromText(signedPart, section, lines);
            },
            [this](const std::string& url) { return IsFolder(url); }, list);
    }

    std::string text;
    if (ok) {
        text = reporter_.Message(kMsgTvlParsed) + " (" + path + ", " + std::to_string(list.size()) +
               " " + reporter_.Message(kMsgUrls) + ")";
    } else {
        text = reporter_.Message(kMsgTvlParsingFailed) + " (" + path + ")";
    }
    // The same text goes to the file status line, neutral on success and marked as an error on
    // failure, and then to the log.
    reporter_.StatusLine(kStatusLineFile, ok ? kStatusNeutral : kStatusError, text);
    reporter_.LogLine(text);
    return ok;
}

void CServerList::AddGeoServers()
{
    // No geo servers are added for a folder source, or when there is no main server to copy a path
    // from.
    if (localSource_ || mainList_.empty()) return;
    std::vector<std::string> addresses;
    // A failed lookup also returns here and leaves geoList_ empty, so every pick then comes from
    // the main list.
    if (!platform_.ResolveIPv4(geoHost_, addresses)) return;
    const std::string& first = mainList_.front();
    size_t slash = first.size() > kGeoPathSearchStart ? first.find('/', kGeoPathSearchStart)
                                                      : std::string::npos;
    const std::string path = slash == std::string::npos ? std::string() : first.substr(slash);
    for (const std::string& address : addresses) geoList_.push_back(kHttpPrefix + address + path);
}

bool CServerList::PickNextServer(std::string& url)
{
    // Geo servers are drawn first; the main list is used only once the geo list is empty.
    std::vector<std::string>& list = geoList_.empty() ? mainList_ : geoList_;
    if (list.empty()) return false;
    // The generator is reseeded on every pick from the uptime, counted in 55 ms ticks.
    std::srand(unsigned(platform_.UptimeMilliseconds() / kSeedTickMilliseconds));
    size_t index = size_t(std::rand()) % list.size();
    url = list[index];
    // Each picked URL is removed, so each entry is picked at most once. The function returns false
    // only when both lists are exhausted.
    list.erase(list.begin() + std::ptrdiff_t(index));
    return true;
}

bool CServerList::PickNextServer(ServerEntry& server)
{
    std::string url;
    if (!PickNextServer(url)) return false;
    // The flags come from the last load: useUrlHost_ from the custom list, and localSource_ from a
    // folder address.
    server = ServerEntryFromUrl(url, useUrlHost_, localSource_);
    return true;
}

}  // namespace tavro
