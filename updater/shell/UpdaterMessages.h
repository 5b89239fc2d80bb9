// UpdaterMessages: the numbered message table of the updater (583 entries, 0 to 582). Every
// text the updater shows or logs is one of them; a language file replaces them as a whole.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tvupd {

constexpr int kMessageCount = 583;
constexpr std::size_t kMessageBuffer = 512;  // bytes per entry, terminator included

struct MessageDefault {
    const char* text;
    std::size_t maxLength;  // characters; 512 or more is clamped to 511
};

// The built-in entry n (0 <= n < kMessageCount).
const MessageDefault& DefaultMessage(int n);
// Whether no part of the program uses entry n (it keeps its number all the same).
bool IsReservedMessage(int n);

class UpdaterMessages {
public:
    // Allocates every entry and copies the defaults; false when memory is short.
    bool Build();
    bool built() const { return !texts_.empty(); }
    void ResetDefaults();
    // Entry n cut to its maximum length.
    void Set(int n, const std::string& text);
    // Entry n; an empty text for a number outside the table or before Build.
    const char* Text(int n) const;
    static std::size_t MaxLength(int n);

private:
    std::vector<std::string> texts_;
};

UpdaterMessages& TheUpdaterMessages();
bool BuildMessageTable();
const char* MessageText(int n);
// Entry n with its "%s" places filled from args in order, by substitution (a language file
// cannot turn a text into a format of its own); places without an argument stay as written.
std::string MessageWith(int n, const std::vector<std::string>& args);
std::string FillMessage(const std::string& text, const std::vector<std::string>& args);

}  // namespace tvupd
