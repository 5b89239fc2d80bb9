// ScanMail and GetInfo, the object's QueryInterface with the aggregated free-threaded
// marshaler, error information, and the class factory.

#include "TavroMail.h"

#include "CallerFile.h"
#include "EnginePool.h"
#include "ScanRunner.h"
#include "ServiceConfig.h"
#include "ServiceLog.h"
#include "UniqueHandle.h"

#include <cstring>
#include <string>

namespace tavro {
namespace {

// Each collected name is copied into a buffer of this many chars, so lstrcpynA keeps at most
// kNameChars - 1 characters of a longer name plus the terminator.
constexpr size_t kNameChars = kVirusNameSize;

// Waiting for the service to be ready: polls for the ready event, then a wait for it.
constexpr int kReadyPolls = 500;
// The handle is polled up to 500 times at 10 ms, about 5 seconds, before WaitReady gives up on it
// ever being published.
constexpr DWORD kReadyPollMs = 10;
// Once the handle exists, the wait for it to be signaled lasts at most 30 seconds.
constexpr DWORD kReadyWaitMs = 30000;

// One node of the name chain; the chain always ends with an empty node.
struct NameNode {
    // Null in the trailing empty node, which is the only node with an empty name.
    NameNode* next;
    char name[kNameChars];
};

// Owns nodes from calloc. It starts with one zero-filled node, so a fresh chain is a lone
// terminator. It is headless only when that calloc failed, and then every name is ignored.
struct NameChain {
    NameNode* head = nullptr;
    // calloc zero-fills, so the first node has name[0] == '\0' and next == nullptr, which is the
    // empty terminator.
    NameChain() { head = static_cast<NameNode*>(calloc(1, sizeof(NameNode))); }
    ~NameChain()
    {
        // Frees every node, the trailing empty one included.
        while (head) {
            NameNode* n = head->next;
            free(head);
            head = n;
        }
    }
    // Copies are deleted because the destructor frees the nodes, and two owners would free them
    // twice.
    NameChain(const NameChain&) = delete;
    NameChain& operator=(const NameChain&) = delete;
    // True when nothing was collected: no head, or the head is already the empty terminator.
    bool Empty() const { return !head || head->name[0] == '\0'; }
};

// The sink callback: appends a name unless the chain holds it already.
int AddName(void* sink, const char* name)
{
    // The sink is the NameChain that ScanMail puts in every slot of request.sink.sinks.
    auto* chain = static_cast<NameChain*>(sink);
    // Returns 1 on every path. A null or empty name, or a chain whose first calloc failed, adds
    // nothing.
    if (!chain->head || !name || !*name) return 1;
    NameNode* node = chain->head;
    // Stops at the empty terminator. Duplicates are found with a case-sensitive strcmp, so "A" and
    // "a" are both kept.
    for (; node->name[0] != '\0'; node = node->next)
        if (strcmp(node->name, name) == 0) return 1;
    // The new terminator is allocated before the old one is filled. If calloc fails, the chain is
    // unchanged and still ends with an empty node.
    auto* empty = static_cast<NameNode*>(calloc(1, sizeof(NameNode)));
    if (!empty) return 1;
    // The name goes into the old terminator and the new empty node is linked after it. For
    // example, [""] plus "X" gives ["X", ""].
    lstrcpynA(node->name, name, kNameChars);
    node->next = empty;
    return 1;
}

// Converts with the system ANSI code page. Length comes from SysStringLen, so no terminator is
// counted. A null BSTR yields the text "(null)", which is used in log lines.
std::string Ansi(BSTR s)
{
    if (!s) return "(null)";
    // This first call only measures the bytes needed. n is 0 for an empty string or a failed
    // conversion, which leaves the result empty.
    int n = ::WideCharToMultiByte(CP_ACP, 0, s, static_cast<int>(::SysStringLen(s)), nullptr, 0,
                                  nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_ACP, 0, s, static_cast<int>(::SysStringLen(s)), &out[0], n,
                              nullptr, nullptr);
    return out;
}

// Measures, allocates a BSTR of n characters and fills it. An empty input gives an empty non-null
// BSTR, and a failed allocation gives null.
BSTR ToBstr(const std::string& s)
{
    int n = ::MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    BSTR b = ::SysAllocStringLen(nullptr, static_cast<UINT>(n));
    if (b && n > 0) ::MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), b, n);
    return b;
}

// Notification bits cleared for a mass mailer: all that may be cleared, or only the second.
constexpr long kClearAllButKept = kNotifyAll & ~kNotifyAlwaysKept;
// Clears only bit 0x2. For example, a mask of 0xF becomes 0xD.
constexpr long kClearSecond = 0x2;

// prefix is compared against the start of a finding's name, so "Win32.Klez.E" matches
// "Win32.Klez".
struct MassMailer {
    const char* prefix;
    long clear;
};
// Scanned in order and the first matching prefix wins. Any name that starts with a prefix matches
// it, whatever follows.
const MassMailer kMassMailers[] = {
    {"VBS.Generic.95", kClearAllButKept}, {"VBS.Generic.348", kClearAllButKept},
    {"Win32.Klez", kClearAllButKept},     {"Win32.Hazafi", kClearAllButKept},
    {"Win32.Funlove", kClearSecond},      {"Win32.Valhala", kClearSecond},
    {"Win32.Dumaru", kClearSecond},       {"Win32.Mail", kClearAllButKept},
    {"Win32.HLLM", kClearAllButKept},     {"Trojan.Bankfraud", kClearAllButKept},
};

// A reason bit and the result flags that give it.
struct ReasonRule {
    // Any one of these bits is enough to give the reason.
    uint32_t flags;
    long reason;
};
// Given only when a name was collected.
const ReasonRule kFindingReasons[] = {
    {RESULT_INFECTED, REASON_INFECTED},   {RESULT_MODIFICATION, REASON_MODIFICATION},
    {RESULT_PROBABLY, REASON_SUSPICIOUS}, {RESULT_CURED | RESULT_DELETED, REASON_CURED},
    {RESULT_INCURABLE, REASON_INCURABLE},
};
// Given always.
const ReasonRule kObjectReasons[] = {
    // An item the engine could not unpack was never scanned: damaged container, so that the
    // message is answered "not checked" instead of clean.
    {RESULT_CRC_ERROR | RESULT_BAD_HEADER | RESULT_CONTAINER_ERROR | RESULT_UNPACK_ERROR,
     REASON_DAMAGED_CONTAINER},
    {RESULT_SPLIT, REASON_SPLIT},
    {RESULT_PASSWORD, REASON_PASSWORD},
    {RESULT_TOO_COMPRESSED, REASON_TOO_COMPRESSED},
    {RESULT_TOO_DEEP, REASON_TOO_DEEP},
    {RESULT_TOO_LARGE, REASON_TOO_LARGE},
    {RESULT_READ_ERROR | RESULT_WRITE_ERROR | RESULT_NO_MEMORY, REASON_FAILED},
};

// Raised and lowered by LockServer and read by ServerLocks.
volatile LONG g_serverLocks = 0;  // the process-wide server-lock counter

}  // namespace

// The first entry whose prefix starts the name clears its bits. kNotifyAlwaysKept is removed from
// the clear set, so bit 0x1 survives. Example: 0xF with "Win32.Klez.E" clears 0xE, giving 0x1. 0xF
// with "Win32.Dumaru.A" gives 0xD. A name that matches nothing leaves the mask as it is.
long ApplyMassMailerTable(long mask, const char* name)
{
    // Only the first match applies; later entries are not consulted.
    for (const MassMailer& m : kMassMailers) {
        if (strncmp(name, m.prefix, strlen(m.prefix)) == 0)
            return mask & ~(m.clear & ~kNotifyAlwaysKept);
    }
    return mask;
}

// ORs together the reasons of every rule with a bit set in flags. For example, RESULT_INFECTED |
// RESULT_PASSWORD gives REASON_INFECTED | REASON_PASSWORD (0x81) when named, but only
// REASON_PASSWORD (0x80) when no name was collected.
long ReasonOf(uint32_t flags, bool named)
{
    long reason = 0;
    if (named) {
        for (const ReasonRule& r : kFindingReasons)
            if (flags & r.flags) reason |= r.reason;
    }
    // Object reasons are added whether or not a name was collected.
    for (const ReasonRule& r : kObjectReasons)
        if (flags & r.flags) reason |= r.reason;
    return reason;
}

// --- CUnknown ---------------------------------------------------------------------------

CUnknown::CUnknown(IUnknown* outer) : outer_(outer) {}
CUnknown::~CUnknown() = default;

// Answers only IID_IUnknown, with the INondelegatingUnknown pointer, and adds a reference for it.
HRESULT STDMETHODCALLTYPE CUnknown::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown)) {
        *out = static_cast<INondelegatingUnknown*>(this);
        NonDelegatingAddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingAddRef()
{
    // Interlocked, because the free-threaded marshaler lets calls arrive on any thread.
    return static_cast<ULONG>(::InterlockedIncrement(&refs_));
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingRelease()
{
    // The returned count comes from the local n, so no member is read after delete this.
    LONG n = ::InterlockedDecrement(&refs_);
    if (n == 0) {
        FinalRelease();
        delete this;
    }
    return static_cast<ULONG>(n);
}

// Does nothing here. The factory calls Init once after creation, and a failure destroys the
// object.
HRESULT CUnknown::Init()
{
    return S_OK;
}

void CUnknown::FinalRelease()
{
    // Raising the count to 1 before deletion means an AddRef/Release pair made during cleanup goes
    // 1→2→1 instead of 0→1→0, which would delete the object a second time.
    refs_ = 1;
}

// --- CTavroMail -------------------------------------------------------------------------

CTavroMail::CTavroMail(ScanEnvironment* env) : CUnknown(nullptr), env_(env)
{
    // The object is never aggregated, because the factory refuses an outer. Its own ITavroScanMail
    // therefore serves as the controlling unknown handed to the free-threaded marshaler.
    outer_ = static_cast<IUnknown*>(static_cast<ITavroScanMail*>(this));
}

CTavroMail::~CTavroMail() = default;

HRESULT CTavroMail::Init()
{
    // Creates the marshaler aggregated into this object. Without it, IMarshal is not answered, and
    // the factory releases the object and fails the creation.
    HRESULT hr = ::CoCreateFreeThreadedMarshaler(outer_, &marshaler_);
    return SUCCEEDED(hr) && marshaler_ ? S_OK : E_FAIL;
}

void CTavroMail::FinalRelease()
{
    // The base runs first so that refs_ is back at 1 before the marshaler is released.
    CUnknown::FinalRelease();
    if (marshaler_) {
        marshaler_->Release();
        marshaler_ = nullptr;
    }
}

// IUnknown maps to ITavroScanMail, so every query for IUnknown returns the same identity pointer.
HRESULT STDMETHODCALLTYPE CTavroMail::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ITavroScanMail)) {
        *out = static_cast<ITavroScanMail*>(this);
    } else if (IsEqualIID(iid, IID_ITavroInfo)) {
        *out = static_cast<ITavroInfo*>(this);
    } else if (IsEqualIID(iid, IID_ISupportErrorInfo)) {
        *out = static_cast<ISupportErrorInfo*>(this);
    } else if (IsEqualIID(iid, IID_IMarshal) && marshaler_) {
        // The marshaler's own QueryInterface adds the reference, so this branch returns before
        // NonDelegatingAddRef to avoid counting twice.
        return marshaler_->QueryInterface(iid, out);
    } else {
        return E_NOINTERFACE;
    }
    // Exactly one reference is added for each interface handed out.
    NonDelegatingAddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CTavroMail::QueryInterface(REFIID iid, void** out)
{
    // The object is its own outer, so the delegating IUnknown simply forwards to the
    // non-delegating one.
    return NonDelegatingQueryInterface(iid, out);
}
ULONG STDMETHODCALLTYPE CTavroMail::AddRef()
{
    return NonDelegatingAddRef();
}
ULONG STDMETHODCALLTYPE CTavroMail::Release()
{
    return NonDelegatingRelease();
}

HRESULT STDMETHODCALLTYPE CTavroMail::InterfaceSupportsErrorInfo(REFIID iid)
{
    // S_OK tells callers of the two custom interfaces to fetch the error object that Fail sets.
    // S_FALSE covers every other interface.
    return IsEqualIID(iid, IID_ITavroScanMail) || IsEqualIID(iid, IID_ITavroInfo) ? S_OK : S_FALSE;
}

// Returns E_FAIL whether or not the error object could be built. When it can be built, the error
// is attached to the calling thread with the message source and the description.
HRESULT CTavroMail::Fail(const char* description) const
{
    ICreateErrorInfo* create = nullptr;
    if (SUCCEEDED(::CreateErrorInfo(&create))) {
        std::wstring source, text;
        // Widens each byte by a plain cast, so only ASCII text comes out as written.
        for (const char* p = Msg(MsgId::ErrorSource); *p; ++p) source += static_cast<wchar_t>(*p);
        for (const char* p = description; *p; ++p) text += static_cast<wchar_t>(*p);
        create->SetSource(const_cast<LPOLESTR>(source.c_str()));
        create->SetDescription(const_cast<LPOLESTR>(text.c_str()));
        IErrorInfo* info = nullptr;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
            ::SetErrorInfo(0, info);
            info->Release();
        }
        create->Release();
    }
    return E_FAIL;
}

bool CTavroMail::WaitReady() const
{
    const ServiceConfig& cfg = *env_->config;
    // Waits only until the handle appears, not until it is signaled.
    for (int i = 0; i < kReadyPolls && !cfg.ReadyEvent; ++i) ::Sleep(kReadyPollMs);
    HANDLE ready = cfg.ReadyEvent;
    if (!ready) return false;
    // A stop while not ready (a reload in progress) ends the wait: the service is going.
    HANDLE waits[2] = {ready, cfg.StopEvent};
    // Without a stop event, only the ready event is waited on. With both signaled,
    // WaitForMultipleObjects reports index 0, so readiness wins a tie.
    const DWORD count = cfg.StopEvent ? 2 : 1;
    // True only when the ready event ended the wait. A stop, a timeout or a failed wait all return
    // false.
    return ::WaitForMultipleObjects(count, waits, FALSE, kReadyWaitMs) == WAIT_OBJECT_0;
}

// A message the caller cannot open is answered as a file that cannot be read: a failed scan.
void CTavroMail::AnswerUnreadable(const std::string& file, long* Action, long* Reason,
                                  long* NotifyMask, BSTR* VirusesList) const
{
    // Uses the ActionFailed action, while the refused-call path in ScanMail uses ActionNotChecked.
    env_->log->Write(MsgId::VerdictErrors, file.c_str());
    if (VirusesList) *VirusesList = nullptr;
    *Reason = REASON_FAILED;
    *Action = static_cast<long>(env_->config->ActionFailed);
    *NotifyMask = kNotifyAll;
}

HRESULT STDMETHODCALLTYPE CTavroMail::ScanMail(BSTR FileName, BSTR Sender, BSTR RcptsList,
                                               long* Action, long* Reason, long* NotifyMask,
                                               BSTR* VirusesList)
{
    // Action, Reason and NotifyMask are required and VirusesList is optional. From here on, the
    // verdict is always carried in the out-params with S_OK.
    if (!Action || !Reason || !NotifyMask) return Fail(Msg(MsgId::InvalidScanMailArgs));
    const ServiceConfig& cfg = *env_->config;
    ServiceLog& log = *env_->log;
    const std::string file = Ansi(FileName);
    log.Write(MsgId::ScanMailCall, Ansi(Sender).c_str(), Ansi(RcptsList).c_str(), file.c_str());

    // Counted in flight until it returns; refused like an unready service once the stop began.
    const GateEntry call(env_->gate);
    // A refused or unready call is answered REASON_FAILED with the ActionNotChecked action and
    // every notification bit set.
    if (!call.Admitted() || !WaitReady()) {
        log.Write(MsgId::FatalError, file.c_str());
        *Reason = REASON_FAILED;
        *Action = static_cast<long>(cfg.ActionNotChecked);
        *NotifyMask = kNotifyAll;
        return S_OK;
    }

    // The caller's own open: what it could not read, the scan does not read for it.
    const CallerIdentity& caller = env_->caller ? *env_->caller : ComCallerIdentity();
    // The message is opened under the caller's identity: the injected env_->caller when set,
    // otherwise ComCallerIdentity().
    auto message = OpenAsCaller(file, caller);
    if (!message) {
        log.Write(MsgId::CallerCannotOpen, file.c_str(), message.failure().Describe().c_str());
        AnswerUnreadable(file, Action, Reason, NotifyMask, VirusesList);
        return S_OK;
    }

    // names must outlive RunScan, because every sink pointer in request points at it.
    NameChain names;
    ScanRequest request;
    request.stopEvent = cfg.StopEvent;
    request.options = cfg.ScanOptions();
    // A null FileName gives an empty path, not the "(null)" text used for logging.
    request.path = FileName ? file.c_str() : "";
    // The scan reads through the handle opened as the caller, and that handle stays owned by
    // message.
    request.messageFile = message.value().get();
    request.sink.mode = SINK_PER_CATEGORY;
    // Every category slot points at the same chain, so names from all categories land in one list
    // without duplicates.
    for (void*& s : request.sink.sinks) s = &names;
    request.sink.callback = AddName;

    // Besides the outcome, RunScan leaves request.resultFlags behind, and that is what the reasons
    // are derived from.
    const ScanOutcome outcome = RunScan(*env_, request);
    long reason = 0;
    // A fatal outcome ignores the flags and names and gives REASON_FAILED only.
    if (outcome == ScanOutcome::Fatal) {
        log.Write(MsgId::FatalError, file.c_str());
        reason = REASON_FAILED;
    } else {
        // A stopped scan still folds in whatever flags it gathered, plus REASON_TIMEOUT.
        if (outcome == ScanOutcome::Stopped) {
            log.Write(MsgId::ScanTimeout, file.c_str());
            reason = REASON_TIMEOUT;
        }
        // All bits set means the engine failed on the object: a failed scan, not every reason
        // at once.
        if (request.resultFlags == kResultEngineFailed) {
            // REASON_INFECTED is added only when a name was collected.
            reason |= REASON_FAILED | (names.Empty() ? 0L : static_cast<long>(REASON_INFECTED));
        } else {
            reason |= ReasonOf(request.resultFlags, !names.Empty());
        }
    }

    // Priority runs infected, then suspicious, then failed, then not checked, then ok. For
    // example, 0x84 (suspicious plus password) takes ActionSuspicious. REASON_TIMEOUT (0x800) lies
    // inside kReasonsNotChecked (0x1FE0). REASON_CURED or REASON_INCURABLE alone fall through to
    // ok.
    long action;
    if (reason & kReasonsInfected) {
        log.Write(MsgId::VerdictInfected, file.c_str());
        action = static_cast<long>(cfg.ActionInfected);
    } else if (reason & REASON_SUSPICIOUS) {
        log.Write(MsgId::VerdictSuspicious, file.c_str());
        action = static_cast<long>(cfg.ActionSuspicious);
    } else if (reason & REASON_FAILED) {
        log.Write(MsgId::VerdictErrors, file.c_str());
        action = static_cast<long>(cfg.ActionFailed);
    } else if (reason & kReasonsNotChecked) {
        log.Write(MsgId::VerdictNotChecked, file.c_str());
        action = static_cast<long>(cfg.ActionNotChecked);
    } else {
        log.Write(MsgId::VerdictOk, file.c_str());
        action = kActionNone;
    }

    // Starts with every bit set, and each collected name can narrow it through the mass-mailer
    // table.
    long notify = kNotifyAll;
    std::string list;
    // Stops at the empty terminator. A headless chain yields no names.
    for (NameNode* n = names.head; n && n->name[0]; n = n->next) {
        notify = ApplyMassMailerTable(notify, n->name);
        list += n->name;
        // Each name is followed by "\n.\n", so two names give "A\n.\nB\n.\n".
        list += "\n.\n";
    }
    // Null when nothing was found. A returned BSTR belongs to the caller.
    if (VirusesList) *VirusesList = list.empty() ? nullptr : ToBstr(list);
    *Action = action;
    *Reason = reason;
    *NotifyMask = notify;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CTavroMail::GetInfo(long* TotalRecords, long* EngineVersion,
                                              BSTR* LastUpdate)
{
    // -1 marks a value that was not obtained.
    constexpr long kUnknown = -1;
    long version = kUnknown, records = kUnknown;
    long long newest = kUnknown;
    const GateEntry call(env_->gate);
    if (call.Admitted() && WaitReady()) {
        EnginePool& pool = *env_->pool;
        // If the pool cannot report without one, a slot is acquired so that an engine is present,
        // the query is repeated, and the slot is removed again.
        if (!pool.Info(&version, &records, &newest)) {
            if (EngineSlot* slot = pool.Acquire(nullptr)) {
                pool.Info(&version, &records, &newest);
                pool.Remove(slot);
            }
        }
    }
    // Any value left at -1, for example because the call was refused or the service never became
    // ready, gives E_FAIL with error info, and no out-param is written.
    if (version == kUnknown || records == kUnknown || newest == kUnknown)
        return Fail(Msg(MsgId::EngineParamsError));
    if (TotalRecords) *TotalRecords = records;
    if (EngineVersion) *EngineVersion = version;
    if (LastUpdate) {
        // The newest base time is turned into a UTC FILETIME and then into local time.
        const FILETIME utc = FileTimeOfBaseTime(static_cast<uint64_t>(newest));
        FILETIME local;
        // Zeroed, so a failed conversion prints zeros instead of garbage.
        SYSTEMTIME st = {};
        ::FileTimeToLocalFileTime(&utc, &local);
        ::FileTimeToSystemTime(&local, &st);
        // "dd.mm.yyyy hh:mm" is 16 characters with a four-digit year, well within 32.
        char text[32];
        snprintf(text, sizeof text, "%02u.%02u.%04u %02u:%02u", st.wDay, st.wMonth, st.wYear,
                 st.wHour, st.wMinute);
        *LastUpdate = ToBstr(text);
    }
    return S_OK;
}

// The new object starts with one reference, which the factory gives up in CreateInstance.
HRESULT CreateTavroMail(ScanEnvironment* env, CUnknown** out)
{
    *out = new (std::nothrow) CTavroMail(env);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// --- CFactory ---------------------------------------------------------------------------

CFactory::CFactory(ComponentRow* row, ScanEnvironment* env) : row_(row), env_(env) {}
CFactory::~CFactory() = default;

HRESULT STDMETHODCALLTYPE CFactory::QueryInterface(REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    // The factory answers only IUnknown and IClassFactory.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CFactory::AddRef()
{
    return static_cast<ULONG>(::InterlockedIncrement(&refs_));
}

ULONG STDMETHODCALLTYPE CFactory::Release()
{
    LONG n = ::InterlockedDecrement(&refs_);
    // The factory deletes itself when its count reaches zero.
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
}

// Aggregation is refused. The object is created, initialized and queried, and then the creation
// reference is dropped. On success the caller holds the only reference; on failure the object is
// destroyed.
HRESULT STDMETHODCALLTYPE CFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    CUnknown* object = nullptr;
    // A table row without a creation function falls back to CreateTavroMail.
    CreateComponentFn create = row_ && row_->create ? row_->create : CreateTavroMail;
    HRESULT hr = create(env_, &object);
    // A success code with no object is reported as E_OUTOFMEMORY.
    if (FAILED(hr) || !object) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    hr = object->Init();
    if (FAILED(hr)) {
        // Takes the count from 1 to 0 and destroys the object.
        object->NonDelegatingRelease();
        return hr;
    }
    hr = object->NonDelegatingQueryInterface(iid, out);
    if (FAILED(hr)) {
        // FormatMessageA allocates the text itself, and UniqueLocalMemory frees it. An HRESULT
        // with no system text is logged with an empty string.
        UniqueLocalMemory text;
        ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                             FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<char*>(text.put()), 0,
                         nullptr);
        env_->log->Write(MsgId::ErrorCode, static_cast<unsigned>(hr),
                         text ? static_cast<const char*>(text.get()) : "");
    }
    // After a successful query this leaves the caller's reference. After a failed one it destroys
    // the object.
    object->NonDelegatingRelease();
    return hr;
}

HRESULT STDMETHODCALLTYPE CFactory::LockServer(BOOL lock)
{
    // Adjusts the process-wide counter read by ServerLocks and always returns S_OK.
    if (lock) {
        ::InterlockedIncrement(&g_serverLocks);
    } else {
        ::InterlockedDecrement(&g_serverLocks);
    }
    return S_OK;
}

LONG CFactory::ServerLocks()
{
    return g_serverLocks;
}

}  // namespace tavro
