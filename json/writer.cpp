#include "json/writer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "json/layout.h"
#include "json/number_text.h"
#include "json/utf8.h"

namespace json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Longest text of one integer value.
constexpr std::size_t kIntegerTextMax = 24;

// Size of the pieces handed to a sink.
constexpr std::size_t kPieceSize = std::size_t{256} * 1024;

// The text being written, in a buffer that is sized ahead of each piece and
// written through a cursor: no per-character bookkeeping. With a sink, the
// buffer is handed over whenever it fills and then reused; without one, it
// grows, and may be emptied for reuse (clear).
class TextOut {
 public:
  explicit TextOut(const std::function<bool(std::string_view)>* sink = nullptr) : sink_(sink) {
    if (sink_ != nullptr) text_.resize(kPieceSize);
    cursor_ = text_.data();
    limit_ = text_.data() + text_.size();
  }
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;

  // At least `n` writable bytes at the returned cursor; advance with `wrote`.
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(limit_ - cursor_) < n) make_room(n);
    return cursor_;
  }
  void wrote(char* new_cursor) { cursor_ = new_cursor; }

  std::string take() {
    text_.resize(used());
    return std::move(text_);
  }

  std::size_t used() const { return static_cast<std::size_t>(cursor_ - text_.data()); }
  std::string_view view() const { return {text_.data(), used()}; }
  void clear() { cursor_ = text_.data(); }
  // Takes back what was written after the first `kept` bytes.
  void cut_back(std::size_t kept) { cursor_ = text_.data() + kept; }

  // Hands the text so far, then `piece`, to the sink; false when the sink
  // refused any piece.
  bool pass(std::string_view piece) {
    flush();
    if (!refused_ && !piece.empty()) refuse_unless((*sink_)(piece));
    return !refused_;
  }

  // Hands the rest to the sink; false when the sink refused any piece.
  bool finish() {
    flush();
    return !refused_;
  }

  bool refused() const { return refused_; }
  // errno as the sink left it when it refused a piece.
  int refusal() const { return refusal_; }

 private:
  void refuse_unless(bool accepted) {
    if (accepted) return;
    refusal_ = errno;
    refused_ = true;
  }

  void flush() {
    if (!refused_ && used() != 0) refuse_unless((*sink_)(std::string_view(text_.data(), used())));
    cursor_ = text_.data();  // after a refusal the rest is dropped
  }

  void make_room(std::size_t n) {
    if (sink_ != nullptr) {
      flush();
      if (text_.size() >= n) return;
    }
    const std::size_t kept = used();
    text_.resize(std::max({text_.size() * 2, kept + n, std::size_t{4096}}));
    cursor_ = text_.data() + kept;
    limit_ = text_.data() + text_.size();
  }

  const std::function<bool(std::string_view)>* sink_;
  std::string text_;
  char* cursor_;
  char* limit_;
  bool refused_ = false;
  int refusal_ = 0;
};

char* put(char* out, std::string_view s) {
  std::memcpy(out, s.data(), s.size());
  return out + s.size();
}

char* put_unicode_escape(char* out, unsigned code) {
  *out++ = '\\';
  *out++ = 'u';
  *out++ = kHex[(code >> 12) & 0xF];
  *out++ = kHex[(code >> 8) & 0xF];
  *out++ = kHex[(code >> 4) & 0xF];
  *out++ = kHex[code & 0xF];
  return out;
}

// The longest escaped form of `size` bytes: a control character becomes six.
std::size_t escaped_size_max(std::size_t size) {
  return 6 * size;
}

// The letter of the two-character escape for each byte that has one ("\n"
// for a line end); 0 for the rest.
constexpr auto kShortEscapes = [] {
  std::array<char, 256> letters{};
  letters['"'] = '"';
  letters['\\'] = '\\';
  letters['\n'] = 'n';
  letters['\r'] = 'r';
  letters['\t'] = 't';
  letters['\b'] = 'b';
  letters['\f'] = 'f';
  return letters;
}();

char* put_escaped(char* out, std::string_view s) {
  std::size_t run = 0;  // start of the pending run of bytes written as they are
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    const bool surrogate = lone_surrogate_at(s, i);
    if (c >= 0x20 && c != '"' && c != '\\' && !surrogate) continue;
    out = put(out, s.substr(run, i - run));
    if (const char letter = kShortEscapes[c]; letter != 0) {
      *out++ = '\\';
      *out++ = letter;
    } else if (surrogate) {  // a lone surrogate cannot be written as UTF-8
      const unsigned code = 0xD000u | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                            (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
      out = put_unicode_escape(out, code);
      i += 2;
    } else {
      out = put_unicode_escape(out, c);
    }
    run = i + 1;
  }
  return put(out, s.substr(run));
}

// A string with its quotes; `out` has room for string_size_max(s).
char* put_string(char* out, const Node& s) {
  *out++ = '"';
  out = s.plain_string() ? put(out, s.text()) : put_escaped(out, s.text());
  *out++ = '"';
  return out;
}

std::size_t string_size_max(const Node& s) {
  return 2 + (s.plain_string() ? s.size() : escaped_size_max(s.size()));
}

bool is_leaf(const Node& value) {
  return (value.kind() != Kind::array && value.kind() != Kind::object) || value.size() == 0;
}

// Most room a leaf (a scalar or an empty container) takes.
std::size_t leaf_size_max(const Node& value) {
  switch (value.kind()) {
    case Kind::integer:
      return kIntegerTextMax;
    case Kind::big_integer:
      return value.size();
    case Kind::real:
      return kRealTextMax;
    case Kind::string:
      return string_size_max(value);
    default:
      return 5;  // "false"
  }
}

// A leaf at `out`, which has room for leaf_size_max(value).
char* put_leaf(char* out, const Node& value) {
  switch (value.kind()) {
    case Kind::null:
      return put(out, "null");
    case Kind::boolean:
      return put(out, value.boolean() ? "true" : "false");
    case Kind::integer:
      return std::to_chars(out, out + kIntegerTextMax, value.integer()).ptr;
    case Kind::big_integer:
      return put(out, value.text());
    case Kind::real:
      return out + format_real(value.real(), out);
    case Kind::string:
      return put_string(out, value);
    case Kind::array:
      return put(out, "[]");
    case Kind::object:
      return put(out, "{}");
  }
  return out;
}

char* put_closing(char* out, const Node& container, std::size_t level) {
  out = layout::put_line_and_indent(out, false, level);
  *out++ = container.kind() == Kind::array ? ']' : '}';
  return out;
}

// Where the plain layout cuts nothing apart.
struct NoCuts {
  static bool cut(const Node& /*value*/) { return false; }
  static void write_cut(TextOut& /*text*/, const Node& /*array*/, std::size_t /*level*/) {}
  static bool stopped(const TextOut& /*text*/) { return false; }
};

// Writes `value` at `level`, but for the arrays `cuts` cuts apart: those it
// writes itself.
template <class Cuts>
void write_value(TextOut& text, const Node& value, std::size_t level, Cuts& cuts) {
  if (is_leaf(value)) {
    text.wrote(put_leaf(text.room(leaf_size_max(value)), value));
    return;
  }
  if (cuts.cut(value)) {
    cuts.write_cut(text, value, level);
    return;
  }
  const bool array = value.kind() == Kind::array;
  text.wrote(put(text.room(1), array ? "[" : "{"));
  for (std::uint32_t i = 0; i < value.size(); ++i) {
    std::size_t room = layout::line_and_indent_size(true, level + 1);
    if (!array) room += string_size_max(value.key_node(i)) + layout::kAfterName.size();
    char* out = layout::put_line_and_indent(text.room(room), i != 0, level + 1);
    if (!array) out = put(put_string(out, value.key_node(i)), layout::kAfterName);
    text.wrote(out);
    write_value(text, array ? value.elements()[i] : value.value(i), level + 1, cuts);
    if (cuts.stopped(text)) return;
  }
  text.wrote(put_closing(text.room(layout::line_and_indent_size(false, level) + 1), value, level));
}

// Element `i` of `array`, which stands at `level`, as the plain layout puts it
// there: its line end (after a comma but before the first) and indentation,
// then the element.
template <class Cuts>
void write_element(TextOut& text, const Node& array, std::uint32_t i, std::size_t level,
                   Cuts& cuts) {
  text.wrote(layout::put_line_and_indent(text.room(layout::line_and_indent_size(true, level + 1)),
                                         i != 0, level + 1));
  write_value(text, array.elements()[i], level + 1, cuts);
}

// The plain layout that stops once the text is longer than `limit`.
struct UpTo {
  std::size_t limit;
  static bool cut(const Node& /*value*/) { return false; }
  static void write_cut(TextOut& /*text*/, const Node& /*array*/, std::size_t /*level*/) {}
  bool stopped(const TextOut& text) const { return text.used() > limit; }
};

// Consecutive elements [begin, end) of an array that stands at `level`.
struct Chunk {
  const Node* array;
  std::uint32_t begin;
  std::uint32_t end;
  std::size_t level;
};

// The chunks of the arrays the parallel layout cuts apart, in the order of the
// text: every array of at least `min_elements` elements outside another such
// array.
void plan_chunks(const Node& value, std::size_t level, const ParallelLayout& parallel,
                 std::vector<Chunk>& chunks) {
  if (is_leaf(value)) return;
  const bool array = value.kind() == Kind::array;
  if (array && value.size() >= parallel.min_elements) {
    for (std::uint32_t begin = 0; begin < value.size();) {
      const std::uint32_t end = static_cast<std::uint32_t>(
          std::min<std::size_t>(value.size(), begin + parallel.chunk_elements));
      chunks.push_back({&value, begin, end, level});
      begin = end;
    }
    return;
  }
  for (std::uint32_t i = 0; i < value.size(); ++i) {
    plan_chunks(array ? value.elements()[i] : value.value(i), level + 1, parallel, chunks);
  }
}

// The threads that make the chunks' text, each chunk in turn into the slot of
// its number modulo the window, never more than a window ahead of the chunk
// the calling thread takes next. Every thread has ended once it is destroyed.
class ChunkMakers {
 public:
  ChunkMakers(const std::vector<Chunk>& chunks, const ParallelLayout& parallel)
      : chunks_(chunks), parallel_(parallel), slots_(std::make_unique<Slot[]>(parallel.window)) {}
  ChunkMakers(const ChunkMakers&) = delete;
  ChunkMakers& operator=(const ChunkMakers&) = delete;
  ~ChunkMakers() { stop(); }

  // Starts up to `count` threads; false when none could be started.
  bool start(unsigned count) {
    threads_.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
      try {
        threads_.emplace_back([this] { make_chunks(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    return !threads_.empty();
  }

  // The text of chunk `k` and the end of the elements it holds, once it is
  // made; nothing when the threads were stopped. Until `release(k)` the text
  // stays as it is.
  const TextOut* wait_for(std::size_t k, std::uint32_t& end) {
    Slot& slot = slots_[k % parallel_.window];
    std::unique_lock<std::mutex> hold(mutex_);
    made_.wait(hold, [&] { return stopped_ || slot.made == k; });
    if (stopped_) return nullptr;
    end = slot.end;
    return &slot.text;
  }

  void release(std::size_t k) {
    const std::lock_guard<std::mutex> hold(mutex_);
    slots_[k % parallel_.window].made = kNone;
    taken_ = k + 1;
    freed_.notify_all();
  }

  // Stops the threads and waits for them to end.
  void stop() {
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      stopped_ = true;
      made_.notify_all();
      freed_.notify_all();
    }
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

  // After stop(): throws what a thread threw.
  void rethrow_failure() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  struct Slot {
    TextOut text;
    std::uint32_t end = 0;
    std::size_t made = kNone;  // the chunk whose text it holds, made
  };

  void make_chunks() {
    try {
      for (;;) {
        const std::size_t k = next_.fetch_add(1, std::memory_order_relaxed);
        if (k >= chunks_.size()) return;
        Slot& slot = slots_[k % parallel_.window];
        {
          std::unique_lock<std::mutex> hold(mutex_);
          freed_.wait(hold, [&] { return stopped_ || k < taken_ + parallel_.window; });
          if (stopped_) return;
        }
        slot.text.clear();
        slot.end = make(chunks_[k], slot.text);
        const std::lock_guard<std::mutex> hold(mutex_);
        slot.made = k;
        made_.notify_all();
      }
    } catch (...) {
      const std::lock_guard<std::mutex> hold(mutex_);
      if (!failure_) failure_ = std::current_exception();
      stopped_ = true;
      made_.notify_all();
      freed_.notify_all();
    }
  }

  // Writes the chunk's elements until the text holds `chunk_bytes`; an
  // element that takes it beyond twice that is taken out again. Returns the
  // end of the elements written.
  std::uint32_t make(const Chunk& chunk, TextOut& text) const {
    UpTo up_to{2 * parallel_.chunk_bytes};
    for (std::uint32_t i = chunk.begin; i < chunk.end; ++i) {
      if (text.used() >= parallel_.chunk_bytes) return i;
      const std::size_t before = text.used();
      write_element(text, *chunk.array, i, chunk.level, up_to);
      if (up_to.stopped(text)) {
        text.cut_back(before);
        return i;
      }
    }
    return chunk.end;
  }

  const std::vector<Chunk>& chunks_;
  const ParallelLayout& parallel_;
  std::unique_ptr<Slot[]> slots_;
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> next_ = 0;  // the next chunk a thread takes
  std::mutex mutex_;
  std::condition_variable made_;   // a chunk was made, or the threads stopped
  std::condition_variable freed_;  // a slot was freed, or the threads stopped
  std::size_t taken_ = 0;          // chunks the calling thread has taken
  bool stopped_ = false;
  std::exception_ptr failure_;
};

// The calling thread's part of the parallel layout: the arrays that were cut
// apart, written from their chunks' text in turn, and the elements a chunk
// left to it.
class TakenCuts {
 public:
  TakenCuts(const std::vector<Chunk>& chunks, ChunkMakers& makers)
      : chunks_(chunks), makers_(makers) {}

  bool cut(const Node& value) const {
    return next_ < chunks_.size() && chunks_[next_].array == &value;
  }

  void write_cut(TextOut& text, const Node& array, std::size_t level) {
    text.wrote(put(text.room(1), "["));
    for (; next_ < chunks_.size() && chunks_[next_].array == &array; ++next_) {
      std::uint32_t end = 0;
      const TextOut* made = makers_.wait_for(next_, end);
      if (made == nullptr) {
        halted_ = true;
        return;
      }
      const bool accepted = text.pass(made->view());
      makers_.release(next_);
      if (!accepted) return;
      for (std::uint32_t i = end; i < chunks_[next_].end; ++i) {
        NoCuts plain;
        write_element(text, array, i, level, plain);
        if (text.refused()) return;
      }
    }
    text.wrote(
        put_closing(text.room(layout::line_and_indent_size(false, level) + 1), array, level));
  }

  bool stopped(const TextOut& text) const { return halted_ || text.refused(); }
  bool halted() const { return halted_; }

 private:
  const std::vector<Chunk>& chunks_;
  ChunkMakers& makers_;
  std::size_t next_ = 0;  // the next chunk to take
  bool halted_ = false;   // the threads stopped before it was made
};

unsigned default_workers() {
  const unsigned processors = std::thread::hardware_concurrency();
  return std::clamp(processors, 2u, 4u) - 1;
}

}  // namespace

std::string write_json(const Node& value) {
  TextOut text;
  NoCuts plain;
  write_value(text, value, 0, plain);
  return text.take();
}

bool write_json(const Node& value, const std::function<bool(std::string_view)>& sink) {
  TextOut text(&sink);
  NoCuts plain;
  write_value(text, value, 0, plain);
  return text.finish();
}

bool write_json(const Node& value, const std::function<bool(std::string_view)>& sink,
                const ParallelLayout& parallel_layout) {
  ParallelLayout parallel = parallel_layout;
  parallel.min_elements = std::max<std::size_t>(parallel.min_elements, 1);
  parallel.chunk_elements = std::max<std::size_t>(parallel.chunk_elements, 1);
  parallel.window = std::max<std::size_t>(parallel.window, 1);
  std::vector<Chunk> chunks;
  plan_chunks(value, 0, parallel, chunks);
  if (chunks.empty()) return write_json(value, sink);
  ChunkMakers makers(chunks, parallel);
  if (!makers.start(parallel.workers != 0 ? parallel.workers : default_workers()))
    return write_json(value, sink);
  TextOut text(&sink);
  TakenCuts cuts(chunks, makers);
  write_value(text, value, 0, cuts);
  const bool written = !cuts.halted() && text.finish();
  makers.stop();
  makers.rethrow_failure();
  if (!written) errno = text.refusal();
  return written;
}

}  // namespace json
