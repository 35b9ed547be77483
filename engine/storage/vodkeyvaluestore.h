#pragma once

#include <cassert>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

// The column values of a key, made in place. A key's values live as long
// as the key and are made all at once for its index's columns, so they need
// neither an allocation each nor a list of pointers: the values of an index
// of up to kInPlace columns lie inside the key, those of a longer index in
// one block. Index navigators make several keys for every walk, and most
// indexes have one or two columns.
template <class T>
class TVODKeyValueStore {
public:
    static constexpr size_t kInPlace = 2;

    TVODKeyValueStore() = default;
    ~TVODKeyValueStore() { Reset(); }
    TVODKeyValueStore(const TVODKeyValueStore&) = delete;
    TVODKeyValueStore& operator=(const TVODKeyValueStore&) = delete;

    // Destroys the values and makes room for count new ones.
    void Reset(size_t count = 0) {
        while (count_ > 0)
            (*this)[--count_].~T();
        if (count <= kInPlace) {
            heap_.reset();
            items_ = reinterpret_cast<T*>(inPlace_);
            capacity_ = kInPlace;
        } else if (count > capacity_ || !heap_) {
            heap_.reset();
            heap_ = std::make_unique<TSlot[]>(count);
            items_ = reinterpret_cast<T*>(heap_.get());
            capacity_ = count;
        }
    }

    // Makes the next value; Reset made room for it.
    template <class... Args>
    T& Emplace(Args&&... args) {
        assert(count_ < capacity_);
        T* value = new (items_ + count_) T(std::forward<Args>(args)...);
        ++count_;
        return *value;
    }

    size_t size() const { return count_; }
    T& operator[](size_t index) { return *std::launder(items_ + index); }
    const T& operator[](size_t index) const { return *std::launder(items_ + index); }

private:
    struct alignas(T) TSlot {
        std::byte bytes[sizeof(T)];
    };

    alignas(T) std::byte inPlace_[kInPlace * sizeof(T)];
    std::unique_ptr<TSlot[]> heap_;
    T* items_ = reinterpret_cast<T*>(inPlace_);
    size_t count_ = 0;
    size_t capacity_ = kInPlace;
};
