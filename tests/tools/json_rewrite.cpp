// Test helper: reads each named JSON file with the program's JSON reader and
// writes it back with its writer to "<name>.out". A file the reader refuses gets
// no output; the exit status is the number of refused files (capped at 100).
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "json/reader.h"
#include "json/writer.h"

int main(int argc, char** argv) {
  int refused = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto doc = json::parse_json(text);
    if (!doc) {
      ++refused;
      continue;
    }
    std::ofstream(std::string(argv[i]) + ".out", std::ios::binary) << json::write_json(*doc);
  }
  return refused > 100 ? 100 : refused;
}
