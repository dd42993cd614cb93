// The reader's acceptance rules, checked through what it builds: each accepted
// text is written back and compared with the expected layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <regex>
#include <string>

#include "json/layout.h"
#include "json/reader.h"
#include "json/writer.h"
#include "line_ends.h"
#include "valid_utf8.h"

namespace json {
namespace {

struct Accepted {
  std::string input;
  std::string written;
};

// An object of `count` members "k0".."k<count-1>" followed by "k0" and "k<count-1>" again.
Accepted many_members_with_duplicates(int count) {
  std::string input = "{";
  std::string written = "{\n";
  for (int i = 0; i < count; ++i) {
    const std::string key = "\"k" + std::to_string(i) + "\"";
    input += key + ":" + std::to_string(i) + ",";
    const bool replaced = i == 0 || i == count - 1;
    written += "  " + key + ": " + (replaced ? "\"last\"" : std::to_string(i)) +
               (i + 1 < count ? ",\n" : "\n");
  }
  input += "\"k0\":\"first dup\",\"k0\":\"last\",\"k" + std::to_string(count - 1) + "\":\"last\"}";
  written += "}";
  return {input, written};
}

TEST(JsonReader, AcceptsAndBuildsTheDocument) {
  const Accepted cases[] = {
      // White space and line ends.
      {" \t\r\n{ } \r\n", "{}"},
      {"[1,\r2,\n3,\r\n4]", "[\n  1,\n  2,\n  3,\n  4\n]"},
      {"\n\n\"top-level string\"\r", "\"top-level string\""},
      {"true", "true"},
      {"[false,null]", "[\n  false,\n  null\n]"},
      // Non-finite tokens.
      {"[NaN,Infinity,-Infinity]", "[\n  NaN,\n  Infinity,\n  -Infinity\n]"},
      // Integers stay integers; beyond 64 bits they keep their digits.
      {"-0", "0"},
      {"150", "150"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775808", "9223372036854775808"},
      {"-123456789012345678901234567890", "-123456789012345678901234567890"},
      // Fractions and exponents are doubles.
      {"-0.0", "-0.0"},
      {"0e0", "0.0"},
      {"1E2", "100.0"},
      {"150.00", "150.0"},
      {"1.5e-5", "1.5e-05"},
      {"2.5E+3", "2500.0"},
      {"1e400", "Infinity"},
      {"-1e400", "-Infinity"},
      {"1.7976931348623159e308", "Infinity"},
      {"1e-400", "0.0"},
      {"-1e-400", "-0.0"},
      {"0.00000e99999999999999999999", "0.0"},
      {"5e-324", "5e-324"},
      {"2.2250738585072011e-308", "2.225073858507201e-308"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
      // Escapes are resolved; the writer puts back only its own.
      {R"("\"\\\/\b\f\n\r\t\u0041\u00e9\u0000")", R"("\"\\/\b\f\n\r\tAé\u0000")"},
      {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
      {R"("\uD83D\uDE00")", "\"\xF0\x9F\x98\x80\""},
      {"\"\xF0\x9F\x98\x80 \xD0\xB4\xEF\xBF\xBF\"", "\"\xF0\x9F\x98\x80 \xD0\xB4\xEF\xBF\xBF\""},
      // Lone surrogates survive as escapes.
      {R"("\ud800")", R"("\ud800")"},
      {R"("a\udc00b")", R"("a\udc00b")"},
      {R"("\ud800\u0041")", R"("\ud800A")"},
      {R"("\ud800\ud800\udc00")", "\"\\ud800\xF0\x90\x80\x80\""},
      {R"("\udc00\ud800")", R"("\udc00\ud800")"},
      {R"({"\ud800":1})", "{\n  \"\\ud800\": 1\n}"},
      // Duplicate members: once, at the first place, with the last value.
      {R"({"a":1,"b":2,"a":[3]})", "{\n  \"a\": [\n    3\n  ],\n  \"b\": 2\n}"},
      {R"([{"x":1,"x":2,"x":3}])", "[\n  {\n    \"x\": 3\n  }\n]"},
      {R"({"a":1,"\u0061":2})", "{\n  \"a\": 2\n}"},
      many_members_with_duplicates(16),
      many_members_with_duplicates(40),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 80));
    const auto doc = parse_json(c.input);
    ASSERT_TRUE(doc.has_value());
    const std::string written = write_json(*doc);
    EXPECT_EQ(written, test_files::written_lines(c.written));
    const auto again = parse_json(written);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(*again == *doc);
  }
}

TEST(JsonReader, RefusesWhatIsNotOneValidValue) {
  const std::string refused[] = {
      // Nothing there.
      "", " \t\r\n ",
      // Encoding: byte-order mark and invalid UTF-8.
      "\xEF\xBB\xBF{}",
      "\"\xC0\xAF\"",          // overlong two-byte
      "\"\xE0\x80\xAF\"",      // overlong three-byte
      "\"\xF0\x80\x80\xAF\"",  // overlong four-byte
      "\"\xED\xA0\x80\"",      // surrogate bytes
      "\"\xED\xBF\xBF\"",
      "\"\xF4\x90\x80\x80\"",  // above U+10FFFF
      "\"\xE2\x82\"",          // truncated sequence
      "[\"\xE2\x82", "\"\x80\"", "\"\xFF\"",
      // Raw control characters in strings.
      "\"a\tb\"", "\"a\nb\"", "\"\x01\"", "\"\x1F\"", std::string("\"a\0b\"", 5),
      // Bad escapes and unterminated strings.
      R"("\x")", R"("\'")", R"("\U0041")", R"("\u12")", R"("\u12G4")", R"("\u")", "\"abc",
      "\"abc\\", "\"abc\\\"",
      // Numbers.
      "01", "-01", "00", "1.", ".5", "-", "+1", "1e", "1e+", "1.e5", "0x10", "1_000", "- 1", "Inf",
      "-Inf", "-NaN", "+Infinity", "nan", "NAN", "infinity", "Infinity1",
      // Literals.
      "tru", "True", "nul", "NULL",
      // More than one value, or something after it.
      "1 2", "{} {}", "[1] x", std::string("{}\0", 3), "1 // comment", "/* comment */ 1",
      // Structure.
      "[1,]", R"({"a":1,})", "[,1]", "{,}", "[1 2]", R"({"a" 1})", R"({"a":})", R"({"a"})", "{1:2}",
      R"({'a':1})", "'a'", "[", "]", "{", "[1", R"({"a":1)", "[1}", R"({"a":1])",
      // White space the grammar does not know.
      "\f1", "\v1",
      std::string("\xC2\xA0") + "1",  // no-break space
  };
  for (const auto& text : refused) {
    EXPECT_FALSE(parse_json(text).has_value()) << "accepted: " << testing::PrintToString(text);
  }
}

// Strings are scanned and checked many bytes at a time: every sequence, valid
// or not, is placed at each position of long strings of ASCII and of Cyrillic,
// and the verdict must be that of the whole-string check (valid_utf8) however
// the sequence falls across the blocks.
TEST(JsonReader, ChecksUtf8AtEveryPlaceInALongString) {
  const std::string sequences[] = {
      "\xD0\xB4",
      "\xC2\x80",
      "\xDF\xBF",
      "\xE2\x82\xBD",
      "\xEF\xBF\xBF",
      "\xF0\x9F\x98\x80",
      "\xF4\x8F\xBF\xBF",
      "\x80",
      "\xBF",
      "\xC0\xAF",
      "\xC1\xBF",
      "\xD0",
      "\xD0\x41",
      "\xD0\xD0",
      "\xE2\x82",
      "\xE0\x80\xAF",
      "\xED\xA0\x80",
      "\xF4\x90\x80\x80",
      "\xF8\x88\x80\x80\x80",
      "\xFF",
  };
  for (const std::string unit : {"a", "\xD0\xB4"}) {
    for (const auto& sequence : sequences) {
      for (std::size_t before = 0; before <= 40; ++before) {
        std::string text = "[\"";
        for (std::size_t i = 0; i < before; ++i) text += unit;
        text += sequence;
        for (std::size_t i = before; i < 40; ++i) text += unit;
        const std::size_t length = text.size() - 2;
        text += "\", \"" + std::string(40, 'z') + "\"]";  // the string is well inside the text
        const bool valid = test_files::valid_utf8(std::string_view(text).substr(2, length));
        EXPECT_EQ(parse_json(text).has_value(), valid) << testing::PrintToString(text);
      }
    }
  }
}

// Numbers short enough to be read a word at a time take another path than the
// rest; inside a long text every form must get the grammar's verdict and the
// value std::from_chars gives.
TEST(JsonReader, NumbersInsideLongTexts) {
  const std::regex grammar("-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?");
  for (const char* sign : {"", "-"}) {
    for (const char* whole :
         {"", "0", "00", "05", "7", "12", "1234567", "12345678", "1234567890123456789"}) {
      for (const char* fraction : {"", ".", ".5", ".05", ".1234567", ".12345678", ".123456789"}) {
        for (const char* exponent : {"", "e5", "E-2", "e"}) {
          const std::string number = std::string(sign) + whole + fraction + exponent;
          const auto doc = parse_json("[" + number + ", \"" + std::string(20, 'x') + "\"]");
          const bool valid = std::regex_match(number, grammar);
          ASSERT_EQ(doc.has_value(), valid) << number;
          if (!valid) continue;
          Node expected;
          const char* const end = number.data() + number.size();
          if (number.find_first_of(".eE") == std::string::npos) {
            std::int64_t value = 0;
            ASSERT_EQ(std::from_chars(number.data(), end, value).ec, std::errc()) << number;
            expected = Node::integer_value(value);
          } else {
            double value = 0;
            ASSERT_EQ(std::from_chars(number.data(), end, value).ec, std::errc()) << number;
            expected = Node::real_value(value);
          }
          EXPECT_TRUE(doc->root().elements()[0] == expected) << number;
        }
      }
    }
  }
}

// Long lists keep their elements in the buffer the reader gathered them in;
// the document must stay whole and growable however the lists nest, whether
// the text is read whole or in pieces.
TEST(JsonReader, LongListsKeepTheirElements) {
  const auto numbers = [](int count, int first) {
    std::string list = "[";
    for (int i = 0; i < count; ++i) list += (i ? "," : "") + std::to_string(first + i);
    return list + "]";
  };
  // Texts long enough to fill several of the blocks strings are kept in.
  std::string records = "[";
  for (int i = 0; i < 9000; ++i) {
    records += std::string(i ? "," : "") + "{\"id\":\"" + std::to_string(i) +
               "\",\"value\":" + std::to_string(i) + ".5,\"text\":\"" + std::string(i % 61, 'n') +
               "\"}";
  }
  records += "]";
  // Lists of lists: the outer list's elements lie below each inner one.
  std::string nested = "[";
  for (int i = 0; i < 40; ++i) nested += (i ? "," : "") + numbers(5000, i);
  nested += "]";
  const std::string text = "{\"short\":" + numbers(3, 0) + ",\"long\":" + numbers(4096, 7) +
                           ",\"records\":" + records + ",\"nested\":" + nested +
                           ",\"last\":" + numbers(4095, 1) + "}";

  std::string_view left;
  const ReadSome in_pieces = [&left](char* into, std::size_t room) -> std::ptrdiff_t {
    const std::size_t n = std::min({room, left.size(), std::size_t{4099}});
    std::memcpy(into, left.data(), n);
    left.remove_prefix(n);
    return static_cast<std::ptrdiff_t>(n);
  };
  for (const bool pieces : {false, true}) {
    left = text;
    auto doc = pieces ? parse_json(in_pieces, text.size()) : parse_json(text);
    ASSERT_TRUE(doc.has_value());
    const Node& root = doc->root();
    ASSERT_EQ(root.size(), 5u);
    EXPECT_EQ(root.value(1).size(), 4096u);
    EXPECT_EQ(root.value(1).elements()[4095].integer(), 4102);
    EXPECT_EQ(root.value(2).size(), 9000u);
    for (std::uint32_t i = 0; i < root.value(2).size(); ++i) {
      ASSERT_EQ(root.value(2).elements()[i].find("text")->text(), std::string(i % 61, 'n')) << i;
    }
    EXPECT_EQ(root.value(2).elements()[8999].find("value")->number(), 8999.5);
    ASSERT_EQ(root.value(3).size(), 40u);
    EXPECT_EQ(root.value(3).elements()[39].elements()[4999].integer(), 39 + 4999);
    EXPECT_EQ(root.value(4).elements()[4094].integer(), 4095);
    const auto again = parse_json(write_json(*doc));
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(*again == *doc);

    Node& long_list = *doc->find(doc->root(), "records");
    doc->append(long_list, Node::integer_value(-1));
    EXPECT_EQ(long_list.size(), 9001u);
    EXPECT_EQ(long_list.elements()[8999].find("id")->text(), "8999");
    EXPECT_EQ(long_list.elements()[9000].integer(), -1);
    doc->remove_last(long_list);
    EXPECT_TRUE(*again == *doc);
  }
}

// A long list that keeps the block the reader gathered it in gives the plain
// build's document and text: the records of a ledger, lists on either side of
// the length that may keep it, lists that lie on the stack from its bottom or
// above many open values, and a long list that holds one. The document owns
// the blocks wherever it is moved.
TEST(JsonReader, ListsKeptInPlaceGiveThePlainBuildsDocument) {
  const auto numbers = [](int count) {
    std::string list = "[";
    for (int i = 0; i < count; ++i) list += (i ? "," : "") + std::to_string(i % 97);
    return list + "]";
  };
  std::string records = "{\"income\":[";
  for (int i = 0; i < 6000; ++i) {
    records += std::string(i ? "," : "") + R"({"date":")" + std::to_string(10 + i / 5 % 18) +
               R"(.01.2024","amount":)" + std::to_string(i) + R"(.5,"note":"n)" +
               std::to_string(i % 7) + "\"}";
  }
  records += "],\"expense\":[]}";
  const std::string ledger = write_json(*parse_json(records));  // in the writer's layout
  std::string below_many = "[";
  for (int i = 0; i < 1000; ++i) below_many += std::to_string(i) + ",";
  below_many += numbers(5000) + "]";

  struct Case {
    std::string text;
    std::size_t lists_in_place;
  };
  const Case cases[] = {
      {ledger, 1},
      {numbers(4095), 0},
      {numbers(4096), 1},
      {below_many, 0},
      {"[" + numbers(5000) + "," + numbers(4999).substr(1), 2},
      {"[" + numbers(5000) + "," + numbers(5000) + "," + numbers(5000) + "]", 3},
  };
  for (const Case& c : cases) {
    for (const std::size_t chunk : {std::size_t{256} * 1024, std::size_t{7}}) {
      ReadReport in_place;
      ReadReport copied;
      auto doc = parse_json(c.text, {.chunk_size = chunk, .report = &in_place});
      const auto plain =
          parse_json(c.text, {.chunk_size = chunk, .lists_in_place = false, .report = &copied});
      ASSERT_TRUE(doc.has_value() && plain.has_value()) << c.text.substr(0, 80);
      EXPECT_TRUE(*doc == *plain) << c.text.substr(0, 80);
      EXPECT_EQ(write_json(*doc), write_json(*plain)) << c.text.substr(0, 80);
      EXPECT_EQ(in_place.lists_in_place, c.lists_in_place) << c.text.substr(0, 80);
      EXPECT_EQ(copied.lists_in_place, 0u);

      Document moved(std::move(*doc));
      doc.reset();
      Document assigned;
      assigned = std::move(moved);
      EXPECT_TRUE(assigned == *plain);
    }
  }
}

// Records after the first are read by the layout it taught; each kind of value
// in a record must still be read as itself, in the file's own layout.
TEST(JsonReader, EveryKindOfValueInRecords) {
  const char* const values[] = {
      "\"s\"",
      "\"\"",
      "\"a\\\"b\"",
      "0",
      "17",
      "-1.5",
      "1e+300",
      "-Infinity",
      "Infinity",
      "NaN",
      "true",
      "false",
      "null",
      "{}",
      "[]",
      "[\n      1\n    ]",
      "{\n      \"a\": 1\n    }",
  };
  std::string text = "[";
  for (const char* value : values) {
    for (const char* last : {"\"first\"", value}) {
      text += std::string(text.size() > 1 ? "," : "") +
              "\n  {\n    \"id\": \"k1\",\n    \"v\": " + value + ",\n    \"last\": " + last +
              "\n  }";
    }
  }
  text = test_files::written_lines(text + "\n]");
  ReadReport report;
  const auto doc = parse_json(text, {.report = &report});
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(write_json(*doc), text);
  EXPECT_EQ(report.records_by_layout, 2 * std::size(values) - 1);
}

// Lists of records inside records' values learn layouts of their own, deeper
// down, while the outer record is still being read: each must come back as it
// was written, whether the inner layout could be learnt (plain names) or not
// (a name that needs an escape), and with and without the record path.
TEST(JsonReader, RecordsHoldingListsOfRecords) {
  const char* const texts[] = {
      // An empty list, then one of records, before a member of the outer record.
      "[\n  {\n    \"a\": [],\n    \"b\": 0\n  },\n  {\n    \"a\": [\n      {\n        \"c\": 0\n"
      "      }\n    ],\n    \"b\": 0\n  }\n]",
      // The inner records' name needs an escape: no layout is learnt for them.
      "[\n  {\n    \"a\": [],\n    \"b\": 0\n  },\n  {\n    \"a\": [\n      {\n        \"c\\\"\": "
      "0\n"
      "      }\n    ],\n    \"b\": 0\n  }\n]",
      // A ledger whose records carry tags between their own members.
      "{\n  \"income\": [\n    {\n      \"date\": \"01.01.2024\",\n      \"tags\": [\n        {\n"
      "          \"name\": \"x\"\n        }\n      ],\n      \"amount\": 1.5,\n      \"note\": "
      "\"\"\n"
      "    },\n    {\n      \"date\": \"02.01.2024\",\n      \"tags\": [\n        {\n          "
      "\"name\": "
      "\"y\"\n        },\n        {\n          \"name\": \"z\"\n        }\n      ],\n      "
      "\"amount\": "
      "2.5,\n      \"note\": \"n\"\n    }\n  ],\n  \"expense\": []\n}",
      // Records three levels deep, each level's list with records of its own.
      "[\n  {\n    \"a\": [\n      {\n        \"b\": [\n          {\n            \"c\": 1\n        "
      "  }\n"
      "        ],\n        \"d\": 2\n      },\n      {\n        \"b\": [],\n        \"d\": 3\n     "
      " }\n"
      "    ],\n    \"e\": 4\n  },\n  {\n    \"a\": [],\n    \"e\": 5\n  }\n]",
  };
  for (const char* lf_text : texts) {
    const std::string text = test_files::written_lines(lf_text);
    for (const bool records_by_layout : {true, false}) {
      const auto doc = parse_json(text, {.records_by_layout = records_by_layout});
      ASSERT_TRUE(doc.has_value()) << text;
      EXPECT_EQ(write_json(*doc), text) << records_by_layout;
    }
  }
}

// The layout's pieces are compared sixteen bytes at a time: a record that
// leaves the layout at any byte of a long member name, in any block of the
// comparison, keeps the name its text gives, and is read by the ordinary rules
// from there on. With a name of 52 bytes (51 where a line ends in CR LF) a
// piece is the longest compared in place; one byte more and no record is read
// by the layout.
TEST(JsonReader, RecordsLeaveTheirLayoutAtAnyByteOfAName) {
  const std::size_t longest = 53 - json::layout::kLineEnd.size();
  for (const std::size_t length : {3, 4, 5, 19, 20, 21, 35, 36, 37, 51, 52, 53}) {
    const std::string name(length, 'n');
    const auto record = [](const std::string& second) {
      return "    {\n      \"a\": 1,\n      \"" + second + "\": \"x\"\n    }";
    };
    for (std::size_t at = 0; at < length; ++at) {
      std::string changed = name;
      changed[at] = 'm';
      const std::string text =
          test_files::written_lines("{\n  \"list\": [\n" + record(name) + ",\n" + record(name) +
                                    ",\n" + record(changed) + "\n  ]\n}");
      ReadReport report;
      const auto doc = parse_json(text, {.report = &report});
      ASSERT_TRUE(doc.has_value()) << length << " " << at;
      EXPECT_EQ(report.records_by_layout, length <= longest ? 1u : 0u) << length << " " << at;
      const Node& records = doc->root().value(0);
      ASSERT_EQ(records.size(), 3u);
      EXPECT_EQ(records.elements()[1].key(1), name) << length << " " << at;
      EXPECT_EQ(records.elements()[2].key(1), changed) << length << " " << at;
      EXPECT_EQ(write_json(*doc), text) << length << " " << at;
    }
  }
}

TEST(JsonReader, NestingUpToTheLimitOnly) {
  const auto nested = [](std::size_t depth, std::string_view inner) {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
  };
  EXPECT_TRUE(parse_json(nested(kMaxDepth, "0")).has_value());
  EXPECT_TRUE(parse_json(nested(kMaxDepth, "")).has_value());
  EXPECT_FALSE(parse_json(nested(kMaxDepth + 1, "0")).has_value());
  EXPECT_FALSE(parse_json(nested(kMaxDepth + 1, "")).has_value());

  std::string objects;
  for (std::size_t i = 0; i < kMaxDepth + 1; ++i) objects += R"({"a":)";
  objects += "1" + std::string(kMaxDepth + 1, '}');
  EXPECT_FALSE(parse_json(objects).has_value());

  // Far too deep: refused without exhausting the stack.
  EXPECT_FALSE(parse_json(std::string(1'000'000, '[')).has_value());
  EXPECT_FALSE(parse_json(nested(1'000'000, "")).has_value());
}

}  // namespace
}  // namespace json
