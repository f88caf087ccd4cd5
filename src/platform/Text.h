// Zelmora - network traffic monitor. 8-bit Windows-1252 text to Qt's Unicode and back
// (platform layer only).
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace zelmora {

QString FromAnsi(std::string_view text);
std::string ToAnsi(const QString& text);

}  // namespace zelmora
