// The validator that lets a partial download be continued: the answer's strong ETag, else its
// Last-Modified, kept in a small file beside the partial file and sent back as If-Range with
// the byte range, so that a server whose file changed since answers with the whole new file
// instead of a tail to splice onto the old head. A partial file without a validator is
// fetched whole. Portable: tested natively as well as used by the WinInet transport.
#pragma once

#include <string>

namespace transport {

// The file beside a partial file NAME that holds its validator.
constexpr const char* kValidatorSuffix = ".validator";
// Longest validator kept; longer ones are not used.
constexpr std::size_t kMaxValidatorLength = 256;

// The validator an answer's headers give: the ETag when it is strong (not "W/..."), else
// Last-Modified; empty when neither is usable (missing, longer than kMaxValidatorLength, or
// holding a byte that is not a visible character or a blank).
std::string ChooseValidator(const std::string& etag, const std::string& lastModified);

// The usable validator kept for the partial file at partialPath, empty when there is none.
std::string ReadValidator(const std::string& partialPath);

// Keeps validator for the partial file at partialPath; an empty validator removes the kept
// one. False when the file could not be written.
bool KeepValidator(const std::string& partialPath, const std::string& validator);

}  // namespace transport
