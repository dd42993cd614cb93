#include "ledger/fold.h"

#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ledger/ledger_document.h"
#include "ledger/operations.h"

namespace ledger {

namespace {

std::uint64_t mix(const void* data, std::size_t size, std::uint64_t seed) {
  return XXH3_64bits_withSeed(data, size, seed);
}

template <class T>
std::uint64_t mix_value(T value, std::uint64_t seed) {
  return mix(&value, sizeof value, seed);
}

// A hash that values equal as json::operator== says (member order counting,
// any NaN equal to any NaN) share.
std::uint64_t value_hash(const json::Node& value, std::uint64_t seed) {
  seed = mix_value(static_cast<std::uint8_t>(value.kind()), seed);
  switch (value.kind()) {
    case json::Kind::null:
      return seed;
    case json::Kind::boolean:
      return mix_value(value.boolean(), seed);
    case json::Kind::integer:
      return mix_value(value.integer(), seed);
    case json::Kind::real:
      return std::isnan(value.real()) ? seed
                                      : mix_value(std::bit_cast<std::uint64_t>(value.real()), seed);
    case json::Kind::big_integer:
    case json::Kind::string:
      return mix(value.text().data(), value.text().size(), seed);
    case json::Kind::array:
      seed = mix_value(value.size(), seed);
      for (const json::Node& element : value.elements()) seed = value_hash(element, seed);
      return seed;
    case json::Kind::object:
      seed = mix_value(value.size(), seed);
      for (std::uint32_t i = 0; i < value.size(); ++i) {
        seed = mix(value.key(i).data(), value.key(i).size(), seed);
        seed = value_hash(value.value(i), seed);
      }
      return seed;
  }
  return seed;
}

// True when `run` stands in `records` from `from` on as one run, in its
// order: a search over the hashes (Knuth-Morris-Pratt), each hit checked
// record by record.
bool holds_run_anywhere(std::span<const json::Node> records,
                        const std::vector<std::uint64_t>& hashes, std::size_t from,
                        std::span<const json::Node> run,
                        std::span<const std::uint64_t> run_hashes) {
  const std::size_t n = run.size();
  if (n == 0) return true;
  if (n > records.size() - from) return false;
  // The longest proper border of each prefix of the run.
  std::vector<std::size_t> border(n, 0);
  for (std::size_t i = 1, k = 0; i < n; ++i) {
    while (k > 0 && run_hashes[i] != run_hashes[k]) k = border[k - 1];
    if (run_hashes[i] == run_hashes[k]) ++k;
    border[i] = k;
  }
  for (std::size_t i = from, k = 0; i < records.size(); ++i) {
    while (k > 0 && hashes[i] != run_hashes[k]) k = border[k - 1];
    if (hashes[i] == run_hashes[k]) ++k;
    if (k < n) continue;
    const std::size_t start = i + 1 - n;
    bool equal = true;
    for (std::size_t j = 0; j < n && equal; ++j) equal = records[start + j] == run[j];
    if (equal) return true;
    k = border[k - 1];
  }
  return false;
}

// True when `run` stands in `records` at `start`.
bool run_at(std::span<const json::Node> records, const std::vector<std::uint64_t>& hashes,
            std::size_t start, std::span<const json::Node> run,
            std::span<const std::uint64_t> run_hashes) {
  if (run.size() > records.size() - start) return false;
  for (std::size_t j = 0; j < run.size(); ++j) {
    if (hashes[start + j] != run_hashes[j]) return false;
  }
  for (std::size_t j = 0; j < run.size(); ++j) {
    if (!(records[start + j] == run[j])) return false;
  }
  return true;
}

// More places than this where a run may begin, and the run is looked for in
// one pass over the list instead.
constexpr std::size_t kMostStartsTried = 32;

}  // namespace

bool continues_ledger(const json::Node& main, const json::Node& copy) {
  bool compared = false;
  for (const std::string_view list : {kIncome, kExpense}) {
    const std::span<const json::Node> ours = operation_list(main, list);
    const std::span<const json::Node> theirs = operation_list(copy, list);
    if (ours.empty() || theirs.empty()) continue;
    if (ours.front() == theirs.front()) return true;
    compared = true;
  }
  return !compared;
}

json::Document ledger_start(const json::Node& root) {
  json::Document start = fresh_document();
  for (const std::string_view list : {kIncome, kExpense}) {
    const std::span<const json::Node> records = operation_list(root, list);
    if (!records.empty()) append_to_list(start, list, start.copy_of(records.front()));
  }
  return start;
}

void Fold::List::add(std::uint64_t hash) {
  positions[hash].push_back(from + hashes.size());
  hashes.push_back(hash);
}

Fold::Fold(json::Document& main) : main_(main) {
  // Nothing is hashed until a fold needs it: a copy that shares all but its
  // last records with the main document needs only those last ones.
  income_.from = operation_list(main.root(), kIncome).size();
  expense_.from = operation_list(main.root(), kExpense).size();
}

void Fold::cover(List& index, std::span<const json::Node> records, std::size_t start) {
  if (start >= index.from) return;
  // Each time the part hashed at least doubles, so copies that reach further
  // back one after another cost no more than hashing the list about twice.
  const std::size_t span = records.size() - index.from;
  const std::size_t from = std::min(start, index.from > span ? index.from - span : 0);
  List wider;
  wider.from = from;
  wider.hashes.reserve(records.size() - from);
  for (const json::Node& record : records.subspan(from)) wider.add(value_hash(record, 0));
  index = std::move(wider);
}

FoldResult Fold::fold(const json::Node& copy) {
  return fold(operation_list(copy, kIncome), operation_list(copy, kExpense));
}

FoldResult Fold::fold(std::span<const json::Node> incomes, std::span<const json::Node> expenses) {
  FoldResult result;
  for (const auto& [index, list, theirs] :
       {std::tuple{&income_, kIncome, incomes}, std::tuple{&expense_, kExpense, expenses}}) {
    const FoldResult one = fold_list(*index, list, theirs);
    result.added += one.added;
    result.undecided = result.undecided || one.undecided;
  }
  return result;
}

FoldResult Fold::fold_list(List& index, std::string_view list, std::span<const json::Node> theirs) {
  std::vector<std::size_t> to_append;
  std::size_t shared = 0;
  bool matched = false;
  // Hashes of the copy's records beyond the shared part; the shared part is
  // compared record by record and never hashed.
  std::vector<std::uint64_t> their_hashes;
  {
    const std::span<const json::Node> ours = operation_list(main_.root(), list);
    while (shared < ours.size() && shared < theirs.size() && ours[shared] == theirs[shared])
      ++shared;
    if (shared == theirs.size()) return {};
    cover(index, ours, shared);
    their_hashes.assign(shared, 0);
    for (const json::Node& record : theirs.subspan(shared))
      their_hashes.push_back(value_hash(record, 0));

    // Each record of the copy's own part is matched with an equal one of the
    // main document's own part that no earlier record was matched with: for
    // each hash, the first of its places not known to be matched is kept, so
    // equal records cost one step each.
    std::unordered_map<std::uint64_t, std::size_t> first_open;
    std::unordered_set<std::size_t> taken;
    for (std::size_t i = shared; i < theirs.size(); ++i) {
      const auto found = index.positions.find(their_hashes[i]);
      bool match = false;
      if (found != index.positions.end()) {
        const std::vector<std::size_t>& places = found->second;
        const auto [slot, fresh] = first_open.try_emplace(their_hashes[i], 0);
        if (fresh) {
          slot->second = static_cast<std::size_t>(
              std::lower_bound(places.begin(), places.end(), shared) - places.begin());
        }
        for (std::size_t k = slot->second; k < places.size() && !match; ++k) {
          const std::size_t at = places[k];
          const bool open = !taken.contains(at);
          match = open && ours[at] == theirs[i];
          if (match) taken.insert(at);
          if ((match || !open) && k == slot->second) ++slot->second;
        }
      }
      if (match) {
        matched = true;
      } else {
        to_append.push_back(i);
      }
    }
  }
  // Appending may move the main list's elements: `ours` is not used from here.
  for (const std::size_t i : to_append) {
    append_to_list(main_, list, main_.copy_of(theirs[i]));
    index.add(their_hashes[i]);
  }
  // Decided when the copy's own part then stands in the main document's own
  // part as one run, in its order: nothing of it was matched, or an earlier
  // fold of it put it there.
  bool undecided = false;
  if (matched) {
    // The main list from where `index` begins, so that its records and
    // their hashes stand at the same places.
    const std::span<const json::Node> folded =
        operation_list(main_.root(), list).subspan(index.from);
    const std::span<const json::Node> run = theirs.subspan(shared);
    const std::span<const std::uint64_t> run_hashes = std::span(their_hashes).subspan(shared);
    const std::vector<std::size_t>& starts = index.positions[run_hashes.front()];
    const auto first = std::lower_bound(starts.begin(), starts.end(), shared);
    bool held = false;
    if (static_cast<std::size_t>(starts.end() - first) > kMostStartsTried) {
      held = holds_run_anywhere(folded, index.hashes, shared - index.from, run, run_hashes);
    } else {
      for (auto at = first; at != starts.end() && !held; ++at)
        held = run_at(folded, index.hashes, *at - index.from, run, run_hashes);
    }
    undecided = !held;
  }
  return {to_append.size(), undecided};
}

FoldResult fold_copy(json::Document& main, const json::Node& copy) {
  return Fold(main).fold(copy);
}

}  // namespace ledger
