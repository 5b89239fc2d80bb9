// ScanMail and GetInfo, the object's QueryInterface with the aggregated free-threaded
// marshaler, error information, and the class factory.

#include "TavroMail.h"

#include "EnginePool.h"
#include "ScanRunner.h"
#include "ServiceConfig.h"
#include "ServiceLog.h"

#include <cstring>
#include <string>

namespace tavro {
namespace {

constexpr size_t kNameChars = 516;

// One node of the name chain; the chain always ends with an empty node.
struct NameNode {
    NameNode* next;
    char name[kNameChars];
};

struct NameChain {
    NameNode* head = nullptr;
    NameChain() { head = static_cast<NameNode*>(calloc(1, sizeof(NameNode))); }
    ~NameChain()
    {
        while (head) {
            NameNode* n = head->next;
            free(head);
            head = n;
        }
    }
    NameChain(const NameChain&) = delete;
    NameChain& operator=(const NameChain&) = delete;
    bool Empty() const { return !head || head->name[0] == '\0'; }
};

// The sink callback: appends a name unless the chain holds it already.
int AddName(void* sink, const char* name)
{
    auto* chain = static_cast<NameChain*>(sink);
    if (!chain->head || !name || !*name) return 1;
    NameNode* node = chain->head;
    for (; node->name[0] != '\0'; node = node->next)
        if (strcmp(node->name, name) == 0) return 1;
    auto* empty = static_cast<NameNode*>(calloc(1, sizeof(NameNode)));
    if (!empty) return 1;
    lstrcpynA(node->name, name, kNameChars);
    node->next = empty;
    return 1;
}

std::string Ansi(BSTR s)
{
    if (!s) return "(null)";
    int n = ::WideCharToMultiByte(CP_ACP, 0, s, static_cast<int>(::SysStringLen(s)), nullptr, 0,
                                  nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_ACP, 0, s, static_cast<int>(::SysStringLen(s)), &out[0], n,
                              nullptr, nullptr);
    return out;
}

BSTR ToBstr(const std::string& s)
{
    int n = ::MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    BSTR b = ::SysAllocStringLen(nullptr, static_cast<UINT>(n));
    if (b && n > 0) ::MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), b, n);
    return b;
}

struct MassMailer {
    const char* prefix;
    long clear;
};
const MassMailer kMassMailers[] = {
    {"VBS.Generic.95", 0xE},   {"VBS.Generic.348", 0xE}, {"Win32.Klez", 0xE},
    {"Win32.Hazafi", 0xE},     {"Win32.Funlove", 0x2},   {"Win32.Valhala", 0x2},
    {"Win32.Dumaru", 0x2},     {"Win32.Mail", 0xE},      {"Win32.HLLM", 0xE},
    {"Trojan.Bankfraud", 0xE},
};

long ReasonOf(uint32_t flags, bool named)
{
    long reason = 0;
    if (named) {
        if (flags & 0x1) reason |= 0x1;
        if (flags & 0x2) reason |= 0x2;
        if (flags & 0x4) reason |= 0x4;
        if (flags & (0x8 | 0x200)) reason |= 0x8;
        if (flags & 0x10) reason |= 0x10;
    }
    if (flags & (0x2000 | 0x4000 | 0x40000)) reason |= 0x20;
    if (flags & 0x20000) reason |= 0x40;
    if (flags & 0x100) reason |= 0x80;
    if (flags & 0x10000000) reason |= 0x100;
    if (flags & 0x20000000) reason |= 0x200;
    if (flags & 0x8000000) reason |= 0x400;
    if (flags & (0x20 | 0x40 | 0x10000)) reason |= 0x2000;
    return reason;
}

volatile LONG g_serverLocks = 0;  // the process-wide server-lock counter

}  // namespace

long ApplyMassMailerTable(long mask, const char* name)
{
    for (const MassMailer& m : kMassMailers) {
        if (strncmp(name, m.prefix, strlen(m.prefix)) == 0) return mask & ~(m.clear & ~0x1L);
    }
    return mask;
}

// --- CUnknown ---------------------------------------------------------------------------

CUnknown::CUnknown(IUnknown* outer) : outer_(outer) {}
CUnknown::~CUnknown() = default;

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
    return static_cast<ULONG>(::InterlockedIncrement(&refs_));
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingRelease()
{
    LONG n = ::InterlockedDecrement(&refs_);
    if (n == 0) {
        FinalRelease();
        delete this;
    }
    return static_cast<ULONG>(n);
}

HRESULT CUnknown::Init()
{
    return S_OK;
}

void CUnknown::FinalRelease()
{
    refs_ = 1;
}

// --- CTavroMail -------------------------------------------------------------------------

CTavroMail::CTavroMail(ScanEnvironment* env) : CUnknown(nullptr), env_(env)
{
    outer_ = static_cast<IUnknown*>(static_cast<ITavroScanMail*>(this));
}

CTavroMail::~CTavroMail() = default;

HRESULT CTavroMail::Init()
{
    HRESULT hr = ::CoCreateFreeThreadedMarshaler(outer_, &marshaler_);
    return SUCCEEDED(hr) && marshaler_ ? S_OK : E_FAIL;
}

void CTavroMail::FinalRelease()
{
    CUnknown::FinalRelease();
    if (marshaler_) {
        marshaler_->Release();
        marshaler_ = nullptr;
    }
}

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
        return marshaler_->QueryInterface(iid, out);
    } else {
        return E_NOINTERFACE;
    }
    NonDelegatingAddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CTavroMail::QueryInterface(REFIID iid, void** out)
{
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
    return IsEqualIID(iid, IID_ITavroScanMail) || IsEqualIID(iid, IID_ITavroInfo) ? S_OK : S_FALSE;
}

HRESULT CTavroMail::Fail(const char* description) const
{
    ICreateErrorInfo* create = nullptr;
    if (SUCCEEDED(::CreateErrorInfo(&create))) {
        std::wstring source, text;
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
    for (int i = 0; i < 500 && !cfg.ReadyEvent; ++i) ::Sleep(10);
    HANDLE ready = cfg.ReadyEvent;
    return ready && ::WaitForSingleObject(ready, 30000) == WAIT_OBJECT_0;
}

HRESULT STDMETHODCALLTYPE CTavroMail::ScanMail(BSTR FileName, BSTR Sender, BSTR RcptsList,
                                               long* Action, long* Reason, long* NotifyMask,
                                               BSTR* VirusesList)
{
    if (!Action || !Reason || !NotifyMask) return Fail(Msg(MsgId::InvalidScanMailArgs));
    const ServiceConfig& cfg = *env_->config;
    ServiceLog& log = *env_->log;
    const std::string file = Ansi(FileName);
    log.Write(MsgId::ScanMailCall, Ansi(Sender).c_str(), Ansi(RcptsList).c_str(), file.c_str());

    if (!WaitReady()) {
        log.Write(MsgId::FatalError, file.c_str());
        *Reason = 0x2000;
        *Action = static_cast<long>(cfg.ActionNotChecked);
        *NotifyMask = 15;
        return S_OK;
    }

    NameChain names;
    ScanRequest request;
    request.stopEvent = cfg.StopEvent;
    request.options = cfg.ScanOptions();
    request.path = FileName ? file.c_str() : "";
    request.sink.mode = 1;
    for (void*& s : request.sink.sinks) s = &names;
    request.sink.callback = AddName;

    int result = RunScan(*env_, request);
    long reason = 0;
    if (result == -1) {
        log.Write(MsgId::FatalError, file.c_str());
        reason = 0x2000;
    } else {
        if (result == -2) {
            log.Write(MsgId::ScanTimeout, file.c_str());
            reason = 0x800;
        }
        // All bits set means the engine failed on the object: a failed scan, not every reason
        // at once.
        if (request.resultFlags == 0xFFFFFFFFu) {
            reason |= 0x2000 | (names.Empty() ? 0 : 0x1);
        } else {
            reason |= ReasonOf(request.resultFlags, !names.Empty());
        }
    }

    long action;
    if (reason & 0x3) {
        log.Write(MsgId::VerdictInfected, file.c_str());
        action = static_cast<long>(cfg.ActionInfected);
    } else if (reason & 0x4) {
        log.Write(MsgId::VerdictSuspicious, file.c_str());
        action = static_cast<long>(cfg.ActionSuspicious);
    } else if (reason & 0x2000) {
        log.Write(MsgId::VerdictErrors, file.c_str());
        action = static_cast<long>(cfg.ActionFailed);
    } else if (reason & 0x1FE0) {
        log.Write(MsgId::VerdictNotChecked, file.c_str());
        action = static_cast<long>(cfg.ActionNotChecked);
    } else {
        log.Write(MsgId::VerdictOk, file.c_str());
        action = 0;
    }

    long notify = 15;
    std::string list;
    for (NameNode* n = names.head; n && n->name[0]; n = n->next) {
        notify = ApplyMassMailerTable(notify, n->name);
        list += n->name;
        list += "\n.\n";
    }
    if (VirusesList) *VirusesList = list.empty() ? nullptr : ToBstr(list);
    *Action = action;
    *Reason = reason;
    *NotifyMask = notify;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CTavroMail::GetInfo(long* TotalRecords, long* EngineVersion,
                                              BSTR* LastUpdate)
{
    long version = -1, records = -1;
    long long newest = -1;
    if (WaitReady()) {
        EnginePool& pool = *env_->pool;
        if (!pool.Info(&version, &records, &newest)) {
            if (EngineSlot* slot = pool.Acquire(nullptr)) {
                pool.Info(&version, &records, &newest);
                pool.Remove(slot);
            }
        }
    }
    if (version == -1 || records == -1 || newest == -1) return Fail(Msg(MsgId::EngineParamsError));
    if (TotalRecords) *TotalRecords = records;
    if (EngineVersion) *EngineVersion = version;
    if (LastUpdate) {
        ULARGE_INTEGER t;
        t.QuadPart = (static_cast<ULONGLONG>(newest) + 11644473600ULL) * 10000000ULL;
        FILETIME utc = {t.LowPart, t.HighPart}, local;
        SYSTEMTIME st = {};
        ::FileTimeToLocalFileTime(&utc, &local);
        ::FileTimeToSystemTime(&local, &st);
        char text[32];
        snprintf(text, sizeof text, "%02u.%02u.%04u %02u:%02u", st.wDay, st.wMonth, st.wYear,
                 st.wHour, st.wMinute);
        *LastUpdate = ToBstr(text);
    }
    return S_OK;
}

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
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
}

HRESULT STDMETHODCALLTYPE CFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    CUnknown* object = nullptr;
    CreateComponentFn create = row_ && row_->create ? row_->create : CreateTavroMail;
    HRESULT hr = create(env_, &object);
    if (FAILED(hr) || !object) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    hr = object->Init();
    if (FAILED(hr)) {
        object->NonDelegatingRelease();
        return hr;
    }
    hr = object->NonDelegatingQueryInterface(iid, out);
    if (FAILED(hr)) {
        char* text = nullptr;
        ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                             FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<char*>(&text), 0,
                         nullptr);
        env_->log->Write(MsgId::ErrorCode, static_cast<unsigned>(hr), text ? text : "");
        if (text) ::LocalFree(text);
    }
    object->NonDelegatingRelease();
    return hr;
}

HRESULT STDMETHODCALLTYPE CFactory::LockServer(BOOL lock)
{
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
