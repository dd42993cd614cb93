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
  // Known to be valid UTF-8: ASCII (both forms), or ASCII and well-formed
  // two-byte sequences (the vector form). Otherwise valid_utf8 decides.
  bool valid;
};

// The run at `p` of bytes that are none of kRunStops, a byte at a time: the
// plain form of plain_run. The text must end in a NUL.
inline PlainRun plain_run_bytewise(const char* p) {
  const char* q = p;
  unsigned seen = 0;
  while (!kRunStops[static_cast<unsigned char>(*q)]) seen |= static_cast<unsigned char>(*q++);
  return {static_cast<std::size_t>(q - p), seen < 0x80};
}

#ifdef TAVELKA_SSE2_SCAN
inline unsigned marks_of(__m128i bytes) {
  return static_cast<unsigned>(_mm_movemask_epi8(bytes));
}
#endif

// The run at `p` of bytes that are none of kRunStops. The text must end in a
// NUL, and may be read up to 15 bytes past it.
inline PlainRun plain_run(const char* p) {
#ifdef TAVELKA_SSE2_SCAN
  const char* const start = p;
  bool valid = true;
  unsigned pending = 0;  // 1: the block before ended with a lead byte
  for (;; p += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Bytes up to 0x1F are those that the minimum with 0x1F leaves unchanged.
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1F)), block);
    const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')),
                                                    _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))),
                                       control);
    const auto marks = static_cast<unsigned>(_mm_movemask_epi8(stops));
    const auto run = static_cast<unsigned>(std::countr_zero(marks | 0x10000u));
    const unsigned in_run = run == 16 ? 0xFFFFu : (1u << run) - 1;
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(block)) & in_run;
    if (valid && (high | pending) != 0) {
      // As signed bytes, leads 0xC0..0xFF are -64..-1; leads of longer
      // sequences, 0xE0..0xFF, are -32..-1; C0 and C1 lead only overlong forms.
      const unsigned leads = high & marks_of(_mm_cmpgt_epi8(block, _mm_set1_epi8(-65)));
      const unsigned long_leads = leads & marks_of(_mm_cmpgt_epi8(block, _mm_set1_epi8(-33)));
      const unsigned overlong =
          in_run & marks_of(_mm_cmpeq_epi8(_mm_and_si128(block, _mm_set1_epi8(-2)),
                                           _mm_set1_epi8(static_cast<char>(0xC0))));
      // A continuation after each lead and nowhere else; a lead just before
      // the stop is a sequence cut short.
      const unsigned expected = (leads << 1) | pending;
      const unsigned seen = run == 16 ? 0xFFFFu : (2u << run) - 1;  // with the stop
      valid = long_leads == 0 && overlong == 0 && (expected & seen) == (high & ~leads);
      pending = expected >> 16;
    }
    if (marks != 0) return {static_cast<std::size_t>(p - start) + run, valid};
  }
#else
  return plain_run_bytewise(p);
#endif
}

}  // namespace json
