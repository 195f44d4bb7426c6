#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace zelto {

// Huge pages where the kernel gives them, or the usual small ones. Under a
// hypervisor that takes free memory back, a huge page that went back costs
// the host a fault for each 4 KiB of it: measured there, a change made a
// while after the last (as the day's is) went best with the screen's canvas
// in huge pages and everything else of the change in small ones.
enum class Pages { Huge, Small };

// A zeroed array of a whole screen's or picture's worth of pixels. Memory
// that is new to the process costs a fault for each page it first touches;
// with 2 MiB pages instead of 4 KiB, a full screen's 8 MB is four faults
// rather than two thousand, which under a hypervisor's shadow page tables
// was most of a change's time.
class LargeMapping {
public:
    LargeMapping() = default;
    explicit LargeMapping(std::size_t bytes, Pages pages = Pages::Huge);  // throws std::bad_alloc
    ~LargeMapping();
    LargeMapping(LargeMapping&& other) noexcept { swap(other); }
    LargeMapping& operator=(LargeMapping&& other) noexcept {
        LargeMapping(std::move(other)).swap(*this);
        return *this;
    }
    LargeMapping(const LargeMapping&) = delete;
    LargeMapping& operator=(const LargeMapping&) = delete;
    [[nodiscard]] void* data() const { return data_; }

private:
    void swap(LargeMapping& other) noexcept {
        std::swap(mapping_, other.mapping_);
        std::swap(mapped_, other.mapped_);
        std::swap(data_, other.data_);
    }
    void* mapping_ = nullptr;
    std::size_t mapped_ = 0;
    void* data_ = nullptr;
};

template <typename T>
class LargeBuffer {
    static_assert(std::is_trivial_v<T>, "its memory starts as zeros, never constructed");

public:
    LargeBuffer() = default;
    explicit LargeBuffer(std::size_t count, Pages pages = Pages::Huge)
        : mapping_(count > ~std::size_t(0) / sizeof(T) ? throw std::bad_alloc() : count * sizeof(T), pages),
          size_(count) {}
    [[nodiscard]] T* data() const { return static_cast<T*>(mapping_.data()); }
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    T* begin() const { return data(); }
    T* end() const { return data() + size_; }
    T& operator[](std::size_t i) const { return data()[i]; }

private:
    LargeMapping mapping_;
    std::size_t size_ = 0;
};

}  // namespace zelto
