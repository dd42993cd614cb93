#include "json/prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace json {

namespace {

// Smaller blocks are left to fault: the call would cost more than it saves.
constexpr std::size_t kWorthPrefaulting = 1 << 20;
// How far ahead of the arena's use pages are made present: well inside the
// processor's cache.
constexpr std::uintptr_t kStep = 256 * 1024;

std::uintptr_t page_size() {
  static const auto size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

void* FirstBlockPrefaulted::do_allocate(std::size_t bytes, std::size_t alignment) {
  void* block = ::operator new(bytes, std::align_val_t(alignment));
  if (first_ && bytes >= kWorthPrefaulting) {
    present_ = static_cast<char*>(block);
    end_ = present_ + bytes;
  }
  first_ = false;
  return block;
}

void FirstBlockPrefaulted::ready(const void* until) {
  if (end_ == nullptr) return;
  const auto need = reinterpret_cast<std::uintptr_t>(until);
  const auto present = reinterpret_cast<std::uintptr_t>(present_);
  const auto end = reinterpret_cast<std::uintptr_t>(end_);
  if (need <= present || need > end) return;  // done already, or not in the first block
  // Up to a page boundary, so that the next stretch starts on one.
  const std::uintptr_t to = end - need <= kStep ? end : (need + kStep) / page_size() * page_size();
  prefault(present_, to - present);
  present_ += to - present;
}

void FirstBlockPrefaulted::do_deallocate(void* block, std::size_t bytes, std::size_t alignment) {
  (void)bytes;  // clang does not declare the sized form without -fsized-deallocation
  ::operator delete(block, std::align_val_t(alignment));
}

void prefault(void* data, std::size_t size) {
#if defined(__linux__)
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14
#endif
  const std::uintptr_t page = page_size();
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) / page * page;
  if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace json
