// Declarations of the scanning interfaces ITavroScanMail and ITavroInfo with their ids and
// method order, and the class and library ids. The marshalling library's generated header
// declares the same interfaces and can take this header's place.
#pragma once

#include <objbase.h>
#include <oaidl.h>

// {4EF057C9-3191-434F-9D62-48AA941F9B1E}
DEFINE_GUID(LIBID_TavroComLib, 0x4ef057c9, 0x3191, 0x434f, 0x9d, 0x62, 0x48, 0xaa, 0x94, 0x1f,
            0x9b, 0x1e);
// {6B7FF909-F525-4F67-AC61-B74ED9BEB9D8}
DEFINE_GUID(CLSID_TavroMailScan, 0x6b7ff909, 0xf525, 0x4f67, 0xac, 0x61, 0xb7, 0x4e, 0xd9, 0xbe,
            0xb9, 0xd8);
// {C7A08A6E-BC69-4807-ACED-87EE34AAEEEC}
DEFINE_GUID(IID_ITavroScanMail, 0xc7a08a6e, 0xbc69, 0x4807, 0xac, 0xed, 0x87, 0xee, 0x34, 0xaa,
            0xee, 0xec);
// {326AD752-84B8-46A1-AEC2-871F48992A64}
DEFINE_GUID(IID_ITavroInfo, 0x326ad752, 0x84b8, 0x46a1, 0xae, 0xc2, 0x87, 0x1f, 0x48, 0x99,
            0x2a, 0x64);

struct ITavroScanMail : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE ScanMail(BSTR FileName, BSTR Sender, BSTR RcptsList,
                                               long* Action, long* Reason, long* NotifyMask,
                                               BSTR* VirusesList) = 0;
};

struct ITavroInfo : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetInfo(long* TotalRecords, long* EngineVersion,
                                              BSTR* LastUpdate) = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(ITavroScanMail, 0xc7a08a6e, 0xbc69, 0x4807, 0xac, 0xed, 0x87, 0xee, 0x34, 0xaa,
                0xee, 0xec)
__CRT_UUID_DECL(ITavroInfo, 0x326ad752, 0x84b8, 0x46a1, 0xae, 0xc2, 0x87, 0x1f, 0x48, 0x99,
                0x2a, 0x64)
#endif
