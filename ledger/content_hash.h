// A 128-bit hash of a file's bytes, made as they stream by: how a save tells
// whether the data file still holds what this program last read or wrote.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace ledger {

struct ContentHash {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  friend bool operator==(const ContentHash&, const ContentHash&) = default;
};

class ContentHasher {
 public:
  ContentHasher();
  ~ContentHasher();
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;

  void add(std::string_view bytes);
  // The hash of everything added so far.
  ContentHash hash() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ledger
