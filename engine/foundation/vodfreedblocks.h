#pragma once
// A bounded per-thread list of freed blocks of one class's size, for classes
// whose objects are made and freed by the thousand (the values of every row
// a cursor reads): a block comes from the list before the heap and goes back
// to it when freed. At most MaxKept blocks are kept per thread, so a burst
// of frees does not stay held; the rest go back to the heap, as do blocks of
// another size (a derived class). The address sanitizer is told that a kept
// block is not to be touched, so a use after free is still caught.
//
// Only a file compiled with the sanitizer can tell it; in the sanitized
// build the test sources are compiled without it and meet the libraries'
// blocks (a test's out-of-line Take beside a library's inlined Give, the
// linker keeping either copy of a function both compile). So the lists of
// a file compiled with the sanitizer live in a namespace of their own: a
// marked block is only ever taken by code that clears the mark, and a block
// made by one kind of file and freed by the other just changes lists. The
// build without the sanitizer has the unmarked lists alone, at no cost.
//
// A class takes TVODKeepsFreedBlocks<itself, MaxKept> as a base, whose
// operator new calls Take(size) and sized operator delete Give(block, size).

#include <cstddef>
#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
inline namespace vodmarkedblocks {
#endif

template <class T, int32_t MaxKept>
class TVODFreedBlocks {
public:
    static void* Take(size_t size) {
        if (size == sizeof(T) && !Gone() && List().head) {
            TList& list = List();
            TBlock* block = list.head;
            MarkTaken(block);
            list.head = block->next;
            --list.count;
            return block;
        }
        return ::operator new(size);
    }

    static void Give(void* block, size_t size) noexcept {
        if (!block)
            return;
        if (size != sizeof(T) || Gone() || List().count >= MaxKept) {
            ::operator delete(block, size);
            return;
        }
        TList& list = List();
        auto* freed = static_cast<TBlock*>(block);
        freed->next = list.head;
        list.head = freed;
        ++list.count;
        MarkKept(freed);
    }

private:
    static_assert(sizeof(T) >= sizeof(void*), "a kept block holds the link to the next");

    struct TBlock {
        TBlock* next;
    };
    struct TList {
        TBlock* head = nullptr;
        int32_t count = 0;
        ~TList() {
            while (head) {
                MarkTaken(head);
                TBlock* next = head->next;
                ::operator delete(head, sizeof(T));
                head = next;
            }
            count = 0;
            Gone() = true;
        }
    };

    // Set once this thread's list is gone: blocks freed later in the
    // thread's end (by other thread-local objects) go straight to the heap.
    static bool& Gone() {
        static thread_local bool gone = false;
        return gone;
    }
    static TList& List() {
        static thread_local TList list;
        return list;
    }

#if defined(__SANITIZE_ADDRESS__)
    static void MarkKept(void* block) {
        ASAN_POISON_MEMORY_REGION(block, sizeof(T));
    }
    static void MarkTaken(void* block) {
        ASAN_UNPOISON_MEMORY_REGION(block, sizeof(T));
    }
#else
    static void MarkKept(void*) {}
    static void MarkTaken(void*) {}
#endif
};

#if defined(__SANITIZE_ADDRESS__)
}  // namespace vodmarkedblocks
#endif

// The base that gives class T an operator new and delete over its own
// TVODFreedBlocks list.
template <class T, int32_t MaxKept>
class TVODKeepsFreedBlocks {
public:
    static void* operator new(size_t size) { return TVODFreedBlocks<T, MaxKept>::Take(size); }
    static void operator delete(void* block, size_t size) noexcept {
        TVODFreedBlocks<T, MaxKept>::Give(block, size);
    }
};

// Arrays of eight and of sixteen pointer slots, the two sizes nearly every
// short list has (a parse node's items, a catalog list's items), taken from
// and given back to per-thread lists of kept blocks; other sizes come from
// the heap. Pool keeps one kind of list's blocks apart from another's, with
// at most MaxEight and MaxSixteen kept, so a huge structure freed once
// gives its arrays back to the heap.
template <class Pool, int32_t MaxEight, int32_t MaxSixteen>
class TVODSlotArrays {
public:
    static void* Take(size_t bytes) {
        if (bytes == sizeof(TSixteen))
            return TVODFreedBlocks<TSixteen, MaxSixteen>::Take(bytes);
        return TVODFreedBlocks<TEight, MaxEight>::Take(bytes);
    }
    static void Give(void* block, size_t bytes) noexcept {
        if (bytes == sizeof(TSixteen))
            TVODFreedBlocks<TSixteen, MaxSixteen>::Give(block, bytes);
        else
            TVODFreedBlocks<TEight, MaxEight>::Give(block, bytes);
    }

private:
    struct TEight {
        void* Slots[8];
    };
    struct TSixteen {
        void* Slots[16];
    };
};

// A vector's allocator whose arrays come from Take and go back to Give
// (a list's own functions over its TVODSlotArrays).
template <class T, void* (*Take)(size_t), void (*Give)(void*, size_t) noexcept>
class TVODSlotAllocator {
public:
    using value_type = T;
    template <class U>
    struct rebind {
        using other = TVODSlotAllocator<U, Take, Give>;
    };
    TVODSlotAllocator() = default;
    template <class U>
    TVODSlotAllocator(const TVODSlotAllocator<U, Take, Give>&) noexcept {}
    T* allocate(size_t count) { return static_cast<T*>(Take(count * sizeof(T))); }
    // (Not named "slots": Qt defines that word as a macro.)
    void deallocate(T* items, size_t count) noexcept { Give(items, count * sizeof(T)); }
    template <class U>
    bool operator==(const TVODSlotAllocator<U, Take, Give>&) const noexcept {
        return true;
    }
};
