// A 128-bit hash of a file's bytes, made as they stream by: how a save tells
// whether the data file still holds what this program last read or wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace ledger {

struct ContentHash {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  friend bool operator==(const ContentHash&, const ContentHash&) = default;
};

// The bytes are hashed a block of kBlock at a time (the last one shorter),
// and the blocks' hashes chained in their order: so the blocks of a large
// file can also be hashed apart, on several threads (of_block, of_blocks),
// giving the hash that streaming them gives. An empty stream's hash is all
// zeros. Nothing keeps these hashes beyond a run.
class ContentHasher {
 public:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;

  ContentHasher();
  ~ContentHasher();
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;

  void add(std::string_view bytes);
  // The hash of everything added so far.
  ContentHash hash() const;

  // The hash of one block of a stream: kBlock bytes, or fewer for its last.
  static ContentHash of_block(std::string_view block);
  // The hash of the stream whose blocks have the hashes `blocks`, in order.
  static ContentHash of_blocks(std::span<const ContentHash> blocks);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ledger
