// PE_Lib: the process-wide registry of privately mapped library images. Load maps a fresh
// copy of a file every time (two loads of one file are two images with their own code and
// data) and gives it the next process-wide handle number; GetProc returns an export
// resolved at Load; Unload destroys the image. All three are safe to call from several
// threads (the registry holds its list lock while it reads or changes the list).
//
// A mapped image is not known to the system as a module. In a 64-bit build the function
// table of its exception directory is registered while it is mapped, so that an exception
// raised inside it is dispatched through its frames (its own handlers first, then the frames
// that called it); a 32-bit image needs none (handlers are chained on the stack).
#pragma once

#include "PE_File.h"
#include "tvPointerList.h"

class PE_Lib : public tvPointerList {
public:
    PE_Lib() : tvPointerList(1) {}
    ~PE_Lib() override;  // destroys every image still registered

    // Two images are never equal: mapping a file again always adds a new image.
    int Compare(const void* element, const void* key) const override;

    // Maps the file and resolves the export (as given, with "_" appended, with "_"
    // prepended). Returns the new image's handle (from 1 up), or 0 on any failure.
    virtual int Load(const char* path, const char* exportName);
    // Destroys the image with that handle: 1, or 0 when no image has it.
    virtual int Unload(int handle);
    // The address cached for the name by Load, or null (unknown handle or name).
    virtual void* GetProc(int handle, const char* name);

private:
    PE_File* TakeLocked(int handle);
};
