// tvsign: the maker's signer. Makes the key set, signs texts, server lists and programs,
// and checks what is to be published with the updater's own verification code and its
// built-in anchors, so that the answer is the one clients will get.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "Announcement.h"
#include "AreaSigner.h"
#include "AreaStatement.h"
#include "DsaVerify.h"
#include "FileSignature.h"
#include "KeySet.h"
#include "ListScramble.h"
#include "SignatureTrace.h"
#include "TextSignature.h"
#include "TextSigner.h"

#ifndef TVSIGN_DEFAULT_KEYS
// A folder relative to the working directory, unless the build defines another.
#define TVSIGN_DEFAULT_KEYS "devkeys"
#endif

namespace {

// Filled by CollectReason through the signature trace hook. Only verify-file reads it.
std::string g_firstReason;

void CollectReason(const char* text)
{
    // Traces come in pairs (label, reason + line feed); keep the first reason.
    size_t length = std::strlen(text);
    // Only texts ending in a line feed are taken, and the first one wins. Example: the traces
    // "label" then "bad digest\n" give "bad digest".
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
        // A fresh probe for each line, so every line is judged on its own in a minimal "[windows]"
        // section with LF.
        tvannounce::Announcement probe;
        if (line.find_first_of("\r\n") != std::string::npos ||
            !tvannounce::ReadAnnouncementText("[windows]\n" + line + "\n", probe)) {
            error = "not an announcement key line: " + line;
            return false;
        }
        text += line + "\r\n";
    }
    text += "[signature]\r\n";
    // kMaxAnnouncementBytes is the limit the updater's reader uses.
    if (text.size() > tvannounce::kMaxAnnouncementBytes) {
        error = "announcement longer than the updater reads";
        return false;
    }
    return true;
}

// Exit 2 is shared with Fail. Verdicts use only 0 and 1, so a script can tell a tool error from
// "invalid".
int Usage()
{
    std::fprintf(
        stderr,
        "usage: tvsign [--keys DIR] COMMAND ...\n"
        "  keygen DIR                 make a new key set in DIR (text key, two issuing\n"
        "                             authorities, signing certificate, area keys\n"
        "                             area-key.pem and area-next-key.pem, anchors.pem)\n"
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
        "  sign-area AREA [--release N] [--expires YYYY-MM-DD] [--next]\n"
        "                             write AREA/tavro32.area: every file of the folder with\n"
        "                             its size and SHA-256, signed with the area key\n"
        "                             (area-key.pem, with --next area-next-key.pem); release\n"
        "                             default the current UTC time as YYYYMMDDhhmmss, expiry\n"
        "                             default 30 days on (a date: 00:00:00 UTC of that day)\n"
        "  verify-area AREA           check the statement with the updater's code and built-in\n"
        "                             area keys, and every file of the folder against it\n"
        "Default key set: %s\n",
        TVSIGN_DEFAULT_KEYS);
    return 2;
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "tvsign: %s\n", message.c_str());
    return 2;
}

void PrintAreaLines(const tvarea::AreaStatement& statement)
{
    std::printf("release %llu\nexpires %s\n", static_cast<unsigned long long>(statement.release),
                tvsign::DisplayTime(statement.expires).c_str());
}

// sign-area: the folder's statement, signed with the current or the next area key.
int SignArea(const std::string& area, const std::string& keys, const std::string& release,
             const std::string& expires, bool next)
{
    tvsign::AreaSignRequest request;
    request.area = area;
    // The key is chosen only by --next, always inside the --keys folder.
    request.keyFile = keys + "/" + (next ? tvsign::kAreaNextKeyFile : tvsign::kAreaKeyFile);
    // An empty string means the option was not given, and the request keeps its own value.
    if (!release.empty() && !tvsign::ParseRelease(release, request.release))
        return Fail("--release takes 1 to 18 digits without a leading zero: " + release);
    if (!expires.empty() && !tvsign::ParseExpiryDate(expires, request.expires))
        return Fail("--expires takes a date YYYY-MM-DD: " + expires);
    tvarea::AreaStatement statement;
    std::string error;
    if (!tvsign::SignAreaFolder(request, statement, error)) return Fail(error);
    std::printf("signed %zu objects with key %s\n", statement.objects.size(),
                statement.keyId.c_str());
    PrintAreaLines(statement);
    return 0;
}

// verify-area: "valid" with the release and expiry lines, or "invalid:" and every fault.
int VerifyArea(const std::string& area)
{
    tvarea::AreaStatement statement;
    std::vector<std::string> problems;
    std::string error;
    // The statement is checked against the built-in area keys at the current time in seconds.
    const bool valid = tvsign::VerifyAreaFolder(
        area, tvarea::BuiltInAreaKeys(), int64_t(std::time(nullptr)), statement, problems, error);
    // A non-empty error means the statement itself failed, so no release or expiry lines are
    // printed. Per-file problems come after those lines. valid may be false even with an empty
    // problems list, and that still exits 1.
    if (!error.empty()) {
        std::printf("invalid: %s\n", error.c_str());
        return 1;
    }
    PrintAreaLines(statement);
    for (const std::string& problem : problems) std::printf("invalid: %s\n", problem.c_str());
    if (!valid) return 1;
    std::printf("valid\n");
    return 0;
}

int Verdict(bool valid, const std::string& reason)
{
    if (valid) {
        std::printf("valid\n");
        return 0;
    }
    // The fallback covers checks that left no traced reason.
    std::printf("invalid: %s\n", reason.empty() ? "signature check failed" : reason.c_str());
    return 1;
}

// Why a text check failed, in the order the check runs.
std::string TextReason(const std::string& text, bool list)
{
    // For a text, the first "sign=" marks the end of the signed region. For a list, mark is used
    // only to limit the hashed length.
    size_t mark = text.find("sign=");
    std::string value;
    if (list) {
        // For a list the value starts after the last '=' and is capped at 80 characters. Example:
        // "a=b\r\nsign=" plus 80 digits and CR LF gives exactly the 80 digits.
        size_t eq = text.rfind('=');
        if (eq == std::string::npos) return "no signature value";
        value = text.substr(eq + 1, 80);
        if (value.empty() || value.size() % 2) return "signature value has an odd or empty length";
    } else {
        if (mark == std::string::npos) return "no \"sign=\" line";
        if (mark == 0) return "nothing before \"sign=\"";
        value = text.substr(mark + 5);
        value = value.substr(0, value.find_first_of("\r\n"));
        // A text value runs from "sign=" to the line end and must be exactly 80 characters.
        if (value.size() != 80)
            return "signature value is " + std::to_string(value.size()) + " characters, not 80";
    }
    uint8_t sig[40];
    tavro::HexToSignature(value.data(), value.size(), sig);
    uint32_t state[5];
    // Hashes up to the mark when there is one, otherwise the whole text.
    tavro::TextSignatureHash(text.data(), mark == std::string::npos ? text.size() : mark, state);
    // Reruns the core DSA check only to name which condition failed.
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
    // Output goes to a temporary file beside out. This lets out equal in, which it does by
    // default, and keeps a failed run from touching out. Any leftover temporary file from an
    // earlier run is removed first.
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
        // Reached only when execvp fails. _exit skips the parent's atexit handlers and stdio
        // buffers, and 127 reaches the parent as a non-zero exit, so the run is reported as
        // failed.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A signal or any non-zero exit counts as failure, and the partial output is removed.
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
    // Takes the user's locale, so mbstowcs in verify-file decodes paths in the user's encoding.
    std::setlocale(LC_ALL, "");
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string keys = TVSIGN_DEFAULT_KEYS, out, chain, key, layoutName, release, expires;
    bool scramble = false, nextKey = false;
    std::vector<std::string> positional;
    // Options may appear anywhere. An option that takes a value consumes the next argument, and a
    // missing value gives usage. Every other argument is positional, in order.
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
        } else if (a == "--release") {
            if (!next(release)) return Usage();
        } else if (a == "--expires") {
            if (!next(expires)) return Usage();
        } else if (a == "--next") {
            nextKey = true;
        } else if (a == "--scramble") {
            scramble = true;
        } else {
            positional.push_back(a);
        }
    }
    // make-list and make-announcement take any number of arguments, so they are handled before the
    // exact-two check below.
    if (!positional.empty() && positional[0] == "make-list") {
        // make-list OUT NAME=URL...: the servers in the order given.
        tvsign::ListLayout layout;
        // --layout is required. Without it layoutName stays empty, the name lookup fails, and
        // usage is printed. The entry list itself may be empty.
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
    if (command == "sign-area") return SignArea(positional[1], keys, release, expires, nextKey);
    if (command == "verify-area") return VerifyArea(positional[1]);
    const std::string& file = positional[1];
    // Without -o the input file is overwritten.
    if (out.empty()) out = file;
    std::string error, text;

    // keygen takes its folder from the positional argument, not --keys, and writes no test
    // material.
    if (command == "keygen") {
        if (!tvsign::GenerateKeySet(file, false, error)) return Fail(error);
        std::printf(
            "key set written to %s (keep the .key, text-key.pem and area-*key.pem files "
            "secret)\n",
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
    // Installed only for the verify commands, so signing runs leave g_firstReason empty.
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
        // A list without "sign=" in its raw bytes is taken as scrambled. The same call that
        // scrambles in SignList turns it back here.
        if (text.find("sign=") == std::string::npos)
            tavro::ScrambleServerList(&text[0], text.size());
        // Success is a non-empty result.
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
    // Unknown commands end with usage and exit 2.
    return Usage();
}
