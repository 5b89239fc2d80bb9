// The scan-mail object CTavroMail (ITavroScanMail, ITavroInfo, ISupportErrorInfo, the
// aggregated free-threaded marshaler), its base CUnknown and its class factory CFactory,
// with the component table row through which the service registers the class.
#pragma once

#include "ScanTypes.h"
#include "TavroInterfaces.h"

namespace tavro {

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
