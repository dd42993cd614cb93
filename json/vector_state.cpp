#include "json/vector_state.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace json {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// VZEROUPPER is an AVX instruction: compiled for AVX in this function alone,
// and run only where the processor and the system have AVX.
__attribute__((target("avx"))) void zero_upper() {
  _mm256_zeroupper();
}

}  // namespace

void clear_vector_upper_halves() {
  static const bool has_avx = __builtin_cpu_supports("avx");
  if (has_avx) zero_upper();
}

#else

void clear_vector_upper_halves() {}

#endif

}  // namespace json
