// Zelmora - network traffic monitor. The settings file: INI text read and written in place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/SysUtils.h"

namespace zelmora {

// A settings write that did not reach the disk. The old file, if any, is unchanged.
class EIniFileException : public Exception {
 public:
  // fileName as the TIniFile was given it; the message names it in full, as the user reads it.
  explicit EIniFileException(std::string_view fileName);
};

// The integer in a value's text as TIniFile::ReadInteger takes it: leading blanks, an optional
// sign, then decimal digits or a hexadecimal prefix ("$", "x", "X", "0x", "0X") and
// hexadecimal digits, up to the end of the text. A decimal value must lie in -2^31 .. 2^31 - 1;
// a hexadecimal one must fit 32 bits (leading zeros aside) and is the two's-complement pattern,
// which "-" negates modulo 2^32. Nothing for any other text. Declared here so that a fuzz
// target can hold it against a parse of its own.
[[nodiscard]] std::optional<std::int32_t> ParseIniInteger(std::string_view text) noexcept;

// One settings file of INI text in Windows-1252: "[Section]" lines open a section,
// "Key=Value" lines hold a value. Section and key names compare without regard to letter
// case; blanks around names and values are not part of them; the first matching section and
// the first matching key in it win. Every other line is kept as it stands.
//
// Nothing is cached: each read reads the file through ReadFileContents, each write goes to the
// disk at once through WriteFileContents (FileWrite.h), which also decide whose links and files
// a read and a write trust; a write that fails leaves the old file whole. A file larger than
// 16 MiB is not read, and so not written over either.
class TIniFile {
 public:
  // Stores the path only; touches nothing on disk.
  explicit TIniFile(std::string fileName);
  // Nothing to flush: every write reached the disk already.
  ~TIniFile();

  [[nodiscard]] const std::string& FileName() const noexcept;

  // The stored value, or defaultValue when the file (or its folder), the section or the key
  // is missing or the file cannot be read (also: one larger than 16 MiB). At most 2047
  // characters come back. Never throws for a file it cannot read.
  [[nodiscard]] std::string ReadString(std::string_view section, std::string_view ident,
                                       std::string_view defaultValue) const;

  // Every key of the section with its value, in the file's order, as ReadString reads each
  // (a key that comes again later in the section is left out); none when the file or the
  // section is missing or the file cannot be read.
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> ReadSection(
      std::string_view section) const;
  // The stored value as a signed 32-bit integer: decimal with an optional sign, or
  // hexadecimal after "$", "x" or "0x" (up to 32 bits, taken as the two's-complement
  // pattern, so $FFFFFFFF is -1). Anything else, and a missing key, gives defaultValue.
  [[nodiscard]] std::int32_t ReadInteger(std::string_view section, std::string_view ident,
                                         std::int32_t defaultValue) const;

  // Sets the key's value, adding the file, the section (at the end of the file) or the key
  // (after the section's last key) as needed. The value is taken up to its first line break
  // or NUL, and reads back as it was given (up to 2047 characters); one with blanks or a pair
  // of quotes around it goes into the file in quotes. Throws EIniFileException when the file
  // cannot be written, or is there but cannot be read (its other settings would be lost).
  void WriteString(std::string_view section, std::string_view ident, std::string_view value);

  // WriteString of the decimal form, with "-" before a negative value.
  void WriteInteger(std::string_view section, std::string_view ident, std::int32_t value);

 private:
  std::string FFileName;
};

}  // namespace zelmora
