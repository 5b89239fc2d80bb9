// Owners close what they hold exactly once: after reset, on destruction and after a move the
// handle is gone from the system, and a released handle stays open.
#include "UniqueHandle.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// GetHandleInformation fails for a value that is no longer an open handle of this process, so this
// reports whether an owner really closed it.
bool IsOpen(HANDLE h)
{
    DWORD flags = 0;
    return GetHandleInformation(h, &flags) != FALSE;
}

TEST(UniqueHandle, ClosesOnceOnResetDestructionAndMove)
{
    HANDLE raw = nullptr;
    {
        tavro::UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        ASSERT_TRUE(event);
        raw = event.get();
        // After the move the source holds nothing and the handle is still open. Only the end of
        // the scope, through `moved`, closes it, which the next check outside the braces confirms.
        tavro::UniqueHandle moved(std::move(event));
        EXPECT_FALSE(event);
        EXPECT_EQ(moved.get(), raw);
        EXPECT_TRUE(IsOpen(raw));
    }
    EXPECT_FALSE(IsOpen(raw));

    tavro::UniqueHandle kept(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    // release hands back the raw handle without closing it, so the caller owns it again. Here
    // `again` takes it back and closes it.
    raw = kept.release();
    EXPECT_FALSE(kept);
    EXPECT_TRUE(IsOpen(raw));
    tavro::UniqueHandle again(raw);
    again.reset();
    EXPECT_FALSE(IsOpen(raw));
}

TEST(UniqueHandle, CloseReportsAndEmptiesTheOwner)
{
    tavro::UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event);
    const HANDLE raw = event.get();
    // close both reports success and empties the owner. Calling it again on the empty owner also
    // returns true.
    EXPECT_TRUE(event.close());
    EXPECT_FALSE(event);
    EXPECT_FALSE(IsOpen(raw));
    EXPECT_TRUE(event.close());  // nothing held: nothing to fail
}

TEST(UniqueHandle, InvalidHandleValueIsNone)
{
    // A failed CreateFileA yields INVALID_HANDLE_VALUE rather than null, and the owner treats that
    // value as empty too.
    tavro::UniqueHandle file(CreateFileA("Z:\\no\\such\\folder\\file", GENERIC_READ, 0, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(file);
}

TEST(UniqueHandle, RegistryKeyThroughPut)
{
    tavro::UniqueRegKey key;
    // put() gives RegOpenKeyExA the address it writes the new key into, so the owner takes the key
    // without a separate assignment.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, key.put()), ERROR_SUCCESS);
    EXPECT_TRUE(key);
    DWORD subkeys = 0;
    EXPECT_EQ(RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
}

TEST(UniqueHandle, HeapBlockFreedWithItsHeap)
{
    tavro::UniqueHeap heap(HeapCreate(0, 0, 0));
    ASSERT_TRUE(heap);
    // The block owner keeps the heap it came from, and HeapSize confirms the 64 bytes requested.
    // Because `block` is declared after `heap`, it is destroyed first, while its heap still
    // exists.
    tavro::UniqueHeapBlock block(heap.get(), HeapAlloc(heap.get(), 0, 64));
    ASSERT_TRUE(block);
    EXPECT_EQ(HeapSize(heap.get(), 0, block.get()), 64u);
    block.reset();
    EXPECT_FALSE(block);
}

}  // namespace
