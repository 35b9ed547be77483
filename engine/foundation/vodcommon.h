#pragma once
// Small routines that every engine layer uses: the abort exception, the
// disposal of owned objects, byte-array comparison, copying and clearing,
// the capacity rounding of growable arrays, the hash of the buffer cache, a
// stack of owned objects and a flag guard for a scope.

#include <cassert>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"

// Raised to abandon an operation on request; the dataset components turn it
// into a silent abort.
class EVODAbortException : public Exception {
public:
    using Exception::Exception;
};

[[noreturn]] void RaiseAbort(const std::string& msg);

// The root of engine objects that a container may own without knowing their
// class (objects attached to bitmap positions, for example).
class TVODObject {
public:
    virtual ~TVODObject() = default;
};

// Sets a flag for the life of a scope and clears it however the scope
// ends: the re-entrancy guards of walks, opens and closes.
class TVODFlagScope {
public:
    explicit TVODFlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~TVODFlagScope() { flag_ = false; }
    TVODFlagScope(const TVODFlagScope&) = delete;
    TVODFlagScope& operator=(const TVODFlagScope&) = delete;

private:
    bool& flag_;
};

// Takes the object out of the owner's field, clears the field, then frees
// the object, so a destructor that runs meanwhile never reaches the
// half-freed object through the field. Nothing happens for an empty field.
template <class T>
void ReleaseObject(std::unique_ptr<T>& obj) {
    std::unique_ptr<T> taken = std::move(obj);
    obj.reset();
    taken.reset();
}

// The engine's byte array: growable, its length is its own.
using TVODBytes = std::vector<uint8_t>;

int32_t ByteArrayLength(const TVODBytes& bytes);

// -1, 0 or 1: unsigned bytes over the common length, the first difference
// decides; without one the longer buffer is the greater. Negative lengths
// count as 0.
int CompareByteBuffers(const void* buf1, int32_t len1, const void* buf2, int32_t len2);
int CompareByteArrays(const TVODBytes& a, const TVODBytes& b);

// Copies count bytes from source + sourceOffset into target at targetOffset.
// Nothing happens when count <= 0 or the target is empty; a range outside
// the target raises Exception instead of writing past it.
void CopyIntoByteArray(const void* source, int32_t sourceOffset, TVODBytes& target,
                       int32_t targetOffset, int32_t count);

// Zero count elements from the start index; nothing when count <= 0 or the
// array is empty; a range outside the array raises Exception.
void ZeroByteArray(TVODBytes& bytes, int32_t offset, int32_t count);
void ZeroWordArray(std::vector<uint16_t>& words, int32_t index, int32_t count);
void ZeroLongWordArray(std::vector<uint32_t>& longWords, int32_t index, int32_t count);

// value rounded up to a multiple of step; every growable array and buffer of
// the engine sizes its capacity with it. A step that is not positive or a
// negative value raises Exception in every build: capacities often come
// from counts read from files and streams.
inline int32_t RoundUpToMultiple(int32_t value, int32_t step) {
    if (step <= 0)
        throw Exception("RoundUpToMultiple needs a positive step");
    if (value < 0)
        throw Exception("RoundUpToMultiple needs a value that is not negative");
    int32_t rest = value % step;
    if (rest == 0)
        return value;
    int64_t rounded = (static_cast<int64_t>(value) / step + 1) * step;
    if (rounded > INT32_MAX)
        throw Exception("Capacity exceeds the largest array size");
    return static_cast<int32_t>(rounded);
}

// The 32-bit hash of one value that picks a block's bucket in the buffer
// cache (MurmurHash2 of the value's four bytes with a fixed seed).
uint32_t HashLongWord(uint32_t value);

// A stack of owned objects. Pop hands ownership back to the caller.
template <class T>
class TVODObjectStack {
public:
    virtual ~TVODObjectStack() { Clear(); }
    virtual int32_t GetGrowthStep() const { return 8; }

    void Push(std::unique_ptr<T> obj) {
        int32_t count = Count();
        if (static_cast<size_t>(count) == items_.capacity())
            items_.reserve(RoundUpToMultiple(count + 1, GetGrowthStep()));
        items_.push_back(std::move(obj));
    }
    // The top object, or none when the stack is empty.
    std::unique_ptr<T> Pop() {
        if (items_.empty())
            return nullptr;
        std::unique_ptr<T> top = std::move(items_.back());
        items_.pop_back();
        return top;
    }
    // Frees every object left, from the top down.
    void Clear() {
        while (!items_.empty()) {
            std::unique_ptr<T> top = std::move(items_.back());
            items_.pop_back();
            top.reset();
        }
    }
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }

private:
    std::vector<std::unique_ptr<T>> items_;
};
