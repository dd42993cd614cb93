#include "json/vector_state.h"

namespace json {

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)

namespace {

__attribute__((target("avx"))) void zero_upper() {
  __builtin_ia32_vzeroupper();
}

}  // namespace

void release_upper_vector_state() {
  static const bool has_avx = __builtin_cpu_supports("avx");
  if (has_avx) zero_upper();
}

#else

void release_upper_vector_state() {}

#endif

}  // namespace json
