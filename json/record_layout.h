// Records: the objects of a list that all have the same member names in the
// same order, as lists of like items have. The writer lays them out alike, so
// the reader learns the layout from one record and reads most of the text of
// the next ones by comparison.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "json/chunked_input.h"
#include "json/document.h"

namespace json {

// The layout of records at `level`: the text before each value ("{" or ",",
// the line end, the indentation, the name and ": ") and after the last one
// (line end, indentation, "}") is known from their names; an object whose text
// has these pieces is read by comparing them and reading only its values.
class RecordLayout {
 public:
  // Takes the layout of `value` at `level`, when it is an object that has one.
  void learn(const Node& value, std::size_t level) {
    if (!value.is_object() || value.size() == 0 || value.size() > kMaxMembers) return;
    if (&value.key_node(0) == names_ && level == level_) return;  // the one there is
    names_ = nullptr;
    for (std::uint32_t i = 0; i < value.size(); ++i) {
      const Node& name = value.key_node(i);
      if (!name.plain_string()) return;
      std::string& piece = before_[i];
      piece.assign(1, i == 0 ? '{' : ',');
      piece.append(1, '\n').append(2 * level + 2, ' ').append(1, '"');
      piece.append(name.text()).append("\": ");
      if (piece.size() > ChunkedInput::kPadding) return;
    }
    closing_.assign(1, '\n').append(2 * level, ' ').append(1, '}');
    if (closing_.size() > ChunkedInput::kPadding) return;
    names_ = &value.key_node(0);
    members_ = value.size();
    level_ = level;
  }

  // True when an element of an array at `level` starts at p with the layout.
  bool fits(const char* p, std::size_t level) const {
    return names_ != nullptr && level == level_ && before_value_at(p, 0);
  }
  std::size_t members() const { return members_; }
  const Node& name(std::size_t i) const { return names_[i]; }
  std::string_view before_value(std::size_t i) const { return before_[i]; }
  std::string_view closing() const { return closing_; }
  // Pieces are compared as they stand in the text; the chunk's padding holds
  // more bytes than a piece, so the comparisons never read past the buffer.
  bool before_value_at(const char* p, std::size_t i) const {
    return std::memcmp(p, before_[i].data(), before_[i].size()) == 0;
  }
  bool closing_at(const char* p) const {
    return std::memcmp(p, closing_.data(), closing_.size()) == 0;
  }

 private:
  static constexpr std::size_t kMaxMembers = 8;
  const Node* names_ = nullptr;  // the records' block of names; none learned while null
  std::uint32_t members_ = 0;
  std::size_t level_ = 0;
  std::array<std::string, kMaxMembers> before_;
  std::string closing_;
};

}  // namespace json
