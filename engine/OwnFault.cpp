// A fault the engine raises and handles itself (test-only records): an access violation on a
// store to an unmapped address, caught by the engine's own structured-exception handler,
// which resumes right after the faulting store. The handler belongs to this library alone:
//   64-bit: named in the unwind data of the function that faults;
//   32-bit: a record linked into the thread's frame-based handler chain around the store.
#include "EngineCore.h"

namespace {

// The few parts of the system's exception records this handler reads or writes.
constexpr uint32_t kAccessViolation = 0xC0000005u;
constexpr uint32_t kUnwindingFlags = 0x2 | 0x4 | 0x20 | 0x40;  // unwinding, not dispatching
constexpr int kContinueExecution = 0;
constexpr int kContinueSearch = 1;
#if defined(__x86_64__)
constexpr size_t kInstructionPointerOffset = 0xF8;  // CONTEXT.Rip
#else
constexpr size_t kInstructionPointerOffset = 0xB8;  // CONTEXT.Eip
#endif

struct ExceptionRecordHead {
    uint32_t code;
    uint32_t flags;
};

}  // namespace

extern "C" {
// Where execution goes on after the deliberate fault; set just before it.
void* tavro_ownFaultResume;

int
#if !defined(__x86_64__)
    __attribute__((stdcall))
#endif
    tavro_EngineOwnFaultHandler(void* record, void*, void* context, void*)
{
    const auto* head = static_cast<const ExceptionRecordHead*>(record);
    if ((head->flags & kUnwindingFlags) || head->code != kAccessViolation || !tavro_ownFaultResume)
        return kContinueSearch;
    *reinterpret_cast<void**>(static_cast<char*>(context) + kInstructionPointerOffset) =
        tavro_ownFaultResume;
    tavro_ownFaultResume = nullptr;
    return kContinueExecution;
}
}

#if defined(__x86_64__)

__attribute__((noinline)) void EngineRaiseAndHandleOwnFault()
{
    __asm__ __volatile__(
        ".seh_handler tavro_EngineOwnFaultHandler, @except\n\t"
        "leaq 1f(%%rip), %%rax\n\t"
        "movq %%rax, tavro_ownFaultResume(%%rip)\n\t"
        "xorl %%ecx, %%ecx\n\t"
        "movl $1, 16(%%rcx)\n\t"  // address 16 is never mapped: an access violation
        "1:\n\t"
        :
        :
        : "rax", "rcx", "memory");
}

#else

namespace {
struct ChainRecord {
    ChainRecord* next;
    void* handler;
};
}  // namespace

__attribute__((noinline)) void EngineRaiseAndHandleOwnFault()
{
    ChainRecord record;
    __asm__ __volatile__("movl %%fs:0, %0" : "=r"(record.next));
    record.handler = reinterpret_cast<void*>(&tavro_EngineOwnFaultHandler);
    ChainRecord* head = &record;
    __asm__ __volatile__("movl %0, %%fs:0" : : "r"(head) : "memory");
    __asm__ __volatile__(
        "movl $1f, %%eax\n\t"
        "movl %%eax, _tavro_ownFaultResume\n\t"
        "xorl %%ecx, %%ecx\n\t"
        "movl $1, 16(%%ecx)\n\t"  // address 16 is never mapped: an access violation
        "1:\n\t"
        :
        :
        : "eax", "ecx", "memory");
    __asm__ __volatile__("movl %0, %%fs:0" : : "r"(record.next) : "memory");
}

#endif
