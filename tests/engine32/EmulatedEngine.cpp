// The emulated 32-bit engine: image mapping, the hooked host-services table and calls under
// the C calling convention, on the unicorn x86 emulator.
#include "EmulatedEngine.h"

#include <unicorn/unicorn.h>

#include <cstdio>
#include <vector>

namespace tv32 {

namespace {

// The emulator maps and protects memory in whole pages, so sizes are rounded to this.
constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kThunkStride = 16;                 // bytes between two hooked entries
constexpr uint32_t kReturnTrap = kThunkBase + 0x800;  // where every call into the engine returns
constexpr uint8_t kRet = 0xC3;                        // ret: the caller removes the arguments
// Fills every thunk-page byte except the first byte of each entry, and the return trap lies among
// them.
constexpr uint8_t kHlt = 0xF4;
constexpr uint32_t kWord = 4;
// Arguments start this many bytes below kStackTop, so reads a little above the first argument stay
// inside the stack.
constexpr uint32_t kRedZone = 64;                   // unused words above the first argument
constexpr uint32_t kContextSize = 64;               // the engine reads only the stop flag
// A record is the function word followed by the argument-count word, as BuildTable writes them.
constexpr uint32_t kHostServiceRecord = 2 * kWord;  // HostService in the 32-bit layout

// Values the callee-saved registers hold across a call; a callee that does not restore them
// is caught.
constexpr uint32_t kSavedEbx = 0x0B0B0B0B, kSavedEsi = 0x05105105, kSavedEdi = 0x0D10D10D,
                   kSavedEbp = 0x0EB0EB0E;

// For example, 0x1234 becomes 0x2000, and 0x2000 stays as it is.
uint32_t RoundUp(uint32_t v)
{
    return (v + kPage - 1) & ~(kPage - 1);
}

std::string Hex(uint64_t v)
{
    char text[24];
    snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(v));
    return text;
}

// Execute brings read along, so a code section can also be read as data. A section with none of
// the three flags gets no access.
uint32_t ProtectionOf(uint32_t characteristics)
{
    uint32_t p = 0;
    if (characteristics & kSectionRead) p |= UC_PROT_READ;
    if (characteristics & kSectionWrite) p |= UC_PROT_WRITE;
    if (characteristics & kSectionExecute) p |= UC_PROT_EXEC | UC_PROT_READ;
    return p;
}

}  // namespace

// Each step runs only if the previous one succeeded, and Fail keeps the first reason. The heap is
// made before the services, which take it, and both reach guest memory through this object.
EmulatedEngine::EmulatedEngine(const std::string& dllPath, HostOptions options)
    : image_(dllPath), options_(std::move(options))
{
    if (!image_.Valid()) {
        Fail(image_.Error());
        return;
    }
    if (uc_open(UC_ARCH_X86, UC_MODE_32, &uc_) != UC_ERR_OK) {
        uc_ = nullptr;
        Fail("the x86 emulator cannot start");
        return;
    }
    GuestMemory& memory = *this;
    heap_ = std::make_unique<GuestHeap>(memory, kHeapBase, kHeapSize);
    services_ = std::make_unique<HostServices32>(memory, *heap_, options_);
    if (!Map() || !MapImage() || !BuildTable()) return;
}

// The services are released while the emulator is still open, and the emulator is closed only if
// uc_open succeeded.
EmulatedEngine::~EmulatedEngine()
{
    services_.reset();
    if (uc_) uc_close(uc_);
}

// Only the first failure is kept. It always returns false, so callers can write "return
// Fail(...)".
bool EmulatedEngine::Fail(const std::string& what)
{
    if (error_.empty()) error_ = what;
    return false;
}

// A zero size succeeds without touching the emulator.
bool EmulatedEngine::Read(uint32_t address, void* to, uint32_t size)
{
    return size == 0 || uc_mem_read(uc_, address, to, size) == UC_ERR_OK;
}

bool EmulatedEngine::Write(uint32_t address, const void* from, uint32_t size)
{
    return size == 0 || uc_mem_write(uc_, address, from, size) == UC_ERR_OK;
}

// Stack, heap and the thunk page with its hooks.
bool EmulatedEngine::Map()
{
    // The thunk page is mapped writable so it can be filled, then narrowed to read and execute.
    if (uc_mem_map(uc_, kStackTop - kStackSize, kStackSize, UC_PROT_READ | UC_PROT_WRITE) ||
        uc_mem_map(uc_, kHeapBase, kHeapSize, UC_PROT_READ | UC_PROT_WRITE) ||
        uc_mem_map(uc_, kThunkBase, kThunkSize, UC_PROT_ALL))
        return Fail("cannot map the emulated machine's memory");
    std::vector<uint8_t> thunks(kThunkSize, kHlt);
    // Entry e is a single ret at kThunkBase + 16·e. For example, entry 3 sits at +0x30.
    for (int e = 0; e < kHostServiceCount; ++e) thunks[size_t(e) * kThunkStride] = kRet;
    if (!Write(kThunkBase, thunks.data(), kThunkSize) ||
        uc_mem_protect(uc_, kThunkBase, kThunkSize, UC_PROT_READ | UC_PROT_EXEC))
        return Fail("cannot write the host-service entries");
    uc_hook hook;
    // The code hook covers only the entries and fires before each ret runs, so OnThunk can set EAX
    // first. The invalid-access hook is given begin 1 and end 0, a range in which begin exceeds
    // end, which unicorn takes as every address.
    if (uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&OnThunk), this, kThunkBase,
                    kThunkBase + kHostServiceCount * kThunkStride - 1) ||
        uc_hook_add(uc_, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&OnBadAccess), this, 1,
                    0))
        return Fail("cannot hook the host-service entries");
    return true;
}

// Headers and sections at kLoadBase, relocated by the difference to the preferred base, then
// each section given its own access.
bool EmulatedEngine::MapImage()
{
    // No import is resolved here, so an image with any import is refused.
    if (!image_.Imports().empty())
        return Fail("the engine imports from " + image_.Imports().front().library +
                    ": it must be self-contained");
    // The whole image is mapped writable first so that headers and sections can be copied and
    // relocated, and only then narrowed.
    const uint32_t size = RoundUp(image_.SizeOfImage());
    if (uc_mem_map(uc_, kLoadBase, size, UC_PROT_READ | UC_PROT_WRITE))
        return Fail("cannot map the image");
    const auto& bytes = image_.Bytes();
    if (!Write(kLoadBase, bytes.data(), std::min<uint32_t>(image_.SizeOfHeaders(), bytes.size())))
        return Fail("cannot copy the headers");
    for (const Section& s : image_.Sections()) {
        // Copies no more than the file holds for the section nor more than the section spans. A
        // virtualSize of 0 means the raw size is used.
        const uint32_t n = std::min(s.rawSize, s.virtualSize ? s.virtualSize : s.rawSize);
        if (!Write(kLoadBase + s.virtualAddress, bytes.data() + s.rawOffset, n))
            return Fail("cannot copy section " + s.name);
    }
    // Unsigned wraparound makes this work in both directions. For example, with a preferred base
    // of 0x10000000 and a load at 0x00400000, delta is 0xF0400000, and 0x10001234 + delta wraps to
    // 0x00401234.
    const uint32_t delta = kLoadBase - image_.ImageBase();
    for (const Relocation& r : image_.Relocations()) {
        // Absolute entries only pad a relocation block.
        if (r.type == kRelocAbsolute) continue;
        if (r.type != kRelocHighLow)
            return Fail("relocation of kind " + std::to_string(r.type) + " at " + Hex(r.rva) +
                        " in a 32-bit image");
        uint32_t value;
        if (r.rva + kWord > image_.SizeOfImage() || !Read32(kLoadBase + r.rva, &value) ||
            !Write32(kLoadBase + r.rva, value + delta))
            return Fail("relocation at " + Hex(r.rva) + " outside the image");
    }
    // An image without relocations is accepted only at its preferred base.
    if (delta != 0 && image_.Relocations().empty())
        return Fail("the image has no base relocations and cannot move");
    if (uc_mem_protect(uc_, kLoadBase, RoundUp(image_.SizeOfHeaders()), UC_PROT_READ))
        return Fail("cannot protect the headers");
    for (const Section& s : image_.Sections()) {
        // Each section's span is rounded up to whole pages before its access is set.
        const uint32_t span = RoundUp(s.virtualSize ? s.virtualSize : s.rawSize);
        if (span && uc_mem_protect(uc_, kLoadBase + s.virtualAddress, span,
                                   ProtectionOf(s.characteristics)))
            return Fail("cannot protect section " + s.name);
    }
    return true;
}

// The table (32-bit HostService records), the init words and the harness's context.
bool EmulatedEngine::BuildTable()
{
    // All three blocks are harness-owned guest heap memory.
    table_ = heap_->Allocate(kHostServiceCount * kHostServiceRecord, BlockOwner::Harness);
    initWords_ = heap_->Allocate(sizeof kInitWords, BlockOwner::Harness);
    context_ = heap_->Allocate(kContextSize, BlockOwner::Harness);
    if (!table_ || !initWords_ || !context_) return Fail("no guest memory for the table");
    for (int e = 0; e < kHostServiceCount; ++e) {
        const uint32_t at = table_ + uint32_t(e) * kHostServiceRecord;
        // A service that is not provided gets a null function word, while its argument count is
        // still written.
        const uint32_t function =
            HostServices32::Provided(e) ? kThunkBase + uint32_t(e) * kThunkStride : 0;
        if (!Write32(at, function) || !Write32(at + kWord, HostServices32::ArgumentCount(e)))
            return Fail("cannot write the table");
    }
    return Write(initWords_, kInitWords, sizeof kInitWords) ? true
                                                            : Fail("cannot write init words");
}

// A hooked entry is about to run its ret: serve it and leave the answer in EAX.
void EmulatedEngine::OnThunk(uc_struct* uc, uint64_t address, uint32_t, void* self)
{
    // The entry comes from the hooked address. At this point ESP points at the return address into
    // the engine, so the context and six argument words follow it.
    auto* engine = static_cast<EmulatedEngine*>(self);
    ServiceCall call;
    call.entry = int((address - kThunkBase) / kThunkStride);
    uint32_t esp = 0;
    uint32_t words[1 + 6];
    if (uc_reg_read(uc, UC_X86_REG_ESP, &esp) || !engine->Read(esp + kWord, words, sizeof words)) {
        engine->fault_ = "host service " + std::to_string(call.entry) + ": unreadable arguments";
        uc_emu_stop(uc);
        return;
    }
    call.context = words[0];
    for (size_t i = 0; i < call.args.size(); ++i) call.args[i] = words[1 + i];
    // A service must receive the context the harness passes to each command. Any other value stops
    // the emulation with a fault.
    if (call.context != engine->context_) {
        engine->fault_ = "host service " + std::to_string(call.entry) + " called with context " +
                         Hex(call.context) + ", not the one of the command";
        uc_emu_stop(uc);
        return;
    }
    // The answer goes into EAX. The thunk's ret then returns to the engine, which removes its own
    // arguments.
    uint32_t eax = engine->services_->Serve(call);
    uc_reg_write(uc, UC_X86_REG_EAX, &eax);
}

// Records the kind, size, address and faulting EIP, plus the image offset when EIP is inside the
// image. Returning false lets the emulator stop with an error, and CallFunction reports fault_
// ahead of that error.
bool EmulatedEngine::OnBadAccess(uc_struct* uc, int type, uint64_t address, int size, int64_t,
                                 void* self)
{
    auto* engine = static_cast<EmulatedEngine*>(self);
    uint32_t eip = 0;
    uc_reg_read(uc, UC_X86_REG_EIP, &eip);
    const char* kind = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT   ? "execute"
                       : type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT ? "write"
                                                                                    : "read";
    engine->fault_ = std::string("invalid ") + kind + " of " + std::to_string(size) + " bytes at " +
                     Hex(address) + " from " + Hex(eip) +
                     (eip >= kLoadBase && eip < kLoadBase + engine->image_.SizeOfImage()
                          ? " (image offset " + Hex(eip - kLoadBase) + ")"
                          : "");
    return false;
}

// Builds a C-convention call frame below the red zone. It runs from address until EIP reaches
// kReturnTrap, then checks in order: a hook fault, an emulator error, where it stopped, the stack
// height and the callee-saved registers.
bool EmulatedEngine::CallFunction(uint32_t address, const uint32_t* args, int count,
                                  uint32_t* result)
{
    if (!Ready()) return false;
    // The arguments from right to left, then the return address: the stack at the call.
    uint32_t esp = kStackTop - kRedZone;
    for (int i = count - 1; i >= 0; --i) {
        esp -= kWord;
        Write32(esp, args[i]);
    }
    esp -= kWord;
    Write32(esp, kReturnTrap);
    // After a C-convention return only the return address is gone, so ESP must be atCall + 4. A
    // callee that also removed 4 argument words (16 bytes) would report "moved by 16".
    const uint32_t atCall = esp;
    uint32_t ebx = kSavedEbx, esi = kSavedEsi, edi = kSavedEdi, ebp = kSavedEbp;
    uc_reg_write(uc_, UC_X86_REG_ESP, &esp);
    uc_reg_write(uc_, UC_X86_REG_EBX, &ebx);
    uc_reg_write(uc_, UC_X86_REG_ESI, &esi);
    uc_reg_write(uc_, UC_X86_REG_EDI, &edi);
    uc_reg_write(uc_, UC_X86_REG_EBP, &ebp);
    // Cleared so that only a fault from this call is reported.
    fault_.clear();
    const uc_err err = uc_emu_start(uc_, address, kReturnTrap, 0, 0);
    uint32_t eip = 0, eax = 0;
    uc_reg_read(uc_, UC_X86_REG_EIP, &eip);
    uc_reg_read(uc_, UC_X86_REG_EAX, &eax);
    uc_reg_read(uc_, UC_X86_REG_ESP, &esp);
    uc_reg_read(uc_, UC_X86_REG_EBX, &ebx);
    uc_reg_read(uc_, UC_X86_REG_ESI, &esi);
    uc_reg_read(uc_, UC_X86_REG_EDI, &edi);
    uc_reg_read(uc_, UC_X86_REG_EBP, &ebp);
    const std::string what = "call of " + Hex(address) + ": ";
    if (!fault_.empty()) return Fail(what + fault_);
    if (err != UC_ERR_OK) return Fail(what + uc_strerror(err) + " at " + Hex(eip));
    if (eip != kReturnTrap) return Fail(what + "stopped at " + Hex(eip) + " before returning");
    if (esp != atCall + kWord) {
        const int64_t removed = int64_t(esp) - int64_t(atCall + kWord);
        return Fail(what + "the stack moved by " + std::to_string(removed) +
                    " bytes on return; under the C convention only the return address goes");
    }
    if (ebx != kSavedEbx || esi != kSavedEsi || edi != kSavedEdi || ebp != kSavedEbp)
        return Fail(what + "a callee-saved register (EBX, ESI, EDI or EBP) was not restored");
    *result = eax;
    return true;
}

// The init export gets the table, its entry count, the init words and sharedBases. Its answer is
// the dispatch function, which must lie inside the image and is kept for Command.
bool EmulatedEngine::Start(uint32_t sharedBases)
{
    const Export* init = image_.FindExport(TAVRO_INIT_EXPORT);
    if (!init || init->forwarded) return Fail("no export " TAVRO_INIT_EXPORT);
    const uint32_t args[] = {table_, uint32_t(kHostServiceCount), initWords_, sharedBases};
    uint32_t proc = 0;
    if (!CallFunction(kLoadBase + init->rva, args, 4, &proc)) return false;
    if (proc == 0) return Fail(TAVRO_INIT_EXPORT " answered null");
    if (proc < kLoadBase || proc >= kLoadBase + image_.SizeOfImage())
        return Fail(TAVRO_INIT_EXPORT " answered " + Hex(proc) + ", outside the image");
    proc_ = proc;
    return true;
}

// Every command passes the harness context first. The 32-bit answer is taken as signed.
tvEngineValue EmulatedEngine::Command(int command, uint32_t a1, uint32_t a2, uint32_t a3,
                                      uint32_t a4)
{
    if (!proc_) {
        Fail("command " + std::to_string(command) + " before the engine started");
        return kEngineFailed;
    }
    const uint32_t args[] = {context_, uint32_t(command), a1, a2, a3, a4};
    uint32_t result = 0;
    if (!CallFunction(proc_, args, 6, &result)) return kEngineFailed;
    return tvEngineValue(int32_t(result));
}

uint32_t EmulatedEngine::Buffer(uint32_t size)
{
    return heap_->Allocate(size, BlockOwner::Harness);
}

// One extra byte holds the terminating NUL. The result is 0 when there is no block or the copy
// fails.
uint32_t EmulatedEngine::String(const std::string& text)
{
    const uint32_t at = Buffer(uint32_t(text.size()) + 1);
    if (at && !Write(at, text.c_str(), uint32_t(text.size()) + 1)) return 0;
    return at;
}

void EmulatedEngine::Release(uint32_t buffer)
{
    if (buffer) heap_->Free(buffer);
}

// An unreadable string comes back empty.
std::string EmulatedEngine::CString(uint32_t address, uint32_t limit)
{
    std::string s;
    if (!ReadString(address, limit, &s)) s.clear();
    return s;
}

// Writes 1 or 0 as the first word of the context that every command and service call carries.
void EmulatedEngine::RequestStop(bool stop)
{
    Write32(context_, stop ? 1 : 0);
}

}  // namespace tv32
