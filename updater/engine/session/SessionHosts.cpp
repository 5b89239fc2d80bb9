// The session's implementations of the engine's reporting, prompt, transport and installation
// seams over the main window, the log and the message table.
#include "SessionHosts.h"

#include "DownloadFolder.h"
#include "SessionMessages.h"
#include "UpdateLog.h"
#include "UpdaterMessages.h"
#include "Watchdog.h"

namespace tvsession {

std::string SessionReporter::Message(int number)
{
    // Without a table, or with one not yet built, the built-in default text of that number is
    // used.
    if (messages_ && messages_->built()) return messages_->Text(number);
    return tvupd::DefaultMessage(number).text;
}

void SessionReporter::LogLine(const std::string& text)
{
    if (log_) log_->Line(text);
}

void SessionReporter::StatusLine(int line, int kind, const std::string& text)
{
    window_.SetStatusLine(line, kind, text);
}

uint32_t BoxIconOf(tavro::PromptIcon icon)
{
    switch (icon) {
        case tavro::PromptIcon::kError: return kBoxIconError;
        case tavro::PromptIcon::kWarning: return kBoxIconWarning;
        case tavro::PromptIcon::kQuestion: return kBoxIconQuestion;
        case tavro::PromptIcon::kInformation: break;
    }
    return kBoxIconInformation;
}

tavro::PromptAnswer SessionPrompts::ShowBox(const std::string& headline, const std::string& detail,
                                            tavro::PromptIcon icon, tavro::PromptButtons buttons)
{
    MessageBoxRequest request;
    request.flags = BoxIconOf(icon);
    // A headline with a detail: the detail is the main text under the headline.
    if (!headline.empty() && !detail.empty()) {
        request.mainText = detail;
        request.detailText = headline;
        request.flags |= kBoxDetailAsHeadline;
    } else {
        request.mainText = headline.empty() ? detail : headline;
    }
    // OK-only boxes keep just the closing button; both question kinds get the table's OK and
    // Cancel texts on the extra buttons.
    if (buttons != tavro::PromptButtons::kOk) {
        request.firstButton = reporter_.Message(kMsgOkButton);
        request.secondButton = reporter_.Message(kMsgCancelButton);
    }
    const BoxChoice choice = window_.ShowMessageBox(request);
    // Only the first extra button counts as agreement. The closing button, the second button and
    // kNotShown all give No or Cancel.
    const bool first = choice == BoxChoice::kFirstExtraButton;
    switch (buttons) {
        case tavro::PromptButtons::kYesNo:
            return first ? tavro::PromptAnswer::kYes : tavro::PromptAnswer::kNo;
        case tavro::PromptButtons::kOkCancel:
            return first ? tavro::PromptAnswer::kOk : tavro::PromptAnswer::kCancel;
        case tavro::PromptButtons::kOk: break;
    }
    // An OK-only box answers kOk whatever ended it.
    return tavro::PromptAnswer::kOk;
}

void SessionInstallHost::ShowMessageBox(const std::string& text)
{
    MessageBoxRequest request;
    request.mainText = text;
    request.flags = kBoxIconInformation;
    window_.ShowMessageBox(request);
}

void SessionInstallHost::StepDone(const char* step, const std::string& path)
{
    // Either may be absent: a null watchdog or an empty observer is skipped.
    if (watchdog_) watchdog_->Kick();
    if (observer_) observer_(step, path);
}

void SessionTransportHost::KickWatchdog()
{
    if (watchdog_) watchdog_->Kick();
}

void SessionTransportHost::ErrorBox(const std::string& text)
{
    // Silent runs show no error box at all.
    if (stealth_) return;
    prompts_.ShowBox(text, std::string(), tavro::PromptIcon::kError, tavro::PromptButtons::kOk);
}

bool SessionTransportHost::AskYesNo(const std::string& text)
{
    // Silent runs answer No without asking.
    if (stealth_) return false;
    return prompts_.ShowBox(text, std::string(), tavro::PromptIcon::kQuestion,
                            tavro::PromptButtons::kYesNo) == tavro::PromptAnswer::kYes;
}

bool SessionTransportHost::PrepareDownloadFolder(const std::string& folder)
{
    (void)folder;  // always "Tavro32.tmp" under the update folder, as the installation makes it
    // The folder is derived from the selection settings on the installation side, not from the
    // argument.
    return tvinstall::PrepareDownloadFolder(selection_, stealth_, reporter_, installHost_);
}

}  // namespace tvsession
