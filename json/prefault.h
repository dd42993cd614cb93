// Memory that is about to be filled from start to end: its pages are asked for
// a stretch at a time instead of one fault at a time.
#pragma once

#include <cstddef>
#include <memory_resource>

namespace json {

// Makes the whole pages inside [data, data + size) present and writable, where
// the system offers that (Linux 5.14 and later); otherwise does nothing.
void prefault(void* data, std::size_t size);

// The heap, as the upstream of an arena whose first block is sized to be
// filled: as the arena's user cuts pieces from that block in order, `ready`
// makes its pages present a step ahead of them. Pages made present just
// before they are written are still in the processor's cache when they are,
// and no page past the last piece is made. Later blocks are left to fault.
class FirstBlockPrefaulted final : public std::pmr::memory_resource {
 public:
  // The first block's memory before `until` is about to be written.
  void ready(const void* until);

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  bool first_ = true;
  char* present_ = nullptr;  // of the first block, pages before this are present
  char* end_ = nullptr;      // of the first block, when it is worth it
};

}  // namespace json
