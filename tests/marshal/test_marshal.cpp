// TavroMail.dll: registration of the proxy/stub, the embedded type library, and calls
// marshalled between apartments through the library's interpreted proxies.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "Bstr.h"
#include "TavroCom.h"
#include "UniqueHandle.h"
#include "proxy_info_probe.h"

namespace {

// The factory class id is written the same as ITavroInfo's id, matching the factory class the
// proxy table reports in ProxyDllInfoListsITavroInfoFirst.
const char kFactoryClsid[] = "{326AD752-84B8-46A1-AEC2-871F48992A64}";
const char kScanMailIid[] = "{C7A08A6E-BC69-4807-ACED-87EE34AAEEEC}";
const char kInfoIid[] = "{326AD752-84B8-46A1-AEC2-871F48992A64}";
const GUID kLibId = {0x4ef057c9, 0x3191, 0x434f, {0x9d, 0x62, 0x48, 0xaa, 0x94, 0x1f, 0x9b, 0x1e}};

// A null module gives the test executable's path; everything up to the last slash or backslash is
// kept, and with no separator npos + 1 wraps to 0, leaving just the DLL name.
std::wstring ProxyDllPath()
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, n);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1) + L"TavroMail.dll";
}

// Reads the default (unnamed) value of a key under HKEY_CLASSES_ROOT into a 512-byte buffer; any
// failure, such as a key removed by unregistering, gives the marker "<absent>".
std::string DefaultValue(const std::string& key)
{
    char value[512] = {};
    LONG size = sizeof value;
    if (RegQueryValueA(HKEY_CLASSES_ROOT, key.c_str(), value, &size) != ERROR_SUCCESS)
        return "<absent>";
    return value;
}

class ProxyDll {
public:
    ProxyDll() : module_(LoadLibraryW(ProxyDllPath().c_str())) {}
    HMODULE get() const { return module_.get(); }
    // Looks up the named export and calls it with no arguments; a missing export gives E_NOTIMPL
    // instead of a call through a null pointer.
    HRESULT Call(const char* name)
    {
        auto fn = reinterpret_cast<HRESULT(WINAPI*)()>(
            reinterpret_cast<void*>(GetProcAddress(module_.get(), name)));
        return fn ? fn() : E_NOTIMPL;
    }

private:
    tavro::UniqueModule module_;
};

class ComScope {
public:
    // Keeps the CoInitializeEx result so the destructor calls CoUninitialize only after success;
    // S_FALSE, for a thread already initialized, also counts as success and needs the matching
    // call.
    explicit ComScope(DWORD model) : hr_(CoInitializeEx(nullptr, model)) {}
    ~ComScope()
    {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    HRESULT hr() const { return hr_; }

private:
    HRESULT hr_;
};

// A scan-mail object that echoes its input: the verdict carries the lengths of the three
// strings, and the names list is the file name, or null when the file name is "clean".
class EchoScanner final : public ITavroScanMail, public ITavroInfo {
public:
    // IUnknown is answered with the ITavroScanMail pointer, so every IUnknown request gives the
    // same pointer, and each success adds a reference the caller must release.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_ITavroScanMail) {
            *ppv = static_cast<ITavroScanMail*>(this);
        } else if (riid == IID_ITavroInfo) {
            *ppv = static_cast<ITavroInfo*>(this);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE ScanMail(BSTR file, BSTR sender, BSTR rcpts, long* action,
                                       long* reason, long* notify, BSTR* viruses) override
    {
        // Records the thread that ran the call, so the test can tell whether it ran on the
        // apartment's own thread.
        callerThread = GetCurrentThreadId();
        *action = static_cast<long>(SysStringLen(file));
        *reason = static_cast<long>(SysStringLen(sender));
        *notify = static_cast<long>(SysStringLen(rcpts));
        *viruses = (file && std::wstring(file) == L"clean") ? nullptr : SysAllocString(file);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetInfo(long* records, long* version, BSTR* lastUpdate) override
    {
        *records = 123456;
        *version = 0x0301;
        *lastUpdate = SysAllocString(L"13.12.2026");
        return S_OK;
    }
    DWORD callerThread = 0;

private:
    LONG refs_ = 1;
};

// Runs the object in a single-threaded apartment on its own thread, so that a caller in the
// multithreaded apartment reaches it through the proxy and stub of TavroMail.dll.
class ApartmentServer {
public:
    // Returns only after the thread sets the manual-reset ready event, so marshalResult_, stream_,
    // threadId_ and object_ are written by then.
    ApartmentServer()
    {
        tavro::UniqueHandle readyEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        HANDLE ready = readyEvent.get();
        thread_ = std::thread([this, ready] {
            // The thread enters a single-threaded apartment, creates the object, marshals its
            // ITavroScanMail into a stream and then pumps messages, which is how calls from other
            // apartments reach an object in such an apartment.
            ComScope com(COINIT_APARTMENTTHREADED);
            threadId_ = GetCurrentThreadId();
            object_ = new EchoScanner;
            marshalResult_ = CoMarshalInterThreadInterfaceInStream(
                IID_ITavroScanMail, static_cast<ITavroScanMail*>(object_), &stream_);
            SetEvent(ready);
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
            // GetMessageW returns 0 on WM_QUIT, so the creator's reference is released on this
            // thread after the loop and before the apartment is left.
            object_->Release();
        });
        WaitForSingleObject(ready, INFINITE);
    }
    ~ApartmentServer()
    {
        // A stream that Unmarshal never took is released here; then WM_QUIT ends the message loop
        // and the join waits for the thread to finish.
        if (stream_) stream_->Release();
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    HRESULT marshalResult() const { return marshalResult_; }
    // Takes the marshalled interface; the stream is consumed.
    ITavroScanMail* Unmarshal()
    {
        ITavroScanMail* proxy = nullptr;
        // CoGetInterfaceAndReleaseStream releases the stream even when it fails, so stream_ is
        // cleared to keep the destructor from releasing it again; a failure returns null.
        HRESULT hr = CoGetInterfaceAndReleaseStream(stream_, IID_ITavroScanMail,
                                                    reinterpret_cast<void**>(&proxy));
        stream_ = nullptr;
        return SUCCEEDED(hr) ? proxy : nullptr;
    }
    DWORD threadId() const { return threadId_; }
    EchoScanner* object() const { return object_; }

private:
    std::thread thread_;
    DWORD threadId_ = 0;
    EchoScanner* object_ = nullptr;
    IStream* stream_ = nullptr;
    HRESULT marshalResult_ = E_FAIL;
};

}  // namespace

TEST(ProxyRegistration, BothInterfacesNameTheFactoryClassAndUnregisterRemovesThem)
{
    ProxyDll dll;
    ASSERT_NE(dll.get(), nullptr);
    // Registering must point both interfaces' ProxyStubClsid32 at the factory class, name each
    // interface, and register the DLL as the class's in-process server.
    ASSERT_EQ(dll.Call("DllRegisterServer"), S_OK);
    for (const char* iid : {kScanMailIid, kInfoIid}) {
        EXPECT_EQ(DefaultValue(std::string("Interface\\") + iid + "\\ProxyStubClsid32"),
                  kFactoryClsid)
            << iid;
    }
    EXPECT_EQ(DefaultValue("Interface\\" + std::string(kInfoIid)), "ITavroInfo");
    EXPECT_EQ(DefaultValue("Interface\\" + std::string(kScanMailIid)), "ITavroScanMail");
    std::string server = DefaultValue(std::string("CLSID\\") + kFactoryClsid + "\\InprocServer32");
    EXPECT_NE(server.find("TavroMail.dll"), std::string::npos) << server;

    // After unregistering, neither interface's ProxyStubClsid32 can be read; the two registrations
    // at the end check that a repeat succeeds and leave the library registered.
    ASSERT_EQ(dll.Call("DllUnregisterServer"), S_OK);
    EXPECT_EQ(DefaultValue(std::string("Interface\\") + kScanMailIid + "\\ProxyStubClsid32"),
              "<absent>");
    EXPECT_EQ(DefaultValue(std::string("Interface\\") + kInfoIid + "\\ProxyStubClsid32"),
              "<absent>");
    ASSERT_EQ(dll.Call("DllRegisterServer"), S_OK);  // registering again succeeds
    ASSERT_EQ(dll.Call("DllRegisterServer"), S_OK);
}

TEST(ProxyRegistration, ProxyDllInfoListsITavroInfoFirst)
{
    ProxyDll dll;
    ProxyDllSummary info;
    // The table must hold one proxy file whose two interfaces come in the order ITavroInfo,
    // ITavroScanMail, and the reported factory class must equal ITavroInfo's id.
    ASSERT_TRUE(ProbeProxyDllInfo(dll.get(), &info));
    EXPECT_EQ(info.fileCount, 1);
    EXPECT_EQ(info.factoryClsid, IID_ITavroInfo);
    ASSERT_EQ(info.interfaceCount, 2);
    EXPECT_STREQ(info.names[0], "ITavroInfo");
    EXPECT_EQ(info.iids[0], IID_ITavroInfo);
    EXPECT_STREQ(info.names[1], "ITavroScanMail");
    EXPECT_EQ(info.iids[1], IID_ITavroScanMail);
    EXPECT_EQ(dll.Call("DllCanUnloadNow"), S_OK);
}

TEST(TypeLibrary, ListsITavroInfoAsTheDefaultInterfaceOfTheClass)
{
    ITypeLib* lib = nullptr;
    ASSERT_EQ(LoadTypeLibEx(ProxyDllPath().c_str(), REGKIND_NONE, &lib), S_OK);
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, kLibId);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    EXPECT_EQ(attr->lcid, 0x409u);
    lib->ReleaseTLibAttr(attr);
    tvtest::Bstr name, doc;
    ASSERT_EQ(lib->GetDocumentation(-1, name.put(), doc.put(), nullptr, nullptr), S_OK);
    EXPECT_STREQ(name.get(), L"TavroComLib");
    EXPECT_STREQ(doc.get(), L"Tavro (R) COM 1.0 Type Library");

    ITypeInfo* coclass = nullptr;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(CLSID_TavroMailScan, &coclass), S_OK);
    TYPEATTR* type = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&type), S_OK);
    EXPECT_EQ(type->typekind, TKIND_COCLASS);
    // The class must list three interfaces in the order ISupportErrorInfo, ITavroScanMail,
    // ITavroInfo, and only the third, index 2, may carry the default flag.
    ASSERT_EQ(type->cImplTypes, 3);
    EXPECT_TRUE(type->wTypeFlags & TYPEFLAG_FCANCREATE);
    coclass->ReleaseTypeAttr(type);

    const GUID expected[3] = {IID_ISupportErrorInfo, IID_ITavroScanMail, IID_ITavroInfo};
    for (UINT i = 0; i < 3; ++i) {
        HREFTYPE ref = 0;
        ASSERT_EQ(coclass->GetRefTypeOfImplType(i, &ref), S_OK);
        ITypeInfo* itf = nullptr;
        ASSERT_EQ(coclass->GetRefTypeInfo(ref, &itf), S_OK);
        TYPEATTR* ia = nullptr;
        ASSERT_EQ(itf->GetTypeAttr(&ia), S_OK);
        EXPECT_EQ(ia->guid, expected[i]) << i;
        itf->ReleaseTypeAttr(ia);
        itf->Release();
        INT flags = 0;
        ASSERT_EQ(coclass->GetImplTypeFlags(i, &flags), S_OK);
        EXPECT_EQ((flags & IMPLTYPEFLAG_FDEFAULT) != 0, i == 2) << i;
    }
    coclass->Release();

    ITypeInfo* scan = nullptr;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_ITavroScanMail, &scan), S_OK);
    TYPEATTR* sa = nullptr;
    ASSERT_EQ(scan->GetTypeAttr(&sa), S_OK);
    EXPECT_EQ(sa->typekind, TKIND_INTERFACE);
    EXPECT_EQ(sa->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION), 0);
    EXPECT_EQ(sa->cFuncs, 1);
    scan->ReleaseTypeAttr(sa);
    ASSERT_EQ(scan->GetDocumentation(MEMBERID_NIL, name.put(), doc.put(), nullptr, nullptr), S_OK);
    EXPECT_STREQ(doc.get(), L"Tavro(R) interface for scanning e-mail");
    scan->Release();
    lib->Release();
}

TEST(Marshalling, ScanMailCrossesApartmentsWithItsStringsAndNumbers)
{
    ProxyDll dll;
    ASSERT_EQ(dll.Call("DllRegisterServer"), S_OK);
    // The test thread joins the multithreaded apartment while the server's object lives in a
    // single-threaded one, so the unmarshalled pointer must be a proxy, not the object itself.
    ComScope com(COINIT_MULTITHREADED);
    ApartmentServer server;
    ASSERT_EQ(server.marshalResult(), S_OK);
    ITavroScanMail* proxy = server.Unmarshal();
    ASSERT_NE(proxy, nullptr);
    EXPECT_NE(static_cast<void*>(proxy),
              static_cast<void*>(static_cast<ITavroScanMail*>(server.object())));

    tvtest::Bstr file(L"C:\\mail\\\u00e9t\u00e9.eml"), sender(L"a@b.example"), viruses;
    long action = -1, reason = -1, notify = -1;
    ASSERT_EQ(proxy->ScanMail(file.get(), sender.get(), nullptr, &action, &reason, &notify,
                              viruses.put()),
              S_OK);
    EXPECT_EQ(server.object()->callerThread, server.threadId());  // ran in the other apartment
    EXPECT_EQ(action, static_cast<long>(file.Length()));
    EXPECT_EQ(reason, 11);
    EXPECT_EQ(notify, 0);  // null BSTR in arrives as null
    ASSERT_TRUE(viruses);
    EXPECT_STREQ(viruses.get(), file.get());

    // A null names list arrives as a null BSTR, not an empty string. The slot is raw on
    // purpose: it starts as a value that is no string, so only the call can make it null.
    tvtest::Bstr clean(L"clean");
    BSTR noNames = reinterpret_cast<BSTR>(1);
    ASSERT_EQ(proxy->ScanMail(clean.get(), nullptr, nullptr, &action, &reason, &notify, &noNames),
              S_OK);
    EXPECT_EQ(noNames, nullptr);

    ITavroInfo* info = nullptr;
    // QueryInterface on the proxy reaches the server object, which answers ITavroInfo, and the new
    // pointer carries GetInfo's fixed values across.
    ASSERT_EQ(proxy->QueryInterface(IID_ITavroInfo, reinterpret_cast<void**>(&info)), S_OK);
    long records = 0, version = 0;
    tvtest::Bstr when;
    ASSERT_EQ(info->GetInfo(&records, &version, when.put()), S_OK);
    EXPECT_EQ(records, 123456);
    EXPECT_EQ(version, 0x0301);
    EXPECT_STREQ(when.get(), L"13.12.2026");
    info->Release();

    // The proxy is released before the server's destructor stops the apartment thread and before
    // com leaves the apartment, which follow in reverse declaration order.
    proxy->Release();
}

TEST(Marshalling, WithoutTheProxyRegistrationTheInterfaceCannotBeMarshalled)
{
    ProxyDll dll;
    // With the proxy/stub unregistered, marshalling ITavroScanMail in the server's constructor
    // must fail; the inner scope ends the server and COM before registration is restored for other
    // tests.
    ASSERT_EQ(dll.Call("DllUnregisterServer"), S_OK);
    {
        ComScope com(COINIT_MULTITHREADED);
        ApartmentServer server;
        EXPECT_NE(server.marshalResult(), S_OK);
    }
    ASSERT_EQ(dll.Call("DllRegisterServer"), S_OK);
}
