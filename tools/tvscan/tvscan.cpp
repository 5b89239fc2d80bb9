// tvscan: talks to the Tavro scanning service from another process, as the mail server does,
// through the ProgID "Tavro.ScanMail.1".
//
//   tvscan FILE...   one verdict line per file:
//                    FILE: Action=<n> Reason=0x<hex> NotifyMask=<n> Viruses=<name>[,<name>...]
//   tvscan --info    TotalRecords=<n> EngineVersion=<n> LastUpdate=<text>
//
// Exits 0 when every call returned S_OK; a failed activation or call prints the HRESULT and
// its text and exits 1; bad usage exits 2.
#include <windows.h>
#include <ole2.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TavroCom.h"
#include "UniqueHandle.h"

namespace {

// The apartment must outlive every COM pointer; Info and Scan return, and so release their
// objects, before com in wmain is destroyed.
class ComApartment {
public:
    ComApartment() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComApartment()
    {
        // Uninitialized only when initialization succeeded, which includes S_FALSE for an
        // apartment that was already initialized.
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    HRESULT hr() const { return hr_; }

private:
    HRESULT hr_;
};

// Owns one interface pointer and releases it on destruction; put() hands out the slot for an
// out-parameter and is used here only on empty objects.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr()
    {
        if (p_) p_->Release();
    }
    // Returns the address of the held pointer without releasing it first.
    T** put() { return &p_; }
    T* operator->() const { return p_; }
    T* get() const { return p_; }

private:
    T* p_ = nullptr;
};

// Owns one BSTR; SysFreeString accepts null, so an empty Bstr is freed harmlessly.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const std::wstring& text)
        : s_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())))
    {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(s_); }
    BSTR get() const { return s_; }
    // Frees the held string first so that reusing the object as an out-parameter does not leak it.
    BSTR* put()
    {
        SysFreeString(s_);
        s_ = nullptr;
        return &s_;
    }

private:
    BSTR s_ = nullptr;
};

// With -1 the count includes the terminator, so n-1 is the text length; null, empty or
// unconvertible text gives an empty string.
std::string Narrow(const wchar_t* text, UINT codePage = CP_ACP)
{
    if (!text) return std::string();
    int n = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, text, -1, &out[0], n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

// The system's message for the HRESULT, in a buffer that owner frees, with the trailing line break
// trimmed; "unknown error" when there is none.
std::string ErrorText(HRESULT hr)
{
    char* buffer = nullptr;
    DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    const tavro::UniqueLocalMemory owner(buffer);
    std::string text = n ? std::string(buffer, n) : std::string("unknown error");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Returns 1 so that a caller can return its result as the exit status.
int Fail(const char* what, HRESULT hr)
{
    std::fprintf(stderr, "tvscan: %s failed: HRESULT 0x%08lX: %s\n", what,
                 static_cast<unsigned long>(hr), ErrorText(hr).c_str());
    return 1;
}

// The service returns each name followed by line feed, full stop, line feed.
std::string JoinNames(BSTR list)
{
    std::string text = Narrow(list);
    std::string joined;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\n.\n", pos);
        std::string name =
            text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!name.empty()) {
            if (!joined.empty()) joined += ',';
            joined += name;
        }
        if (end == std::string::npos) break;
        pos = end + 3;
    }
    return joined;
}

// The ProgID is turned into a class and activated out of process only (CLSCTX_LOCAL_SERVER).
HRESULT CreateScanner(REFIID iid, void** out)
{
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(L"Tavro.ScanMail.1", &clsid);
    if (FAILED(hr)) return hr;
    return CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, iid, out);
}

int Info()
{
    ComPtr<ITavroInfo> info;
    HRESULT hr = CreateScanner(IID_ITavroInfo, reinterpret_cast<void**>(info.put()));
    if (FAILED(hr)) return Fail("activation of Tavro.ScanMail.1", hr);
    long records = 0, version = 0;
    Bstr lastUpdate;
    // put() frees whatever lastUpdate held before the service fills it.
    hr = info->GetInfo(&records, &version, lastUpdate.put());
    if (FAILED(hr)) return Fail("GetInfo", hr);
    std::printf("TotalRecords=%ld EngineVersion=%ld LastUpdate=%s\n", records, version,
                Narrow(lastUpdate.get()).c_str());
    return 0;
}

// One activation serves every file; a failed call sets the status to 1 and scanning goes on with
// the next file.
int Scan(const std::vector<std::wstring>& files)
{
    ComPtr<ITavroScanMail> scanner;
    HRESULT hr = CreateScanner(IID_ITavroScanMail, reinterpret_cast<void**>(scanner.put()));
    if (FAILED(hr)) return Fail("activation of Tavro.ScanMail.1", hr);
    int status = 0;
    // The same fixed sender and recipient are sent with every file.
    Bstr sender(L"tvscan@localhost");
    Bstr recipients(L"postmaster@localhost");
    for (const std::wstring& file : files) {
        Bstr name(file);
        long action = 0, reason = 0, notify = 0;
        Bstr viruses;
        hr = scanner->ScanMail(name.get(), sender.get(), recipients.get(), &action, &reason,
                               &notify, viruses.put());
        std::string shown = Narrow(file.c_str());
        if (FAILED(hr)) {
            std::fprintf(stderr, "%s: ", shown.c_str());
            status = Fail("ScanMail", hr);
            continue;
        }
        std::printf("%s: Action=%ld Reason=0x%lX NotifyMask=%ld Viruses=%s\n", shown.c_str(),
                    action, static_cast<unsigned long>(reason), notify,
                    JoinNames(viruses.get()).c_str());
        // Each verdict line is flushed at once, so it is not held back behind a slow later scan.
        std::fflush(stdout);
    }
    return status;
}

int Usage()
{
    std::fprintf(stderr, "usage: tvscan FILE...\n       tvscan --info\n");
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // Arguments are checked before COM is started.
    if (argc < 2) return Usage();
    ComApartment com;
    if (FAILED(com.hr())) return Fail("CoInitializeEx", com.hr());
    // The service opens each message as its caller: this client lets it impersonate (the
    // process default, identification, would leave every file unreadable to it).
    const HRESULT security =
        CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                             RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    // Process-wide security must be set before the first activation, which is why it comes right
    // after CoInitializeEx.
    if (FAILED(security)) return Fail("CoInitializeSecurity", security);
    std::wstring first = argv[1];
    // --info with any further argument is usage.
    if (first == L"--info") return argc == 2 ? Info() : Usage();
    if (first == L"--help" || first == L"-h") return Usage();
    // Every argument is a file name, including one that starts with "--".
    std::vector<std::wstring> files(argv + 1, argv + argc);
    return Scan(files);
}
