// Windows file operations of the updater log.
#include "LogFile.h"

#include <windows.h>

#include <vector>

#include "LogFormat.h"

namespace tvupd {
namespace logfile {
namespace {

class FileHandle {
public:
    explicit FileHandle(HANDLE h) : h_(h) {}
    ~FileHandle()
    {
        if (valid()) CloseHandle(h_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE get() const { return h_; }
    bool Close()
    {
        HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h != INVALID_HANDLE_VALUE && CloseHandle(h);
    }

private:
    HANDLE h_;
};

bool WriteAll(HANDLE h, const char* data, std::size_t size)
{
    while (size > 0) {
        DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(h, data, chunk, &written, nullptr) || written != chunk) return false;
        data += written;
        size -= written;
    }
    return true;
}

}  // namespace

bool Append(const std::string& path, const std::string& bytes)
{
    FileHandle f(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f.valid()) return false;
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(f.get(), zero, nullptr, FILE_END)) return false;
    return WriteAll(f.get(), bytes.data(), bytes.size());
}

bool Truncate(const std::string& path)
{
    FileHandle f(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    return f.valid();
}

bool CutToTail(const std::string& path, std::uint64_t limit, const std::string& head)
{
    std::string tmpPath = CutTemporaryPath(path);
    {
        FileHandle in(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!in.valid()) return false;
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(in.get(), &size)) return false;
        std::uint64_t s = static_cast<std::uint64_t>(size.QuadPart);
        std::uint64_t keep = KeptTailLength(s, limit);
        if (s <= limit) return true;
        FileHandle out(CreateFileA(tmpPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out.valid()) return false;
        bool ok = WriteAll(out.get(), head.data(), head.size());
        LARGE_INTEGER from;
        from.QuadPart = static_cast<LONGLONG>(s - keep);
        ok = ok && SetFilePointerEx(in.get(), from, nullptr, FILE_BEGIN);
        std::vector<char> block(kCutBlock);
        std::uint64_t left = keep;
        while (ok && left > 0) {
            DWORD want =
                left < kCutBlock ? static_cast<DWORD>(left) : static_cast<DWORD>(kCutBlock);
            DWORD got = 0;
            ok = ReadFile(in.get(), block.data(), want, &got, nullptr) && got == want &&
                 WriteAll(out.get(), block.data(), got);
            left -= got;
        }
        ok = out.Close() && ok;
        if (!ok) {
            DeleteFileA(tmpPath.c_str());
            return false;
        }
    }
    if (!MoveFileExA(tmpPath.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileA(tmpPath.c_str());
        return false;
    }
    return true;
}

}  // namespace logfile
}  // namespace tvupd
