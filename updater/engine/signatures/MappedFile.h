// Read-only view of a whole file for the program-signature check: the Windows file mapping
// API in the Windows builds, a plain memory-mapped file in the host build.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tavro {

class MappedFile {
public:
    MappedFile();
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Opens the file for reading (others may read, nobody may write) and maps it whole. On
    // failure `reason` names the step: "file name size is zero", "can't convert file name",
    // "can't open file", "can't get file size", "can't create section", "can't map section".
    bool Open(const wchar_t* path, const char*& reason);
    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    void Close();
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
#ifdef _WIN32
    struct Mapping;  // owners of the file, its section and the view (MappedFile.cpp)
    std::unique_ptr<Mapping> mapping_;
#else
    int fd_ = -1;
#endif
};

}  // namespace tavro
