// Signed texts: the announcement file and the server lists end with a line "sign=" and 80
// hexadecimal digits, a DSA signature over every byte before the first "sign=". The
// signature line ends the text: nothing but line ends (CR, LF) may follow its value, or the
// text is invalid, so a text is always parsed from exactly the bytes that were verified.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "SignatureAnchors.h"

namespace tavro {

// True when the zero-terminated text carries a valid signature by the built-in key.
bool VerifyTextSignature(const char* text);
// The same for text of any bytes: a zero byte counts as a byte after the signature line.
bool VerifySignedText(const std::string& text);
// The signed region of a server-list text when its signature is valid, else an empty text.
std::string VerifyListSignature(const std::string& text);

// The same checks against a given key (the two above use the built-in one).
bool VerifyTextSignatureWith(const DsaKeyTables& key, const char* text);
bool VerifySignedTextWith(const DsaKeyTables& key, const std::string& text);
std::string VerifyListSignatureWith(const DsaKeyTables& key, const std::string& text);

// The hashed value of a signed region: the five final SHA-1 state words h0..h4.
void TextSignatureHash(const void* region, size_t size, uint32_t state[5]);
// Hex value to signature bytes, a pair at a time: a pair that is not valid hex yields the
// value of its valid leading digit, or 0. Bytes beyond the value stay zero.
void HexToSignature(const char* hex, size_t length, uint8_t sig[40]);

}  // namespace tavro
