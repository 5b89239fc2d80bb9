// Recording doubles of the reporting seams the server choice and the hosts check use: the
// reporter answers with the updater's own message texts and keeps every line; the prompts
// keep every box.
#pragma once

#include <string>
#include <vector>

#include "UpdatePrompts.h"
#include "UpdateSelectionSettings.h"

namespace transporttest {

struct StatusRecord {
    int line;
    int kind;
    std::string text;
};

class RecordingReporter : public UpdateReporter {
public:
    std::string Message(int number) override;
    void LogLine(const std::string& text) override { log.push_back(text); }
    void StatusLine(int line, int kind, const std::string& text) override
    {
        status.push_back({line, kind, text});
    }
    void PlayErrorSound() override { ++errorSounds; }
    void InternalError(const std::string& what) override { internalErrors.push_back(what); }

    // Every log line joined, for checks that a text never appears.
    std::string WholeLog() const;

    std::vector<std::string> log;
    std::vector<StatusRecord> status;
    std::vector<std::string> internalErrors;
    int errorSounds = 0;
};

struct PromptRecord {
    std::string headline;
    std::string detail;
    tavro::PromptIcon icon;
    tavro::PromptButtons buttons;
};

class RecordingPrompts : public tavro::UpdatePrompts {
public:
    tavro::PromptAnswer ShowBox(const std::string& headline, const std::string& detail,
                                tavro::PromptIcon icon, tavro::PromptButtons buttons) override
    {
        boxes.push_back({headline, detail, icon, buttons});
        return tavro::PromptAnswer::kOk;
    }
    std::vector<PromptRecord> boxes;
};

}  // namespace transporttest
