// Zelmora - network traffic monitor. Fuzz target: any bytes as /proc/net/dev.
//
// Beside "no crash", a text the parser accepts must give one row for each line after the
// two heading lines that holds more than blanks, each with a description of at most 255
// bytes that the row's length field counts with its terminating zero.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/linux/ProcNetDev.h"

namespace {

std::size_t InterfaceLines(std::string_view text) {
  std::size_t lines = 0;
  for (int line = 0; !text.empty(); ++line) {
    const std::size_t end = text.find('\n');
    const std::string_view current = text.substr(0, end);
    if (line >= 2 && current.find_first_not_of(' ') != std::string_view::npos) ++lines;
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  zelmora::TMIBIfArray rows;
  if (!zelmora::ParseProcNetDev(text, rows)) return 0;
  if (rows.size() != InterfaceLines(text)) {
    std::fprintf(stderr, "%zu rows for %zu interface lines\n", rows.size(), InterfaceLines(text));
    std::abort();
  }
  for (const zelmora::MIB_IFROW& row : rows) {
    if (row.dwDescrLen < 1 || row.dwDescrLen > 256 || row.bDescr[row.dwDescrLen - 1] != 0) {
      std::fprintf(stderr, "a row with a description length of %u\n", row.dwDescrLen);
      std::abort();
    }
  }
  return 0;
}
