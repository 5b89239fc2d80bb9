// The virus-base file format of the reference engine, shared by the engine (which reads
// it) and the base compiler (which writes it). Plain C++ with no library dependencies.
//
// A base file is a 512-byte header followed by the record area.
//
// Header (little-endian; offsets from the start of the file, where the signature is):
//    0  4  "ITVR"
//    4  2  format version (kVdbFormatVersion); a newer version is skipped by this engine
//    6  2  header size (512)
//    8 32  title, NUL-padded text
//   40  4  size of the record area in bytes
//   44  4  "nayk"
//   48  4  CRC-32 of the record area
//   64  4  record count
//   68  2  first sort key
//   70  2  second sort key (low 13 bits used)
//   88  2  third sort key
//   90  2  bit 15: main-base kind bit; bits 0-14: base number
//   92  4  creation time, seconds since 1970-01-01 UTC
//
// Record (little-endian), one after the other:
//    0  2  record size in bytes (12 + name length + data length)
//    2  1  record type (VdbRecordType)
//    3  1  category code (1, 2, 4, 5-9)
//    4  1  action (VdbAction)
//    5  1  name length (1-255)
//    6  2  data length (pattern bytes; 16 for an MD5 digest)
//    8  4  pattern offset (VDB_PATTERN_AT), object size (VDB_HASH), else 0
//   12     name bytes, then data bytes
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t kVdbHeaderSize = 512;
constexpr uint16_t kVdbFormatVersion = 1;
constexpr uint32_t kVdbRecordHeaderSize = 12;
constexpr uint16_t kVdbMainBaseKind = 0x8000;
constexpr uint32_t kVdbMaxRecordArea = 64u * 1024 * 1024;

namespace vdb {
constexpr uint32_t kSignatureOffset = 0;
constexpr uint32_t kVersionOffset = 4;
constexpr uint32_t kHeaderSizeOffset = 6;
constexpr uint32_t kTitleOffset = 8;
constexpr uint32_t kTitleSize = 32;
constexpr uint32_t kAreaSizeOffset = 40;
constexpr uint32_t kMarkerOffset = 44;
constexpr uint32_t kAreaCrcOffset = 48;
constexpr uint32_t kRecordCountOffset = 64;
constexpr uint32_t kSortKey1Offset = 68;
constexpr uint32_t kSortKey2Offset = 70;
constexpr uint32_t kSortKey3Offset = 88;
constexpr uint32_t kKindOffset = 90;
constexpr uint32_t kCreatedOffset = 92;
}  // namespace vdb

enum VdbRecordType : uint8_t {
    VDB_PATTERN_ANYWHERE = 1,  // the bytes anywhere in the object
    VDB_PATTERN_AT = 2,        // the bytes at the given offset
    VDB_HASH = 3,              // the MD5 digest of the whole object of the given size
};

enum VdbAction : uint8_t {
    VDB_REPORT = 0,      // an ordinary finding
    VDB_HANG = 1,        // test only: loop for ever, ignoring the stop flag
    VDB_FAULT = 2,       // test only: raise an access violation
    VDB_STALL = 3,       // test only: loop until the stop flag is set, then report
    VDB_SPILL = 4,       // test only: leave two temporary files of the host open, then report
    VDB_PACKED = 5,      // not a finding: the object is packed by the named packer
    VDB_IMMUNIZED = 6,   // not a finding: the object is immunized by the named program
    VDB_ALLOC_LOOP = 7,  // test only: allocate and free through the host for ever, ignoring
                         // the stop flag
    VDB_INFO_HANG = 8,   // test only: report; asked for the finding's name, loop for ever
    VDB_INFO_FAULT = 9,  // test only: report; asked for the finding's name, raise an access
                         // violation
    VDB_OWN_FAULT = 10,  // test only: raise an access violation, handle it, then report
};
constexpr uint8_t kVdbLastAction = VDB_OWN_FAULT;

// Packer and immunizer records describe an object; they never make it a finding.
inline bool VdbIsMarker(uint8_t action)
{
    return action == VDB_PACKED || action == VDB_IMMUNIZED;
}

inline uint16_t VdbGet16(const unsigned char* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t VdbGet32(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void VdbPut16(unsigned char* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void VdbPut32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
