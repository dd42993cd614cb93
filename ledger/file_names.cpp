// The parts of the file-system mechanics that are the same on every platform:
// the program's own numbered names, and hashing what is at a path, over the
// platform's calls (ledger/file_system.cpp, ledger/windows/file_system.cpp).
#include <cerrno>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ledger/file_system.h"

namespace ledger::file_system {

bool is_own_numbered_name(std::string_view name, std::string_view base, std::string_view suffix) {
  if (!name.starts_with(base) || name.substr(base.size()).substr(0, suffix.size()) != suffix)
    return false;
  name.remove_prefix(base.size() + suffix.size());
  const auto number = [&name] {
    std::size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
    const bool written = digits > 0 && digits <= 10 && name[0] != '0';
    name.remove_prefix(digits);
    return written;
  };
  if (!number() || name.empty() || name.front() != '-') return false;
  name.remove_prefix(1);
  return number() && name.empty();
}

std::optional<std::string_view> set_aside_original(std::string_view name) {
  const std::size_t at = name.rfind(kRemovingSuffix);
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  const std::string_view original = name.substr(0, at);
  if (!is_own_numbered_name(name, original, kRemovingSuffix)) return std::nullopt;
  return original;
}

bool hash_rest(int fd, std::size_t& left, ContentHasher& hasher) {
  constexpr std::size_t kPiece = 1 << 18;
  const auto buffer = std::make_unique<char[]>(kPiece);
  for (;;) {
    const std::ptrdiff_t n = read_up_to(fd, buffer.get(), kPiece, left);
    if (n < 0) return false;
    if (n == 0) return true;
    hasher.add({buffer.get(), static_cast<std::size_t>(n)});
  }
}

Glance glance_at(const std::string& path) {
  OpenedFile opened = open_regular_file(path);
  if (!opened.file) return {opened.outcome, opened.error};
  const ParallelHash parallel = hash_in_parallel(opened.file->fd.get(), opened.file->size);
  if (parallel.outcome == ParallelHash::Outcome::hashed) {
    return {ReadOutcome::read, 0, parallel.hash};
  }
  if (parallel.outcome == ParallelHash::Outcome::failed) {
    return {ReadOutcome::failed, parallel.error};
  }
  ContentHasher hasher;
  if (!hash_rest(opened.file->fd.get(), opened.file->size, hasher))
    return {ReadOutcome::failed, errno};
  return {ReadOutcome::read, 0, hasher.hash()};
}

}  // namespace ledger::file_system
