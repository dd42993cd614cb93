#include "json/chunked_input.h"

#include <algorithm>
#include <cstring>

namespace json {

namespace {

// The buffer's size: chunks of 256 KiB, or the whole input when it is
// shorter; a line longer than the buffer makes it grow.
constexpr std::size_t kChunk = std::size_t{256} * 1024;
constexpr std::size_t kSmallest = 4096;

}  // namespace

char* ChunkedInput::next(char* p) {
  if (end_ != nullptr) *end_ = saved_;
  const std::size_t left = p == nullptr ? 0 : static_cast<std::size_t>(data_end_ - p);
  if (buffer_ == nullptr) {
    capacity_ = std::clamp(expected_size_ + 1, kSmallest, kChunk);
    buffer_ = std::make_unique_for_overwrite<char[]>(capacity_ + 1 + kPadding);
  }
  if (p != nullptr) before_buffer_ += static_cast<std::size_t>(p - buffer_.get());
  if (left != 0) std::memmove(buffer_.get(), p, left);
  data_end_ = buffer_.get() + left;
  char* line_end = nullptr;
  for (;;) {
    if (!fill()) {
      // Nothing more is read: an empty chunk, which no rule accepts.
      failed_ = at_eof_ = true;
      data_end_ = buffer_.get();
      break;
    }
    if (at_eof_) break;
    line_end = static_cast<char*>(
        memrchr(buffer_.get(), '\n', static_cast<std::size_t>(data_end_ - buffer_.get())));
    if (line_end != nullptr) break;
    // A line longer than the buffer: a bigger one.
    const auto used = static_cast<std::size_t>(data_end_ - buffer_.get());
    auto bigger = std::make_unique_for_overwrite<char[]>(2 * capacity_ + 1 + kPadding);
    std::memcpy(bigger.get(), buffer_.get(), used);
    buffer_ = std::move(bigger);
    capacity_ *= 2;
    data_end_ = buffer_.get() + used;
  }
  // Scanners may read up to kPadding bytes past the NUL: those that hold no
  // input are set too, so that whatever is read is defined.
  std::memset(data_end_, 0, kPadding + 1);
  end_ = at_eof_ ? data_end_ : line_end + 1;
  saved_ = *end_;
  *end_ = '\0';
  return buffer_.get();
}

bool ChunkedInput::fill() {
  char* const limit = buffer_.get() + capacity_;
  while (!at_eof_ && data_end_ < limit) {
    const std::ptrdiff_t n = read_(data_end_, static_cast<std::size_t>(limit - data_end_));
    if (n < 0) return false;
    if (n == 0) at_eof_ = true;
    data_end_ += n;
  }
  return true;
}

}  // namespace json
