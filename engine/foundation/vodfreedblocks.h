#pragma once
// A bounded per-thread list of freed blocks of one class's size, for classes
// whose objects are made and freed by the thousand (the values of every row
// a cursor reads): a block comes from the list before the heap and goes back
// to it when freed. At most MaxKept blocks are kept per thread, so a burst
// of frees does not stay held; the rest go back to the heap, as do blocks of
// another size (a derived class). When the thread ends, its kept blocks go
// back to the heap. The address sanitizer is told that a kept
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

// The lists of one thread that have kept a block, chained so that one
// object frees all their blocks when the thread ends. A list joins at its
// first keep (a cold path), so the lists themselves have no destructor:
// they are constant-initialised thread-local data that a take or a give
// reaches with no set-up check.
class TVODKeptBlockLists {
public:
    struct TLink {
        TLink* next;
        void (*release)() noexcept;
    };

    // Chains a list to this thread's lists; false once they were released
    // (the thread is ending), when the list must keep nothing more.
    [[gnu::cold]] static bool Join(TLink* link) noexcept {
        if (released)
            return false;
        // Made at the thread's first join; its destructor frees the blocks.
        static thread_local TReleaser releaser;
        releaser.Chain(link);
        return true;
    }

private:
    struct TReleaser {
        void Chain(TLink* link) noexcept {
            link->next = chain;
            chain = link;
        }
        ~TReleaser() {
            released = true;
            while (chain) {
                TLink* link = chain;
                chain = link->next;
                link->release();
            }
        }
    };

    static inline constinit thread_local TLink* chain = nullptr;
    static inline constinit thread_local bool released = false;
};

template <class T, int32_t MaxKept>
class TVODFreedBlocks {
public:
    static void* Take(size_t size) {
        TList& list = kept;
        if (size == sizeof(T) && list.head) {
            TBlock* block = list.head;
            MarkTaken(block);
            list.head = block->next;
            --list.count;
            return block;
        }
        return ::operator new(size);
    }

    static void Give(void* block, size_t size) noexcept {
        TList& list = kept;
        if (block && size == sizeof(T) && list.count < MaxKept) {
            Keep(list, block);
            return;
        }
        GiveCold(block, size);
    }

private:
    static_assert(sizeof(T) >= sizeof(void*), "a kept block holds the link to the next");
    static_assert(MaxKept > 0, "a list keeps at least one block");

    struct TBlock {
        TBlock* next;
    };
    // Until the list joins its thread's lists, and again once they were
    // released, count stands at MaxKept: a give then finds no room and
    // takes the cold path, which joins or frees.
    struct TList {
        TVODKeptBlockLists::TLink link;
        TBlock* head;
        int32_t count;
        bool joined;
    };

    static void Keep(TList& list, void* block) noexcept {
        auto* freed = static_cast<TBlock*>(block);
        freed->next = list.head;
        list.head = freed;
        ++list.count;
        MarkKept(freed);
    }

    // A give that finds no room: the list is full, has not kept a block in
    // this thread yet, or the thread is ending; or the block is of another
    // size.
    [[gnu::cold, gnu::noinline]] static void GiveCold(void* block, size_t size) noexcept {
        TList& list = kept;
        if (block && size == sizeof(T) && !list.joined) {
            list.joined = true;
            if (TVODKeptBlockLists::Join(&list.link)) {
                list.count = 0;
                Keep(list, block);
                return;
            }
        }
        ::operator delete(block, size);
    }

    // At the thread's end: frees the kept blocks, and leaves the list full
    // so that blocks freed later in the thread's end go to the heap.
    static void Release() noexcept {
        TList& list = kept;
        while (list.head) {
            TBlock* block = list.head;
            MarkTaken(block);
            list.head = block->next;
            ::operator delete(block, sizeof(T));
        }
        list.count = MaxKept;
    }

    static inline constinit thread_local TList kept = {
        {nullptr, &Release}, nullptr, MaxKept, false};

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
