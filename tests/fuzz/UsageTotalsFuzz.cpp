// Zelmora - network traffic monitor. Fuzz target: any bytes as the usage totals' file.
//
// Beside "no crash", a text the reader accepts must come back from the totals it gave as a
// text of the program's own (Format) that reads back to the very same text; a text it refuses
// names the line it stopped at, one of the text's lines. The counter readings among its
// comment lines must read back from their own text to the same readings.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sampling/Readings.h"
#include "sampling/UsageTotals.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zelmora::TUsageTotals;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<zelmora::TReading> readings = zelmora::ParseReadings(text);
  if (zelmora::ParseReadings(zelmora::FormatReadings(readings)) != readings) {
    std::fprintf(stderr, "readings do not read back from their own text\n");
    std::abort();
  }
  int badLine = 0;
  const std::optional<TUsageTotals> totals = TUsageTotals::Parse(text, &badLine);
  if (!totals) {
    std::size_t lines = 1;
    for (const char c : text) lines += c == '\n' ? 1 : 0;
    if (badLine < 1 || static_cast<std::size_t>(badLine) > lines) {
      std::fprintf(stderr, "refused at line %d of %zu\n", badLine, lines);
      std::abort();
    }
    return 0;
  }
  const std::string formatted = totals->Format();
  const std::optional<TUsageTotals> again = TUsageTotals::Parse(formatted);
  if (!again || again->Format() != formatted) {
    std::fprintf(stderr, "the program's own text does not read back:\n%s\n", formatted.c_str());
    std::abort();
  }
  return 0;
}
