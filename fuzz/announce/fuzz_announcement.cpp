// Fuzz target of the announcement reader: any text, read into a fresh record and into one
// that holds an earlier reading. Judged apart from the reader: no value holds a line end,
// the signature text holds no "sign=", language words are lower-case, a second reading of
// the same text gives the same values, and the decisions on the result stay in range.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Announcement.h"

namespace {

using tvannounce::Announcement;

void CheckValue(const std::string& value)
{
    if (value.find('\n') != std::string::npos) std::abort();
}

void CheckLinks(const std::vector<tvannounce::LanguageLink>& links)
{
    for (const auto& link : links) {
        CheckValue(link.url);
        if (link.language.empty() || link.url.empty()) std::abort();
        for (char c : link.language)
            if (std::isupper(static_cast<unsigned char>(c))) std::abort();
    }
}

bool Same(const Announcement& a, const Announcement& b)
{
    auto sameLinks = [](const auto& x, const auto& y) {
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (x[i].language != y[i].language || x[i].url != y[i].url) return false;
        return true;
    };
    return sameLinks(a.newsLinks, b.newsLinks) && sameLinks(a.downloadLinks, b.downloadLinks) &&
           a.newsDefault == b.newsDefault && a.downloadDefault == b.downloadDefault &&
           a.fileName == b.fileName && a.cmdLine == b.cmdLine &&
           a.offerPostpone == b.offerPostpone && a.deadline == b.deadline && a.type == b.type &&
           a.goLst == b.goLst && a.excludeOs == b.excludeOs && a.excludeDwl == b.excludeDwl &&
           a.excludeLcid == b.excludeLcid && a.signatureText == b.signatureText;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Announcement first;
    const bool valid = tvannounce::ReadAnnouncementText(text, first);
    Announcement again;
    if (tvannounce::ReadAnnouncementText(text, again) != valid || !Same(first, again)) std::abort();

    for (const std::string* v :
         {&first.newsDefault, &first.downloadDefault, &first.fileName, &first.cmdLine,
          &first.excludeOs, &first.excludeDwl, &first.excludeLcid, &first.signatureText})
        CheckValue(*v);
    if (first.signatureText.find("sign=") != std::string::npos) std::abort();
    CheckLinks(first.newsLinks);
    CheckLinks(first.downloadLinks);

    // A second reading into the same record only adds language links.
    Announcement kept = first;
    tvannounce::ReadAnnouncementText(text, kept);
    if (kept.newsLinks.size() != 2 * first.newsLinks.size()) std::abort();

    const tvannounce::SystemFacts facts{"xp64", "de", 1031};
    (void)tvannounce::IsExcluded(first, facts);
    const int64_t midnight = 1'700'006'400;
    const auto choices = tvannounce::PostponeChoices(first, midnight);
    if (choices.size() > 4) std::abort();
    if (!choices.empty() && (!first.offerPostpone || first.deadline <= midnight)) std::abort();
    const int headline = tvannounce::HeadlineMessage(first.type);
    if (headline != 0 &&
        (headline < tvannounce::kMsgHeadline404 || headline > tvannounce::kMsgHeadline406))
        std::abort();
    const std::string link =
        tvannounce::ChooseLink(first.downloadLinks, first.downloadDefault, "de");
    bool known = link == first.downloadDefault;
    for (const auto& l : first.downloadLinks) known = known || l.url == link;
    if (!known) std::abort();
    return 0;
}
