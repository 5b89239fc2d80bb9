// Fuzzes command-line splitting and option parsing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "CommandLine.h"

// Each fuzz input is one whole command-line string that follows a fixed program path.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string raw(reinterpret_cast<const char*>(data), size);
    // The split must give no more than kMaxCommandWords words, or the run aborts.
    std::vector<std::string> words = tvupd::SplitCommandLine("C:\\Tavro\\tavroupw.exe", raw);
    if (words.size() > static_cast<std::size_t>(tvupd::kMaxCommandWords)) std::abort();
    tvupd::UpdateOptions options;
    tvupd::OptionWords w = tvupd::CollectOptionWords(words, options);
    // ParseOptions is given a copy of the rejected words rather than w.rejected itself.
    std::vector<std::string> rejected = w.rejected;
    tvupd::ParseOptions(w.options, options, rejected);
    // Each text field the parse can fill must stay within kOptionFieldMax characters, whatever the
    // input.
    for (const std::string* field :
         {&options.cmdUrl, &options.cmdUser, &options.cmdPassword, &options.cmdProxy,
          &options.cmdProxyUser, &options.cmdProxyPassword, &options.dirOverride})
        if (field->size() > tvupd::kOptionFieldMax) std::abort();
    std::string collected;
    // Every split word goes through AppendFlagParameter into one growing string; the result is not
    // checked, so only crashes count here.
    for (const std::string& word : words) tvupd::AppendFlagParameter(collected, word);
    return 0;
}
