// tvList: node allocation, cursor and position-stack bookkeeping, and the list operations.
#include "tvListBase.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// A node takes its header plus the element rounded so that at least one zero byte follows
// the element: a string stored with size n or n+1 always ends with NUL.
size_t NodeBytes(int size)
{
    // Worked sizes: an element of 15 bytes gets (15+16)&~15 = 16 bytes, so exactly one zero byte
    // follows it; 16 bytes gets 32; 0 gets 16. The zero bytes come from calloc in NewNode.
    return sizeof(tvListNode) + ((static_cast<size_t>(size) + 16) & ~static_cast<size_t>(15));
}

}  // namespace

tvList::tvList(int lockingEnabled) : tvObject(lockingEnabled)
{
    // The position stack is zero-filled here and released only by the destructor, so a list always
    // owns exactly kStackDepth entries.
    core_.stack = new tvListPosition[kStackDepth]();
}

tvList::tvList(const tvList& other) : tvObject(other.LockingEnabled())
{
    core_.stack = new tvListPosition[kStackDepth]();
    // Lock() is non-const, hence the cast. Only the source is locked: the new list cannot be seen
    // by another thread yet. CopyFrom stops at the first failed allocation, so under memory
    // pressure the copy may be shorter than the source.
    tvList& source = const_cast<tvList&>(other);
    source.Lock();
    CopyFrom(other);
    source.Unlock();
}

tvList& tvList::operator=(const tvList& other)
{
    Assign(other);
    return *this;
}

tvList::~tvList()
{
    // Nodes are freed before the stack array they may be referenced from; no lock is taken, as no
    // other user may still hold the list.
    ClearLocked();
    delete[] core_.stack;
}

tvListNode* tvList::NewNode(const void* data, int size)
{
    // A negative size fails, and so does a positive size with null data; size 0 with null data
    // gives an empty element.
    if (size < 0 || (size > 0 && data == nullptr)) return nullptr;
    // calloc leaves next and prev null and zeroes the padding that terminates stored strings.
    void* block = std::calloc(1, NodeBytes(size));
    if (!block) return nullptr;
    tvListNode* node = static_cast<tvListNode*>(block);
    node->size = size;
    // The element lives in the same block, right after the header, so one free() releases both and
    // ElementSize can step back to the header.
    node->data = reinterpret_cast<unsigned char*>(node + 1);
    if (size > 0) std::memcpy(node->data, data, static_cast<size_t>(size));
    return node;
}

int tvList::ElementSize(const void* element)
{
    if (!element) return 0;
    // Valid only for a pointer an accessor of tvList returned; any other pointer reads unrelated
    // memory.
    const tvListNode* node = reinterpret_cast<const tvListNode*>(element) - 1;
    return node->size;
}

// ---- cursor and position stack -------------------------------------------------------
// Cursor moves take no lock: a caller iterating a shared list brackets the walk with
// LockAndSave() / RestoreAndUnlock() (or Lock() / Unlock()).

int tvList::SaveCursor()
{
    // With all 64 slots used nothing is pushed and 0 is returned; otherwise the new depth, so a
    // nonzero result is what a matching RestoreCursor needs.
    if (core_.depth >= kStackDepth) return 0;
    core_.stack[core_.depth].index = core_.cursorIndex;
    core_.stack[core_.depth].node = core_.cursor;
    ++core_.depth;
    return core_.depth;
}

int tvList::RestoreCursor()
{
    if (core_.depth <= 0) return 0;
    --core_.depth;
    core_.cursorIndex = core_.stack[core_.depth].index;
    core_.cursor = core_.stack[core_.depth].node;
    // Returns the depth before the pop, so one save followed by one restore yields 1; an empty
    // stack yields 0 and leaves the cursor alone.
    return core_.depth + 1;
}

// ---- node helpers (the caller holds the lock) ------------------------------------------

tvListNode* tvList::NodeAt(int index) const
{
    if (index < 1 || index > core_.count) return nullptr;
    // Walk from whichever of head, cursor or tail is nearest.
    int fromHead = index - 1;
    int fromTail = core_.count - index;
    // Example: count 10, cursor at 7, index 5 gives fromHead 4, fromTail 5, fromCursor 2, so the
    // walk starts at the cursor. Without a cursor fromCursor is count, which never beats fromHead.
    int fromCursor = core_.cursor ? (index > core_.cursorIndex ? index - core_.cursorIndex
                                                               : core_.cursorIndex - index)
                                  : core_.count;
    tvListNode* node;
    // Ties go to the head: count 9, index 5 gives 4 and 4 and walks from the head.
    if (fromCursor < fromHead && fromCursor < fromTail) {
        node = core_.cursor;
        for (int i = core_.cursorIndex; i < index; ++i) node = node->next;
        for (int i = core_.cursorIndex; i > index; --i) node = node->prev;
    } else if (fromHead <= fromTail) {
        node = core_.head;
        for (int i = 1; i < index; ++i) node = node->next;
    } else {
        node = core_.tail;
        for (int i = core_.count; i > index; --i) node = node->prev;
    }
    return node;
}

int tvList::IndexOfNode(const tvListNode* node) const
{
    int index = 1;
    // Linear walk from the head; a node not in this list yields 0, which FreeNode treats as
    // nothing to do.
    for (const tvListNode* n = core_.head; n; n = n->next, ++index)
        if (n == node) return index;
    return 0;
}

tvListNode* tvList::FindNodeFrom(const void* key, int* index) const
{
    int i = 1;
    for (tvListNode* n = core_.head; n; n = n->next, ++i) {
        // The first match in head-to-tail order wins; which elements match is decided by the
        // virtual Compare.
        if (Compare(n->data, key)) {
            if (index) *index = i;
            return n;
        }
    }
    if (index) *index = 0;
    return nullptr;
}

int tvList::AppendLocked(const void* data, int size)
{
    tvListNode* node = NewNode(data, size);
    if (!node) return 0;
    // The new node joins at the tail; its next is already null from calloc.
    node->prev = core_.tail;
    if (core_.tail)
        core_.tail->next = node;
    else
        core_.head = node;
    core_.tail = node;
    ++core_.count;
    Touch();
    return core_.count;
}

// Unlinks and frees a node at a known index. A cursor or saved position standing on the
// node moves to its predecessor (so a following Next() yields the node after it); positions
// behind it shift down by one.
int tvList::RemoveNodeLocked(tvListNode* node, int index)
{
    if (!node) return 0;
    if (node->prev)
        node->prev->next = node->next;
    else
        core_.head = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        core_.tail = node->prev;
    --core_.count;

    // Example: removing index 3 moves a position on node 3 to node 2 at index 2, one at 5 to 4,
    // and leaves one at 2 alone. Removing the head leaves a null node with index 0, the
    // before-head state from which Next() restarts at the head.
    auto fix = [&](int& posIndex, tvListNode*& posNode) {
        if (posNode == node) {
            posNode = node->prev;
            posIndex = index - 1;
        } else if (posNode && posIndex > index) {
            --posIndex;
        }
    };
    fix(core_.cursorIndex, core_.cursor);
    for (int i = 0; i < core_.depth; ++i) fix(core_.stack[i].index, core_.stack[i].node);

    // An emptied list also drops every saved position.
    if (core_.count == 0) {
        core_.cursor = nullptr;
        core_.cursorIndex = 0;
        core_.depth = 0;
    }
    // Freed only after fix, which still reads node->prev.
    std::free(node);
    Touch();
    // Removing the only element also returns 0, the same value callers get for a failed removal.
    return core_.count;
}

// Indices stay valid because the replacement takes the same place; only node pointers to the old
// node have to follow it.
void tvList::Relink(tvListNode* old, tvListNode* replacement)
{
    replacement->prev = old->prev;
    replacement->next = old->next;
    if (old->prev)
        old->prev->next = replacement;
    else
        core_.head = replacement;
    if (old->next)
        old->next->prev = replacement;
    else
        core_.tail = replacement;
    if (core_.cursor == old) core_.cursor = replacement;
    for (int i = 0; i < core_.depth; ++i)
        if (core_.stack[i].node == old) core_.stack[i].node = replacement;
}

void* tvList::ReplaceNodeLocked(tvListNode* node, const void* data, int size)
{
    // The new node is built first, so on allocation failure the old element is still in place and
    // null is returned.
    tvListNode* replacement = NewNode(data, size);
    if (!replacement) return nullptr;
    Relink(node, replacement);
    std::free(node);
    Touch();
    return replacement->data;
}

void tvList::ClearLocked()
{
    tvListNode* n = core_.head;
    while (n) {
        tvListNode* next = n->next;
        std::free(n);
        n = next;
    }
    // Cursor, count and the position stack are reset together, so no saved position outlives the
    // freed nodes.
    core_.head = core_.tail = core_.cursor = nullptr;
    core_.count = core_.cursorIndex = core_.depth = 0;
    Touch();
}

void tvList::LockPair(const tvList& other) const
{
    // Two lists are always locked in address order, so that crossed operations on the same
    // pair cannot deadlock.
    tvList* a = const_cast<tvList*>(this);
    tvList* b = const_cast<tvList*>(&other);
    if (a == b) {
        a->Lock();
        return;
    }
    // Ordering by address makes two threads locking the same pair take the locks in the same
    // order.
    if (b < a) {
        tvList* t = a;
        a = b;
        b = t;
    }
    a->Lock();
    b->Lock();
}

void tvList::UnlockPair(const tvList& other) const
{
    tvList* a = const_cast<tvList*>(this);
    tvList* b = const_cast<tvList*>(&other);
    // Release order does not matter for deadlock; the same-list case is unlocked once, as LockPair
    // locked it once.
    a->Unlock();
    if (a != b) b->Unlock();
}

void tvList::CopyFrom(const tvList& other)
{
    // Appends after whatever this list holds; the source cursor and saved positions are not
    // copied.
    for (const tvListNode* n = other.core_.head; n; n = n->next)
        if (!AppendLocked(n->data, n->size)) break;
}

// ---- operations ------------------------------------------------------------------------

int tvList::Compare(const void* element, const void* key) const
{
    // Identity, not content: a key with equal bytes at another address does not match, so in the
    // base class Find and Remove locate an element only by a pointer an accessor returned.
    return element == key;
}

tvListNode* tvList::FindNode(const void* key)
{
    // No lock and no cursor change; the caller holds the lock if the list is shared.
    return FindNodeFrom(key, nullptr);
}

int tvList::Delete(const void* key)
{
    return Remove(key);
}

int tvList::Erase(const void* key)
{
    return Remove(key);
}

int tvList::Remove(const void* key)
{
    tvLockGuard guard(*this);
    int index = 0;
    tvListNode* node = FindNodeFrom(key, &index);
    return node ? RemoveNodeLocked(node, index) : 0;
}

int tvList::RemoveAt(int index)
{
    tvLockGuard guard(*this);
    tvListNode* node = NodeAt(index);
    return node ? RemoveNodeLocked(node, index) : 0;
}

int tvList::RemoveLast()
{
    tvLockGuard guard(*this);
    // The tail always sits at index count.
    return core_.tail ? RemoveNodeLocked(core_.tail, core_.count) : 0;
}

void tvList::FreeNode(tvListNode* node)
{
    // No lock is taken; the index is found by a walk from the head, as RemoveNodeLocked needs it
    // to shift positions.
    int index = IndexOfNode(node);
    if (index) RemoveNodeLocked(node, index);
}

void tvList::Assign(const tvList& other)
{
    // Without this check ClearLocked would free the very nodes CopyFrom then reads.
    if (&other == this) return;
    LockPair(other);
    ClearLocked();
    CopyFrom(other);
    UnlockPair(other);
}

void tvList::Clear()
{
    tvLockGuard guard(*this);
    ClearLocked();
}

int tvList::Count() const
{
    return core_.count;
}

int tvList::IsEmpty() const
{
    return core_.count == 0;
}

int tvList::Append(const void* data, int size)
{
    tvLockGuard guard(*this);
    return AppendLocked(data, size);
}

int tvList::AppendUnique(const void* data, int size)
{
    tvLockGuard guard(*this);
    // A duplicate yields 0, the same result as an allocation failure.
    if (FindNodeFrom(data, nullptr)) return 0;
    return AppendLocked(data, size);
}

int tvList::RemoveCurrent()
{
    tvLockGuard guard(*this);
    // The cursor lands on the predecessor, so a Next() loop that removes the current element still
    // visits the one after it.
    return core_.cursor ? RemoveNodeLocked(core_.cursor, core_.cursorIndex) : 0;
}

void* tvList::First()
{
    if (!core_.head) return nullptr;
    core_.cursor = core_.head;
    core_.cursorIndex = 1;
    return core_.cursor->data;
}

void* tvList::Next()
{
    // With no cursor the position is before the head.
    tvListNode* next = core_.cursor ? core_.cursor->next : core_.head;
    if (!next) return nullptr;
    core_.cursor = next;
    ++core_.cursorIndex;
    return next->data;
}

void* tvList::Prev()
{
    // At the head, or with no cursor, nothing moves and null is returned.
    if (!core_.cursor || !core_.cursor->prev) return nullptr;
    core_.cursor = core_.cursor->prev;
    --core_.cursorIndex;
    return core_.cursor->data;
}

void* tvList::Head() const
{
    return core_.head ? core_.head->data : nullptr;
}

void* tvList::Last()
{
    if (!core_.tail) return nullptr;
    core_.cursor = core_.tail;
    core_.cursorIndex = core_.count;
    return core_.cursor->data;
}

void* tvList::Search(const void* key)
{
    return Find(key);
}

void* tvList::Lookup(const void* key)
{
    return Find(key);
}

void* tvList::Find(const void* key)
{
    tvLockGuard guard(*this);
    tvListNode* node = FindNodeFrom(key, nullptr);
    return node ? node->data : nullptr;
}

void* tvList::At(int index)
{
    tvListNode* node = NodeAt(index);
    if (!node) return nullptr;
    core_.cursor = node;
    core_.cursorIndex = index;
    return node->data;
}

void* tvList::Current()
{
    return core_.cursor ? core_.cursor->data : nullptr;
}

void* tvList::ReplaceAt(int index, const void* data, int size)
{
    tvLockGuard guard(*this);
    tvListNode* node = NodeAt(index);
    // The element may change size; pointers to the old element are invalid afterwards.
    return node ? ReplaceNodeLocked(node, data, size) : nullptr;
}

void* tvList::SetAt(int index, const void* data, int size)
{
    tvLockGuard guard(*this);
    tvListNode* node = NodeAt(index);
    if (!node) return nullptr;
    // Example: in [A,B,C], SetAt(3, key matching B) removes slot 3 and returns null, leaving
    // [A,B]. Null also means out of range or failed allocation.
    for (tvListNode* n = core_.head; n; n = n->next) {
        if (n != node && Compare(n->data, data)) {
            // The value is already held elsewhere: drop this slot instead of duplicating.
            RemoveNodeLocked(node, index);
            return nullptr;
        }
    }
    return ReplaceNodeLocked(node, data, size);
}

void tvList::ForEach(ForEachFn fn, void* user)
{
    if (!fn) return;
    tvLockGuard guard(*this);
    // fn runs under the non-recursive lock, so it must not call locking methods of this list.
    for (tvListNode* n = core_.head; n; n = n->next) fn(n->data, user);
}

int tvList::SameElements(const tvList& other) const
{
    if (&other == this) return 1;
    LockPair(other);
    // Equal counts plus a match in other for each element of this list; multiplicities are not
    // compared, so [A,A,B] and [A,B,B] count as the same. The cost is count squared Compare calls.
    int same = core_.count == other.core_.count;
    for (const tvListNode* n = core_.head; same && n; n = n->next) {
        bool found = false;
        for (const tvListNode* o = other.core_.head; o && !found; o = o->next)
            found = Compare(o->data, n->data) != 0;
        same = found;
    }
    UnlockPair(other);
    return same;
}

int tvList::Equals(const tvList& other) const
{
    return SameElements(other);
}

int tvList::IndexOfKey(const void* key)
{
    return IndexOf(key);
}

int tvList::Position(const void* key)
{
    return IndexOf(key);
}

int tvList::IndexOf(const void* key)
{
    tvLockGuard guard(*this);
    int index = 0;
    tvListNode* node = FindNodeFrom(key, &index);
    if (!node) return 0;
    // A miss leaves the cursor where it was.
    core_.cursor = node;
    core_.cursorIndex = index;
    return index;
}

int tvList::MoveTo(int index)
{
    tvListNode* node = NodeAt(index);
    if (!node) return 0;
    core_.cursor = node;
    core_.cursorIndex = index;
    return index;
}

int tvList::MoveFirst()
{
    return First() ? 1 : 0;
}

int tvList::MoveLast()
{
    return Last() ? Count() : 0;
}

void* tvList::NextWrap()
{
    // On an empty list nothing happens; at the tail, or with no cursor, the cursor goes to the
    // head at index 1, e.g. count 3 with cursor 3 gives index 1.
    if (!core_.head) return nullptr;
    if (core_.cursor && core_.cursor->next) {
        core_.cursor = core_.cursor->next;
        ++core_.cursorIndex;
    } else {
        core_.cursor = core_.head;
        core_.cursorIndex = 1;
    }
    return core_.cursor->data;
}
