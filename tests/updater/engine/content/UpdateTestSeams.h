// Recording implementations of the reporting and folder seams for the list and selection
// tests: every log and status line is kept so that tests can check what was reported.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "UpdateSelectionSettings.h"

struct RecordingReporter : UpdateReporter {
    std::vector<std::string> log;
    std::vector<std::string> status;
    int errorSounds = 0;
    int internalErrors = 0;
    void LogLine(const std::string& text) override { log.push_back(text); }
    void StatusLine(int line, int kind, const std::string& text) override
    {
        status.push_back(std::to_string(line) + ":" + std::to_string(kind) + ":" + text);
    }
    void PlayErrorSound() override { ++errorSounds; }
    void InternalError(const std::string&) override { ++internalErrors; }
    bool Logged(const std::string& part) const
    {
        for (const auto& l : log)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

// Folder operations over a set of known folders and a table of environment variables.
struct TableFolderOps : UpdateFolderOps {
    std::map<std::string, std::string> environment;
    std::set<std::string> existing;
    std::set<std::string> creatable;
    std::vector<std::string> created;
    std::string ExpandEnvironment(const std::string& text) override
    {
        std::string out = text;
        for (const auto& kv : environment) {
            std::string key = "%" + kv.first + "%";
            for (size_t p = out.find(key); p != std::string::npos;
                 p = out.find(key, p + kv.second.size()))
                out.replace(p, key.size(), kv.second);
        }
        return out;
    }
    bool IsDirectory(const std::string& path) override { return existing.count(path) > 0; }
    bool CreateFolderPath(const std::string& path) override
    {
        if (!creatable.count(path)) return false;
        created.push_back(path);
        existing.insert(path);
        return true;
    }
};
