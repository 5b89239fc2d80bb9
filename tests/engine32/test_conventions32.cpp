// The calling convention and decoration of every cross-module entry of the 32-bit build,
// read from what the win32 compiler and linker made and compared with the declarations the
// win32 compiler sees: the engine's export, dispatch function and entry, the service's host
// services, the proxy/stub library's exports. On x86-64 a mismatch is invisible; here each
// one fails.
#include "Conventions32.h"
#include "Pe32Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <map>

namespace tv32 {
namespace {

namespace fs = std::filesystem;

std::string Win32(const std::string& relative)
{
    return std::string(TAVRO_WIN32_BUILD_DIR) + "/" + relative;
}

// The compiled objects of one win32 target (its CMake object folder).
std::vector<std::string> ObjectsOf(const std::string& folder)
{
    std::vector<std::string> objects;
    if (!fs::is_directory(folder)) return objects;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && e.path().extension() == ".obj") objects.push_back(e.path());
    std::sort(objects.begin(), objects.end());
    return objects;
}

// Where each kind of entry is compiled, and whether it is found by its C name or by its
// C++ shape (the mangled parameter list of the contract type).
struct EntryPlace {
    const char* declared;  // name in the declarations
    const char* objects;   // object folder in the win32 build
    const char* shape;     // mangled parameters, or null: a C function of the declared name
    const char* image;     // the image exporting it, or null
    bool plainExport;      // exported undecorated through a definition file
};

const EntryPlace kPlaces[] = {
    {"TAVRO_InitDll", "engine/CMakeFiles/tavro32.dir", nullptr, "engine/tavro32.dll", false},
    {"EngineProc", "engine/CMakeFiles/tavro32.dir", "P11ScanContextiiiii", nullptr, false},
    {"TavroEngineEntry", "engine/CMakeFiles/tavro32.dir", nullptr, nullptr, false},
    {"HostServiceFn", "service/scan/CMakeFiles/tvscan.dir", "P11ScanContextiiiiii", nullptr, false},
    {"DllGetClassObject", "marshal/CMakeFiles/TavroMail.dir", nullptr, "marshal/TavroMail.dll",
     true},
    {"DllCanUnloadNow", "marshal/CMakeFiles/TavroMail.dir", nullptr, "marshal/TavroMail.dll", true},
    {"DllRegisterServer", "marshal/CMakeFiles/TavroMail.dir", nullptr, "marshal/TavroMail.dll",
     true},
    {"DllUnregisterServer", "marshal/CMakeFiles/TavroMail.dir", nullptr, "marshal/TavroMail.dll",
     true},
    {"GetProxyDllInfo", "marshal/CMakeFiles/TavroMail.dir", nullptr, "marshal/TavroMail.dll", true},
    {"DllMain", "marshal/CMakeFiles/TavroMail.dir", nullptr, nullptr, false},
};

class Conventions32 : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(ReadDeclaredEntries(Win32("tests/engine32/ConventionDeclarations.obj"),
                                        &declared_, &error))
            << error << " (run ./scripts/build.sh win32 before the host tests)";
    }

    const DeclaredEntry* Declared(const std::string& name) const
    {
        for (const DeclaredEntry& d : declared_)
            if (name == d.name) return &d;
        return nullptr;
    }

    // The functions of a folder's objects, by object.
    std::vector<DisassembledFunction> Functions(const std::string& folder)
    {
        auto cached = functions_.find(folder);
        if (cached != functions_.end()) return cached->second;
        std::vector<DisassembledFunction> all;
        for (const std::string& object : ObjectsOf(Win32(folder))) {
            std::vector<DisassembledFunction> some;
            std::string error;
            EXPECT_TRUE(Disassemble(object, &some, &error)) << error;
            all.insert(all.end(), some.begin(), some.end());
        }
        return functions_[folder] = all;
    }

    std::vector<DeclaredEntry> declared_;
    std::map<std::string, std::vector<DisassembledFunction>> functions_;
};

// Names a C function of any convention would get, for telling which one the object has.
bool IsCFunctionNamed(const std::string& symbol, const std::string& name)
{
    return symbol == "_" + name || symbol.rfind("_" + name + "@", 0) == 0 ||
           symbol.rfind("@" + name + "@", 0) == 0;
}

// The mangled C++ function takes exactly the parameters of the shape (decoration aside).
bool HasShape(const std::string& symbol, const std::string& shape)
{
    const std::string plain = symbol.substr(0, symbol.find('@', 1));
    return plain.rfind("__Z", 0) == 0 && plain.size() > shape.size() &&
           plain.compare(plain.size() - shape.size(), shape.size(), shape) == 0 &&
           plain.find(".cold") == std::string::npos;
}

TEST_F(Conventions32, DeclarationsCoverEveryEntry)
{
    for (const EntryPlace& place : kPlaces)
        EXPECT_NE(Declared(place.declared), nullptr) << place.declared;
    // The contract's own entries follow the C convention in the 32-bit build.
    for (const char* contract : {"TAVRO_InitDll", "EngineProc", "HostServiceFn"}) {
        ASSERT_NE(Declared(contract), nullptr);
        EXPECT_EQ(Declared(contract)->calleeCleans, 0) << contract;
    }
}

// In the objects: each entry under the decoration of its declaration, and every return
// removing exactly the argument bytes the declaration gives the callee.
TEST_F(Conventions32, CompiledEntriesFollowTheirDeclarations)
{
    for (const EntryPlace& place : kPlaces) {
        SCOPED_TRACE(place.declared);
        const DeclaredEntry* d = Declared(place.declared);
        ASSERT_NE(d, nullptr);
        const auto functions = Functions(place.objects);
        ASSERT_FALSE(functions.empty()) << "no compiled objects in " << Win32(place.objects)
                                        << " (run ./scripts/build.sh win32)";
        int found = 0;
        for (const DisassembledFunction& f : functions) {
            if (place.shape ? !HasShape(f.symbol, place.shape)
                            : !IsCFunctionNamed(f.symbol, place.declared))
                continue;
            ++found;
            const std::string expected =
                place.shape ? f.symbol.substr(0, f.symbol.find('@', 1)) + DecorationSuffix(*d)
                            : DecoratedCName(place.declared, *d);
            EXPECT_EQ(f.symbol, expected) << "decoration of another convention than declared";
            for (uint32_t pops : f.returnPops)
                EXPECT_EQ(int32_t(pops), CalleePops(*d))
                    << f.symbol << " returns removing " << pops << " bytes of arguments";
        }
        EXPECT_GT(found, 0) << "no function for " << place.declared << " in " << place.objects;
    }
}

// In the images: the exports carry the name the importer asks for, and the code each one
// leads to returns as declared.
TEST_F(Conventions32, ExportedEntriesReturnAsDeclared)
{
    for (const EntryPlace& place : kPlaces) {
        if (!place.image) continue;
        SCOPED_TRACE(place.declared);
        const DeclaredEntry* d = Declared(place.declared);
        ASSERT_NE(d, nullptr);
        const Pe32Image image(Win32(place.image));
        ASSERT_TRUE(image.Valid()) << image.Error();
        // The engine's export is named as its declaration decorates a C function (the
        // service asks for that name); the proxy/stub exports by plain name through its
        // definition file.
        const std::string exportName =
            place.plainExport ? place.declared : place.declared + DecorationSuffix(*d);
        const Export* e = image.FindExport(exportName);
        ASSERT_NE(e, nullptr) << place.image << " does not export " << exportName;
        EXPECT_FALSE(e->forwarded);
        const DisassembledFunction* compiled = nullptr;
        const auto functions = Functions(place.objects);
        for (const DisassembledFunction& f : functions)
            if (f.symbol == DecoratedCName(place.declared, *d)) compiled = &f;
        ASSERT_NE(compiled, nullptr) << "no compiled " << DecoratedCName(place.declared, *d);
        std::vector<DisassembledFunction> code;
        std::string error;
        const uint64_t start = uint64_t(image.ImageBase()) + e->rva;
        ASSERT_TRUE(Disassemble(Win32(place.image), &code, &error, start, start + compiled->size))
            << error;
        size_t returns = 0;
        for (const DisassembledFunction& f : code) {
            for (uint32_t pops : f.returnPops) {
                ++returns;
                EXPECT_EQ(int32_t(pops), CalleePops(*d))
                    << place.image << " " << exportName << " returns removing " << pops;
            }
        }
        EXPECT_EQ(returns, compiled->returnPops.size()) << "the export is not the compiled entry";
    }
}

// The engine's export is undecorated exactly when it follows the C convention, and the
// image has no other name for it.
TEST_F(Conventions32, EngineExportsOnlyItsEntry)
{
    const DeclaredEntry* d = Declared("TAVRO_InitDll");
    ASSERT_NE(d, nullptr);
    const Pe32Image image(Win32("engine/tavro32.dll"));
    ASSERT_TRUE(image.Valid()) << image.Error();
    ASSERT_EQ(image.Exports().size(), 1u);
    EXPECT_EQ(image.Exports()[0].name,
              std::string("TAVRO_InitDll") + (CalleePops(*d) ? DecorationSuffix(*d) : ""));
}

// Every import of every 32-bit program and library is a 32-bit thunk: by ordinal with only
// the ordinal flag above the ordinal, or by a name inside the image; imports of the
// proxy/stub library name its exports.
TEST_F(Conventions32, ImportThunksHaveThe32BitShape)
{
    const Pe32Image proxy(Win32("marshal/TavroMail.dll"));
    ASSERT_TRUE(proxy.Valid()) << proxy.Error();
    size_t images = 0;
    for (const auto& e : fs::recursive_directory_iterator(Win32(""))) {
        const std::string path = e.path().string();
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".exe" && ext != ".dll") ||
            path.find("/CMakeFiles/") != std::string::npos ||
            path.find("/wineprefix/") != std::string::npos)
            continue;
        ++images;
        const Pe32Image image(path);
        ASSERT_TRUE(image.Valid()) << image.Error();
        for (const Import& im : image.Imports()) {
            if (im.rawThunk & kImportByOrdinal32) {
                EXPECT_EQ(im.rawThunk & ~kImportByOrdinal32 & ~0xFFFFu, 0u)
                    << path << ": ordinal import of " << im.library << " with stray bits";
            } else {
                EXPECT_LT(im.rawThunk, image.SizeOfImage()) << path << ": " << im.library;
            }
            if (strcasecmp(im.library.c_str(), "TavroMail.dll") == 0 && !im.name.empty()) {
                EXPECT_NE(proxy.FindExport(im.name), nullptr)
                    << path << " imports " << im.name << ", which TavroMail.dll lacks";
            }
        }
    }
    EXPECT_GT(images, 2u) << "no win32 programs and libraries under " << Win32("");
}

}  // namespace
}  // namespace tv32
