// Build helper: makes the development key set, the anchor source and signed test texts.
// Compiled with the host compiler when a build is configured (see cmake/TavroKeys.cmake),
// also in the two Windows builds, whose own compilers make no programs that run here.
#include <cstdio>
#include <cstring>
#include <string>

#include "KeySet.h"
#include "TextSigner.h"

// Dispatches on argv[1]. It exits 0 when the chosen command succeeds, 1 with "tvkeys: <error>"
// when the command fails, and 2 with the usage text when the command is unknown or has the wrong
// number of arguments.
int main(int argc, char** argv)
{
    std::string error;
    // Matches a command together with an exact count of arguments after it, so argc must equal
    // args + 2 (the program name plus the command). For example, "tvkeys anchors A.pem OUT.cpp"
    // has argc 4 = 2 + 2.
    auto is = [&](const char* command, int args) {
        return argc == args + 2 && std::strcmp(argv[1], command) == 0;
    };
    if (is("keygen", 1)) {
        if (tvsign::GenerateKeySet(argv[2], true, error)) return 0;
    } else if (is("anchors", 2)) {
        if (tvsign::WriteAnchorsSource(argv[2], argv[3], error)) return 0;
    } else if (is("sign-text", 3) || is("sign-list", 3) || is("sign-list-scrambled", 3)) {
        // sign-* KEYFILE IN OUT
        std::string text;
        // The input is read first, and the same string is later written to OUT, so whatever the
        // signer leaves in text is what lands in the output file.
        if (!tvsign::ReadFile(argv[3], text)) {
            error = std::string("can't read ") + argv[3];
        } else {
            // sign-text goes to SignText, while both list commands go to SignList; the flag is
            // true only for sign-list-scrambled.
            bool ok =
                std::strcmp(argv[1], "sign-text") == 0
                    ? tvsign::SignText(argv[2], text, error)
                    : tvsign::SignList(argv[2], text,
                                       std::strcmp(argv[1], "sign-list-scrambled") == 0, error);
            if (ok && tvsign::WriteFile(argv[4], text)) return 0;
            // When signing failed, the signer's own error is kept; only a failed write after a
            // successful signing replaces it.
            if (ok) error = std::string("can't write ") + argv[4];
        }
    } else if (argc >= 5 && std::strcmp(argv[1], "make-list") == 0) {
        // make-list KEY.pem OUT LAYOUT[+scrambled] NAME=URL...
        std::string layoutName = argv[4], text;
        const std::string kScrambledSuffix = "+scrambled";
        // The name must be strictly longer than the suffix, so a bare "+scrambled" is not trimmed
        // to an empty name. For example, "windows+scrambled" (17 chars) ends in the 10-char
        // suffix, so scramble is true and the name becomes "windows".
        bool scramble = layoutName.size() > kScrambledSuffix.size() &&
                        layoutName.compare(layoutName.size() - kScrambledSuffix.size(),
                                           kScrambledSuffix.size(), kScrambledSuffix) == 0;
        if (scramble) layoutName.resize(layoutName.size() - kScrambledSuffix.size());
        tvsign::ListLayout layout;
        if (!tvsign::ListLayoutFromName(layoutName, layout)) {
            error = "unknown list layout " + layoutName;
        } else if (tvsign::MakeServerList(argv[2], layout,
                                          std::vector<std::string>(argv + 5, argv + argc), scramble,
                                          text, error)) {
            if (tvsign::WriteFile(argv[3], text)) return 0;
            error = std::string("can't write ") + argv[3];
        }
    } else if (is("rsa-blocks", 2)) {
        if (tvsign::WriteRsaTestBlocks(argv[2], argv[3], error)) return 0;
    } else if (is("rsa-sha256-blocks", 2)) {
        if (tvsign::WriteRsaSha256TestBlocks(argv[2], argv[3], error)) return 0;
    } else if (is("forged-chain", 2)) {
        if (tvsign::WriteForgedIssuerChain(argv[2], argv[3], error)) return 0;
    } else if (is("resign-attributes", 4)) {
        // resign-attributes keep|wrong|missing IN.pe KEY.pem OUT.pe
        const std::string how = argv[2];
        // Any word other than "wrong" or "missing", including a misspelling, falls through to
        // kKeep without an error.
        const tvsign::DigestAttribute change = how == "wrong" ? tvsign::DigestAttribute::kWrong
                                               : how == "missing"
                                                   ? tvsign::DigestAttribute::kMissing
                                                   : tvsign::DigestAttribute::kKeep;
        if (tvsign::WriteResignedAttributes(argv[3], change, argv[4], argv[5], error)) return 0;
    } else {
        // Reached for an unknown command or a wrong argument count; exit code 2 keeps this apart
        // from a command that ran and failed.
        std::fprintf(
            stderr,
            "usage: tvkeys keygen DIR | anchors ANCHORS.pem OUT.cpp |\n"
            "       sign-text|sign-list|sign-list-scrambled KEY.pem IN OUT |\n"
            "       make-list KEY.pem OUT lines|windows|custom|enterprise[+scrambled] "
            "NAME=URL... |\n"
            "       rsa-blocks|rsa-sha256-blocks KEY.pem OUTDIR | forged-chain KEYDIR OUT.pem |\n"
            "       resign-attributes keep|wrong|missing IN.pe KEY.pem OUT.pe\n");
        return 2;
    }
    // Reached only after a command failed; error holds the helper's message or one set above.
    std::fprintf(stderr, "tvkeys: %s\n", error.c_str());
    return 1;
}
