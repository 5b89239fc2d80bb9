// POSIX file operations of the updater log (the portable build).
#include "LogFile.h"

#include <cstdio>
#include <vector>

#include "LogFormat.h"

namespace tvupd {
namespace logfile {
namespace {

struct File {
    std::FILE* f;
    explicit File(std::FILE* file) : f(file) {}
    ~File()
    {
        if (f) std::fclose(f);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool Close()
    {
        std::FILE* file = f;
        f = nullptr;
        return file && std::fclose(file) == 0;
    }
};

}  // namespace

bool Append(const std::string& path, const std::string& bytes)
{
    File f(std::fopen(path.c_str(), "ab"));
    if (!f.f) return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), f.f) != bytes.size()) return false;
    return f.Close();
}

bool Truncate(const std::string& path)
{
    File f(std::fopen(path.c_str(), "wb"));
    return f.f && f.Close();
}

bool CutToTail(const std::string& path, std::uint64_t limit, const std::string& head)
{
    std::string tmpPath = CutTemporaryPath(path);
    {
        File in(std::fopen(path.c_str(), "rb"));
        if (!in.f) return Truncate(path);
        if (std::fseek(in.f, 0, SEEK_END) != 0) return false;
        long end = std::ftell(in.f);
        if (end < 0) return false;
        std::uint64_t s = static_cast<std::uint64_t>(end);
        if (s <= limit) return true;
        std::uint64_t keep = KeptTailLength(s, limit);
        File out(std::fopen(tmpPath.c_str(), "wb"));
        if (!out.f) return false;
        bool ok = std::fwrite(head.data(), 1, head.size(), out.f) == head.size();
        ok = ok && std::fseek(in.f, static_cast<long>(s - keep), SEEK_SET) == 0;
        std::vector<char> block(kCutBlock);
        std::uint64_t left = keep;
        while (ok && left > 0) {
            std::size_t want = left < kCutBlock ? static_cast<std::size_t>(left) : kCutBlock;
            ok = std::fread(block.data(), 1, want, in.f) == want &&
                 std::fwrite(block.data(), 1, want, out.f) == want;
            left -= want;
        }
        ok = out.Close() && ok;
        if (!ok) {
            std::remove(tmpPath.c_str());
            return false;
        }
    }
    if (std::rename(tmpPath.c_str(), path.c_str()) != 0) {
        std::remove(tmpPath.c_str());
        return false;
    }
    return true;
}

}  // namespace logfile
}  // namespace tvupd
