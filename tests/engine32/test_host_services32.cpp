// The harness's host services on real files, through the 32-bit words the engine passes:
// handles, buffers in guest memory, seeks, sizes, renames, temporary files and the heap.
#include "HostServices32.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tv32 {
namespace {

// The failure word expected from Serve throughout these tests; uint32_t(-1) has the same bits.
constexpr uint32_t kFail = 0xFFFFFFFFu;

// Guest memory as a plain block starting at kBase.
class FlatMemory : public GuestMemory {
public:
    // kBase is nonzero, so a null guest pointer lies below the block and Read and Write refuse it.
    static constexpr uint32_t kBase = 0x10000;
    explicit FlatMemory(uint32_t size) : bytes_(size) {}
    bool Read(uint32_t address, void* to, uint32_t size) override
    {
        // The end is summed in 64 bits so a huge size cannot wrap; e.g. with 1 MiB, address kBase
        // + 0xFFFF0 and size 0x20 end at 0x100010, past 0x100000, and fail.
        if (address < kBase || uint64_t(address - kBase) + size > bytes_.size()) return false;
        memcpy(to, &bytes_[address - kBase], size);
        return true;
    }
    bool Write(uint32_t address, const void* from, uint32_t size) override
    {
        if (address < kBase || uint64_t(address - kBase) + size > bytes_.size()) return false;
        memcpy(&bytes_[address - kBase], from, size);
        return true;
    }

private:
    std::vector<uint8_t> bytes_;
};

class HostServices32Test : public ::testing::Test {
protected:
    static constexpr uint32_t kMemory = 1 << 20;
    // Members are initialized in declaration order, and folder_ is declared before services_, so
    // Options() reads a folder that already exists.
    HostServices32Test()
        : memory_(kMemory),
          heap_(memory_, FlatMemory::kBase, kMemory),
          services_(memory_, heap_, Options())
    {}
    HostOptions Options()
    {
        HostOptions o;
        o.tempFolder = folder_.Path().string();
        return o;
    }
    uint32_t Call(int entry, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0)
    {
        ServiceCall c;
        c.entry = entry;
        c.args = {a1, a2, a3, 0, 0, 0};
        return services_.Serve(c);
    }
    // Copies the string with its terminating null into a block owned by the harness, kept apart
    // from the engine-owned blocks that HOST_ALLOC makes.
    uint32_t Text(const std::string& s)
    {
        const uint32_t at = heap_.Allocate(uint32_t(s.size() + 1), BlockOwner::Harness);
        memory_.Write(at, s.c_str(), uint32_t(s.size() + 1));
        return at;
    }

    tvtest::TempFolder folder_{"hostsvc32"};
    FlatMemory memory_;
    GuestHeap heap_;
    HostServices32 services_;
};

TEST_F(HostServices32Test, ReadsSeeksAndSizesARealFile)
{
    const uint32_t path = Text(folder_.Write("data.bin", "0123456789"));
    const uint32_t file = Call(HOST_OPEN, path, OPEN_READ);
    ASSERT_NE(file, kFail);
    EXPECT_EQ(Call(HOST_FILE_SIZE, file), 10u);
    const uint32_t buffer = heap_.Allocate(16, BlockOwner::Harness);
    EXPECT_EQ(Call(HOST_SEEK_SET, file, 4), 4u);
    // The position is 4 in a 10-byte file, so the 16-byte request returns 6 bytes.
    EXPECT_EQ(Call(HOST_READ, file, buffer, 16), 6u);  // up to the end only
    std::string read;
    ASSERT_TRUE(memory_.ReadString(buffer, 16, &read));
    EXPECT_EQ(read, "456789");
    // Negative offsets travel as two's complement words: from the end 10 - 3 = 7, then from the
    // current position 7 - 2 = 5.
    EXPECT_EQ(Call(HOST_SEEK_FROM_END, file, uint32_t(-3)), 7u);
    EXPECT_EQ(Call(HOST_SEEK_CURRENT, file, uint32_t(-2)), 5u);
    EXPECT_EQ(Call(HOST_SEEK_START, file), 0u);
    EXPECT_EQ(Call(HOST_SEEK_END, file), 10u);
    EXPECT_EQ(Call(HOST_WRITE, file, buffer, 2), kFail);  // opened for reading
    EXPECT_EQ(Call(HOST_CLOSE, file), 0u);
    // After the first close the handle is forgotten, so closing or reading it again fails and no
    // file stays open.
    EXPECT_EQ(Call(HOST_CLOSE, file), kFail);  // no longer known
    EXPECT_EQ(Call(HOST_READ, file, buffer, 1), kFail);
    EXPECT_EQ(services_.OpenFiles(), 0u);
}

TEST_F(HostServices32Test, RejectsWhatTheEngineMustNotPass)
{
    struct Case {
        const char* what;
        int entry;
        uint32_t a1, a2, a3;
    };
    const uint32_t missing = Text(folder_.File("missing.bin"));
    // 0x7000000 is far past kBase + 1 MiB = 0x110000, and uint32_t(-5) is 0xFFFFFFFB, larger than
    // the whole 1 MiB heap.
    const Case cases[] = {
        {"open of a missing file", HOST_OPEN, missing, OPEN_READ, 0},
        {"open in an unknown mode", HOST_OPEN, missing, 7, 0},
        {"open of a null path", HOST_OPEN, 0, OPEN_READ, 0},
        {"open of a path outside guest memory", HOST_OPEN, 0x7000000, OPEN_READ, 0},
        {"read of an unknown handle", HOST_READ, 0x1234, FlatMemory::kBase, 4},
        {"negative allocation", HOST_ALLOC, uint32_t(-5), 0, 0},
        {"free of a block never allocated", HOST_FREE, FlatMemory::kBase + 8, 0, 0},
        {"an entry the service does not provide", HOST_UNPROVIDED_HIGH_FIRST, 0, 0, 0},
    };
    // Every case must return kFail; the case's text is printed with any failing check.
    for (const Case& c : cases) EXPECT_EQ(Call(c.entry, c.a1, c.a2, c.a3), kFail) << c.what;
}

TEST_F(HostServices32Test, WritesRenamesTruncatesAndDeletes)
{
    const std::string first = folder_.File("made.bin"), second = folder_.File("moved.bin");
    const uint32_t file = Call(HOST_CREATE, Text(first));
    ASSERT_NE(file, kFail);
    const uint32_t data = Text("abcdef");
    EXPECT_EQ(Call(HOST_WRITE, file, data, 6), 6u);
    // Truncating to 3 after writing "abcdef" leaves "abc", which the size call and the read after
    // close confirm.
    EXPECT_EQ(Call(HOST_TRUNCATE, file, 3), 0u);
    EXPECT_EQ(Call(HOST_FILE_SIZE, file), 3u);
    EXPECT_EQ(Call(HOST_CLOSE, file), 0u);
    EXPECT_EQ(folder_.Read("made.bin"), "abc");
    EXPECT_EQ(Call(HOST_RENAME, Text(first), Text(second)), 0u);
    EXPECT_EQ(folder_.Read("moved.bin"), "abc");
    EXPECT_NE(Call(HOST_GET_ATTRIBUTES, Text(second)), uint32_t(kHostNoAttributes));
    EXPECT_EQ(Call(HOST_DELETE, Text(second)), 0u);
    EXPECT_EQ(Call(HOST_GET_ATTRIBUTES, Text(second)), uint32_t(kHostNoAttributes));
    // A file made with HOST_CREATE must not be listed among the service's temporary files.
    EXPECT_TRUE(services_.TemporaryFiles().empty());
}

TEST_F(HostServices32Test, TemporaryFileIsNamedInTheBufferAndRemovedAtTheEnd)
{
    // The services live in an inner scope so their destructor runs before the final check that the
    // temporary file is gone.
    std::string name;
    {
        FlatMemory memory(kMemory);
        GuestHeap heap(memory, FlatMemory::kBase, kMemory);
        HostServices32 services(memory, heap, Options());
        const uint32_t buffer = heap.Allocate(260, BlockOwner::Harness);
        ServiceCall c;
        c.entry = HOST_TEMP_FILE;
        c.args = {buffer, 0, 0, 0, 0, 0};
        const uint32_t file = services.Serve(c);
        ASSERT_NE(file, kFail);
        ASSERT_TRUE(memory.ReadString(buffer, 260, &name));
        // The name written into the guest buffer must begin with the temporary folder given in
        // Options().
        EXPECT_EQ(name.rfind(folder_.Path().string(), 0), 0u) << name;
        EXPECT_TRUE(std::filesystem::exists(name));
        EXPECT_EQ(services.TemporaryFiles().size(), 1u);
    }
    EXPECT_FALSE(std::filesystem::exists(name)) << "left behind: " << name;
}

TEST_F(HostServices32Test, HeapBlocksAreZeroedAndCounted)
{
    const uint32_t block = Call(HOST_ALLOC, 32);
    ASSERT_NE(block, kFail);
    const uint32_t ones = 0xFFFFFFFFu;
    // Filling the block with ones means a reused block that was not cleared would read back
    // nonzero.
    memory_.Write(block, &ones, 4);
    EXPECT_EQ(heap_.LiveBlocks(BlockOwner::Engine), 1u);
    EXPECT_EQ(Call(HOST_FREE, block), 0u);
    EXPECT_EQ(Call(HOST_FREE, block), kFail);  // twice
    const uint32_t again = Call(HOST_ALLOC, 32);
    uint32_t word = 1;
    ASSERT_TRUE(memory_.Read32(again, &word));
    EXPECT_EQ(word, 0u) << "a reused block must come back zero-filled";
    EXPECT_EQ(Call(HOST_FREE, 0), 0u);  // null is ignored
}

}  // namespace
}  // namespace tv32
