#include "ledger/json_writer.h"

#include <charconv>

#include "ledger/number_text.h"

namespace ledger {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_unicode_escape(std::string& out, unsigned code) {
  const char escape[6] = {'\\', 'u', kHex[(code >> 12) & 0xF], kHex[(code >> 8) & 0xF],
                          kHex[(code >> 4) & 0xF], kHex[code & 0xF]};
  out.append(escape, sizeof escape);
}

void append_escaped(std::string& out, std::string_view s) {
  std::size_t run = 0;  // start of the pending run of bytes written as they are
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    const bool surrogate = c == 0xED && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0xA0;
    if (c >= 0x20 && c != '"' && c != '\\' && !surrogate) continue;
    out.append(s.data() + run, i - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (surrogate) {  // a lone surrogate cannot be written as UTF-8
          const unsigned code = 0xD000u | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                                (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
          append_unicode_escape(out, code);
          i += 2;
        } else {
          append_unicode_escape(out, c);
        }
    }
    run = i + 1;
  }
  out.append(s.data() + run, s.size() - run);
}

void append_string(std::string& out, const Node& s) {
  out += '"';
  if (s.plain_string()) {
    out.append(s.text());
  } else {
    append_escaped(out, s.text());
  }
  out += '"';
}

void append_indent(std::string& out, std::size_t level) { out.append(2 * level, ' '); }

void append_value(std::string& out, const Node& value, std::size_t level) {
  switch (value.kind()) {
    case Kind::null:
      out += "null";
      return;
    case Kind::boolean:
      out += value.boolean() ? "true" : "false";
      return;
    case Kind::integer: {
      char buffer[24];
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.integer());
      out.append(buffer, result.ptr);
      return;
    }
    case Kind::big_integer:
      out.append(value.text());
      return;
    case Kind::real: {
      char buffer[kRealTextMax];
      out.append(buffer, format_real(value.real(), buffer));
      return;
    }
    case Kind::string:
      append_string(out, value);
      return;
    case Kind::array:
      if (value.size() == 0) {
        out += "[]";
        return;
      }
      out += '[';
      for (std::uint32_t i = 0; i < value.size(); ++i) {
        out += i == 0 ? "\n" : ",\n";
        append_indent(out, level + 1);
        append_value(out, value.elements()[i], level + 1);
      }
      out += '\n';
      append_indent(out, level);
      out += ']';
      return;
    case Kind::object:
      if (value.size() == 0) {
        out += "{}";
        return;
      }
      out += '{';
      for (std::uint32_t i = 0; i < value.size(); ++i) {
        out += i == 0 ? "\n" : ",\n";
        append_indent(out, level + 1);
        out += '"';
        append_escaped(out, value.key(i));
        out += "\": ";
        append_value(out, value.value(i), level + 1);
      }
      out += '\n';
      append_indent(out, level);
      out += '}';
      return;
  }
}

}  // namespace

std::string write_json(const Node& value) {
  std::string out;
  append_value(out, value, 0);
  return out;
}

}  // namespace ledger
