// A small library image built in memory for the loader tests, of the kind the build maps
// (PE32+ in 64-bit builds, PE32 in 32-bit builds): a code section, a data section holding
// an exported counter and a pointer to it that needs relocation, an export table, a
// relocation table and an uninitialised-data section. Offsets are exposed so that tests can
// damage exactly one field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TestImage {
    std::vector<unsigned char> bytes;

    // File offsets of the parts.
    static constexpr size_t kPeOffset = 64;
    static constexpr size_t kFileHeader = kPeOffset + 4;
    static constexpr size_t kOptionalHeader = kFileHeader + 20;
    size_t SectionTable() const;
    static constexpr size_t kTextRaw = 0x400, kDataRaw = 0x600, kExportRaw = 0x800,
                            kRelocRaw = 0xA00, kFileSize = 0xC00;
    // Relative addresses.
    static constexpr uint32_t kTextRva = 0x1000, kDataRva = 0x2000, kExportRva = 0x3000,
                              kRelocRva = 0x4000, kBssRva = 0x5000;
    static constexpr uint32_t kCounterValue = 7;
    // Offsets inside the data section: the counter, then the pointer to it.
    static constexpr uint32_t kCounterOffset = 0, kPointerOffset = 8;
    // Each code export is "mov eax, marker; ret" with a marker of its own, 16 bytes apart, so
    // that an address resolved to the wrong export shows in the bytes read through it.
    static constexpr uint32_t kCodeSpacing = 16;
    static constexpr unsigned char kMovEax = 0xB8, kRet = 0xC3;
    static constexpr uint32_t kEntryMarker = 0x11E17E11, kLeadingMarker = 0x22EAD022,
                              kTrailingMarker = 0x33A11033;

    uint64_t ImageBase() const;
    size_t DataDirectory(int index) const;    // file offset of the directory's entry
    size_t RelocationEntry(int index) const;  // file offset of a relocation entry (u16)
    size_t ExportDirectory() const { return kExportRaw; }

    void Put16(size_t at, uint16_t v);
    void Put32(size_t at, uint32_t v);
    uint32_t Get32(size_t at) const;
    // Writes the image to a file; returns the path (empty on failure).
    std::string Save(const std::string& path) const;
};

// Exports: "Counter" (data), the first code export (named entryName, "Entry" unless given),
// "_Leading" and "Trailing_" (code), "Forwarded" (a forwarder into another library).
TestImage BuildTestImage(const char* entryName = "Entry");

// An engine library that starts and then answers every command with one value: its
// "TAVRO_InitDll" returns a dispatch function that returns `answer` (position-independent
// code for the image's own width). The pool asks it for its interface version first.
TestImage BuildEngineImage(uint32_t answer);

// An engine library whose "TAVRO_InitDll" refuses to start (returns null), as an engine does
// that cannot work with the host it is given.
TestImage BuildRefusingEngineImage();
