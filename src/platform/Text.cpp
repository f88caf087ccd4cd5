// Zelmora - network traffic monitor. 8-bit Windows-1252 text to Qt's Unicode and back.
#include "platform/Text.h"

#include "platform/SysUtils.h"

namespace zelmora {

QString FromAnsi(std::string_view text) {
  QString result;
  result.reserve(static_cast<qsizetype>(text.size()));
  for (const char ch : text) result.append(QChar(AnsiToUnicode(static_cast<unsigned char>(ch))));
  return result;
}

std::string ToAnsi(const QString& text) {
  std::string result;
  result.reserve(static_cast<std::size_t>(text.size()));
  for (const QChar c : text) result += UnicodeToAnsi(c.unicode());
  return result;
}

}  // namespace zelmora
