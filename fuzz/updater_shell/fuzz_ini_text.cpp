// Fuzzes the ini tokenizer, reader and writer.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "IniSettings.h"
#include "IniTokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> tokens;
    // The whole input is tokenized as a single line; more than kMaxIniTokens tokens aborts the
    // run.
    if (tvupd::TokenizeIniLine(text, tokens) > tvupd::kMaxIniTokens) std::abort();
    tvupd::UpdateOptions options;
    tvupd::IniSettings settings;
    // The text is read, rendered back, and the rendered text is read into fresh objects for the
    // round-trip check below.
    tvupd::ReadIniText(text, options, settings);
    std::string written = tvupd::RenderIniText(options, settings);
    tvupd::UpdateOptions again;
    tvupd::IniSettings reread;
    tvupd::ReadIniText(written, again, reread);
    // The updater's own values survive a write and a read.
    if (again.maxLogSizeKb != options.maxLogSizeKb || again.proxyMode != options.proxyMode ||
        again.rebootMode != options.rebootMode || again.loggingEnabled != options.loggingEnabled)
        std::abort();
    return 0;
}
