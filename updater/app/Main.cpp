// The updater's process entry: the crash filter, the named objects every instance holds, the
// application's start, its message loop and its end.
#include <windows.h>

#include <utility>

#include "Application.h"
#include "CrashFilter.h"
#include "ProcessObjects.h"
#include "SettingsSheet.h"
#include "TvUpd32wApp.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    tvapp::InstallCrashFilter();
    // Held until the process ends; a failure leaves other programs without the markers only.
    auto processObjects = tvinstance::ProcessObjects::Create();
    tvapp::AppHooks hooks;
    hooks.showSettings = tvsettings::ShowSettingsSheet;
    tvapp::CTvUpd32wApp app(std::move(hooks));
    if (app.InitInstance(instance, commandLine != nullptr ? commandLine : "") &&
        app.hasMainWindow())
        tvdialogs::Application::Instance().Run();
    return app.ExitInstance();
}
