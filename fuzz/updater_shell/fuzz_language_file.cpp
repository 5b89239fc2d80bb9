// Fuzzes the language-file decoder and the splay-tree coder.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "LanguageFile.h"
#include "SplayCoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    tvupd::DecodedLanguage d = tvupd::DecodeLanguageFile(bytes);
    // Only an accepted file is checked: it must hold exactly kMessageCount messages, each no
    // longer than MaxLength gives for its index.
    if (d.accepted) {
        if (d.messages.size() != static_cast<std::size_t>(tvupd::kMessageCount)) std::abort();
        for (std::size_t i = 0; i < d.messages.size(); ++i)
            if (d.messages[i].size() > tvupd::UpdaterMessages::MaxLength(static_cast<int>(i)))
                std::abort();
    }
    // The body parser runs on the same bytes whether or not the file was accepted; only crashes
    // are caught.
    tvupd::ParseLanguageBody(bytes);
    std::string packed = tvupd::SplayCompress(bytes);
    // Expanding the compressed bytes must give the input back byte for byte.
    if (tvupd::SplayExpand(reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size()) !=
        bytes)
        std::abort();
    return 0;
}
