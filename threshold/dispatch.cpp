#include "threshold/dispatch.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(PELLWICK_X86_KERNELS)
#include <cpuid.h>
#endif

namespace pellwick::detail {
namespace {

struct CpuFeatures {
  bool avx2_fma = false;
  bool avx512 = false;
};

#if defined(PELLWICK_X86_KERNELS)
CpuFeatures read_cpu_features() {
  CpuFeatures f;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
  const bool fma = c & (1u << 12), popcnt = c & (1u << 23), osxsave = c & (1u << 27), avx = c & (1u << 28);
  if (!(fma && popcnt && osxsave && avx)) return f;
  unsigned xcr0_low = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  const bool os_ymm = (xcr0_low & 0x6u) == 0x6u;
  const bool os_zmm = (xcr0_low & 0xE6u) == 0xE6u;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return f;
  f.avx2_fma = os_ymm && (b & (1u << 5));
  f.avx512 = f.avx2_fma && os_zmm && (b & (1u << 16));
  return f;
}
#else
CpuFeatures read_cpu_features() { return {}; }
#endif

// Read once per process (CPUID traps, and costly, in a virtual machine); the
// hardware does not change under a running process. Threads that race here
// compute the same value, so a relaxed atomic needs no lock (and no C++
// runtime's guard).
[[maybe_unused]] CpuFeatures cpu() {
  static std::atomic<int> cached{-1};
  int bits = cached.load(std::memory_order_relaxed);
  if (bits < 0) {
    const CpuFeatures f = read_cpu_features();
    bits = (f.avx2_fma ? 1 : 0) | (f.avx512 ? 2 : 0);
    cached.store(bits, std::memory_order_relaxed);
  }
  return {(bits & 1) != 0, (bits & 2) != 0};
}

[[maybe_unused]] bool has_avx512() { return cpu().avx512; }
[[maybe_unused]] bool has_avx2() { return cpu().avx2_fma; }
bool always() { return true; }

}  // namespace

SimdPaths simd_paths() {
  static constexpr SimdPath kPaths[] = {
#if defined(PELLWICK_X86_KERNELS)
      {"avx512", has_avx512, avx512_kernels, true},
      {"avx2", has_avx2, avx2_kernels, true},
#endif
#if defined(PELLWICK_NEON_KERNELS)
      // Bit-exact and tested everywhere, but chosen only when named
      // (PELLWICK_SIMD=neon) until measured on AArch64 hardware: under qemu it
      // ran at 0.7x the portable path, which says little about a real core.
      {"neon", always, neon_kernels, false},
#endif
      {"portable", always, portable_kernels, true},
  };
  return {kPaths, sizeof kPaths / sizeof kPaths[0]};
}

const SimdPath& choose_path(const char* requested) {
  const SimdPath* best = nullptr;
  for (const SimdPath& path : simd_paths()) {
    if (!path.available()) continue;
    if (requested != nullptr && std::strcmp(path.name, requested) == 0) return path;
    if (best == nullptr && path.by_default) best = &path;
  }
  return *best;  // "portable" is always available
}

const SimdPath& preferred_path() { return choose_path(std::getenv("PELLWICK_SIMD")); }

}  // namespace pellwick::detail
