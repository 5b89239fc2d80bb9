// CUpdateFiles: update-list reading from the download folder, selection and fetching of the
// changed files, the choice of transfer form, and the unpacking and patching of variants.
#include "UpdateFiles.h"

#include <io.h>
#include <share.h>

#include <cstdio>

#include "BinaryPatch.h"
#include "Crc32.h"
#include "LzmaUnpack.h"
#include "UpdateListReader.h"
#include "UpdateNameMatch.h"
#include "Win32UpdatePlatform.h"

namespace {

// Folders from the list keep this prefix until ResolveFolder or the selection replaces it with the
// system folder and turns file-system redirection off for the access.
const char* const kSysDir64 = "%SYSDIR64%";

bool StartsWith(const std::string& s, const char* prefix)
{
    // compare takes only the prefix length; a shorter s compares unequal, so the answer is false
    // rather than an out-of-range error.
    return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

std::string Hex8(uint32_t v)
{
    char buf[16];
    // Zero-padded lower-case hex, so 0x1a2b gives "00001a2b"; the patch suffix relies on this
    // fixed eight-digit form.
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

// The whole file at path into text, when it holds at most maxBytes; false otherwise.
bool ReadWholeFile(const std::string& path, uint64_t maxBytes, std::string& text)
{
    text.clear();
    // Denying writers keeps the bytes from changing while they are read, so the text matches what
    // the caller then checks.
    const tavro::UniqueStdioFile file(_fsopen(path.c_str(), "rb", _SH_DENYWR));
    if (!file) return false;
    char block[64 * 1024];
    for (;;) {
        const size_t got = std::fread(block, 1, sizeof block, file.get());
        // A read of zero bytes means end of file or an error; an empty file yields empty text and
        // true.
        if (got == 0) return !std::ferror(file.get());
        // Tested before appending, so text never grows past maxBytes; a file of exactly maxBytes
        // still passes.
        if (text.size() + got > maxBytes) return false;
        text.append(block, got);
    }
}

}  // namespace

void DownloadTarget::Close()
{
    // Side file first, then the target, as the destructor promises.
    side_.reset();
    target_.reset();
}

bool CUpdateFiles::ParseUpdateList()
{
    UpdateListReader reader(settings_, reporter_, folders_);
    const std::string path = settings_.downloadFolder + kListName;
    bool ok;
    if (statement_) {
        // Read once, checked, and parsed from exactly the bytes that were checked.
        std::string text;
        const tvarea::AreaObject* signedList = statement_->Find(kListName);
        // The list must be named by the statement and read within its signed size; otherwise ok is
        // false and the file itself is checked below, so the logged failure describes it.
        ok = signedList && ReadWholeFile(path, signedList->size, text);
        const tvarea::ObjectCheckResult check =
            ok ? tvarea::CheckObjectBytes(*statement_, kListName, text)
               : tvarea::CheckObjectFile(*statement_, kListName, path);
        if (!check) {
            reporter_.LogLine(check.Describe(kListName));
            return false;
        }
        ok = reader.ReadText(text, list_);
    } else {
        ok = reader.ReadFile(path, list_);
    }
    // Copied even when the read failed.
    separatorSeen_ = reader.SeparatorSeen();
    return ok;
}

TransferBound CUpdateFiles::BoundOf(const std::string& remoteName) const
{
    TransferBound bound;
    // The statement is bounded by name, whether or not one is set yet.
    if (EqualsNoCase(remoteName, tvarea::kStatementName)) {
        bound.limited = true;
        bound.maxBytes = tvarea::kMaxStatementBytes;
        return bound;
    }
    // Without a statement every object is allowed and unbounded; with one, an unnamed object is
    // refused.
    if (!statement_) return bound;
    const tvarea::AreaObject* object = statement_->Find(remoteName);
    if (!object) {
        bound.allowed = false;
        return bound;
    }
    bound.limited = true;
    bound.maxBytes = object->size;
    return bound;
}

tvarea::ObjectCheckResult CUpdateFiles::CheckReceived(DownloadTarget& t,
                                                      const std::string& remoteName) const
{
    tvarea::ObjectCheckResult result;
    if (!statement_ || EqualsNoCase(remoteName, tvarea::kStatementName)) {
        result.verdict = tvarea::ObjectVerdict::kMatches;
        return result;
    }
    // In variant mode the compressed side file is what arrived and what is signed; the target only
    // gets the unpacked bytes later.
    std::FILE* body = t.Side() ? t.Side() : t.Target();
    const std::string& path = t.Side() ? t.sidePath_ : t.targetPath_;
    // The check reads through this stream, so bytes still buffered must be written out first.
    if (!body || std::fflush(body) != 0) {
        result.verdict = tvarea::ObjectVerdict::kUnreadable;
        result.cause = tavro::LastFailure("fflush", path);
        return result;
    }
    return tvarea::CheckObjectStream(*statement_, remoteName, body, path);
}

bool CUpdateFiles::FetchedFileIsSigned(const std::string& name)
{
    if (!statement_) return true;
    const std::string path = settings_.downloadFolder + name;
    const tvarea::ObjectCheckResult check = tvarea::CheckObjectFile(*statement_, name, path);
    if (check) return true;
    reporter_.LogLine(check.Describe(name));
    // With a local source the folder is not ours to clean, so the file stays.
    if (!settings_.localSource) MakeWritableAndDelete(path);
    return false;
}

std::string CUpdateFiles::ResolveFolder(const std::string& folder, bool* sysdir64) const
{
    bool is64 = StartsWith(folder, kSysDir64);
    if (sysdir64) *sysdir64 = is64;
    // For example, "%SYSDIR64%drivers\" with systemFolder "C:\Windows\System32\" gives
    // "C:\Windows\System32\drivers\" and sets *sysdir64.
    return is64 ? settings_.systemFolder + folder.substr(std::char_traits<char>::length(kSysDir64))
                : folder;
}

bool CUpdateFiles::IsUpToDate(const CUpdateElement& element, uint32_t expected, uint32_t* localCrc,
                              int* where)
{
    if (where) *where = 0;
    // 0 and kNoChecksum both mean the list gave no usable checksum, so nothing can count as
    // current.
    if (expected == 0 || expected == kNoChecksum) return false;
    bool sysdir64 = false;
    const std::string target = ResolveFolder(element.folder, &sysdir64) + element.name;
    RedirectionOff redirection(sysdir64);

    const std::string candidates[3] = {
        target, target + ".new",
        settings_.localSource ? target + ".new" : settings_.downloadFolder + element.name};
    for (int i = 0; i < 3; ++i) {
        if (!FileExists(candidates[i])) continue;
        uint32_t crc;
        if (!FileCrc32(candidates[i], crc)) continue;
        // localCrc reports only the installed target, the base a patch would start from.
        if (i == 0 && localCrc) *localCrc = crc;
        if (crc == expected) {
            if (where) *where = i + 1;
            return true;
        }
    }
    return false;
}

bool CUpdateFiles::SelectAndFetchUpdates()
{
    const auto& s = settings_;
    // Items is a snapshot, so Remove inside the loop does not disturb the walk.
    for (CUpdateElement* e : list_.Items()) {
        if (e->action == '-' || e->action == kActionNothing || e->action == kActionInstallOnly)
            continue;
        if (s.Cancelled()) return false;
        // A program already matching its checksum is dropped from the list, so the installation
        // never runs it.
        if (!s.updateAll && e->action == '!' && IsUpToDate(*e, e->checksum)) {
            list_.Remove(e);
            continue;
        }
        // FetchFile reads the patch state, so a value left from the previous element must not leak
        // into this one.
        patchSuffix_.clear();
        patchBase_.clear();
        patchBaseRedirected_ = false;

        // '=' entries refresh only what is installed; under "%SYSDIR64%" presence is looked for in
        // the system folder's drivers subfolder.
        if (!s.updateAll && !s.fetchNotInstalled && e->action == '=') {
            bool sysdir64 = StartsWith(e->folder, kSysDir64);
            std::string target = sysdir64 ? s.systemFolder + "drivers\\" + e->name : e->Path();
            bool present;
            {
                RedirectionOff redirection(sysdir64);
                present = FileExists(target);
            }
            if (!present) {
                e->action = kActionNothing;
                reporter_.LogLine(e->name + " - " + reporter_.Message(kMsgNotInstalledSkipped));
                continue;
            }
        }

        uint32_t localCrc = kNoChecksum;
        int where = 0;
        if (IsUpToDate(*e, e->checksum, &localCrc, &where)) {
            // A '+' matched only by the download copy is installed from there without fetching
            // again.
            if (e->action == '+' && where == 3) {
                e->action = kActionInstallOnly;
            } else {
                e->action = kActionNothing;
                if (!s.localSource && FileExists(s.downloadFolder + e->name))
                    MakeWritableAndDelete(s.downloadFolder + e->name);
            }
            continue;
        }

        // A patch needs a valid checksum of the installed file; local 0x1234abcd and expected
        // 0x0000ffff give the suffix "_1234abcd_0000ffff".
        if (localCrc != 0 && localCrc != kNoChecksum) {
            bool sysdir64 = false;
            patchBase_ = ResolveFolder(e->folder, &sysdir64) + e->name;
            patchBaseRedirected_ = sysdir64;
            patchSuffix_ = "_" + Hex8(localCrc) + "_" + Hex8(e->checksum);
            bool exists;
            {
                RedirectionOff redirection(sysdir64);
                exists = FileExists(patchBase_);
            }
            if (!exists) {
                patchSuffix_.clear();
                patchBase_.clear();
            }
        }

        // Any failed fetch ends the whole selection.
        if (!FetchFile(e->name)) return false;
        filesFetched_ = true;

        uint32_t crc;
        bool computed = FileCrc32(s.downloadFolder + e->name, crc);
        // kNoChecksum skips the CRC comparison, but the statement check still applies; each
        // failure is reported as a bad check sum.
        if (!computed || (e->checksum != kNoChecksum && crc != e->checksum) ||
            !FetchedFileIsSigned(e->name)) {
            std::string line = e->name + " - " + reporter_.Message(kMsgInvalidCheckSum);
            reporter_.LogLine(line);
            reporter_.StatusLine(2, 3, line);
            reporter_.PlayErrorSound();
            return false;
        }
    }
    return !s.Cancelled();
}

bool CUpdateFiles::RequestRefused(const std::string& remoteName)
{
    // Plain "timestamp" or "x.vdb" match none of these, so FetchFile("x.vdb") sees its patch and
    // ".lzma" requests refused and falls through to the plain form.
    static const char* const masks[] = {"tavro32.flg.lzma", "timestamp.lzma", "timestamp.patch*",
                                        "*.vdb.lzma", "*.vdb.patch*"};
    for (const char* m : masks)
        if (UpdateNameMatches(m, remoteName)) return true;
    return false;
}

bool CUpdateFiles::Request(const std::string& remoteName, bool variant, bool patch)
{
    if (RequestRefused(remoteName) || !transport_) return false;
    // The transport asks VariantMode, PatchMode and PlainNameOf during DownloadFile; the
    // destructor clears both flags even when DownloadFile throws.
    struct Flags {
        CUpdateFiles& f;
        Flags(CUpdateFiles& files, bool v, bool p) : f(files)
        {
            f.variant_ = v;
            f.patch_ = p;
        }
        ~Flags() { f.variant_ = f.patch_ = false; }
    } flags(*this, variant, patch);
    bool ok = transport_->DownloadFile(remoteName);
    if (!ok && variant) {
        // A side file left by a failed variant is never continued by another form.
        std::string side = settings_.downloadFolder + PlainNameOf(remoteName) + ".lzma";
        if (FileExists(side)) MakeWritableAndDelete(side);
    }
    return ok;
}

std::string CUpdateFiles::PlainNameOf(const std::string& requested) const
{
    if (!variant_) return requested;
    std::string suffix = patch_ ? ".patch" + patchSuffix_ : ".lzma";
    // Case-insensitive; "a.dll.LZMA" gives "a.dll", while a name that is only the suffix is
    // returned unchanged.
    if (requested.size() > suffix.size() &&
        EqualsNoCase(requested.substr(requested.size() - suffix.size()), suffix))
        return requested.substr(0, requested.size() - suffix.size());
    return requested;
}

bool CUpdateFiles::FetchFile(const std::string& name)
{
    const auto& s = settings_;
    if (s.localSource) {
        if (FileExists(s.downloadFolder + name)) {
            reporter_.LogLine(name + " " + reporter_.Message(kMsgPresent));
            return true;
        }
        std::string line = name + " " + reporter_.Message(kMsgNotFound);
        reporter_.LogLine(line);
        reporter_.StatusLine(2, 3, line);
        return false;
    }
    if (EqualsNoCase(name, kListName)) {
        if (!s.noLzma) {
            // Whether the list came compressed decides, for the rest of the session, whether other
            // files try their patch and ".lzma" forms.
            compressedAvailable_ = Request(name + ".lzma", true, false);
            if (compressedAvailable_) return true;
        } else {
            compressedAvailable_ = false;
        }
        return Request(name, false, false);
    }
    if (!compressedAvailable_) return Request(name, false, false);
    // Forms are tried from smallest to largest: patch, then compressed, then plain.
    if (!s.noPatch && !patchSuffix_.empty() && Request(name + ".patch" + patchSuffix_, true, true))
        return true;
    if (Request(name + ".lzma", true, false)) return true;
    return Request(name, false, false);
}

bool CUpdateFiles::FetchWhole(const std::string& name)
{
    if (settings_.localSource) return FileExists(settings_.downloadFolder + name);
    const std::string leftover = settings_.downloadFolder + name;
    // Removing the leftover keeps the transfer from resuming a partial earlier copy.
    if (FileExists(leftover)) MakeWritableAndDelete(leftover);
    return Request(name, false, false);
}

tavro::WinStatus CUpdateFiles::OpenDownloadTarget(const std::string& targetPath, bool variant,
                                                  uint64_t resumeOffset, DownloadTarget& t)
{
    t.Close();
    t.targetPath_ = targetPath;
    t.sidePath_ = targetPath + ".lzma";
    t.bodyOffset_ = 0;
    // Binary writing, created when missing, existing content kept for a resumed transfer.
    tavro::WinStatus targetOpened;
    // "r+b" keeps existing content for a resume; if it fails on an existing file (locked or
    // denied), no creation is tried and the throw below follows.
    t.target_.reset(_fsopen(targetPath.c_str(), "r+b", _SH_DENYWR));
    if (!t.target_) {
        targetOpened = tavro::LastFailure("_fsopen", targetPath);
        if (!FileExists(targetPath)) {
            t.target_.reset(_fsopen(targetPath.c_str(), "w+b", _SH_DENYWR));
            targetOpened = t.target_ ? tavro::WinStatus::Ok()
                                     : tavro::WinStatus(tavro::LastFailure("_fsopen", targetPath));
        }
    }

    if (variant) {
        // "w+b" empties the side file; the target is not truncated here, FinishPlainTransfer cuts
        // it after the unpacked bytes.
        t.side_.reset(_fsopen(t.sidePath_.c_str(), "w+b", _SH_DENYWR));
        if (!t.side_) {
            tavro::WinFailure failure = tavro::LastFailure("_fsopen", t.sidePath_);
            t.Close();
            return failure;
        }
    } else if (t.target_ && resumeOffset) {
        if (_fseeki64(t.target_.get(), int64_t(resumeOffset), SEEK_SET) != 0) {
            tavro::WinFailure failure = tavro::LastFailure("_fseeki64", targetPath);
            t.Close();
            return failure;
        }
        t.bodyOffset_ = resumeOffset;
    }
    // A cancel is returned before a missing target could raise the session-ending exception.
    if (settings_.Cancelled()) {
        t.Close();
        return tavro::FailureOf(ERROR_CANCELLED, "OpenDownloadTarget", targetPath);
    }
    if (!t.target_) {
        std::string line = reporter_.Message(kMsgCannotCreateFile) + " " + targetPath;
        reporter_.LogLine(line);
        if (!quiet_) reporter_.StatusLine(2, 3, line);
        t.Close();
        throw nUpdate::exception_FileAccessDenied(targetPath, targetOpened.failure());
    }
    return tavro::WinStatus::Ok();
}

bool CUpdateFiles::CompleteVariantTransfer(DownloadTarget& t)
{
    if (!t.side_ || !t.target_) return false;
    std::fflush(t.side_.get());
    // Unpacking reads the side file from its start, after the written body has been flushed.
    std::rewind(t.side_.get());
    std::string bytes;
    if (UnpackLzmaStream(t.side_.get(), bytes) != kLzmaOk) return false;
    if (patch_) {
        // The side file is no longer needed once unpacked, so it is closed before the installed
        // base is opened.
        t.side_.reset();
        tavro::UniqueStdioFile base;
        {
            RedirectionOff redirection(patchBaseRedirected_);
            // No sharing denied: the installed base may be in use by others while it is read.
            base.reset(_fsopen(patchBase_.c_str(), "rb", _SH_DENYNO));
        }
        if (!base) return false;
        std::string rebuilt;
        if (ApplyBinaryPatch(base.get(), bytes, rebuilt) != kPatchOk) return false;
        bytes.swap(rebuilt);
    }
    // The rebuilt file overwrites the target from its start; an empty result writes nothing and is
    // then cut to zero length.
    std::rewind(t.target_.get());
    if (!bytes.empty() &&
        std::fwrite(bytes.data(), 1, bytes.size(), t.target_.get()) != bytes.size())
        return false;
    t.side_.reset();
    // Deleted only on success; after a failure Request removes it when DownloadFile answers false.
    MakeWritableAndDelete(t.sidePath_);
    return FinishPlainTransfer(t);
}

bool CUpdateFiles::FinishPlainTransfer(DownloadTarget& t)
{
    // Cut at the write position, so a longer leftover of an earlier attempt disappears.
    if (!t.target_ || std::fflush(t.target_.get()) != 0) return false;
    int64_t pos = _ftelli64(t.target_.get());
    // For example, a 5000-byte leftover overwritten with 3000 bytes is cut to 3000; the flush
    // before it puts buffered bytes on disk ahead of the cut.
    return pos >= 0 && _chsize_s(_fileno(t.target_.get()), pos) == 0 &&
           std::fflush(t.target_.get()) == 0;
}
