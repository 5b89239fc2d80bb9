// The validator store: one line in NAME + ".validator", read back only when usable.
#include "RangeValidator.h"

#include <cstdio>
#include <memory>

namespace transport {
namespace {

// An ETag that starts with this exact, case-sensitive prefix is weak, and ChooseValidator passes
// it over for Last-Modified.
constexpr char kWeakPrefix[] = "W/";
// Visible ASCII and the blank (dates hold blanks); nothing that could end a header line.
constexpr unsigned char kFirstAllowed = 0x20;
constexpr unsigned char kLastAllowed = 0x7E;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Header values and the kept file both pass this test, so a validator is written or sent only when
// it is 1 to kMaxValidatorLength bytes of allowed characters.
bool Usable(const std::string& value)
{
    if (value.empty() || value.size() > kMaxValidatorLength) return false;
    for (unsigned char c : value)
        if (c < kFirstAllowed || c > kLastAllowed) return false;
    return true;
}

std::string PathOf(const std::string& partialPath)
{
    return partialPath + kValidatorSuffix;
}

}  // namespace

std::string ChooseValidator(const std::string& etag, const std::string& lastModified)
{
    if (Usable(etag) && etag.compare(0, sizeof kWeakPrefix - 1, kWeakPrefix) != 0) return etag;
    if (Usable(lastModified)) return lastModified;
    return std::string();
}

std::string ReadValidator(const std::string& partialPath)
{
    File file(std::fopen(PathOf(partialPath).c_str(), "rb"));
    if (!file) return std::string();
    // The buffer is one byte longer than the limit, so a kept file that is too long reads back as
    // 257 bytes and fails Usable instead of being cut to a plausible prefix.
    char buffer[kMaxValidatorLength + 1];
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    const std::string value(buffer, got);
    return Usable(value) ? value : std::string();
}

bool KeepValidator(const std::string& partialPath, const std::string& validator)
{
    const std::string path = PathOf(partialPath);
    // An empty validator removes the file and reports success, even when no file was there to
    // remove.
    if (validator.empty()) {
        std::remove(path.c_str());
        return true;
    }
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    if (std::fwrite(validator.data(), 1, validator.size(), file.get()) != validator.size())
        return false;
    // The file is closed by hand so that a failed final flush counts as failure; on the early
    // return above, the deleter closes the file instead.
    return std::fclose(file.release()) == 0;
}

}  // namespace transport
