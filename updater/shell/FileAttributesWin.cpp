// File attributes kept across a rewrite (Windows attributes).
#include "FileAttributes.h"

#include <windows.h>

namespace tvupd {

// Records the attributes and sets normal ones, so a read-only file can be rewritten.
FileAttributesKeeper::FileAttributesKeeper(const std::string& path) : path_(path)
{
    DWORD a = GetFileAttributesA(path_.c_str());
    existed_ = a != INVALID_FILE_ATTRIBUTES;
    if (existed_) {
        attributes_ = a;
        SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

FileAttributesKeeper::~FileAttributesKeeper()
{
    // Restores the recorded attributes. A file that did not exist before gets normal attributes
    // once it has been written.
    SetFileAttributesA(path_.c_str(),
                       existed_ ? static_cast<DWORD>(attributes_) : FILE_ATTRIBUTE_NORMAL);
}

}  // namespace tvupd
