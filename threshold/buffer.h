// Owned heap arrays for the scan's workspace. The library links no C++
// runtime (so that it loads on old systems), hence no std::vector and no
// operator new here: memory comes from malloc, and running out of it is a
// result the caller checks, not an exception.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace pellwick::detail {

// n zeroed elements of a trivial type; empty until allocate() succeeds.
template <class T>
class Buffer {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  Buffer() = default;
  ~Buffer() { std::free(data_); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // Replaces the contents with n zeroed elements; false, leaving the buffer
  // empty, if memory runs out.
  [[nodiscard]] bool allocate(std::size_t n) {
    std::free(data_);
    data_ = static_cast<T*>(std::calloc(n == 0 ? 1 : n, sizeof(T)));
    return data_ != nullptr;
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

 private:
  T* data_ = nullptr;
};

// One object of type T on the heap, constructed in place (its own members
// are default-initialised, as `new T` would leave them); nullptr if memory
// runs out.
template <class T>
class HeapObject {
 public:
  HeapObject() {
    void* p = std::malloc(sizeof(T));
    if (p != nullptr) object_ = new (p) T;
  }
  ~HeapObject() {
    if (object_ != nullptr) {
      object_->~T();
      std::free(object_);
    }
  }
  HeapObject(const HeapObject&) = delete;
  HeapObject& operator=(const HeapObject&) = delete;

  explicit operator bool() const { return object_ != nullptr; }
  T* operator->() const { return object_; }

 private:
  T* object_ = nullptr;
};

}  // namespace pellwick::detail
