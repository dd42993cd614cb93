#include "json/tree_builder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory_resource>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

namespace json {

TreeBuilder::TreeBuilder(Document& doc, std::size_t document_bytes, std::size_t open_values,
                         bool lists_in_place)
    : doc_(doc), lists_in_place_(lists_in_place) {
  doc_.arena_ = std::make_unique<std::pmr::monotonic_buffer_resource>(
      std::max<std::size_t>(1, document_bytes), std::pmr::new_delete_resource());
  grow_stack(std::max<std::size_t>(16, open_values));
}

Document::NodeBlock TreeBuilder::node_block(std::size_t count) {
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(Node)) throw std::bad_alloc();
  return Document::NodeBlock(static_cast<Node*>(::operator new(count * sizeof(Node))));
}

void TreeBuilder::grow_stack(std::size_t values) {
  const std::size_t capacity = std::max(values, 2 * stack_capacity_);
  Document::NodeBlock block = node_block(capacity);
  if (stack_size_ != 0) std::memcpy(block.get(), stack_.get(), stack_size_ * sizeof(Node));
  stack_ = std::move(block);
  stack_capacity_ = capacity;
}

Node* TreeBuilder::keep_stack_block(std::size_t start) {
  // The next list may well be as long: the new block gets as much room, which
  // costs nothing until it is used.
  Document::NodeBlock block = node_block(stack_capacity_);
  if (start != 0) std::memcpy(block.get(), stack_.get(), start * sizeof(Node));
  std::vector<Document::NodeBlock>& kept = doc_.blocks_;
  if (kept.size() == kept.capacity()) kept.reserve(std::max<std::size_t>(4, 2 * kept.size()));
  Node* const elements = stack_.get() + start;
  kept.push_back(std::move(stack_));  // room was made: cannot fail
  stack_ = std::move(block);
  ++lists_in_place_count_;
  return elements;
}

Node TreeBuilder::string_node(std::string_view text, bool plain) {
  Node n;
  n.kind_ = Kind::string;
  n.size_ = static_cast<std::uint32_t>(text.size());
  n.chars_ = copy_text(text);
  n.flags_ = plain ? Node::kPlain : 0;
  return n;
}

const char* TreeBuilder::copy_text(std::string_view text) {
  if (text.empty()) return "";  // never a null pointer
  constexpr std::size_t kBlock = std::size_t{64} * 1024;
  if (text.size() > kBlock / 4) {
    char* const copy = static_cast<char*>(doc_.arena_->allocate(text.size(), 1));
    std::memcpy(copy, text.data(), text.size());
    return copy;
  }
  if (static_cast<std::size_t>(text_room_end_ - text_room_) < text.size()) {
    text_room_ = static_cast<char*>(doc_.arena_->allocate(kBlock, 1));
    text_room_end_ = text_room_ + kBlock;
  }
  char* const copy = text_room_;
  if (text.size() <= kShortText &&
      static_cast<std::size_t>(text_room_end_ - text_room_) >= kShortText) {
    // Most texts of a list of records are short: one copy of a fixed size,
    // made in two moves, instead of a call. What it copies past the text is
    // overwritten by the next one.
    std::memcpy(copy, text.data(), kShortText);
  } else {
    std::memcpy(copy, text.data(), text.size());
  }
  text_room_ += text.size();
  return copy;
}

void TreeBuilder::string(std::string_view text, bool plain) {
  push(string_node(text, plain));
}

void TreeBuilder::big_integer(std::string_view digits) {
  Node n = string_node(digits, true);
  n.kind_ = Kind::big_integer;
  push(n);
}

void TreeBuilder::member_name(std::string_view text, bool plain) {
  for (std::size_t i = 0; i < recent_count_; ++i) {
    const Node& recent = recent_names_[i];
    if (recent.text() == text) {
      push(recent);
      return;
    }
  }
  const Node n = string_node(text, plain);
  recent_names_[next_recent_] = n;
  next_recent_ = (next_recent_ + 1) % kRecentNames;
  recent_count_ = std::min(recent_count_ + 1, kRecentNames);
  push(n);
}

std::size_t TreeBuilder::drop_duplicate_members(Node* pairs, std::size_t members) {
  std::size_t distinct = 0;
  // Member j, whose name is that of distinct member `found` (or a new one).
  const auto place = [&](std::size_t j, std::size_t found) {
    if (found < distinct) {
      pairs[2 * found + 1] = pairs[2 * j + 1];  // the later value, at the first place
      return;
    }
    if (distinct != j) {
      pairs[2 * distinct] = pairs[2 * j];
      pairs[2 * distinct + 1] = pairs[2 * j + 1];
    }
    ++distinct;
  };
  if (members <= 16) {
    for (std::size_t j = 0; j < members; ++j) {
      std::size_t found = 0;
      while (found < distinct && pairs[2 * found].text() != pairs[2 * j].text()) ++found;
      place(j, found);
    }
  } else {
    std::unordered_map<std::string_view, std::size_t> index;
    index.reserve(members);
    for (std::size_t j = 0; j < members; ++j) {
      const auto [it, inserted] = index.try_emplace(pairs[2 * j].text(), distinct);
      place(j, inserted ? distinct : it->second);
    }
  }
  return distinct;
}

Node* TreeBuilder::names_block(const Node* pairs, std::size_t members) {
  bool same = members == last_names_count_;
  for (std::size_t i = 0; same && i < members; ++i) same = same_node(last_names_[i], pairs[2 * i]);
  if (same) return last_names_;
  Node* names = doc_.allocate_nodes(members);
  for (std::size_t i = 0; i < members; ++i) names[i] = pairs[2 * i];
  last_names_ = names;
  last_names_count_ = members;
  return names;
}

void TreeBuilder::end_object(std::size_t members) {
  const std::size_t start = stack_size_ - 2 * members;
  Node* const pairs = stack_.get() + start;
  members = drop_duplicate_members(pairs, members);
  Node object = Node::empty_object();
  if (members != 0) {
    object.size_ = static_cast<std::uint32_t>(members);
    object.children_ = doc_.allocate_object(members, names_block(pairs, members));
    for (std::size_t i = 0; i < members; ++i) object.children_[i] = pairs[2 * i + 1];
  }
  stack_size_ = start;
  push(object);
}

void TreeBuilder::end_object(std::size_t members, const Node* names) {
  const std::size_t start = stack_size_ - 2 * members;
  const Node* const pairs = stack_.get() + start;
  Node object = Node::empty_object();
  object.size_ = static_cast<std::uint32_t>(members);
  object.children_ = doc_.allocate_object(members, names);
  for (std::size_t i = 0; i < members; ++i) object.children_[i] = pairs[2 * i + 1];
  stack_size_ = start;
  push(object);
}

void TreeBuilder::end_array(std::size_t elements) {
  const std::size_t start = stack_size_ - elements;
  Node array = Node::empty_array();
  if (elements != 0) {
    array.size_ = static_cast<std::uint32_t>(elements);
    if (lists_in_place_ && elements >= kListInPlace && start <= elements / 8) {
      // What lies below the list (a ledger's few open values) is copied
      // instead of the list.
      array.children_ = keep_stack_block(start);
    } else {
      array.children_ = doc_.allocate_nodes(elements);
      std::memcpy(array.children_, stack_.get() + start, elements * sizeof(Node));
    }
  }
  stack_size_ = start;
  push(array);
}

void TreeBuilder::finish() {
  doc_.root_ = last();
}

}  // namespace json
