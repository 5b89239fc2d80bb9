// Fuzzes the image loader's mapping and export lookup with arbitrary files.
#include "PE_File.h"
#include "PE_Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PE_Image image;
    if (image.Map(data, size, PE_File::Memory())) {
        image.FindExport("TAVRO_InitDll");
        image.FindExport("Entry");
    }
    return 0;
}
