// Zelmora - network traffic monitor. 8-bit Windows-1252 text to Qt's Unicode and back.
#include "platform/qt/Text.h"

#include <algorithm>
#include <array>

namespace zelmora {

namespace {

// Windows-1252 to Unicode: 0x80-0x9F differ from Latin-1; the five unassigned codes map to
// the control characters of the same value, as the Windows conversion does.
constexpr std::array<char16_t, 32> kCp1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

QString FromAnsi(std::string_view text) {
  QString result;
  result.reserve(static_cast<qsizetype>(text.size()));
  for (const char ch : text) {
    const auto code = static_cast<unsigned char>(ch);
    result.append(QChar(code >= 0x80 && code < 0xA0 ? kCp1252High[code - 0x80u] : code));
  }
  return result;
}

std::string ToAnsi(const QString& text) {
  std::string result;
  result.reserve(static_cast<std::size_t>(text.size()));
  for (const QChar c : text) {
    const char16_t unit = c.unicode();
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
      result += static_cast<char>(unit);
      continue;
    }
    const auto* found = std::find(kCp1252High.begin(), kCp1252High.end(), unit);
    if (found != kCp1252High.end()) {
      result += static_cast<char>(0x80 + (found - kCp1252High.begin()));
    } else if (unit >= 0x80 && unit <= 0x9F) {
      result += static_cast<char>(unit);  // a control character the code page leaves alone
    } else {
      result += '?';  // no such character in the code page
    }
  }
  return result;
}

}  // namespace zelmora
