// libFuzzer target: the update-area statement's reader and verification on hostile bytes,
// with the development area keys built in. Whatever the input: no crash, no sanitizer
// finding; a refusal leaves the statement empty and gives a one-line reason; an accepted
// statement holds only names the format allows and names the update list. Inputs of 14 bytes
// are also read as a UTC stamp, which must give back the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "AreaStatement.h"

namespace {

void Fail(const char* what)
{
    std::fprintf(stderr, "area statement: %s\n", what);
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    tvarea::AreaStatement statement;
    const tvarea::AreaCheck check =
        tvarea::VerifyAreaStatement(bytes, tvarea::BuiltInAreaKeys(), statement);
    if (!check) {
        if (check.reason.empty() || check.reason.find('\n') != std::string::npos)
            Fail("a refusal without a one-line reason");
        if (!statement.objects.empty() || statement.release != 0 || !statement.keyId.empty())
            Fail("a refused statement was not left empty");
    } else {
        if (!statement.Find(tvarea::kUpdateListName)) Fail("accepted without the update list");
        for (const tvarea::AreaObject& object : statement.objects)
            if (object.name.empty() || object.name.find("..") != std::string::npos ||
                object.name.find_first_of("/\\:% ") != std::string::npos ||
                object.size > tvarea::kMaxObjectSize)
                Fail("accepted an object the format forbids");
        tvarea::CheckAreaFreshness(statement, 0, statement.release);
    }
    int64_t seconds = 0;
    if (size == 14 && tvarea::ParseUtcStamp(bytes, seconds) && tvarea::UtcStamp(seconds) != bytes)
        Fail("a UTC stamp does not round-trip");
    return 0;
}
