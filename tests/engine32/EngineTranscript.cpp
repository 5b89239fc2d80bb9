// The service's command sequence, answer by answer. Answers are written as 32-bit words in
// hexadecimal (a failed command is FFFFFFFF on both builds); addresses never appear.
#include "EngineTranscript.h"

#include <cstdio>

namespace tv32 {

namespace {

// Walk starts at level 1, so containers at level 100 get only their type, open and close lines.
constexpr int kMaxLevel = 100;  // the walk gives up below this many nested containers

std::string Word(tvEngineValue v)
{
    char text[16];
    // Only the low 32 bits are printed, so a native 64-bit -1 and an emulated 0xFFFFFFFF both give
    // FFFFFFFF.
    snprintf(text, sizeof text, "%08X", static_cast<unsigned>(static_cast<uint32_t>(v)));
    return text;
}

struct Walker {
    EngineDriver& engine;
    std::vector<std::string>& lines;
    tvEngineValue item;  // one item record for the whole walk, as the service keeps it

    void Name(tvEngineValue flags, const std::string& path)
    {
        // The failure check comes first: a failed answer has every low bit set and would otherwise
        // pass the finding test.
        if (flags == kEngineFailed || !(uint32_t(flags) & kResultFinding)) return;
        const tvEngineValue buffer = engine.Buffer(kVirusNameSize);
        const tvEngineValue category = engine.Command(CMD_VIRUS_INFO, buffer);
        lines.push_back("found '" + path + "' '" + engine.ReadText(buffer, kVirusNameSize) +
                        "' category " + Word(category));
    }

    tvEngineValue Walk(const std::string& path, int level)
    {
        const tvEngineValue typeName = engine.Buffer(kArchiveTypeNameSize);
        const tvEngineValue type = engine.Command(CMD_ARCHIVE_TYPE, typeName);
        lines.push_back("type '" + engine.ReadText(typeName, kArchiveTypeNameSize) + "' " +
                        Word(type));
        tvEngineValue flags = 0;
        tvEngineValue last = engine.Command(CMD_ARCHIVE_OPEN, 1);
        lines.push_back("open " + Word(last));
        // A failed open is the only way the walk as a whole answers failure; the loop below then
        // does not run.
        if (last == kEngineFailed) flags = kEngineFailed;
        while (last != kEngineFailed && !(uint32_t(last) & RESULT_END) && level < kMaxLevel) {
            const tvEngineValue next = engine.Command(CMD_ARCHIVE_NEXT, item, 0);
            if (next == kEngineFailed || (uint32_t(next) & RESULT_END)) {
                lines.push_back("next " + Word(next));
                if (next != kEngineFailed) flags |= next;
                break;
            }
            flags |= next;
            last = next;
            EngineItem record;
            engine.ReadBytes(item, &record, sizeof record);
            // Forced termination keeps a name that fills the whole field from running into the
            // rest of the record.
            record.name[kItemNameSize - 1] = '\0';
            const std::string itemPath = path.empty() ? record.name : path + "\\" + record.name;
            lines.push_back("next '" + itemPath + "' unpacked " +
                            std::to_string(record.unpackedSize) + " packed " +
                            std::to_string(record.packedSize) + " " + Word(next));
            if (next != 0) break;  // an item status (password, damage) ends the walk
            const tvEngineValue scan = engine.Command(CMD_ARCHIVE_SCAN_ITEM, item, 0);
            lines.push_back("item '" + itemPath + "' " + Word(scan));
            if (scan == kEngineFailed) break;
            if (uint32_t(scan) & kResultEndsWalk) {
                flags |= scan;
                break;
            }
            // A nested container's findings were named inside the recursive walk, so continue
            // skips Name here; a failed nested walk ends this level too.
            if (uint32_t(scan) & RESULT_CONTAINER) {
                const tvEngineValue nested = Walk(itemPath, level + 1);
                if (nested == kEngineFailed) break;
                flags |= nested;
                continue;
            }
            Name(scan, itemPath);
            flags |= scan;
        }
        // Close is sent on every path out of the loop, failure included, so each open the walk
        // sent is paired with a close.
        engine.Command(CMD_ARCHIVE_CLOSE, item);
        lines.push_back("close");
        // For example, items answering 0 and a finding bit, then RESULT_END, return just the
        // finding bit.
        return flags == kEngineFailed ? kEngineFailed : (flags & ~tvEngineValue(RESULT_END));
    }
};

}  // namespace

std::string EngineDriver::ReadText(tvEngineValue address, size_t limit)
{
    std::string text;
    for (size_t i = 0; i < limit; ++i) {
        char c;
        // The limit caps the length when no NUL appears; an unreadable byte ends the text early.
        if (!ReadBytes(address + tvEngineValue(i), &c, 1) || c == '\0') break;
        text.push_back(c);
    }
    return text;
}

std::string FileNameOf(const std::string& path)
{
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::vector<std::string> StartTranscript(EngineDriver& engine,
                                         const std::vector<std::string>& basePaths)
{
    std::vector<std::string> lines;
    lines.push_back("interface " + Word(engine.Command(CMD_INTERFACE_VERSION)));
    lines.push_back("version " + Word(engine.Command(CMD_ENGINE_VERSION)));
    for (const std::string& path : basePaths)
        lines.push_back("base '" + FileNameOf(path) + "' " +
                        Word(engine.Command(CMD_LOAD_BASE, engine.Text(path))));
    const tvEngineValue shared = engine.Command(CMD_BASES_DONE);
    // The answer is reduced to shared or none, so a value that may differ between the two builds
    // never enters the transcript.
    lines.push_back(std::string("bases ") +
                    (shared != 0 && shared != kEngineFailed ? "shared" : "none"));
    return lines;
}

std::vector<std::string> ScanTranscript(EngineDriver& engine, const std::string& path)
{
    std::vector<std::string> lines;
    lines.push_back("file '" + FileNameOf(path) + "'");
    const tvEngineValue scan = engine.Command(CMD_SCAN_FILE, 0, 0, engine.Text(path), 0);
    lines.push_back("scan " + Word(scan));
    Walker walker{engine, lines, engine.Buffer(sizeof(EngineItem))};
    tvEngineValue flags = scan;
    // A container's flags are replaced by the walk's combined flags; anything else, failure
    // included, goes straight to Name, which ignores failures.
    if (scan != kEngineFailed && (uint32_t(scan) & RESULT_CONTAINER))
        flags = walker.Walk(std::string(), 1);
    else
        walker.Name(scan, std::string());
    lines.push_back("flags " + Word(flags));
    return lines;
}

std::vector<std::string> StopTranscript(EngineDriver& engine)
{
    // A braced list evaluates its elements left to right, so unload is always sent before
    // shutdown.
    return {"unload " + Word(engine.Command(CMD_UNLOAD_BASES)),
            "shutdown " + Word(engine.Command(CMD_SHUTDOWN))};
}

}  // namespace tv32
