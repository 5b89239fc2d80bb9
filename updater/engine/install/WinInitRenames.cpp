// The "WinInit.ini" writer: short paths, the size check with its rebuild, and the insertion
// of a line through a mapped view of the file.
#include "WinInitRenames.h"

#include <windows.h>

#include <cstring>

#include "UniqueHandle.h"

namespace tvinstall {
namespace {

// Asks the system twice: first with no buffer, for the length needed including the terminating
// null, then into a string of that length, trimmed to the count returned, which excludes the null.
// Fails when the path has no short form, for example when it does not exist.
tavro::WinResult<std::string> ShortPath(const std::string& path)
{
    DWORD need = GetShortPathNameA(path.c_str(), nullptr, 0);
    if (need == 0) return tavro::LastFailure("GetShortPathNameA", path);
    std::string shortPath(need, '\0');
    DWORD got = GetShortPathNameA(path.c_str(), &shortPath[0], need);
    // A result not below need means the short path grew between the two calls, so the buffer would
    // cut it; that counts as failure.
    if (got == 0 || got >= need) return tavro::LastFailure("GetShortPathNameA", path);
    shortPath.resize(got);
    return shortPath;
}

// Share mode 0 keeps every other open out while the handle lives; OPEN_ALWAYS creates an empty
// file when none exists, so Insert can start from size 0.
tavro::WinResult<tavro::UniqueHandle> OpenExclusive(const std::string& path)
{
    tavro::UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return tavro::LastFailure("CreateFileA", path);
    return file;
}

// Where the new line goes: after the line holding the section name, or npos when the file
// has no such section.
size_t InsertionPoint(const char* text, size_t size)
{
    const size_t sectionLength = std::strlen(WinInitRenames::kSection);
    // The section name is matched case-sensitively, anywhere in the text, and the first match
    // wins. Example: "[Rename]\r\nA=B\r\n" (15 bytes) matches at 0, the line feed is found at 9,
    // and 10 is returned.
    for (size_t i = 0; i + sectionLength <= size; ++i) {
        if (std::memcmp(text + i, WinInitRenames::kSection, sectionLength) != 0) continue;
        const void* lineEnd = std::memchr(text + i, '\n', size - i);
        // A section name on a last line without a line feed gives size, and Insert then puts a
        // line end before the new line.
        return lineEnd ? size_t(static_cast<const char*>(lineEnd) - text) + 1 : size;
    }
    return std::string::npos;
}

}  // namespace

// The line is target, "=", source's short path and CR LF; with an empty destination it starts
// "NUL=". The existing file must be there, since only an existing path has a short form.
tavro::WinResult<std::string> WinInitRenames::LineFor(const std::string& existing,
                                                      const std::string& destination)
{
    auto source = ShortPath(existing);
    if (!source) return source.failure();
    std::string target = kDeleteTarget;
    if (!destination.empty()) {
        auto dest = ShortPath(destination);
        // Any lookup failure leads to the create attempt; CREATE_NEW fails on a file that already
        // exists, so such a destination returns the create failure.
        if (!dest) {
            // A destination that does not exist has no short path: make it, empty, first.
            tavro::UniqueHandle made(CreateFileA(destination.c_str(), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!made) return tavro::LastFailure("CreateFileA", destination);
            // Only the handle is closed here; the empty file stays on disk even if the second
            // short-path lookup below fails.
            made.reset();
            dest = ShortPath(destination);
            if (!dest) return dest.failure();
        }
        target = dest.value();
    }
    return target + "=" + source.value() + kLineEnd;
}

// Deletes the file and writes it anew with the section header and only this run's pending lines,
// so everything else the file held is dropped. Fails when the file cannot be deleted.
tavro::WinStatus WinInitRenames::Rebuild()
{
    const std::string path = FilePath();
    if (!DeleteFileA(path.c_str())) return tavro::LastFailure("DeleteFileA", path);
    tavro::UniqueHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return tavro::LastFailure("CreateFileA", path);
    std::string content = std::string(kSection) + kLineEnd;
    // The line Insert is placing is not in pending_ yet; Insert adds it to the rebuilt file
    // itself.
    for (const auto& line : pending_) content += line;
    DWORD written = 0;
    if (!WriteFile(file.get(), content.data(), DWORD(content.size()), &written, nullptr) ||
        written != content.size())
        return tavro::LastFailure("WriteFile", path);
    if (!file.close()) return tavro::LastFailure("CloseHandle", path);
    return tavro::WinStatus::Ok();
}

tavro::WinStatus WinInitRenames::Insert(const std::string& line)
{
    const std::string path = FilePath();
    auto opened = OpenExclusive(path);
    if (!opened) return opened.failure();
    tavro::UniqueHandle file = std::move(opened.value());
    const std::string header = std::string(kSection) + kLineEnd;
    DWORD size = GetFileSize(file.get(), nullptr);
    if (size == INVALID_FILE_SIZE) return tavro::LastFailure("GetFileSize", path);
    // Example: a 61400-byte file, a 30-byte line and the 10-byte "[Rename]\r\n" sum to 61440,
    // which is not below kSizeLimit, so the file is rebuilt.
    if (size + line.size() + header.size() >= kSizeLimit) {
        // The exclusive handle must be closed first, or the delete in Rebuild would fail on the
        // sharing violation.
        file.reset();
        if (auto rebuilt = Rebuild(); !rebuilt) return rebuilt;
        opened = OpenExclusive(path);
        if (!opened) return opened.failure();
        file = std::move(opened.value());
        size = GetFileSize(file.get(), nullptr);
        if (size == INVALID_FILE_SIZE) return tavro::LastFailure("GetFileSize", path);
    }

    // Room for the line, a section header and a line end closing a last line without one.
    const size_t room = size + header.size() + std::strlen(kLineEnd) + line.size();
    size_t newSize = 0;
    {
        tavro::UniqueHandle mapping(
            CreateFileMappingA(file.get(), nullptr, PAGE_READWRITE, 0, DWORD(room), nullptr));
        if (!mapping) return tavro::LastFailure("CreateFileMappingA", path);
        tavro::UniqueMappedView view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, room));
        if (!view) return tavro::LastFailure("MapViewOfFile", path);
        char* text = static_cast<char*>(view.get());
        // Only the original size bytes are searched, not the zero-filled tail.
        size_t at = InsertionPoint(text, size);
        std::string insert = line;
        if (at == std::string::npos) {
            at = size;
            insert = header + line;
            // Example: a file holding just "A=B" with no line feed gets "\r\n[Rename]\r\n" and the
            // line appended at 3.
            if (size > 0 && text[size - 1] != '\n') insert = kLineEnd + insert;
        } else if (at == size && size > 0 && text[size - 1] != '\n') {
            insert = kLineEnd + insert;
        }
        // The ranges overlap, hence memmove. The text ends at size plus insert.size(), which never
        // exceeds room.
        std::memmove(text + at + insert.size(), text + at, size - at);
        std::memcpy(text + at, insert.data(), insert.size());
        newSize = size + insert.size();
        if (!FlushViewOfFile(view.get(), newSize))
            return tavro::LastFailure("FlushViewOfFile", path);
    }
    // Cut the file to the text (the mapping made it as long as the room).
    LARGE_INTEGER end;
    // The block above has closed the view and the mapping; truncating a file below the extent of
    // an open mapping fails.
    end.QuadPart = LONGLONG(newSize);
    if (!SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) || !SetEndOfFile(file.get()))
        return tavro::LastFailure("SetEndOfFile", path);
    if (!file.close()) return tavro::LastFailure("CloseHandle", path);
    // The line is recorded only after it is on disk, so a later Rebuild writes it again.
    pending_.push_back(line);
    return tavro::WinStatus::Ok();
}

tavro::WinStatus WinInitRenames::Schedule(const std::string& existing,
                                          const std::string& destination)
{
    // A failure here leaves WinInit.ini untouched, though LineFor may already have created an
    // empty destination file.
    auto line = LineFor(existing, destination);
    if (!line) return line.failure();
    return Insert(line.value());
}

}  // namespace tvinstall
