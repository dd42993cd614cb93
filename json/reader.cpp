#include "json/reader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>

#include "json/chunked_input.h"
#include "json/record_layout.h"
#include "json/string_scan.h"
#include "json/tree_builder.h"
#include "json/utf8.h"

namespace json {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads four hex digits at p; -1 when they are not. Stops at the first byte
// that is not one, so the NUL at the end of the text ends every look.
int hex4(const char* p) {
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    const int h = hex_value(p[i]);
    if (h < 0) return -1;
    value = value * 16 + h;
  }
  return value;
}

// Writes a code point as UTF-8; lone surrogates as WTF-8.
char* put_code_point(char* out, unsigned cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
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

// The grammar, written once: each rule takes the position to read at and
// returns the position after what it read, or nullptr when the text is not
// accepted there (keeping the position out of memory keeps it in a register).
// What it reads goes to the builder as it is read.
class Parser {
 public:
  Parser(ChunkedInput& input, TreeBuilder& builder, bool records_by_layout)
      : input_(input), builder_(builder), records_by_layout_(records_by_layout) {}

  // The whole text: one value with nothing but white space around it.
  bool document() {
    char* p = skip_space(input_.start());
    p = value(p, 0);
    if (p == nullptr) return false;
    p = skip_space(p);
    if (!input_.whole_input_ends_at(p)) return false;
    builder_.finish();
    return true;
  }
  const ReadReport& report() const { return report_; }

 private:
  // `depth` counts the containers around the value.
  char* value(char* p, std::size_t depth);
  // Containers: p is just past the '{' or '['; `depth` counts the container.
  char* object(char* p, std::size_t depth);
  char* array(char* p, std::size_t depth);
  // A member: its name, ':' and its value.
  char* member(char* p, std::size_t depth);
  // The rest of an object whose first `read` members were read; p is just
  // past the last value.
  char* rest_of_object(char* p, std::size_t depth, std::size_t read);
  // An object that starts as the records' layout does; p is at its '{'.
  char* record(char* p, std::size_t depth, const RecordLayout& records);
  char* string(char* p, bool member_name);
  char* escape(char* p, char*& out);
  char* number(char* p);
  char* literal(char* p, std::string_view word) {
    for (;;) {
      if (std::memcmp(p, word.data(), word.size()) == 0) return p + word.size();
      if (!input_.cut_within(p, word.size())) return nullptr;
      p = input_.next(p);
    }
  }
  // The layout of the records in lists at `depth`. A record's values may hold
  // lists of records of their own, deeper down, which learn theirs meanwhile:
  // each depth keeps its own, at a place that stays put as more are made.
  RecordLayout& records_at(std::size_t depth) {
    while (records_.size() <= depth) records_.emplace_back();
    return records_[depth];
  }
  // Moves over white space; at the end of a chunk, goes on in the next one.
  char* skip_space(char* p) {
    for (;;) {
      while (is_space(*p)) ++p;
      if (!input_.more_after(p)) return p;
      p = input_.next(p);
    }
  }

  ChunkedInput& input_;
  TreeBuilder& builder_;
  const bool records_by_layout_;
  std::deque<RecordLayout> records_;
  ReadReport report_;
};

char* Parser::value(char* p, std::size_t depth) {
  switch (*p) {
    case '"':
      return string(p + 1, false);
    case '{':
      return object(p + 1, depth + 1);
    case '[':
      return array(p + 1, depth + 1);
    case 't':
      builder_.boolean(true);
      return literal(p, "true");
    case 'f':
      builder_.boolean(false);
      return literal(p, "false");
    case 'n':
      builder_.null();
      return literal(p, "null");
    case 'N':
      builder_.real(std::numeric_limits<double>::quiet_NaN());
      return literal(p, "NaN");
    case 'I':
      builder_.real(std::numeric_limits<double>::infinity());
      return literal(p, "Infinity");
    default:
      return number(p);
  }
}

char* Parser::object(char* p, std::size_t depth) {
  if (depth > kMaxDepth) return nullptr;  // an empty container counts as a level too
  p = skip_space(p);
  if (*p == '}') {
    builder_.end_object(0);
    return p + 1;
  }
  p = member(p, depth);
  return p == nullptr ? nullptr : rest_of_object(p, depth, 1);
}

char* Parser::member(char* p, std::size_t depth) {
  if (*p != '"') return nullptr;
  p = string(p + 1, true);
  if (p == nullptr) return nullptr;
  p = skip_space(p);
  if (*p != ':') return nullptr;
  return value(skip_space(p + 1), depth);
}

char* Parser::rest_of_object(char* p, std::size_t depth, std::size_t read) {
  for (;;) {
    p = skip_space(p);
    if (*p == '}') break;
    if (*p != ',') return nullptr;
    p = member(skip_space(p + 1), depth);
    if (p == nullptr) return nullptr;
    ++read;
  }
  builder_.end_object(read);
  return p + 1;
}

char* Parser::array(char* p, std::size_t depth) {
  if (depth > kMaxDepth) return nullptr;
  p = skip_space(p);
  std::size_t elements = 0;
  if (*p != ']') {
    // Made when the list holds an object, so that deep lists of other values
    // make none.
    RecordLayout* records = nullptr;
    for (;;) {
      if (records == nullptr && *p == '{' && records_by_layout_) records = &records_at(depth);
      if (records == nullptr) {
        p = value(p, depth);
      } else if (*p == '{' && records->fits(p, depth)) {
        p = record(p, depth + 1, *records);
      } else {
        p = value(p, depth);
        if (p != nullptr) records->learn(builder_.last(), depth);
      }
      if (p == nullptr) return nullptr;
      ++elements;
      p = skip_space(p);
      if (*p == ']') break;
      if (*p != ',') return nullptr;
      p = skip_space(p + 1);
    }
  }
  builder_.end_array(elements);
  return p + 1;
}

// The names are taken as they are, and only the values are read; at the first
// difference the ordinary rules go on from where it stands.
char* Parser::record(char* p, std::size_t depth, const RecordLayout& records) {
  if (depth > kMaxDepth) return nullptr;
  const std::size_t members = records.members();
  for (std::size_t i = 0; i < members; ++i) {
    if (i != 0 && !records.before_value_at(p, i)) return rest_of_object(p, depth, i);
    p += records.before_value_size(i);
    builder_.member_name(records.name(i));
    p = value(skip_space(p), depth);
    if (p == nullptr) return nullptr;
  }
  if (!records.closing_at(p)) return rest_of_object(p, depth, members);
  builder_.end_object(members, &records.name(0));
  ++report_.records_by_layout;
  return p + records.closing_size();
}

// p is just past the opening quote. A string is runs of bytes that stand for
// themselves, between escapes. Bytes above 0x7F are checked as UTF-8 in the
// runs: they are not valid anywhere else in JSON, so the grammar alone refuses
// them outside strings. Escapes are decoded in place: the decoded text is
// never longer.
char* Parser::string(char* p, bool member_name) {
  // The longest escape, a pair of surrogates, with the quote after it.
  constexpr std::size_t kEscapeBytes = 13;
  char* start = p;
  char* out = p;
  bool escaped = false;
  for (;;) {
    const PlainRun run = plain_run(p);
    report_.bytewise_runs += run.bytewise ? 1 : 0;
    if (out != p) std::memmove(out, p, run.length);
    out += run.length;
    p += run.length;
    if (run.valid && *p == '"') break;
    if (input_.cut_within(p, kEscapeBytes)) {
      // The string goes on in the next chunk, which begins with what was
      // read of it (its escapes already decoded), so it is read on from there.
      const auto decoded = out - start;
      const auto read = p - start;
      start = input_.next(start);
      out = start + decoded;
      p = start + read;
      continue;
    }
    if (!run.valid || *p != '\\') return nullptr;  // a control character, or the end of the text
    p = escape(p + 1, out);
    if (p == nullptr) return nullptr;
    escaped = true;
  }
  const std::string_view text(start, static_cast<std::size_t>(out - start));
  const bool plain = !escaped || !needs_escaping(text);
  if (member_name) {
    builder_.member_name(text, plain);
  } else {
    builder_.string(text, plain);
  }
  return p + 1;
}

// p is just past a backslash; writes the character at `out` and moves it on.
char* Parser::escape(char* p, char*& out) {
  constexpr std::string_view kLetters = "\"\\/bfnrt";
  constexpr std::string_view kMeanings = "\"\\/\b\f\n\r\t";
  if (*p != 'u') {
    const std::size_t i = kLetters.find(*p);
    if (i == std::string_view::npos) return nullptr;  // the NUL at the end among others
    *out++ = kMeanings[i];
    return p + 1;
  }
  int cp = hex4(p + 1);
  if (cp < 0) return nullptr;
  p += 5;
  // A high surrogate and a low one escaped right after it are one code point;
  // a surrogate alone is kept as it is.
  if (cp >= 0xD800 && cp <= 0xDBFF && p[0] == '\\' && p[1] == 'u') {
    const int low = hex4(p + 2);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      p += 6;
    }
  }
  out = put_code_point(out, static_cast<unsigned>(cp));
  return p;
}

char* Parser::number(char* p) {
  // A number that runs into the end of a chunk cut inside its line may go on
  // in the next one: it is read again from its start there. Nothing is given
  // to the builder before its end is known.
  char* start = p;
  const auto at_cut = [&] { return input_.cut_within(p, 1); };
  for (;;) {
    p = start;
    const bool negative = *p == '-';
    if (negative) ++p;
    if (negative && *p == 'I') {
      builder_.real(-std::numeric_limits<double>::infinity());
      return literal(p, "Infinity");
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
      if (!at_cut()) return nullptr;
      start = input_.next(start);
      continue;
    }
    bool integer = true;
    int decimals = 0;
    if (*p == '.') {
      ++p;
      if (!is_digit(*p)) {
        if (!at_cut()) return nullptr;
        start = input_.next(start);
        continue;
      }
      const int before = count;
      take_digits();
      decimals = count - before;
      integer = false;
    }
    bool exponent = false;
    if (*p == 'e' || *p == 'E') {
      ++p;
      if (*p == '+' || *p == '-') ++p;
      if (!is_digit(*p)) {
        if (!at_cut()) return nullptr;
        start = input_.next(start);
        continue;
      }
      while (is_digit(*p)) ++p;
      integer = false;
      exponent = true;
    }
    if (at_cut()) {
      start = input_.next(start);
      continue;
    }
    if (integer && count <= 18) {
      const auto value = static_cast<std::int64_t>(digits);
      builder_.integer(negative ? -value : value);  // "-0" becomes 0, as its value says
      return p;
    }
    if (!integer && !exponent && count <= 15) {
      // Both the digits (below 10^15 < 2^53) and the power of ten (at most 10^15)
      // are exact doubles, so one correctly rounded division gives the correctly
      // rounded value of the decimal text.
      const double value = static_cast<double>(digits) / kPowersOfTen[decimals];
      builder_.real(negative ? -value : value);
      return p;
    }
    const std::string_view text(start, static_cast<std::size_t>(p - start));
    if (integer) {
      std::int64_t value = 0;
      if (std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc()) {
        builder_.integer(value);
      } else {
        builder_.big_integer(text);
      }
      return p;
    }
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    builder_.real(result.ec == std::errc() ? value : out_of_range_value(text));
    return p;
  }
}

}  // namespace

std::optional<Document> parse_json(const ReadSome& read, std::size_t size,
                                   const ReadOptions& options) {
  Document doc;
  TreeBuilder builder(doc, options.document_bytes != 0 ? options.document_bytes : size,
                      options.open_values, options.lists_in_place);
  ChunkedInput input(read, size, options.chunk_size);
  Parser parser(input, builder, options.records_by_layout);
  const bool accepted = parser.document();
  if (options.report != nullptr) {
    *options.report = parser.report();
    options.report->lists_in_place = builder.lists_in_place();
  }
  if (!accepted) return std::nullopt;
  return doc;
}

std::optional<Document> parse_json(std::string_view text, const ReadOptions& options) {
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  const ReadSome from_text = [&text](char* into, std::size_t room) {
    const std::size_t n = std::min(room, text.size());
    if (n != 0) std::memcpy(into, text.data(), n);
    text.remove_prefix(n);
    return static_cast<std::ptrdiff_t>(n);
  };
  return parse_json(from_text, text.size(), options);
}

}  // namespace json
