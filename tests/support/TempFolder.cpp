// The temporary folder of a test: unique naming, making and removal.
#include "TempFolder.h"

#include "TestFiles.h"

#include <atomic>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace tvtest {

unsigned long ProcessId()
{
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

namespace {

// The next number for a folder name of this process.
unsigned long NextSequence()
{
    static std::atomic<unsigned long> sequence{0};
    return ++sequence;
}

// Gives the owner write access to every entry below the folder, so that removal is not
// refused by a read-only file (Windows) or a folder without write permission (POSIX).
void MakeWritable(const fs::path& folder)
{
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, ec), end;
    while (!ec && it != end) {
        fs::permissions(it->path(), fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::add, ec);
        if (it->is_directory(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        it.increment(ec);
    }
}

}  // namespace

bool RemoveFolderTree(const fs::path& folder)
{
    std::error_code ec;
    if (!fs::exists(folder, ec)) return true;
    MakeWritable(folder);
    fs::remove_all(folder, ec);
    return !fs::exists(folder, ec);
}

TempFolder::TempFolder(const std::string& prefix)
{
    path_ = fs::temp_directory_path() /
            (prefix + "-" + std::to_string(ProcessId()) + "-" + std::to_string(NextSequence()));
    RemoveFolderTree(path_);
    fs::create_directories(path_);
}

TempFolder::~TempFolder()
{
    RemoveFolderTree(path_);
}

std::string TempFolder::Dir() const
{
    return (path_ / "").string();
}

std::string TempFolder::File(const std::string& name) const
{
    return (path_ / name).string();
}

std::string TempFolder::Write(const std::string& name, const std::string& content) const
{
    const std::string path = File(name);
    return WriteFile(path, content) ? path : std::string();
}

std::string TempFolder::Read(const std::string& name) const
{
    return ReadFile(File(name));
}

}  // namespace tvtest
