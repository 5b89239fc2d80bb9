// WindowTexts: message-table lookups for the windows.
#include "WindowTexts.h"

#include "UpdaterMessages.h"

namespace tvwindow {

namespace {
constexpr char kRegisteredMark[] = "(R)";
constexpr char kRegisteredSign[] = "\xAE";
}  // namespace

std::string WindowTextOf(const tvupd::UpdaterMessages* messages, int n)
{
    const tvupd::UpdaterMessages& table =
        messages != nullptr ? *messages : tvupd::TheUpdaterMessages();
    // Before the table is built (a box at the very start) the built-in text stands in.
    const char* text = table.built() ? table.Text(n) : tvupd::DefaultMessage(n).text;
    return text != nullptr ? text : "";
}

std::string WithRegisteredSign(const std::string& text)
{
    std::string out;
    const std::string mark = kRegisteredMark;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(mark, from);
        if (at == std::string::npos) break;
        out.append(text, from, at - from);
        out += kRegisteredSign;
        from = at + mark.size();
    }
    out.append(text, from, std::string::npos);
    return out;
}

std::string CaptionText(const tvupd::UpdaterMessages* messages)
{
    return WithRegisteredSign(WindowTextOf(messages, kTextCaption));
}

}  // namespace tvwindow
