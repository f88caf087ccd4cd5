// Zelmora - network traffic monitor. Run-time helpers: errors, checked conversions, 8-bit text.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelmora {

// Base of the errors that handlers raise; the dispatcher shows what() in the error box.
// Messages are UTF-8, the text as the user reads it: the program's own are plain ASCII, and a
// file name in one is converted from the file system's bytes (FileNameText).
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
// Assigns an unsigned 64-bit value to a signed one; raises ERangeError above 2^63 - 1.
[[nodiscard]] std::int64_t CheckedInt64(std::uint64_t value);

// A signed 32-bit integer whose +, - and * raise EIntOverflow instead of leaving the range,
// for arithmetic whose range the program must notice.
class TInt32 {
 public:
  // Implicit from int, so that expressions mix them freely; back only through Value().
  constexpr TInt32(std::int32_t value = 0) noexcept : FValue(value) {}  // NOLINT
  [[nodiscard]] constexpr std::int32_t Value() const noexcept { return FValue; }
  friend constexpr bool operator==(const TInt32&, const TInt32&) = default;
  friend constexpr auto operator<=>(const TInt32&, const TInt32&) = default;

  friend TInt32 operator+(TInt32 a, TInt32 b) {
    return Checked(__builtin_add_overflow(a.FValue, b.FValue, &a.FValue), a);
  }
  friend TInt32 operator-(TInt32 a, TInt32 b) {
    return Checked(__builtin_sub_overflow(a.FValue, b.FValue, &a.FValue), a);
  }
  friend TInt32 operator*(TInt32 a, TInt32 b) {
    return Checked(__builtin_mul_overflow(a.FValue, b.FValue, &a.FValue), a);
  }

 private:
  static TInt32 Checked(bool overflow, TInt32 result) {
    if (overflow) throw EIntOverflow();
    return result;
  }
  std::int32_t FValue;
};

// a div b, truncating toward zero; the one quotient that leaves the range (-2^31 div -1)
// raises. b must not be 0.
[[nodiscard]] inline TInt32 Div(TInt32 a, TInt32 b) {
  if (b.Value() == -1) return TInt32(0) - a;
  return TInt32(a.Value() / b.Value());
}

// The integer nearest to value, an exact half going to the even neighbour (17.5 -> 18,
// 18.5 -> 18, -2.5 -> -2); raises EIntOverflow outside the 32-bit range.
[[nodiscard]] TInt32 Round(double value);
[[nodiscard]] TInt32 Round(long double value);

// Decimal text: digits, "-" before negative values, no grouping.
[[nodiscard]] std::string IntToStr(std::int32_t value);
[[nodiscard]] std::string IntToStr(std::int64_t value);

// A pseudo-random integer drawn uniformly from 0 .. n - 1; 0 when n <= 0.
[[nodiscard]] std::int32_t Random(std::int32_t n);
// Tests may stand in a source of their own, asked only for n > 0 and bound to answer within
// 0 .. n - 1; an empty one puts the generator back.
void SetRandomSourceForTesting(std::function<std::int32_t(std::int32_t n)> source);

// Removes every character of code 32 or below (blanks, control characters) from both ends.
[[nodiscard]] std::string Trim(std::string_view text);
// The same, as a view into text.
[[nodiscard]] std::string_view TrimView(std::string_view text) noexcept;

// Whole-text comparison without regard to letter case, by Windows-1252 case folding
// (so "ÄRGER" equals "ärger" and "Š" equals "š"; ß and µ have no other case).
[[nodiscard]] bool AnsiSameText(std::string_view a, std::string_view b) noexcept;

// The Windows-1252 lower-case form of one byte.
[[nodiscard]] unsigned char AnsiLowerChar(unsigned char c) noexcept;

// One Windows-1252 byte as a UTF-16 code unit. The five codes the code page leaves unassigned
// map to the control characters of the same value, as the Windows conversion does.
[[nodiscard]] char16_t AnsiToUnicode(unsigned char c) noexcept;

// One UTF-16 code unit as a Windows-1252 byte; '?' for a character the code page lacks.
[[nodiscard]] char UnicodeToAnsi(char16_t c) noexcept;

// UTF-8 text (a message with a file name in it) as Windows-1252, for the program's own
// texts: '?' for each character the code page lacks and for each byte of a broken sequence.
[[nodiscard]] std::string Utf8ToAnsi(std::string_view text);
// Windows-1252 text (an interface name as the window shows it) as UTF-8, for what leaves the
// program as Unicode text: notifications, the command-line reports. Every byte has its
// character, so the conversion is one to one.
[[nodiscard]] std::string AnsiToUtf8(std::string_view ansi);

}  // namespace zelmora
