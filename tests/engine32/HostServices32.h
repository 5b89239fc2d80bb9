// The host services of the 32-bit engine harness: the work behind every entry of the table
// the emulated engine is given, done for real on the build machine's files and on the
// emulated machine's memory (its heap, its buffers). Entries the scanning service does not
// provide answer -1 as the service's do.
#pragma once

#include "EngineContract.h"
#include "GuestMemory.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tv32 {

// What the harness answers to the engine's questions and where its temporary files go.
struct HostOptions {
    bool unpackArchives = true;
    bool cure = false;
    bool reportPackers = true;
    std::string tempFolder;  // empty: the system's temporary folder
};

// The arguments of one service call as they lay on the emulated stack.
struct ServiceCall {
    int entry = 0;
    uint32_t context = 0;
    std::array<uint32_t, 6> args{};
};

class HostServices32 {
public:
    HostServices32(GuestMemory& memory, GuestHeap& heap, HostOptions options);
    ~HostServices32();  // closes files left open and deletes temporary files left behind
    HostServices32(const HostServices32&) = delete;
    HostServices32& operator=(const HostServices32&) = delete;

    // Runs one entry: the 32-bit value the engine gets back in EAX.
    uint32_t Serve(const ServiceCall& call);

    // Whether the table has a function at this entry, and the argument count it declares.
    static bool Provided(int entry);
    static uint32_t ArgumentCount(int entry);

    size_t OpenFiles() const { return files_.size(); }
    const std::vector<std::string>& PackerReports() const { return packers_; }
    const std::vector<std::string>& TemporaryFiles() const { return temps_; }
    uint64_t Calls(int entry) const { return calls_.at(size_t(entry)); }

private:
    uint32_t Open(uint32_t pathAddress, int flags, bool temporary);
    uint32_t Seek(uint32_t file, int64_t distance, int whence);
    uint32_t Transfer(uint32_t file, uint32_t buffer, uint32_t count, bool write);
    uint32_t TempFile(uint32_t nameBuffer);
    uint32_t GetTime(uint32_t file, uint32_t dateOut, uint32_t timeOut);
    uint32_t SetTime(uint32_t file, uint32_t date, uint32_t time);
    uint32_t Attributes(uint32_t pathAddress);
    uint32_t SetAttributes(uint32_t pathAddress, uint32_t attributes);
    uint32_t Question(uint32_t question);
    bool Path(uint32_t address, std::string* out);
    int Descriptor(uint32_t file) const;

    GuestMemory& memory_;
    GuestHeap& heap_;
    HostOptions options_;
    std::map<uint32_t, int> files_;  // handle the engine holds -> descriptor
    uint32_t nextHandle_;
    std::vector<std::string> temps_;  // temporary files not yet deleted
    std::vector<std::string> packers_;
    std::array<uint64_t, kHostServiceCount> calls_{};
    unsigned tempSequence_ = 0;
};

}  // namespace tv32
