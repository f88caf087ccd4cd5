// Zelmora - network traffic monitor. The interface table read from /proc/net/dev.
#pragma once

#include <string>
#include <string_view>

#include "platform/IPHLPAPI.h"

namespace zelmora {

// Parses the text of /proc/net/dev: two heading lines, then "name: 8 received fields
// 8 sent fields" per interface, bytes first in each group. False for text of another shape.
[[nodiscard]] bool ParseProcNetDev(std::string_view text, TMIBIfArray& rows);

// Reads the table from a /proc/net/dev-shaped file; the path is a parameter so that tests
// can hand in a fixture. Slower than an RTM_GETSTATS dump, as the kernel writes every counter
// as text and the reader parses it back; it serves where the kernel refuses that dump.
class TProcNetDevSource final : public TIfTableSource {
 public:
  explicit TProcNetDevSource(std::string path = "/proc/net/dev") : FPath(std::move(path)) {}
  [[nodiscard]] bool GetIfTable(TMIBIfArray& rows) override;

 private:
  std::string FPath;
};

}  // namespace zelmora
