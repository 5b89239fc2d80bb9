// File attributes kept across a rewrite (POSIX permission bits in the portable build).
#include "FileAttributes.h"

#include <sys/stat.h>

namespace tvupd {

FileAttributesKeeper::FileAttributesKeeper(const std::string& path) : path_(path)
{
    struct stat st;
    existed_ = stat(path_.c_str(), &st) == 0;
    if (existed_) {
        attributes_ = st.st_mode & 07777;
        chmod(path_.c_str(), static_cast<mode_t>(attributes_ | S_IWUSR));
    }
}

FileAttributesKeeper::~FileAttributesKeeper()
{
    if (existed_) chmod(path_.c_str(), static_cast<mode_t>(attributes_));
}

}  // namespace tvupd
