// CUpdateFiles: the file side of one update session. It reads the update list from the
// download folder, selects what differs from the installed files, chooses for each file the
// patch, compressed or plain form, and turns received compressed copies and patches back
// into the plain file. The HTTP transfer itself is reached through UpdateTransport.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "AreaStatement.h"
#include "ObjectCheck.h"
#include "UniqueHandle.h"
#include "UpdateElement.h"
#include "UpdateFileExceptions.h"
#include "UpdateSelectionSettings.h"
#include "WinResult.h"

// The one seam to the transfer: DownloadFile requests a remote name (possibly with ".lzma" or
// a ".patch" suffix), calls OpenDownloadTarget before the body, writes the body to the side
// file in variant mode and to the target otherwise, then calls CompleteVariantTransfer (variant
// mode) or FinishPlainTransfer. False on any failure.
class UpdateTransport {
public:
    virtual ~UpdateTransport() = default;
    virtual bool DownloadFile(const std::string& remoteName) = 0;
};

// The files of one transfer: the plain target and, in variant mode, the side file that
// receives the compressed bytes. Both are closed on destruction, side file first.
class DownloadTarget {
public:
    DownloadTarget() = default;
    ~DownloadTarget() { Close(); }
    DownloadTarget(const DownloadTarget&) = delete;
    DownloadTarget& operator=(const DownloadTarget&) = delete;

    std::FILE* Target() const { return target_.get(); }
    std::FILE* Side() const { return side_.get(); }
    // Where the body continues: the resume offset for a plain transfer; always 0 for a
    // variant, whose side file is started empty (a side file left by another form must never
    // be continued).
    uint64_t BodyOffset() const { return bodyOffset_; }
    void Close();

private:
    friend class CUpdateFiles;
    tavro::UniqueStdioFile target_;
    tavro::UniqueStdioFile side_;
    std::string targetPath_;
    std::string sidePath_;
    uint64_t bodyOffset_ = 0;
};

// How much of one object a transfer may receive.
struct TransferBound {
    bool allowed = true;   // false: the area's statement does not name the object
    bool limited = false;  // true: at most maxBytes in all (a resumed file's head included)
    uint64_t maxBytes = 0;
};

class CUpdateFiles {
public:
    static constexpr const char* kListName = "tavro32.lst";
    static constexpr const char* kDailyBase = "tvrtoday.vdb";

    CUpdateFiles(const UpdateSelectionSettings& settings, UpdateReporter& reporter,
                 UpdateFolderOps& folders)
        : settings_(settings), reporter_(reporter), folders_(folders)
    {}

    void SetTransport(UpdateTransport* transport) { transport_ = transport; }
    // The verified statement of the area the current attempt fetches from; null for an
    // unsigned area the settings accept (and before the statement is verified).
    void SetStatement(const tvarea::AreaStatement* statement) { statement_ = statement; }
    const tvarea::AreaStatement* Statement() const { return statement_; }
    void SetQuiet(bool quiet) { quiet_ = quiet; }

    CUpdateElementList& UpdateList() { return list_; }

    bool ParseUpdateList();
    bool SelectAndFetchUpdates();
    // where: 1 target, 2 the target's ".new" twin, 3 the download folder, 0 none.
    bool IsUpToDate(const CUpdateElement& element, uint32_t expected, uint32_t* localCrc = nullptr,
                    int* where = nullptr);

    bool FetchFile(const std::string& name);
    // Fetches name in its plain form only, never continuing a leftover (the area statement).
    bool FetchWhole(const std::string& name);

    // Used by DownloadFile.
    bool VariantMode() const { return variant_; }
    bool PatchMode() const { return patch_; }
    std::string PlainNameOf(const std::string& requested) const;
    // Opens the target (and in variant mode the side file) for the body. A target that cannot
    // be created is logged and ends the session with exception_FileAccessDenied; every other
    // failure (the side file, the resume position, a cancel) is returned.
    tavro::WinStatus OpenDownloadTarget(const std::string& targetPath, bool variant,
                                        uint64_t resumeOffset, DownloadTarget& target);
    // The limit of a transfer of remoteName: the statement itself is bounded by
    // tvarea::kMaxStatementBytes; with a statement every other object by its signed size, and
    // an object it does not name is not fetched at all; without one nothing is bounded.
    TransferBound BoundOf(const std::string& remoteName) const;
    // Checks what a transfer of remoteName received (the side file of a variant, else the
    // target, read through the open stream) against the statement, before any parser reads
    // it. Matches without a statement and for the statement itself.
    tvarea::ObjectCheckResult CheckReceived(DownloadTarget& target,
                                            const std::string& remoteName) const;
    bool CompleteVariantTransfer(DownloadTarget& target);
    bool FinishPlainTransfer(DownloadTarget& target);

    // Session state.
    bool CompressedAvailable() const { return compressedAvailable_; }
    bool SeparatorSeen() const { return separatorSeen_; }
    bool FilesFetched() const { return filesFetched_; }
    const std::string& PatchSuffix() const { return patchSuffix_; }
    const std::string& PatchBase() const { return patchBase_; }
    void SetPatch(const std::string& suffix, const std::string& base)
    {
        patchSuffix_ = suffix;
        patchBase_ = base;
    }

    // Names never asked for in compressed or patch form.
    static bool RequestRefused(const std::string& remoteName);

private:
    bool Request(const std::string& remoteName, bool variant, bool patch);
    // With a statement: the fetched plain file `name` is the signed one; a file that is not is
    // logged as a bad check sum and deleted.
    bool FetchedFileIsSigned(const std::string& name);
    // Resolves "%SYSDIR64%" to the system folder; tells whether redirection must be off.
    std::string ResolveFolder(const std::string& folder, bool* sysdir64) const;

    const UpdateSelectionSettings& settings_;
    UpdateReporter& reporter_;
    UpdateFolderOps& folders_;
    UpdateTransport* transport_ = nullptr;
    const tvarea::AreaStatement* statement_ = nullptr;
    CUpdateElementList list_;

    bool quiet_ = false;
    bool compressedAvailable_ = false;
    bool variant_ = false;
    bool patch_ = false;
    bool separatorSeen_ = false;
    bool filesFetched_ = false;
    std::string patchSuffix_;
    std::string patchBase_;
    bool patchBaseRedirected_ = false;
};
