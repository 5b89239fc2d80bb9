// A folder that plays the update server for the file-selection tests: DownloadFile serves a
// file of the folder the way the HTTP transfer does (target opened through
// OpenDownloadTarget, body to the side file in variant mode, completion steps afterwards) and
// records every requested name.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "UpdateFiles.h"

class FolderServer : public UpdateTransport {
public:
    FolderServer(CUpdateFiles& files, std::string serverFolder, std::string downloadFolder)
        : files_(files), server_(std::move(serverFolder)), download_(std::move(downloadFolder))
    {}

    std::vector<std::string> requests;

    bool DownloadFile(const std::string& remoteName) override
    {
        requests.push_back(remoteName);
        std::ifstream in(server_ + remoteName, std::ios::binary);
        if (!in) return false;  // the server answers 404
        std::ostringstream body;
        body << in.rdbuf();
        const std::string data = body.str();

        DownloadTarget target;
        bool variant = files_.VariantMode();
        if (!files_.OpenDownloadTarget(download_ + files_.PlainNameOf(remoteName), variant, 0,
                                       target))
            return false;
        std::FILE* sink = variant ? target.Side() : target.Target();
        for (size_t done = 0; done < data.size(); done += 1024) {
            size_t n = data.size() - done < 1024 ? data.size() - done : 1024;
            if (std::fwrite(data.data() + done, 1, n, sink) != n) return false;
        }
        return variant ? files_.CompleteVariantTransfer(target)
                       : files_.FinishPlainTransfer(target);
    }

private:
    CUpdateFiles& files_;
    std::string server_;
    std::string download_;
};
