// Zelmora - network traffic monitor. Fuzz target: the trend chart under any sequence of
// property writes and values, each followed by a paint.
//
// The input is a list of 5-byte steps: an operation byte (modulo 17, see TOperation) and a
// 32-bit little-endian argument. Sizes and the pixels painted are limited (kMaxWidth,
// kMaxHeight, kPixelBudget) so that a run stays fast; every other argument goes in whole,
// through the chart's write rules. A paint may end in EIntOverflow, the error the chart
// raises for arithmetic that leaves 32 bits (huge ranges or values): that is the chart's own
// error path, shown by the dispatcher, and is caught here. Any other exception, a crash or
// undefined behaviour is a finding.
#include <QApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/SysUtils.h"
#include "trend/QuiloTrend.h"

namespace {

using zelmora::TQuiloTrend;

// A chart across a large screen, and high enough for any grid.
constexpr std::uint32_t kMaxWidth = 2048;
constexpr std::uint32_t kMaxHeight = 1024;
// Enough steps to fill the series several times over.
constexpr std::size_t kMaxSteps = 400;
// Pixels painted per input, all paints together: some 16 paints of the largest chart, and
// every step of a chart of the window's size. An input stops when they are spent, so none
// takes more than a few seconds (400 paints of 2048 x 1024 take about a minute).
constexpr std::uint64_t kPixelBudget = 32 * 1024 * 1024;

enum TOperation : std::uint8_t {
  opWidth,
  opHeight,
  opDivisions,
  opMinVal,
  opMaxVal,
  opAutoScale,
  opStyle,
  opOptions,
  opGridStyle,
  opGridXstep,
  opGridYstep,
  opColor,
  opColorBase,
  opBackGroundColor,
  opGridColor,
  opAddValue,
  opAddValueAgain,  // values are what the chart sees most: two codes for them
  kOperations
};

void Apply(TQuiloTrend& trend, std::uint8_t operation, std::uint32_t argument) {
  const auto value = static_cast<std::int32_t>(argument);
  switch (operation % kOperations) {
    case opWidth:
      trend.SetWidth(static_cast<int>(argument % (kMaxWidth + 1)));
      break;
    case opHeight:
      trend.SetHeight(static_cast<int>(argument % (kMaxHeight + 1)));
      break;
    case opDivisions:
      trend.SetDivisions(value);
      break;
    case opMinVal:
      trend.SetMinVal(value);
      break;
    case opMaxVal:
      trend.SetMaxVal(value);
      break;
    case opAutoScale:
      trend.SetAutoScale((argument & 1) != 0);
      break;
    case opStyle:
      trend.SetStyle(static_cast<zelmora::TTrendStyle>(argument % 5));
      break;
    case opOptions: {
      zelmora::TTrendOptions options;
      if ((argument & 1) != 0) options = {zelmora::TTrendOption::toValues};
      if ((argument & 2) != 0) {
        options = (argument & 1) != 0 ? zelmora::TTrendOptions{zelmora::TTrendOption::toValues,
                                                               zelmora::TTrendOption::toTwin}
                                      : zelmora::TTrendOptions{zelmora::TTrendOption::toTwin};
      }
      trend.SetOptions(options);
      break;
    }
    case opGridStyle:
      trend.SetGridStyle(static_cast<zelmora::TGridStyle>(argument % 4));
      break;
    case opGridXstep:
      trend.SetGridXstep(value);
      break;
    case opGridYstep:
      trend.SetGridYstep(value);
      break;
    case opColor:
      trend.SetColor(argument);
      break;
    case opColorBase:
      trend.SetColorBase(argument);
      break;
    case opBackGroundColor:
      trend.SetBackGroundColor(argument);
      break;
    case opGridColor:
      trend.SetGridColor(argument);
      break;
    default:
      trend.AddValue(value);
      break;
  }
}

void Paint(TQuiloTrend& trend) {
  try {
    trend.Paint();
  } catch (const zelmora::EIntOverflow&) {
    // The chart's error for ranges and values whose pixel arithmetic leaves 32 bits.
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Text needs the application object; on no screen at all.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "fuzz_chart";
  static char* argv[] = {name, nullptr};
  static QApplication application(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The monitor window's chart as the form loader leaves it: 161 x 73.
  TQuiloTrend trend;
  trend.SetBounds(0, 0, 161, 73);
  std::uint64_t painted = 0;
  for (std::size_t step = 0; step < kMaxSteps && size >= 5 && painted < kPixelBudget;
       ++step, data += 5, size -= 5) {
    std::uint32_t argument = 0;
    for (int byte = 4; byte >= 1; --byte) argument = argument << 8 | data[byte];
    Apply(trend, data[0], argument);
    Paint(trend);
    painted +=
        static_cast<std::uint64_t>(trend.Width()) * static_cast<std::uint64_t>(trend.Height());
  }
  return 0;
}
