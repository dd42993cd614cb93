#include "ledger/content_hash.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace ledger {

namespace {

ContentHash from_xxh(XXH128_hash_t hash) {
  return {hash.low64, hash.high64};
}

// The hash of the blocks so far, `so_far`, and then one more with the hash
// `block`: XXH3 of the two hashes' bytes. No state to keep between blocks.
ContentHash chained(const ContentHash& so_far, const ContentHash& block) {
  unsigned char both[2 * sizeof(XXH128_canonical_t)];
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, XXH128_hash_t{so_far.low, so_far.high});
  std::memcpy(both, canonical.digest, sizeof canonical.digest);
  XXH128_canonicalFromHash(&canonical, XXH128_hash_t{block.low, block.high});
  std::memcpy(both + sizeof canonical.digest, canonical.digest, sizeof canonical.digest);
  return from_xxh(XXH3_128bits(both, sizeof both));
}

}  // namespace

struct ContentHasher::State {
  State() {
    if (block == nullptr) throw std::bad_alloc();
    XXH3_128bits_reset(block);
  }
  ~State() { XXH3_freeState(block); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  XXH3_state_t* block = XXH3_createState();  // of the block being added
  std::size_t in_block = 0;                  // its bytes so far
  ContentHash blocks;                        // of the whole blocks before it
};

ContentHasher::ContentHasher() : state_(std::make_unique<State>()) {}
ContentHasher::~ContentHasher() = default;

void ContentHasher::add(std::string_view bytes) {
  State& s = *state_;
  while (!bytes.empty()) {
    const std::size_t take = std::min(bytes.size(), kBlock - s.in_block);
    XXH3_128bits_update(s.block, bytes.data(), take);
    bytes.remove_prefix(take);
    s.in_block += take;
    if (s.in_block == kBlock) {
      s.blocks = chained(s.blocks, from_xxh(XXH3_128bits_digest(s.block)));
      XXH3_128bits_reset(s.block);
      s.in_block = 0;
    }
  }
}

ContentHash ContentHasher::hash() const {
  const State& s = *state_;
  if (s.in_block == 0) return s.blocks;
  return chained(s.blocks, from_xxh(XXH3_128bits_digest(s.block)));
}

ContentHash ContentHasher::of_block(std::string_view block) {
  return from_xxh(XXH3_128bits(block.data(), block.size()));
}

ContentHash ContentHasher::of_blocks(std::span<const ContentHash> blocks) {
  ContentHash all;
  for (const ContentHash& block : blocks) all = chained(all, block);
  return all;
}

}  // namespace ledger
