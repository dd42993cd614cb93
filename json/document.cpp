#include "json/document.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "json/utf8.h"

namespace json {

namespace {

double big_integer_value(std::string_view digits) {
  double value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  (void)end;
  if (error == std::errc::result_out_of_range) {
    value = std::numeric_limits<double>::infinity();
    if (!digits.empty() && digits.front() == '-') value = -value;
  }
  return value;
}

std::size_t growable_capacity(std::size_t items) {
  return std::max<std::size_t>(4, std::bit_ceil(items));
}

}  // namespace

double Node::other_number() const {
  switch (kind_) {
    case Kind::integer:
      return static_cast<double>(integer_);
    case Kind::big_integer:
      return big_integer_value(text());
    case Kind::real:
      return real_;
    default:
      return std::numeric_limits<double>::quiet_NaN();
  }
}

const Node* Node::find(std::string_view name) const {
  if (kind_ != Kind::object) return nullptr;
  for (std::uint32_t i = 0; i < size_; ++i) {
    if (key(i) == name) return &children_[i];
  }
  return nullptr;
}

bool operator==(const Node& a, const Node& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::null:
      return true;
    case Kind::boolean:
      return a.boolean() == b.boolean();
    case Kind::integer:
      return a.integer() == b.integer();
    case Kind::real:
      if (std::isnan(a.real()) && std::isnan(b.real())) return true;
      return std::bit_cast<std::uint64_t>(a.real()) == std::bit_cast<std::uint64_t>(b.real());
    case Kind::big_integer:
    case Kind::string:
      return a.text() == b.text();
    case Kind::array:
      return std::ranges::equal(a.elements(), b.elements());
    case Kind::object:
      if (a.size() != b.size()) return false;
      for (std::uint32_t i = 0; i < a.size(); ++i) {
        if (a.key(i) != b.key(i) || !(a.value(i) == b.value(i))) return false;
      }
      return true;
  }
  return false;
}

Document::Document() : arena_(std::make_unique<std::pmr::monotonic_buffer_resource>()) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&& other) noexcept {
  // The old document is released whole, in the order its destructor keeps,
  // before the other's parts move in.
  Document old(std::move(*this));
  arena_ = std::move(other.arena_);
  blocks_ = std::move(other.blocks_);
  root_ = other.root_;
  return *this;
}
Document::~Document() = default;

Node* Document::allocate_nodes(std::size_t count) {
  if (count == 0) return nullptr;
  return static_cast<Node*>(arena_->allocate(count * sizeof(Node), alignof(Node)));
}

Node* Document::allocate_object(std::size_t members, const Node* names) {
  // An object of three members fills one cache line exactly with its header:
  // aligned, a walk over one member of each of a list of them touches one line
  // per object.
  const std::size_t bytes = (members + 1) * sizeof(Node);
  auto* block = static_cast<Node*>(arena_->allocate(bytes, bytes == 64 ? 64 : alignof(Node)));
  block[0] = Node::empty_array();
  block[0].children_ = const_cast<Node*>(names);  // a block of names is never written through it
  block[0].size_ = static_cast<std::uint32_t>(members);
  return block + 1;
}

Node Document::make_string(std::string_view utf8) {
  Node n;
  n.kind_ = Kind::string;
  char* storage = static_cast<char*>(arena_->allocate(std::max<std::size_t>(1, utf8.size()), 1));
  std::memcpy(storage, utf8.data(), utf8.size());
  n.chars_ = storage;
  n.size_ = static_cast<std::uint32_t>(utf8.size());
  if (!needs_escaping(utf8)) n.flags_ |= Node::kPlain;
  return n;
}

Node Document::make_object(std::span<const std::pair<std::string_view, Node>> members) {
  Node n = Node::empty_object();
  if (members.empty()) return n;
  Node* names = allocate_nodes(members.size());
  n.children_ = allocate_object(members.size(), names);
  n.size_ = static_cast<std::uint32_t>(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    names[i] = make_string(members[i].first);
    n.children_[i] = members[i].second;
  }
  return n;
}

Node Document::copy_of(const Node& value) {
  switch (value.kind()) {
    case Kind::string:
    case Kind::big_integer: {
      Node copy = make_string(value.text());
      copy.kind_ = value.kind_;
      copy.flags_ = value.flags_;
      return copy;
    }
    case Kind::array: {
      Node copy = Node::empty_array();
      copy.children_ = allocate_nodes(value.size());
      copy.size_ = value.size();
      for (std::uint32_t i = 0; i < value.size(); ++i)
        copy.children_[i] = copy_of(value.elements()[i]);
      return copy;
    }
    case Kind::object: {
      if (value.size() == 0) return Node::empty_object();
      Node copy = Node::empty_object();
      Node* names = allocate_nodes(value.size());
      copy.children_ = allocate_object(value.size(), names);
      copy.size_ = value.size();
      for (std::uint32_t i = 0; i < value.size(); ++i) {
        names[i] = make_string(value.key(i));
        copy.children_[i] = copy_of(value.value(i));
      }
      return copy;
    }
    default:
      return value;  // held in the node itself
  }
}

void Document::grow(Node& array) {
  const std::size_t items = array.size_;
  const bool full = !(array.flags_ & Node::kGrowable) || items == growable_capacity(items);
  if (!full) return;
  Node* block = allocate_nodes(growable_capacity(items + 1));
  if (items != 0) std::memcpy(block, array.children_, items * sizeof(Node));
  array.children_ = block;
  array.flags_ |= Node::kGrowable;
}

void Document::append(Node& array, const Node& value) {
  grow(array);
  array.children_[array.size_++] = value;
}

void Document::append_member(Node& object, std::string_view name, const Node& value) {
  // The names may be shared with other objects: the object gets blocks of its
  // own. Members are added rarely (a missing list), so copying is fine.
  const std::size_t members = object.size_;
  Node* names = allocate_nodes(members + 1);
  Node* values = allocate_object(members + 1, names);
  for (std::size_t i = 0; i < members; ++i) {
    names[i] = object.key_node(static_cast<std::uint32_t>(i));
    values[i] = object.children_[i];
  }
  names[members] = make_string(name);
  values[members] = value;
  object.children_ = values;
  object.size_ = static_cast<std::uint32_t>(members + 1);
}

void Document::remove_last(Node& container) {
  if (container.size_ > 0) --container.size_;
}

Node* Document::find(Node& object, std::string_view name) {
  return const_cast<Node*>(std::as_const(object).find(name));
}

bool operator==(const Document& a, const Document& b) {
  return a.root() == b.root();
}

}  // namespace json
