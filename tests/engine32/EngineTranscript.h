// The command sequence the scanning service sends an engine (interface and engine version,
// bases, a scan, the walk of every container found, the name of every finding, unload and
// shutdown), written down answer by answer as lines of text. The same code drives the 32-bit
// engine in the emulator and the 64-bit engine natively, so two transcripts compare line by
// line.
#pragma once

#include "EngineContract.h"

#include <string>
#include <vector>

namespace tv32 {

// One engine instance as the transcript drives it: commands, and argument buffers the engine
// can address (zero-filled, live as long as the driver).
class EngineDriver {
public:
    virtual ~EngineDriver() = default;
    virtual tvEngineValue Command(int command, tvEngineValue a1 = 0, tvEngineValue a2 = 0,
                                  tvEngineValue a3 = 0, tvEngineValue a4 = 0) = 0;
    virtual tvEngineValue Buffer(size_t size) = 0;
    virtual tvEngineValue Text(const std::string& text) = 0;
    virtual bool ReadBytes(tvEngineValue address, void* to, size_t size) = 0;
    std::string ReadText(tvEngineValue address, size_t limit);
};

// Versions, then each base (its file name and the records loaded), then CMD_BASES_DONE.
std::vector<std::string> StartTranscript(EngineDriver& engine,
                                         const std::vector<std::string>& basePaths);
// CMD_SCAN_FILE on one file, labelled by its file name, and the walk of its containers.
std::vector<std::string> ScanTranscript(EngineDriver& engine, const std::string& path);
// CMD_UNLOAD_BASES and CMD_SHUTDOWN.
std::vector<std::string> StopTranscript(EngineDriver& engine);

// The file name of a path with either separator.
std::string FileNameOf(const std::string& path);

}  // namespace tv32
