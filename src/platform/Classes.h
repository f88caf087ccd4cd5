// Zelmora - network traffic monitor. A list of 8-bit strings, as list controls hold them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelmora {

class TStrings {
 public:
  void Add(std::string item) { FItems.push_back(std::move(item)); }
  void Clear() noexcept { FItems.clear(); }
  [[nodiscard]] int Count() const noexcept { return static_cast<int>(FItems.size()); }
  // Index must lie in 0 .. Count() - 1.
  [[nodiscard]] const std::string& operator[](int index) const {
    return FItems.at(static_cast<std::size_t>(index));
  }

  // The first item equal to text as a whole, letter case ignored (Windows-1252), or -1.
  [[nodiscard]] int IndexOf(std::string_view text) const noexcept;
  // The first item equal to text byte for byte; only when there is none, IndexOf(text).
  // Interface names are case-sensitive: with eth0 and ETH0 both listed, ETH0 means ETH0.
  [[nodiscard]] int IndexOfExactFirst(std::string_view text) const noexcept;

 private:
  std::vector<std::string> FItems;
};

}  // namespace zelmora
