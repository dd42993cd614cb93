// The one scan the reader spends most of its time in: the run of a string's
// bytes that stand for themselves.
#pragma once

#include <array>
#include <cstddef>

// Sixteen bytes at a time where the processor has SSE2 (every x86-64 does);
// TAVELKA_PORTABLE_SCAN takes the plain form everywhere, so that it is tested too.
#if defined(__SSE2__) && !defined(TAVELKA_PORTABLE_SCAN)
#include <emmintrin.h>

#include <bit>
#define TAVELKA_SSE2_SCAN 1
#endif

namespace json {

// Bytes that end a string's plain run: '"', '\\' and the control characters,
// the NUL at the end of the text among them.
inline constexpr auto kRunStops = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

// What plain_run found.
struct PlainRun {
  std::size_t length;
  bool ascii;  // no byte above 0x7F in it
};

// The run at `p` of bytes that are none of kRunStops, a byte at a time: the
// plain form of plain_run. The text must end in a NUL.
inline PlainRun plain_run_bytewise(const char* p) {
  const char* q = p;
  unsigned seen = 0;
  while (!kRunStops[static_cast<unsigned char>(*q)]) seen |= static_cast<unsigned char>(*q++);
  return {static_cast<std::size_t>(q - p), seen < 0x80};
}

// The run at `p` of bytes that are none of kRunStops. The text must end in a
// NUL, and may be read up to 15 bytes past it.
inline PlainRun plain_run(const char* p) {
#ifdef TAVELKA_SSE2_SCAN
  const char* const start = p;
  unsigned high = 0;  // bytes above 0x7F, one bit each
  for (;; p += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Bytes up to 0x1F are those that the minimum with 0x1F leaves unchanged.
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1F)), block);
    const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')),
                                                    _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))),
                                       control);
    const auto marks = static_cast<unsigned>(_mm_movemask_epi8(stops));
    const auto run = static_cast<unsigned>(std::countr_zero(marks | 0x10000u));
    high |= static_cast<unsigned>(_mm_movemask_epi8(block)) & ((1u << run) - 1);
    if (marks != 0) return {static_cast<std::size_t>(p - start) + run, high == 0};
  }
#else
  return plain_run_bytewise(p);
#endif
}

}  // namespace json
