// The installing process of the crash-safety test. It installs the fetched files of a
// prepared work folder over the installed ones and stops itself dead (TerminateProcess, as a
// crash or a kill would) right after step k of the changes on disk.
//   install_crash_helper WORK STOP_AT MODE
// WORK holds "upd\Tavro32.tmp\" (fetched copies), "source\" (local-source copies) and the
// targets under "dest\". MODE "move" installs from the download folder, "local" copies from
// the source folder. STOP_AT 0 runs to the end; the process then writes the number of steps
// to "WORK\steps.txt" and exits with 0.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "InstallHost.h"
#include "SignatureAnchors.h"
#include "UpdateInstaller.h"

namespace {

constexpr UINT kStoppedExitCode = 99;
constexpr int kFileCount = 5;

struct StoppingHost : tvinstall::InstallHost {
    int stopAt = 0;
    int steps = 0;
    void ShowMessageBox(const std::string&) override {}
    std::string CommonFilesFolder() override { return std::string(); }
    void StepDone(const char*, const std::string&) override
    {
        if (++steps == stopAt) TerminateProcess(GetCurrentProcess(), kStoppedExitCode);
    }
};

struct SilentReporter : UpdateReporter {
    void LogLine(const std::string&) override {}
    void StatusLine(int, int, const std::string&) override {}
    void PlayErrorSound() override {}
    void InternalError(const std::string&) override {}
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) return 2;
    const std::string work = std::string(argv[1]) + "\\";
    StoppingHost host;
    host.stopAt = std::atoi(argv[2]);
    const bool local = std::string(argv[3]) == "local";

    UpdateSelectionSettings settings;
    settings.updateFolder = work + "upd\\";
    settings.downloadFolder = local ? work + "source\\" : work + "upd\\Tavro32.tmp\\";
    settings.localSource = local;
    settings.appPath = work + "app";
    settings.windowsFolder = work + "windows\\";
    settings.baseFolder = work + "dest\\";  // the targets: one of the product's own folders
    tvinstall::InstallOptions options;
    options.stealth = true;
    SilentReporter reporter;
    tvinstall::CUpdateInstaller installer(settings, options, reporter, host,
                                          tavro::BuiltInFileAnchors(), nullptr);

    CUpdateElementList list;
    for (int i = 0; i < kFileCount; ++i) {
        auto* element = new CUpdateElement;
        element->folder = work + (i == kFileCount - 1 ? "dest\\sub\\" : "dest\\");
        element->name = "file" + std::to_string(i) + ".dat";
        element->action = '+';
        list.Append(element);
    }
    bool ok = installer.InstallUpdatedFiles(list);
    std::FILE* f = std::fopen((work + "steps.txt").c_str(), "wb");
    if (f) {
        std::fprintf(f, "%d", host.steps);
        std::fclose(f);
    }
    return ok ? 0 : 1;
}
