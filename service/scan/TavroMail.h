// The scan-mail object CTavroMail (ITavroScanMail, ITavroInfo, ISupportErrorInfo, the
// aggregated free-threaded marshaler), its base CUnknown and its class factory CFactory,
// with the component table row through which the service registers the class.
#pragma once

#include "ScanTypes.h"

#include <string>
#include "TavroInterfaces.h"

namespace tavro {

// Reason bits of ScanMail, for the caller.
enum ScanReason : long {
    REASON_INFECTED = 0x1,            // infected object found
    REASON_MODIFICATION = 0x2,        // infected with a modification of a known virus
    REASON_SUSPICIOUS = 0x4,          // heuristic finding
    REASON_CURED = 0x8,               // cured or deleted by the engine
    REASON_INCURABLE = 0x10,          // incurable, or a modification or suspicious finding
    REASON_DAMAGED_CONTAINER = 0x20,  // CRC, header, container or unpacking error
    REASON_SPLIT = 0x40,              // split archive skipped
    REASON_PASSWORD = 0x80,           // password-protected archive skipped
    REASON_TOO_COMPRESSED = 0x100,    // item skipped for its compression ratio
    REASON_TOO_DEEP = 0x200,          // container skipped for its nesting depth
    REASON_TOO_LARGE = 0x400,         // item skipped for its size
    REASON_TIMEOUT = 0x800,           // time limit reached or service stopping
    REASON_FAILED = 0x2000,           // scan failed, or read, write or memory errors
};
// Reasons for the verdict "infected".
constexpr long kReasonsInfected = REASON_INFECTED | REASON_MODIFICATION;
// Reasons for the verdict "not checked": every bit from a damaged container up to a failure.
constexpr long kReasonsNotChecked = (REASON_FAILED - 1) & ~(REASON_DAMAGED_CONTAINER - 1);

// The action of an "ok" verdict; the others are configured (ActionInfected, ...).
constexpr long kActionNone = 0;

// The notification mask: its bits belong to the mail server; the service starts with all of
// them and clears some for mass mailers, never the first.
constexpr long kNotifyAll = 0xF;
constexpr long kNotifyAlwaysKept = 0x1;

// Reason bits of a scan's result flags (named: at least one name was collected).
long ReasonOf(uint32_t flags, bool named);

struct INondelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

class CUnknown : public INondelegatingUnknown {
public:
    explicit CUnknown(IUnknown* outer);
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;
    virtual ~CUnknown();
    virtual HRESULT Init();
    virtual void FinalRelease();

protected:
    IUnknown* Outer() const { return outer_; }
    volatile LONG refs_ = 1;
    IUnknown* outer_;
};

class CTavroMail : public CUnknown,
                   public ITavroInfo,
                   public ITavroScanMail,
                   public ISupportErrorInfo {
public:
    explicit CTavroMail(ScanEnvironment* env);

    // IUnknown of the three interfaces: delegate to the outer unknown (the object itself).
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;
    HRESULT Init() override;
    void FinalRelease() override;

    HRESULT STDMETHODCALLTYPE ScanMail(BSTR FileName, BSTR Sender, BSTR RcptsList, long* Action,
                                       long* Reason, long* NotifyMask, BSTR* VirusesList) override;
    HRESULT STDMETHODCALLTYPE GetInfo(long* TotalRecords, long* EngineVersion,
                                      BSTR* LastUpdate) override;
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override;

private:
    ~CTavroMail() override;
    bool WaitReady() const;
    HRESULT Fail(const char* description) const;
    void AnswerUnreadable(const std::string& file, long* Action, long* Reason, long* NotifyMask,
                          BSTR* VirusesList) const;

    ScanEnvironment* env_;
    IUnknown* marshaler_ = nullptr;
};

// Creation function of the component table.
typedef HRESULT (*CreateComponentFn)(ScanEnvironment* env, CUnknown** out);
HRESULT CreateTavroMail(ScanEnvironment* env, CUnknown** out);

// The service's one creatable class.
struct ComponentRow {
    const CLSID* clsid;
    CreateComponentFn create;
    const char* friendlyName;
    const char* progId;
    const char* versionIndependentProgId;
    IClassFactory* classObject;
    DWORD cookie;
};

class CFactory : public IClassFactory {
public:
    CFactory(ComponentRow* row, ScanEnvironment* env);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;
    virtual ~CFactory();

    static LONG ServerLocks();

private:
    volatile LONG refs_ = 1;
    ComponentRow* row_;
    ScanEnvironment* env_;
};

// The mass-mailer table applied to a notification mask for one finding's name.
long ApplyMassMailerTable(long notifyMask, const char* name);

}  // namespace tavro
