// The two implementations of MappedFile.
#include "MappedFile.h"

#include <cwchar>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "UniqueHandle.h"
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tavro {

#ifdef _WIN32

// Released in reverse order: the view, then the section, then the file.
struct MappedFile::Mapping {
    tavro::UniqueHandle file;
    tavro::UniqueHandle section;
    tavro::UniqueMappedView view;
};

#endif

MappedFile::MappedFile() = default;

MappedFile::~MappedFile()
{
    Close();
}

#ifdef _WIN32

void MappedFile::Close()
{
    // Destroying the Mapping unmaps the view before closing its two handles; data_ and size_ are
    // cleared after it so Data() never points at an unmapped view.
    mapping_.reset();
    data_ = nullptr;
    size_ = 0;
}

bool MappedFile::Open(const wchar_t* path, const char*& reason)
{
    // Any earlier mapping is dropped first, so on every failure below the object is left empty
    // (null Data(), zero Size()).
    Close();
    if (path == nullptr || *path == L'\0') {
        reason = "file name size is zero";
        return false;
    }
    // The owners are gathered in a local object and moved into mapping_ only at the end, so an
    // early return releases the handles acquired so far.
    auto mapping = std::make_unique<Mapping>();
    mapping->file.reset(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!mapping->file) {
        reason = "can't open file";
        return false;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(mapping->file.get(), &size) || uint64_t(size.QuadPart) > SIZE_MAX) {
        reason = "can't get file size";
        return false;
    }
    // Zero maximum sizes size the section to the file; an empty file cannot get a section, which
    // the POSIX branch reports with the same reason.
    mapping->section.reset(
        CreateFileMappingW(mapping->file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping->section) {
        reason = "can't create section";
        return false;
    }
    mapping->view.reset(MapViewOfFile(mapping->section.get(), FILE_MAP_READ, 0, 0, 0));
    if (!mapping->view) {
        reason = "can't map section";
        return false;
    }
    data_ = static_cast<const uint8_t*>(mapping->view.get());
    size_ = size_t(size.QuadPart);
    mapping_ = std::move(mapping);
    return true;
}

#else

void MappedFile::Close()
{
    if (data_ != nullptr) munmap(const_cast<uint8_t*>(data_), size_);
    if (fd_ >= 0) close(fd_);
    data_ = nullptr;
    size_ = 0;
    fd_ = -1;
}

bool MappedFile::Open(const wchar_t* path, const char*& reason)
{
    Close();
    if (path == nullptr || *path == L'\0') {
        reason = "file name size is zero";
        return false;
    }
    // The first call only counts the bytes the name needs in the current C locale; size_t(-1)
    // means some character has no multibyte form.
    std::mbstate_t state{};
    const wchar_t* src = path;
    size_t length = std::wcsrtombs(nullptr, &src, 0, &state);
    if (length == size_t(-1)) {
        reason = "can't convert file name";
        return false;
    }
    // The second pass restarts with fresh state and writes exactly `length` bytes; the string
    // supplies the terminator for c_str().
    std::string narrow(length, '\0');
    src = path;
    state = std::mbstate_t{};
    std::wcsrtombs(&narrow[0], &src, length, &state);

    fd_ = open(narrow.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        reason = "can't open file";
        return false;
    }
    struct stat st;
    // Only regular files are mapped; directories and devices fail here.
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = "can't get file size";
        return false;
    }
    // mmap rejects a zero length.
    if (st.st_size == 0) {
        reason = "can't create section";
        return false;
    }
    void* view = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd_, 0);
    if (view == MAP_FAILED) {
        reason = "can't map section";
        return false;
    }
    data_ = static_cast<const uint8_t*>(view);
    size_ = size_t(st.st_size);
    return true;
}

#endif

}  // namespace tavro
