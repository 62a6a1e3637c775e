#pragma once
// Memory that holds key material or plain asset bytes, and the byte views the cipher calls take.
// Every such buffer is wiped before it goes back to the allocator.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace services {

// Overwrites `n` bytes at `p` with zeros in a way the optimiser may not remove.
void secure_zero(void* p, std::size_t n);

// An allocator that zeroes every block before it gives it back, so a vector holding plain asset
// bytes or key material leaves nothing behind, also when it grows. Sizing a vector leaves the new
// bytes unset (default-initialised): every such buffer is written in full right after, and zeroing
// megabytes first would only cost time.
template <typename T>
struct ZeroingAllocator {
    using value_type = T;
    ZeroingAllocator() = default;
    template <typename U>
    ZeroingAllocator(ZeroingAllocator<U> const&) {}
    T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    void deallocate(T* p, std::size_t n) {
        secure_zero(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <typename U>
    bool operator==(ZeroingAllocator<U> const&) const { return true; }
};
using SecretBytes = std::vector<std::uint8_t, ZeroingAllocator<std::uint8_t>>;

using KeyView = std::span<std::uint8_t const, 32>;
using ByteView = std::span<std::uint8_t const>;

inline ByteView byte_view(std::string_view s) {
    return {reinterpret_cast<std::uint8_t const*>(s.data()), s.size()};
}
inline std::span<std::uint8_t> byte_span(std::string& s) {
    return {reinterpret_cast<std::uint8_t*>(s.data()), s.size()};
}

}  // namespace services
