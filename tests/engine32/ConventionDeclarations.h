// The record of one cross-module entry as the win32 compiler sees its declaration: whether
// the callee removes its arguments on return (not under the C convention) and how many bytes
// of arguments it takes. The win32 build compiles ConventionDeclarations.cpp into an object
// holding an array of these (no pointers, so no relocations), ended by an empty name; the
// host check reads it from that object.
#pragma once

#include <stdint.h>

constexpr int kDeclaredNameSize = 48;

struct DeclaredEntry {
    char name[kDeclaredNameSize];  // the entry, or the contract type for entries found by shape
    int32_t calleeCleans;          // 1: the callee removes the arguments (stdcall); 0: the caller
    int32_t argumentBytes;
};

// The bytes of arguments the callee removes on return.
inline int32_t CalleePops(const DeclaredEntry& d)
{
    return d.calleeCleans ? d.argumentBytes : 0;
}

// The symbol of the array in the object (without the 32-bit C prefix "_").
#define TAVRO_DECLARED_ENTRIES "tvDeclaredEntries"
