// Reads one JSON string per line and prints the date parsed from it as
// YYYY-MM-DD, or "-" when it is not a date.
#include <cstdio>
#include <iostream>
#include <string>

#include "history/date_key.h"
#include "json/reader.h"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto document = json::parse_json(line);
    if (!document || !document->root().is_string()) {
      std::printf("bad input line\n");
      continue;
    }
    if (const auto date = history::parse_date(document->root().text())) {
      std::printf("%04d-%02d-%02d\n", date->year, date->month, date->day);
    } else {
      std::printf("-\n");
    }
  }
  return 0;
}
