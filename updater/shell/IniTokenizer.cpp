// Ini line tokenizer.
#include "IniTokenizer.h"

namespace tvupd {
namespace {

bool IsSeparator(char c)
{
    // Every byte up to and including the blank (so all control characters) and the comma separates
    // tokens; the cast keeps bytes above 127 out of this range.
    return static_cast<unsigned char>(c) <= ' ' || c == ',';
}

}  // namespace

int TokenizeIniLine(const std::string& line, std::vector<std::string>& tokens)
{
    tokens.clear();
    bool equalSeen = false;
    std::size_t i = 0;
    // Only the first kMaxIniLine characters are looked at, so anything after them is ignored.
    const std::size_t n = line.size() < kMaxIniLine ? line.size() : kMaxIniLine;
    while (i < n && static_cast<int>(tokens.size()) < kMaxIniTokens) {
        char c = line[i];
        if (IsSeparator(c)) {
            ++i;
            continue;
        }
        if (c == ';') break;
        // Only the first '=' outside quotes is a separator; later ones are kept as token
        // characters.
        if (c == '=' && !equalSeen) {
            equalSeen = true;
            ++i;
            continue;
        }
        std::string token;
        // A doubled quote is not a quoted token: it takes the plain branch, so a line reading ""
        // yields a token of two quote characters.
        if (c == '"' && !(i + 1 < n && line[i + 1] == '"')) {
            // Quoted token: up to the next quote, both quotes dropped.
            ++i;
            while (i < n && line[i] != '"') token += line[i++];
            // An unclosed quote runs to the end of the line.
            if (i < n) ++i;
        } else {
            while (i < n) {
                char d = line[i];
                if (IsSeparator(d) || d == ';' || (d == '=' && !equalSeen && !token.empty())) break;
                token += d;
                ++i;
            }
        }
        tokens.push_back(token);
    }
    if (!tokens.empty() && tokens[0] == "=") tokens.erase(tokens.begin());
    // After "a==b" the second '=' begins the value token, giving "a" and "=b"; this strip turns it
    // into "a" and "b".
    if (tokens.size() >= 2 && !tokens[1].empty() && tokens[1][0] == '=') tokens[1].erase(0, 1);
    return static_cast<int>(tokens.size());
}

}  // namespace tvupd
