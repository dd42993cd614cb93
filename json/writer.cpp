#include "json/writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "json/number_text.h"

namespace json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Longest text of one integer value.
constexpr std::size_t kIntegerTextMax = 24;

// Size of the pieces handed to a sink.
constexpr std::size_t kPieceSize = 256 * 1024;

// The text being written, in a buffer that is sized ahead of each piece and
// written through a cursor: no per-character bookkeeping. With a sink, the
// buffer is handed over whenever it fills and then reused.
class TextOut {
 public:
  explicit TextOut(const std::function<bool(std::string_view)>* sink = nullptr) : sink_(sink) {
    if (sink_ != nullptr) text_.resize(kPieceSize);
    cursor_ = text_.data();
    limit_ = text_.data() + text_.size();
  }
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;

  // At least `n` writable bytes at the returned cursor; advance with `wrote`.
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(limit_ - cursor_) < n) make_room(n);
    return cursor_;
  }
  void wrote(char* new_cursor) { cursor_ = new_cursor; }

  std::string take() {
    text_.resize(used());
    return std::move(text_);
  }

  // Hands the rest to the sink; false when the sink refused any piece.
  bool finish() {
    flush();
    return !refused_;
  }

 private:
  std::size_t used() const { return static_cast<std::size_t>(cursor_ - text_.data()); }

  void flush() {
    if (!refused_ && used() != 0) refused_ = !(*sink_)(std::string_view(text_.data(), used()));
    cursor_ = text_.data();  // after a refusal the rest is dropped
  }

  void make_room(std::size_t n) {
    if (sink_ != nullptr) {
      flush();
      if (text_.size() >= n) return;
    }
    const std::size_t kept = used();
    text_.resize(std::max({text_.size() * 2, kept + n, std::size_t{4096}}));
    cursor_ = text_.data() + kept;
    limit_ = text_.data() + text_.size();
  }

  const std::function<bool(std::string_view)>* sink_;
  std::string text_;
  char* cursor_;
  char* limit_;
  bool refused_ = false;
};

// Copies `n` bytes and returns the end. Runs of up to 64 bytes, such as the
// dates, notes and layout between the values of records, are copied as a few
// overlapping words: a library call would cost more than the copy.
inline char* copy_bytes(char* out, const char* from, std::size_t n) {
  struct Block {
    std::uint64_t low, high;
  };
  const auto copy = [](char* to, const char* source, auto word) {
    std::memcpy(&word, source, sizeof word);
    std::memcpy(to, &word, sizeof word);
  };
  if (n <= 16) {
    if (n >= 8) {
      const char* last = from + n - 8;
      std::uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, last, 8);
      std::memcpy(out, &head, 8);
      std::memcpy(out + n - 8, &tail, 8);
    } else if (n >= 4) {
      std::uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + n - 4, 4);
      std::memcpy(out, &head, 4);
      std::memcpy(out + n - 4, &tail, 4);
    } else if (n != 0) {
      const char first = from[0], middle = from[n / 2], last = from[n - 1];
      out[0] = first;
      out[n / 2] = middle;
      out[n - 1] = last;
    }
    return out + n;
  }
  if (n <= 32) {
    Block head, tail;
    std::memcpy(&head, from, 16);
    std::memcpy(&tail, from + n - 16, 16);
    std::memcpy(out, &head, 16);
    std::memcpy(out + n - 16, &tail, 16);
    return out + n;
  }
  if (n <= 64) {
    copy(out, from, Block{});
    copy(out + 16, from + 16, Block{});
    copy(out + n - 32, from + n - 32, Block{});
    copy(out + n - 16, from + n - 16, Block{});
    return out + n;
  }
  std::memcpy(out, from, n);
  return out + n;
}

char* put(char* out, std::string_view s) {
  return copy_bytes(out, s.data(), s.size());
}

char* put_unicode_escape(char* out, unsigned code) {
  *out++ = '\\';
  *out++ = 'u';
  *out++ = kHex[(code >> 12) & 0xF];
  *out++ = kHex[(code >> 8) & 0xF];
  *out++ = kHex[(code >> 4) & 0xF];
  *out++ = kHex[code & 0xF];
  return out;
}

// The longest escaped form of `size` bytes: a control character becomes six.
std::size_t escaped_size_max(std::size_t size) {
  return 6 * size;
}

// The letter of the two-character escape for each byte that has one ("\n"
// for a line end); 0 for the rest.
constexpr auto kShortEscapes = [] {
  std::array<char, 256> letters{};
  letters['"'] = '"';
  letters['\\'] = '\\';
  letters['\n'] = 'n';
  letters['\r'] = 'r';
  letters['\t'] = 't';
  letters['\b'] = 'b';
  letters['\f'] = 'f';
  return letters;
}();

char* put_escaped(char* out, std::string_view s) {
  std::size_t run = 0;  // start of the pending run of bytes written as they are
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    const bool surrogate =
        c == 0xED && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0xA0;
    if (c >= 0x20 && c != '"' && c != '\\' && !surrogate) continue;
    out = put(out, s.substr(run, i - run));
    if (const char letter = kShortEscapes[c]; letter != 0) {
      *out++ = '\\';
      *out++ = letter;
    } else if (surrogate) {  // a lone surrogate cannot be written as UTF-8
      const unsigned code = 0xD000u | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                            (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
      out = put_unicode_escape(out, code);
      i += 2;
    } else {
      out = put_unicode_escape(out, c);
    }
    run = i + 1;
  }
  return put(out, s.substr(run));
}

// A string with its quotes; `out` has room for string_size_max(s).
char* put_string(char* out, const Node& s, bool plain) {
  *out++ = '"';
  out = plain ? put(out, s.text()) : put_escaped(out, s.text());
  *out++ = '"';
  return out;
}

std::size_t string_size_max(const Node& s, bool plain) {
  return 2 + (plain ? s.size() : escaped_size_max(s.size()));
}

// ",\n" and the indentation of the levels most documents have.
constexpr std::size_t kSpacesMax = 48;
constexpr auto kLineAndSpaces = [] {
  std::array<char, 2 + kSpacesMax> text{};
  text[0] = ',';
  text[1] = '\n';
  for (std::size_t i = 2; i < text.size(); ++i) text[i] = ' ';
  return text;
}();

// A line end, after a comma when `comma`, and the indentation of `level`.
char* put_line_and_indent(char* out, bool comma, std::size_t level) {
  const std::size_t spaces = 2 * level;
  if (spaces <= kSpacesMax) {
    return copy_bytes(out, kLineAndSpaces.data() + (comma ? 0 : 1), spaces + (comma ? 2 : 1));
  }
  if (comma) *out++ = ',';
  *out++ = '\n';
  std::memset(out, ' ', spaces);
  return out + spaces;
}

bool is_leaf(const Node& value) {
  return (value.kind() != Kind::array && value.kind() != Kind::object) || value.size() == 0;
}

// Most room a leaf (a scalar or an empty container) takes.
std::size_t leaf_size_max(const Node& value) {
  switch (value.kind()) {
    case Kind::integer:
      return kIntegerTextMax;
    case Kind::big_integer:
      return value.size();
    case Kind::real:
      return kRealTextMax;
    case Kind::string:
      return string_size_max(value, value.plain_string());
    default:
      return 5;  // "false"
  }
}

// A leaf at `out`, which has room for leaf_size_max(value).
char* put_leaf(char* out, const Node& value) {
  switch (value.kind()) {
    case Kind::null:
      return put(out, "null");
    case Kind::boolean:
      return put(out, value.boolean() ? "true" : "false");
    case Kind::integer:
      return std::to_chars(out, out + kIntegerTextMax, value.integer()).ptr;
    case Kind::big_integer:
      return put(out, value.text());
    case Kind::real:
      return out + format_real(value.real(), out);
    case Kind::string:
      return put_string(out, value, value.plain_string());
    case Kind::array:
      return put(out, "[]");
    case Kind::object:
      return put(out, "{}");
  }
  return out;
}

char* put_closing(char* out, const Node& container, std::size_t level) {
  out = put_line_and_indent(out, false, level);
  *out++ = container.kind() == Kind::array ? ']' : '}';
  return out;
}

// Most room the members of an object take, when every value is a leaf (as in
// a record); 0 otherwise.
std::size_t flat_object_size_max(const Node& object, std::size_t level) {
  const std::size_t indent = 2 * (level + 1);
  std::size_t size = 1 + 2 + 2 * level;  // "{", and the line end, indent and "}"
  for (std::uint32_t i = 0; i < object.size(); ++i) {
    const Node& value = object.value(i);
    if (!is_leaf(value)) return 0;
    const Node& key = object.key_node(i);
    size += 2 + indent + string_size_max(key, key.plain_string()) + 2 + leaf_size_max(value);
  }
  return size;
}

// The text around the values of records. The records of a list are objects of
// leaves that share one block of names; for them, the text before each value
// (a brace or comma, the line end, indentation, the name and ": ") and the
// text after the last one (line end, indentation, brace) are made once, and
// each record is written as those pieces and its values.
class RecordLayout {
 public:
  // Writes `object` at `level` and returns true when it is such a record.
  bool write(TextOut& text, const Node& object, std::size_t level) {
    if (object.kind() != Kind::object || object.size() == 0) return false;
    const Node* names = &object.key_node(0);
    if (names != names_ || object.size() != members_ || level != level_) {
      if (!make(object, level)) return false;
    }
    std::size_t size = fixed_size_;
    for (std::uint32_t i = 0; i < members_; ++i) {
      const Node& value = object.value(i);
      if (!is_leaf(value)) return false;
      size += leaf_size_max(value);
    }
    char* out = text.room(size);
    for (std::uint32_t i = 0; i < members_; ++i) {
      out = copy_bytes(out, pieces_[i].text.data(), pieces_[i].length);
      out = put_leaf(out, object.value(i));
    }
    text.wrote(copy_bytes(out, closing_.text.data(), closing_.length));
    return true;
  }

 private:
  static constexpr std::size_t kMaxMembers = 8;
  struct Piece {
    std::array<char, 64> text;
    std::size_t length = 0;
  };

  // Makes the pieces for the names of `object`; false when they may not fit.
  bool make(const Node& object, std::size_t level) {
    names_ = nullptr;
    const std::size_t members = object.size();
    if (members > kMaxMembers || 2 + 2 * level > closing_.text.size()) return false;
    fixed_size_ = 0;
    for (std::uint32_t i = 0; i < members; ++i) {
      const Node& key = object.key_node(i);
      const bool plain = key.plain_string();
      Piece& piece = pieces_[i];
      if (2 + 1 + 2 * (level + 1) + string_size_max(key, plain) + 2 > piece.text.size())
        return false;
      char* out = piece.text.data();
      if (i == 0) *out++ = '{';
      out = put_line_and_indent(out, i != 0, level + 1);
      out = put_string(out, key, plain);
      out = put(out, ": ");
      piece.length = static_cast<std::size_t>(out - piece.text.data());
      fixed_size_ += piece.length;
    }
    char* out = put_closing(closing_.text.data(), object, level);
    closing_.length = static_cast<std::size_t>(out - closing_.text.data());
    fixed_size_ += closing_.length;
    names_ = &object.key_node(0);
    members_ = static_cast<std::uint32_t>(members);
    level_ = level;
    return true;
  }

  const Node* names_ = nullptr;  // the block of names the pieces were made for
  std::uint32_t members_ = 0;
  std::size_t level_ = 0;
  std::array<Piece, kMaxMembers> pieces_{};
  Piece closing_{};
  std::size_t fixed_size_ = 0;
};

void write_value(TextOut& text, RecordLayout& records, const Node& value, std::size_t level) {
  if (is_leaf(value)) {
    text.wrote(put_leaf(text.room(leaf_size_max(value)), value));
    return;
  }
  const std::size_t indent = 2 * (level + 1);
  if (value.kind() == Kind::array) {
    text.wrote(put(text.room(1), "["));
    for (std::uint32_t i = 0; i < value.size(); ++i) {
      text.wrote(put_line_and_indent(text.room(2 + indent), i != 0, level + 1));
      const Node& element = value.elements()[i];
      if (!records.write(text, element, level + 1)) write_value(text, records, element, level + 1);
    }
    text.wrote(put_closing(text.room(2 + 2 * level), value, level));
    return;
  }
  // An object of leaves in one reserved stretch.
  if (const std::size_t size = flat_object_size_max(value, level)) {
    char* out = text.room(size);
    *out++ = '{';
    for (std::uint32_t i = 0; i < value.size(); ++i) {
      const Node& key = value.key_node(i);
      out = put_line_and_indent(out, i != 0, level + 1);
      out = put_string(out, key, key.plain_string());
      out = put(out, ": ");
      out = put_leaf(out, value.value(i));
    }
    text.wrote(put_closing(out, value, level));
    return;
  }
  text.wrote(put(text.room(1), "{"));
  for (std::uint32_t i = 0; i < value.size(); ++i) {
    const Node& key = value.key_node(i);
    const bool plain = key.plain_string();
    char* out = text.room(2 + indent + string_size_max(key, plain) + 2);
    out = put_line_and_indent(out, i != 0, level + 1);
    out = put_string(out, key, plain);
    out = put(out, ": ");
    text.wrote(out);
    write_value(text, records, value.value(i), level + 1);
  }
  text.wrote(put_closing(text.room(2 + 2 * level), value, level));
}

}  // namespace

std::string write_json(const Node& value) {
  TextOut text;
  RecordLayout records;
  write_value(text, records, value, 0);
  return text.take();
}

bool write_json(const Node& value, const std::function<bool(std::string_view)>& sink) {
  TextOut text(&sink);
  RecordLayout records;
  write_value(text, records, value, 0);
  return text.finish();
}

}  // namespace json
