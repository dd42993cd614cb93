#include "json/reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "json/prefault.h"
#include "json/utf8.h"
#include "json/vector_state.h"

// Strings are scanned sixteen bytes at a time where the processor has SSE2 (every
// x86-64 does), eight at a time in a plain word elsewhere. TAVELKA_PORTABLE_SCAN
// picks the plain form everywhere, so that it is tested too.
#if defined(__SSE2__) && !defined(TAVELKA_PORTABLE_SCAN)
#include <emmintrin.h>
#define TAVELKA_SSE2_SCAN 1
#endif

namespace json {

namespace {

// Bytes that end the plain run of a string: '"', '\\', control characters
// and the terminating NUL.
constexpr auto kStringStops = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

constexpr auto kSpaceBytes = [] {
  std::array<bool, 256> table{};
  table[' '] = table['\n'] = table['\r'] = table['\t'] = true;
  return table;
}();

constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Eight bytes at p as one word, the first byte lowest.
std::uint64_t load_word(const void* p) {
  std::uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, p, sizeof word);
  } else {
    for (int i = 7; i >= 0; --i) word = word << 8 | static_cast<const unsigned char*>(p)[i];
  }
  return word;
}

// The two nodes hold the same bits (every byte of a Node is set, padding included).
bool same_bits(const Node& a, const Node& b) {
  std::uint64_t wa[2], wb[2];
  std::memcpy(wa, &a, sizeof wa);
  std::memcpy(wb, &b, sizeof wb);
  return ((wa[0] ^ wb[0]) | (wa[1] ^ wb[1])) == 0;
}

#ifndef TAVELKA_SSE2_SCAN
// Marks with its high bit each byte of the word that ends the plain run of a
// string: below 0x20, '"' or '\\'. Only the lowest mark is exact (a borrow may
// mark bytes above it), which is the only one used.
std::uint64_t string_stops(std::uint64_t word) {
  const auto zero_bytes = [](std::uint64_t v) { return (v - kEachByte) & ~v & kHighBits; };
  return zero_bytes(word ^ (kEachByte * '"')) | zero_bytes(word ^ (kEachByte * '\\')) |
         ((word - kEachByte * 0x20) & ~word & kHighBits);
}

// Checks eight bytes of text that continue a run, first byte lowest, as ASCII
// and two-byte UTF-8 sequences (Cyrillic and the like); `pending` carries a
// lead byte at the end of the word before (0x80) into this one. False when the
// bytes are not UTF-8. A lead of a longer sequence sets `give_up`: the caller
// then checks the whole run with valid_utf8.
bool two_byte_text(std::uint64_t word, std::uint64_t& pending, bool& give_up) {
  const std::uint64_t high = word & kHighBits;         // bit 7 of each byte
  const std::uint64_t bit6 = (word << 1) & kHighBits;  // bit 6, moved to bit 7
  const std::uint64_t bit5 = (word << 2) & kHighBits;  // bit 5, moved to bit 7
  const std::uint64_t leads = high & bit6;             // 11xxxxxx
  const std::uint64_t continuations = high & ~bit6;    // 10xxxxxx
  if ((leads & bit5) != 0) {
    give_up = true;
    return true;
  }
  // C0 and C1 (overlong forms) have none of the bits 0x1E.
  const std::uint64_t some_low =
      ((word & 0x1E1E1E1E1E1E1E1EULL) + 0x7F7F7F7F7F7F7F7FULL) & kHighBits;
  if ((leads & ~some_low) != 0) return false;
  if (continuations != ((leads << 8) | pending)) return false;
  pending = (leads >> 56) & 0x80;
  return true;
}
#endif

#ifdef TAVELKA_SSE2_SCAN
unsigned byte_marks(__m128i marked) {
  return static_cast<unsigned>(_mm_movemask_epi8(marked));
}

// Bytes of a block that end the plain run of a string: '"', '\\' and those
// below 0x20, one bit each, the first byte lowest.
unsigned block_stops(__m128i block) {
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1F)), block);
  return byte_marks(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')),
                                              _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))),
                                 control));
}

// Checks the first `run` bytes of a block (all 16 when the run goes on) as ASCII
// and two-byte UTF-8 sequences, as two_byte_text does for a word; `pending`
// carries a lead byte at the end of the block before into this one. A lead of
// a longer sequence sets `give_up`.
bool two_byte_block(__m128i block, unsigned run, unsigned& pending, bool& give_up) {
  const unsigned in_run = run >= 16 ? 0xFFFFu : (1u << run) - 1;
  const unsigned high = byte_marks(block) & in_run;
  // As signed bytes, 0xC0..0xFF are -64..-1 and 0xE0..0xFF are -32..-1.
  const unsigned leads = high & byte_marks(_mm_cmpgt_epi8(block, _mm_set1_epi8(-65)));
  if ((leads & byte_marks(_mm_cmpgt_epi8(block, _mm_set1_epi8(-33)))) != 0) {
    give_up = true;
    return true;
  }
  // C0 and C1 lead only overlong forms.
  const __m128i c0_or_c1 =
      _mm_cmpeq_epi8(_mm_and_si128(block, _mm_set1_epi8(static_cast<char>(0xFE))),
                     _mm_set1_epi8(static_cast<char>(0xC0)));
  if ((byte_marks(c0_or_c1) & in_run) != 0) return false;
  const unsigned continuations = high & ~leads;
  const unsigned expected = (leads << 1) | pending;  // a continuation after each lead
  if (run >= 16) {
    if ((expected & 0xFFFFu) != continuations) return false;
    pending = expected >> 16;
    return true;
  }
  // The run ends at byte `run`, which is no continuation: a lead just before it
  // is a sequence cut short.
  return (expected & ((2u << run) - 1)) == continuations;
}
#endif

// Count of decimal digits at the start of a word of text, first byte lowest.
// Bytes after the first that is not a digit may be marked wrongly (a borrow or
// carry reaches them), which does not matter: only the first mark is used.
unsigned leading_digits(std::uint64_t word) {
  const std::uint64_t less = word - kEachByte * '0';          // high bit: below '0' (or above 0xAF)
  const std::uint64_t more = less + kEachByte * (0x80 - 10);  // high bit: 10 or more past '0'
  const std::uint64_t not_digit = (less | more) & kHighBits;
  return not_digit == 0 ? 8 : static_cast<unsigned>(std::countr_zero(not_digit)) / 8;
}

// The value of the first `count` (1 to 8) decimal digits of a word of text.
std::uint64_t digits_value(std::uint64_t word, unsigned count) {
  // The digits moved to the top, with zeros before them: eight digits' worth.
  std::uint64_t v = (word & 0x0F0F0F0F0F0F0F0FULL) << (8 * (8 - count));
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFULL;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFULL;
  return (v * 10000 + (v >> 32)) & 0xFFFFFFFFULL;
}

// Moves p over the rest of a string's plain run a byte at a time (at the end
// of the text, where too few bytes are left for a word or block) to its stop;
// true when a byte above 0x7F was among them.
bool scan_rest_of_run(char*& p) {
  unsigned seen = 0;
  while (!kStringStops[static_cast<unsigned char>(*p)]) seen |= static_cast<unsigned char>(*p++);
  return (seen & 0x80) != 0;
}

// Index of the first marked byte of a non-zero mark word.
std::size_t first_marked(std::uint64_t marks) {
  return std::countr_zero(marks) / 8;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads four hex digits at p; -1 when they are not.
int hex4(const char* p) {
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    const int h = hex_value(p[i]);
    if (h < 0) return -1;
    value = value * 16 + h;
  }
  return value;
}

char* put_code_point(char* out, unsigned cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {  // lone surrogates land here too, as WTF-8
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Value of a decimal literal that std::from_chars found out of range: infinity
// when its magnitude is at least one, zero otherwise, with its sign.
double out_of_range_value(std::string_view text) {
  const bool negative = text.front() == '-';
  long long integer_digits = 0, index = 0, first_nonzero = -1;
  bool seen_point = false;
  std::size_t i = negative ? 1 : 0;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      seen_point = true;
      continue;
    }
    if (!seen_point) ++integer_digits;
    if (first_nonzero < 0 && text[i] != '0') first_nonzero = index;
    ++index;
  }
  long long exponent = 0;
  if (i < text.size()) {
    ++i;
    bool exponent_negative = false;
    if (text[i] == '+' || text[i] == '-') exponent_negative = text[i++] == '-';
    for (; i < text.size(); ++i) {
      exponent = std::min<long long>(exponent * 10 + (text[i] - '0'), 1'000'000'000'000LL);
    }
    if (exponent_negative) exponent = -exponent;
  }
  // Decimal exponent of the leading digit decides: overflow or underflow.
  const bool overflow = first_nonzero >= 0 && integer_digits - 1 - first_nonzero + exponent >= 0;
  const double value = overflow ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -value : value;
}

}  // namespace

class DocumentBuilder {
 public:
  // Reads `text` (with one spare byte after it) as the whole input.
  DocumentBuilder(Document& doc, char* text, std::size_t size)
      : doc_(doc),
        pages_(arena_pages(doc)),
        buffer_(text),
        data_end_(text + size),
        end_(data_end_),
        eof_(true) {
    *end_ = '\0';
    reserve(size);
  }
  // Reads the input piece by piece through `read`; `size` is its expected length.
  DocumentBuilder(Document& doc, const ReadSome& read, std::size_t size)
      : doc_(doc), pages_(arena_pages(doc)), read_(&read) {
    reserve(size);
  }

  // Parses the whole text into the document; false when it is not accepted.
  bool build();

  // Gives the document its arena: a ledger's nodes and strings take a little
  // less room than its text (64 and some 35 bytes a record): one block for
  // them, its pages asked for a stretch at a time as it fills.
  static void prepare(Document& doc, std::size_t size) {
    doc.upstream_ = std::make_unique<FirstBlockPrefaulted>();
    doc.arena_ = std::make_unique<std::pmr::monotonic_buffer_resource>(
        std::max<std::size_t>(size - size / 16 + 65536, 1024), doc.upstream_.get());
  }

  // False when the first piece of input cannot be read.
  bool start() { return next_chunk(nullptr) != nullptr; }

 private:
  void reserve(std::size_t size) {
    // The stack holds the elements of the open containers: for a ledger, about
    // one node per 100 bytes of text. Reserved room that goes unused costs nothing.
    expected_size_ = size;
    stack_.reserve(size / 64 + 16);
  }

 private:
  struct Frame {
    std::size_t start;
    bool object;
  };

  // The scanners take the position to read at and return the position after
  // what they read, or nullptr when the text is not accepted there. Keeping
  // the position out of memory keeps it in a register through the parse.
  char* skip_space(char* p);
  char* literal(char* p, std::string_view word) const;
  char* scan_string(char* p, Node& out);
  char* decode_escapes(char* start, char* p, Node& out);
  char* scan_key(char* p, Node& out);
  char* scan_number(char* p, Node& out);
  char* scan_other_number(char* start, Node& out);
  char* scan_scalar(char* p, Node& out);
  // Closes the innermost container; p is just past its end.
  void close_container(const char* p, bool distinct_names = false);
  // The block of names for an object's member pairs: the last one made when
  // the names are the same (records), else a new one.
  Node* shared_names(const Node* pairs, std::size_t members);
  void drop_duplicate_members(std::size_t start);

  // Member names recur in every record. The last few short ones are known by
  // their bytes with the closing quote, recognised with one word comparison
  // (the name that followed this one last time is tried first), and share the
  // node of their first occurrence.
  struct KnownKey {
    std::uint64_t word = 0;
    std::uint64_t mask = 0;
    std::size_t length = 0;  // with the quote
    std::size_t next = 0;    // the name that followed last time
    Node node;
  };
  static constexpr std::size_t kKnownKeys = 8;

  // The input is read in chunks that end just after a line end (or at the end
  // of the input). No token spans a line end, since strings must escape theirs,
  // so no token spans two chunks: only white space meets a chunk's end, and
  // skip_space moves on to the next chunk there. Strings are copied into the
  // document, so the chunk's buffer is reused.
  static constexpr std::size_t kChunk = 256 * 1024;
  // Makes the next chunk current: the part of a line left over from `p` (the
  // current chunk's end) moves to the buffer's start and more is read after
  // it. Returns its start; nullptr when the input cannot be read.
  char* next_chunk(char* p);
  // A copy of `size` bytes in the document.
  const char* keep(const char* bytes, std::size_t size);
  bool failed() const { return read_failed_; }

  // The upstream that prepare() gave the document's arena.
  static FirstBlockPrefaulted* arena_pages(Document& doc) {
    return static_cast<FirstBlockPrefaulted*>(doc.upstream_.get());
  }

  Document& doc_;
  FirstBlockPrefaulted* pages_;
  const ReadSome* read_ = nullptr;
  std::unique_ptr<char[]> owned_;  // the buffer when reading piece by piece
  std::size_t capacity_ = 0;
  char* buffer_ = nullptr;
  char* data_end_ = nullptr;  // of the bytes read into the buffer
  char* end_ = nullptr;       // of the current chunk, where a NUL stands in for `saved_`
  char saved_ = 0;
  bool eof_ = false;
  bool read_failed_ = false;
  std::size_t chunks_ = 0;         // made current so far
  std::size_t expected_size_ = 0;  // of the whole input
  std::size_t before_buffer_ = 0;  // bytes of input read before the buffer's start
  char* kept_next_ = nullptr;      // room for string copies, cut from the arena
  char* kept_end_ = nullptr;
  std::vector<Node> stack_;
  std::vector<Frame> frames_;
  std::array<KnownKey, kKnownKeys> known_keys_{};
  std::size_t known_count_ = 0;
  std::size_t last_key_ = kKnownKeys;  // none yet
  std::size_t evict_next_ = 0;
  std::size_t key_index_ = kKnownKeys;  // of the name read last; kKnownKeys when not known
  Node* last_names_ = nullptr;
  std::size_t last_names_count_ = 0;

  // Records: the objects of an array mostly repeat one layout, the same names
  // in the same order with the same white space between them, and scalar
  // values. The layout of the last such object read is kept as the text
  // between its values ("pieces"); an object that starts with the same text is
  // read by comparing the pieces and scanning only the values. At the first
  // piece that differs the ordinary parse takes over where the fast one stood.
  static constexpr std::size_t kMaxShapeMembers = 8;
  static constexpr std::size_t kMaxPiece = 64;  // the size of Piece::text
  struct Piece {
    std::array<char, 64> text{};  // a copy: the chunk it came from is reused
    std::size_t length = 0;
    Node key;
  };
  struct Shape {
    std::size_t depth = 0;  // frames open around the objects (their array's among them)
    std::size_t members = 0;
    std::array<Piece, kMaxShapeMembers> pieces;  // each up to the start of its value
    Piece closing;                               // from the last value's end through '}'
  };
  // Bytes at p start with the piece. Compared a word at a time: pieces are
  // short, and a library call per piece would cost more than the comparison.
  bool at_piece(const char* p, const Piece& piece) const {
    const std::size_t n = piece.length;
#ifdef TAVELKA_SSE2_SCAN
    // Pieces of up to 32 bytes (all of a ledger's): one or two block comparisons.
    if (n <= 32 && end_ - p >= 32) {
      const auto same = [&](std::size_t at) {
        return byte_marks(_mm_cmpeq_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece.text.data() + at))));
      };
      if (n <= 16) return (~same(0) & ((1u << n) - 1)) == 0;
      return (same(0) & same(n - 16)) == 0xFFFF;
    }
#endif
    if (static_cast<std::size_t>(end_ - p) < n) return false;
    if (n < 8) {
      for (std::size_t i = 0; i < n; ++i) {
        if (p[i] != piece.text[i]) return false;
      }
      return true;
    }
    std::uint64_t differ = 0;
    for (std::size_t i = 0; i + 8 <= n; i += 8)
      differ |= load_word(p + i) ^ load_word(piece.text.data() + i);
    return (differ | (load_word(p + n - 8) ^ load_word(piece.text.data() + n - 8))) == 0;
  }
  bool read_shaped_object(char*& p);
  // A block for an object of the shape, cut from a larger piece of the arena:
  // the arena's own allocation costs more than the rest of a record.
  Node* allocate_shaped() {
    const std::size_t nodes = shape_.members + 1;
    if (static_cast<std::size_t>(shaped_end_ - shaped_next_) < nodes) {
      constexpr std::size_t kBatchNodes = 4096;
      shaped_next_ = static_cast<Node*>(doc_.arena_->allocate(kBatchNodes * sizeof(Node), 64));
      shaped_end_ = shaped_next_ + kBatchNodes;
      pages_->ready(shaped_end_);
    }
    Node* const block = shaped_next_;
    shaped_next_ += nodes;
    block[0] = Node::empty_array();
    block[0].children_ = shape_names_;
    block[0].size_ = static_cast<std::uint32_t>(shape_.members);
    return block + 1;
  }
  Node* shaped_next_ = nullptr;
  Node* shaped_end_ = nullptr;

  Shape shape_;                  // 0 members: none yet
  Node* shape_names_ = nullptr;  // the shape's names in the document, once used
  Shape learning_;               // the object being read, while it may still become the shape
  bool learning_active_ = false;
  const char* piece_start_ = nullptr;
  std::uint32_t learned_keys_ = 0;  // known-name indices seen in the object, as bits
};

// Indentation comes in runs of spaces after a line end: eight at a time. At
// the chunk's end, goes on in the next chunk.
inline char* DocumentBuilder::skip_space(char* p) {
  for (;;) {
    while (kSpaceBytes[static_cast<unsigned char>(*p)]) {
      ++p;
      while (end_ - p >= 8) {
        const std::uint64_t other = load_word(p) ^ (kEachByte * ' ');  // zero bytes are spaces
        if (other != 0) {
          p += first_marked(other);
          break;
        }
        p += 8;
      }
    }
    if (p != end_ || eof_) return p;
    p = next_chunk(p);
    if (p == nullptr) return end_;  // a read failed: the NUL at the end refuses the text
  }
}

char* DocumentBuilder::next_chunk(char* p) {
  // Everything before p has been read; a chunk's sentinel goes back to its byte.
  if (end_ != nullptr) *end_ = saved_;
  const std::size_t left = p == nullptr ? 0 : static_cast<std::size_t>(data_end_ - p);
  if (owned_ == nullptr) {
    capacity_ = kChunk;
    owned_ = std::make_unique_for_overwrite<char[]>(capacity_ + 1);
  }
  if (p != nullptr) before_buffer_ += static_cast<std::size_t>(p - buffer_);
  if (left != 0) std::memmove(owned_.get(), p, left);
  buffer_ = owned_.get();
  data_end_ = buffer_ + left;
  // Learning stops at a chunk's end: its pieces were in the old chunk.
  learning_active_ = false;
  ++chunks_;
  char* line_end = nullptr;
  for (;;) {
    while (!eof_ && data_end_ < buffer_ + capacity_) {
      const std::ptrdiff_t n =
          (*read_)(data_end_, static_cast<std::size_t>(buffer_ + capacity_ - data_end_));
      if (n < 0) {
        read_failed_ = true;
        eof_ = true;
        end_ = data_end_;
        saved_ = *end_;
        *end_ = '\0';
        return nullptr;
      }
      if (n == 0) eof_ = true;
      data_end_ += n;
    }
    if (eof_) break;
    line_end =
        static_cast<char*>(memrchr(buffer_, '\n', static_cast<std::size_t>(data_end_ - buffer_)));
    if (line_end != nullptr) break;
    // A line longer than the buffer: a bigger one.
    const auto used = static_cast<std::size_t>(data_end_ - buffer_);
    auto bigger = std::make_unique_for_overwrite<char[]>(2 * capacity_ + 1);
    std::memcpy(bigger.get(), buffer_, used);
    owned_ = std::move(bigger);
    capacity_ *= 2;
    buffer_ = owned_.get();
    data_end_ = buffer_ + used;
  }
  end_ = eof_ ? data_end_ : line_end + 1;
  saved_ = *end_;
  *end_ = '\0';
  return buffer_;
}

const char* DocumentBuilder::keep(const char* bytes, std::size_t size) {
  if (size == 0) return "";  // never a null pointer, even for no bytes
  if (static_cast<std::size_t>(kept_end_ - kept_next_) < size) {
    constexpr std::size_t kBatch = 64 * 1024;
    if (size > kBatch / 4) {
      auto* alone = static_cast<char*>(doc_.arena_->allocate(std::max<std::size_t>(size, 1), 1));
      std::memcpy(alone, bytes, size);
      return alone;
    }
    kept_next_ = static_cast<char*>(doc_.arena_->allocate(kBatch, 1));
    kept_end_ = kept_next_ + kBatch;
    pages_->ready(kept_end_);
  }
  char* const copy = kept_next_;
  kept_next_ += size;
  // Dates and short notes: two overlapping word copies, no library call.
  if (size >= 8 && size <= 16) {
    std::uint64_t head, tail;
    std::memcpy(&head, bytes, 8);
    std::memcpy(&tail, bytes + size - 8, 8);
    std::memcpy(copy, &head, 8);
    std::memcpy(copy + size - 8, &tail, 8);
  } else {
    std::memcpy(copy, bytes, size);
  }
  return copy;
}

char* DocumentBuilder::literal(char* p, std::string_view word) const {
  if (static_cast<std::size_t>(end_ - p) < word.size()) return nullptr;
  if (std::memcmp(p, word.data(), word.size()) != 0) return nullptr;
  return p + word.size();
}

// p is just past the opening quote. The plain run is found eight bytes at a
// time; bytes above 0x7F in it are then checked as UTF-8. They are not valid
// anywhere else in JSON, so the grammar alone refuses them outside strings.
inline char* DocumentBuilder::scan_string(char* p, Node& out) {
  char* const start = p;
  // The run is checked as UTF-8 block by block as it is scanned, as long as it
  // holds only ASCII and two-byte sequences; a longer sequence, or the last few
  // bytes of the text, leave it to valid_utf8.
  bool check_after = false;
  // The run is copied into the room for strings block by block as it is
  // scanned, while the room lasts; `copied` when all of it was.
  bool copied = false;
#ifdef TAVELKA_SSE2_SCAN
  char* const copy = kept_next_;
  const auto room = static_cast<std::size_t>(kept_end_ - kept_next_);
  copied = true;
  unsigned pending = 0;
  for (;;) {
    if (end_ - p < 16) {
      const bool high = scan_rest_of_run(p);
      check_after = check_after || pending != 0 || high;
      copied = false;
      break;
    }
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto offset = static_cast<std::size_t>(p - start);
    if (offset + 16 <= room) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + offset), block);
    } else {
      copied = false;
    }
    const unsigned stops = block_stops(block);
    const unsigned run = stops == 0 ? 16 : static_cast<unsigned>(std::countr_zero(stops));
    if (!check_after && (((byte_marks(block) & ((1u << run) - 1)) | pending) != 0) &&
        !two_byte_block(block, run, pending, check_after)) {
      return nullptr;
    }
    p += run;
    if (stops != 0) break;
  }
#else
  std::uint64_t pending = 0;
  const auto check = [&](std::uint64_t word) {
    if (((word & kHighBits) | pending) == 0 || check_after) return true;
    if (!two_byte_text(word, pending, check_after)) return false;
    return true;
  };
  for (;;) {
    if (end_ - p < 8) {
      const bool high = scan_rest_of_run(p);
      check_after = check_after || pending != 0 || high;
      break;
    }
    const std::uint64_t word = load_word(p);
    const std::uint64_t stops = string_stops(word);
    if (stops == 0) {
      if (!check(word)) return nullptr;
      p += 8;
      continue;
    }
    // The bytes from the stop on read as zero: a lead byte just before the
    // stop is then a sequence cut short, as it is.
    const std::size_t run = first_marked(stops);
    if (!check(word & ((std::uint64_t{1} << (8 * run)) - 1))) return nullptr;
    p += run;
    break;
  }
#endif
  if (check_after && !valid_utf8(start, static_cast<std::size_t>(p - start))) return nullptr;
  if (*p != '"') return decode_escapes(start, p, out);
  out = Node();
  out.kind_ = Kind::string;
  out.size_ = static_cast<std::uint32_t>(p - start);
  if (copied) {
    out.chars_ = kept_next_;
    kept_next_ += out.size_;
  } else {
    out.chars_ = keep(start, out.size_);
  }
  out.flags_ = Node::kPlain;
  return p + 1;
}

// The rest of a string from its first escape or stop at p, decoded in place;
// the decoded form is never longer. [start, p) is plain and already checked.
char* DocumentBuilder::decode_escapes(char* start, char* p, Node& out) {
  char* o = p;
  for (;;) {
    const char c = *p;
    if (c == '"') break;
    if (static_cast<unsigned char>(c) < 0x20) return nullptr;  // raw control character or end
    if (static_cast<unsigned char>(c) >= 0x80) {
      const std::size_t length = utf8_sequence_length(reinterpret_cast<unsigned char*>(p));
      if (length == 0) return nullptr;
      for (std::size_t i = 0; i < length; ++i) *o++ = *p++;
      continue;
    }
    if (c != '\\') {
      *o++ = *p++;
      continue;
    }
    if (end_ - p < 2) return nullptr;
    const char e = p[1];
    p += 2;
    switch (e) {
      case '"':
        *o++ = '"';
        break;
      case '\\':
        *o++ = '\\';
        break;
      case '/':
        *o++ = '/';
        break;
      case 'b':
        *o++ = '\b';
        break;
      case 'f':
        *o++ = '\f';
        break;
      case 'n':
        *o++ = '\n';
        break;
      case 'r':
        *o++ = '\r';
        break;
      case 't':
        *o++ = '\t';
        break;
      case 'u': {
        if (end_ - p < 4) return nullptr;
        int cp = hex4(p);
        if (cp < 0) return nullptr;
        p += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF && end_ - p >= 6 && p[0] == '\\' && p[1] == 'u') {
          const int low = hex4(p + 2);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            p += 6;
          }
        }
        o = put_code_point(o, static_cast<unsigned>(cp));
        break;
      }
      default:
        return nullptr;
    }
  }
  out = Node();
  out.kind_ = Kind::string;
  out.size_ = static_cast<std::uint32_t>(o - start);
  out.chars_ = keep(start, out.size_);
  out.flags_ = needs_escaping(out.text()) ? 0 : Node::kPlain;
  return p + 1;
}

// p is just past the opening quote.
inline char* DocumentBuilder::scan_key(char* p, Node& out) {
  std::size_t found = kKnownKeys;
  if (end_ - p >= 8) {
    const std::uint64_t word = load_word(p);
    const auto matches = [&](std::size_t i) {
      return (word & known_keys_[i].mask) == known_keys_[i].word;
    };
    const std::size_t guess = last_key_ < known_count_ ? known_keys_[last_key_].next : 0;
    if (guess < known_count_ && matches(guess)) {
      found = guess;
    } else {
      for (std::size_t i = 0; i < known_count_; ++i) {
        if (matches(i)) {
          found = i;
          break;
        }
      }
    }
  }
  if (found == kKnownKeys) {
    char* const start = p;
    p = scan_string(p, out);
    if (p == nullptr) return nullptr;
    // Only short names written without escapes: their bytes in the text are the name.
    const auto length = static_cast<std::size_t>(p - start);
    if (length != out.size() + 1 || length > 8) {
      key_index_ = kKnownKeys;
      return p;
    }
    if (known_count_ < kKnownKeys) {
      found = known_count_++;
    } else {
      found = evict_next_;
      evict_next_ = (evict_next_ + 1) % kKnownKeys;
    }
    KnownKey& key = known_keys_[found];
    key.mask = length == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * length)) - 1;
    key.word = 0;
    for (std::size_t k = length; k-- > 0;) {
      key.word = key.word << 8 | static_cast<unsigned char>(start[k]);
    }
    key.length = length;
    key.next = 0;
    key.node = out;
  } else {
    out = known_keys_[found].node;
    p += known_keys_[found].length;
  }
  if (last_key_ < kKnownKeys) known_keys_[last_key_].next = found;
  last_key_ = found;
  key_index_ = found;
  return p;
}

inline char* DocumentBuilder::scan_number(char* p, Node& out) {
  char* const start = p;
  const bool negative = *p == '-';
  if (negative) ++p;
  // Amounts: up to seven digits, maybe a point and up to seven more, read a
  // word at a time; anything else takes the general path below.
  if (end_ - p >= 17) {
    const std::uint64_t whole_word = load_word(p);
    const unsigned whole = leading_digits(whole_word);
    if (whole != 0 && whole < 8 && (whole == 1 || *p != '0')) {
      std::uint64_t digits = digits_value(whole_word, whole);
      char* q = p + whole;
      if (*q != '.') {
        if (*q != 'e' && *q != 'E') {
          out = Node::integer_value(negative ? -static_cast<std::int64_t>(digits)
                                             : static_cast<std::int64_t>(digits));
          return q;
        }
      } else {
        const std::uint64_t fraction_word = load_word(q + 1);
        const unsigned decimals = leading_digits(fraction_word);
        q += 1 + decimals;
        if (decimals != 0 && decimals < 8 && *q != 'e' && *q != 'E') {
          digits = digits * static_cast<std::uint64_t>(kPowersOfTen[decimals]) +
                   digits_value(fraction_word, decimals);
          // Fewer than 15 digits: exact, as below.
          const double value = static_cast<double>(digits) / kPowersOfTen[decimals];
          out = Node::real_value(negative ? -value : value);
          return q;
        }
      }
    }
  }
  return scan_other_number(start, out);
}

// Any number, from its first character at `start`.
char* DocumentBuilder::scan_other_number(char* start, Node& out) {
  char* p = start;
  const bool negative = *p == '-';
  if (negative) ++p;
  if (negative && *p == 'I') {
    p = literal(p, "Infinity");
    out = Node::real_value(-std::numeric_limits<double>::infinity());
    return p;
  }
  // The digits are gathered while checked; past 19 of them the sum wraps, and
  // only counts of at most 18 are used.
  std::uint64_t digits = 0;
  int count = 0;
  const auto take_digits = [&] {
    while (is_digit(*p)) {
      digits = digits * 10 + static_cast<unsigned>(*p++ - '0');
      ++count;
    }
  };
  if (*p == '0') {
    ++p;
    count = 1;
  } else if (*p >= '1' && *p <= '9') {
    take_digits();
  } else {
    return nullptr;
  }
  bool integer = true;
  int decimals = 0;
  if (*p == '.') {
    ++p;
    if (!is_digit(*p)) return nullptr;
    const int before = count;
    take_digits();
    decimals = count - before;
    integer = false;
  }
  bool exponent = false;
  if (*p == 'e' || *p == 'E') {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    if (!is_digit(*p)) return nullptr;
    while (is_digit(*p)) ++p;
    integer = false;
    exponent = true;
  }
  if (integer && count <= 18) {
    const auto value = static_cast<std::int64_t>(digits);
    out = Node::integer_value(negative ? -value : value);  // "-0" becomes 0, as its value says
    return p;
  }
  if (!integer && !exponent && count <= 15) {
    // Both the digits (below 10^15 < 2^53) and the power of ten (at most 10^15)
    // are exact doubles, so one correctly rounded division gives the correctly
    // rounded value of the decimal text.
    const double value = static_cast<double>(digits) / kPowersOfTen[decimals];
    out = Node::real_value(negative ? -value : value);
    return p;
  }
  const std::string_view text(start, static_cast<std::size_t>(p - start));
  if (integer) {
    std::int64_t value = 0;
    const auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)ptr;
    if (error == std::errc()) {
      out = Node::integer_value(value);
    } else {
      out = Node();
      out.kind_ = Kind::big_integer;
      out.chars_ = keep(start, text.size());
      out.size_ = static_cast<std::uint32_t>(text.size());
    }
    return p;
  }
  double value = 0;
  const auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)ptr;
  out = Node::real_value(error == std::errc() ? value : out_of_range_value(text));
  return p;
}

inline char* DocumentBuilder::scan_scalar(char* p, Node& out) {
  switch (*p) {
    case '"':
      return scan_string(p + 1, out);
    case 't':
      out = Node::boolean_value(true);
      return literal(p, "true");
    case 'f':
      out = Node::boolean_value(false);
      return literal(p, "false");
    case 'n':
      out = Node::null_value();
      return literal(p, "null");
    case 'N':
      out = Node::real_value(std::numeric_limits<double>::quiet_NaN());
      return literal(p, "NaN");
    case 'I':
      out = Node::real_value(std::numeric_limits<double>::infinity());
      return literal(p, "Infinity");
    default:
      return scan_number(p, out);
  }
}

void DocumentBuilder::drop_duplicate_members(std::size_t start) {
  Node* nodes = stack_.data() + start;
  const std::size_t members = (stack_.size() - start) / 2;
  std::size_t kept = 0;
  auto keep = [&](std::size_t j, std::size_t found) {
    if (found < kept) {
      nodes[2 * found + 1] = nodes[2 * j + 1];  // later value, first place
    } else {
      if (kept != j) {
        nodes[2 * kept] = nodes[2 * j];
        nodes[2 * kept + 1] = nodes[2 * j + 1];
      }
      ++kept;
    }
  };
  if (members <= 16) {
    for (std::size_t j = 0; j < members; ++j) {
      std::size_t found = 0;
      while (found < kept && nodes[2 * found].text() != nodes[2 * j].text()) ++found;
      keep(j, found);
    }
  } else {
    std::unordered_map<std::string_view, std::size_t> index;
    index.reserve(members);
    for (std::size_t j = 0; j < members; ++j) {
      const auto [it, inserted] = index.try_emplace(nodes[2 * j].text(), kept);
      keep(j, inserted ? kept : it->second);
    }
  }
  stack_.resize(start + 2 * kept);
}

Node* DocumentBuilder::shared_names(const Node* pairs, std::size_t members) {
  bool same = members == last_names_count_;
  for (std::size_t i = 0; same && i < members; ++i) {
    same = same_bits(last_names_[i], pairs[2 * i]);
  }
  if (same) return last_names_;
  Node* names = doc_.allocate_nodes(members);
  for (std::size_t i = 0; i < members; ++i) names[i] = pairs[2 * i];
  last_names_ = names;
  last_names_count_ = members;
  return names;
}

void DocumentBuilder::close_container(const char* p, bool distinct_names) {
  const Frame frame = frames_.back();
  frames_.pop_back();
  Node container;
  if (frame.object) {
    if (!distinct_names) drop_duplicate_members(frame.start);
    const std::size_t members = (stack_.size() - frame.start) / 2;
    const Node* pairs = stack_.data() + frame.start;
    container = Node::empty_object();
    container.size_ = static_cast<std::uint32_t>(members);
    container.children_ = doc_.allocate_object(members, shared_names(pairs, members));
    for (std::size_t i = 0; i < members; ++i) container.children_[i] = pairs[2 * i + 1];
  } else {
    const std::size_t count = stack_.size() - frame.start;
    container = Node::empty_array();
    container.size_ = static_cast<std::uint32_t>(count);
    constexpr std::size_t kLongList = 4096;
    if (count >= kLongList && frame.start <= count / 8) {
      // A long list, such as a ledger's records, keeps its elements where they
      // were gathered: the document takes the stack's buffer, and the stack
      // goes on in a new one with the few nodes below them. Its room is
      // reserved as at the start, for the rest of the text, but at most for a
      // few lists as long, so that many long lists do not add up.
      const std::size_t read = before_buffer_ + static_cast<std::size_t>(p - buffer_);
      const std::size_t rest_of_text = expected_size_ > read ? expected_size_ - read : 0;
      std::vector<Node> stack;
      stack.reserve(frame.start + 16 + std::min(rest_of_text / 64, 4 * count));
      stack.assign(stack_.begin(), stack_.begin() + static_cast<std::ptrdiff_t>(frame.start));
      container.children_ = stack_.data() + frame.start;
      doc_.gathered_.push_back(std::move(stack_));
      stack_ = std::move(stack);
    } else {
      container.children_ = doc_.allocate_nodes(count);
      if (count != 0)
        std::memcpy(container.children_, stack_.data() + frame.start, count * sizeof(Node));
    }
  }
  stack_.resize(frame.start);
  stack_.push_back(container);
}

// p is at the '{' of an object that begins like the shape. Reads it as far as
// it follows the shape, and the records of the shape that follow it in the
// array; on return the ordinary parse goes on from p in the state that `true`
// (after a value) or `false` (at a value) gives.
//
// The values go straight into the object's block, behind the shape's shared
// names; only when the object leaves the shape are the members read so far
// put on the stack for the ordinary parse, and the block is left unused.
bool DocumentBuilder::read_shaped_object(char*& p) {
  const std::size_t members = shape_.members;
  if (shape_names_ == nullptr) {
    shape_names_ = doc_.allocate_nodes(members);
    for (std::size_t i = 0; i < members; ++i) shape_names_[i] = shape_.pieces[i].key;
  }
  for (;;) {
    Node* const values = allocate_shaped();
    // Hands the object to the ordinary parse: members [0, read) with their
    // values, and the name of member `read` when `with_name`.
    const auto hand_over = [&](char* at, std::size_t read, bool with_name) {
      frames_.push_back({stack_.size(), true});
      for (std::size_t i = 0; i < read; ++i) {
        stack_.push_back(shape_names_[i]);
        stack_.push_back(values[i]);
      }
      if (with_name) stack_.push_back(shape_names_[read]);
      p = at;
    };
    char* q = p;
    for (std::size_t i = 0; i < members; ++i) {
      const Piece& piece = shape_.pieces[i];
      if (i != 0 && !at_piece(q, piece)) {
        hand_over(q, i, false);
        return true;
      }
      q += piece.length;
      // Strings and numbers first, as records hold them; more white space, or
      // a container: the ordinary parse reads the value.
      const char c = *q;
      if (c == '"') {
        q = scan_string(q + 1, values[i]);
      } else if (c == '-' || is_digit(c)) {
        q = scan_number(q, values[i]);
      } else if (c == '{' || c == '[' || kSpaceBytes[static_cast<unsigned char>(c)]) {
        hand_over(q, i, true);
        return false;
      } else {
        q = scan_scalar(q, values[i]);
      }
      if (q == nullptr) {
        p = nullptr;
        return true;
      }
    }
    if (!at_piece(q, shape_.closing)) {
      hand_over(q, members, false);
      return true;
    }
    p = q + shape_.closing.length;
    Node object = Node::empty_object();
    object.size_ = static_cast<std::uint32_t>(members);
    object.children_ = values;
    stack_.push_back(object);
    // The next element, when it is another record of the shape, is read here.
    if (*p != ',') return true;
    p = skip_space(p + 1);
    if (*p != '{' || !at_piece(p, shape_.pieces[0])) return false;
  }
}

bool DocumentBuilder::build() {
  char* p = buffer_;
  // Values are parsed straight into their place on the stack: a node assembled
  // field by field and then copied whole would stall on reading back the
  // fresh stores.
  enum class State { value, key, after_value };
  State state = State::value;
  // Ends the learning of a shape from the object being read.
  const auto stop_learning = [&] { learning_active_ = false; };
  for (;;) {
    switch (state) {
      case State::value: {
        p = skip_space(p);
        const char c = *p;
        if (c == '{' && shape_.members != 0 && frames_.size() == shape_.depth &&
            !frames_.back().object && at_piece(p, shape_.pieces[0])) {
          if (frames_.size() >= kMaxDepth) return false;
          const bool after_value = read_shaped_object(p);
          if (p == nullptr) return false;
          stop_learning();
          state = after_value ? State::after_value : State::value;
          break;
        }
        if (c == '{' || c == '[') {
          // An empty container counts as a level too.
          if (frames_.size() >= kMaxDepth) return false;
          char* const open = p;
          const std::size_t chunk = chunks_;
          p = skip_space(p + 1);
          const bool same_chunk = chunks_ == chunk;  // `open` is still in the buffer
          if (*p == (c == '{' ? '}' : ']')) {
            ++p;
            Node empty;
            empty.kind_ = c == '{' ? Kind::object : Kind::array;
            stack_.push_back(empty);
            state = State::after_value;
          } else {
            frames_.push_back({stack_.size(), c == '{'});
            state = c == '{' ? State::key : State::value;
            // An object that is an element of an array may become the shape.
            learning_active_ = same_chunk && c == '{' && frames_.size() >= 2 &&
                               !frames_[frames_.size() - 2].object;
            if (learning_active_) {
              learning_.depth = frames_.size() - 1;
              learning_.members = 0;
              learned_keys_ = 0;
              piece_start_ = open;
            }
          }
          break;
        }
        p = scan_scalar(p, stack_.emplace_back());
        if (p == nullptr) return false;
        if (learning_active_) piece_start_ = p;
        state = State::after_value;
        break;
      }
      case State::key: {
        if (*p != '"') return false;
        p = scan_key(p + 1, stack_.emplace_back());
        if (p == nullptr) return false;
        p = skip_space(p);
        if (*p != ':') return false;
        p = skip_space(p + 1);
        if (learning_active_) {
          const auto length = static_cast<std::size_t>(p - piece_start_);
          const bool usable = frames_.size() == learning_.depth + 1 && key_index_ < kKnownKeys &&
                              (learned_keys_ >> key_index_ & 1) == 0 &&
                              learning_.members < kMaxShapeMembers && length <= kMaxPiece &&
                              *p != '{' && *p != '[';
          if (usable) {
            learned_keys_ |= std::uint32_t{1} << key_index_;
            Piece& piece = learning_.pieces[learning_.members++];
            std::memcpy(piece.text.data(), piece_start_, length);
            piece.length = length;
            piece.key = stack_.back();
          } else {
            stop_learning();
          }
        }
        state = State::value;
        break;
      }
      case State::after_value: {
        char* const value_end = p;
        p = skip_space(p);
        if (frames_.empty()) {
          if (p != end_) return false;
          if (failed()) return false;
          doc_.root_ = stack_.back();
          return true;
        }
        const bool object = frames_.back().object;
        if (*p == ',') {
          p = skip_space(p + 1);
          state = object ? State::key : State::value;
        } else if (*p == (object ? '}' : ']')) {
          ++p;
          if (learning_active_ && object && frames_.size() == learning_.depth + 1) {
            const auto length = static_cast<std::size_t>(p - value_end);
            if (length <= kMaxPiece) {
              std::memcpy(learning_.closing.text.data(), value_end, length);
              learning_.closing.length = length;
              shape_ = learning_;
              shape_names_ = nullptr;
            }
            stop_learning();
          }
          close_container(p);
        } else {
          return false;
        }
        break;
      }
    }
  }
}

std::optional<Document> parse_json(std::unique_ptr<char[]> text, std::size_t size) {
  if (size >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  release_upper_vector_state();
  Document doc;
  DocumentBuilder::prepare(doc, size);
  DocumentBuilder builder(doc, text.get(), size);
  if (!builder.build()) return std::nullopt;
  return doc;
}

std::optional<Document> parse_json(const ReadSome& read, std::size_t size) {
  release_upper_vector_state();
  Document doc;
  DocumentBuilder::prepare(doc, size);
  DocumentBuilder builder(doc, read, size);
  if (!builder.start() || !builder.build()) return std::nullopt;
  return doc;
}

std::optional<Document> parse_json(std::string_view text) {
  auto buffer = std::make_unique_for_overwrite<char[]>(text.size() + 1);
  std::memcpy(buffer.get(), text.data(), text.size());
  return parse_json(std::move(buffer), text.size());
}

}  // namespace json
