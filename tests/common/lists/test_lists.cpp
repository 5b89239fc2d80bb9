// List containers: storage, cursor, position stack, removal and the typed lists.
#include "tvList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Walks First/Next and copies each element as a C string, which leaves the cursor at the tail.
std::vector<std::string> Strings(tvList& list)
{
    std::vector<std::string> out;
    for (void* e = list.First(); e; e = list.Next()) out.emplace_back(static_cast<char*>(e));
    return out;
}

// Adds the items in order, so "a" ends up at index 1.
tvStringList Make(std::initializer_list<const char*> items)
{
    tvStringList list;
    for (const char* s : items) list.Add(s);
    return list;
}

}  // namespace

// Append copies exactly the given bytes, adds a terminator, and returns the new count. ElementSize
// reports the copied bytes without the terminator.
TEST(ListStorage, StoresZeroFilledCopiesThatStayNulTerminated)
{
    tvList list;
    char buffer[] = {'a', 'b', 'c', 'X'};
    ASSERT_EQ(list.Append(buffer, 3), 1);  // copied without its NUL
    // Changing the source after the append must not reach the stored copy.
    buffer[0] = 'z';
    char* stored = static_cast<char*>(list.At(1));
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(static_cast<void*>(stored), static_cast<void*>(buffer));
    EXPECT_STREQ(stored, "abc");
    EXPECT_EQ(tvList::ElementSize(stored), 3);
    // A null pointer with length 0 is stored as an empty element. A null pointer with bytes, or a
    // negative length, is refused with 0.
    EXPECT_EQ(list.Append(nullptr, 0), 2);  // empty element is allowed
    EXPECT_EQ(list.Append(nullptr, 4), 0);  // bytes missing: refused
    EXPECT_EQ(list.Append(buffer, -1), 0);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Modified(), 1);
}

// The base list compares element addresses, so equal bytes at another address are not found.
TEST(ListStorage, BaseListComparesByElementAddress)
{
    tvList list;
    list.Append("one", 4);
    void* second = list.At(list.Append("two", 4));
    EXPECT_EQ(list.Find(second), second);
    EXPECT_EQ(list.Find("two"), nullptr);  // same bytes, other address
    EXPECT_EQ(list.IndexOf(second), 2);
    EXPECT_EQ(list.Remove(second), 1);
    // The first removal returns the new count of 1. The second finds nothing and returns 0.
    EXPECT_EQ(list.Remove(second), 0);
}

// Stepping past either end returns null and leaves the cursor where it was.
TEST(ListCursor, NextAtTailAndPrevAtHeadReturnNullAndKeepTheCursor)
{
    tvStringList list = Make({"a", "b", "c"});
    EXPECT_STREQ(static_cast<char*>(list.Last()), "c");
    EXPECT_EQ(list.Next(), nullptr);
    EXPECT_EQ(list.CursorIndex(), 3);
    EXPECT_STREQ(static_cast<char*>(list.Current()), "c");

    EXPECT_STREQ(static_cast<char*>(list.First()), "a");
    EXPECT_EQ(list.Prev(), nullptr);
    EXPECT_EQ(list.CursorIndex(), 1);
    EXPECT_STREQ(static_cast<char*>(list.Current()), "a");

    EXPECT_STREQ(static_cast<char*>(list.Next()), "b");
    EXPECT_STREQ(static_cast<char*>(list.Prev()), "a");
}

TEST(ListCursor, EmptyListHasNoElementsAnywhere)
{
    tvStringList list;
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(list.Last(), nullptr);
    EXPECT_EQ(list.Next(), nullptr);
    EXPECT_EQ(list.Prev(), nullptr);
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Current(), nullptr);
    EXPECT_EQ(list.NextWrap(), nullptr);
    EXPECT_EQ(list.MoveFirst(), 0);
    EXPECT_EQ(list.MoveLast(), 0);
    EXPECT_EQ(list.RemoveLast(), 0);
    EXPECT_EQ(list.RemoveCurrent(), 0);
    EXPECT_TRUE(list.IsEmpty());
}

// Indices are 1-based, and At moves the cursor to the index it reads.
TEST(ListCursor, IndexedAccessFromAnyStartingPointAgrees)
{
    tvStringList list;
    for (int i = 1; i <= 40; ++i) list.Add(std::to_string(i).c_str());
    // Jump around so that walks start from head, tail and cursor alike.
    const int order[] = {1, 40, 20, 21, 19, 5, 35, 36, 2, 39, 10, 30, 25};
    // At must return the same element whether the walk starts from the head, the tail or the
    // current cursor.
    for (int index : order) {
        char* e = static_cast<char*>(list.At(index));
        ASSERT_NE(e, nullptr) << index;
        EXPECT_EQ(std::string(e), std::to_string(index));
        EXPECT_EQ(list.CursorIndex(), index);
        EXPECT_EQ(list.MoveTo(index), index);
    }
    // Index 0 and any index past the count are out of range.
    EXPECT_EQ(list.At(0), nullptr);
    EXPECT_EQ(list.At(41), nullptr);
    EXPECT_EQ(list.MoveTo(41), 0);
    EXPECT_EQ(list.CursorIndex(), 25);  // failed moves leave the cursor
}

// From a list with no cursor, NextWrap starts at the head. After the tail it returns to the head.
TEST(ListCursor, NextWrapGoesFromTailToHead)
{
    tvStringList list = Make({"a", "b"});
    EXPECT_STREQ(static_cast<char*>(list.NextWrap()), "a");
    EXPECT_STREQ(static_cast<char*>(list.NextWrap()), "b");
    EXPECT_STREQ(static_cast<char*>(list.NextWrap()), "a");
    // MoveLast and MoveFirst return the index they moved to.
    EXPECT_EQ(list.MoveLast(), 2);
    EXPECT_EQ(list.MoveFirst(), 1);
    EXPECT_STREQ(static_cast<char*>(list.Head()), "a");
}

// Removing the last element also empties the position stack, so no stale position survives.
TEST(ListRemoval, RemovingTheOnlyElementResetsCursorAndStack)
{
    tvStringList list = Make({"only"});
    list.First();
    EXPECT_EQ(list.SaveCursor(), 1);
    EXPECT_EQ(list.SaveCursor(), 2);
    EXPECT_EQ(list.RemoveCurrent(), 0);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.CursorIndex(), 0);
    EXPECT_EQ(list.Current(), nullptr);
    EXPECT_EQ(list.StackDepth(), 0);
    EXPECT_EQ(list.RestoreCursor(), 0);
    EXPECT_EQ(list.Add("again"), 1);
    EXPECT_STREQ(static_cast<char*>(list.First()), "again");
}

// RemoveCurrent leaves the cursor on the predecessor. After "drop1" goes, the cursor is on "keep1"
// and Next yields "drop2".
TEST(ListRemoval, RemoveCurrentLetsNextContinueWithTheFollowingElement)
{
    tvStringList list = Make({"keep1", "drop1", "drop2", "keep2", "drop3"});
    for (char* e = static_cast<char*>(list.First()); e; e = static_cast<char*>(list.Next())) {
        if (std::strncmp(e, "drop", 4) == 0) list.RemoveCurrent();
    }
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"keep1", "keep2"}));
}

// The string list matches keys case-insensitively. Each removal returns the new count, and 0 when
// nothing was removed.
TEST(ListRemoval, ByKeyIndexAndLastReturnTheNewCount)
{
    tvStringList list = Make({"a", "b", "c", "d"});
    EXPECT_EQ(list.Remove("B"), 3);  // case-insensitive key
    EXPECT_EQ(list.Remove("zz"), 0);
    EXPECT_EQ(list.Delete("a"), 2);
    EXPECT_EQ(list.RemoveAt(5), 0);
    EXPECT_EQ(list.RemoveLast(), 1);
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"c"}));
    EXPECT_EQ(list.RemoveAt(1), 0);
    EXPECT_TRUE(list.IsEmpty());
}

// Removing an element before the cursor shifts its index down. Removing the cursor's own element
// moves it to the predecessor.
TEST(ListRemoval, CursorOnARemovedElementMovesToItsPredecessor)
{
    tvStringList list = Make({"a", "b", "c", "d"});
    list.At(3);  // cursor on "c"
    list.RemoveAt(3);
    EXPECT_EQ(list.CursorIndex(), 2);
    EXPECT_STREQ(static_cast<char*>(list.Current()), "b");
    list.At(3);  // cursor on "d", behind the next removal
    list.RemoveAt(1);
    EXPECT_EQ(list.CursorIndex(), 2);
    EXPECT_STREQ(static_cast<char*>(list.Current()), "d");
}

// SaveCursor returns the new depth and refuses with 0 once kStackDepth positions are held.
TEST(ListPositionStack, HoldsSixtyFourPositionsAndRefusesBeyond)
{
    tvStringList list;
    for (int i = 1; i <= 70; ++i) list.Add(std::to_string(i).c_str());
    for (int i = 1; i <= tvList::kStackDepth; ++i) {
        list.MoveTo(i);
        ASSERT_EQ(list.SaveCursor(), i);
    }
    list.MoveTo(70);
    EXPECT_EQ(list.SaveCursor(), 0);  // full: nothing saved
    EXPECT_EQ(list.StackDepth(), tvList::kStackDepth);
    for (int i = tvList::kStackDepth; i >= 1; --i) {
        ASSERT_NE(list.RestoreCursor(), 0);
        EXPECT_EQ(list.CursorIndex(), i);
        EXPECT_EQ(std::string(static_cast<char*>(list.Current())), std::to_string(i));
    }
    EXPECT_EQ(list.RestoreCursor(), 0);  // empty: nothing restored
    // Popping an empty stack leaves the cursor on the last restored position.
    EXPECT_EQ(list.CursorIndex(), 1);
}

// Saved positions are adjusted like the cursor. A saved "b" falls back to "a"; a saved "d" moves
// from 4 to 2 as two elements before it go.
TEST(ListPositionStack, SavedPositionsFollowRemovals)
{
    tvStringList list = Make({"a", "b", "c", "d"});
    list.At(4);
    list.LockAndSave();
    list.Unlock();
    list.At(2);
    list.SaveCursor();
    list.RemoveAt(2);  // the saved "b" goes: that position falls back to "a"
    list.RemoveAt(1);  // the saved "d" shifts down twice
    list.RestoreCursor();
    // The predecessor of the head is index 0, so Next then starts from the head.
    EXPECT_EQ(list.CursorIndex(), 0);  // predecessor of "a" is the position before the head
    EXPECT_STREQ(static_cast<char*>(list.Next()), "c");
    list.Lock();
    list.RestoreAndUnlock();
    EXPECT_EQ(list.CursorIndex(), 2);
    EXPECT_STREQ(static_cast<char*>(list.Current()), "d");
    // RestoreAndUnlock balances the Lock, leaving Busy at 0.
    EXPECT_EQ(list.Busy(), 0);
}

// String uniqueness ignores case, while the pointer list compares the stored pointer values.
TEST(ListUnique, AppendUniqueStoresNothingWhenAnEqualElementExists)
{
    tvStringList strings;
    EXPECT_EQ(strings.AppendUnique("Tavro.VDB"), 1);
    EXPECT_EQ(strings.AppendUnique("tavro.vdb"), 0);
    EXPECT_EQ(strings.AddUnique("other"), 2);
    EXPECT_EQ(strings.Count(), 2);

    tvPointerList pointers;
    int a = 0, b = 0;
    EXPECT_EQ(pointers.AppendUniqueValue(&a), 1);
    EXPECT_EQ(pointers.AppendUniqueValue(&a), 0);
    EXPECT_EQ(pointers.AppendUniqueValue(&b), 2);
    EXPECT_EQ(pointers.FindValue(&b), &b);
    EXPECT_EQ(pointers.RemoveValue(&a), 1);
    EXPECT_EQ(pointers.FindValue(&a), nullptr);
    EXPECT_EQ(pointers.FirstValue(), &b);
}

// If the new value equals another element, the slot is removed and null is returned. A value equal
// only to its own slot replaces it.
TEST(ListSetAt, ADuplicateElsewhereRemovesTheSlotInstead)
{
    tvStringList list = Make({"a", "b", "c"});
    EXPECT_EQ(list.SetAt(3, "A"), nullptr);  // "a" already at index 1
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"a", "b"}));
    char* set = list.SetAt(2, "B2");
    ASSERT_NE(set, nullptr);
    EXPECT_STREQ(set, "B2");
    EXPECT_STREQ(list.SetAt(2, "b2"), "b2");  // equal only to itself: replaced
    // An index out of range changes nothing and returns null.
    EXPECT_EQ(list.SetAt(9, "z"), nullptr);
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"a", "b2"}));
}

// The replacement may be a new allocation, and the cursor follows it to the same position.
TEST(ListSetAt, ReplaceAtKeepsPositionAndCursor)
{
    tvStringList list = Make({"a", "b", "c"});
    list.At(2);
    char* replaced = list.ReplaceAt(2, "a much longer replacement");
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(list.Current(), replaced);
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"a", "a much longer replacement", "c"}));
    EXPECT_EQ(list.ReplaceAt(4, "x"), nullptr);
}

// The copy constructor gives locking 1, while assignment keeps the target's 0. Equals ignores
// order and case, and SameElements fails on a different count or a different member.
TEST(ListCopy, CopiesAssignAndSameElements)
{
    tvStringList a = Make({"x", "y", "z"});
    tvStringList copy(a);
    EXPECT_EQ(copy.LockingEnabled(), 1);
    EXPECT_EQ(Strings(copy), Strings(a));
    EXPECT_TRUE(copy.SameElements(a));

    tvStringList reordered = Make({"Z", "x", "Y"});
    EXPECT_TRUE(reordered.Equals(a));
    tvStringList fewer = Make({"x", "y"});
    EXPECT_FALSE(fewer.SameElements(a));
    tvStringList other = Make({"x", "y", "w"});
    EXPECT_FALSE(other.SameElements(a));

    tvStringList unlocked(0);
    unlocked = a;
    EXPECT_EQ(unlocked.LockingEnabled(), 0);
    EXPECT_EQ(Strings(unlocked), Strings(a));
    // Self-assignment must not free the elements it copies from.
    unlocked = unlocked;  // self-assignment keeps the elements
    EXPECT_EQ(unlocked.Count(), 3);
}

// ForEach passes the user pointer to every element. IndexOf matches without case and moves the
// cursor, and Position gives 0 for a missing key.
TEST(ListStrings, UpperCaseAllAndForEach)
{
    tvStringList list = Make({"abc", "MiXed1"});
    list.UpperCaseAll();
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"ABC", "MIXED1"}));
    std::string joined;
    list.ForEach(
        [](void* e, void* user) { *static_cast<std::string*>(user) += static_cast<char*>(e); },
        &joined);
    EXPECT_EQ(joined, "ABCMIXED1");
    EXPECT_EQ(list.IndexOf("mixed1"), 2);
    EXPECT_EQ(list.CursorIndex(), 2);
    EXPECT_EQ(list.Position("nope"), 0);
}

// The pointer list stores each pointer value as the element itself, so its size is sizeof(void*).
// LastValue puts the cursor on the tail, and PrevValue then yields v[1].
TEST(ListPointers, CursorWalkOverValues)
{
    int v[3] = {};
    tvPointerList list;
    for (int& x : v) list.AppendValue(&x);
    EXPECT_EQ(list.HeadValue(), &v[0]);
    EXPECT_EQ(list.LastValue(), &v[2]);
    EXPECT_EQ(list.PrevValue(), &v[1]);
    EXPECT_EQ(list.NextValue(), &v[2]);
    EXPECT_EQ(list.NextValue(), nullptr);
    EXPECT_EQ(tvList::ElementSize(list.Head()), static_cast<int>(sizeof(void*)));
}
