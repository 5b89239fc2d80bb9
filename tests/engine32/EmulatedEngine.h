// The 32-bit engine library run in an x86 emulator: its PE32 image mapped at an address of
// the harness's choosing (so every HIGHLOW relocation is applied), section by section with
// the section's access, and entered through TAVRO_InitDll with a host-services table whose
// entries are hooked addresses. Every call into the engine and every service the engine
// calls follows the C calling convention the contract declares: the caller removes the
// arguments, EBX, ESI, EDI and EBP survive. A call that breaks that fails with the reason.
#pragma once

#include "EngineContract.h"
#include "GuestMemory.h"
#include "HostServices32.h"
#include "Pe32Image.h"

#include <cstdint>
#include <memory>
#include <string>

struct uc_struct;

namespace tv32 {

// Where things live in the emulated machine.
constexpr uint32_t kLoadBase = 0x30000000;  // the engine image (not its preferred base)
constexpr uint32_t kHeapBase = 0x40000000;
constexpr uint32_t kHeapSize = 0x08000000;   // 128 MB
constexpr uint32_t kThunkBase = 0x7F000000;  // hooked host-service entries, the return trap
constexpr uint32_t kThunkSize = 0x1000;
constexpr uint32_t kStackTop = 0x7E000000;
constexpr uint32_t kStackSize = 0x00400000;  // 4 MB

class EmulatedEngine : private GuestMemory {
public:
    // Maps the image and its table; Error() tells why when Ready() is false.
    EmulatedEngine(const std::string& dllPath, HostOptions options = {});
    ~EmulatedEngine();
    EmulatedEngine(const EmulatedEngine&) = delete;
    EmulatedEngine& operator=(const EmulatedEngine&) = delete;

    bool Ready() const { return error_.empty(); }
    const std::string& Error() const { return error_; }

    // TAVRO_InitDll(table, count, init words, shared bases): false when the call failed or
    // the engine answered null.
    bool Start(uint32_t sharedBases = 0);
    // One command through the engine's dispatch function with the harness's context; the
    // answer sign-extended (so -1 stays -1). A failed call sets Error() and answers -1.
    tvEngineValue Command(int command, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0,
                          uint32_t a4 = 0);

    // Argument buffers in guest memory (harness-owned heap blocks, zero-filled).
    uint32_t Buffer(uint32_t size);
    uint32_t String(const std::string& text);
    void Release(uint32_t buffer);
    bool Get(uint32_t address, void* to, uint32_t size) { return Read(address, to, size); }
    bool Put(uint32_t address, const void* from, uint32_t size)
    {
        return Write(address, from, size);
    }
    std::string CString(uint32_t address, uint32_t limit);

    // The stop flag of the harness's context.
    void RequestStop(bool stop);

    const Pe32Image& Image() const { return image_; }
    uint32_t ProcAddress() const { return proc_; }
    size_t EngineBlocks() const { return heap_->LiveBlocks(BlockOwner::Engine); }
    HostServices32& Services() { return *services_; }

    // Runs a function of the image: the C convention's checks apply to its return.
    bool CallFunction(uint32_t address, const uint32_t* args, int count, uint32_t* result);

private:
    bool Read(uint32_t address, void* to, uint32_t size) override;
    bool Write(uint32_t address, const void* from, uint32_t size) override;

    bool Map();
    bool MapImage();
    bool BuildTable();
    bool Fail(const std::string& what);
    static void OnThunk(uc_struct* uc, uint64_t address, uint32_t size, void* self);
    static bool OnBadAccess(uc_struct* uc, int type, uint64_t address, int size, int64_t value,
                            void* self);

    Pe32Image image_;
    HostOptions options_;
    std::string error_;
    uc_struct* uc_ = nullptr;
    std::unique_ptr<GuestHeap> heap_;
    std::unique_ptr<HostServices32> services_;
    uint32_t table_ = 0;      // the host-services table in guest memory
    uint32_t initWords_ = 0;  // the three init words in guest memory
    uint32_t context_ = 0;    // the harness's scan context in guest memory
    uint32_t proc_ = 0;       // the engine's dispatch function
    std::string fault_;       // what went wrong inside the current emulated call
};

}  // namespace tv32
