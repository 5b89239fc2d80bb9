// The message boxes the update engine asks for. The engine has no window layer of its own: the
// program's main window implements this (and shows nothing in silent runs); tests record the
// calls.
#pragma once

#include <string>

namespace tavro {

enum class PromptIcon { kError, kWarning, kInformation, kQuestion };
enum class PromptButtons { kOk, kOkCancel, kYesNo };
enum class PromptAnswer { kOk, kCancel, kYes, kNo };

class UpdatePrompts {
public:
    virtual ~UpdatePrompts() = default;
    // A modal box with a headline and a detail text (either may be empty); returns the button
    // the user chose.
    virtual PromptAnswer ShowBox(const std::string& headline, const std::string& detail,
                                 PromptIcon icon, PromptButtons buttons) = 0;
};

}  // namespace tavro
