// A JSON document: a generic, ordered value tree held compactly.
//
// Every value is one 16-byte Node. String bytes, like all nodes, live in the
// Document's arena (a long list read from text may keep the block the reader
// gathered its elements in, which the Document owns beside it); arrays point
// at a block of their element nodes. An
// object points at a block of its value nodes, preceded by one header node
// that points at the block of its member names; objects with the same names
// in the same order (the records of a list) share one block of names. Nodes
// have no destructor: the whole tree goes away with its Document, so even a
// very deep tree is freed without recursion.
#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <span>
#include <string_view>
#include <vector>

namespace json {

enum class Kind : std::uint8_t { null, boolean, integer, big_integer, real, string, array, object };

class Document;

class Node {
 public:
  Node() : integer_(0) {}

  Kind kind() const { return kind_; }
  bool is_object() const { return kind_ == Kind::object; }
  bool is_array() const { return kind_ == Kind::array; }
  bool is_string() const { return kind_ == Kind::string; }
  bool is_number() const {
    return kind_ == Kind::integer || kind_ == Kind::big_integer || kind_ == Kind::real;
  }

  bool boolean() const { return integer_ != 0; }
  std::int64_t integer() const { return integer_; }
  double real() const { return real_; }
  // The string's UTF-8 bytes (lone surrogates from \u escapes kept as WTF-8),
  // or the decimal digits of an integer too large for 64 bits.
  std::string_view text() const { return {chars_, size_}; }
  // Numeric value of any number kind (big integers rounded to nearest double).
  double number() const { return kind_ == Kind::real ? real_ : other_number(); }

  // Arrays: the elements. Objects: the member count; see key()/value().
  std::uint32_t size() const { return size_; }
  std::span<const Node> elements() const { return {children_, size_}; }
  std::string_view key(std::uint32_t i) const { return key_node(i).text(); }
  // The string node of an object's i-th member name.
  const Node& key_node(std::uint32_t i) const { return children_[-1].children_[i]; }
  const Node& value(std::uint32_t i) const { return children_[i]; }
  // The member named `name` of an object, or nullptr.
  const Node* find(std::string_view name) const;

  // True when the string needs no escaping in the written form.
  bool plain_string() const { return (flags_ & kPlain) != 0; }

  static Node null_value() { return Node(); }
  static Node boolean_value(bool b) { return scalar(Kind::boolean, b ? 1 : 0); }
  static Node integer_value(std::int64_t v) { return scalar(Kind::integer, v); }
  static Node real_value(double v) {
    Node n;
    n.kind_ = Kind::real;
    n.real_ = v;
    return n;
  }
  static Node empty_array() { return scalar(Kind::array, 0); }
  static Node empty_object() { return scalar(Kind::object, 0); }

 private:
  double other_number() const;

  friend class Document;
  friend class TreeBuilder;

  static Node scalar(Kind kind, std::int64_t bits) {
    Node n;
    n.kind_ = kind;
    n.integer_ = bits;  // a null pointer for the containers
    return n;
  }

  static constexpr std::uint8_t kPlain = 1;     // string: nothing to escape
  static constexpr std::uint8_t kGrowable = 2;  // container: block capacity is bit_ceil(size)

  union {
    double real_;
    std::int64_t integer_;
    const char* chars_;
    Node* children_;
  };
  std::uint32_t size_ = 0;
  Kind kind_ = Kind::null;
  std::uint8_t flags_ = 0;
};
static_assert(sizeof(Node) == 16);

// Deep equality: member order counts; reals compare by bit pattern, except that
// any NaN equals any NaN.
bool operator==(const Node& a, const Node& b);

class Document {
 public:
  Document();
  Document(Document&& other) noexcept;
  Document& operator=(Document&& other) noexcept;
  ~Document();

  const Node& root() const { return root_; }
  Node& root() { return root_; }

  // New values whose storage this document owns.
  Node make_string(std::string_view utf8);
  Node make_object(std::span<const std::pair<std::string_view, Node>> members);
  // A deep copy of `value`, which may belong to another document, whose
  // storage this document owns.
  Node copy_of(const Node& value);

  // Containers of this document grow at the end and shrink from the end only.
  void append(Node& array, const Node& value);
  void append_member(Node& object, std::string_view name, const Node& value);
  void remove_last(Node& container);
  Node* find(Node& object, std::string_view name);

 private:
  friend class TreeBuilder;
  // Frees a block of nodes taken from ::operator new unmade: nodes have no
  // destructor to run.
  struct FreeNodes {
    void operator()(Node* nodes) const noexcept { ::operator delete(nodes); }
  };
  using NodeBlock = std::unique_ptr<Node, FreeNodes>;

  Node* allocate_nodes(std::size_t count);
  // An object's block of `members` values after its header, whose names are
  // the block `names`.
  Node* allocate_object(std::size_t members, const Node* names);
  void grow(Node& array);

  std::unique_ptr<std::pmr::monotonic_buffer_resource> arena_;
  // Blocks of nodes outside the arena that containers point into.
  std::vector<NodeBlock> blocks_;
  Node root_;
};

bool operator==(const Document& a, const Document& b);

}  // namespace json
