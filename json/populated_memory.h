// Memory whose pages are made present when it is handed out.
#pragma once

#include <cstddef>
#include <memory_resource>

namespace json {

// The heap, with large blocks made present and writable at once (Linux 5.14
// and later; elsewhere the pages come one fault at a time): one call instead
// of a page fault for each 4 KiB, for a block that is about to be filled, such
// as the first block of a document's arena, sized for the whole document.
class PopulatedMemory final : public std::pmr::memory_resource {
 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }
};

}  // namespace json
