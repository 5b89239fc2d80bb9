// Signing of texts with the maker's DSA key, in the updater's conventions: the signature
// line "sign=" and 80 hex digits (r then s, each 20 bytes little-endian) over every byte
// before it, the hashed value being the integer of the SHA-1 state words h0..h4.
#pragma once
#include <string>

namespace tvsign {

// Appends the signature line to `text` (a line end first when the text does not end with
// one; CR LF when the text uses CR LF). Fails when the text already holds "sign=".
bool SignText(const std::string& keyFile, std::string& text, std::string& error);
// The same for a server list; with `scramble` the result is turned into the scrambled form.
bool SignList(const std::string& keyFile, std::string& text, bool scramble, std::string& error);

bool ReadFile(const std::string& path, std::string& data);
// Writes beside the target and renames over it.
bool WriteFile(const std::string& path, const std::string& data);

}  // namespace tvsign
