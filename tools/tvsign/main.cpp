// tvsign: the maker's signer. Makes the key set, signs texts, server lists and programs,
// and checks what is to be published with the updater's own verification code and its
// built-in anchors, so that the answer is the one clients will get.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "Announcement.h"
#include "DsaVerify.h"
#include "FileSignature.h"
#include "KeySet.h"
#include "ListScramble.h"
#include "SignatureTrace.h"
#include "TextSignature.h"
#include "TextSigner.h"

#ifndef TVSIGN_DEFAULT_KEYS
#define TVSIGN_DEFAULT_KEYS "devkeys"
#endif

namespace {

std::string g_firstReason;

void CollectReason(const char* text)
{
    // Traces come in pairs (label, reason + line feed); keep the first reason.
    size_t length = std::strlen(text);
    if (g_firstReason.empty() && length > 0 && text[length - 1] == '\n')
        g_firstReason.assign(text, length - 1);
}

// The unsigned announcement: the key lines in a "[windows]" section with CR LF, then an empty
// "[signature]" section for the signature line. Every line must be one the updater reads as
// a key line (its own reader decides), without a line end of its own.
bool ComposeAnnouncement(const std::vector<std::string>& lines, std::string& text,
                         std::string& error)
{
    text = "[windows]\r\n";
    for (const std::string& line : lines) {
        tvannounce::Announcement probe;
        if (line.find_first_of("\r\n") != std::string::npos ||
            !tvannounce::ReadAnnouncementText("[windows]\n" + line + "\n", probe)) {
            error = "not an announcement key line: " + line;
            return false;
        }
        text += line + "\r\n";
    }
    text += "[signature]\r\n";
    if (text.size() > tvannounce::kMaxAnnouncementBytes) {
        error = "announcement longer than the updater reads";
        return false;
    }
    return true;
}

int Usage()
{
    std::fprintf(
        stderr,
        "usage: tvsign [--keys DIR] COMMAND ...\n"
        "  keygen DIR                 make a new key set in DIR (text key, two issuing\n"
        "                             authorities, signing certificate, anchors.pem)\n"
        "  sign-text FILE [-o OUT]    append the \"sign=\" line to a text\n"
        "  sign-list FILE [-o OUT] [--scramble]\n"
        "                             the same for a server list, optionally scrambled\n"
        "  make-list OUT --layout lines|windows|custom|enterprise [--scramble] NAME=URL...\n"
        "                             write a signed server list (\"update.tvl\" with lines or\n"
        "                             section windows, \"custom.tvl\" with windows.custom);\n"
        "                             only the line layout can be scrambled\n"
        "  make-announcement OUT KEY=VALUE...\n"
        "                             write a signed announcement (\"tavro32.flg\") with the\n"
        "                             given key lines, e.g. LinkDownload=URL Type=4\n"
        "  sign-file PE [-o OUT] [--chain PEM --key PEM]\n"
        "                             code-sign a program (SHA-1, via osslsigncode)\n"
        "  verify-text FILE | verify-list FILE | verify-file PE\n"
        "                             check with the updater's code and built-in anchors;\n"
        "                             prints \"valid\" (exit 0) or \"invalid: REASON\" (exit 1)\n"
        "Default key set: %s\n",
        TVSIGN_DEFAULT_KEYS);
    return 2;
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "tvsign: %s\n", message.c_str());
    return 2;
}

int Verdict(bool valid, const std::string& reason)
{
    if (valid) {
        std::printf("valid\n");
        return 0;
    }
    std::printf("invalid: %s\n", reason.empty() ? "signature check failed" : reason.c_str());
    return 1;
}

// Why a text check failed, in the order the check runs.
std::string TextReason(const std::string& text, bool list)
{
    size_t mark = text.find("sign=");
    std::string value;
    if (list) {
        size_t eq = text.rfind('=');
        if (eq == std::string::npos) return "no signature value";
        value = text.substr(eq + 1, 80);
        if (value.empty() || value.size() % 2) return "signature value has an odd or empty length";
    } else {
        if (mark == std::string::npos) return "no \"sign=\" line";
        if (mark == 0) return "nothing before \"sign=\"";
        value = text.substr(mark + 5);
        value = value.substr(0, value.find_first_of("\r\n"));
        if (value.size() != 80)
            return "signature value is " + std::to_string(value.size()) + " characters, not 80";
    }
    uint8_t sig[40];
    tavro::HexToSignature(value.data(), value.size(), sig);
    uint32_t state[5];
    tavro::TextSignatureHash(text.data(), mark == std::string::npos ? text.size() : mark, state);
    switch (tavro::DsaVerifyCore(tavro::BuiltInTextKey(), state, sig)) {
        case tavro::kDsaZero: return "r or s is zero (0707)";
        case tavro::kDsaRange: return "r or s is not less than q (7707)";
        case tavro::kDsaMismatch: return "signature does not match (0F0F)";
        default: return "signature check failed";
    }
}

int SignOsslsigncode(const std::string& in, const std::string& out, const std::string& chain,
                     const std::string& key)
{
    std::string tmp = out + ".tvsign-tmp";
    unlink(tmp.c_str());
    std::vector<const char*> args = {
        "osslsigncode", "sign", "-certs",   chain.c_str(), "-key",      key.c_str(), "-h",
        "sha1",         "-in",  in.c_str(), "-out",        tmp.c_str(), nullptr};
    pid_t pid = fork();
    if (pid < 0) return Fail("can't start osslsigncode");
    if (pid == 0) {
        // osslsigncode reports on stdout; keep ours for the verdicts.
        dup2(2, 1);
        execvp(args[0], const_cast<char* const*>(args.data()));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        unlink(tmp.c_str());
        return Fail("osslsigncode failed on " + in);
    }
    if (std::rename(tmp.c_str(), out.c_str()) != 0) return Fail("can't write " + out);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string keys = TVSIGN_DEFAULT_KEYS, out, chain, key, layoutName;
    bool scramble = false;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto next = [&](std::string& to) {
            if (i + 1 >= args.size()) return false;
            to = args[++i];
            return true;
        };
        if (a == "--keys") {
            if (!next(keys)) return Usage();
        } else if (a == "-o") {
            if (!next(out)) return Usage();
        } else if (a == "--chain") {
            if (!next(chain)) return Usage();
        } else if (a == "--key") {
            if (!next(key)) return Usage();
        } else if (a == "--layout") {
            if (!next(layoutName)) return Usage();
        } else if (a == "--scramble") {
            scramble = true;
        } else {
            positional.push_back(a);
        }
    }
    if (!positional.empty() && positional[0] == "make-list") {
        // make-list OUT NAME=URL...: the servers in the order given.
        tvsign::ListLayout layout;
        if (positional.size() < 2 || !tvsign::ListLayoutFromName(layoutName, layout))
            return Usage();
        std::string error, text;
        const std::vector<std::string> entries(positional.begin() + 2, positional.end());
        if (!tvsign::MakeServerList(keys + "/" + tvsign::kTextKeyFile, layout, entries, scramble,
                                    text, error))
            return Fail(error);
        if (!tvsign::WriteFile(positional[1], text)) return Fail("can't write " + positional[1]);
        return 0;
    }
    if (!positional.empty() && positional[0] == "make-announcement") {
        // make-announcement OUT KEY=VALUE...: the key lines in the order given.
        if (positional.size() < 3) return Usage();
        std::string error, text;
        const std::vector<std::string> lines(positional.begin() + 2, positional.end());
        if (!ComposeAnnouncement(lines, text, error) ||
            !tvsign::SignText(keys + "/" + tvsign::kTextKeyFile, text, error))
            return Fail(error);
        if (!tvsign::WriteFile(positional[1], text)) return Fail("can't write " + positional[1]);
        return 0;
    }
    if (positional.size() != 2) return Usage();
    const std::string& command = positional[0];
    const std::string& file = positional[1];
    if (out.empty()) out = file;
    std::string error, text;

    if (command == "keygen") {
        if (!tvsign::GenerateKeySet(file, false, error)) return Fail(error);
        std::printf("key set written to %s (keep the .key and text-key.pem files secret)\n",
                    file.c_str());
        return 0;
    }
    if (command == "sign-text" || command == "sign-list") {
        if (!tvsign::ReadFile(file, text)) return Fail("can't read " + file);
        std::string keyFile = keys + "/" + tvsign::kTextKeyFile;
        bool ok = command == "sign-text" ? tvsign::SignText(keyFile, text, error)
                                         : tvsign::SignList(keyFile, text, scramble, error);
        if (!ok) return Fail(error);
        if (!tvsign::WriteFile(out, text)) return Fail("can't write " + out);
        return 0;
    }
    if (command == "sign-file") {
        if (chain.empty()) chain = keys + "/" + tvsign::kSignerChainFile;
        if (key.empty()) key = keys + "/" + tvsign::kSignerKeyFile;
        return SignOsslsigncode(file, out, chain, key);
    }
    tavro::SetSignatureTraceHook(CollectReason);
    if (command == "verify-text") {
        if (!tvsign::ReadFile(file, text)) return Fail("can't read " + file);
        // The updater reads the text as a zero-terminated string.
        text = text.c_str();
        bool valid = tavro::VerifyTextSignature(text.c_str());
        return Verdict(valid, valid ? "" : TextReason(text, false));
    }
    if (command == "verify-list") {
        if (!tvsign::ReadFile(file, text)) return Fail("can't read " + file);
        if (text.find("sign=") == std::string::npos)
            tavro::ScrambleServerList(&text[0], text.size());
        bool valid = !tavro::VerifyListSignature(text).empty();
        return Verdict(valid, valid ? "" : TextReason(text, true));
    }
    if (command == "verify-file") {
        // The path in the locale's multibyte encoding, as the host's file seam converts it back.
        std::wstring wide(file.size() + 1, L'\0');
        size_t length = std::mbstowcs(&wide[0], file.c_str(), wide.size());
        if (length == size_t(-1)) return Fail("can't convert the file name " + file);
        wide.resize(length);
        bool valid = tavro::VerifyFileSignature(wide.c_str());
        return Verdict(valid, g_firstReason);
    }
    return Usage();
}
