// Zelmora - network traffic monitor. A list of 8-bit strings.
#include "platform/Classes.h"

#include <algorithm>

#include "platform/SysUtils.h"

namespace zelmora {

int TStrings::IndexOf(std::string_view text) const noexcept {
  // Scans in list order, so among items that differ only in case the lowest index wins.
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    if (AnsiSameText(FItems[i], text)) return static_cast<int>(i);
  }
  return -1;
}

int TStrings::IndexOfExactFirst(std::string_view text) const noexcept {
  const auto exact = std::find(FItems.begin(), FItems.end(), text);
  // With eth0 and ETH0 listed, "ETH0" gives 1 here, while "Eth0" falls through to IndexOf and
  // gives 0.
  return exact != FItems.end() ? static_cast<int>(exact - FItems.begin()) : IndexOf(text);
}

}  // namespace zelmora
