// lngpack: language files for the updater.
//   lngpack pack TEXT OUT [LANGUAGE-NAME]   body lines of TEXT into the language file OUT
//   lngpack check FILE                      "accepted <n> messages" or "rejected: <reason>"
//   lngpack dump FILE                       the decoded messages, one per line, numbered
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "LanguageFile.h"

namespace {

bool ReadAll(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// One message on one line: line breaks, tabs and backslashes written as escapes.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

int Usage()
{
    std::cerr << "usage: lngpack pack TEXT OUT [LANGUAGE-NAME]\n"
                 "       lngpack check FILE\n"
                 "       lngpack dump FILE\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return Usage();
    std::string command = argv[1];
    if (command == "pack") {
        if (argc < 4 || argc > 5) return Usage();
        std::string body;
        if (!ReadAll(argv[2], body)) {
            std::cerr << "lngpack: cannot read " << argv[2] << "\n";
            return 1;
        }
        std::string file = tvupd::EncodeLanguageFile(body, argc == 5 ? argv[4] : "English");
        std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
        if (!out || !out.write(file.data(), static_cast<std::streamsize>(file.size())) ||
            !out.flush()) {
            std::cerr << "lngpack: cannot write " << argv[3] << "\n";
            return 1;
        }
        return 0;
    }
    if ((command == "check" || command == "dump") && argc == 3) {
        std::string bytes;
        if (!ReadAll(argv[2], bytes)) {
            std::cout << "rejected: cannot read " << argv[2] << "\n";
            return 1;
        }
        tvupd::DecodedLanguage decoded = tvupd::DecodeLanguageFile(bytes);
        if (!decoded.accepted) {
            std::cout << "rejected: " << decoded.reason << "\n";
            return 1;
        }
        if (command == "check") {
            std::cout << "accepted " << decoded.messages.size() << " messages\n";
        } else {
            for (std::size_t i = 0; i < decoded.messages.size(); ++i)
                std::cout << i << "\t" << Escaped(decoded.messages[i]) << "\n";
        }
        return 0;
    }
    return Usage();
}
