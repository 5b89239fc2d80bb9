// CheckNewVersion and its steps: the file read whole within its limit (once), the text
// signature over exactly those bytes, the key lines, the exclusions, the settings values and the window.
#include "CheckNewVersion.h"

#include <ctime>
#include <vector>

#include "TextSignature.h"
#include "UniqueHandle.h"

namespace tvannounce {
namespace {

// The whole file, when it opens, holds at most kMaxAnnouncementBytes and reads completely.
std::optional<std::string> ReadWholeFile(const std::string& path)
{
    // FILE_SHARE_READ lets others read the file but not write to it while it is open, so the bytes
    // cannot change during the read.
    tavro::UniqueHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::nullopt;
    LARGE_INTEGER size{};
    // The size is tested before any allocation, so a file over 4096 bytes is refused without being
    // read.
    if (!::GetFileSizeEx(file.get(), &size) ||
        size.QuadPart > static_cast<LONGLONG>(kMaxAnnouncementBytes))
        return std::nullopt;
    std::string text(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    // An empty file skips ReadFile and yields empty text. A short read (read below size) counts as
    // failure, not as partial text.
    if (!text.empty() &&
        (!::ReadFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &read, nullptr) ||
         read != text.size()))
        return std::nullopt;
    return text;
}

std::optional<uint32_t> ReadDword(HKEY key, const char* name)
{
    DWORD type = 0, value = 0, size = sizeof(value);
    // Accepted only as REG_DWORD of exactly four bytes; anything else counts as no value.
    if (::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(value))
        return std::nullopt;
    return value;
}

std::optional<std::string> ReadString(HKEY key, const char* name)
{
    DWORD type = 0, size = 0;
    // The first query passes no buffer and only learns the type and the size in bytes.
    if (::RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    // The extra byte guarantees a terminating null even when the stored string lacks one. If the
    // value grew between the two queries, the second query fails and the result is nullopt.
    std::vector<char> buffer(size + 1, '\0');
    if (::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                           &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::string(buffer.data());
}

}  // namespace

Announcement& TheAnnouncement()
{
    // One function-local object shared by ReadAnnouncement, IsAnnouncementDue and CheckNewVersion.
    // Each reading writes over it, so values for keys missing from a later file survive from the
    // earlier one.
    static Announcement announcement;
    return announcement;
}

// Only reads and parses into the shared announcement; no signature check is made here.
bool ReadAnnouncement(const std::string& path)
{
    const std::optional<std::string> text = ReadWholeFile(path);
    return text && ReadAnnouncementText(*text, TheAnnouncement());
}

bool IsAnnouncementDue(const std::string& settingsKey, int64_t todayMidnight)
{
    tavro::UniqueRegKey key;
    // When the key cannot be opened, nothing counts as postponed or handled, so the announcement
    // is due.
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, settingsKey.c_str(), 0, KEY_READ | KEY_WRITE,
                        key.put()) != ERROR_SUCCESS)
        return true;
    // Compares with signatureText from the shared announcement, so a reading must come first.
    return IsDue(todayMidnight, ReadDword(key.get(), kInstallTimeValue),
                 ReadString(key.get(), kSignUpdateValue), TheAnnouncement().signatureText);
}

bool CheckNewVersion(const std::string& path, const AnnouncementSetup& setup)
{
    // Read once; the verified bytes are the ones parsed. The caller removes a fetched copy.
    const std::optional<std::string> text = ReadWholeFile(path);
    // The signature is checked on the same bytes that are then parsed; a file failing the check is
    // never parsed.
    if (!text || !tavro::VerifySignedText(*text)) return false;
    // A goLst value that is set stops the check right after parsing.
    if (!ReadAnnouncementText(*text, TheAnnouncement()) || TheAnnouncement().goLst) return false;
    if (IsExcluded(TheAnnouncement(), setup.facts)) return false;
    // The todayMidnight hook, when given, replaces the clock, so a fixed day can be supplied.
    const int64_t midnight = setup.todayMidnight ? setup.todayMidnight() : LocalMidnightToday();
    if (!IsAnnouncementDue(setup.settingsKey, midnight)) return false;
    // True only when a showWindow callback exists and it returns true.
    return setup.showWindow && setup.showWindow(TheAnnouncement(), midnight);
}

tavro::WinStatus PostponeAnnouncement(const std::string& settingsKey, int64_t todayMidnight,
                                      int days)
{
    tavro::UniqueRegKey key;
    LSTATUS rc = ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, settingsKey.c_str(), 0, nullptr, 0,
                                   KEY_READ | KEY_WRITE, nullptr, key.put(), nullptr);
    if (rc != ERROR_SUCCESS)
        return tavro::FailureOf(static_cast<uint32_t>(rc), "RegCreateKeyExA", settingsKey);
    // With days 3, until is today's midnight plus 259200 seconds. IsDue hides the announcement
    // while todayMidnight < until, so it stays hidden today and for the next two days, then shows
    // again on the third day, when the two are equal.
    const auto until = static_cast<DWORD>(todayMidnight + days * kSecondsPerDay);
    rc = ::RegSetValueExA(key.get(), kInstallTimeValue, 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&until), sizeof(until));
    if (rc != ERROR_SUCCESS)
        return tavro::FailureOf(static_cast<uint32_t>(rc), "RegSetValueExA", kInstallTimeValue);
    return tavro::WinStatus::Ok();
}

int64_t LocalMidnightToday()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // When localtime_s fails, rounding down to a whole multiple of 86400 seconds gives midnight in
    // UTC.
    if (localtime_s(&local, &now) != 0) return static_cast<int64_t>(now) - now % kSecondsPerDay;
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // -1 leaves daylight saving time to mktime, so midnight comes out right on days when the clock
    // changes.
    local.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&local));
}

SystemFacts ThisComputer(const OSVERSIONINFOEXA& version, bool languageLoaded,
                         const std::string& languageFileName)
{
    SYSTEM_INFO system{};
    ::GetNativeSystemInfo(&system);
    SystemFacts facts;
    facts.osTag = OsTag(version.dwMajorVersion, version.dwMinorVersion,
                        version.wProductType == VER_NT_WORKSTATION,
                        system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64);
    facts.languageWord = LanguageWord(languageLoaded, languageFileName);
    // Uses the system default locale, not the user's.
    facts.localeId = ::GetSystemDefaultLCID();
    return facts;
}

AnnouncementView MakeAnnouncementView(const Announcement& a, int64_t todayMidnight,
                                      const std::string& languageWord,
                                      const std::function<std::string(int)>& text, bool autoClose)
{
    AnnouncementView view;
    view.title = text(kMsgTitle);
    const int headline = HeadlineMessage(a.type);
    // Without a headline bit in Type, the headline text stays empty.
    if (headline != 0) view.headline = text(headline);
    view.newsText = text(kMsgKnowMore);
    view.newsUrl = ChooseLink(a.newsLinks, a.newsDefault, languageWord);
    view.downloadText = text(kMsgDownload);
    view.downloadUrl = ChooseLink(a.downloadLinks, a.downloadDefault, languageWord);
    view.postponeLabel = text(kMsgPostpone);
    view.closeLabel = text(kMsgClose);
    // Each postpone choice's message number becomes its text through the same text callback.
    for (const PostponeChoice& c : PostponeChoices(a, todayMidnight))
        view.postponeEntries.push_back({text(c.message), c.days});
    // autoCloseMs stays at its default of 180000.
    view.autoClose = autoClose;
    return view;
}

}  // namespace tvannounce
