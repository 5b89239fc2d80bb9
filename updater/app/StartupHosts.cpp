// The start-up hosts over the log, the message table and the program's message box.
#include "StartupHosts.h"

#include "ProgramMessageBox.h"
#include "UpdateLog.h"
#include "UpdaterMessages.h"

namespace tvapp {

namespace {
// The message-table number whose text labels the extra button in AskYesNo.
constexpr int kMsgOk = 36;
}  // namespace

tvsession::BoxChoice ShowStartupBox(const tvsession::MessageBoxRequest& request, bool silent)
{
    // Passes no owner window, because the main window does not exist during the start-up steps.
    return tvwindow::ShowProgramMessageBox(nullptr, request, silent);
}

std::string StartupReporter::Message(int number)
{
    // Texts come from the shared message table, so language-file replacements apply here too.
    return tvupd::MessageText(number);
}

void StartupReporter::LogLine(const std::string& text)
{
    tvupd::LogLine(text);
}

void StartupTransportHost::ErrorBox(const std::string& text)
{
    tvsession::MessageBoxRequest request;
    request.mainText = text;
    request.flags = tvsession::kBoxIconError;
    // The box's result is ignored, since an error box only informs.
    ShowStartupBox(request, silent_);
}

bool StartupTransportHost::AskYesNo(const std::string& text)
{
    tvsession::MessageBoxRequest request;
    request.mainText = text;
    request.flags = tvsession::kBoxIconQuestion;
    // Yes only when this extra button is chosen; the closing button, or a box not shown in a
    // silent run, counts as No.
    request.firstButton = tvupd::MessageText(kMsgOk);
    return ShowStartupBox(request, silent_) == tvsession::BoxChoice::kFirstExtraButton;
}

void StartupInstallHost::ShowMessageBox(const std::string& text)
{
    tvsession::MessageBoxRequest request;
    request.mainText = text;
    request.flags = tvsession::kBoxIconError;
    // Built the same way as the transport host's ErrorBox: an error icon, no detail text, and
    // shown only when not silent.
    ShowStartupBox(request, silent_);
}

}  // namespace tvapp
