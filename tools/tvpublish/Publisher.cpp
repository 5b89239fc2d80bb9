// BuildUpdateArea and ApplyPublishedPatch.
#include "Publisher.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "BinaryPatch.h"
#include "BsdiffMaker.h"
#include "Crc32.h"
#include "LzmaPack.h"
#include "LzmaUnpack.h"
#include "UpdateNameMatch.h"

namespace fs = std::filesystem;

// Usage in main.cpp prints this text; BuildUpdateArea enforces the actions, the comma ban and the
// file name rules described here.
const char* const kManifestHelp =
    "The release folder holds a file named MANIFEST: one update-list entry per line, written\n"
    "as in the update list but without the checksum, which the publisher adds:\n"
    "\n"
    "    ACTION [<TAG>][FOLDER\\]NAME[|ARGUMENTS]\n"
    "\n"
    "  ACTION     +  install or replace        =  replace only if installed\n"
    "             !  install, then run         -  delete (NAME may hold * and ?)\n"
    "  <TAG>      optional platform tag: <w95>, <wnt>, <w2k>, <x64>\n"
    "  FOLDER\\    optional target folder, may start with %SYSDIR%, %WINDIR%,\n"
    "             %TWUPDATER_APP_PATH%, %SYSDIR64% or an environment variable\n"
    "  NAME       the file, taken from the release folder by this name\n"
    "  |ARGUMENTS for ! entries: the program's command line\n"
    "\n"
    "Empty lines and lines starting with # are ignored; \"[---]\" starts entries that current\n"
    "updaters skip (copied as they stand). Example:\n"
    "\n"
    "    +tavro32.dll\n"
    "    +daily.vdb\n"
    "    +<x64>%SYSDIR64%drivers\\guard.sys\n"
    "    !setup.exe|/quiet\n"
    "    -*.tmp\n"
    "\n"
    "Every file is published plain and, except virus bases (*.vdb), \"timestamp\" and\n"
    "\"tavro32.flg\", as NAME.lzma; for each earlier release holding a different NAME a patch\n"
    "NAME.patch_OLDCRC_NEWCRC is published (LZMA container around \"BSDIFF40\"; none for\n"
    "virus bases and \"timestamp\").\n";

namespace {

// Reads the whole file in binary. After the open only a hard read error (badbit on the file
// stream) makes it fail, so an empty file reads as empty text.
bool ReadAll(const fs::path& p, std::string& data)
{
    std::ifstream f(p, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    data = s.str();
    return !f.bad();
}

// Replaces any existing file; the result is the stream state right after the write.
bool WriteAll(const fs::path& p, const std::string& data)
{
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(data.data(), std::streamsize(data.size()));
    return bool(f);
}

// A checksum the update list cannot carry: the updater reads it as "no checksum".
constexpr uint32_t kNoChecksumValue = 0;

// CRC-32 over the whole string from a starting value of 0, the value the update list and the patch
// names carry.
uint32_t Crc(const std::string& s)
{
    return Crc32Update(0, s.data(), s.size());
}

// Zero-padded to eight digits: 0x1A2B gives "00001A2B" for the list (upper) or "00001a2b" for
// patch names (lower).
std::string Hex8(uint32_t v, bool upper)
{
    char b[16];
    std::snprintf(b, sizeof b, upper ? "%08X" : "%08x", v);
    return b;
}

// Drops the trailing CR of CRLF manifests along with trailing blanks, then leading blanks; an
// all-blank line becomes empty.
std::string TrimLine(std::string s)
{
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t b = s.find_first_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b);
}

// The file name of an entry: after the tag and the last backslash, before '|'.
std::string EntryFileName(const std::string& fileSpec)
{
    // "<x64>%SYSDIR64%drivers\guard.sys" gives "guard.sys" and "setup.exe|/quiet" gives
    // "setup.exe"; an unclosed tag gives an empty name, which the caller refuses.
    std::string s = fileSpec;
    if (!s.empty() && s[0] == '<') {
        size_t close = s.find('>');
        s = close == std::string::npos ? std::string() : s.substr(close + 1);
    }
    size_t bar = s.find('|');
    if (bar != std::string::npos) s = s.substr(0, bar);
    size_t slash = s.rfind('\\');
    if (slash != std::string::npos) s = s.substr(slash + 1);
    return TrimLine(s);
}

// No .lzma copy for *.vdb, "timestamp" or "tavro32.flg".
bool MayBeCompressed(const std::string& name)
{
    return !UpdateNameMatches("*.vdb", name) && !EqualsNoCase(name, "timestamp") &&
           !EqualsNoCase(name, "tavro32.flg");
}

// Patches are made for every file except *.vdb and "timestamp"; "tavro32.flg" is still patched.
bool MayBePatched(const std::string& name)
{
    return !UpdateNameMatches("*.vdb", name) && !EqualsNoCase(name, "timestamp");
}

// Unpacks a container file; the patch or copy in memory.
bool UnpackFile(const fs::path& p, std::string& out, std::string& error)
{
    // The handle is closed by owner on every return; the unpacker's own code goes into error.
    std::FILE* f = std::fopen(p.string().c_str(), "rb");
    if (!f) {
        error = "cannot open " + p.string();
        return false;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> owner(f, std::fclose);
    int rc = UnpackLzmaStream(f, out);
    if (rc != kLzmaOk) {
        error = "cannot unpack " + p.string() + " (" + std::to_string(rc) + ")";
        return false;
    }
    return true;
}

// The patch container is unpacked into memory first, then applied to the old file as it is read
// from the open handle.
bool ApplyPatchFile(const fs::path& oldPath, const fs::path& patchPath, std::string& out,
                    std::string& error)
{
    std::string patch;
    if (!UnpackFile(patchPath, patch, error)) return false;
    std::FILE* f = std::fopen(oldPath.string().c_str(), "rb");
    if (!f) {
        error = "cannot open " + oldPath.string();
        return false;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> owner(f, std::fclose);
    int rc = ApplyBinaryPatch(f, patch, out);
    if (rc != kPatchOk) {
        error = "patch " + patchPath.string() + " does not apply (" + std::to_string(rc) + ")";
        return false;
    }
    return true;
}

}  // namespace

bool BuildUpdateArea(const PublishRequest& req, PublishReport& report, std::string& error)
{
    // Counts start from zero so that the report describes this run only.
    report = {};
    std::string manifest;
    if (!ReadAll(fs::path(req.release) / "MANIFEST", manifest)) {
        error = "no MANIFEST in " + req.release;
        return false;
    }
    std::error_code ec;
    // Errors from create_directories are ignored; whether the folder exists afterwards decides.
    fs::create_directories(req.out, ec);
    if (!fs::is_directory(req.out)) {
        error = "cannot create " + req.out;
        return false;
    }
    const fs::path out(req.out);

    // The list is built in memory with CRLF line ends and written only after every file has been
    // published.
    std::string list = "[TavroUpdateList]\r\n";
    // Keyed by file name so that a name listed twice is published once; the sorted order also
    // fixes the order of the checks.
    std::map<std::string, uint32_t> published;  // name -> CRC of the new file
    std::istringstream lines(manifest);
    std::string line;
    int lineNo = 0;
    while (std::getline(lines, line)) {
        ++lineNo;
        line = TrimLine(line);
        if (line.empty() || line[0] == '#') continue;
        // Section lines and deletions are copied as they stand with no checksum; a delete name may
        // hold wildcards, so no file is read for it.
        if (line[0] == '[' || line[0] == '-') {
            list += line + "\r\n";
            continue;
        }
        if (line[0] != '+' && line[0] != '=' && line[0] != '!') {
            error = "MANIFEST line " + std::to_string(lineNo) + ": unknown action";
            return false;
        }
        // The publisher appends ",CRC" itself, so an entry may not hold a comma of its own.
        if (line.find(',') != std::string::npos) {
            error = "MANIFEST line " + std::to_string(lineNo) + ": no comma allowed";
            return false;
        }
        // substr(1) drops the action character before the name is taken.
        const std::string name = EntryFileName(line.substr(1));
        // The name must be a single file of the release folder: wildcards, '/', "." and ".." are
        // refused.
        if (name.empty() || name.find_first_of("*?/") != std::string::npos || name == "." ||
            name == "..") {
            error = "MANIFEST line " + std::to_string(lineNo) + ": bad file name";
            return false;
        }
        std::string data;
        if (!ReadAll(fs::path(req.release) / name, data)) {
            error = "MANIFEST line " + std::to_string(lineNo) + ": cannot read " + name;
            return false;
        }
        const uint32_t crc = Crc(data);
        if (crc == kNoChecksumValue) {
            // The list cannot carry it: the updater reads a checksum of 0 as none at all.
            error = "MANIFEST line " + std::to_string(lineNo) + ": the CRC-32 of " + name +
                    " is 00000000, which the updater reads as no checksum; change the file "
                    "(one byte more will do) and publish again";
            return false;
        }
        // Every entry line gets its checksum, repeats included; only the first occurrence of a
        // name goes on to write files.
        list += line + "," + Hex8(crc, true) + "\r\n";
        // A repeated name, for example under two platform tags, already has its plain copy, .lzma
        // copy and patches.
        if (published.count(name)) continue;
        published[name] = crc;
        if (!WriteAll(out / name, data)) {
            error = "cannot write " + (out / name).string();
            return false;
        }
        ++report.files;
        if (MayBeCompressed(name)) {
            std::string packed;
            if (!PackLzma(data, packed) || !WriteAll(out / (name + ".lzma"), packed)) {
                error = "cannot write " + name + ".lzma";
                return false;
            }
            ++report.compressed;
        }
        if (!MayBePatched(name)) continue;
        // An earlier release without this file is skipped without an error.
        for (const std::string& prev : req.previous) {
            std::string oldData;
            if (!ReadAll(fs::path(prev) / name, oldData)) continue;
            const uint32_t oldCrc = Crc(oldData);
            // No patch when the old file is identical (same CRC) or its CRC is 0.
            if (oldCrc == crc || oldCrc == 0) continue;
            std::string patch, packed;
            if (!MakeBsdiff40(oldData, data, patch) || !PackLzma(patch, packed)) {
                error = "cannot make the patch of " + name + " from " + prev;
                return false;
            }
            // For "tavro32.dll" with old CRC 0x1234ABCD and new CRC 0x00FF0001 the name is
            // "tavro32.dll.patch_1234abcd_00ff0001".
            std::string patchName = name + ".patch_" + Hex8(oldCrc, false) + "_" + Hex8(crc, false);
            // Two earlier releases holding the same old file give the same name, so it is written
            // and counted once; a file already under that name in the area is kept as it is.
            if (!fs::exists(out / patchName)) {
                if (!WriteAll(out / patchName, packed)) {
                    error = "cannot write " + patchName;
                    return false;
                }
                ++report.patches;
            }
        }
    }
    // The list is written plain and packed, and the timestamp text is written exactly as given.
    list += "[TavroUpdateListEnd]\r\n";
    std::string packedList;
    if (!WriteAll(out / "tavro32.lst", list) || !PackLzma(list, packedList) ||
        !WriteAll(out / "tavro32.lst.lzma", packedList) ||
        !WriteAll(out / "timestamp", req.timestamp)) {
        error = "cannot write the update list or the timestamp";
        return false;
    }

    // Check the area with the updater's own code: every container unpacks to its plain file,
    // every patch rebuilds the new file from the earlier release's file.
    for (const auto& [name, crc] : published) {
        // Only names that have a container are checked; the unpacked bytes must have the CRC that
        // the list carries.
        if (fs::exists(out / (name + ".lzma"))) {
            std::string unpacked;
            if (!UnpackFile(out / (name + ".lzma"), unpacked, error)) return false;
            if (Crc(unpacked) != crc) {
                error = name + ".lzma unpacks to a different file";
                return false;
            }
            ++report.checked;
        }
        // The patch name is rebuilt from the old file's CRC; a release with an unchanged file has
        // no patch and is skipped.
        for (const std::string& prev : req.previous) {
            std::string oldData;
            if (!ReadAll(fs::path(prev) / name, oldData)) continue;
            fs::path patchPath =
                out / (name + ".patch_" + Hex8(Crc(oldData), false) + "_" + Hex8(crc, false));
            if (!fs::exists(patchPath)) continue;
            std::string rebuilt;
            if (!ApplyPatchFile(fs::path(prev) / name, patchPath, rebuilt, error)) return false;
            if (Crc(rebuilt) != crc) {
                error = patchPath.filename().string() + " rebuilds a different file";
                return false;
            }
            ++report.checked;
        }
    }
    std::string listBack;
    // The packed list must unpack byte for byte to the list just written.
    if (!UnpackFile(out / "tavro32.lst.lzma", listBack, error) || listBack != list) {
        error = "tavro32.lst.lzma does not unpack to the list";
        return false;
    }
    ++report.checked;
    return true;
}

// Nothing is written when the patch does not apply; error then holds the reason.
bool ApplyPublishedPatch(const std::string& oldPath, const std::string& patchPath,
                         const std::string& outPath, std::string& error)
{
    std::string rebuilt;
    if (!ApplyPatchFile(oldPath, patchPath, rebuilt, error)) return false;
    if (!WriteAll(outPath, rebuilt)) {
        error = "cannot write " + outPath;
        return false;
    }
    return true;
}
