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

// The heap, with blocks of a megabyte and more prefaulted: the upstream of the
// document's arena, whose blocks are filled in full.
std::pmr::memory_resource* prefaulting_heap();

}  // namespace ledger
