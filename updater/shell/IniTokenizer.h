// Tokenizer of ini lines (also used for language-file lines): blanks, control characters and
// commas separate tokens, the first '=' outside quotes is a separator, ';' starts a comment,
// a token opened by '"' runs to the next '"'.
#pragma once

#include <string>
#include <vector>

namespace tvupd {

constexpr int kMaxIniTokens = 64;
constexpr std::size_t kMaxIniLine = 1024;

// Splits line into at most kMaxIniTokens tokens; returns the token count.
int TokenizeIniLine(const std::string& line, std::vector<std::string>& tokens);

}  // namespace tvupd
