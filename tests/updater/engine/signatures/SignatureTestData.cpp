// Helpers of the signature tests.
#include "SignatureTestData.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "SignatureTrace.h"

namespace sigtest {

namespace {
// Shared by every recorder because the hook takes a plain function with no context; each
// constructor clears it, so reasons left by an earlier recorder are not seen by the next.
std::vector<std::string> g_reasons;

// Keeps only texts ending in a line feed, stored without it: "not set\n" becomes "not set", while
// a text without the final line feed is dropped.
void Record(const char* text)
{
    std::string t(text);
    if (!t.empty() && t.back() == '\n') g_reasons.push_back(t.substr(0, t.size() - 1));
}
}  // namespace

std::string DataPath(const std::string& name)
{
    return "sigdata/" + name;
}

std::wstring WideDataPath(const std::string& name)
{
    std::string p = DataPath(name);
    // Widens each byte to one wide character, so this is only right for ASCII names.
    return std::wstring(p.begin(), p.end());
}

std::string ReadData(const std::string& name)
{
    std::ifstream in(DataPath(name), std::ios::binary);
    // Thrown, so that the test stops here (GoogleTest reports it) instead of working on
    // an empty text.
    if (!in.good()) throw std::runtime_error("missing test material " + DataPath(name));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TraceRecorder::TraceRecorder()
{
    // Cleared before the hook is installed, so only reasons traced during this recorder's lifetime
    // are kept.
    g_reasons.clear();
    tavro::SetSignatureTraceHook(Record);
}

TraceRecorder::~TraceRecorder()
{
    tavro::SetSignatureTraceHook(nullptr);
}

const std::vector<std::string>& TraceRecorder::Reasons() const
{
    return g_reasons;
}

bool TraceRecorder::Saw(const std::string& reason) const
{
    return std::find(g_reasons.begin(), g_reasons.end(), reason) != g_reasons.end();
}

}  // namespace sigtest
