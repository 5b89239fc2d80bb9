// tvpublish: what a maker runs to put an update area on a web server.
//   tvpublish build RELEASE [--previous OLD-RELEASE]... --out AREA [--timestamp N]
//                   [--keys DIR] [--release N] [--expires YYYY-MM-DD] [--unsigned]
//   tvpublish apply OLD PATCH OUT
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "AreaSigner.h"
#include "KeySet.h"
#include "Publisher.h"

#ifndef TVPUBLISH_DEFAULT_KEYS
// Key folder used when --keys is absent; a build can set a different one at compile time.
#define TVPUBLISH_DEFAULT_KEYS "devkeys"
#endif

namespace {

// Also lists the default key folder and the manifest format, all on stderr.
void Usage()
{
    std::fprintf(
        stderr,
        "usage: tvpublish build RELEASE [--previous OLD-RELEASE]... --out AREA [--timestamp N]\n"
        "                       [--keys DIR] [--release N] [--expires YYYY-MM-DD] [--unsigned]\n"
        "       tvpublish apply OLD PATCH OUT\n\n"
        "build  writes the update list \"tavro32.lst\" (and its .lzma copy), the plain and\n"
        "       .lzma copies of every file, patches from every earlier release and the\n"
        "       \"timestamp\" file (N, default the current UTC time as YYYYMMDDhhmmss),\n"
        "       then checks every copy and patch with the updater's own code, and signs the\n"
        "       area: \"tavro32.area\" names every file of AREA with its size and SHA-256,\n"
        "       signed with DIR/area-key.pem (default key set %s); --release and\n"
        "       --expires as for \"tvsign sign-area\"; --unsigned writes no statement (and\n"
        "       removes an old one).\n"
        "apply  applies one published patch to OLD and writes OUT.\n\n%s",
        TVPUBLISH_DEFAULT_KEYS, kManifestHelp);
}

// The current UTC time as 14 digits YYYYMMDDhhmmss, the form the usage text promises.
std::string NowStamp()
{
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
    return buf;
}

// An optional leading minus followed by at least one digit, at most 20 characters in all, so "-"
// and "12a" are refused.
bool IsDecimal(const std::string& s)
{
    size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
    if (i == s.size() || s.size() > 20) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // Exit codes: 2 for bad usage, 1 for a failed build, patch or signing, 0 for success.
    if (argc < 2) {
        Usage();
        return 2;
    }
    std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        Usage();
        return 0;
    }
    std::string error;
    if (cmd == "apply") {
        // apply takes exactly OLD, PATCH and OUT.
        if (argc != 5) {
            Usage();
            return 2;
        }
        if (!ApplyPublishedPatch(argv[2], argv[3], argv[4], error)) {
            std::fprintf(stderr, "tvpublish: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (cmd != "build" || argc < 3) {
        Usage();
        return 2;
    }
    PublishRequest req;
    req.release = argv[2];
    std::string keys = TVPUBLISH_DEFAULT_KEYS, release, expires;
    bool sign = true;
    // A valued option given as the last argument has no value and ends in usage; --previous may
    // repeat, and for the other options the last one wins.
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--previous" || a == "--out" || a == "--timestamp" || a == "--keys" ||
             a == "--release" || a == "--expires") &&
            i + 1 < argc) {
            std::string v = argv[++i];
            if (a == "--previous")
                req.previous.push_back(v);
            else if (a == "--out")
                req.out = v;
            else if (a == "--keys")
                keys = v;
            else if (a == "--release")
                release = v;
            else if (a == "--expires")
                expires = v;
            else
                req.timestamp = v;
        } else if (a == "--unsigned") {
            sign = false;
        } else {
            Usage();
            return 2;
        }
    }
    // --out is the only option that must be given.
    if (req.out.empty()) {
        Usage();
        return 2;
    }
    if (req.timestamp.empty()) req.timestamp = NowStamp();
    if (!IsDecimal(req.timestamp)) {
        std::fprintf(stderr, "tvpublish: the timestamp must be a decimal number\n");
        return 2;
    }
    // The signing options are checked before anything is built, so a bad --release or --expires
    // leaves the area untouched.
    tvsign::AreaSignRequest signing;
    signing.area = req.out;
    signing.keyFile = keys + "/" + tvsign::kAreaKeyFile;
    if (!release.empty() && !tvsign::ParseRelease(release, signing.release)) {
        std::fprintf(stderr, "tvpublish: --release takes 1 to 18 digits without a leading zero\n");
        return 2;
    }
    if (!expires.empty() && !tvsign::ParseExpiryDate(expires, signing.expires)) {
        std::fprintf(stderr, "tvpublish: --expires takes a date YYYY-MM-DD\n");
        return 2;
    }
    PublishReport report;
    // Build failures are reported before any statement is touched.
    if (!BuildUpdateArea(req, report, error)) {
        std::fprintf(stderr, "tvpublish: %s\n", error.c_str());
        return 1;
    }
    std::printf("tvpublish: %d files, %d compressed copies, %d patches, %d checks passed\n",
                report.files, report.compressed, report.patches, report.checked);
    const std::string statementPath = req.out + "/" + tvarea::kStatementName;
    // An old statement never stays beside a new area: it is signed anew or removed.
    std::remove(statementPath.c_str());
    if (!sign) {
        std::printf("tvpublish: area left unsigned\n");
        return 0;
    }
    tvarea::AreaStatement statement;
    // SignAreaFolder hashes every regular file now in AREA: list, copies, patches and timestamp.
    if (!tvsign::SignAreaFolder(signing, statement, error)) {
        std::fprintf(stderr, "tvpublish: signing the area: %s\n", error.c_str());
        return 1;
    }
    std::printf("tvpublish: signed %zu objects, release %llu, expires %s\n",
                statement.objects.size(), static_cast<unsigned long long>(statement.release),
                tvsign::DisplayTime(statement.expires).c_str());
    return 0;
}
