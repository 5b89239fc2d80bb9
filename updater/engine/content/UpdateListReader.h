// The update-list reader: turns the text of "tavro32.lst" (current or old format) into
// CUpdateElement records, applying the selection modes, the filter-database rules, the
// platform tags, the target folders and macros, and the overriding of earlier entries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "UpdateElement.h"
#include "UpdateSelectionSettings.h"

class UpdateListReader {
public:
    static constexpr const char* kHeader = "[TavroUpdateList]";
    static constexpr const char* kEndMarker = "[TavroUpdateListEnd]";
    static constexpr const char* kSeparator = "[---]";
    static constexpr const char* kDailyBase = "tvrtoday.vdb";
    static constexpr uint32_t kProgramVersion = 600;  // 6.0 as major * 100 + minor
    // Logged before an entry line whose target is refused.
    static constexpr const char* kRefusedEntry = "Entry refused, unsafe target folder - ";

    UpdateListReader(const UpdateSelectionSettings& settings, UpdateReporter& reporter,
                     UpdateFolderOps& folders)
        : settings_(settings), reporter_(reporter), folders_(folders)
    {}

    // Reads the list at path (shared with other readers and writers). False when the file
    // cannot be opened or the text is no usable list (see ReadText).
    bool ReadFile(const std::string& path, CUpdateElementList& list);
    // Appends the records of the list text. True for an old-format list or a current-format
    // list with its end marker.
    bool ReadText(const std::string& text, CUpdateElementList& list);

    bool SeparatorSeen() const { return separatorSeen_; }
    bool OldFormat() const { return oldFormat_; }

private:
    // False when parsing must stop (a record could not be stored).
    bool ProcessEntry(const std::string& line, CUpdateElementList& list);
    // Replaces the list's and the user's macros; false when an environment variable is left.
    bool ResolveFolder(std::string& folder);
    // Logs a refused entry line.
    void Refuse(const std::string& line);
    // The target as written (tag removed, macros not expanded): relative, with no
    // drive, stream, parent step or control character.
    static bool IsSafeLiteral(const std::string& target);
    // A macro folder after expansion: "%SYSDIR64%" or a drive root, or nothing, followed by a
    // relative rest with no drive, stream, parent step or control character.
    static bool IsSafeExpandedFolder(const std::string& folder);

    const UpdateSelectionSettings& settings_;
    UpdateReporter& reporter_;
    UpdateFolderOps& folders_;
    bool separatorSeen_ = false;
    bool oldFormat_ = false;
    std::unique_ptr<CUpdateElement> heldDailyBase_;  // "tvrtoday.vdb", appended last
};
