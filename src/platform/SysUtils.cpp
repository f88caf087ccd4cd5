// Zelmora - network traffic monitor. Run-time helpers.
#include "platform/SysUtils.h"

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>
#include <limits>
#include <random>
#include <utility>

namespace zelmora {

std::int32_t CheckedInt32(std::uint32_t value) {
  if (value > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    throw ERangeError();
  }
  return static_cast<std::int32_t>(value);
}

std::int64_t CheckedInt64(std::uint64_t value) {
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    throw ERangeError();
  }
  return static_cast<std::int64_t>(value);
}

namespace {

// Round-half-even without a library call: adding and taking away 1.5 * 2^(digits - 1)
// leaves no fraction bits, so the addition rounds the value to an integer in the current
// rounding mode (to nearest, exact halves to even). Exact for |value| below 2^(digits - 2);
// anything larger is already an integer or far outside the 32-bit range.
template <class T>
T RoundHalfEven(T value) {
  constexpr T kMagic = T(3) * (T(1) * (std::uint64_t{1} << (std::numeric_limits<T>::digits - 2)));
  if (!(std::fabs(value) < kMagic / 3)) return value;
  volatile T shifted = value + kMagic;  // volatile: the sum must be rounded as stored
  return shifted - kMagic;
}

TInt32 ToInt32(long double rounded) {
  if (!(rounded >= std::numeric_limits<std::int32_t>::min() &&
        rounded <= std::numeric_limits<std::int32_t>::max())) {
    throw EIntOverflow();
  }
  return TInt32(static_cast<std::int32_t>(rounded));
}

}  // namespace

TInt32 Round(double value) { return ToInt32(RoundHalfEven(value)); }

TInt32 Round(long double value) { return ToInt32(RoundHalfEven(value)); }

std::string IntToStr(std::int32_t value) { return std::to_string(value); }

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

namespace {

std::function<std::int32_t(std::int32_t)>& RandomSource() {
  static std::function<std::int32_t(std::int32_t)> source;
  return source;
}

}  // namespace

std::int32_t Random(std::int32_t n) {
  if (n <= 0) return 0;
  if (RandomSource()) return RandomSource()(n);
  static std::mt19937 engine{std::random_device{}()};
  return std::uniform_int_distribution<std::int32_t>(0, n - 1)(engine);
}

void SetRandomSourceForTesting(std::function<std::int32_t(std::int32_t n)> source) {
  RandomSource() = std::move(source);
}

std::string_view TrimView(std::string_view text) noexcept {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

namespace {

// Windows-1252 upper-case letters and their lower-case partners: A-Z, the Latin-1 block
// 0xC0-0xDE without the multiplication sign 0xD7, and the four letters that code page
// 1252 adds in 0x80-0x9F (Š Œ Ž Ÿ).
constexpr std::array<unsigned char, 256> MakeLowerTable() {
  std::array<unsigned char, 256> table{};
  for (unsigned i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
  for (unsigned c = 'A'; c <= 'Z'; ++c) table[c] = static_cast<unsigned char>(c + 32);
  for (unsigned c = 0xC0; c <= 0xDE; ++c) {
    if (c != 0xD7) table[c] = static_cast<unsigned char>(c + 32);
  }
  table[0x8A] = 0x9A;  // Š -> š
  table[0x8C] = 0x9C;  // Œ -> œ
  table[0x8E] = 0x9E;  // Ž -> ž
  table[0x9F] = 0xFF;  // Ÿ -> ÿ
  return table;
}

constexpr std::array<unsigned char, 256> kLower = MakeLowerTable();

}  // namespace

unsigned char AnsiLowerChar(unsigned char c) noexcept { return kLower[c]; }

bool AnsiSameText(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (kLower[static_cast<unsigned char>(a[i])] != kLower[static_cast<unsigned char>(b[i])]) {
      return false;
    }
  }
  return true;
}

namespace {

// Windows-1252 0x80-0x9F, where it differs from Latin-1.
constexpr std::array<char16_t, 32> kCp1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

char16_t AnsiToUnicode(unsigned char c) noexcept {
  return c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80u] : char16_t{c};
}

char UnicodeToAnsi(char16_t c) noexcept {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  const auto* found = std::find(kCp1252High.begin(), kCp1252High.end(), c);
  if (found != kCp1252High.end()) return static_cast<char>(0x80 + (found - kCp1252High.begin()));
  if (c >= 0x80 && c <= 0x9F) return static_cast<char>(c);  // a control the code page leaves alone
  return '?';
}

std::string Utf8ToAnsi(std::string_view text) {
  std::string ansi;
  ansi.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    auto code = static_cast<char32_t>(length == 1 ? lead : lead & (0x7Fu >> length));
    bool valid = lead < 0x80 || (lead >= 0xC2 && lead <= 0xF4 && i + length <= text.size());
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = code << 6 | static_cast<char32_t>(next & 0x3Fu);
    }
    if (!valid) {
      ansi += '?';
      ++i;
      continue;
    }
    ansi += code > 0xFFFF ? '?' : UnicodeToAnsi(static_cast<char16_t>(code));
    i += length;
  }
  return ansi;
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string text;
  text.reserve(ansi.size());
  for (const char c : ansi) {
    const char32_t code = AnsiToUnicode(static_cast<unsigned char>(c));
    if (code < 0x80) {
      text += static_cast<char>(code);
    } else if (code < 0x800) {
      text += static_cast<char>(0xC0 | code >> 6);
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      text += static_cast<char>(0xE0 | code >> 12);
      text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return text;
}

}  // namespace zelmora
