// The two allocation functions the binding uses, for the shared library
// alone: it links no C++ runtime, whose operator new would bring in the
// exception machinery and with it symbols of recent C libraries. Hidden, like
// everything but the entry points, so they replace nothing in the JVM.
#include <cstdlib>
#include <new>

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}

void operator delete[](void* p) noexcept { std::free(p); }

void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
