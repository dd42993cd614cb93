// Memory that is about to be filled from start to end: its pages are asked for
// in one go instead of one fault at a time.
#pragma once

#include <cstddef>
#include <memory_resource>

namespace ledger {

// Makes the whole pages inside [data, data + size) present and writable, where
// the system offers that (Linux 5.14 and later); otherwise does nothing. Worth
// it for blocks of a megabyte and more that will be written in full.
void prefault(void* data, std::size_t size);

// The heap, as the upstream of an arena whose first block is sized to be
// filled in full: that block is prefaulted, later ones are not.
class FirstBlockPrefaulted final : public std::pmr::memory_resource {
 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  bool first_ = true;
};

}  // namespace ledger
