// Zelmora - network traffic monitor. Run-time helpers: errors, checked conversions, 8-bit text.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelmora {

// Base of the errors that handlers raise; the dispatcher shows what() in the error box.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value that does not fit the integer it is assigned to.
class ERangeError : public Exception {
 public:
  ERangeError() : Exception("Range check error") {}
};

// An integer computation whose result leaves its 32-bit range.
class EIntOverflow : public Exception {
 public:
  EIntOverflow() : Exception("Integer overflow") {}
};

// Assigns an unsigned 32-bit value to a signed one; raises ERangeError above 2^31 - 1.
[[nodiscard]] std::int32_t CheckedInt32(std::uint32_t value);

// Removes every character of code 32 or below (blanks, control characters) from both ends.
[[nodiscard]] std::string Trim(std::string_view text);

// Whole-text comparison without regard to letter case, by Windows-1252 case folding
// (so "ÄRGER" equals "ärger" and "Š" equals "š"; ß and µ have no other case).
[[nodiscard]] bool AnsiSameText(std::string_view a, std::string_view b) noexcept;

// The Windows-1252 lower-case form of one byte.
[[nodiscard]] unsigned char AnsiLowerChar(unsigned char c) noexcept;

}  // namespace zelmora
