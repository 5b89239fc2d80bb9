// Text signing with OpenSSL's DSA.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "TextSigner.h"

#include "OpensslOwned.h"

#include <openssl/bn.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "ListScramble.h"

namespace tvsign {

namespace {

// Reads the PEM private key and refuses any key that is not DSA. It hashes region with SHA-1,
// signs the reordered hash, and decodes the DER signature into r and s. hex becomes 80 uppercase
// hex digits: r then s, each 20 bytes little-endian.
bool SignatureHex(const std::string& keyFile, const std::string& region, std::string& hex,
                  std::string& error)
{
    Owned<FILE> f(std::fopen(keyFile.c_str(), "r"));
    Owned<EVP_PKEY> key(f ? PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_DSA) {
        error = "can't read the DSA key " + keyFile;
        return false;
    }
    // H as big-endian bytes: the state words h4, h3, h2, h1, h0, each big-endian, which is
    // the standard digest with its five 4-byte groups in reverse order.
    unsigned char digest[SHA_DIGEST_LENGTH], h[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(region.data()), region.size(), digest);
    // Example: h[0..3] = digest[16..19], h[4..7] = digest[12..15], and so on up to h[16..19] =
    // digest[0..3]. Inside each 4-byte group the byte order is kept.
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b) h[4 * i + b] = digest[4 * (4 - i) + b];

    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    // The DER SEQUENCE of two INTEGERs below a 160-bit q takes well under 128 bytes.
    unsigned char der[128];
    size_t derLength = sizeof der;
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
        EVP_PKEY_sign(ctx.get(), der, &derLength, h, sizeof h) <= 0) {
        error = "DSA signing failed";
        return false;
    }
    const unsigned char* p = der;
    Owned<DSA_SIG> sig(d2i_DSA_SIG(nullptr, &p, long(derLength)));
    const BIGNUM *r = nullptr, *s = nullptr;
    if (sig) DSA_SIG_get0(sig.get(), &r, &s);
    unsigned char bytes[40];
    // BN_bn2lebinpad returns -1 when a value needs more than 20 bytes. r and s are padded with
    // zero bytes at the high end, so each half always has exactly 20 bytes.
    if (!r || !s || BN_bn2lebinpad(r, bytes, 20) != 20 || BN_bn2lebinpad(s, bytes + 20, 20) != 20) {
        error = "DSA signing failed";
        return false;
    }
    hex.clear();
    char buf[3];
    // "%02X" writes two uppercase digits plus the terminating NUL into the 3-byte buffer. Forty
    // bytes give the 80 characters the signature line needs.
    for (unsigned char b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        hex += buf;
    }
    return true;
}

}  // namespace

// The signed region is every byte before "sign=", including any line end added here. An existing
// "sign=" is refused because TextReason, in main.cpp, treats the first occurrence as the end of
// the signed region.
bool SignText(const std::string& keyFile, std::string& text, std::string& error)
{
    if (text.find("sign=") != std::string::npos) {
        error = "the text already holds \"sign=\"";
        return false;
    }
    // Example: for "a\r\nb" the text becomes "a\r\nb\r\n", then the sign line, also ending in CR
    // LF. An empty text stays empty, so the signature covers no bytes.
    const char* lineEnd = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    if (!text.empty() && text.back() != '\n') text += lineEnd;
    std::string hex;
    if (!SignatureHex(keyFile, text, hex, error)) return false;
    text += "sign=" + hex + lineEnd;
    return true;
}

bool SignList(const std::string& keyFile, std::string& text, bool scramble, std::string& error)
{
    if (!SignText(keyFile, text, error)) return false;
    // Scrambling happens after signing, so the signature covers the plain text.
    if (scramble) {
        tavro::ScrambleServerList(&text[0], text.size());
        // The updater descrambles only a file without "sign=" in its raw bytes.
        if (text.find("sign=") != std::string::npos) {
            error = "the scrambled list happens to hold \"sign=\"; change the text a little";
            return false;
        }
    }
    return true;
}

bool ListLayoutFromName(const std::string& name, ListLayout& layout)
{
    if (name == "lines")
        layout = ListLayout::kLines;
    else if (name == "windows")
        layout = ListLayout::kWindows;
    else if (name == "custom")
        layout = ListLayout::kCustom;
    else if (name == "enterprise")
        layout = ListLayout::kEnterprise;
    else
        return false;
    return true;
}

bool ComposeServerList(ListLayout layout, const std::vector<std::string>& entries,
                       std::string& text, std::string& error)
{
    // Indexed by the ListLayout value, so the order must follow the enum: kLines has no section
    // and writes bare lines.
    static const char* const kSectionHeader[] = {nullptr, "[windows]", "[windows.custom]",
                                                 "[enterprise.windows]"};
    const char* header = kSectionHeader[static_cast<int>(layout)];
    text.clear();
    if (header) text += std::string(header) + "\r\n";
    for (const std::string& entry : entries) {
        // An empty entry fails too, because it has no '='. Any text that was already appended
        // stays in text when this fails.
        if (entry.find('=') == std::string::npos ||
            entry.find_first_of("\r\n") != std::string::npos) {
            error = "a server entry is NAME=URL on one line: \"" + entry + "\"";
            return false;
        }
        text += entry + "\r\n";
    }
    if (header) text += "[signature]\r\n";
    return true;
}

bool MakeServerList(const std::string& keyFile, ListLayout layout,
                    const std::vector<std::string>& entries, bool scramble, std::string& text,
                    std::string& error)
{
    // Checked before composing, so a refused request does not touch the key file.
    if (scramble && layout != ListLayout::kLines) {
        error =
            "only the line layout can be scrambled: the updater reads section lines from "
            "the file as stored";
        return false;
    }
    // Short-circuit: the text is signed only after composing succeeds.
    return ComposeServerList(layout, entries, text, error) &&
           SignList(keyFile, text, scramble, error);
}

bool ReadFile(const std::string& path, std::string& data)
{
    // Binary mode, so CR LF and NUL bytes reach the signer and the checks unchanged.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteFile(const std::string& path, const std::string& data)
{
    // The data goes to path + ".tmp" first, so a failed write never replaces an existing file. A
    // failed write leaves the .tmp file behind.
    std::string tmp = path + ".tmp";
    {
        // The inner scope closes the stream before the rename, so the renamed file is complete.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out.write(data.data(), std::streamsize(data.size())) || !out.flush()) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace tvsign
