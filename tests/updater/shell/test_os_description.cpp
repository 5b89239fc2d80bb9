// The operating-system line: names, editions, processor and service pack from version facts;
// and the internal-error report.
#include <gtest/gtest.h>

#include <string>

#include "InternalError.h"
#include "OsDescription.h"

using namespace tvupd;

namespace {

// Builds facts for an NT-family system. The build value carries extra high bits, 0x12340000, above
// 7601. Every expected text shows only "(Build 7601)", so only the low 16 bits reach the
// description.
OsFacts Nt(unsigned major, unsigned minor, int productType, unsigned suite = 0)
{
    OsFacts f;
    f.platform = OsFacts::kWinNt;
    f.major = major;
    f.minor = minor;
    f.build = 0x12340000u | 7601u;
    f.productType = productType;
    f.suiteMask = suite;
    return f;
}

// Pairs input facts with the exact line they must produce.
struct OsCase {
    OsFacts facts;
    const char* text;
};

// f is taken by value, so the lambda changes a copy built by Nt. The result pairs that copy with
// its expected text.
OsCase With(OsFacts f, void (*change)(OsFacts&), const char* text)
{
    change(f);
    return {f, text};
}

// Each row exercises one naming branch: version numbers, product type, suite-mask bits, edition
// text, processor, or the 9x service-pack letter.
TEST(DescribeOperatingSystem, NamesEditionsAndProcessors)
{
    const OsCase cases[] = {
        {Nt(6, 1, 1), "Windows 7 Starter x86 (Build 7601)"},
        With(
            Nt(6, 1, 1),
            [](OsFacts& f) {
                // The edition text becomes the edition word in place of the one chosen from the
                // version facts.
                f.editionText = "Professional";
                // With a native processor of kAmd64, the processor is shown as "x64/WOW" instead
                // of "x86".
                f.nativeCpu = OsFacts::kAmd64;
                // A non-empty service pack is appended after a comma.
                f.servicePack = "Service Pack 1";
            },
            "Windows 7 Professional x64/WOW (Build 7601), Service Pack 1"),
        With(
            Nt(6, 0, 1), [](OsFacts& f) { f.editionText = "HomePremium"; },
            "Windows Vista Premium x86 (Build 7601)"),
        With(
            Nt(10, 0, 1),
            [](OsFacts& f) {
                // For version 10.0, the expected line keeps only "Enterprise" from this edition
                // text.
                f.editionText = "Windows 10 Enterprise";
                // An Itanium native processor is shown as "Itanium/WOW".
                f.nativeCpu = OsFacts::kIa64;
            },
            "Windows Brand new Enterprise Itanium/WOW (Build 7601)"),
        {Nt(6, 1, 3, 0x0080), "Windows Server 2008 R2 Datacenter x86 (Build 7601)"},
        {Nt(6, 0, 2, 0x0400), "Windows Server 2008 Web x86 (Build 7601)"},
        {Nt(5, 2, 3, 0x4000 | 0x0002), "Windows Server 2003 Compute Cluster x86 (Build 7601)"},
        {Nt(5, 2, 3), "Windows Server 2003 Standard x86 (Build 7601)"},
        {Nt(5, 1, 1, 0x0200), "Windows XP Home x86 (Build 7601)"},
        {Nt(5, 1, 1), "Windows XP Professional x86 (Build 7601)"},
        {Nt(5, 0, 3, 0x0002), "Windows 2000 Advanced Server x86 (Build 7601)"},
        {Nt(5, 0, 3), "Windows 2000 Server x86 (Build 7601)"},
        {Nt(4, 0, 3, 0x0002), "Windows NT4 Enterprise Server x86 (Build 7601)"},
        {Nt(4, 0, 1), "Windows NT4 Workstation x86 (Build 7601)"},
        With(
            Nt(4, 0, 1),
            [](OsFacts& f) {
                // Without extended facts, the product-type text "LANMANNT" makes this NT4 a
                // Server, even though productType is 1.
                f.extended = false;
                f.ntProductType = "LANMANNT";
            },
            "Windows NT4 Server x86 (Build 7601)"),
        With(
            Nt(4, 0, 1),
            [](OsFacts& f) {
                // On the 9x platform, version 4.0 with the letter " C" is named 95 OSR2.
                f.platform = OsFacts::kWin9x;
                f.servicePack = " C";
            },
            "Windows 95 OSR2 x86 (Build 7601)"),
        With(
            Nt(4, 10, 1),
            [](OsFacts& f) {
                // On the 9x platform, version 4.10 with " A" is named 98 SE.
                f.platform = OsFacts::kWin9x;
                f.servicePack = " A";
            },
            "Windows 98 SE x86 (Build 7601)"),
        With(
            Nt(4, 90, 1), [](OsFacts& f) { f.platform = OsFacts::kWin9x; },
            "Windows ME x86 (Build 7601)"),
        With(
            Nt(1, 0, 1), [](OsFacts& f) { f.platform = OsFacts::kWin32s; },
            "Windows 32s x86 (Build 7601)"),
    };
    // Each row is compared in full, so any extra space or missing part fails.
    for (const OsCase& c : cases) EXPECT_EQ(DescribeOperatingSystem(c.facts), c.text);
}

// A 400-character service pack pushes the line past its limit. The result is cut to exactly 255
// characters, not dropped.
TEST(DescribeOperatingSystem, TextIsAtMost255Characters)
{
    OsFacts f = Nt(6, 1, 1);
    f.servicePack = std::string(400, 'S');
    EXPECT_EQ(DescribeOperatingSystem(f).size(), 255u);
}

// The report is five lines, App, Error, File, Time and Line, with tab separators. The error code
// appears in parentheses after the message. Stealth and auto-start each suppress the display, but
// every case sets the internal-error exit code.
TEST(ReportInternalError, FormatsShowsUnlessSilentAndSetsTheInternalErrorExitCode)
{
    EXPECT_EQ(
        FormatInternalErrorReport("message table not built", 8, "TvUpd32w.cpp", "Jun 24 2013", 321),
        "App: Update v6.0.16\nError:\tmessage table not built (8)\nFile:\tTvUpd32w.cpp\n"
        "Time:\tJun 24 2013\nLine:\t321");
    struct Case {
        // One row per mode: neither flag set, stealth only, and auto-start only.
        bool stealth, autoStart, shown;
    };
    for (Case c : {Case{false, false, true}, Case{true, false, false}, Case{false, true, false}}) {
        UpdateOptions o;
        o.stealth = c.stealth;
        o.autoStart = c.autoStart;
        int exitCode = -1;
        std::string shown;
        // The callback receives the text to display. When it is not called, shown stays empty.
        ReportInternalError("bad", "src.cpp", "time", 7, o, "", exitCode,
                            [&](const std::string& text) { shown = text; });
        EXPECT_EQ(exitCode, kExitInternalError);
        // The internal-error code must never be 0, so the run is not taken for a success.
        EXPECT_NE(exitCode, 0);
        EXPECT_EQ(!shown.empty(), c.shown);
    }
}

}  // namespace
