// The scanning side of one engine instance: scans objects against the bases and walks the
// containers it finds, one level at a time, as the archive commands ask. The open
// containers form a stack: a container found by a scan is pushed, the archive commands work
// on the top one, and closing pops it.
#pragma once

#include "Bases.h"
#include "EngineContract.h"
#include "Mime.h"
#include "Zip.h"

// Container type codes and names given by CMD_ARCHIVE_TYPE. Mail is of a type the service
// always unpacks; archives are unpacked when the service's settings ask for it.
constexpr int kContainerZip = 2;
constexpr int kContainerMime = 6;

constexpr uint32_t kFindingNameSize = 256;

struct ContainerLevel;

struct Scanner {
    const VirusBases* bases;
    ContainerLevel* top;
    char findingName[kFindingNameSize];
    int findingCategory;
    uint8_t findingAction;  // the action of the finding's record, run again by CMD_VIRUS_INFO
};

// Forgets every open container without freeing it (its memory belonged to a previous scan).
void ScannerReset(Scanner* s);
// Frees every open container (the end of an orderly scan).
void ScannerCloseAll(Scanner* s);

// Scans one object; takes ownership of the blob. Result flags; RESULT_CONTAINER pushes the
// object as the new top container.
tvEngineValue ScannerScanObject(Scanner* s, Blob blob);
tvEngineValue ScannerArchiveType(Scanner* s, char* typeName);
tvEngineValue ScannerArchiveOpen(Scanner* s, tvEngineValue unpack);
tvEngineValue ScannerArchiveNext(Scanner* s, EngineItem* item);
tvEngineValue ScannerArchiveScanItem(Scanner* s, EngineItem* item);
void ScannerArchiveClose(Scanner* s);
tvEngineValue ScannerVirusInfo(Scanner* s, char* name);
