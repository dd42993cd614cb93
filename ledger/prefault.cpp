#include "ledger/prefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace ledger {

namespace {

constexpr std::size_t kWorthPrefaulting = 1 << 20;

}  // namespace

void* FirstBlockPrefaulted::do_allocate(std::size_t bytes, std::size_t alignment) {
  void* block = ::operator new(bytes, std::align_val_t(alignment));
  if (first_) prefault(block, bytes);
  first_ = false;
  return block;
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
  if (size < kWorthPrefaulting) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) / page * page;
  if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace ledger
