// Fuzz target of the server-list parser. The first byte chooses the road: 0 the text as the
// signed part of a list (its sections read from the same text), 1 the same after
// descrambling, 2 the timestamp reader. Each result is judged by rules written here apart
// from the parser: URLs are one trimmed line each, end in the platform folder unless they are
// folders, are never more than the "=" signs of the input, and the refused layout gives none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "IniSection.h"
#include "ListScramble.h"
#include "ServerListParser.h"
#include "ServerTimestamp.h"

namespace {

bool LooksLikeFolder(const std::string& url)
{
    if (url.size() >= 2 && url[1] == ':' &&
        ((url[0] >= 'a' && url[0] <= 'z') || (url[0] >= 'A' && url[0] <= 'Z')))
        return true;
    return url.rfind("\\\\", 0) == 0 || url.rfind("//", 0) == 0;
}

void Require(bool condition)
{
    if (!condition) std::abort();
}

void JudgeList(const std::string& text)
{
    std::vector<std::string> urls;
    auto readSection = [&](const std::string& section, std::vector<std::string>& lines) {
        return tavro::ReadIniSectionFromText(text, section, lines);
    };
    bool ok = tavro::AppendListedServers(text, readSection, LooksLikeFolder, urls);

    const bool custom = text.find("[windows.custom]") != std::string::npos;
    const bool windows = text.find("[windows]") != std::string::npos;
    if (!custom && !windows && text.find("[enterprise.windows]") != std::string::npos) Require(!ok);
    if (!ok) Require(urls.empty());

    size_t equals = 0;
    for (char c : text) equals += c == '=';
    Require(urls.size() <= equals);
    for (const std::string& url : urls) {
        Require(!url.empty());
        Require(url.find_first_of("\r\n") == std::string::npos);
        Require(url.front() != ' ' && url.front() != '\t');
        const std::string folder = "/windows/";
        const bool platform = url.size() > folder.size() &&
                              url.compare(url.size() - folder.size(), folder.size(), folder) == 0;
        Require(platform || LooksLikeFolder(url));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: JudgeList(text); break;
        case 1: {
            std::string copy = text;
            if (!copy.empty()) tavro::ScrambleServerList(&copy[0], copy.size());
            JudgeList(copy);
            // Scrambling is its own inverse.
            if (!copy.empty()) tavro::ScrambleServerList(&copy[0], copy.size());
            Require(copy == text);
            break;
        }
        case 2: {
            std::int64_t value = tavro::TimestampFromText(text);
            if (text.size() > tavro::kMaxTimestampFileSize) Require(value == 0);
            break;
        }
    }
    return 0;
}
