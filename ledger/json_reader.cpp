#include "ledger/json_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "ledger/utf8.h"

namespace ledger {

namespace {

// How the scan of a string's text treats each byte: as text, as the end of
// the plain run ('"', '\\', control characters and the terminating NUL), or as
// the start of a multi-byte UTF-8 sequence to be checked.
enum StringByte : std::uint8_t { kTextByte, kStopByte, kMultiByte };
constexpr auto kStringBytes = [] {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = kStopByte;
  table['"'] = kStopByte;
  table['\\'] = kStopByte;
  for (int c = 0x80; c < 0x100; ++c) table[c] = kMultiByte;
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

// Marks with its high bit each byte of the word that ends a plain run of a
// string: below 0x20, '"', '\\', or 0x80 and above. Only the lowest mark is
// exact (a borrow may mark bytes above it), which is the only one used.
std::uint64_t string_stops(std::uint64_t word) {
  const auto zero_bytes = [](std::uint64_t v) { return (v - kEachByte) & ~v & kHighBits; };
  return zero_bytes(word ^ (kEachByte * '"')) | zero_bytes(word ^ (kEachByte * '\\')) |
         ((word - kEachByte * 0x20) & ~word & kHighBits) | (word & kHighBits);
}

// Index of the first marked byte of a non-zero mark word.
std::size_t first_marked(std::uint64_t marks) { return std::countr_zero(marks) / 8; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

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
  DocumentBuilder(char* text, std::size_t size) : p_(text), end_(text + size) {}

  // Parses the whole text into `doc`; false when it is not accepted.
  bool build(Document& doc);

  static std::optional<Document> parse(std::unique_ptr<char[]> text, std::size_t size);

 private:
  struct Frame {
    std::size_t start;
    bool object;
  };

  // Indentation comes in runs of spaces after a line end: eight at a time.
  void skip_space() {
    while (kSpaceBytes[static_cast<unsigned char>(*p_)]) {
      ++p_;
      while (end_ - p_ >= 8) {
        const std::uint64_t other = load_word(p_) ^ (kEachByte * ' ');  // zero bytes are spaces
        if (other != 0) {
          p_ += first_marked(other);
          break;
        }
        p_ += 8;
      }
    }
  }
  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size()) return false;
    if (std::memcmp(p_, word.data(), word.size()) != 0) return false;
    p_ += word.size();
    return true;
  }
  bool parse_string(Node& out);
  bool parse_number(Node& out);
  bool parse_scalar(Node& out);
  bool close_container(Document& doc);
  void drop_duplicate_members(std::size_t start);

  char* p_;
  char* const end_;
  std::vector<Node> stack_;
  std::vector<Frame> frames_;
};

bool DocumentBuilder::parse_string(Node& out) {
  // p_ is just past the opening quote. The text is checked as UTF-8 here: bytes
  // above 0x7F are not valid anywhere else in JSON, so the rest of the parse
  // refuses them by its grammar alone.
  auto* const start = reinterpret_cast<unsigned char*>(p_);
  auto* const end = reinterpret_cast<unsigned char*>(end_);
  auto* p = start;
  for (;;) {
    if (end - p >= 8) {  // plain ASCII eight bytes at a time
      const std::uint64_t stops = string_stops(load_word(p));
      if (stops == 0) {
        p += 8;
        continue;
      }
      p += first_marked(stops);
    }
    const std::uint8_t kind = kStringBytes[*p];
    if (kind == kTextByte) {
      ++p;
    } else if (kind == kMultiByte) {
      const std::size_t length = utf8_sequence_length(p);
      if (length == 0) return false;
      p += length;
      // Cyrillic and most other scripts: a run of two-byte sequences.
      while (p[0] >= 0xC2 && p[0] < 0xE0 && (p[1] & 0xC0) == 0x80) p += 2;
    } else {
      break;
    }
  }
  p_ = reinterpret_cast<char*>(p);
  out = Node();
  out.kind_ = Kind::string;
  out.chars_ = reinterpret_cast<char*>(start);
  if (*p_ == '"') {
    out.size_ = static_cast<std::uint32_t>(p - start);
    out.flags_ = Node::kPlain;
    ++p_;
    return true;
  }
  // Escapes: decode in place; the decoded form is never longer.
  char* o = p_;
  for (;;) {
    const char c = *p_;
    if (c == '"') break;
    if (static_cast<unsigned char>(c) < 0x20) return false;  // raw control character or end
    if (static_cast<unsigned char>(c) >= 0x80) {
      const std::size_t length = utf8_sequence_length(reinterpret_cast<unsigned char*>(p_));
      if (length == 0) return false;
      for (std::size_t i = 0; i < length; ++i) *o++ = *p_++;
      continue;
    }
    if (c != '\\') {
      *o++ = *p_++;
      continue;
    }
    if (end_ - p_ < 2) return false;
    const char e = p_[1];
    p_ += 2;
    switch (e) {
      case '"': *o++ = '"'; break;
      case '\\': *o++ = '\\'; break;
      case '/': *o++ = '/'; break;
      case 'b': *o++ = '\b'; break;
      case 'f': *o++ = '\f'; break;
      case 'n': *o++ = '\n'; break;
      case 'r': *o++ = '\r'; break;
      case 't': *o++ = '\t'; break;
      case 'u': {
        if (end_ - p_ < 4) return false;
        int cp = hex4(p_);
        if (cp < 0) return false;
        p_ += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
          const int low = hex4(p_ + 2);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            p_ += 6;
          }
        }
        o = put_code_point(o, static_cast<unsigned>(cp));
        break;
      }
      default:
        return false;
    }
  }
  out.size_ = static_cast<std::uint32_t>(o - out.chars_);
  out.flags_ = needs_escaping(out.text()) ? 0 : Node::kPlain;
  ++p_;
  return true;
}

bool DocumentBuilder::parse_number(Node& out) {
  const char* const start = p_;
  const bool negative = *p_ == '-';
  if (negative) ++p_;
  if (negative && *p_ == 'I') {
    if (!literal("Infinity")) return false;
    out = Node::real_value(-std::numeric_limits<double>::infinity());
    return true;
  }
  // The digits are gathered while checked; past 19 of them the sum wraps, and
  // only counts of at most 18 are used.
  std::uint64_t digits = 0;
  int count = 0;
  const auto take_digits = [&] {
    while (is_digit(*p_)) {
      digits = digits * 10 + static_cast<unsigned>(*p_++ - '0');
      ++count;
    }
  };
  if (*p_ == '0') {
    ++p_;
    count = 1;
  } else if (*p_ >= '1' && *p_ <= '9') {
    take_digits();
  } else {
    return false;
  }
  bool integer = true;
  int decimals = 0;
  if (*p_ == '.') {
    ++p_;
    if (!is_digit(*p_)) return false;
    const int before = count;
    take_digits();
    decimals = count - before;
    integer = false;
  }
  bool exponent = false;
  if (*p_ == 'e' || *p_ == 'E') {
    ++p_;
    if (*p_ == '+' || *p_ == '-') ++p_;
    if (!is_digit(*p_)) return false;
    while (is_digit(*p_)) ++p_;
    integer = false;
    exponent = true;
  }
  if (integer && count <= 18) {
    const auto value = static_cast<std::int64_t>(digits);
    out = Node::integer_value(negative ? -value : value);  // "-0" becomes 0, as its value says
    return true;
  }
  if (!integer && !exponent && count <= 15) {
    // Both the digits (below 10^15 < 2^53) and the power of ten (at most 10^15)
    // are exact doubles, so one correctly rounded division gives the correctly
    // rounded value of the decimal text.
    const double value = static_cast<double>(digits) / kPowersOfTen[decimals];
    out = Node::real_value(negative ? -value : value);
    return true;
  }
  const std::string_view text(start, static_cast<std::size_t>(p_ - start));
  if (integer) {
    std::int64_t value = 0;
    const auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)ptr;
    if (error == std::errc()) {
      out = Node::integer_value(value);
    } else {
      out = Node();
      out.kind_ = Kind::big_integer;
      out.chars_ = start;
      out.size_ = static_cast<std::uint32_t>(text.size());
    }
    return true;
  }
  double value = 0;
  const auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)ptr;
  out = Node::real_value(error == std::errc() ? value : out_of_range_value(text));
  return true;
}

bool DocumentBuilder::parse_scalar(Node& out) {
  switch (*p_) {
    case '"':
      ++p_;
      return parse_string(out);
    case 't':
      if (!literal("true")) return false;
      out = Node::boolean_value(true);
      return true;
    case 'f':
      if (!literal("false")) return false;
      out = Node::boolean_value(false);
      return true;
    case 'n':
      if (!literal("null")) return false;
      out = Node::null_value();
      return true;
    case 'N':
      if (!literal("NaN")) return false;
      out = Node::real_value(std::numeric_limits<double>::quiet_NaN());
      return true;
    case 'I':
      if (!literal("Infinity")) return false;
      out = Node::real_value(std::numeric_limits<double>::infinity());
      return true;
    default:
      return parse_number(out);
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

bool DocumentBuilder::close_container(Document& doc) {
  const Frame frame = frames_.back();
  frames_.pop_back();
  if (frame.object) drop_duplicate_members(frame.start);
  const std::size_t count = stack_.size() - frame.start;
  Node container;
  container.kind_ = frame.object ? Kind::object : Kind::array;
  container.size_ = static_cast<std::uint32_t>(frame.object ? count / 2 : count);
  container.children_ = doc.allocate_nodes(count);
  if (count != 0) std::memcpy(container.children_, stack_.data() + frame.start, count * sizeof(Node));
  stack_.resize(frame.start);
  stack_.push_back(container);
  return true;
}

bool DocumentBuilder::build(Document& doc) {
  enum class State { value, key, after_value };
  State state = State::value;
  for (;;) {
    switch (state) {
      case State::value: {
        skip_space();
        const char c = *p_;
        if (c == '{' || c == '[') {
          // An empty container counts as a level too.
          if (frames_.size() >= kMaxDepth) return false;
          ++p_;
          skip_space();
          if (*p_ == (c == '{' ? '}' : ']')) {
            ++p_;
            Node empty;
            empty.kind_ = c == '{' ? Kind::object : Kind::array;
            stack_.push_back(empty);
            state = State::after_value;
          } else {
            frames_.push_back({stack_.size(), c == '{'});
            state = c == '{' ? State::key : State::value;
          }
          break;
        }
        // Parsed straight into its place: a node assembled field by field and
        // then copied whole would stall on reading back the fresh stores.
        if (!parse_scalar(stack_.emplace_back())) return false;
        state = State::after_value;
        break;
      }
      case State::key: {
        if (*p_ != '"') return false;
        ++p_;
        if (!parse_string(stack_.emplace_back())) return false;
        skip_space();
        if (*p_ != ':') return false;
        ++p_;
        state = State::value;
        break;
      }
      case State::after_value: {
        skip_space();
        if (frames_.empty()) {
          if (p_ != end_) return false;
          doc.root_ = stack_.back();
          return true;
        }
        const bool object = frames_.back().object;
        if (*p_ == ',') {
          ++p_;
          skip_space();
          state = object ? State::key : State::value;
        } else if (*p_ == (object ? '}' : ']')) {
          ++p_;
          close_container(doc);
        } else {
          return false;
        }
        break;
      }
    }
  }
}

std::optional<Document> DocumentBuilder::parse(std::unique_ptr<char[]> text, std::size_t size) {
  if (size >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  text[size] = '\0';  // sentinel: ends every scan, and is never valid where it stands
  Document doc;
  doc.arena_ = std::make_unique<std::pmr::monotonic_buffer_resource>(std::max<std::size_t>(size, 1024));
  DocumentBuilder builder(text.get(), size);
  if (!builder.build(doc)) return std::nullopt;
  doc.text_ = std::move(text);
  return doc;
}

std::optional<Document> parse_json(std::unique_ptr<char[]> text, std::size_t size) {
  return DocumentBuilder::parse(std::move(text), size);
}

std::optional<Document> parse_json(std::string_view text) {
  auto buffer = std::make_unique_for_overwrite<char[]>(text.size() + 1);
  std::memcpy(buffer.get(), text.data(), text.size());
  return parse_json(std::move(buffer), text.size());
}

}  // namespace ledger
