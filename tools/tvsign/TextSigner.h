// Signing of texts with the maker's DSA key, in the updater's conventions: the signature
// line "sign=" and 80 hex digits (r then s, each 20 bytes little-endian) over every byte
// before it, the hashed value being the integer of the SHA-1 state words h0..h4.
#pragma once
#include <string>
#include <vector>

namespace tvsign {

// Appends the signature line to `text` (a line end first when the text does not end with
// one; CR LF when the text uses CR LF). Fails when the text already holds "sign=".
bool SignText(const std::string& keyFile, std::string& text, std::string& error);
// The same for a server list; with `scramble` the result is turned into the scrambled form.
bool SignList(const std::string& keyFile, std::string& text, bool scramble, std::string& error);

// The layouts of a server list: every line a server, the servers in section "windows" or in
// section "windows.custom" (the custom list), or in section "enterprise.windows" (lists for
// the other kind of client, which this updater refuses).
enum class ListLayout { kLines, kWindows, kCustom, kEnterprise };
// The layout named "lines", "windows", "custom" or "enterprise"; false for another name.
bool ListLayoutFromName(const std::string& name, ListLayout& layout);
// The unsigned text of a list: "name=URL" lines with CR LF, in a section when the layout has
// one, followed by an empty "[signature]" section so that the signature line stays outside
// the servers' section. Fails on an entry without "=" or with a line end in it.
bool ComposeServerList(ListLayout layout, const std::vector<std::string>& entries,
                       std::string& text, std::string& error);
// Composed, signed and, with `scramble`, scrambled. The updater reads section lines from the
// file as stored, so only the line layout can be scrambled; the others are refused.
bool MakeServerList(const std::string& keyFile, ListLayout layout,
                    const std::vector<std::string>& entries, bool scramble, std::string& text,
                    std::string& error);

bool ReadFile(const std::string& path, std::string& data);
// Writes beside the target and renames over it.
bool WriteFile(const std::string& path, const std::string& data);

}  // namespace tvsign
