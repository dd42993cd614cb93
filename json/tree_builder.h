// Builds a Document from the reader's events, in the order of the text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/chunked_input.h"
#include "json/document.h"

namespace json {

// Values are gathered on a stack: an object's member names and values, or an
// array's elements, lie on it until the container ends and they move into
// the document as its block. Texts are copied into the document, since the
// reader's buffer is reused.
//
// A long list whose elements fill the stack from (nearly) its bottom keeps
// the stack's block as its own, the stack going on in a new one, instead of
// being copied out of it: a large load spends most of its time on fresh
// memory (docs/performance.md), and the copy would take as much again as the
// list itself.
class TreeBuilder {
 public:
  // The texts given lie in the reader's chunk, whose padding lets this many
  // bytes be read from the start of any of them.
  static constexpr std::size_t kShortText = 32;
  static_assert(kShortText <= ChunkedInput::kPadding);
  // Lists of at least this many elements may keep the stack's block.
  static constexpr std::size_t kListInPlace = 4096;

  // The document's memory starts with a block of `document_bytes` from the
  // heap; the stack has room for `open_values` before it grows.
  // `lists_in_place`: long lists may keep the stack's block.
  TreeBuilder(Document& doc, std::size_t document_bytes, std::size_t open_values,
              bool lists_in_place);

  void null() { push(Node::null_value()); }
  void boolean(bool value) { push(Node::boolean_value(value)); }
  void integer(std::int64_t value) { push(Node::integer_value(value)); }
  void real(double value) { push(Node::real_value(value)); }
  // An integer too large for 64 bits, as its decimal text.
  void big_integer(std::string_view digits);
  // `plain`: nothing in the string needs escaping in the written form.
  void string(std::string_view text, bool plain);
  void member_name(std::string_view text, bool plain);
  // A name met before, as the node it was given then.
  void member_name(const Node& name) { push(name); }
  // The container whose members or elements were the last ones given ends.
  void end_object(std::size_t members);
  // The same, when the members' names are known to be distinct and to be the
  // block `names` of the document.
  void end_object(std::size_t members, const Node* names);
  void end_array(std::size_t elements);
  // The value given last.
  const Node& last() const { return stack_.get()[stack_size_ - 1]; }
  // The one value given is the document's root.
  void finish();

  // Lists that kept the stack's block, so far.
  std::size_t lists_in_place() const { return lists_in_place_count_; }

 private:
  void push(const Node& value) {
    if (stack_size_ == stack_capacity_) grow_stack(stack_size_ + 1);
    stack_.get()[stack_size_++] = value;
  }
  // Room for at least `values` on the stack, in a block twice as large or more.
  void grow_stack(std::size_t values);
  // A block for `count` nodes, unmade, from the heap.
  static Document::NodeBlock node_block(std::size_t count);
  // Hands the stack's block to the document, where the nodes from `start` on
  // stay as a list's elements, and goes on with the `start` below them in a
  // new block; returns where the elements lie.
  Node* keep_stack_block(std::size_t start);

  Node string_node(std::string_view text, bool plain);
  // A copy of `text` in the document.
  const char* copy_text(std::string_view text);
  // Keeps the first place and the last value of each name among `members`
  // pairs of name and value at `pairs`; returns how many remain.
  static std::size_t drop_duplicate_members(Node* pairs, std::size_t members);
  // True when both are copies of one string node.
  static bool same_node(const Node& a, const Node& b) {
    return a.chars_ == b.chars_ && a.size_ == b.size_ && a.kind_ == b.kind_ && a.flags_ == b.flags_;
  }
  // The block of names of an object's pairs: the one made last when the names
  // are the same (as in the records of a list), else a new one.
  Node* names_block(const Node* pairs, std::size_t members);

  Document& doc_;
  const bool lists_in_place_;
  // The stack's storage is taken unmade, so that room reserved and not used
  // is never touched.
  Document::NodeBlock stack_;
  std::size_t stack_size_ = 0;
  std::size_t stack_capacity_ = 0;
  // Texts are copied into blocks of their own, cut from the document's arena,
  // so that the nodes of a list of records lie next to each other.
  char* text_room_ = nullptr;
  char* text_room_end_ = nullptr;
  // Member names recur in every record: the last few are looked up before a
  // new node is made, so that the records' names are the same nodes and their
  // objects can share one block of names.
  static constexpr std::size_t kRecentNames = 8;
  std::array<Node, kRecentNames> recent_names_{};
  std::size_t recent_count_ = 0;
  std::size_t next_recent_ = 0;
  Node* last_names_ = nullptr;
  std::size_t last_names_count_ = 0;
  std::size_t lists_in_place_count_ = 0;
};

}  // namespace json
