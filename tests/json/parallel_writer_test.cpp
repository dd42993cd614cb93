// The text of long arrays made on several threads (write_json with a
// ParallelLayout) is exactly the plain writer's, cut wherever the chunks fall;
// a refused piece or a thread's failure stops it, and no thread outlives it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "json/document.h"
#include "json/writer.h"
#include "parse_document.h"

#if defined(__linux__)
#include "memory_limit.h"
#endif

namespace json {
namespace {

// The threads of this process, where the system tells them; -1 elsewhere.
long threads_running() {
#if defined(__linux__)
  std::error_code error;
  long count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  return error ? -1 : count;
#else
  return -1;
#endif
}

// What the parallel form hands to its sink, piece by piece; every piece on the
// calling thread.
std::vector<std::string> pieces_of(const Node& value, const ParallelLayout& parallel) {
  std::vector<std::string> pieces;
  const std::thread::id caller = std::this_thread::get_id();
  EXPECT_TRUE(write_json(
      value,
      [&](std::string_view piece) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        pieces.emplace_back(piece);
        return true;
      },
      parallel));
  return pieces;
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string text;
  for (const std::string& piece : pieces) text += piece;
  return text;
}

// Compact JSON text of a random value: arrays of every length up to some
// dozens at every depth, records (objects with the same names), objects that
// hold arrays, scalars and strings that need escaping.
class RandomText {
 public:
  explicit RandomText(unsigned seed) : random_(seed) {}

  std::string value(int depth) {
    switch (pick(depth < 5 ? 9 : 5)) {
      case 0:
        return string();
      case 1:
        return std::to_string(static_cast<long long>(random_()) - 2'000'000'000);
      case 2:
        return pick(2) == 0 ? "1.5e-7" : "-0.25";
      case 3:
        return pick(3) == 0 ? "null" : pick(2) == 0 ? "true" : "false";
      case 4:
        return pick(2) == 0 ? "[]" : "{}";
      case 5:
      case 6: {
        std::string text = "[";
        const std::size_t n = length();
        for (std::size_t i = 0; i < n; ++i) text += (i ? "," : "") + value(depth + 1);
        return text + "]";
      }
      case 7:
        return records(depth);
      default: {
        std::string text = "{";
        const std::size_t n = pick(5);
        for (std::size_t i = 0; i < n; ++i) {
          text += (i ? ",\"" : "\"") + std::to_string(i) + body() + "\":" + value(depth + 1);
        }
        return text + "}";
      }
    }
  }

 private:
  std::size_t pick(std::size_t n) { return random_() % n; }
  // Mostly short, some across several chunks of the layouts below.
  std::size_t length() { return pick(4) == 0 ? pick(40) : pick(6); }

  std::string string() { return "\"" + body() + "\""; }

  // A string's text between its quotes.
  std::string body() {
    static const char* const parts[] = {"a",       "Кофе",    "\\\"", "\\\\", "\\n",
                                        "\\u0001", "\\ud800", "é",    " ",    "\\t"};
    std::string text;
    for (std::size_t n = pick(4); n > 0; --n) text += parts[pick(std::size(parts))];
    return text;
  }

  std::string records(int depth) {
    const std::size_t names = 1 + pick(4);
    std::string text = "[";
    const std::size_t n = length();
    for (std::size_t i = 0; i < n; ++i) {
      text += i ? ",{" : "{";
      for (std::size_t k = 0; k < names; ++k) {
        text += (k ? ",\"f" : "\"f") + std::to_string(k) + "\":";
        text += pick(10) == 0 ? value(depth + 1) : std::to_string(pick(100000)) + ".5";
      }
      text += "}";
    }
    return text + "]";
  }

  std::mt19937 random_;
};

// Layouts that cut small documents: arrays from a few elements on, chunks of a
// few elements, few bytes allowed in a chunk, and one thread or several.
std::vector<ParallelLayout> small_layouts() {
  std::vector<ParallelLayout> layouts;
  for (const unsigned workers : {1u, 3u}) {
    for (const std::size_t chunk : {1u, 2u, 3u, 5u}) {
      ParallelLayout parallel;
      parallel.workers = workers;
      parallel.min_elements = chunk == 1 ? 1 : 4;
      parallel.chunk_elements = chunk;
      parallel.window = chunk == 2 ? 1 : 3;
      layouts.push_back(parallel);
      // A chunk ends after an element or two, and an element of more than
      // twice as many bytes is taken back out.
      for (const std::size_t bytes : {8u, 40u}) {
        parallel.chunk_bytes = bytes;
        layouts.push_back(parallel);
      }
    }
  }
  return layouts;
}

std::string describe(const ParallelLayout& p) {
  return "workers " + std::to_string(p.workers) + ", arrays of " + std::to_string(p.min_elements) +
         "+, chunks of " + std::to_string(p.chunk_elements) + ", " + std::to_string(p.chunk_bytes) +
         " bytes, window " + std::to_string(p.window);
}

// A ledger's shape: lists of records of `incomes` and `expenses` elements.
std::string ledger_text(std::size_t incomes, std::size_t expenses) {
  std::string text = "{\"income\":[";
  for (std::size_t i = 0; i < incomes; ++i) {
    text += (i ? "," : "") + std::string("{\"date\":\"01.02.2024\",\"amount\":") +
            std::to_string(i) + ".25,\"note\":\"\\\"Аванс\\\"\"}";
  }
  text += "],\"owner\":{\"names\":[\"a\",\"b\",\"c\",\"d\",\"e\"]},\"expense\":[";
  for (std::size_t i = 0; i < expenses; ++i) {
    text += (i ? "," : "") + std::string("{\"date\":\"03.04.2024\",\"amount\":") +
            std::to_string(i) + ",\"note\":\"\"}";
  }
  return text + "]}";
}

TEST(ParallelJsonWriter, WritesThePlainLayoutWhereverTheChunksFall) {
  std::vector<std::string> texts;
  // Lists across chunk borders: none, one, a chunk, a chunk and one, and more.
  for (const std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 10u, 11u, 16u}) {
    texts.push_back(ledger_text(n, (n * 7) % 12));
  }
  // Long arrays at several depths, in arrays and objects, of scalars and of
  // arrays of them.
  texts.emplace_back(
      "[[1,2,3,4,5,6,7],{\"a\":[[],{},[1],[1,2,3,4,5],{\"b\":[\"x\",\"y\",\"z\","
      "\"w\",\"v\",\"u\"]}]},[[[[1,2,3,4,5,6,7,8,9,10,11]]]],\"\\u0000\\ud800\"]");
  texts.emplace_back("[]");
  texts.emplace_back("{}");
  texts.emplace_back("7");
  RandomText random(20240601);
  for (int i = 0; i < 150; ++i) texts.push_back(random.value(0));

  for (const std::string& text : texts) {
    const Document doc = test_files::parse(text);
    const std::string plain = write_json(doc);
    for (const ParallelLayout& parallel : small_layouts()) {
      ASSERT_EQ(joined(pieces_of(doc.root(), parallel)), plain) << describe(parallel) << "\n"
                                                                << text;
    }
  }
  // The ledger's lists were cut: the text came in more than one piece.
  const Document ledger = test_files::parse(ledger_text(16, 5));
  EXPECT_GT(pieces_of(ledger.root(), small_layouts()[0]).size(), 3u);
  // With the default layout, a list long enough to be cut.
  const Document big = test_files::parse(ledger_text(20'000, 9'000));
  EXPECT_EQ(joined(pieces_of(big.root(), ParallelLayout{})), write_json(big));
}

// A sink that refuses a piece (the first, one in the middle, the last) or
// throws: the call ends there, with the sink's errno or its exception, no
// further piece is handed over, and every thread it started has ended.
TEST(ParallelJsonWriter, StopsAtARefusedPieceAndLeavesNoThread) {
  const Document doc = test_files::parse(ledger_text(60, 25));
  ParallelLayout parallel;
  parallel.workers = 3;
  parallel.min_elements = 4;
  parallel.chunk_elements = 3;
  parallel.window = 2;
  const std::string plain = write_json(doc);
  const std::size_t count = pieces_of(doc.root(), parallel).size();
  ASSERT_GT(count, 10u);
  const long threads_before = threads_running();
  for (const bool throws : {false, true}) {
    for (const std::size_t refused : {std::size_t{1}, count / 2, count}) {
      SCOPED_TRACE(std::string(throws ? "throws at piece " : "refuses piece ") +
                   std::to_string(refused));
      std::size_t handed = 0;
      std::string taken;
      const auto sink = [&](std::string_view piece) {
        if (++handed == refused) {
          if (throws) throw std::runtime_error("the sink's");
          errno = ENOSPC;
          return false;
        }
        taken += piece;
        return true;
      };
      errno = 0;
      if (throws) {
        EXPECT_THROW(write_json(doc.root(), sink, parallel), std::runtime_error);
      } else {
        EXPECT_FALSE(write_json(doc.root(), sink, parallel));
        EXPECT_EQ(errno, ENOSPC);
      }
      EXPECT_EQ(handed, refused);
      EXPECT_EQ(plain.compare(0, taken.size(), taken), 0);
      EXPECT_EQ(threads_running(), threads_before);
    }
  }
}

// Memory running out on a thread that makes a chunk: std::bad_alloc is thrown
// on the calling thread once every thread has ended.
TEST(ParallelJsonWriter, AThreadOutOfMemoryThrowsHere) {
#if defined(__linux__)
  if (!test_memory::limits_work()) GTEST_SKIP() << "the address space cannot be limited here";
  const int status = test_memory::in_child([] {
    // Eight strings of 4 MiB, all in one chunk: its text grows to 32 MiB.
    Document doc;
    doc.root() = Node::empty_array();
    const std::string long_text(std::size_t{4} << 20, 'x');
    for (int i = 0; i < 8; ++i) doc.append(doc.root(), doc.make_string(long_text));
    ParallelLayout parallel;
    parallel.workers = 1;
    parallel.min_elements = 2;
    parallel.chunk_elements = 8;
    parallel.chunk_bytes = std::size_t{1} << 30;
    if (!test_memory::limit_address_space(std::size_t{24} << 20)) return 2;
    try {
      const auto accept_all = [](std::string_view) { return true; };
      write_json(doc.root(), accept_all, parallel);
    } catch (const std::bad_alloc&) {
      return threads_running() == 1 ? 0 : 3;
    }
    return 1;
  });
  if (status == 2) GTEST_SKIP() << "the address space cannot be limited here";
  EXPECT_EQ(status, 0) << "1: written whole, 3: a thread still running, -1: died";
#else
  GTEST_SKIP() << "no address-space limit on this system";
#endif
}

}  // namespace
}  // namespace json
