// The amount grammar of the entry forms. Besides staying free of crashes and
// undefined behaviour, the parser must agree with two oracles:
//  - the same text with its ASCII digits written in another script, and its
//    spaces as other white space, gives the same verdict and the same double;
//  - a text over the grammar's own ASCII characters gives the verdict and the
//    double of the C library's strtod in the "C" locale, once white space at
//    the ends and digit separators are taken off.
// The first input byte chooses how the rest is read (UTF-8 or raw UTF-16) and
// which script and white space the variant uses.
#include <locale.h>

#include <QString>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "entry/amount.h"

namespace {

// The zero of ten consecutive decimal digits in several scripts.
constexpr char32_t kZeros[] = {0x0030, 0x0660, 0x06F0,  0x0966, 0x0E50,
                               0x1040, 0xFF10, 0x104A0, 0x1D7CE};
// White space of several kinds.
constexpr char32_t kSpaces[] = {0x0020, 0x00A0, 0x0085, 0x1680, 0x2003, 0x2028, 0x205F, 0x3000};

bool same(const std::optional<double>& a, const std::optional<double>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  if (std::isnan(*a) || std::isnan(*b)) return std::isnan(*a) && std::isnan(*b);
  return std::memcmp(&*a, &*b, sizeof(double)) == 0;
}

[[noreturn]] void fail(const char* what, const QString& text) {
  std::fprintf(stderr, "%s: \"%s\"\n", what, text.toUtf8().constData());
  std::abort();
}

QString variant(const QString& text, char32_t zero, char32_t space) {
  QString out;
  for (const QChar c : text) {
    if (c >= u'0' && c <= u'9') {
      out += QString::fromUcs4(std::u32string(1, zero + (c.unicode() - u'0')).c_str(), 1);
    } else if (c == u' ') {
      out += QString::fromUcs4(&space, 1);
    } else {
      out += c;
    }
  }
  return out;
}

bool is_c_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// strtod's verdict on an ASCII text, or nothing when the text holds characters
// that strtod reads otherwise than the grammar (hex forms, "nan(...)").
std::optional<std::optional<double>> strtod_verdict(std::string s) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  while (!s.empty() && is_c_space(s.back())) s.pop_back();
  std::size_t start = 0;
  while (start < s.size() && is_c_space(s[start])) ++start;
  s.erase(0, start);
  std::string kept;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '_') {
      kept += s[i];
      continue;
    }
    if (i == 0 || i + 1 == s.size() || !is_digit(s[i - 1]) || !is_digit(s[i + 1])) {
      return std::optional<double>();
    }
  }
  for (const char c : kept) {
    if (!is_c_space(c) && !std::strchr("0123456789.eE+-infatyINFATY", c)) return std::nullopt;
  }
  if (kept.empty()) return std::optional<double>();
  char* end = nullptr;
  const double value = strtod_l(kept.c_str(), &end, c_locale);
  if (end != kept.c_str() + kept.size()) return std::optional<double>();
  return std::optional<double>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  --size;

  QString text;
  if (mode & 1) {
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), bytes, units.size() * 2);
    text = QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
  } else {
    text = QString::fromUtf8(bytes, static_cast<qsizetype>(size));
  }

  const std::optional<double> result = entry::parse_amount(text);

  const char32_t zero = kZeros[(mode >> 1) % std::size(kZeros)];
  const char32_t space = kSpaces[(mode >> 5) % std::size(kSpaces)];
  if (!same(result, entry::parse_amount(variant(text, zero, space)))) {
    fail("another script or white space changes the verdict", text);
  }

  bool ascii = true;
  for (const QChar c : text) ascii = ascii && c.unicode() < 0x80;
  if (ascii) {
    if (const auto reference = strtod_verdict(text.toStdString());
        reference && !same(result, *reference)) {
      fail("the verdict differs from strtod's", text);
    }
  }
  return 0;
}
