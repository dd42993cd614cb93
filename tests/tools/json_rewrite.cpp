// Test helper: reads each named JSON file with the program's JSON reader and
// writes it back with its writer to "<name>.out". A file the reader refuses gets
// no output; the exit status is the number of refused files (capped at 100).
// A first argument "--chunk-size=N" has the reader scan the text N bytes at a
// time, so that its chunks are cut inside lines and tokens; "--in-parallel"
// has the writer make every array of more than one element in chunks of two
// elements on three threads (the parallel layout, cut small).
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/writer.h"

int main(int argc, char** argv) {
  int refused = 0;
  json::ReadOptions options;
  int first = 1;
  constexpr std::string_view kChunkSize = "--chunk-size=";
  if (argc > 1 && std::string_view(argv[1]).starts_with(kChunkSize)) {
    options.chunk_size = std::strtoull(argv[1] + kChunkSize.size(), nullptr, 10);
    first = 2;
  }
  const bool in_parallel = argc > first && std::strcmp(argv[first], "--in-parallel") == 0;
  if (in_parallel) ++first;
  json::ParallelLayout parallel;
  parallel.workers = 3;
  parallel.min_elements = 2;
  parallel.chunk_elements = 2;
  parallel.chunk_bytes = 100;
  parallel.window = 2;
  for (int i = first; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto doc = json::parse_json(text, options);
    if (!doc) {
      ++refused;
      continue;
    }
    std::ofstream out(std::string(argv[i]) + ".out", std::ios::binary);
    if (!in_parallel) {
      out << json::write_json(*doc);
      continue;
    }
    json::write_json(
        doc->root(),
        [&out](std::string_view piece) {
          out << piece;
          return true;
        },
        parallel);
  }
  return refused > 100 ? 100 : refused;
}
