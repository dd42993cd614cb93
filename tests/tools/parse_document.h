// Test helper: the document of JSON text that the test expects to parse.
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "json/reader.h"

namespace test_files {

// The document of `json`; a test failure and a fresh document when it is refused.
inline json::Document parse(std::string_view json) {
  auto document = json::parse_json(json);
  EXPECT_TRUE(document.has_value()) << json;
  return document ? std::move(*document) : json::Document::fresh();
}

}  // namespace test_files
