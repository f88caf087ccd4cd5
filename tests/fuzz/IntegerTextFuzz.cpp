// Zelmora - network traffic monitor. Fuzz target: any text through the settings file's
// integer reader, held against a parse of this file's own.
//
// The reference takes the accepted forms apart by hand and leaves the arithmetic to strtoll
// and strtoull: leading blanks (space, tab), an optional "+" or "-", then decimal digits whose
// value lies in -2^31 .. 2^31 - 1, or a hexadecimal prefix ("$", "x", "X", "0x", "0X") and
// hexadecimal digits whose value fits 32 bits (leading zeros do not count), taken as the
// 32-bit pattern that "-" negates modulo 2^32; the digits run to the end of the text.
// Anything else is no number, and the reader must give nothing.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/IniFiles.h"

namespace {

bool AllOf(std::string_view text, bool (*digit)(char)) {
  for (const char c : text) {
    if (!digit(c)) return false;
  }
  return true;
}

bool IsDecimal(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDecimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::optional<std::int32_t> Reference(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  std::string_view rest = text.substr(at);
  std::size_t prefix = 0;
  if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    prefix = 2;
  } else if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
    prefix = 1;
  }
  const std::string digits(rest.substr(prefix));
  if (digits.empty()) return std::nullopt;

  errno = 0;
  if (prefix > 0) {
    if (!AllOf(digits, IsHex)) return std::nullopt;
    const unsigned long long pattern = std::strtoull(digits.c_str(), nullptr, 16);
    if (errno == ERANGE || pattern > 0xFFFF'FFFFull) return std::nullopt;
    const auto bits = static_cast<std::uint32_t>(pattern);
    return static_cast<std::int32_t>(negative ? 0u - bits : bits);
  }
  if (!AllOf(digits, IsDecimal)) return std::nullopt;
  const long long value = std::strtoll(((negative ? "-" : "") + digits).c_str(), nullptr, 10);
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::string Shown(const std::optional<std::int32_t>& value) {
  return value ? std::to_string(*value) : "nothing";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> got = zelmora::ParseIniInteger(text);
  const std::optional<std::int32_t> expected = Reference(text);
  if (got != expected) {
    std::fprintf(stderr, "\"%.*s\": the reader gives %s, the reference %s\n",
                 static_cast<int>(size), text.data(), Shown(got).c_str(), Shown(expected).c_str());
    std::abort();
  }
  return 0;
}
