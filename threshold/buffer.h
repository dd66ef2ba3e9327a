// The scan's workspace. The library links no C++ runtime (so that it loads
// on old systems), hence no std::vector and no operator new here: memory
// comes from malloc, and running out of it is a result the caller checks,
// not an exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace pellwick::detail {

// One block per call, carved into arrays. A call then touches only the pages
// it writes, and the allocator hands the same block back call after call
// instead of mapping and faulting in fresh pages for each array.
class Arena {
 public:
  static constexpr std::size_t kAlign = 64;  // a cache line, and any vector's alignment

  Arena() = default;
  ~Arena() { std::free(block_); }
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // What take<T>(n) uses of the block.
  template <class T>
  static constexpr std::size_t room(std::size_t n) {
    return (n * sizeof(T) + kAlign - 1) / kAlign * kAlign;
  }

  // A block of `bytes`, the sum of room() of the arrays to be taken; false
  // if memory runs out.
  [[nodiscard]] bool reserve(std::size_t bytes) {
    std::free(block_);
    // Over-allocated by one alignment unit, since malloc aligns to 16 only.
    block_ = std::malloc(bytes + kAlign);
    if (block_ == nullptr) return false;
    const auto start = reinterpret_cast<std::uintptr_t>(block_);
    next_ = static_cast<unsigned char*>(block_) + ((kAlign - start % kAlign) % kAlign);
    end_ = next_ + bytes;
    return true;
  }

  // n uninitialised elements of a trivial type; nullptr beyond the reserved
  // room.
  template <class T>
  T* take(std::size_t n) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    const std::size_t bytes = room<T>(n);
    if (next_ == nullptr || bytes > static_cast<std::size_t>(end_ - next_)) return nullptr;
    T* const p = reinterpret_cast<T*>(next_);
    next_ += bytes;
    return p;
  }

 private:
  void* block_ = nullptr;
  unsigned char* next_ = nullptr;
  unsigned char* end_ = nullptr;
};

}  // namespace pellwick::detail
