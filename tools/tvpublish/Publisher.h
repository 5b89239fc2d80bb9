// The publisher: builds an update area from a release folder and earlier releases, checks it
// with the updater's own unpacking and patching code, and applies single published patches.
#pragma once

#include <string>
#include <vector>

struct PublishRequest {
    std::string release;                // folder holding MANIFEST and the files
    std::vector<std::string> previous;  // folders of earlier releases
    std::string out;                    // the update area to write
    std::string timestamp;              // decimal text for the "timestamp" file
};

struct PublishReport {
    int files = 0;
    int compressed = 0;
    int patches = 0;
    int checked = 0;
};

// Builds the area. On failure returns false with a one-line reason in error.
bool BuildUpdateArea(const PublishRequest& request, PublishReport& report, std::string& error);

// Applies one published patch (the LZMA container around a "BSDIFF40", "BSDIFF30" or
// "QSUFDIFF" patch) to oldPath and writes the result to outPath.
bool ApplyPublishedPatch(const std::string& oldPath, const std::string& patchPath,
                         const std::string& outPath, std::string& error);

extern const char* const kManifestHelp;
