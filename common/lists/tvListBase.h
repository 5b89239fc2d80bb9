// tvList: copies of caller-supplied byte blocks in a doubly linked chain, with a cursor,
// a 64-deep stack of saved cursor positions and the tvObject lock. Indices are 1-based;
// 0 means "none". Element accessors return a pointer to the stored bytes or null.
//
// With locking enabled every operation that changes the list, and every search, runs under
// the object's lock (which is not recursive). Cursor moves (First, Next, Prev, Last, At,
// Current, MoveTo, MoveFirst, MoveLast, NextWrap), the position stack and the node-level
// helpers (FindNode, FreeNode) take no lock: a caller walking a shared list holds it itself,
//     list.LockAndSave(); for (p = list.First(); p; p = list.Next()) ...; list.RestoreAndUnlock();
#pragma once

#include "tvObject.h"

struct tvListNode {
    int size;             // element size in bytes
    unsigned char* data;  // the element bytes, stored right after the node header
    tvListNode* next;
    tvListNode* prev;
};

struct tvListPosition {
    int index;
    tvListNode* node;
};

class tvList : public tvObject {
public:
    static constexpr int kStackDepth = 64;
    typedef void (*ForEachFn)(void* element, void* user);

    explicit tvList(int lockingEnabled = 1);
    tvList(const tvList& other);
    tvList& operator=(const tvList& other);

    ~tvList() override;            // 0
    int SaveCursor() override;     // 10 push the cursor
    int RestoreCursor() override;  // 11 pop it

    virtual int Compare(const void* element, const void* key) const;  // 14
    virtual tvListNode* FindNode(const void* key);                    // 15 cursor preserved
    virtual int Delete(const void* key);                              // 16 same as Remove
    virtual int Erase(const void* key);                               // 17 same as Remove
    virtual int Remove(const void* key);                              // 18 new count, 0 when absent
    virtual int RemoveAt(int index);                       // 19 new count, 0 when out of range
    virtual int RemoveLast();                              // 20 new count
    virtual void FreeNode(tvListNode* node);               // 21 unlink and free
    virtual void Assign(const tvList& other);              // 22
    virtual void Clear();                                  // 23
    virtual int Count() const;                             // 24
    virtual int IsEmpty() const;                           // 25
    virtual int Append(const void* data, int size);        // 26 new count, 0 on failure
    virtual int AppendUnique(const void* data, int size);  // 27 0 when an equal one exists
    virtual int RemoveCurrent();                           // 28 new count
    virtual void* First();                                 // 29
    virtual void* Next();                                  // 30 null at the tail
    virtual void* Prev();                                  // 31 null at the head
    virtual void* Head() const;                            // 32 cursor not moved
    virtual void* Last();                                  // 33
    virtual void* Search(const void* key);                 // 34 same as Find
    virtual void* Lookup(const void* key);                 // 35 same as Find
    virtual void* Find(const void* key);                   // 36
    virtual void* At(int index);                           // 37 cursor moves there
    virtual void* Current();                               // 38
    virtual void* ReplaceAt(int index, const void* data, int size);  // 39
    virtual void* SetAt(int index, const void* data, int size);      // 40
    virtual void ForEach(ForEachFn fn, void* user);                  // 41
    virtual int SameElements(const tvList& other) const;             // 42
    virtual int Equals(const tvList& other) const;                   // 43 same as 42
    virtual int IndexOfKey(const void* key);                         // 44 same as 46
    virtual int Position(const void* key);                           // 45 same as 46
    virtual int IndexOf(const void* key);                            // 46 cursor left there
    virtual int MoveTo(int index);  // 47 index, 0 when out of range
    virtual int MoveFirst();        // 48
    virtual int MoveLast();         // 49
    virtual void* NextWrap();       // 50 tail wraps to head

    // Not part of the virtual table: inspection helpers.
    int CursorIndex() const { return core_.cursorIndex; }
    int StackDepth() const { return core_.depth; }
    // Size of a stored element, given the pointer an accessor returned.
    static int ElementSize(const void* element);

protected:
    // Helpers for operations that already hold the lock.
    tvListNode* NodeAt(int index) const;
    tvListNode* FindNodeFrom(const void* key, int* index) const;
    int AppendLocked(const void* data, int size);
    int RemoveNodeLocked(tvListNode* node, int index);
    void* ReplaceNodeLocked(tvListNode* node, const void* data, int size);
    void ClearLocked();

private:
    struct Core {
        int cursorIndex = 0;
        int count = 0;
        int depth = 0;
        tvListPosition* stack = nullptr;  // kStackDepth entries, allocated with the core
        tvListNode* head = nullptr;
        tvListNode* cursor = nullptr;
        tvListNode* tail = nullptr;
    };

    static tvListNode* NewNode(const void* data, int size);
    int IndexOfNode(const tvListNode* node) const;
    void Relink(tvListNode* old, tvListNode* replacement);
    void CopyFrom(const tvList& other);
    void LockPair(const tvList& other) const;
    void UnlockPair(const tvList& other) const;

    Core core_;
};
